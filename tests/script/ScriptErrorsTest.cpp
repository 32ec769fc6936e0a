/*
 * Runs scripts that break a rule and compares the exact error text they leave. An error ends only
 * the run it happens in: a top-level script stops there, while the caller of a failed subroutine
 * goes on with its next line and the error text remains. The table drives one test per malformed
 * script, and the later tests cover open blocks, endless recursion and errors in subroutines,
 * whose text the fixture's Host supplies. The message and truth-word functions are tested
 * directly, without a script.
 */
#include "ScriptTestRun.h"

#include "script/ActionErrors.h"

#include <QTemporaryDir>

using scripttest::ScriptTest;

namespace {

struct MalformedCase {
    // Becomes part of the gtest name, so it must be unique and consist of letters and digits.
    const char* Name;
    const char* Script;
    const char* LastError; // the whole text, lines separated by CR
};

// Each script ends with its error on the first line; the marker after it never runs.
const MalformedCase MalformedCases[] = {
    { "UnclosedQuote", "If \"[a]\" \"=\" \"1", "If\r\rThis expression is missing a quotation mark." },
    { "TooFewParams", "If \"a\" \"=\"", "If\r\rThis action requires 3 parameter(s)." },
    { "TooManyParams", "GotoLine \"1\" \"2\"", "GotoLine\r\rThis action requires 1 parameter(s)." },
    { "ZeroParamCommandGivenOne", "Return \"x\"", "Return\r\rThis action requires 0 parameter(s)." },
    { "UnknownCommand", "Frobnicate \"x\"", "Frobnicate\r\rI don't understand this command!" },
    { "UnknownInSkippedBlock", "If \"1\" \"=\" \"2\"\nFrobnicate\nEndIf", "Frobnicate\r\rI don't understand this command!" },
    { "MissingLabel", "GotoLine \"nowhere\"", "GotoLine\r\rAction references a label that does not exist." },
    { "MissingSubroutine", "GoSub \"nowhere\"", "GoSub\r\rAction references a subroutine that does not exist." },
    { "LoopWithoutVariable", "Loop \"1\" \"2\" \"\"", "Loop\r\rLoop action requires a variable." },
    { "ExitLoopOutsideLoop", "ExitLoop", "ExitLoop\r\rExit action is not valid outside of loop." },
    { "ExitWhileOutsideWhile", "Loop \"1\" \"1\" \"i\"\nExitWhile\nEndLoop", "ExitWhile\r\rExit action is not valid outside of loop." },
    { "BadIfOperator", "If \"1\" \"=>\" \"1\"", "If\r\r=> is not a valid operator." },
    { "IfExBadConnective", "IfEx \"1 = 1 XOR 2 = 2\"", "IfEx\r\rXOR is not a valid operator." },
    { "IfExMissingOperator", "IfEx \"1 2\"", "IfEx\r\rExpression is missing an operator." },
    { "IfExMissingOperand", "IfEx \"1 =\"", "IfEx\r\rInvalid expression." },
    { "IfExBadOperatorToken", "IfEx \"1 =< 2\"", "IfEx\r\r=< is not a valid operator." },
    { "MissingFunction", "Call \"/no/such/function.txt\"", "Call\r\r\"/no/such/function.txt\"\rA function with this name does not exist." },
};

class MalformedScript : public ScriptTest, public ::testing::WithParamInterface<MalformedCase> {};

// Two rows fail on their second line. In UnknownInSkippedBlock the If is false, so even skipped
// lines must name a known command. In ExitWhileOutsideWhile the Loop around the line does not
// count as a While.
TEST_P(MalformedScript, EndsWithItsScriptError)
{
    const MalformedCase& c = GetParam();
    const QString lastError = Run(QString::fromUtf8(c.Script) + QStringLiteral("\nSetVar \"after\" \"ran\""));
    EXPECT_EQ(lastError, QString::fromUtf8(c.LastError));
    EXPECT_EQ(Var("after"), QString());
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedScript, ::testing::ValuesIn(MalformedCases),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Blocks that never close end with the script; nothing hangs and nothing after them runs
// that should have been skipped.
TEST_F(ScriptTest, BlocksThatNeverCloseEndWithTheScript)
{
    // A false If without EndIf skips everything to the end of the script.
    EXPECT_EQ(Run("If \"1\" \"=\" \"2\"\nSetVar \"a\" \"ran\""), QString());
    EXPECT_EQ(Var("a"), QString());
    // The condition stays true, but only an EndWhile would lead back to it, so the body runs once
    // and the script ends.
    EXPECT_EQ(Run("While \"1\" \"=\" \"1\"\nSetVar \"b\" \"ran\""), QString());
    EXPECT_EQ(Var("b"), "ran");
    // Closing lines without an opening one are passed over without an error.
    EXPECT_EQ(Run("EndLoop\nEndWhile\nSetVar \"c\" \"ran\""), QString());
    EXPECT_EQ(Var("c"), "ran");
}

TEST_F(ScriptTest, RecursionThroughGoSubEndsWithAScriptError)
{
    // The subroutine calls its own label, so only the nesting limit can stop it.
    Host.Subroutine = QStringLiteral(":again\nGoSub \"again\"");
    const QString lastError = Run("GoSub \"again\"\nSetVar \"after\" \"ran\"");
    Host.Subroutine.clear();
    EXPECT_EQ(lastError, "GoSub\r\rSubroutines and functions are nested too deeply.");
    // The error ends the innermost run; every caller goes on with its next line.
    EXPECT_EQ(Var("after"), "ran");
}

TEST_F(ScriptTest, RecursionThroughCallEndsWithAScriptError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("self.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file's only line calls the file itself, so the recursion goes through Call and needs no
    // subroutine from the host.
    file.write(QStringLiteral("Call \"%1\"").arg(path).toUtf8());
    file.close();
    EXPECT_EQ(Run(QStringLiteral("Call \"%1\"").arg(path)), "Call\r\rSubroutines and functions are nested too deeply.");
}

TEST_F(ScriptTest, ErrorInSubroutineEndsOnlyTheSubroutine)
{
    Host.Subroutine = QStringLiteral(":sub\nFrobnicate\nSetVar \"insub\" \"ran\"");
    const QString lastError = Run("GoSub \"sub\"\nSetVar \"after\" \"ran\"");
    Host.Subroutine.clear();
    EXPECT_EQ(lastError, "Frobnicate\r\rI don't understand this command!");
    // The line after the unknown command is not run, although the caller's next line is.
    EXPECT_EQ(Var("insub"), QString());
    EXPECT_EQ(Var("after"), "ran");
}

TEST(ScriptErrorMessage, CarriesItsTextAndCount)
{
    // The wording decides where the text goes: quoted on a line of its own for -6 and -11, inside
    // the sentence for -7, and alone for -21. The unlisted code -99 falls back to the general
    // syntax error.
    EXPECT_EQ(ScriptErrorMessage(-6, "Nope", 0), "\"Nope\"\rThis page does not exist.");
    EXPECT_EQ(ScriptErrorMessage(-7, "FileErase", 0), "The FileErase action cannot originate from a Web Browser link.");
    EXPECT_EQ(ScriptErrorMessage(-11, "a.png", 0), "\"a.png\"\r\rThis file does not exist!");
    EXPECT_EQ(ScriptErrorMessage(-14, "", 0), "Missing \"}\"");
    EXPECT_EQ(ScriptErrorMessage(-21, "plug-in said no", 0), "plug-in said no");
    EXPECT_EQ(ScriptErrorMessage(-99, "", 0), "Syntax Error!");
}

TEST(IsTrueWord, ReadsTheTextBeforeThePlus)
{
    // Only the part before the plus counts, in any case and as a whole word. "on+more" is read as
    // "on" and is true, "+True" leaves nothing before the plus and is false, and "Truely" is not
    // accepted for starting with "True".
    for (const char* yes : { "True", "t", "YES", "Checked", "ok", "1", "On", "on+more" })
        EXPECT_TRUE(IsTrueWord(QLatin1String(yes))) << yes;
    for (const char* no : { "", "False", "0", "Off", "+True", "Truely" })
        EXPECT_FALSE(IsTrueWord(QLatin1String(no))) << no;
}

} // namespace
