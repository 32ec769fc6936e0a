// The file, folder and text-file commands as scripts use them, in temporary folders. The
// publication's executable lies in the folder "app" of each test's folder.

#include "ScriptTestRun.h"

#include "base/Global.h"
#include "library/RT_Lib.h"
#include "script/FileHelpers.h"
#include "library/PubRecords.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using scripttest::ScriptTest;

namespace {

// A file that cannot be opened reads as empty, just as an empty file does. Comparing with text
// that is not empty therefore also proves that the file exists, while a test for absence needs
// QFile::exists.
QByteArray ReadBytes(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The literals are UTF-8, so a letter such as é, two bytes in the source, reaches the script as
// one character.
QString Q(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Expected errors are looked up by number, so a changed wording of a message does not break the
// tests.
QString Text(int Id)
{
    return LoadNumberedText(Id);
}

// Gives each test a temporary folder with the program's folder inside it, and puts back the global
// state that its tests change. RunScript returns what the script left in LastError, so an empty
// string stands for success.
class FileCommandsTest : public ScriptTest {
protected:
    // The base class comes first. The variables can be set only after app has its value, because
    // [app] is filled from it.
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The slash at the end lets AppFile and the scripts put a bare name straight behind the
        // folder.
        app = dir.file(QStringLiteral("app")) + u'/';
        QDir().mkpath(app);
        // The lambda reads app through this each time it is called, so it must not outlive the
        // fixture; TearDown clears it. Only the path is supplied, no file of that name is created
        // here.
        PubExeNameHook = [this] { return app + QStringLiteral("KavorinWin"); };
        // Scripts reach the test's folders through [d] (the folder) and [app].
        SetVariable(QStringLiteral("d"), dir.path() + u'/');
        SetVariable(QStringLiteral("app"), app);
    }
    // RunMode, TestRunFileMap and the open library are global and would carry over into the next
    // test. They are reset here rather than at the end of the tests that set them, so that a
    // failed ASSERT, which leaves a test early, cannot skip it.
    void TearDown() override
    {
        PubExeNameHook = nullptr;
        RunMode = 0;
        TestRunFileMap.clear();
        CloseLibrary(false);
        ScriptTest::TearDown();
    }
    // Runs Script after giving the folder variables again (a test may reset the store).
    QString RunScript(const QString& Script)
    {
        SetVariable(QStringLiteral("d"), dir.path() + u'/');
        SetVariable(QStringLiteral("app"), app);
        return Run(Script);
    }
    QString AppFile(const char* Name) const { return app + QString::fromUtf8(Name); }
    // ASSERT_EQ needs a function that returns void, hence a helper without a result. A failed open
    // leaves this helper only, and the calling test goes on.
    void OpenPublication(const testsupport::PublicationBuilder& Builder)
    {
        ASSERT_EQ(OpenLibrary(Builder.writeTo(dir.file(QStringLiteral("pub")))), 0) << LibraryErrorText().toStdString();
    }

    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    QString app;
};

// Adds nothing to the fixture; the separate class gives the text-file tests their own suite name,
// by which they can be filtered.
class TextFileCommandsTest : public FileCommandsTest {};

} // namespace

// A bare name stands for a file in the program's folder, and a destination that ends in a slash
// takes over the source's name: src.txt copied to [d]out/ becomes out/src.txt. The failures have
// separate texts: 300 for a file copied onto itself, 301 for an empty name, 204 for a missing
// source and 207 for a destination folder that does not exist.
TEST_F(FileCommandsTest, FileCopyCompletesNamesAndReports)
{
    dir.write(QStringLiteral("app/src.txt"), "source");
    QDir().mkpath(dir.file(QStringLiteral("out")));
    const struct {
        const char* Script;
        QString Error;
        const char* Copy; // relative to the test folder; nullptr: nothing to check
    } cases[] = {
        { "FileCopy \"src.txt\" \"copy.txt\"", QString(), "app/copy.txt" },
        { "FileCopy \"[app]src.txt\" \"[d]out/\"", QString(), "out/src.txt" },
        { "FileCopy \"src.txt\" \"[d]out/renamed.txt\"", QString(), "out/renamed.txt" },
        { "FileCopy \"src.txt\" \"src.txt\"", Text(300), nullptr },
        { "FileCopy \"\" \"x.txt\"", Text(301), nullptr },
        { "FileCopy \"src.txt\" \"\"", Text(301), nullptr },
        { "FileCopy \"missing.txt\" \"x.txt\"", Text(204), nullptr },
        { "FileCopy \"src.txt\" \"[d]nofolder/x.txt\"", Text(207), nullptr },
    };
    // The copies stay on disk from case to case, so each successful case needs a destination of
    // its own; otherwise an earlier copy could satisfy the check.
    for (const auto& c : cases) {
        EXPECT_EQ(RunScript(Q(c.Script)), c.Error) << c.Script;
        if (c.Copy) {
            EXPECT_EQ(ReadBytes(dir.file(Q(c.Copy))), QByteArray("source")) << c.Script;
        }
    }
    // Two of the refused copies name x.txt in the program's folder. Neither may leave an empty or
    // partial file there.
    EXPECT_FALSE(QFile::exists(AppFile("x.txt")));
}

TEST_F(FileCommandsTest, FileCopyOfAReadOnlyFileGivesAWritableCopy)
{
    const QString src = dir.write(QStringLiteral("app/ro.txt"), "ro");
    // With only the owner's read bit left, a copy that took over the permissions unchanged would
    // lack the write bit tested below.
    QFile::setPermissions(src, QFileDevice::ReadOwner);
    EXPECT_EQ(RunScript(Q("FileCopy \"ro.txt\" \"rw.txt\"")), QString());
    EXPECT_TRUE(QFile::permissions(AppFile("rw.txt")) & QFileDevice::WriteOwner);
}

// The cases share their files and depend on their order. The first FileRename moves five.txt into
// the folder, so the size of five.txt has to be asked before it, and the last FileRename fails
// with 207 because its source is gone.
TEST_F(FileCommandsTest, FileEraseExistsSizeAndRename)
{
    dir.write(QStringLiteral("app/five.txt"), "12345");
    dir.write(QStringLiteral("app/empty.txt"), QByteArray());
    const QString ro = dir.write(QStringLiteral("app/ro.txt"), "x");
    // A read-only file must still be erased by FileErase, which the case for ro.txt checks by
    // asking for the file afterwards.
    QFile::setPermissions(ro, QFileDevice::ReadOwner);
    QDir().mkpath(AppFile("folder"));

    const struct {
        const char* Script;
        const char* Var;
        const char* Value;
        QString Error;
    } cases[] = {
        { "FileExists \"five.txt\" \"r\"", "r", "True", QString() },
        { "FileExists \"FIVE.TXT\" \"r\"", "r", "True", QString() }, // names match without regard to case
        { "FileExists \"folder\" \"r\"", "r", "False", QString() },
        { "FileExists \"nothing.txt\" \"r\"", "r", "False", QString() },
        { "FolderExists \"[app]folder\" \"r\"", "r", "True", QString() },
        { "FolderExists \"  \" \"r\"", "r", "False", QString() },
        { "FolderExists \"\" \"r\"", "r", "False", QString() },
        { "FileSize \"five.txt\" \"r\"", "r", "5", QString() },
        { "FileSize \"empty.txt\" \"r\"", "r", "0", QString() },
        { "FileSize \"nothing.txt\" \"r\"", "r", "", Text(204) },
        { "FileErase \"ro.txt\"\nFileExists \"ro.txt\" \"r\"", "r", "False", QString() },
        { "FileErase \"nothing.txt\"", "r", "", Text(204) },
        { "FileErase \"\"", "r", "", Text(204) },
        { "FileRename \"[app]five.txt\" \"[app]folder/moved.txt\"\nFileExists \"[app]folder/moved.txt\" \"r\"", "r",
            "True", QString() },
        { "FileRename \"[app]five.txt\" \"[app]again.txt\"", "r", "", Text(207) },
    };
    for (const auto& c : cases) {
        // Without this, a value from the case before could stay in r and look like a result of the
        // failing cases, which expect it to be empty.
        SetVariable(QStringLiteral("r"), QString());
        EXPECT_EQ(RunScript(Q(c.Script)), c.Error) << c.Script;
        EXPECT_EQ(Var(c.Var), Q(c.Value)) << c.Script;
    }
    // FileExists and FolderExists leave LastError alone.
    SetVariable(QStringLiteral("LastError"), QStringLiteral("kept"));
    EXPECT_EQ(Run(Q("FileExists \"x\" \"r\"\nFolderExists \"x\" \"r\"")), QStringLiteral("kept"));
}

// CreateFolder makes the missing parents too, while RemoveFolder takes away only an empty folder
// and never its contents.
TEST_F(FileCommandsTest, CreateAndRemoveFolders)
{
    EXPECT_EQ(RunScript(Q("CreateFolder \"[d]a/b/c\"")), QString());
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("a/b/c"))).isDir());
    EXPECT_EQ(RunScript(Q("CreateFolder \"\"")), Text(205));
    dir.write(QStringLiteral("file"), "x");
    // The parent is an ordinary file here, so no folder can be made below it; the error is the
    // same as for an empty name.
    EXPECT_EQ(RunScript(Q("CreateFolder \"[d]file/sub\"")), Text(205));

    dir.write(QStringLiteral("a/b/keep.txt"), "x");
    // The folder a/b still holds c and keep.txt. The message is the quoted folder, two bars and
    // then the numbered text, so the user sees which folder was meant.
    EXPECT_EQ(RunScript(Q("RemoveFolder \"[d]a/b\"")), u'"' + dir.file(QStringLiteral("a/b")) + QStringLiteral("\"||") + Text(316));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("a/b/keep.txt"))));
    // The folder c is empty and can go, although its parent was refused just before.
    EXPECT_EQ(RunScript(Q("RemoveFolder \"[d]a/b/c\"")), QString());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("a/b/c"))));
}

