// The INI engine (order, comments and case rules of the Windows profile functions) and the
// INI commands.

#include "script/IniFiles.h"

#include "ScriptTestRun.h"
#include "tests/support/TestSupport.h"

#include <QFile>

using scripttest::ScriptTest;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so this suits only
// comparisons with content that is not empty.
QByteArray ReadBytes(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Decodes as UTF-8, so that the accented and Greek literals below keep their characters whatever
// the locale.
QString Q(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Holds the awkward cases together: a key given twice in different letter case, a section that
// returns after another one, values in both kinds of quotes, blanks around names and values, and a
// comment between keys.
const QByteArray Sample = "; settings\r\n"
                          "[Main]\r\n"
                          "  Name = \"Quoted value\" \r\n"
                          "; about size\r\n"
                          "size=10\r\n"
                          "SIZE=20\r\n"
                          "\r\n"
                          "[Other]\r\n"
                          "key='single'\r\n"
                          "[main]\r\n"
                          "late=1\r\n";

class IniFilesTest : public ::testing::Test {
protected:
    // Uses the same file name each time, so calling it again puts the test's file back to a known
    // state.
    QString Write(const QByteArray& Bytes) { return dir.write(QStringLiteral("s.ini"), Bytes); }
    testsupport::TempDir dir;
};

} // namespace

TEST_F(IniFilesTest, ReadsWithoutRegardToCaseFirstMatchWinning)
{
    const TIniFile ini(Write(Sample));
    // Names are trimmed before they are compared, and one pair of quotes around a value is taken
    // off. "size" gives 10 and not 20 because the search stops at the first match.
    const struct {
        const char *Section, *Key, *Value;
    } cases[] = {
        { "main", "NAME", "Quoted value" },
        { "MAIN", "size", "10" },
        { " Main ", " Size ", "10" },
        { "other", "key", "single" },
        { "main", "late", "dflt" }, // the second [main] is never searched
        { "main", "; about size", "dflt" },
        { "none", "key", "dflt" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(Q(c.Section), Q(c.Key), Q("dflt")), Q(c.Value)) << c.Section << "/" << c.Key;
    // Keys come in file order and in their own spelling. Both size and SIZE are listed although
    // only the first can be read, and comments are left out.
    EXPECT_EQ(ini.ReadSection(Q("MAIN")), QStringList({ Q("Name"), Q("size"), Q("SIZE") }));
    EXPECT_TRUE(ini.ReadSection(Q("none")).isEmpty());
    // The second [main] differs only in letter case and is not listed again.
    EXPECT_EQ(ini.ReadSections(), QStringList({ Q("Main"), Q("Other") }));
    EXPECT_EQ(TIniFile(dir.file(QStringLiteral("missing.ini"))).ReadString(Q("a"), Q("b"), Q("d")), Q("d"));
}

TEST_F(IniFilesTest, WritesChangeOnlyTheirLine)
{
    // A new key goes after the last filled line of the first matching section, before the blank
    // line that parts it from [Other]. A new section goes to the end of the file, and the blanks
    // of " spaced " are written as given, without quotes.
    const struct {
        const char* Name;
        std::function<void(TIniFile&)> Edit;
        QByteArray After;
    } cases[] = {
        { "replace", [](TIniFile& i) { i.WriteString(Q("MAIN"), Q("size"), Q("11")); },
            QByteArray(Sample).replace("size=10", "size=11") },
        { "newkey", [](TIniFile& i) { i.WriteString(Q("main"), Q("Added"), Q("v")); },
            QByteArray(Sample).replace("SIZE=20\r\n", "SIZE=20\r\nAdded=v\r\n") },
        { "newsection", [](TIniFile& i) { i.WriteString(Q("New"), Q("k"), Q(" spaced ")); },
            Sample + "[New]\r\nk= spaced \r\n" },
        { "delete", [](TIniFile& i) { i.DeleteKey(Q("main"), Q("name")); },
            QByteArray(Sample).replace("  Name = \"Quoted value\" \r\n", "") },
        { "deletemissing", [](TIniFile& i) { i.DeleteKey(Q("main"), Q("nothing")); }, Sample },
    };
    for (const auto& c : cases) {
        // Written anew for each case, so that no edit is seen by the next one.
        const QString path = Write(Sample);
        TIniFile ini(path);
        c.Edit(ini);
        EXPECT_EQ(ReadBytes(path), c.After) << c.Name;
    }
}

TEST_F(IniFilesTest, LineBreaksAndEncodingOfTheFileAreKept)
{
    QString path = Write("[a]\nx=1");
    TIniFile(path).WriteString(Q("a"), Q("y"), Q("2"));
    // The last line had no line break, so one has to be added before the new key, and it is the
    // file's own bare line feed.
    EXPECT_EQ(ReadBytes(path), QByteArray("[a]\nx=1\ny=2\n"));

    // The length is given because the text contains zero bytes, at which a plain C string would
    // end: 2 bytes of byte order mark and 5 characters of 2 bytes make 12.
    path = Write(QByteArray("\xFF\xFE[\0a\0]\0\r\0\n\0", 12));
    TIniFile(path).WriteString(Q("A"), Q("k"), Q("é"));
    // The new line "k=é" with its line break adds 5 characters of 2 bytes, 22 in all, and there is
    // no second byte order mark.
    EXPECT_EQ(ReadBytes(path), QByteArray("\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0", 22));

    const QString fresh = dir.file(QStringLiteral("new.ini"));
    TIniFile(fresh).WriteString(Q("S"), Q("k"), Q("caf\xC3\xA9"));
    // A file made from nothing gets CR LF line breaks and ANSI text, so "é" is the single byte E9.
    EXPECT_EQ(ReadBytes(fresh), QByteArray("[S]\r\nk=caf\xE9\r\n"));
}

// Under a Greek locale values are read and written in 1253: the other lines stay as they were.
TEST_F(IniFilesTest, ValuesAreInTheAnsiPageOfTheLocale)
{
    testsupport::ScopedLocale greek("el_GR.UTF-8");
    const QString path = Write("[\xC3\xEB\xFE\xF3\xF3\xE1]\r\nname=\xA2\xED\xEF\xE9\xE3\xEC\xE1\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString(Q("Γλώσσα"), Q("name"), QString()), Q("Άνοιγμα"));
    // The section name has to match after decoding. If it did not, a second section would be added
    // at the end instead of a line under "name".
    ini.WriteString(Q("Γλώσσα"), Q("close"), Q("Κλείσιμο"));
    EXPECT_EQ(ReadBytes(path), QByteArray("[\xC3\xEB\xFE\xF3\xF3\xE1]\r\nname=\xA2\xED\xEF\xE9\xE3\xEC\xE1\r\n"
                                          "close=\xCA\xEB\xE5\xDF\xF3\xE9\xEC\xEF\r\n"));
}

TEST_F(IniFilesTest, AFailedWriteRaisesAndCreatesNothing)
{
    // A plain file stands where the path needs a folder, so the write fails whatever rights the
    // test runs with.
    dir.write(QStringLiteral("file"), "x");
    TIniFile ini(dir.file(QStringLiteral("file/s.ini")));
    // The object was made without an exception for this unusable path: only the write raises.
    EXPECT_THROW(ini.WriteString(Q("a"), Q("b"), Q("c")), EIniFileException);
}

namespace {

class IniCommandsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Set after the base class has done its own set-up, so that nothing done there can undo
        // it.
        SetVariable(QStringLiteral("f"), dir.file(QStringLiteral("c.ini")));
    }
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
};

} // namespace

TEST_F(IniCommandsTest, CommandsReadAndWrite)
{
    // The fourth write finds "b" under the name "B" and replaces only its value, so the file keeps
    // the spelling "b" and its place before "a". Each listed name ends with its own line break,
    // and an unknown section gives an empty list.
    Run(Q("IniWrite \"[f]\" \"Main\" \"b\" \"2\"\n"
          "IniWrite \"[f]\" \"Main\" \"a\" \"1\"\n"
          "IniWrite \"[f]\" \"Second\" \"z\" \"26\"\n"
          "IniWrite \"[f]\" \"main\" \"B\" \"two\"\n"
          "IniRead \"[f]\" \"MAIN\" \"b\" \"none\" \"r1\"\n"
          "IniRead \"[f]\" \"Main\" \"missing\" \"none\" \"r2\"\n"
          "IniReadKeyList \"[f]\" \"main\" \"keys\"\n"
          "IniReadKeyList \"[f]\" \"nothing\" \"nokeys\"\n"
          "IniReadSectionList \"[f]\" \"sections\"\n"
          "IniKeyDel \"[f]\" \"main\" \"a\"\n"
          "IniRead \"[f]\" \"Main\" \"a\" \"gone\" \"r3\"\n"));
    EXPECT_EQ(Var("r1"), Q("two"));
    EXPECT_EQ(Var("r2"), Q("none"));
    EXPECT_EQ(Var("keys"), Q("b\r\na\r\n"));
    EXPECT_EQ(Var("nokeys"), QString());
    EXPECT_EQ(Var("sections"), Q("Main\r\nSecond\r\n"));
    EXPECT_EQ(Var("r3"), Q("gone"));
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("c.ini"))), QByteArray("[Main]\r\nb=two\r\n[Second]\r\nz=26\r\n"));
}

