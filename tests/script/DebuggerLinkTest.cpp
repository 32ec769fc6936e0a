// The debugger link against the test debugger library: what the interpreter and the variable
// store report, in order, and how the library's answers end a run.

#include "ScriptTestRun.h"

#include "library/RT_Lib.h"
#include "script/RT_Debug.h"
#include "tests/plugins/TestDebugger.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

using scripttest::ScriptTest;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

class DebuggerLink : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        RunMode = 2;
    }
    void TearDown() override
    {
        StopDebugger();
        RunMode = 0;
        ScriptTest::TearDown();
    }
    void Start(const char* Kind = "v2")
    {
        ASSERT_TRUE(StartDebugger(1, 2, 2, TestDebuggerFolder(Kind)));
    }
    // The calls recorded since the last look.
    QStringList Calls()
    {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        file.close();
        file.remove();
        return lines;
    }

    TempDir dir;
    QString record = dir.file(QStringLiteral("calls.txt"));
    ScopedEnv recordEnv { "KRDEBUG_RECORD", QFile::encodeName(record) };
};

TEST_F(DebuggerLink, StartEntryAndCallbacks)
{
    const struct {
        const char* kind;
        const char* call;
        const char* setBy;
    } cases[] = {
        // With both entries only the new one is called, with seven callbacks.
        { "v2", "startV2 run=2 windows=1 callbacks=7 keywords=ELSE", "wide" },
        { "v1", "start run=2 windows=1 callbacks=5 keywords=ELSE", "ansi" },
    };
    for (const auto& c : cases) {
        Start(c.kind);
        EXPECT_EQ(Calls(), QStringList { QLatin1String(c.call) }) << c.kind;
        EXPECT_EQ(Var("DebuggerStarted"), QLatin1String(c.setBy)) << c.kind;
        StopDebugger();
        EXPECT_EQ(Calls(), QStringList { QStringLiteral("stop") }) << c.kind;
        EXPECT_EQ(DebugLink, nullptr);
    }
}

TEST_F(DebuggerLink, RefusedStarts)
{
    TempDir empty;
    for (const QString& folder : { empty.path(), TestDebuggerFolder("declines"), QStringLiteral("/no/such/folder") }) {
        EXPECT_FALSE(StartDebugger(1, 2, 2, folder)) << folder.toStdString();
        EXPECT_EQ(DebugLink, nullptr);
        // Nothing reaches a library that declined, not even the stop.
        Run(QStringLiteral("SetVar \"[x]\" \"1\""));
        StopDebugger();
    }
    EXPECT_FALSE(Calls().contains(QStringLiteral("stop")));
}

TEST_F(DebuggerLink, LibraryFoundByAbsolutePath)
{
    // A Windows folder in another letter case, a relative folder: both give the absolute path.
    const QString folder = TestDebuggerFolder("v2");
    const QString expected = folder + QStringLiteral("/KRDebug.so");
    EXPECT_EQ(DebuggerLibraryPath(QStringLiteral("C:") + QString(folder).replace(u'/', u'\\').replace(
                  QStringLiteral("debug_v2"), QStringLiteral("DEBUG_V2"))),
        expected);
    testsupport::CurrentFolder here(QStringLiteral(KAVORIN_TEST_PLUGIN_DIR));
    EXPECT_EQ(DebuggerLibraryPath(QStringLiteral("debug_v2")), expected);
    EXPECT_EQ(DebuggerLibraryPath(QStringLiteral("debug_none")), QString());
}

TEST_F(DebuggerLink, LinesAndVariablesInOrder)
{
    Start();
    Calls();
    Run(QStringLiteral("SetVar \"[Who]\" \"Bob\"\n\n. note\nIf \"1\" \"=\" \"2\"\nSetVar \"[Who]\" \"Al\"\nEndIf\n"
                       "SetVar \"[Who]\" \"\""));
    const QStringList expected = {
        "add 1 4 -",
        "script 1 Test 34 0",
        "add 1 1 SetVar \"[Who]\" \"Bob\"",
        "var 0 Who Bob U 0",
        "complete 1",
        // The empty line is not reported at all.
        "add 1 3 . note",
        "complete 1",
        "add 1 1 If \"1\" \"=\" \"2\"",
        "complete 1",
        "add 1 0 SetVar \"[Who]\" \"Al\"",
        "complete 1",
        "complete 1",
        "add 1 1 SetVar \"[Who]\" \"\"",
        "var 1 Who - U 0",
        "complete 1",
    };
    EXPECT_EQ(Calls(), expected);
}

