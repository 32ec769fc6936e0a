/*
 * Checks how script variables are written to a text file and read back, first through the line
 * encoder alone and then through the SaveVariables and LoadVariables commands. The round-trip
 * tests set variables, save them into a temporary folder, then empty or change the store before
 * loading, so that the values compared can only have come from the file. Others write the bytes
 * themselves to pin down encodings, line endings and the order of lines. An empty text returned by
 * Run is taken as success.
 */
#include "ScriptTestRun.h"

#include "../support/PublicationBuilder.h"
#include "../support/TestSupport.h"
#include "base/Global.h"
#include "library/RT_Lib.h"
#include "script/VarsFile.h"

#include <QDir>
#include <QFile>

using scripttest::ScriptTest;
using testsupport::TempDir;

namespace {

class VarsFileTest : public ScriptTest {
protected:
    static QByteArray Bytes(const QString& Path)
    {
        QFile file(Path);
        // A file that cannot be opened gives an empty array, so a failed save shows up as a wrong
        // content in the caller's comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString Save(const QString& Path) { return Run(QStringLiteral("SaveVariables \"%1\"").arg(Path)); }
    static QString Load(const QString& Path) { return Run(QStringLiteral("LoadVariables \"%1\"").arg(Path)); }

    TempDir dir;
};

TEST(VariableLines, EscapesReadBackAsWritten)
{
    // Text that already spells an escape, such as "[#13]", must come back as those five characters
    // and not as a carriage return. Cut-off forms such as "[#13" and "[#1\r" must survive too,
    // although encoding the line break puts a new bracket right behind them.
    const QString values[] = { "a\r\nb", "[#13]", "[#10]x", "[#91]", "[", "[[#13]", "[#1\r", "x[#65]y", "cr\r",
        "\n\n", "[#13", "[#91]#13]" };
    for (const QString& v : values) {
        const QString line = EncodeVariableLine(v);
        // A raw line break would end the line in the file and split the value in two.
        EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n')) << v.toStdString();
        EXPECT_EQ(DecodeVariableLine(line), v) << v.toStdString();
    }
    // Files in the plain form: the escapes read back without regard to case.
    EXPECT_EQ(DecodeVariableLine("a[#13][#10]b[#10]"), "a\r\nb\n");
    // Each escape shrinks to one character: a, CR, LF, b and LF make 5.
    EXPECT_EQ(DecodeVariableLine("a[#13][#10]b[#10]").size(), 5);
    EXPECT_EQ(EncodeVariableLine("x[#65]"), "x[#65]"); // other references stay as they are
}

TEST_F(VarsFileTest, RoundTripInEitherEncoding)
{
    // Each pair strains one rule of the format: line breaks inside a value, text that looks like
    // an escape, equals signs after the one that ends the name, stray brackets, and a letter
    // outside ASCII that still fits in one ANSI byte.
    const QList<QPair<QString, QString>> awkward = {
        { "Lines", "one\r\ntwo\nthree\r" },
        { "Escaped", "literal [#13] and [#10] and [#91]" },
        { "Pair", "a=b=c" },
        { "Bracket", "[x] [#" },
        { "Accent", QString::fromUtf8("caf\u00e9") },
    };
    for (const bool unicode : { false, true }) {
        ResetVariables();
        for (const auto& [name, value] : awkward)
            SetVariable(name, value);
        // Letters with no ANSI form are what moves the save to UTF-8 with a byte order mark.
        if (unicode)
            SetVariable("Kanji", QString::fromUtf8("\u65e5\u672c"));
        SetVariable("*/*Internal", "kept out");
        const QString path = dir.file(unicode ? "u.txt" : "a.txt");
        EXPECT_EQ(Save(path), QString());

        const QByteArray bytes = Bytes(path);
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), unicode);
        EXPECT_EQ(bytes.contains("caf\xE9"), !unicode); // ANSI: one byte per letter
        EXPECT_FALSE(bytes.contains("Internal"));
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // One line for each of the five pairs, plus Kanji in the second pass; the line breaks
        // inside "Lines" are escaped and add none.
        EXPECT_EQ(bytes.count("\r\n"), unicode ? 6 : 5);

        ResetVariables();
        EXPECT_EQ(Load(path), QString());
        for (const auto& [name, value] : awkward)
            EXPECT_EQ(GetVariable(name), value) << name.toStdString();
        if (unicode) {
            EXPECT_EQ(Var("Kanji"), QString::fromUtf8("\u65e5\u672c"));
        }
    }
}

