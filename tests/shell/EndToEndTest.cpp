// The road of one event, in the process: a click on a page button posts its script to the
// button, the script changes the page, and the new page's enter script sets a variable.

#include "shell/RT_Main.h"

#include "base/RuntimeMessages.h"
#include "objects/VelloraObjects.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

// Writes the runtime messages the page objects and the main window receive into the log.
class TMessageRecorder : public QObject {
public:
    explicit TMessageRecorder(QStringList& Log) : FLog(Log) { qApp->installEventFilter(this); }
    ~TMessageRecorder() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        const int type = int(Event->type());
        if (IsRuntimeMessage(Event) && (type == WM_RUNACTION || type == WM_GOTOPAGE))
            FLog << QStringLiteral("msg %1 to %2").arg(type).arg(Watched->objectName());
        return false;
    }

private:
    QStringList& FLog;
};

} // namespace

TEST(EndToEnd, ButtonClickRunsItsScriptWhichChangesThePage)
{
    TWorkFormFixture f("TITLE=Road\nSCREENWIDTH=320\nSCREENHEIGHT=200\n"
                       "NEWPAGE=Start\nPGENTERACTION=SetVar \"[Entered]\", \"Start\"\n"
                       "PGEXITACTION=SetVar \"[Left]\", \"Start\"\n"
                       "OBJECTTYPE=3\nNAME=Go\nX=20\nY=20\nW=100\nH=30\nTEXT=Go\n"
                       "OBJACTION=GotoPage \"Target\"\n"
                       "NEWPAGE=Target\nPGENTERACTION=SetVar \"[Entered]\", \"Target\"\n");
    // Page scripts run for real, and are logged in order with the messages.
    PlayActionScriptHook = [&f](const QString& Script, int Source, int Options, const QString& Sender) {
        f.log << QStringLiteral("run %1").arg(Script);
        PlayActionScript(Script, Sender, quint8(Source), quint8(Options));
    };
    f.form->show();
    f.form->Page_Goto(1, true);
    ASSERT_EQ(f.page(), 1);
    ASSERT_EQ(GetVariable(QStringLiteral("Entered")), QStringLiteral("Start"));
    f.log.clear();

    TVelloraObj* button = f.form->FindObj(QStringLiteral("Go"));
    ASSERT_NE(button, nullptr);
    ObjectEventsSuppressed = false;
    TMessageRecorder recorder(f.log);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    // The click only posts: nothing has run yet.
    EXPECT_EQ(f.page(), 1);
    EXPECT_TRUE(shelltest::WaitUntil([&f] { return f.page() == 2; }));
    shelltest::LetEventsIn(50);

    EXPECT_EQ(GetVariable(QStringLiteral("Left")), QStringLiteral("Start"));
    EXPECT_EQ(GetVariable(QStringLiteral("Entered")), QStringLiteral("Target"));
    ASSERT_GE(f.log.size(), 3) << f.log.join(u'\n').toStdString();
    EXPECT_EQ(f.log.first(), QStringLiteral("msg %1 to Go").arg(WM_RUNACTION)) << f.log.join(u'\n').toStdString();
    const qsizetype exitAt = f.log.indexOf(QStringLiteral("run SetVar \"[Left]\", \"Start\""));
    const qsizetype enterAt = f.log.indexOf(QStringLiteral("run SetVar \"[Entered]\", \"Target\""));
    EXPECT_GT(exitAt, 0) << f.log.join(u'\n').toStdString();
    EXPECT_GT(enterAt, exitAt) << f.log.join(u'\n').toStdString();
}

// A page change deferred by a nested enter script is handled before the calling script's
// next line, so the pages' scripts run in order and before the shut-down script.
TEST(EndToEnd, DeferredPageChangeComesBeforeTheCallersNextLine)
{
    TWorkFormFixture f("TITLE=Nested\nSCREENWIDTH=320\nSCREENHEIGHT=200\n"
                       "SHUTDOWNACTION=SetVar \"[log]\" \"[log] shutdown\"\n"
                       "NEWPAGE=One\n"
                       "PGENTERACTION=GotoPage \"Two\"\xC2\xB6SetVar \"[log]\" \"[log] next\"\xC2\xB6" "Exit \"\" \"\"\n"
                       "NEWPAGE=Two\nPGENTERACTION=SetVar \"[log]\" \"[log] enter2\"\xC2\xB6GotoPage \"Three\"\n"
                       "PGEXITACTION=SetVar \"[log]\" \"[log] exit2\"\n"
                       "NEWPAGE=Three\nPGENTERACTION=SetVar \"[log]\" \"[log] enter3\"\n");
    PlayActionScriptHook = [](const QString& Script, int Source, int Options, const QString& Sender) {
        PlayActionScript(Script, Sender, quint8(Source), quint8(Options));
    };
    SetVariable(QStringLiteral("log"), QString());
    f.form->show();
    f.form->Page_Goto(1, true);
    EXPECT_EQ(GetVariable(QStringLiteral("log")), QStringLiteral(" enter2 exit2 enter3 next shutdown"));
    EXPECT_EQ(f.page(), 3);
}
