/*
 * Checks how a script line is split into quoted parameters and how those texts are then expanded:
 * variables are substituted, a leading ! is looked for, and arithmetic or file lookup follows
 * according to the parameter's PT_ code. A line is run through ParseActionParams first and
 * ExpandActionParams second, both working on one TActionContext, while single texts go straight to
 * ExpandActionParam or a TLineParam. Variables, the decimal separator, RunMode, the file path hook
 * and the open library outlive a test body, so the fixture puts them back afterwards.
 */
#include "script/ActionParams.h"

#include "library/RT_Lib.h"
#include "script/FloatFormat.h"
#include "script/Vars.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <limits>

using testsupport::PublicationBuilder;

namespace {

class Params : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Row finds commands by name, so they are registered before a test body runs. Variables
        // are cleared too, since a leftover value would change what a bracketed name expands to.
        RegisterBuiltinCommands();
        ResetVariables();
    }
    void TearDown() override
    {
        // TextToIntTest runs in the same process without this fixture, so settings left behind
        // here could reach it as well as the next Params test.
        ResetVariables();
        SetDecimalSeparator(QString());
        RunMode = 0;
        TestRunFilePathHook = nullptr;
        CloseLibrary(false);
    }

    // A name that is not found is reported without stopping the test, because ASSERT cannot be
    // used in a function that returns a value. The caller may then hold a null row.
    static const ActionRec* Row(const char* Name)
    {
        ActionGroupPtr group = nullptr;
        ActionPtr action = nullptr;
        EXPECT_TRUE(FindCommand(QString::fromLatin1(Name), group, action)) << Name;
        return action;
    }

    struct Expanded {
        QString text;
        bool literal;
    };
    static Expanded Expand(quint8 Code, const QString& Text)
    {
        // The flag starts as true so that the rows expecting false also show that the expansion
        // clears it. The text is changed in place, so it starts as the raw parameter.
        Expanded e { Text, true };
        ExpandActionParam(e.text, Code, false, true, e.literal);
        return e;
    }
};

} // namespace

TEST_F(Params, CountCheck)
{
    // Too many parameters give -2 just as too few do, and the number named is then the lower one:
    // Balloon takes one to four, and both none and five name 1. An unclosed quote gives -1, with
    // the texts completed before it still counted, which is 1 for the SetVar row.
    const struct {
        const char* command;
        const char* line;
        int error;  // 0: accepted
        int count;  // ParamCount, or the count the -2 message names
    } cases[] = {
        { "GotoPage", "GotoPage \"Intro\"", 0, 1 },
        { "GotoPage", "GotoPage", -2, 1 },
        { "GotoNextPage", "GotoNextPage \"x\"", -2, 0 },
        { "ClearVariables", "ClearVariables", 0, 0 },
        { "ClearVariables", "ClearVariables \"[a]\"", 0, 1 },
        { "ClearVariables", "ClearVariables \"[a]\" \"[b]\"", -2, 0 },
        { "Balloon", "Balloon", -2, 1 },
        { "Balloon", "Balloon \"1\"\"2\"\"3\"\"4\"", 0, 4 },
        { "Balloon", "Balloon \"1\"\"2\"\"3\"\"4\"\"5\"", -2, 1 },
        { "Run", "Run \"a\"\"b\"", -2, 3 },
        { "HTTPAsyncStart", "HTTPAsyncStart \"1\"\"2\"\"3\"\"4\"\"5\"\"6\"\"7\"\"8\"\"9\"", -2, 10 },
        // Eleven quoted texts: the first ten count.
        { "HTTPAsyncStart", "HTTPAsyncStart \"1\"\"2\"\"3\"\"4\"\"5\"\"6\"\"7\"\"8\"\"9\"\"10\"\"11\"", 0, 10 },
        // Call also takes the function's arguments.
        { "Call", "Call \"f.txt\" \"1\" \"2\"", 0, 3 },
        { "Call", "Call", -2, 1 },
        { "SetVar", "SetVar \"[a]\" \"open", -1, 1 },
    };
    for (const auto& c : cases) {
        // A fresh context for each row keeps the error and count of the row before out of the
        // comparison.
        TActionContext ctx;
        ctx.Action = Row(c.command);
        ctx.Line = QString::fromLatin1(c.line);
        EXPECT_EQ(ParseActionParams(ctx), c.error == 0) << c.line;
        EXPECT_EQ(ctx.ScriptError, c.error) << c.line;
        // After -2 the expected number is the one in the message, not what the line held: Run with
        // two texts expects 3.
        EXPECT_EQ(c.error == -2 ? ctx.ScriptErrorCount : int(ctx.ParamCount), c.count) << c.line;
    }
}

