// The file helpers: names resolved against the executable, masks and listings, text
// encodings and line updates, saving without losing the old file, and the devices.

#include "script/FileHelpers.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "script/Vars.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>


namespace {

// Gives an empty result both for an empty file and for one that cannot be opened.
QByteArray ReadBytes(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Q(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Tests the helpers directly, without running a script. The variable store, the executable's name
// and the device folder are global, so they are set up and put back around each test.
class FileHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetVariables();
        // The hook returns the current value of exe at each call, so a test can move the program
        // elsewhere just by assigning to exe.
        PubExeNameHook = [this] { return exe; };
    }
    void TearDown() override
    {
        PubExeNameHook = nullptr;
        // Restored here, so a test may redirect the ports without setting them back itself.
        DeviceFolder = QStringLiteral("/dev/");
        ResetVariables();
    }
    // Just a name for the path helpers; tests that need real files beside the program replace it
    // with a path in dir.
    QString exe = QStringLiteral("/pub/app/KavorinWin");
    testsupport::TempDir dir;
};

} // namespace

// The folder part keeps its last separator, so folder and file together give back the whole name.
// A drive is a letter with a colon or a server with its share: \\srv alone has no share and thus
// no drive, and neither does the prefix "embedded:". Of a.tar.gz only .gz is the extension.
TEST_F(FileHelpersTest, NamePartsSplitAtBackslashSlashAndColon)
{
    const struct {
        const char *Name, *Folder, *File, *Ext, *Drive;
    } cases[] = {
        { "C:\\data\\list.txt", "C:\\data\\", "list.txt", ".txt", "C:" },
        { "/home/u/a.tar.gz", "/home/u/", "a.tar.gz", ".gz", "" },
        { "\\\\srv\\share\\x\\y.doc", "\\\\srv\\share\\x\\", "y.doc", ".doc", "\\\\srv\\share" },
        { "\\\\srv", "\\\\", "srv", "", "" },
        { "dir.v2\\readme", "dir.v2\\", "readme", "", "" },
        { "embedded:\\\\\\pic.png", "embedded:\\\\\\", "pic.png", ".png", "" },
        { "C:name", "C:", "name", "", "C:" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathFolderPart(Q(c.Name)), Q(c.Folder)) << c.Name;
        EXPECT_EQ(PathNamePart(Q(c.Name)), Q(c.File)) << c.Name;
        EXPECT_EQ(PathExtPart(Q(c.Name)), Q(c.Ext)) << c.Name;
        EXPECT_EQ(PathDrivePart(Q(c.Name)), Q(c.Drive)) << c.Name;
    }
    // The dot in dir.v2 belongs to the folder, so the new extension is appended; in a.b.c below,
    // only the last one is removed.
    EXPECT_EQ(PathChangeExt(Q("dir.v2\\readme"), Q(".txt")), Q("dir.v2\\readme.txt"));
    EXPECT_EQ(PathChangeExt(Q("a.b.c"), QString()), Q("a.b"));
}

// A bare name goes into the executable's folder, but a name with a backslash in it starts at the
// root of the executable's drive: data\notes.txt beside C:\Pub\app.exe becomes C:\data\notes.txt,
// not C:\Pub\data\notes.txt. A Unix path has no drive, which leaves just the leading backslash.
// Names that already have a drive or begin with a slash stay as they are.
TEST_F(FileHelpersTest, ResolvePubPathUsesTheExecutablesFolderAndDrive)
{
    const struct {
        const char *Exe, *Name, *Expected;
    } cases[] = {
        { "/pub/app/KavorinWin", "notes.txt", "/pub/app/notes.txt" },
        { "/pub/app/KavorinWin", "data\\notes.txt", "\\data\\notes.txt" },
        { "/pub/app/KavorinWin", "\\data\\notes.txt", "\\data\\notes.txt" },
        { "/pub/app/KavorinWin", "/srv/x.txt", "/srv/x.txt" },
        { "/pub/app/KavorinWin", "D:\\x.txt", "D:\\x.txt" },
        { "C:\\Pub\\app.exe", "notes.txt", "C:\\Pub\\notes.txt" },
        { "C:\\Pub\\app.exe", "data\\notes.txt", "C:\\data\\notes.txt" },
        { "C:\\Pub\\app.exe", "\\data\\notes.txt", "C:\\data\\notes.txt" },
        { "\\\\srv\\share\\app.exe", "data\\n.txt", "\\\\srv\\share\\data\\n.txt" },
    };
    for (const auto& c : cases) {
        exe = Q(c.Exe);
        EXPECT_EQ(ResolvePubPath(Q(c.Name)), Q(c.Expected)) << c.Exe << " " << c.Name;
    }
}