TEST_F(FileCommandsTest, FileListOfAFolder)
{
    dir.write(QStringLiteral("list/a.txt"), "1");
    dir.write(QStringLiteral("list/b.log"), "2");
    dir.write(QStringLiteral("list/.hidden.txt"), "3");
    QDir().mkpath(dir.file(QStringLiteral("list/sub.d")));
    QDir().mkpath(dir.file(QStringLiteral("list/other")));
    QDir().mkpath(dir.file(QStringLiteral("empty")));
    const struct {
        const char* Script;
        QStringList Names;
        QString Error;
    } cases[] = {
        { "FileList \"[d]list/\" \"\" \"r\"", { ".hidden.txt", "a.txt", "b.log" }, QString() },
        { "FileList \"[d]list/*.txt|*.none\" \"\" \"r\"", { ".hidden.txt", "a.txt" }, QString() },
        { "FileList \"[d]list/\" \"noext\" \"r\"", { ".hidden", "a", "b" }, QString() },
        { "FileList \"[d]list/\" \"Folders\" \"r\"", { "other", "sub.d" }, QString() },
        { "FileList \"[d]list/\" \"FOLDERS NOEXT\" \"r\"", { "other", "sub" }, QString() },
        { "FileList \"[d]list/*.d|a*\" \"folders+files\" \"r\"", { "a.txt", "sub.d" }, QString() },
        { "FileList \"[d]empty/\" \"\" \"r\"", {}, QString() },
        { "FileList \"[d]missing/\" \"\" \"r\"", {}, Text(205) },
    };
    for (const auto& c : cases) {
        // Both variables start with a value that no case expects. A listing without error must
        // therefore clear LastError itself, and an empty folder must overwrite r with nothing
        // instead of leaving it alone.
        SetVariable(QStringLiteral("LastError"), QStringLiteral("before"));
        SetVariable(QStringLiteral("r"), QStringLiteral("before"));
        EXPECT_EQ(RunScript(Q(c.Script)), c.Error) << c.Script;
        // The names come back in one string, separated by carriage returns. Skipping empty parts
        // turns an empty string into an empty list, and sorting keeps the test independent of the
        // order in which the folder is read.
        QStringList names = Var("r").split(u'\r', Qt::SkipEmptyParts);
        names.sort();
        EXPECT_EQ(names, c.Names) << c.Script;
    }
}

