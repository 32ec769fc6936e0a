// The main of every test executable: a QApplication on the offscreen platform,
// so that widgets, painting and fonts work without a display. Web views run without
// Chromium's sandbox, which refuses to start as root (as CI runs).

#include "objects/VelloraIEExeProtocol.h"
#include "platform/FontSubstitutes.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    DeclareIEScheme();
    QApplication app(argc, argv);
    InstallWindowsFontSubstitutes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