TEST_F(Params, ExpansionByCode)
{
    // i serves as a factor and as an array index, bang brings the ! mark in through a value, and
    // dir ends in a backslash so that a file name can follow it directly.
    SetVariable(QStringLiteral("i"), QStringLiteral("3"));
    SetVariable(QStringLiteral("bang"), QStringLiteral("!lit"));
    SetVariable(QStringLiteral("dir"), QStringLiteral("C:\\data\\"));
    // Substitution comes before arithmetic: [i]*2 turns into 3*2 and then 6. An unknown variable
    // leaves empty text, which only the number code turns into 0. The operand 2024-01-05 is
    // computed as 2024 - 1 - 5 = 2018. A data file path written out in full is cut to its name,
    // but one built with a variable or marked with ! keeps its folder.
    const struct {
        quint8 code;
        const char* in;
        const char* out;
        bool literal;
    } cases[] = {
        { PT_Number, "1+2", "3", false },
        { PT_Number, "!1+2", "1+2", true },
        { PT_Number, "-", "-", false },          // one character: never evaluated
        { PT_Number, "12", "12", false },
        { PT_Number, "[i]*2", "6", false },
        { PT_Number, "[nosuch]", "0", false },
        { PT_Number, "2*(", "2*(", false },      // a syntax error leaves the text
        { PT_Operand, "Hello", "Hello", false },
        { PT_Operand, "2024-01-05", "2018", false }, // not a plain number: arithmetic
        { PT_Operand, "[nosuch]", "", false },
        { PT_Text, "[nosuch]", "", false },
        { PT_Text, "1+2", "1+2", false },
        { PT_Text, "!abc", "abc", true },
        { PT_Text, "[bang]", "lit", true },      // the mark is looked for after substitution
        { PT_Message, "!Hi", "Hi", true },
        { PT_Variable, "[Arr[i]]", "Arr3", false },
        { PT_Variable, "!x", "!x", false },
        { PT_Object, "!obj", "!obj", false },
        { PT_MenuItem, "!File|Open", "!File|Open", false },
        { PT_None, "!x[i]", "!x3", false },
        { PT_DataFile, "C:\\data\\list.txt", "list.txt", false },
        { PT_DataFile, "data/list.txt", "list.txt", false },
        { PT_DataFile, "[dir]list.txt", "C:\\data\\list.txt", false },
        { PT_DataFile, "!C:\\data\\list.txt", "C:\\data\\list.txt", true },
        { PT_File, " [dir]x.png ", "C:\\data\\x.png", false }, // file substitution trims
        { PT_File, "", "", false },
    };
    for (const auto& c : cases) {
        const Expanded e = Expand(c.code, QString::fromLatin1(c.in));
        EXPECT_EQ(e.text, QString::fromLatin1(c.out)) << int(c.code) << " " << c.in;
        EXPECT_EQ(e.literal, c.literal) << int(c.code) << " " << c.in;
    }
}

TEST_F(Params, ArithmeticFollowsTheDecimalSeparator)
{
    // With a comma as separator 1,5*2 is 1.5 times 2, so 3, while 1,5 alone is already a plain
    // number and keeps its spelling.
    SetDecimalSeparator(QStringLiteral(","));
    EXPECT_EQ(Expand(PT_Number, QStringLiteral("1,5*2")).text, QStringLiteral("3"));
    EXPECT_EQ(Expand(PT_Number, QStringLiteral("1,5")).text, QStringLiteral("1,5"));
    SetDecimalSeparator(QStringLiteral("."));
    EXPECT_EQ(Expand(PT_Operand, QStringLiteral("0.5+0.25")).text, QStringLiteral("0.75"));
}

