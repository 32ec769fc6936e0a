// The road of one event, in the process: a click on a page button posts its script to the
// button, the script changes the page, and the new page's enter script sets a variable.

#include "shell/RT_Main.h"

#include "base/Global.h"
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
                       "NEWPAGE=Three\nPGENTERACTION=SetVar \"[log]\" \"[log] enter3\"\xC2\xB6GotoPage \"Four\"\n"
                       "NEWPAGE=Four\nPGENTERACTION=SetVar \"[log]\" \"[log] enter4\"\xC2\xB6GotoPage \"Five\"\n"
                       "NEWPAGE=Five\nPGENTERACTION=SetVar \"[log]\" \"[log] enter5\"\n");
    PlayActionScriptHook = [](const QString& Script, int Source, int Options, const QString& Sender) {
        PlayActionScript(Script, Sender, quint8(Source), quint8(Options));
    };
    SetVariable(QStringLiteral("log"), QString());
    f.form->show();
    f.form->Page_Goto(1, true);
    // Each change deferred while the one before is being made still comes first.
    EXPECT_EQ(GetVariable(QStringLiteral("log")), QStringLiteral(" enter2 exit2 enter3 enter4 enter5 next shutdown"));
    EXPECT_EQ(f.page(), 5);
}

// Pages whose enter scripts change page in their middle nest each change in the last; the
// nesting is bounded as subroutines are, and the run ends with the error for it.
TEST(EndToEnd, PageChangesNestedInEnterScriptsAreBounded)
{
    const QByteArray enter = "PGENTERACTION=SetVar \"[log]\" \"[log]+\"\xC2\xB6" "Delay \"0\"\xC2\xB6GotoNextPage\xC2\xB6"
                             "SetVar \"[after]\" \"[after]-\"\n";
    TWorkFormFixture f("TITLE=Loop\nSCREENWIDTH=320\nSCREENHEIGHT=200\n"
                       "NEWPAGE=One\n" + enter + "NEWPAGE=Two\n" + enter
        + "NEWPAGE=Three\nPGENTERACTION=SetVar \"[log]\" \"[log]+\"\xC2\xB6" "Delay \"0\"\xC2\xB6GotoFirstPage\xC2\xB6"
          "SetVar \"[after]\" \"[after]-\"\n");
    PlayActionScriptHook = [](const QString& Script, int Source, int Options, const QString& Sender) {
        PlayActionScript(Script, Sender, quint8(Source), quint8(Options));
    };
    SetVariable(QStringLiteral("log"), QString());
    SetVariable(QStringLiteral("after"), QString());
    f.form->show();
    f.form->Page_Goto(1, true);
    const qsizetype changes = GetVariable(QStringLiteral("log")).size();
    EXPECT_GT(changes, 50);
    EXPECT_LE(changes, MaxScriptRunDepth + 1);
    EXPECT_TRUE(GetVariable(QStringLiteral("LastError")).contains(LoadNumberedText(390)))
        << GetVariable(QStringLiteral("LastError")).toStdString();
    // The innermost script stopped at its change; every one around it went on to its end.
    EXPECT_EQ(GetVariable(QStringLiteral("after")).size(), changes - 1);
}