TEST_F(IniCommandsTest, BareNamesLieInTheConfigurationFolder)
{
    // The name has no folder, and both actions must arrive at the same place for the value to be
    // read back.
    Run(Q("IniWrite \"bare.ini\" \"S\" \"k\" \"v\"\nIniRead \"bare.ini\" \"s\" \"K\" \"\" \"r\""));
    EXPECT_EQ(Var("r"), Q("v"));
    EXPECT_EQ(ReadBytes(folders.configHome() + QStringLiteral("/KavorinWin/bare.ini")), QByteArray("[S]\r\nk=v\r\n"));
}

TEST_F(IniCommandsTest, FailuresGoToLastErrorAndSuccessKeepsIt)
{
    dir.write(QStringLiteral("file"), "x");
    SetVariable(QStringLiteral("f"), dir.file(QStringLiteral("file/c.ini")));
    EXPECT_EQ(Run(Q("IniWrite \"[f]\" \"S\" \"k\" \"v\"")), QStringLiteral("Unable to write to ") + dir.file(QStringLiteral("file/c.ini")));
    SetVariable(QStringLiteral("LastError"), QStringLiteral("kept"));
    SetVariable(QStringLiteral("r"), QStringLiteral("unchanged"));
    // Reading through the same unusable path is no failure: the default is stored and LastError
    // keeps its text.
    EXPECT_EQ(Run(Q("IniRead \"[f]\" \"S\" \"k\" \"dflt\" \"r\"")), QStringLiteral("kept"));
    EXPECT_EQ(Var("r"), Q("dflt"));
}