// A bare name that matches a library entry, in any letter case, is replaced by the entry's full
// stored name. A name with its own path, a ! mark or a variable in it stays as it is, and so does
// one under the plain text code.
TEST_F(Params, LibraryFileNames)
{
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    PublicationBuilder builder;
    // The folder and the capital L appear in no parameter below, so a result of pics\Logo.png can
    // only have come from the library.
    builder.add(QStringLiteral("pics\\Logo.png"), "a");
    QDir().mkpath(dir.file(QStringLiteral("app")));
    const QString exe = builder.writeTo(dir.file(QStringLiteral("app/pub")));
    ASSERT_EQ(OpenLibrary(exe), 0) << LibraryErrorText().toStdString();
    // The value would match the entry if it were looked up, which is what gives the [name] row its
    // meaning.
    SetVariable(QStringLiteral("name"), QStringLiteral("logo.png"));

    const struct {
        quint8 code;
        const char* in;
        const char* out;
    } cases[] = {
        { PT_File, "logo.png", "pics\\Logo.png" },
        { PT_FileNoExtract, "LOGO.PNG", "pics\\Logo.png" },
        { PT_File, "C:\\pics\\logo.png", "C:\\pics\\logo.png" },
        { PT_File, "/home/u/logo.png", "/home/u/logo.png" },
        { PT_File, "!logo.png", "logo.png" },
        { PT_File, "[name]", "logo.png" },      // written with a variable: as substituted
        { PT_File, "other.png", "other.png" },
        { PT_Text, "logo.png", "logo.png" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.code, QString::fromLatin1(c.in)).text, QString::fromLatin1(c.out)) << c.in;
}

TEST_F(Params, ExpandingALine)
{
    TActionContext ctx;
    ctx.Action = Row("If");
    ctx.Line = QStringLiteral("If \"1+1\" \"=\" \"!2\"");
    // Flags left over from an earlier line must be overwritten, so they all start as true. Only
    // the third parameter, !2, may still be true afterwards.
    ctx.Literal.fill(true);
    ASSERT_TRUE(ParseActionParams(ctx));
    EXPECT_EQ(ExpandActionParams(ctx), (QStringList { "2", "=", "2" }));
    EXPECT_EQ(ctx.Literal, (std::array<bool, MaxActionParams> { false, false, true }));
    // Expansion returns its results separately and leaves the parsed text alone: 1+1 is still
    // there after it gave 2.
    EXPECT_EQ(ctx.RawParams[0], QStringLiteral("1+1"));

    // Call's arguments past its one code are substituted only.
    SetVariable(QStringLiteral("v"), QStringLiteral("7"));
    // The same context is parsed again for another command. Past the first parameter, [v]+1 stops
    // at 7+1 instead of 8, and !x keeps its mark.
    ctx.Action = Row("Call");
    ctx.Line = QStringLiteral("Call \"f\" \"[v]+1\" \"!x\"");
    ASSERT_TRUE(ParseActionParams(ctx));
    EXPECT_EQ(ExpandActionParams(ctx), (QStringList { "f", "7+1", "!x" }));
}