TEST_F(VarsFileTest, LoadDecodesEveryEncodingAndTakesTheFirstOfTwoNames)
{
    // The UTF-16 entries pass their length, 5 units of 2 bytes making 10, because a zero byte
    // would end a plain literal. In the last entry the lines without a name or an equals sign are
    // passed over, and V and v count as one name.
    const struct {
        const char* Name;
        QByteArray Bytes;
    } files[] = {
        { "utf16le.txt", QByteArray("\xFF\xFE", 2) + QByteArray("v\0=\0\xE9\0\r\0\n\0", 10) },
        { "utf16be.txt", QByteArray("\xFE\xFF", 2) + QByteArray("\0v\0=\0\xE9\0\r\0\n", 10) },
        { "utf8.txt", "v=\xC3\xA9\n" },
        { "ansi.txt", "v=\xE9\r" },
        { "twice.txt", "V=\xC3\xA9\r\nno line\r\n=empty name\r\nv=second\r\n" },
    };
    for (const auto& f : files) {
        ResetVariables();
        EXPECT_EQ(Load(dir.write(f.Name, f.Bytes)), QString()) << f.Name;
        EXPECT_EQ(Var("v"), QString::fromUtf8("\u00e9")) << f.Name;
    }
}

TEST_F(VarsFileTest, AFailedAssignmentStaysInLastError)
{
    DefineVariable("n", "Integer", QString(), false);
    // The earlier failure is kept; the later lines are still assigned.
    const QString path = dir.write("bad.txt", "PageTitle=x\r\nn=abc\r\nLastError=stale\r\nafter=1\r\n");
    // The text reported belongs to n, neither to the PageTitle line before it nor to the stale
    // text after it.
    EXPECT_EQ(Load(path), "\"abc\" is not a valid integer value.");
    EXPECT_EQ(Var("n"), "0");
    EXPECT_EQ(Var("after"), "1");

    // A LastError line alone is no failure.
    EXPECT_EQ(Load(dir.write("le.txt", "LastError=stale\r\nok=1\r\n")), QString());

    EXPECT_NE(Load(dir.file("missing.txt")), QString());
    EXPECT_NE(Save(dir.file("no/such/folder/v.txt")), QString());
}

TEST_F(VarsFileTest, TheLibraryEntryWinsOverTheDiskFile)
{
    const QString disk = dir.write("vars.txt", "from=disk\r\n");
    testsupport::PublicationBuilder pub;
    // The entry carries the same full path as the disk file, so the value of "from" tells which
    // source was read.
    pub.add(disk, "from=library\r\n");
    ASSERT_EQ(OpenLibrary(dir.write("pub.exe", pub.build().Bytes)), 0) << LibraryErrorText().toStdString();
    EXPECT_EQ(Load(disk), QString());
    CloseLibrary(false);
    EXPECT_EQ(Var("from"), "library");
    EXPECT_EQ(Load(disk), QString());
    EXPECT_EQ(Var("from"), "disk");
}

TEST_F(VarsFileTest, NamesAreTakenAsGivenFromTheCurrentFolder)
{
    ASSERT_TRUE(QDir().mkpath(dir.file("sub")));
    const testsupport::CurrentFolder here(dir.path());
    for (const char* name : { "sub/v.txt", "sub\\w.txt", "bare.txt" }) {
        SCOPED_TRACE(name);
        // A backslash separates folders as well: the file saved as "sub\w.txt" is looked for at
        // sub/w.txt.
        const QString path = dir.file(QString::fromLatin1(name).replace(u'\\', u'/'));
        SetVariable("kept", "value");
        EXPECT_EQ(Save(QString::fromLatin1(name)), QString());
        EXPECT_EQ(Bytes(path), "kept=value\r\n");
        SetVariable("kept", "changed");
        EXPECT_EQ(Load(QString::fromLatin1(name)), QString());
        EXPECT_EQ(Var("kept"), "value");
    }
}

TEST_F(VarsFileTest, WebPageScriptsMayNotTouchTheFile)
{
    SetVariable("x", "1");
    const QString path = dir.file("web.txt");
    for (const char* command : { "SaveVariables", "LoadVariables" })
        EXPECT_TRUE(Run(QStringLiteral("%1 \"%2\"").arg(QLatin1String(command), path), AEO_FromWebPage)
                        .contains("cannot originate from a Web Browser link"));
    // SaveVariables ran first, so the absent file shows that it was refused before anything was
    // created.
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
