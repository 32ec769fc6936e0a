// The main of every test executable: a QApplication on the offscreen platform,
// so that widgets, painting and fonts work without a display. Web views run without
// Chromium's sandbox, which refuses to start as root (as CI runs). Texts in "ANSI" and "OEM"
// are Windows-1252 and 437, here and in the players the tests start, whatever the machine's
// locale; a test that needs another takes it with ScopedLocale.

#include "objects/VelloraIEExeProtocol.h"
#include "platform/CodePages.h"
#include "platform/FontSubstitutes.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv(CodePages::PagesVariable, "1252,437");
    CodePages::UseSystemPages({ CodePages::Windows1252, CodePages::UsOem });
    DeclareIEScheme();
    QApplication app(argc, argv);
    InstallWindowsFontSubstitutes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