TEST_F(FileHelpersTest, ExtendedLengthPrefixIsNeverHandedOn)
{
    // Longer than the 260 characters of a classic Windows path, so a helper that added the prefix
    // to long names would show it here.
    const QString longPath = QStringLiteral("C:\\") + QString(300, u'a');
    EXPECT_EQ(ToExtendedLengthPath(longPath), longPath);
    EXPECT_EQ(ToExtendedLengthPath(QStringLiteral("\\\\?\\") + longPath), longPath);
    // The network form turns back into a name with two leading backslashes, and its "unc" is
    // recognised in small letters too.
    EXPECT_EQ(ToExtendedLengthPath(Q("\\\\?\\unc\\srv\\share\\x")), Q("\\\\srv\\share\\x"));
    const QString bracketed = QStringLiteral("[PubDir]") + QString(300, u'b');
    EXPECT_EQ(ToExtendedLengthPath(bracketed), bracketed);

    // An empty name, a leading exclamation mark or a square bracket means that the text is not
    // simply a path.
    EXPECT_TRUE(IsNotPlainPath(QString()));
    EXPECT_TRUE(IsNotPlainPath(Q("!x")));
    EXPECT_TRUE(IsNotPlainPath(Q("a]b")));
    EXPECT_FALSE(IsNotPlainPath(Q("C:\\a.txt")));
}

// A bare source is completed with the program's folder, and a bare destination then follows the
// source: b.txt for /x/a.txt becomes /x/b.txt. With NoExe the source stays as given, and the
// default folder completes the destination instead. An empty destination, or one that ends in a
// slash, takes the source's file name.
TEST_F(FileHelpersTest, CopyPathsAreCompleted)
{
    const struct {
        const char *Source, *Dest, *Default;
        bool NoExe;
        const char *ExpectSource, *ExpectDest;
    } cases[] = {
        { "a.txt", "b.txt", "", false, "/pub/app/a.txt", "/pub/app/b.txt" },
        { "/x/a.txt", "b.txt", "", false, "/x/a.txt", "/x/b.txt" },
        { "/x/a.txt", "/y/", "", false, "/x/a.txt", "/y/a.txt" },
        { "embedded:\\\\\\a.txt", "", "/pub/app/", true, "embedded:\\\\\\a.txt", "/pub/app/a.txt" },
        { "a.txt", "c.txt", "/out/", true, "a.txt", "/out/c.txt" },
    };
    for (const auto& c : cases) {
        // ResolveCopyPaths changes both strings in place, so each case works on fresh copies.
        QString source = Q(c.Source), dest = Q(c.Dest);
        ResolveCopyPaths(source, dest, Q(c.Default), c.NoExe);
        EXPECT_EQ(source, Q(c.ExpectSource)) << c.Source;
        EXPECT_EQ(dest, Q(c.ExpectDest)) << c.Source << " " << c.Dest;
    }
}

// Case and blanks around a mask do not count, and an empty mask fits nothing. A mask ending in .*
// also takes names without an extension, so data fits data.*. A bracket that is never closed fits
// nothing. The run of stars needs one letter for each a: aaa fits *a*a*a*, but aa is one short.
TEST_F(FileHelpersTest, FileMasks)
{
    const struct {
        const char *Name, *Mask;
        bool Matches;
    } cases[] = {
        { "data", "data.*", true },
        { "data.txt", "data.*", true },
        { "DATA.TXT", " data.* ", true },
        { "readme", "*.*", true }, // "*.*" also tries "*"
        { "readme", "*.txt", false },
        { "a.txt", "", false },
        { "a.txt", "   ", false },
        { "a.txt", "?.txt", true },
        { "ab.txt", "?.txt", false },
        { "b1.log", "[a-c]?.log", true },
        { "d1.log", "[a-c]?.log", false },
        { "d1.log", "[!a-c]*", true },
        { "x.log", "[abc", false },
        { "report-2024.txt", "*-*.txt", true },
        { "aaa", "*a*a*a*", true },
        { "aa", "*a*a*a*", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesFileMask(Q(c.Name), Q(c.Mask)), c.Matches) << c.Name << " / " << c.Mask;
}

TEST_F(FileHelpersTest, FileListTextTakesMatchingFilesOnly)
{
    dir.write(QStringLiteral("a.txt"), "1");
    dir.write(QStringLiteral("b.TXT"), "2");
    dir.write(QStringLiteral("c.log"), "3");
    dir.write(QStringLiteral(".hidden.txt"), "4");
    // A folder whose name fits the mask; it must not appear among the files.
    QDir().mkpath(dir.file(QStringLiteral("sub.txt")));
    QStringList names = FileListText(dir.path() + u'/', QStringLiteral("*.txt|*.none")).split(u'\r');
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral(".hidden.txt"), QStringLiteral("a.txt"), QStringLiteral("b.TXT") }));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_EQ(FileListText(dir.file(QStringLiteral("missing/x")), QStringLiteral("*")), QString());
}

