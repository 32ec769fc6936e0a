#include "ScriptTestRun.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTimer>

using scripttest::ScriptTest;

namespace {

// Posts Job to run when the event loop next gets a turn.
void Later(std::function<void()> Job)
{
    QTimer::singleShot(0, qApp, std::move(Job));
}

TEST_F(ScriptTest, EventsAreHandledBetweenLines)
{
    QString seenAt;
    Later([&] { seenAt = Var("a") + "|" + Var("b"); });
    Run("SetVar \"a\" \"1\"\nSetVar \"b\" \"1\"");
    // Handled during the run: at the latest in the pass after the last line.
    EXPECT_FALSE(seenAt.isEmpty());
    EXPECT_TRUE(seenAt.startsWith("1|")) << seenAt.toStdString(); // never before the first line
}

// Each line reads its parameters once per run; the variables they name may come and go
// between passes.
TEST_F(ScriptTest, LinesFollowVariablesThatComeAndGo)
{
    const QString error = Run("SetVar \"a\" \"1\"\n"
                              "SetVar \"b\" \"0\"\n"
                              "Loop \"1\" \"3\" \"i\"\n"
                              "Math \"[b]+[i]\" \"0\" \"b\"\n"
                              "SetVar \"[seen[i]]\" \"[a]:[b]\"\n"
                              "SetVar \"a\" \"\"\n"
                              "If \"[i]\" \"=\" \"1\"\n"
                              "SetVar \"a\" \"back\"\n"
                              "EndIf\n"
                              "EndLoop");
    EXPECT_EQ(error, QString());
    EXPECT_EQ(Var("seen1"), "1:1");
    EXPECT_EQ(Var("seen2"), "back:3");
    EXPECT_EQ(Var("seen3"), ":6");
    EXPECT_EQ(Var("i"), "3");
}

// A counter's number is remembered beside its digits; every other write forgets it.
TEST_F(ScriptTest, CountersReadWhatOtherCommandsWrote)
{
    EXPECT_EQ(Run("SetVar \"c\" \"0\"\n"
                  "Math \"[c]+1\" \"0\" \"c\"\n"
                  "Math \"[c]+1\" \"0\" \"c\"\n"
                  "SetVar \"c\" \"40\"\n"
                  "Math \"[c]+2\" \"0\" \"r\"\n"
                  "Loop \"1\" \"5\" \"i\"\n"
                  "If \"[i]\" \"=\" \"2\"\n"
                  "SetVar \"i\" \"4\"\n"
                  "EndIf\n"
                  "SetVar \"[seen[i]]\" \"x\"\n"
                  "EndLoop\n"
                  "Math \"[i]+[i]\" \"0\" \"i\"\n"
                  "Math \"[i]+[i]\" \"0\" \"i\"\n"
                  "DefineVar \"i\" \"Boolean\" \"\" \"\" \"\"\n"
                  "Math \"[i]+1\" \"0\" \"r2\""),
        QString());
    EXPECT_EQ(Var("r"), "42");
    EXPECT_EQ(Var("seen1") + Var("seen2") + Var("seen3") + Var("seen4") + Var("seen5"), "xxx");
    EXPECT_EQ(Var("seen4"), "x");
    EXPECT_EQ(Var("i"), "False");
    EXPECT_EQ(Var("r2"), "Error");
}

// A result variable written as one bracketed name is the bare name in every command
// family; a name built from references follows them on every pass.
TEST_F(ScriptTest, BracketedResultVariablesInEveryFamily)
{
    testsupport::TempDir dir;
    dir.write(QStringLiteral("f1.txt"), "1");
    dir.write(QStringLiteral("f3.txt"), "3");
    struct {
        const char* command; // %1: the result variable
        QStringList values;  // by pass
    } const cases[] = {
        { "SetVar \"%1\" \"v[i]\"", { "v1", "v2", "v3" } },
        { "Math \"[i]*10+1\" \"0\" \"%1\"", { "11", "21", "31" } },
        { "StrUpper \"x[i]\" \"%1\"", { "X1", "X2", "X3" } },
        { "FileExists \"%2/f[i].txt\" \"%1\"", { "True", "False", "True" } },
        { "JSONGet \"[doc]\" \"/a/[i]\" \"%1\"", { "10", "20", "30" } },
    };
    for (const auto& c : cases) {
        ResetVariables();
        SetVariable(QStringLiteral("doc"), QStringLiteral("{\"a\":[0,10,20,30]}"));
        const QString line = QString::fromLatin1(c.command).replace(QStringLiteral("%2"), dir.path());
        const QString script = QStringLiteral("Loop \"1\" \"3\" \"[i]\"\n") + QString(line).replace("%1", "[s]")
            + u'\n' + QString(line).replace("%1", "[Arr[i]]") + QStringLiteral("\nEndLoop");
        EXPECT_EQ(Run(script), QString()) << c.command;
        EXPECT_EQ(Var("s"), c.values[2]) << c.command;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(GetVariable(QStringLiteral("Arr%1").arg(i + 1)), c.values[i]) << c.command;
    }
    // The loop's own variable, both ways.
    EXPECT_EQ(Run("SetVar \"j\" \"2\"\nLoop \"1\" \"3\" \"[k]\"\nSetVar \"[log]\" \"[log][k]\"\n"
                  "Loop \"5\" \"6\" \"[C[j]]\"\nEndLoop\nEndLoop"),
        QString());
    EXPECT_EQ(Var("log"), "123");
    EXPECT_EQ(Var("C2"), "6");
}

TEST_F(ScriptTest, SuspendingRunsHandleNoEvents)
{
    bool handled = false;
    Later([&] { handled = true; });
    Run("SetVar \"a\" \"1\"\nSetVar \"b\" \"1\"", AEO_Suspending);
    EXPECT_FALSE(handled);
    EXPECT_EQ(SuspendCounter(), 0); // given back at the end
    QCoreApplication::processEvents();
    EXPECT_TRUE(handled);
}

// A suspending run looks at the event queue only when an Escape is waiting that may close
// the publication (the host allows it here).
TEST_F(ScriptTest, SuspendingRunsLetEventsInOnlyForAnEscapeThatMayClose)
{
    Host.EscapeMayInterruptRuns = true;
    for (const bool escape : { false, true }) {
        ResetScripting();
        Host.EscapeDown = escape;
        bool handled = false;
        Later([&] {
            handled = true;
            SetScriptHalt();
        });
        Run("Loop \"1\" \"300000\" \"i\"\nEndLoop", AEO_Suspending);
        EXPECT_EQ(handled, escape);
        EXPECT_EQ(Var("i") == "300000", !escape);
        QCoreApplication::processEvents();
    }
}

TEST_F(ScriptTest, HaltFlagStopsARunningLoop)
{
    Later([] { SetScriptHalt(); });
    Run("Loop \"1\" \"100000000\" \"i\"\nEndLoop\nSetVar \"done\" \"1\"");
    EXPECT_TRUE(ScriptHalted());
    EXPECT_EQ(Var("done"), QString());
    EXPECT_LT(Var("i").toLongLong(), 100000000);
}

TEST_F(ScriptTest, NewGenerationStopsOlderRuns)
{
    Later([] { ResetScripting(); });
    Run("Loop \"1\" \"100000000\" \"i\"\nEndLoop\nSetVar \"done\" \"1\"");
    EXPECT_FALSE(ScriptHalted());
    EXPECT_EQ(Var("done"), QString());
    // Runs created afterwards go on as usual.
    Run("SetVar \"done\" \"1\"");
    EXPECT_EQ(Var("done"), "1");
}

TEST_F(ScriptTest, NestedRunFromAnEventRestoresTheCallersLocals)
{
    Later([] {
        DefineVariable("inner", "Undefined", "", true);
        RunQueuedAction("SetVar \"nested\" \"ran\"", 0, 0);
    });
    Run("Loop \"1\" \"2000\" \"i\"\nEndLoop\nSetVar \"outer\" \"done\"");
    EXPECT_EQ(Var("nested"), "ran");
    EXPECT_EQ(Var("outer"), "done");
    EXPECT_EQ(LiveScriptCount(), 0);
}

TEST_F(ScriptTest, QueuedSubroutineRunsByItsLabel)
{
    Host.Subroutine = QStringLiteral(":first\nSetVar \"r\" \"first\"\nReturn\n:second\nSetVar \"r\" \"second\"");
    RunQueuedAction("second", SRC_Subroutine, 0);
    EXPECT_EQ(Var("r"), "second");
    EXPECT_FALSE(RunSubroutine("third", 0));
    Host.Subroutine.clear();
}

// Scripts from web pages may not touch files, folders, the registry, other programs, the
// network, plug-ins or the variables file.
const char* const WebBarred[] = {
    "DOSCommand", "ExecuteAddOn", "FileCopy", "FileDelLine", "FileErase", "FileInsLine", "FileRead",
    "FileWrite", "SendKeys", "SaveVariables", "CreateFolder", "RegistryRead", "RegistryWrite", "SendMail",
    "ExtractFile", "ClickMouse", "Run", "RemoveFolder", "Suspend", "RunVellora", "RunInRectangle",
    "RegistryKeyDel", "RegistryReadKeyList", "RegistryReadSectionList",
    // beyond the classic list
    "FileExists", "FileLen", "LoadVariables", "InternetLink", "MCICommand",
    // files read, shown, printed or played
    "PlayCartoonFile", "PlaySoundFile", "PlayVideoFile", "PrintDataFile", "PrintImageFile", "PrintImageFileWH",
    "PrintTextFile", "TextWindow", "LoadIcon", "StrRegexPos", "StrRegexList",
};

class WebPageScript : public ScriptTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WebPageScript, IsRefused)
{
    const QString name = QLatin1String(GetParam());
    ActionGroupPtr group = nullptr;
    ActionPtr action = nullptr;
    ASSERT_TRUE(FindCommand(name, group, action));
    QString line = action->Name;
    for (int i = 0; i < action->MinParams; ++i)
        line += QStringLiteral(" \"x\"");
    const QString expected = action->Name + "\r\rThe " + action->Name + " action cannot originate from a Web Browser link.";
    EXPECT_EQ(Run(line + "\nSetVar \"after\" \"1\"", AEO_FromWebPage), expected);
    EXPECT_EQ(Var("after"), QString());
    // Inherited by a subroutine the script starts.
    Host.Subroutine = ":sub\n" + line;
    ResetVariables();
    EXPECT_EQ(Run("GoSub \"sub\"", AEO_FromWebPage), expected);
    Host.Subroutine.clear();
}

INSTANTIATE_TEST_SUITE_P(Table, WebPageScript, ::testing::ValuesIn(WebBarred));

TEST_F(ScriptTest, WebPageScriptsKeepTheHarmlessCommands)
{
    EXPECT_EQ(Run("If \"1\" \"=\" \"1\"\nSetVar \"r\" \"yes\"\nEndIf", AEO_FromWebPage), QString());
    EXPECT_EQ(Var("r"), "yes");
}

} // namespace
