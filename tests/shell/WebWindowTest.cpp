// The main window as a reader sees it when web objects first show: the classic browser on the
// first page, a Flash movie and the modern browser after page changes keep the window the
// reader has, mapped, painted and with the same window id (run under Xvfb too, where the
// window system is real).

#include "shell/RT_Main.h"

#include "objects/VelFlash.h"
#include "objects/VelWebBrowser.h"
#include "objects/VelWebView2.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/SwfFixtures.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

TEST(WebWindow, TheMainWindowStaysWhenWebObjectsFirstShow)
{
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Web\nSCREENWIDTH=500\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=10\nY=10\nW=300\nH=200\nFILENAME=start.htm\n"
                        "NAVCOMPACTION=SetVar \"Completed\" \"yes\"\n"
                        "NEWPAGE=Two\nOBJECTTYPE=22\nNAME=Movie\nX=10\nY=10\nW=200\nH=100\nFILENAME=movie.swf\n"
                        "NAVCOMPACTION=SetVar \"Loaded\" \"yes\"\n"
                        "NEWPAGE=Three\nOBJECTTYPE=25\nNAME=Web2\nX=10\nY=10\nW=300\nH=200\n");
    builder.add(QStringLiteral("start.htm"), "<html><head><title>Start</title></head><body>x</body></html>");
    builder.add(QStringLiteral("movie.swf"), testsupport::SwfMovie().Bytes());
    // The test executable holds no publication: on X its start error waits for a press.
    testsupport::DialogAnswers startError;
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->PageList->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.form.get()));
    QWindow* window = f.form->windowHandle();
    const WId id = f.form->winId();
    int hidden = 0;
    QObject::connect(window, &QWindow::visibleChanged, [&hidden](bool Visible) { hidden += Visible ? 0 : 1; });

    const auto stays = [&](const char* What) {
        EXPECT_EQ(f.form->windowHandle(), window) << What;
        EXPECT_EQ(f.form->winId(), id) << What;
        EXPECT_EQ(hidden, 0) << What;
        EXPECT_TRUE(window->isExposed()) << What;
    };
    f.form->Page_Goto(1, true);
    ASSERT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Completed")) == QStringLiteral("yes"); }, 30000));
    stays("classic browser");
    f.form->Page_Goto(2, true);
    ASSERT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Loaded")) == QStringLiteral("yes"); }, 30000));
    stays("Flash movie");
    f.form->Page_Goto(3, true);
    auto* modern = qobject_cast<TVelloraWebBrowserV2*>(f.form->FindObj(QStringLiteral("Web2")));
    ASSERT_TRUE(modern && WaitUntil([modern] { return modern->Ready(); }, 30000));
    stays("modern browser");
}
