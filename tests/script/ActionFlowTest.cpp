/*
 * Runs short scripts through the ScriptTest fixture and checks the error text that Run returns
 * together with the variables left behind. The branch, loop and jump cases sit in one table, whose
 * rows become parameterised tests that look at the variable r. The later tests call
 * CompareOperands and TFunctionLoader directly, or check what a subroutine, a played script or a
 * function file takes over from the script that starts it. Host.Subroutine and the decimal
 * separator are cleared again by the tests that set them.
 */
#include "ScriptTestRun.h"

#include "commands/PlayerCommands.h"
#include "script/ActionFlow.h"
#include "script/FloatFormat.h"

#include <QTemporaryDir>

using scripttest::ScriptTest;

namespace {

struct FlowCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits or underscores.
    const char* Name;
    const char* Script;
    const char* Result; // the variable r afterwards
};

// Some rows in numbers: "!10" < "9" holds because the mark makes it a text comparison and "1"
// sorts before "9", while plain 10 < 9 fails. WhileWithExit appends 1, 2 and 3, then leaves at 4
// before the append. GotoLineZeroIsLineOne runs its first line twice: r is "x", the jump goes
// back, r becomes "xx" and the If no longer matches. In ElseOfNestedSkippedIf the inner Else must
// not end the outer skip, so r stays empty.
const FlowCase FlowCases[] = {
    { "IfTextIgnoresCase", "If \"abc\" \"=\" \"ABC\"\nSetVar \"r\" \"yes\"\nEndIf", "yes" },
    { "IfLiteralKeepsCase", "SetVar \"r\" \"no\"\nIf \"!abc\" \"=\" \"ABC\"\nSetVar \"r\" \"yes\"\nEndIf", "no" },
    { "IfNumeric", "SetVar \"r\" \"no\"\nIf \"10\" \"<\" \"9\"\nSetVar \"r\" \"yes\"\nEndIf", "no" },
    { "IfLiteralComparesText", "If \"!10\" \"<\" \"9\"\nSetVar \"r\" \"yes\"\nEndIf", "yes" },
    { "IfElse", "If \"1\" \"=\" \"2\"\nSetVar \"r\" \"then\"\nElse\nSetVar \"r\" \"else\"\nEndIf", "else" },
    { "ElseOfNestedSkippedIf", "If \"1\" \"=\" \"2\"\nIf \"1\" \"=\" \"1\"\nElse\nSetVar \"r\" \"inner\"\nEndIf\nSetVar \"r\" \"outer\"\nEndIf", "" },
    { "IfExLeftToRight", "IfEx \"1 = 1 AND 1 = 2 OR 2 = 2\"\nSetVar \"r\" \"yes\"\nEndIf", "yes" },
    { "IfExNoPrecedence", "SetVar \"r\" \"no\"\nIfEx \"1 = 2 OR 1 = 1 AND 1 = 2\"\nSetVar \"r\" \"yes\"\nEndIf", "no" },
    { "IfExGroups", "IfEx \"1 = 2 OR (1 = 1 AND 2 = 2)\"\nSetVar \"r\" \"yes\"\nEndIf", "yes" },
    { "IfExQuotedOperands", "SetVar \"v\" \"a b\"\nIfEx \"[#34][v][#34]=[#34]A B[#34]\"\nSetVar \"r\" \"yes\"\nEndIf", "yes" },
    { "IfMatch", "IfMatch \"Hello World\" \"^hello\" \"IgnoreCase\"\nSetVar \"r\" \"yes\"\nEndIf", "yes" },
    { "IfMatchCaseMatters", "SetVar \"r\" \"no\"\nIfMatch \"Hello\" \"^hello\"\nSetVar \"r\" \"yes\"\nEndIf", "no" },
    { "LoopDown", "Loop \"5\" \"1\" \"i\"\nSetVar \"r\" \"[r][i]\"\nEndLoop", "54321" },
    { "LoopUp", "Loop \"1\" \"3\" \"i\"\nSetVar \"r\" \"[r][i]\"\nEndLoop", "123" },
    { "LoopOnce", "Loop \"3\" \"3\" \"i\"\nSetVar \"r\" \"[r][i]\"\nEndLoop", "3" },
    { "NestedLoops", "Loop \"1\" \"2\" \"i\"\nLoop \"1\" \"2\" \"j\"\nSetVar \"r\" \"[r][i][j] \"\nEndLoop\nEndLoop", "11 12 21 22 " },
    { "ExitLoop", "Loop \"1\" \"9\" \"i\"\nSetVar \"r\" \"[r][i]\"\nIf \"[i]\" \"=\" \"3\"\nExitLoop\nEndIf\nEndLoop", "123" },
    { "WhileWithExit", "SetVar \"i\" \"0\"\nWhile \"1\" \"=\" \"1\"\nSetVar \"i\" \"[i]+1\"\nIf \"[i]\" \">\" \"3\"\nExitWhile\nEndIf\nSetVar \"r\" \"[r][i]\"\nEndWhile", "123" },
    { "WhileEx", "SetVar \"i\" \"0\"\nWhileEx \"[i] < 3\"\nSetVar \"i\" \"[i]+1\"\nSetVar \"r\" \"[r][i]\"\nEndWhile", "123" },
    { "GotoLabel", "GotoLine \"skip\"\nSetVar \"r\" \"not skipped\"\n:skip\nSetVar \"r\" \"[r]done\"", "done" },
    { "GotoLineZeroIsLineOne", "SetVar \"r\" \"[r]x\"\nIf \"[r]\" \"=\" \"x\"\nGotoLine \"0\"\nEndIf", "xx" },
    { "ReturnEndsTheRun", "SetVar \"r\" \"a\"\nReturn\nSetVar \"r\" \"b\"", "a" },
    { "LineStartingWithQuoteIsIgnored", "\"SetVar\" \"r\" \"x\"\nSetVar \"r\" \"[r]y\"", "y" },
    { "CommentsLabelsDebugLines", ". note\n:label\nDEBUGOFF\nDebugOff\nDEBUGON\nSetVar \"r\" \"y\"", "y" },
    { "PlayActionText", "PlayAction \"SetVar [#34]r[#34] [#34]played[#34]\"", "played" },
};