// These commands work on the text of the name alone, so Windows paths give the same parts on any
// system. A dot counts as the start of an extension only after the last separator: C:\data.d\list
// has none, and ChangeFileExt appends .txt to it instead of cutting at data.
TEST_F(FileCommandsTest, NamePartsOfScripts)
{
    const struct {
        const char* Script;
        const char* Value;
    } cases[] = {
        { "ExtractFilePath \"C:\\data\\list.txt\" \"r\"", "C:\\data\\" },
        { "ExtractFilePath \"list.txt\" \"r\"", "" },
        { "ExtractFileName \"C:\\data\\list.txt\" \"r\"", "list.txt" },
        { "ExtractFileName \"C:list.txt\" \"r\"", "list.txt" },
        { "ExtractFileExt \"C:\\data\\list.txt\" \"r\"", ".txt" },
        { "ExtractFileExt \"C:\\data.d\\list\" \"r\"", "" },
        { "ExtractFileDrive \"C:\\data\\list.txt\" \"r\"", "C:" },
        { "ExtractFileDrive \"\\\\server\\share\\list.txt\" \"r\"", "\\\\server\\share" },
        { "ExtractFileDrive \"/home/u/list.txt\" \"r\"", "" },
        { "ChangeFileExt \"C:\\data.d\\list\" \".txt\" \"r\"", "C:\\data.d\\list.txt" },
        { "ChangeFileExt \"list.txt\" \".bak\" \"r\"", "list.bak" },
        { "ChangeFileExt \"list.txt\" \"\" \"r\"", "list" },
    };
    for (const auto& c : cases) {
        // The returned LastError is not looked at; only the part stored in r matters here.
        RunScript(Q(c.Script));
        EXPECT_EQ(Var("r"), Q(c.Value)) << c.Script;
    }
}