TEST_F(DebuggerLink, DebugOffNestsAndHidesTheStart)
{
    Start();
    Calls();
    Run(QStringLiteral("debugoff\ndebugoff\nSetVar \"[a]\" \"1\"\nDebugOn\nSetVar \"[b]\" \"2\"\nDebugOn\n"
                       "SetVar \"[c]\" \"3\""));
    // The variables are still heard; lines only once both DEBUGOFF lines are undone.
    const QStringList expected = {
        "add 1 4 -",
        "var 0 a 1 U 0",
        "var 0 b 2 U 0",
        "complete 1",
        "add 1 1 SetVar \"[c]\" \"3\"",
        "var 0 c 3 U 0",
        "complete 1",
    };
    EXPECT_EQ(Calls(), expected);
}

TEST_F(DebuggerLink, LocalVariablesComeAndGoWithTheirRun)
{
    Start();
    Host.Subroutine = QStringLiteral(":Sub\nReturn");
    Run(QStringLiteral("DefineVar \"[n]\" \"Integer\" \"\" \"Local\" \"5\"\nGoSub \"Sub\""));
    const QStringList calls = Calls().filter(QStringLiteral("var "));
    const QStringList expected = {
        "var 0 n 0 I 1",
        "var 2 n 5 I 1",
        // The subroutine's run sets the caller's locals aside and gives them back.
        "var 1 n - I 1",
        "var 0 n 5 I 1",
        // The run ends: its locals go.
        "var 1 n - I 1",
    };
    EXPECT_EQ(calls, expected);
}

// A subroutine's run starts at the line after its label: that is the first line the library
// hears of it, and no message is handled before it.
TEST_F(DebuggerLink, ASubroutineStartsAfterItsLabel)
{
    Start();
    Host.Subroutine = QStringLiteral("SetVar \"[Before]\" \"1\"\n:Sub\nSetVar \"[In]\" \"1\"\nReturn");
    Calls();
    Run(QStringLiteral("GoSub \"sub\""));
    const QStringList calls = Calls();
    const qsizetype start = calls.indexOf(QStringLiteral("script 2 sub 34 58"));
    ASSERT_GE(start, 0) << calls.join(u'\n').toStdString();
    EXPECT_EQ(calls.value(start + 1), QStringLiteral("add 2 1 SetVar \"[In]\" \"1\"")) << calls.join(u'\n').toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("add 2 3 :Sub")));
    EXPECT_EQ(Var("Before"), QString());
    EXPECT_EQ(Var("In"), QStringLiteral("1"));
}

TEST_F(DebuggerLink, LastErrorAndClearing)
{
    Start();
    Calls();
    SetLastErrorVar(QString());
    EXPECT_EQ(Calls(), QStringList());
    SetLastErrorVar(QStringLiteral("Broken"));
    EXPECT_EQ(Calls(), (QStringList { "add 0 2 Broken", "var 0 LastError Broken U 0" }));
    ResetVariables();
    EXPECT_EQ(Calls(), QStringList { QStringLiteral("var 3 - - U 0") });
}

TEST_F(DebuggerLink, SecretsGoMasked)
{
    ScopedEnv getVar("KRDEBUG_GETVAR", "Pin");
    Start();
    Calls();
    MarkSecretVariable(QStringLiteral("[pin]"));
    Run(QStringLiteral("SetVar \"[Pin]\" \"1234\"\nSetVar \"[HTTPUserPassword]\" \"s3cret\"\nSetVar \"[Plain]\" \"1234\"\n"
                       "DebugBreakPoint \"look\""));
    const QStringList calls = Calls();
    EXPECT_TRUE(calls.contains(QStringLiteral("var 0 Pin ******** U 0"))) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("var 0 HTTPUserPassword ******** U 0")));
    EXPECT_TRUE(calls.contains(QStringLiteral("var 0 Plain 1234 U 0")));
    const QStringList errors = calls.filter(QStringLiteral("error "));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral(" Pin=******** answer=0"))) << errors[0].toStdString();
    EXPECT_EQ(Var("Pin"), QStringLiteral("1234"));
}