// The codes are 0 for ANSI, 1 for UTF-8 without a mark, 2 for UTF-8 with one, and 3 and 4 for
// UTF-16 with the low or the high byte first. Plain ASCII counts as 0. A lone E9 is not valid
// UTF-8 and is therefore read as ANSI, and so are the first two bytes of an incomplete UTF-8 mark,
// which come out as ordinary characters.
TEST_F(FileHelpersTest, EncodingsAreDetectedAndDecoded)
{
    const struct {
        QByteArray Bytes;
        TEncodingCode Code;
        QString Text;
    } cases[] = {
        { QByteArray(), 0, QString() },
        { QByteArray("plain"), 0, Q("plain") },
        { QByteArray("caf\xE9"), 0, Q("café") },
        { QByteArray("caf\xC3\xA9"), 1, Q("café") },
        { QByteArray("\xEF\xBB\xBF" "caf\xC3\xA9"), 2, Q("café") },
        { QByteArray("\xFF\xFE" "c\0\xE9\0", 6), 3, Q("cé") },
        { QByteArray("\xFE\xFF" "\0c\0\xE9", 6), 4, Q("cé") },
        { QByteArray("\xEF\xBB"), 0, Q("ï»") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectTextEncoding(c.Bytes), c.Code) << c.Bytes.toHex().constData();
        EXPECT_EQ(DecodeTextBytes(c.Bytes), c.Text) << c.Bytes.toHex().constData();
    }
}

TEST_F(FileHelpersTest, EncodingsWriteTheirMarks)
{
    // The euro sign has a place in the Windows-1252 page, 80 hex, so this text stays ANSI with one
    // byte per character.
    EXPECT_EQ(EncodeTextBytes(Q("café €"), 0), QByteArray("caf\xE9 \x80"));
    // A character ANSI cannot hold turns the file into UTF-8 with its mark.
    EXPECT_EQ(EncodeTextBytes(Q("ā"), 0), QByteArray("\xEF\xBB\xBF\xC4\x81"));
    EXPECT_EQ(EncodeTextBytes(Q("é"), 1), QByteArray("\xC3\xA9"));
    EXPECT_EQ(EncodeTextBytes(Q("é"), 2), QByteArray("\xEF\xBB\xBF\xC3\xA9"));
    // The length is given because the bytes include a zero, at which the array would otherwise
    // end.
    EXPECT_EQ(EncodeTextBytes(Q("é"), 3), QByteArray("\xFF\xFE\xE9\0", 4));
    EXPECT_EQ(EncodeTextBytes(Q("é"), 4), QByteArray("\xFE\xFF\0\xE9", 4));
    // The mark is written even without any text, so an empty file keeps its encoding.
    EXPECT_EQ(EncodeTextBytes(QString(), 4), QByteArray("\xFE\xFF"));
}