TEST_F(FileCommandsTest, ExtractFileCopiesALibraryEntry)
{
    testsupport::PublicationBuilder builder;
    // Each backslash is doubled in a C++ literal, so the six written here are three in the entry's
    // name.
    builder.add(Q("embedded:\\\\\\notes.txt"), "library text", ftData, true);
    OpenPublication(builder);
    const QString keep = dir.write(QStringLiteral("app/keep.txt"), "mine");

    // An empty destination means the program's folder and the entry's own name, which is why
    // notes.txt is looked for under app.
    EXPECT_EQ(RunScript(Q("ExtractFile \"embedded:\\\\\\notes.txt\" \"\"")), QString());
    EXPECT_EQ(ReadBytes(AppFile("notes.txt")), QByteArray("library text"));
    EXPECT_EQ(RunScript(Q("ExtractFile \"notes.txt\" \"[d]copy.txt\"")), QString());
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("copy.txt"))), QByteArray("library text"));

    // A copy that cannot be written whole is reported with the file and the system's reason,
    // and keeps the old file.
    dir.write(QStringLiteral("big.txt"), "old");
    {
        // The entry has 12 bytes and the limit is 5, so the write breaks off with EFBIG. The block
        // ends the limit before the later cases write again.
        const testsupport::FileSizeLimit limit(5);
        EXPECT_EQ(RunScript(Q("ExtractFile \"embedded:\\\\\\notes.txt\" \"[d]big.txt\"")).toStdString(),
            Q("Cannot write file \"%1\". %2").arg(dir.file(QStringLiteral("big.txt")), QString::fromLocal8Bit(std::strerror(EFBIG))).toStdString());
    }
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("big.txt"))), QByteArray("old"));

    // A name the library does not hold is reported; the destination stays as it was.
    EXPECT_EQ(RunScript(Q("ExtractFile \"embedded:\\\\\\none.txt\" \"keep.txt\"")), Text(303));
    EXPECT_EQ(ReadBytes(keep), QByteArray("mine"));
    // An empty source is reported as a missing file, 204, and not as an entry missing from the
    // library, 303. The destination is named so that a copy made by mistake would overwrite
    // keep.txt.
    EXPECT_EQ(RunScript(Q("ExtractFile \"\" \"keep.txt\"")), Text(204));

    // Entries are found without regard to case, and the size is that of the contents: "library
    // text" has 12 bytes. A mask that fits no entry gives an empty list without an error.
    const struct {
        const char* Script;
        const char* Value;
        QString Error;
    } cases[] = {
        { "FileExists \"embedded:\\\\\\NOTES.txt\" \"r\"", "True", QString() },
        { "FileExists \"embedded:\\\\\\none.txt\" \"r\"", "False", QString() },
        { "FileSize \"embedded:\\\\\\notes.txt\" \"r\"", "12", QString() },
        { "FileSize \"embedded:\\\\\\none.txt\" \"r\"", "", Text(204) },
        { "FileList \"embedded:\\\\\\*.txt\" \"\" \"r\"", "notes.txt", QString() },
        { "FileList \"embedded:\\\\\\*.png\" \"\" \"r\"", "", QString() },
    };
    for (const auto& c : cases) {
        // FileExists leaves LastError as it is, so the 204 from the ExtractFile call above would
        // otherwise show up as the result of the first case.
        ClearLastErrorVar();
        EXPECT_EQ(RunScript(Q(c.Script)), c.Error) << c.Script;
        // The variable r is not reset between the cases: after the size 12, FileSize for the
        // missing entry has to empty it.
        EXPECT_EQ(Var("r"), Q(c.Value)) << c.Script;
    }
}