class FlowScript : public ScriptTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowScript, GivesItsResult)
{
    const FlowCase& c = GetParam();
    // The empty error text is required as well, so a row cannot pass on the value of r alone when
    // a command failed on the way.
    EXPECT_EQ(Run(QString::fromUtf8(c.Script)), QString()) << c.Script;
    EXPECT_EQ(Var("r"), QString::fromUtf8(c.Result)) << c.Script;
}

// Without the name generator the tests would be numbered; with it a failure names its row, as in
// GivesItsResult/LoopDown.
INSTANTIATE_TEST_SUITE_P(Table, FlowScript, ::testing::ValuesIn(FlowCases),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CompareOperands, NumbersOnlyWhenBothReadAsNumbers)
{
    // Operator code 3 is "less than": as numbers 9 < 10 holds, but with the last argument false
    // the texts are compared and "9" sorts after "1". Code 1 is equality, so 1.50 equals 1.5,
    // while an empty operand is no number and differs from "0".
    EXPECT_TRUE(CompareOperands("9", "10", 3, true));
    EXPECT_FALSE(CompareOperands("9", "10", 3, false));
    EXPECT_TRUE(CompareOperands("1.50", "1.5", 1, true));
    EXPECT_FALSE(CompareOperands("", "0", 1, true));
    EXPECT_FALSE(CompareOperands("a", "a", 7, true));
    EXPECT_TRUE(CompareOperands("abc", "abd", 6 - 1, true)); // <=
}

TEST(CompareOperands, ReadsNumbersWithTheDecimalSeparatorInForce)
{
    SetDecimalSeparator(",");
    // With a comma in force the dot is still read, so both operands are 1.5; likewise 2,5 becomes
    // 2.5 and is less than 10.
    EXPECT_TRUE(CompareOperands("1,5", "1.5", 1, true));
    EXPECT_TRUE(CompareOperands("2,5", "10", 3, true));
    SetDecimalSeparator(".");
    EXPECT_FALSE(CompareOperands("2,5", "10", 3, true)); // text order: "2" > "1"
    SetDecimalSeparator(QString());
}

TEST_F(ScriptTest, IfMatchBadPatternSetsLastErrorAndSkips)
{
    // The lone "(" is a group that is not closed, so the pattern cannot compile. The run reports
    // an error and the block is skipped as if the condition were false.
    EXPECT_NE(Run("IfMatch \"abc\" \"(\"\nSetVar \"r\" \"yes\"\nEndIf"), QString());
    EXPECT_EQ(Var("r"), QString());
}