// The first break in the text decides for the whole file, even if others follow, and a text
// without breaks gets the Windows one.
TEST_F(FileHelpersTest, LineBreaksAndLines)
{
    const struct {
        const char* Text;
        const char* Break;
    } cases[] = {
        { "", "\r\n" }, { "a\r\nb\nc", "\r\n" }, { "a\nb\r\n", "\n" }, { "a\rb\r\n", "\r" }, { "a\n\r", "\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectLineBreak(Q(c.Text)), Q(c.Break)) << c.Text;
    EXPECT_EQ(SplitTextLines(Q("a\r\nb\nc\rd")), QStringList({ Q("a"), Q("b"), Q("c"), Q("d") }));
    // A break ends a line and does not open another: the two breaks here close the line "a" and
    // one empty line. An empty text accordingly has no lines at all.
    EXPECT_EQ(SplitTextLines(Q("a\r\n\r\n")), QStringList({ Q("a"), QString() }));
    EXPECT_TRUE(SplitTextLines(QString()).isEmpty());
}

TEST_F(FileHelpersTest, UpdatedFilesKeepEncodingAndBreaks)
{
    const struct {
        const char* Name;
        QByteArray Before;
        qint32 Line;
        quint8 Op;
        const char* Text;
        QByteArray After;
    } cases[] = {
        { "be", QByteArray("\xFE\xFF\0a\0\r\0\n\0b", 10), 2, LO_Replace, "c",
            QByteArray("\xFE\xFF\0a\0\r\0\n\0c", 10) },
        { "utf8", "\xC3\xA9\nx\n", 1, LO_Replace, "ü", "\xC3\xBC\nx\n" },
        { "lf", "a\nb\n", 1, LO_Replace, "z", "z\nb\n" },
        { "pad", "a\r\nb", 5, LO_Replace, "e", "a\r\nb\r\n\r\n\r\ne" },
        { "insert", "a\r\nb", 5, LO_Insert, "e", "a\r\nb\r\n\r\n\r\ne\r\n" },
        { "insfirst", "a\nb\nc\n", 1, LO_Insert, "", "\na\nb\nc\n" },
        { "delete", "a\nb\r\nc", 2, LO_Delete, "", "a\nc" },
        { "delpast", "a\nb\r\nc", 9, LO_Delete, "", "a\nb\r\nc" },
        { "append", "a\nb", 0, LO_Replace, "c", "a\nb\nc" },
        { "append2", "a\r\n", -5, LO_Replace, "c", "a\r\nc" },
        { "whole", "a\r\nb\r\n", -1, LO_Insert, "x|y", "x\r\ny" },
        { "pipes", "a\nb\nc\n", 2, LO_Replace, "1|2", "a\n1\n2\nc\n" },
    };
    for (const auto& c : cases) {
        const QString path = dir.write(QString::fromLatin1(c.Name), c.Before);
        UpdateTextFileLines(path, c.Line, Q(c.Text), true, c.Op);
        EXPECT_EQ(ReadBytes(path), c.After) << c.Name;
    }
}

TEST_F(FileHelpersTest, NewFilesAreAnsiUnlessTheTextNeedsMore)
{
    UpdateTextFileLines(dir.file(QStringLiteral("ascii.txt")), 0, Q("café"), true, LO_Replace);
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("ascii.txt"))), QByteArray("caf\xE9"));
    UpdateTextFileLines(dir.file(QStringLiteral("wide.txt")), 2, Q("ā"), true, LO_Replace);
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("wide.txt"))), QByteArray("\xEF\xBB\xBF\r\n\xC4\x81"));
}

// Under a Czech locale the ANSI page is 1250, for reading and for new files alike; a character
// that 1250 cannot hold still makes the file UTF-8.
TEST_F(FileHelpersTest, TextFilesAreInTheAnsiPageOfTheLocale)
{
    // Lasts until the end of the test, so that reading and writing both run under the same locale.
    testsupport::ScopedLocale czech("cs_CZ.UTF-8");
    const QString path = dir.write(QStringLiteral("old.txt"), "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2");
    EXPECT_EQ(ReadTextFile(path), Q("Příliš žluťoučký kůň"));
    UpdateTextFileLines(dir.file(QStringLiteral("new.txt")), 0, Q("Šťastný"), true, LO_Replace);
    // The hex escape for ť is closed before "astn" because a is itself a hex digit and would be
    // drawn into it.
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("new.txt"))), QByteArray("\x8A\x9D" "astn\xFD"));
    // The ñ is in the Western page but not in 1250, so this shows that the page of the locale is
    // the one asked.
    UpdateTextFileLines(dir.file(QStringLiteral("wide.txt")), 0, Q("niño"), true, LO_Replace);
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("wide.txt"))), QByteArray("\xEF\xBB\xBFni\xC3\xB1o"));
}