// In this run mode the embedded names are looked up in TestRunFileMap and lead to files on disk;
// no library is opened.
TEST_F(FileCommandsTest, TestRunsUseTheFileMap)
{
    dir.write(QStringLiteral("src/pic.png"), "1234");
    dir.write(QStringLiteral("src/more/a.txt"), "a");
    dir.write(QStringLiteral("src/more/b.txt"), "b");
    RunMode = 2;
    // An entry is the embedded name, an equals sign and the disk path. A mask may stand on both
    // sides: *.txt covers a.txt and b.txt in src/more, so FileList with *.png|b.* finds pic.png
    // and b.txt but not a.txt.
    TestRunFileMap = { QStringLiteral("pic.png=") + dir.file(QStringLiteral("src/pic.png")),
        QStringLiteral("*.txt=") + dir.file(QStringLiteral("src/more/*.txt")) };
    const struct {
        const char* Script;
        const char* Value;
    } cases[] = {
        { "FileExists \"embedded:\\\\\\pic.png\" \"r\"", "True" },
        { "FileExists \"embedded:\\\\\\other.png\" \"r\"", "False" },
        { "FileSize \"embedded:\\\\\\pic.png\" \"r\"", "4" },
        { "FileList \"embedded:\\\\\\*.png|b.*\" \"\" \"r\"", "pic.png\rb.txt" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunScript(Q(c.Script)), QString()) << c.Script;
        // The list is compared unsorted, so its order counts too: pic.png comes before b.txt, as
        // their entries do in the map.
        EXPECT_EQ(Var("r"), Q(c.Value)) << c.Script;
    }
    // In a test run ExtractFile copies the disk file the parameter names.
    SetVariable(QStringLiteral("src"), dir.file(QStringLiteral("src/pic.png")));
    EXPECT_EQ(RunScript(Q("ExtractFile \"[src]\" \"[d]out.png\"")), QString());
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("out.png"))), QByteArray("1234"));
}