// The library's answer decides: 0 goes on with the next line, 1 ends the run with the error,
// 3 ends every run; LastError holds the message alone.
TEST_F(DebuggerLink, ErrorAnswers)
{
    const struct {
        const char* answers;
        const char* kind;
        bool goesOn;
        bool halted;
    } cases[] = {
        { "0", "v2", true, false },
        { "1", "v2", false, false },
        { "3", "v2", false, true },
        // Without the error report every error is passed over.
        { "1", "noerror", true, false },
    };
    for (const auto& c : cases) {
        ScopedEnv answers("KRDEBUG_ANSWERS", c.answers);
        Start(c.kind);
        ResetScripting();
        Calls();
        SetVariable(QStringLiteral("After"), QString());
        Run(QStringLiteral("SetVar \"[x]\" \"1\"\nBogus \"y\"\nSetVar \"[After]\" \"ran\""));
        EXPECT_EQ(Var("After"), QLatin1String(c.goesOn ? "ran" : "")) << c.answers << c.kind;
        EXPECT_EQ(ScriptHalted(), c.halted) << c.answers;
        EXPECT_EQ(Var("LastError"), QStringLiteral("I don't understand this command!"));
        const QStringList errors = Calls().filter(QStringLiteral("error "));
        if (QLatin1String(c.kind) == u"noerror") {
            EXPECT_TRUE(errors.isEmpty());
        } else {
            ASSERT_EQ(errors.size(), 1) << c.answers;
            EXPECT_EQ(errors[0],
                QStringLiteral("error 0 line=2 source=Test 0 text=I don't understand this command! script=SetVar "
                               "\"[x]\" \"1\"\\r\\nBogus \"y\"\\r\\nSetVar \"[After]\" \"ran\" answer=")
                    + QLatin1String(c.answers));
        }
        StopDebugger();
    }
}

TEST_F(DebuggerLink, BreakPointAnsweredStop)
{
    ScopedEnv answers("KRDEBUG_ANSWERS", "0,1");
    Start();
    Calls();
    Run(QStringLiteral("DebugBreakPoint \"first\"\nSetVar \"[a]\" \"1\"\nDebugBreakPoint \"second\"\nSetVar \"[b]\" \"1\""));
    EXPECT_EQ(Var("a"), QStringLiteral("1"));
    EXPECT_EQ(Var("b"), QString());
    const QStringList errors = Calls().filter(QStringLiteral("error "));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("error 1 line=1 source=Test 0 text=first ")));
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("error 1 line=3 source=Test 0 text=second ")));
}

} // namespace

// A failing function of the script engine reports its body, the Call's file, source 62 and the
// engine's line; answer 1 ends the calling run with error -20, 0 lets it go on.
TEST_F(DebuggerLink, ScriptEngineErrorGoesToTheDebugger)
{
    const QString f = dir.write(QStringLiteral("throw.js"),
        "{Vellora Function}\r\nLanguage=JavaScript\r\n{End}\r\nvar a = 1;\r\nnoSuchName();");
    for (const char* answer : { "0", "1" }) {
        ScopedEnv answers("KRDEBUG_ANSWERS", answer);
        Start();
        Calls();
        SetVariable(QStringLiteral("after"), QString());
        Run(QStringLiteral("Call \"%1\"\nSetVar \"after\" \"1\"").arg(f));
        EXPECT_EQ(Var("after"), QLatin1String(*answer == '0' ? "1" : "")) << answer;
        const QStringList errors = Calls().filter(QStringLiteral("error "));
        ASSERT_EQ(errors.size(), 1) << answer;
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("error 0 line=2 source=") + f + QStringLiteral(" 62 text=")))
            << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral("noSuchName")));
        EXPECT_TRUE(errors[0].contains(QStringLiteral(" script=var a = 1;\\r\\nnoSuchName();")));
        StopDebugger();
    }
}