TEST_F(FileHelpersTest, AFailedSaveKeepsTheOldFile)
{
    const QString path = dir.write(QStringLiteral("keep.txt"), "old content");
    QString error;
    QElapsedTimer clock;
    clock.start();
    try {
        // The 1000 characters cannot fit into 64 bytes, so the write fails partway. The limit ends
        // as the exception leaves the block, before the checks below.
        const testsupport::FileSizeLimit limit(64);
        SaveTextFile(path, QString(1000, u'x'), 0);
    } catch (const std::exception& e) {
        error = ExceptionText(e);
    }
    EXPECT_EQ(error, QStringLiteral("Cannot write file \"") + path + QStringLiteral("\"."));
    // Only creating the file is retried (2.5 s in all): a refused write fails at once.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(ReadBytes(path), QByteArray("old content"));
    // The folder holds nothing but the old file, so a failed save also removes whatever it had
    // begun to write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList(QStringLiteral("keep.txt")));

    // Here keep.txt stands where a folder is needed, so the new file cannot even be created.
    const QString underFile = dir.file(QStringLiteral("keep.txt/x.txt"));
    EXPECT_THROW(SaveTextFile(underFile, Q("x"), 0), ETextFileError);
    EXPECT_EQ(ReadBytes(path), QByteArray("old content"));
}

TEST_F(FileHelpersTest, ReadFailuresBecomeTexts)
{
    EXPECT_THROW(ReadTextFile(dir.file(QStringLiteral("missing.txt"))), ETextFileError);
    try {
        ReadTextFile(dir.path());
        // Reached only when no exception came; without it, a folder read as an empty text would
        // pass unnoticed.
        ADD_FAILURE() << "a folder was read";
    } catch (const std::exception& e) {
        EXPECT_TRUE(ExceptionText(e).startsWith(QStringLiteral("Cannot open file \"") + dir.path() + u'"'));
    }
    // An EInOutError is translated into a numbered text, with code 5 giving 207; a plain standard
    // exception keeps its own message.
    EXPECT_EQ(ExceptionText(EInOutError(5, Q("x"))), LoadNumberedText(207));
    EXPECT_EQ(ExceptionText(std::runtime_error("plain")), Q("plain"));
}

TEST_F(FileHelpersTest, CommandHelpersReportThroughLastError)
{
    // Moves the program into the test's folder, so that the bare names below lead to the files
    // written there.
    exe = dir.file(QStringLiteral("KavorinWin"));
    dir.write(QStringLiteral("lines.txt"), "one\r\ntwo|2\r\nthree");
    EXPECT_EQ(TextFileLineCount(QStringLiteral("lines.txt")), 3);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    EXPECT_EQ(ReadTextFileLine(QStringLiteral("lines.txt"), 2), Q("two\r\n2"));
    EXPECT_EQ(ReadTextFileLine(QStringLiteral("lines.txt"), 0), Q("one\r\ntwo|2\r\nthree"));
    EXPECT_EQ(ReadTextFileLine(QStringLiteral("lines.txt"), 4), QString());

    EXPECT_EQ(TextFileLineCount(QStringLiteral("none.txt")), 0);
    EXPECT_TRUE(GetVariable(QStringLiteral("LastError")).startsWith(Q("Cannot open file")));

    // An empty name counts as a missing file. The error it leaves also serves the next step, where
    // a successful erase has to clear it.
    EraseFileCommand(QString());
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), LoadNumberedText(204));
    EraseFileCommand(QStringLiteral("lines.txt"));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("lines.txt"))));
}

// The names are recognised in any mixture of capitals and are numbered from 1, the devices from 0:
// lpt1 goes to lp0 and Com2 to ttyS1.
TEST_F(FileHelpersTest, DeviceNamesWriteToThePorts)
{
    DeviceFolder = dir.path() + u'/';
    const QString lp0 = dir.write(QStringLiteral("lp0"), QByteArray());
    const QString ttyS1 = dir.write(QStringLiteral("ttyS1"), QByteArray());
    SetVariable(QStringLiteral("LastError"), QStringLiteral("before"));
    WriteTextFileLine(QStringLiteral("lpt1"), 7, Q("HELLO|é"), true, LO_Insert);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    EXPECT_EQ(ReadBytes(lp0), QByteArray("HELLO|\xE9\r\n"));
    WriteTextFileLine(QStringLiteral("Com2"), 0, Q("ok"), true, LO_Replace);
    EXPECT_EQ(ReadBytes(ttyS1), QByteArray("ok\r\n"));

    // There is no ttyS2 in the folder. A port that is missing is reported, and no ordinary file is
    // created in its place.
    WriteTextFileLine(QStringLiteral("COM3"), 0, Q("x"), true, LO_Replace);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), LoadNumberedText(207));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("ttyS2"))));
}