TEST_F(TextFileCommandsTest, ReadingLines)
{
    dir.write(QStringLiteral("app/t.txt"), "one\r\ntwo|2\r\nthree");
    const struct {
        const char* Script;
        const char* Value;
    } cases[] = {
        { "FileRead \"t.txt\" \"1\" \"r\"", "one" },
        { "FileRead \"t.txt\" \"2\" \"r\"", "two\r\n2" },
        { "FileRead \"t.txt\" \"0\" \"r\"", "one\r\ntwo|2\r\nthree" },
        { "FileRead \"t.txt\" \"all\" \"r\"", "one\r\ntwo|2\r\nthree" },
        { "FileRead \"t.txt\" \"1+2\" \"r\"", "three" },
        { "FileRead \"t.txt\" \"4\" \"r\"", "" },
        { "FileRead \"C:\\elsewhere\\t.txt\" \"1\" \"r\"", "one" }, // cut to its name
        { "FileLen \"t.txt\" \"r\"", "3" },
    };
    for (const auto& c : cases) {
        // A successful read has to clear LastError, which this value makes visible.
        SetVariable(QStringLiteral("LastError"), QStringLiteral("before"));
        EXPECT_EQ(RunScript(Q(c.Script)), QString()) << c.Script;
        EXPECT_EQ(Var("r"), Q(c.Value)) << c.Script;
    }
    // Only the beginning is compared, as the rest of the message depends on the file. The output
    // variable must not keep its former value: FileRead empties it and FileLen sets it to 0.
    EXPECT_TRUE(RunScript(Q("FileRead \"none.txt\" \"1\" \"r\"")).startsWith(Q("Cannot open file")));
    EXPECT_EQ(Var("r"), QString());
    EXPECT_TRUE(RunScript(Q("FileLen \"none.txt\" \"r\"")).startsWith(Q("Cannot open file")));
    EXPECT_EQ(Var("r"), QStringLiteral("0"));
    // A device is no text file: it is refused with its own text, never read.
    for (const char* device : { "/dev/null", "/dev/zero" }) {
        // The device is named through a variable because a path written out in the script is cut
        // to its last part, which would turn /dev/null into null in the program's folder.
        SetVariable(QStringLiteral("f"), Q(device));
        EXPECT_EQ(RunScript(Q("FileLen \"[f]\" \"r\"")), Q("Cannot open file \"%1\". It is a device, not a file.").arg(Q(device)));
        EXPECT_EQ(Var("r"), QStringLiteral("0"));
    }
}