TEST_F(ScriptTest, SubroutineRunsWithTheCallersFlagsAndWithoutItsLocals)
{
    Host.Subroutine = QStringLiteral(":sub\nSetVar \"insub\" \"[mine]\"\nGotoNextPage\nSetVar \"never\" \"1\"");
    DefineVariable("mine", "Undefined", "", true);
    SetVariable("mine", "outer");
    // AEO_NoPageChange reaches the subroutine, so GotoNextPage stops it before "never" is set, yet
    // the caller goes on and sets "after". Neither script sees "mine", which was defined outside
    // the run.
    const QString lastError = Run("SetVar \"seen\" \"[mine]\"\nGoSub \"sub\"\nSetVar \"after\" \"1\"", AEO_NoPageChange);
    Host.Subroutine.clear();
    EXPECT_EQ(lastError, "GotoNextPage\r\rPage change actions are not allowed here.");
    EXPECT_EQ(Var("seen"), QString());
    EXPECT_EQ(Var("insub"), QString());
    EXPECT_EQ(Var("never"), QString());
    EXPECT_EQ(Var("after"), "1");
    EXPECT_EQ(Var("mine"), "outer"); // the local store is back after the run
}

TEST_F(ScriptTest, PlayActionKeepsTheWebPageFlag)
{
    // [#34] stands for a double quote, so the played text is FileErase "x", and it is refused
    // although PlayAction itself is allowed.
    EXPECT_EQ(Run("PlayAction \"FileErase [#34]x[#34]\"", AEO_FromWebPage),
        "FileErase\r\rThe FileErase action cannot originate from a Web Browser link.");
    ResetVariables();
    // Other flags are not passed on: a page change is allowed in the played script.
    InstallPlayerCommands();
    EXPECT_EQ(Run("PlayAction \"GotoNextPage\"", AEO_NoPageChange), QString());
}

TEST_F(ScriptTest, PlayActionRunsAScriptFile)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("script.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SetVar \"r\" \"from file\"\r\n");
    // Closing writes the buffered text to disk, which must happen before the script reads the
    // file.
    file.close();
    EXPECT_EQ(Run(QStringLiteral("PlayAction \"%1\"").arg(file.fileName())), QString());
    EXPECT_EQ(Var("r"), "from file");
    // A web page's script never reads it: the name itself is the script text.
    ResetVariables();
    EXPECT_TRUE(Run(QStringLiteral("PlayAction \"%1\"").arg(file.fileName()), AEO_FromWebPage)
                    .endsWith(u"I don't understand this command!"));
    EXPECT_EQ(Var("r"), QString());
}

TEST_F(ScriptTest, CallPassesArgumentsByTheirDeclaredTypes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("double.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header gives the parameters their order and types. "out" is a Variable, so writing it
    // sets the caller's "result"; with n given as 2*3 the body yields 12.
    file.write("{Vellora Function}\r\nLanguage=Vellora\r\nParam=n|Number\r\nParam=out|Variable\r\n{End}\r\n"
               "SetVar \"out\" \"[n]*2\"\r\n");
    file.close();
    EXPECT_EQ(Run(QStringLiteral("Call \"%1\" \"2*3\" \"result\"").arg(path)), QString());
    EXPECT_EQ(Var("result"), "12");
    EXPECT_EQ(Var("n"), QString()); // the parameter was local to the function
    // The number 2 comes from the header of the called file: the command table itself asks just
    // one parameter of Call.
    EXPECT_EQ(Run(QStringLiteral("Call \"%1\" \"1\"").arg(path)), "Call\r\rThis action requires 2 parameter(s).");
}

TEST(FunctionLoader, ReadsTheHeader)
{
    TFunctionLoader f;
    // One loader object is parsed three times, so Parse must drop the body and parameters of the
    // previous text. Without the header line the whole text is body.
    f.Parse({ "no header", "SetVar \"a\" \"1\"" });
    EXPECT_EQ(f.Body.size(), 2);
    EXPECT_EQ(f.FParamCount, 0);

    f.Parse({ "{vellora function}", "Param=a|Number" });
    EXPECT_TRUE(f.Body.isEmpty()); // no {End}: everything is header

    // Ten parameters are declared but nine are kept. A script line holds at most ten quoted
    // parameters, and Call spends the first on the file name. Blanks around the equals sign are
    // accepted.
    QStringList lines { "{Vellora Function}", "Language = JScript" };
    for (int i = 1; i <= 10; ++i)
        lines << QStringLiteral("Param=p%1|Variable").arg(i);
    lines << "{End}" << "body";
    f.Parse(lines);
    EXPECT_EQ(f.FLanguage, "JScript");
    EXPECT_EQ(f.FParamCount, 9);
    EXPECT_EQ(f.FParamType[0], PT_Variable);
    EXPECT_EQ(f.Body, QStringList { "body" });
}

} // namespace
