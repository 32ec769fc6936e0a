/*
 * Runs short scripts that measure, cut, change, search and split texts, by plain strings and by
 * regular expressions, and checks the variables they leave. The tables pass through RunCases,
 * which gives each script a fresh store with two sample values and also demands an empty
 * LastError. Scripts that are expected to fail, read a file or depend on an earlier value are run
 * directly and set up what they need themselves. Positions count from 1, in UTF-16 code units.
 */
#include "ScriptTestRun.h"

#include "script/StringCommands.h"
#include "tests/support/TestSupport.h"

using scripttest::ScriptTest;

namespace {

struct TCase {
    // Written as raw strings, so quotes and backslashes reach the interpreter as they stand: \d in
    // the source is \d in the pattern.
    const char* Script;
    const char* Name;
    // QString() stands for an empty and an unset variable alike, since the two compare equal.
    QString Expected;
};

class StringCommandsTest : public ScriptTest {
protected:
    // Each script on a fresh store that holds "emoji" (a surrogate pair inside) and
    // "lines" (a line break inside); none may set LastError.
    static void RunCases(std::initializer_list<TCase> Cases)
    {
        for (const TCase& c : Cases) {
            // Has to come before the sample values, which it would wipe out. Without it a command
            // that wrote nothing could pass on the r left by the case before.
            ResetVariables();
            SetVariable(QStringLiteral("emoji"), QStringLiteral("a\U0001F600b"));
            SetVariable(QStringLiteral("lines"), QStringLiteral("a\nb"));
            EXPECT_EQ(Run(QString::fromUtf8(c.Script)), QString()) << c.Script;
            EXPECT_EQ(GetVariable(QLatin1String(c.Name)), c.Expected) << c.Script;
        }
    }
};

// The commands treat positions out of range differently. SubStr reads start 0 as the first
// character and cuts a length that runs past the end, so 2 and 5 on abc give bc. StrDel leaves abc
// alone for position 0 or 4, and StrIns moves -5 to the front and 99 to the end.
TEST_F(StringCommandsTest, MeasureAndCut)
{
    RunCases({
        { R"~(StrLen "abc" "r")~", "r", QStringLiteral("3") },
        { R"~(StrLen "[emoji]" "r")~", "r", QStringLiteral("4") }, // UTF-16 code units
        { R"~(SubStr "abc" "2" "5" "r")~", "r", QStringLiteral("bc") },
        { R"~(SubStr "abc" "0" "2" "r")~", "r", QStringLiteral("ab") },
        { R"~(SubStr "abc" "4" "1" "r")~", "r", QString() },
        { R"~(SubStr "abc" "1" "0" "r")~", "r", QString() },
        { R"~(SubStr "abc" "1+1" "1" "r")~", "r", QStringLiteral("b") },
        { R"~(StrDel "abcdef" "2" "3" "r")~", "r", QStringLiteral("aef") },
        { R"~(StrDel "abc" "3" "10" "r")~", "r", QStringLiteral("ab") },
        { R"~(StrDel "abc" "0" "1" "r")~", "r", QStringLiteral("abc") },
        { R"~(StrDel "abc" "4" "1" "r")~", "r", QStringLiteral("abc") },
        { R"~(StrIns "X" "abc" "2" "r")~", "r", QStringLiteral("aXbc") },
        { R"~(StrIns "X" "abc" "-5" "r")~", "r", QStringLiteral("Xabc") },
        { R"~(StrIns "X" "abc" "99" "r")~", "r", QStringLiteral("abcX") },
        { R"~(StrUpper "straße" "r")~", "r", QStringLiteral("STRA\u00DFE") },
        { R"~(StrLower "ÄBC" "r")~", "r", QStringLiteral("äbc") },
    });
}

// Case is ignored unless asked for. In StrReplace a leading ! on the searched text is dropped and
// makes case count, so !A turns aAa into axa. Inserted text is not searched again: aaa with a
// replaced by aa ends at six letters.
TEST_F(StringCommandsTest, ReplaceAndSearch)
{
    RunCases({
        { R"~(StrReplace "aAa" "a" "x" "r")~", "r", QStringLiteral("xxx") },
        { R"~(StrReplace "aAa" "!A" "x" "r")~", "r", QStringLiteral("axa") },
        { R"~(StrReplace "aAa" "a" "x" "r" "casesensitive")~", "r", QStringLiteral("xAx") },
        { R"~(StrReplace "aaa" "a" "aa" "r")~", "r", QStringLiteral("aaaaaa") },
        { R"~(StrReplace "abc" "" "x" "r")~", "r", QStringLiteral("abc") },
        { R"~(SearchStr "b" "ABC" "r")~", "r", QStringLiteral("2") },
        { R"~(SearchStr "b" "ABC" "r" "CaseSensitive")~", "r", QStringLiteral("0") },
        { R"~(SearchStr "!B" "abc" "r")~", "r", QStringLiteral("2") }, // the mark alone keeps case ignored
        { R"~(SearchStr "z" "ABC" "r")~", "r", QStringLiteral("0") },
        { R"~(SearchStr "b" "[emoji]" "r")~", "r", QStringLiteral("4") },
    });
}

TEST_F(StringCommandsTest, StrParseElements)
{
    Run(R"~(StrParse "a,b,,c" "," "part" "n")~");
    EXPECT_EQ(Var("n"), QStringLiteral("4"));
    EXPECT_EQ(Var("part1"), QStringLiteral("a"));
    EXPECT_EQ(Var("part2"), QStringLiteral("b"));
    EXPECT_EQ(Var("part3"), QString());
    EXPECT_EQ(Var("part4"), QStringLiteral("c"));

    RunCases({
        { R"~(StrParse "a;;b;;" ";;" "p" "n")~", "n", QStringLiteral("2") }, // no empty element after the last delimiter
        { R"~(StrParse "" "," "p" "n")~", "n", QStringLiteral("0") },
        { R"~(StrParse "a,b" "" "p" "n")~", "p1", QStringLiteral("a,b") },
        { R"~(StrParse "aXbxc" "x" "p" "n")~", "p1", QStringLiteral("aXb") }, // the delimiter respects case
    });
}

TEST_F(StringCommandsTest, UnpairedSurrogatesAreReported)
{
    for (const char* script : { R"~(StrUpper "[bad]" "r")~", R"~(StrReplace "[bad]" "a" "b" "r")~", R"~(SearchStr "a" "[bad]" "r")~" }) {
        ResetVariables();
        // D800 opens a pair and needs a low surrogate next, but a plain letter follows.
        SetVariable(QStringLiteral("bad"), QString(QChar(0xD800)) + u'a');
        EXPECT_EQ(Run(QString::fromUtf8(script)), QStringLiteral("Unpaired UTF-16 high surrogate")) << script;
        EXPECT_EQ(Var("r"), QString()) << script;
    }
}

// StrRegexReplace reads $1 and $2 as groups only for the exact word True. In <$0\$> the first mark
// is the whole match and \$ a plain dollar. StrRegexSubstitute gives the filled template alone,
// without the text around the match, and $9 comes out empty as the pattern has only two groups.
TEST_F(StringCommandsTest, RegularExpressions)
{
    RunCases({
        { R"~(StrRegexIsMatch "b+" "abbc" "r")~", "r", QStringLiteral("True") },
        { R"~(StrRegexIsMatch "x" "abc" "r")~", "r", QStringLiteral("False") },
        { R"~(StrRegexIsMatch "a.b" "[lines]" "r")~", "r", QStringLiteral("True") }, // "." takes line breaks
        { R"~(StrRegexIsMatch "a$" "[lines]" "r")~", "r", QStringLiteral("False") },
        { R"~(StrRegexIsMatch "(?m)a$" "[lines]" "r")~", "r", QStringLiteral("True") },
        { R"~(StrRegexIsMatch "ABC" "abc" "r")~", "r", QStringLiteral("False") },
        { R"~(StrRegexIsMatch "(?i)ABC" "abc" "r")~", "r", QStringLiteral("True") },
        // The position is the match's own, not the first place its text occurs.
        { R"~(StrRegexPos "b(?=c)" "abbc" "r")~", "r", QStringLiteral("3|1\r\n") },
        { R"~(StrRegexPos "\d+" "a12b345" "r")~", "r", QStringLiteral("2|2\r\n5|3\r\n") },
        { R"~(StrRegexPos "b" "[emoji]" "r")~", "r", QStringLiteral("4|1\r\n") },
        { R"~(StrRegexPos "z" "abc" "r")~", "r", QString() },
        { R"~(StrRegexList "\d+" "a12b345" "," "r")~", "r", QStringLiteral("12,345") },
        { R"~(StrRegexList "x*" "ab" "," "r")~", "r", QStringLiteral(",,") }, // three empty matches
        { R"~(StrRegexSplit "," "a,b,,c" "|" "r")~", "r", QStringLiteral("a|b||c") },
        { R"~(StrRegexSplit "\s*;\s*" "a ; b;c" "+" "r")~", "r", QStringLiteral("a+b+c") },
        { R"~(StrRegexReplace "(\w+)@(\w+)" "me@home" "$2 at $1" "True" "r")~", "r", QStringLiteral("home at me") },
        { R"~(StrRegexReplace "(\w+)@(\w+)" "me@home" "$2 at $1" "true" "r")~", "r", QStringLiteral("$2 at $1") },
        { R"~(StrRegexReplace "o" "foo" "0" "False" "r")~", "r", QStringLiteral("f00") },
        { R"~(StrRegexReplace "\d" "a1b2" "<$0\$>" "True" "r")~", "r", QStringLiteral("a<1$>b<2$>") },
        { R"~(StrRegexSubstitute "(\d+)-(\d+)" "call 555-1234" "${2}/$1$9" "r")~", "r", QStringLiteral("1234/555") },
        { R"~(StrRegexSubstitute "(\d+)-(\d+)" "no number" "$1" "r")~", "r", QString() },
    });
}

TEST_F(StringCommandsTest, RegexPosAndListReadANamedFile)
{
    testsupport::TempDir dir;
    const QString path = dir.write(QStringLiteral("text.txt"), "one 1\ntwo 22\n");
    SetVariable(QStringLiteral("file"), path);
    // The first line takes 5 characters and its CR LF 2, so the second starts at 8 and its 22 at
    // 12; a bare LF would give 11. The pattern o\s finds only the end of "two", as the o of "one"
    // is followed by n.
    Run(R"~(StrRegexPos "\d+" "[file]" "pos"
StrRegexList "o\s" "[file]" "," "list")~");
    EXPECT_EQ(Var("pos"), QStringLiteral("5|1\r\n12|2\r\n")); // lines joined by CR LF
    EXPECT_EQ(Var("list"), QStringLiteral("o "));
    // Split and Replace take the subject as it is.
    Run(R"~(StrRegexSplit "\." "[file]" "|" "split")~");
    // The path itself is split at its dots. The copy is needed because replace changes the text it
    // is called on, and path is const.
    EXPECT_EQ(Var("split"), QString(path).replace(u'.', u'|'));
}

TEST_F(StringCommandsTest, RegexErrorsGoToLastErrorAndSuccessKeepsIt)
{
    SetVariable(QStringLiteral("r"), QStringLiteral("before"));
    // The unclosed group makes the pattern invalid, and r must then keep its earlier value instead
    // of turning to False.
    const QString error = Run(R"~(StrRegexIsMatch "(" "abc" "r")~");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Var("r"), QStringLiteral("before"));

    // A match that succeeds does not clear LastError, so a script that tests it afterwards may
    // read an older message unless it empties it first.
    SetVariable(QStringLiteral("LastError"), QStringLiteral("old"));
    EXPECT_EQ(Run(R"~(StrRegexIsMatch "b" "abc" "r")~"), QStringLiteral("old"));
    EXPECT_EQ(Var("r"), QStringLiteral("True"));
}

} // namespace