TEST_F(TextFileCommandsTest, WritingLines)
{
    const struct {
        const char* Script;
        QByteArray After;
    } cases[] = {
        { "FileWrite \"w.txt\" \"APPEND\" \"one\"", "one" },
        { "FileWrite \"w.txt\" \"APPEND\" \"one\"\nFileWrite \"w.txt\" \"append\" \"two\"", "one\r\ntwo" },
        { "FileWrite \"w.txt\" \"1\" \"a\"\nFileWrite \"w.txt\" \"3\" \"x|y\"", "a\r\n\r\nx\r\ny" },
        { "FileWrite \"w.txt\" \"3\" \"!x|y\"", "\r\n\r\nx|y" },
        { "FileWrite \"w.txt\" \"1\" \"a|b|c\"\nFileInsLine \"w.txt\" \"1\"", "\r\na\r\nb\r\nc" },
        { "FileWrite \"w.txt\" \"1\" \"a|b|c\"\nFileDelLine \"w.txt\" \"2\"", "a\r\nc" },
        { "FileWrite \"w.txt\" \"1\" \"a|b|c\"\nFileDelLine \"w.txt\" \"9\"", "a\r\nb\r\nc" },
        { "FileWrite \"w.txt\" \"1\" \"a|b\"\nFileWrite \"w.txt\" \"ALL\" \"new\"", "new" },
        { "FileWrite \"w.txt\" \"1\" \"a|b\"\nFileDelLine \"w.txt\" \"-1\"", "" },
        { "FileWrite \"w.txt\" \"1\" \"a\"\nFileInsLine \"w.txt\" \"0\"", "a\r\n" },
        { "FileWrite \"w.txt\" \"1\" \"é\"", "\xE9" },
    };
    for (const auto& c : cases) {
        // Each case starts without the file, since the expected bytes include what its first
        // command creates.
        QFile::remove(AppFile("w.txt"));
        EXPECT_EQ(RunScript(Q(c.Script)), QString()) << c.Script;
        EXPECT_EQ(ReadBytes(AppFile("w.txt")), c.After) << c.Script;
    }
    // A name built from a variable keeps its folder.
    SetVariable(QStringLiteral("f"), dir.file(QStringLiteral("v.txt")));
    EXPECT_EQ(RunScript(Q("FileWrite \"[f]\" \"1\" \"v\"")), QString());
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("v.txt"))), QByteArray("v"));

    // A line far past the end is refused at once; the file stays as it was.
    for (const char* line : { "1000002", "200000000" }) {
        const QString error = RunScript(Q("FileWrite \"[f]\" \"%1\" \"far\"").arg(Q(line)));
        ASSERT_EQ(error, Q("Line %1 lies too far past the end of the file \"%2\".").arg(Q(line), dir.file(QStringLiteral("v.txt"))));
        EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("v.txt"))), QByteArray("v"));
    }
    // The file has one line, so this number lies exactly a million lines past its end and is the
    // highest accepted; 1000002 was refused above.
    EXPECT_EQ(RunScript(Q("FileWrite \"[f]\" \"1000001\" \"far\"")), QString());

    dir.write(QStringLiteral("afile"), "x");
    // A regular file stands where the path needs a folder, so w.txt cannot be created.
    SetVariable(QStringLiteral("f"), dir.file(QStringLiteral("afile/w.txt")));
    EXPECT_EQ(RunScript(Q("FileWrite \"[f]\" \"1\" \"v\"")), QStringLiteral("Cannot write file \"") + dir.file(QStringLiteral("afile/w.txt")) + QStringLiteral("\"."));
}

TEST_F(TextFileCommandsTest, FileToVarReadsTheLibraryThenTheDisk)
{
    testsupport::PublicationBuilder builder;
    // The literal is split after the UTF-8 mark because a hex escape takes in every hex digit that
    // follows, and the f of "from" is one.
    builder.add(Q("embedded:\\\\\\lib.txt"), "\xEF\xBB\xBF" "from library \xC3\xA9");
    OpenPublication(builder);
    // UTF-16 with the low byte first: 2 bytes of mark and 4 characters of 2 bytes make 10. The
    // length has to be given, since the text would otherwise end at its first zero byte.
    const QString disk = dir.write(QStringLiteral("disk.txt"), QByteArray("\xFF\xFE" "d\0i\0s\0k\0", 10));
    SetVariable(QStringLiteral("f"), disk);

    // A data-file name is cut to its name part unless it is built from variables.
    EXPECT_EQ(RunScript(Q("FileToVar \"[Embedded]lib.txt\" \"r\"")), QString());
    EXPECT_EQ(Var("r"), Q("from library é"));
    EXPECT_EQ(RunScript(Q("FileToVar \"[f]\" \"r\"")), QString());
    EXPECT_EQ(Var("r"), Q("disk"));
    SetVariable(QStringLiteral("f"), dir.file(QStringLiteral("none.txt")));
    EXPECT_TRUE(RunScript(Q("FileToVar \"[f]\" \"r\"")).startsWith(Q("Cannot open file")));
    // Unlike FileRead, a failed FileToVar leaves the variable with its former value.
    EXPECT_EQ(Var("r"), Q("disk"));
}