// A variable parameter written as one bracketed name is the same constant name as the bare
// one; a name built from references is read afresh on every pass.
TEST_F(Params, OneBracketedNameIsAConstantVariable)
{
    struct {
        const char* raw;
        const char* name; // nullptr: no constant variable
    } const cases[] = {
        { "s", "s" }, { "[s]", "s" }, { "[Arr1]", "Arr1" }, { "[my var]", "my var" },
        { "[Arr[i]]", nullptr }, { "[a][b]", nullptr }, { "[s", nullptr }, { "x[s]", nullptr }, { "[]", nullptr },
    };
    SetVariable(QStringLiteral("i"), QStringLiteral("3"));
    for (const auto& c : cases) {
        TLineParam param;
        param.Assign(QLatin1String(c.raw));
        // This has to stop the test on a mismatch, because Variable() is dereferenced below
        // whenever a name is expected. The row [a][b] begins and ends with brackets too, so
        // looking at the two ends alone would not be enough.
        ASSERT_EQ(param.Variable() != nullptr, c.name != nullptr) << c.raw;
        EXPECT_EQ(param.Constant(PT_Variable), c.name != nullptr) << c.raw;
        bool literal = false;
        const QString expanded = param.Expand(PT_Variable, false, false, literal);
        if (c.name) {
            EXPECT_EQ(param.Variable()->Name(), QLatin1String(c.name)) << c.raw;
            EXPECT_EQ(expanded, QLatin1String(c.name)) << c.raw;
        }
    }
    TLineParam element;
    element.Assign(QStringLiteral("[Arr[i]]"));
    bool literal = false;
    EXPECT_EQ(element.Expand(PT_Variable, false, false, literal), QStringLiteral("Arr3"));
    // The parameter is not assigned again, so a result kept from the first pass would still read
    // Arr3.
    SetVariable(QStringLiteral("i"), QStringLiteral("4"));
    EXPECT_EQ(element.Expand(PT_Variable, false, false, literal), QStringLiteral("Arr4"));
}

TEST_F(Params, DesignerPaths)
{
    // The hook knows one file, in any letter case, and answers an empty string for others.
    // ResolveDesignerPath then returns the name it was given, as the other.png row shows.
    TestRunFilePathHook = [](const QString& Name) {
        return Name.compare(QStringLiteral("pic.png"), Qt::CaseInsensitive) == 0 ? QStringLiteral("/src/pic.png") : QString();
    };
    const QString embedded = QStringLiteral("embedded:\\\\\\pic.png");
    EXPECT_EQ(ResolveDesignerPath(embedded), embedded) << "normal run";
    // From here on the hook is consulted. The same name came back unchanged just above, while
    // RunMode was still 0.
    RunMode = 2;
    EXPECT_EQ(ResolveDesignerPath(embedded), QStringLiteral("/src/pic.png"));
    EXPECT_EQ(ResolveDesignerPath(QStringLiteral("EMBEDDED:\\\\\\PIC.png")), QStringLiteral("/src/pic.png"));
    EXPECT_EQ(ResolveDesignerPath(QStringLiteral("embedded:\\\\\\other.png")), QStringLiteral("embedded:\\\\\\other.png"));
    EXPECT_EQ(ResolveDesignerPath(QStringLiteral("data\\pic.png")), QStringLiteral("data\\pic.png"));
    EXPECT_EQ(ResolveDesignerPath(QStringLiteral("embedded:\\pic.png")), QStringLiteral("embedded:\\pic.png"))
        << "the library folder has three backslashes";

    // The prefix comes from a variable, so the path can only be resolved after substitution, and
    // the surrounding blanks must be gone by then.
    SetVariable(QStringLiteral("emb"), QStringLiteral("embedded:\\\\\\"));
    EXPECT_EQ(ExpandFileParam(QStringLiteral("  [emb]pic.png  ")), QStringLiteral("/src/pic.png"));
}

// Fractions are cut toward zero, so -12.9 gives -12 and not -13, and numbers beyond 32 bits stop
// at the nearest limit. Text that is not wholly a number, such as 3x, gives the second argument;
// -5 is used because no readable row has that value.
TEST(TextToIntTest, ReadsAndTruncates)
{
    SetDecimalSeparator(QStringLiteral("."));
    const struct {
        const char* text;
        qint32 value;
    } cases[] = {
        { "12", 12 },
        { "12.9", 12 },
        { "-12.9", -12 },
        { " 7 ", 7 },
        { "1e3", 1000 },
        { "abc", -5 },
        { "", -5 },
        { "3x", -5 },
        { "99999999999", std::numeric_limits<qint32>::max() },
        { "-99999999999", std::numeric_limits<qint32>::min() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(QString::fromLatin1(c.text), -5), c.value) << c.text;
    SetDecimalSeparator(QString());
}