TEST_F(TextFileCommandsTest, DeviceNamesGoToThePorts)
{
    // Points the port names at the test's folder, so that nothing is sent to a real printer.
    DeviceFolder = dir.path() + u'/';
    // The port's file is made beforehand. LPT ports count from 1 and the lp devices from 0, so
    // lpt1 is lp0.
    const QString lp0 = dir.write(QStringLiteral("lp0"), QByteArray());
    EXPECT_EQ(RunScript(Q("FileWrite \"lpt1\" \"3\" \"HELLO\"")), QString());
    // TearDown of this fixture does not restore the folder, so it is set back as soon as the
    // command has run.
    DeviceFolder = QStringLiteral("/dev/");
    // A port has no lines to address: the 3 is ignored, and the text goes out once with a line
    // break behind it.
    EXPECT_EQ(ReadBytes(lp0), QByteArray("HELLO\r\n"));
    EXPECT_FALSE(QFile::exists(AppFile("lpt1")));
}

// A named pipe blocks whoever opens it for reading until a writer comes, and a device such as
// /dev/zero never ends: every command that reads a file refuses both at once, with the reason,
// before it reads a byte. A reader that waited here would hold the test until its time-out.
TEST_F(TextFileCommandsTest, ReadersRefuseDevicesAndPipesWithoutWaiting)
{
    const QString fifo = dir.file(QStringLiteral("pipe"));
    // The pipe has no writer. The remaining checks mean nothing without it, hence the ASSERT.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString notAFile = Q("It is a device, not a file.");
    // Commands that write are in the table as well, because ZipString, IniWrite and FileWrite work
    // on what the file already holds. Where "kept" is expected, the command either has no output
    // variable or, like FileToVar, leaves it alone on failure.
    const struct {
        const char* Script;
        const char* Output; // the output variable r afterwards
    } cases[] = {
        { "FileLen \"[f]\" \"r\"", "0" },
        { "FileRead \"[f]\" \"1\" \"r\"", "" },
        { "FileToVar \"[f]\" \"r\"", "kept" },
        { "FileWrite \"[f]\" \"1\" \"x\"", "kept" },
        { "LoadVariables \"[f]\"", "kept" },
        { "FileToMimeStream \"[f]\" \"r\"", "0" },
        { "UnZipToString \"[f]\" \"a.txt\" \"\" \"r\"", "" },
        { "UnZipToFiles \"[f]\" \"[d]out\" \"\" \"\" \"\" \"r\"", "0" },
        { "ZipString \"[f]\" \"a.txt\" \"x\" \"0\" \"\" \"\" \"r\"", "0" },
        { "IniWrite \"[f]\" \"s\" \"k\" \"v\"", "kept" },
    };
    for (const QString& name : { fifo, Q("/dev/zero") }) {
        for (const auto& c : cases) {
            SetVariable(QStringLiteral("f"), name);
            // Set again for each case, as several of the commands store 0 or nothing in r.
            SetVariable(QStringLiteral("r"), QStringLiteral("kept"));
            const QString error = RunScript(Q(c.Script));
            // Only the common reason is searched for, so the commands are free to word the rest of
            // the message differently.
            EXPECT_TRUE(error.contains(notAFile)) << c.Script << " " << name.toStdString() << ": " << error.toStdString();
            EXPECT_EQ(Var("r"), Q(c.Output)) << c.Script << " " << name.toStdString();
        }
    }
    // UnZipToFiles has to refuse the archive before it creates the destination folder.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out"))));
    EXPECT_FALSE(QFileInfo(fifo).isFile()); // nothing replaced the pipe
}
