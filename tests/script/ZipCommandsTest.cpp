#include "ScriptTestRun.h"

#include "library/RT_Lib.h"
#include "script/MimeStreams.h"
#include "script/ZipCommands.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <zip.h>

using scripttest::ScriptTest;

namespace {

class ZipCommandsTest : public ScriptTest {
protected:
    testsupport::TempDir dir;

    // Runs Script with every {} replaced by the temporary folder.
    QString RunIn(const QString& Script) { return Run(QString(Script).replace(QStringLiteral("{}"), dir.path())); }

    // An archive written by libzip itself, with entries named exactly as given.
    QString CraftArchive(const QString& Name, const std::vector<std::pair<const char*, QByteArray>>& Entries)
    {
        const QString path = dir.file(Name);
        int error = 0;
        zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(zip, nullptr);
        for (const auto& [name, data] : Entries) {
            void* copy = malloc(size_t(data.size()) + 1);
            memcpy(copy, data.constData(), size_t(data.size()));
            zip_source_t* source = zip_source_buffer(zip, copy, zip_uint64_t(data.size()), 1);
            EXPECT_GE(zip_file_add(zip, name, source, ZIP_FL_ENC_RAW), 0) << name;
        }
        EXPECT_EQ(zip_close(zip), 0);
        return path;
    }

    // Every file below the temporary folder, relative to it.
    QStringList AllFiles() const
    {
        QStringList files;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(dir.path()).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    static QByteArray ReadFile(const QString& Path)
    {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(ZipCommandsTest, EntryNamesThatLeaveTheFolderAreUnsafe)
{
    const struct {
        const char* Name;
        const char* Expected;
    } cases[] = {
        { "a.txt", "a.txt" },
        { "sub/deep/a.txt", "sub/deep/a.txt" },
        { "sub\\a.txt", "sub/a.txt" },
        { "./sub//a.txt", "sub/a.txt" },
        { "sub/", "sub" },
        { "../x", "" },
        { "..\\x", "" },
        { "/x", "" },
        { "\\x", "" },
        { "a/../../x", "" },
        { "a/../x", "" },
        { "C:/x", "" },
        { "C:x", "" },
        { "", "" },
        { "./", "" },
        { "..x/a", "..x/a" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeEntryPath(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Expected)) << c.Name;
}

TEST_F(ZipCommandsTest, EntriesOutsideTheTargetFolderAreRefusedAndNothingIsWritten)
{
    const char* hostile[] = { "../x", "/x", "a/../../x", "..\\x", "C:\\x" };
    for (const char* name : hostile) {
        const QString archive = CraftArchive(QStringLiteral("evil.zip"), { { "fine.txt", "fine" }, { name, "evil" } });
        QDir().mkpath(dir.file(QStringLiteral("target")));
        SetVariable(QStringLiteral("LastError"), QString());
        EXPECT_NE(RunIn(QStringLiteral(R"(UnZipToFiles "{}/evil.zip" "{}/target" "" "" "" "ok")")), QString()) << name;
        EXPECT_EQ(Var("ok"), QStringLiteral("0")) << name;
        EXPECT_TRUE(Var("LastError").contains(QString::fromUtf8(name).replace(u'/', u'\\'))) << name;
        // Nothing at all is extracted from such an archive, inside the folder or outside it.
        EXPECT_EQ(AllFiles(), QStringList { QStringLiteral("evil.zip") }) << name;
        QFile::remove(archive);
    }
}

TEST_F(ZipCommandsTest, ALinkInTheTargetFolderCannotCarryFilesOutside)
{
    CraftArchive(QStringLiteral("a.zip"), { { "link/x.txt", "evil" } });
    QDir().mkpath(dir.file(QStringLiteral("target")));
    QDir().mkpath(dir.file(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere")), dir.file(QStringLiteral("target/link"))));
    RunIn(QStringLiteral(R"(UnZipToFiles "{}/a.zip" "{}/target" "" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("elsewhere/x.txt"))));
}

TEST_F(ZipCommandsTest, MimeStreamArchiveRoundTrip)
{
    EXPECT_EQ(Run(QStringLiteral(R"(ZipString "mimestream:\\\new.zip" "docs/readme.txt" "Grüße €" "9" "" "" "ok")")), QString());
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_NE(Var("new.zip.MimeStreamContent"), QString());
    // Only the content variable is written by a changing command.
    EXPECT_EQ(Var("new.zip.MimeStreamCreator"), QString());
    EXPECT_EQ(Var("new.zip.MimeStreamLength"), QString());

    Run(QStringLiteral(R"(ZipString "MIMESTREAM:///new.zip" "wide.txt" "日本語" "0" "" "" "ok")" "\n"
                       R"(UnZipToString "mimestream:\\\new.zip" "docs\readme.txt" "" "text")" "\n"
                       R"(UnZipToString "mimestream:\\\new.zip" "wide.txt" "" "wide")" "\n"
                       R"(ZipFileList "mimestream:\\\new.zip" "" "" "" "list" "count")"));
    EXPECT_EQ(Var("text"), QStringLiteral("Grüße €"));
    // A text ANSI cannot hold is not lost.
    EXPECT_EQ(Var("wide"), QStringLiteral("日本語"));
    EXPECT_EQ(Var("list"), QStringLiteral("docs\\readme.txt\r\nwide.txt\r\n"));
    EXPECT_EQ(Var("count"), QStringLiteral("2"));

    // Out to a MIME stream of its own: all three variables.
    Run(QStringLiteral(R"(UnZipToMimeStream "mimestream:\\\new.zip" "docs\readme.txt" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(MimeStreamDecode(Var("readme.txt.MimeStreamContent")), QByteArray("Gr\xFC\xDF" "e \x80"));
    EXPECT_EQ(Var("readme.txt.MimeStreamCreator"), QStringLiteral("KavorinWin"));
    EXPECT_EQ(Var("readme.txt.MimeStreamLength"), QString::number(Var("readme.txt.MimeStreamContent").size()));

    // And back in as an entry of a disk archive.
    RunIn(QStringLiteral(R"(ZipMimeStream "{}/b.zip" "copy.txt" "mimestream:\\\readme.txt" "5" "" "" "ok")" "\n"
                         R"(UnZipToString "{}/b.zip" "copy.txt" "" "copy")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(Var("copy"), QStringLiteral("Grüße €"));
}

TEST_F(ZipCommandsTest, EmptyMimeStreamsAndBadSources)
{
    const QString missing = QStringLiteral("MimeStreamContent of none.zip does not exits!");
    SetVariable(QStringLiteral("text"), QStringLiteral("old"));
    SetVariable(QStringLiteral("list"), QStringLiteral("old"));
    SetVariable(QStringLiteral("count"), QStringLiteral("old"));
    SetVariable(QStringLiteral("comment"), QStringLiteral("old"));
    const struct {
        const char* Script;
        const char* Variable;
        const char* Expected;
    } cases[] = {
        { R"(ZipRenameFile "mimestream:\\\none.zip" "a" "b" "ok")", "ok", "0" },
        { R"(ZipDeleteFiles "mimestream:\\\none.zip" "" "" "ok")", "ok", "0" },
        { R"(ZipSetComment "mimestream:\\\none.zip" "" "c" "ok")", "ok", "0" },
        { R"(UnZipToFiles "mimestream:\\\none.zip" "{}/t" "" "" "" "ok")", "ok", "0" },
        { R"(UnZipToString "mimestream:\\\none.zip" "a" "" "text")", "text", "" },
        { R"(ZipFileList "mimestream:\\\none.zip" "" "" "" "list" "count")", "list", "" },
        { R"(ZipFileList "mimestream:\\\none.zip" "" "" "" "list" "count")", "count", "0" },
        { R"(ZipGetComment "mimestream:\\\none.zip" "" "comment")", "comment", "" },
    };
    for (const auto& c : cases) {
        SetVariable(QStringLiteral("ok"), QString());
        EXPECT_EQ(RunIn(QString::fromUtf8(c.Script)), missing) << c.Script;
        EXPECT_EQ(Var(c.Variable), QLatin1String(c.Expected)) << c.Script;
    }
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("t"))));

    // A source that is no MIME stream is reported, and the archive is still written.
    EXPECT_EQ(RunIn(QStringLiteral(R"(ZipMimeStream "mimestream:\\\made.zip" "x" "{}/plain.bin" "0" "" "" "ok")")),
        QStringLiteral("plain.bin is no MimeStream-variable!"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(Run(QStringLiteral(R"(ZipMimeStream "mimestream:\\\made.zip" "x" "mimestream:\\\none.bin" "0" "" "" "ok")")),
        QStringLiteral("MimeStreamContent of none.bin does not exits!"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    Run(QStringLiteral(R"(ZipFileList "mimestream:\\\made.zip" "" "" "" "list" "count")"));
    EXPECT_EQ(Var("count"), QStringLiteral("0"));
}

TEST_F(ZipCommandsTest, EncryptedEntriesNeedTheirPassword)
{
    const struct {
        const char* Name;
        zip_uint16_t Method;
    } methods[] = {
        { "AES_128", ZIP_EM_AES_128 },
        { "AES_192", ZIP_EM_AES_192 },
        { "AES_256", ZIP_EM_AES_256 },
        { "", ZIP_EM_TRAD_PKWARE },
    };
    for (const auto& [method, expected] : methods) {
        QFile::remove(dir.file(QStringLiteral("secret.zip")));
        RunIn(QStringLiteral(R"(ZipString "{}/secret.zip" "s.txt" "top secret" "0" "pässword" "%1" "ok")").arg(QLatin1String(method)));
        ASSERT_EQ(Var("ok"), QStringLiteral("1")) << method << Var("LastError").toStdString();
        EXPECT_FALSE(ReadFile(dir.file(QStringLiteral("secret.zip"))).contains("top secret")) << method;
        int error = 0;
        zip_t* zip = zip_open(QFile::encodeName(dir.file(QStringLiteral("secret.zip"))).constData(), ZIP_RDONLY, &error);
        ASSERT_NE(zip, nullptr);
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(zip, 0, 0, &st), 0);
        EXPECT_EQ(st.encryption_method, expected) << method;
        zip_discard(zip);

        RunIn(QStringLiteral(R"(UnZipToString "{}/secret.zip" "s.txt" "pässword" "text")"));
        EXPECT_EQ(Var("text"), QStringLiteral("top secret")) << method;
        for (const char* wrong : { "wrong", "" }) {
            SetVariable(QStringLiteral("LastError"), QString());
            EXPECT_NE(RunIn(QStringLiteral(R"(UnZipToString "{}/secret.zip" "s.txt" "%1" "text")").arg(QLatin1String(wrong))), QString())
                << method << wrong;
            EXPECT_EQ(Var("text"), QString()) << method << wrong;
            RunIn(QStringLiteral(R"(UnZipToFiles "{}/secret.zip" "{}/out" "" "" "%1" "ok")").arg(QLatin1String(wrong)));
            EXPECT_EQ(Var("ok"), QStringLiteral("0")) << method << wrong;
            EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("out/s.txt")))) << method << wrong;
        }
    }
}

TEST_F(ZipCommandsTest, UnknownEncryptionAndBadCompressionAreRefused)
{
    const struct {
        const char* Compression;
        const char* Encryption;
        const char* Password;
        const char* Result;
    } cases[] = {
        { "5", "aes_256", "pw", "0" },   // names are exact
        { "5", "Blowfish", "pw", "0" },
        { "5", "Blowfish", "", "1" },    // no password, no encryption
        { "12", "", "", "0" },
        { "-1", "", "", "0" },
        { "265", "", "", "1" },          // the low byte counts
        { "fast", "", "", "1" },         // not a number: stored
    };
    for (const auto& c : cases) {
        QFile::remove(dir.file(QStringLiteral("a.zip")));
        SetVariable(QStringLiteral("LastError"), QString());
        RunIn(QStringLiteral(R"(ZipString "{}/a.zip" "a.txt" "text" "%1" "%2" "%3" "ok")")
                  .arg(QLatin1String(c.Compression), QLatin1String(c.Encryption), QLatin1String(c.Password)));
        EXPECT_EQ(Var("ok"), QLatin1String(c.Result)) << c.Compression << c.Encryption;
        EXPECT_EQ(Var("LastError").isEmpty(), *c.Result == '1') << c.Compression << c.Encryption;
        EXPECT_EQ(QFile::exists(dir.file(QStringLiteral("a.zip"))), *c.Result == '1') << c.Compression << c.Encryption;
    }
}

TEST_F(ZipCommandsTest, ZipFilesByMasksAndUnZipToFilesBack)
{
    dir.write(QStringLiteral("src/a.txt"), "alpha");
    dir.write(QStringLiteral("src/b.doc"), "bravo");
    dir.write(QStringLiteral("src/c.bin"), "charlie");
    dir.write(QStringLiteral("src/sub/d.txt"), "delta");
    dir.write(QStringLiteral("src/sub/e.doc"), "echo");
    const struct {
        const char* Masks;
        const char* Exclusions;
        const char* Expected;
    } cases[] = {
        { "*.txt|*.doc", "", "a.txt\r\nb.doc\r\nsub\\d.txt\r\nsub\\e.doc\r\n" },
        { "*.txt[#13]*.doc", "sub\\*", "a.txt\r\nb.doc\r\n" }, // a lone CR separates too
        { "sub/*.txt", "", "sub\\d.txt\r\n" },
        { "{}/src/sub/*.doc", "", "sub\\e.doc\r\n" },
        { "*.*", "*.txt|*.doc", "c.bin\r\n" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        QFile::remove(dir.file(QStringLiteral("a.zip")));
        RunIn(QStringLiteral(R"(ZipFiles "{}/a.zip" "{}/src" "%1" "%2" "9" "" "" "ok")" "\n"
                             R"(ZipFileList "{}/a.zip" "" "" "" "list" "count")")
                  .arg(QLatin1String(c.Masks), QLatin1String(c.Exclusions)));
        EXPECT_EQ(Var("ok"), QStringLiteral("1")) << c.Masks << Var("LastError").toStdString();
        QStringList sorted = Var("list").split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        sorted.sort();
        EXPECT_EQ(sorted.join(QStringLiteral("\r\n")) + (sorted.isEmpty() ? "" : "\r\n"),
            QString(QLatin1String(c.Expected)).replace(QStringLiteral("{}"), dir.path())) << c.Masks;
    }
    EXPECT_EQ(Var("ZipOverallProgress"), QStringLiteral("100"));

    QFile::remove(dir.file(QStringLiteral("a.zip")));
    RunIn(QStringLiteral(R"(ZipFiles "{}/a.zip" "{}/src" "*.*" "" "0" "" "" "ok")" "\n"
                         R"(UnZipToFiles "{}/a.zip" "{}/out" "" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    for (const char* name : { "a.txt", "b.doc", "c.bin", "sub/d.txt", "sub/e.doc" })
        EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/") + QLatin1String(name))), ReadFile(dir.file(QStringLiteral("src/") + QLatin1String(name)))) << name;
    EXPECT_EQ(Var("ZipOverallProgress"), QStringLiteral("100"));
    EXPECT_TRUE(Var("ZipFileInProgress").endsWith(QStringLiteral(".doc")) || Var("ZipFileInProgress").endsWith(QStringLiteral(".txt")) ||
        Var("ZipFileInProgress").endsWith(QStringLiteral(".bin")));

    // Masks and exclusions pick what is extracted; an existing read-only file is replaced.
    QFile::setPermissions(dir.file(QStringLiteral("out/a.txt")), QFile::ReadOwner);
    dir.write(QStringLiteral("src/a.txt"), "changed");
    RunIn(QStringLiteral(R"(ZipFiles "{}/a.zip" "{}/src" "a.txt" "" "0" "" "" "ok")" "\n"
                         R"(UnZipToFiles "{}/a.zip" "{}/picked" "*.txt" "sub\*" "" "ok")" "\n"
                         R"(UnZipToFiles "{}/a.zip" "{}/out" "a.txt" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/a.txt"))), QByteArray("changed"));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("picked"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { QStringLiteral("a.txt") });
}

TEST_F(ZipCommandsTest, ListingRenamingDeletingAndComments)
{
    RunIn(QStringLiteral(R"(ZipString "{}/a.zip" "one.txt" "11111111111111111111" "9" "" "" "ok")" "\n"
                         R"(ZipString "{}/a.zip" "dir/two.txt" "2" "0" "" "" "ok")" "\n"
                         R"(ZipFileList "{}/a.zip" "" "" ";" "list" "count")"));
    const QStringList lines = Var("list").split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], QString());
    const QStringList second = lines[1].split(u';');
    ASSERT_EQ(second.size(), 7);
    EXPECT_EQ(second[0], QStringLiteral("two.txt"));
    EXPECT_EQ(second[3], QStringLiteral("1"));
    EXPECT_TRUE(second[4].endsWith(u'%'));
    EXPECT_EQ(second[5], QStringLiteral("1"));
    EXPECT_EQ(second[6], QStringLiteral("dir\\"));
    EXPECT_EQ(lines[0].split(u';')[3], QStringLiteral("20"));

    RunIn(QStringLiteral(R"(ZipRenameFile "{}/a.zip" "dir/two.txt" "dir\zwei.txt" "ok")" "\n"
                         R"(ZipSetComment "{}/a.zip" "" "Archiv für alle" "ok")" "\n"
                         R"(ZipSetComment "{}/a.zip" "*.txt" "each" "ok")" "\n"
                         R"(ZipGetComment "{}/a.zip" "" "archive")" "\n"
                         R"(ZipGetComment "{}/a.zip" "zwei.txt" "entry")" "\n"
                         R"(ZipFileList "{}/a.zip" "" "one.txt" "" "list" "count")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(Var("archive"), QStringLiteral("Archiv für alle"));
    EXPECT_EQ(Var("entry"), QStringLiteral("each"));
    EXPECT_EQ(Var("list"), QStringLiteral("dir\\zwei.txt\r\n"));

    EXPECT_EQ(RunIn(QStringLiteral(R"(ZipGetComment "{}/a.zip" "none.txt" "entry")")), QStringLiteral("File not found in Zip"));
    EXPECT_EQ(Var("entry"), QString());
    EXPECT_EQ(RunIn(QStringLiteral(R"(ZipSetComment "{}/a.zip" "none.txt" "x" "ok")")), QStringLiteral("File not found in Zip"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    RunIn(QStringLiteral(R"(ZipRenameFile "{}/a.zip" "none.txt" "x" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));

    // Deleting every entry leaves an empty archive, still readable.
    SetVariable(QStringLiteral("LastError"), QString());
    RunIn(QStringLiteral(R"(ZipDeleteFiles "{}/a.zip" "" "" "ok")" "\n"
                         R"(ZipFileList "{}/a.zip" "" "" "" "list" "count")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(Var("count"), QStringLiteral("0"));
    EXPECT_EQ(Var("LastError"), QString());
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("a.zip"))));
}

TEST_F(ZipCommandsTest, MissingAndDamagedDiskArchives)
{
    // Reading a missing archive creates nothing.
    SetVariable(QStringLiteral("comment"), QStringLiteral("old"));
    EXPECT_NE(RunIn(QStringLiteral(R"(ZipGetComment "{}/none.zip" "" "comment")")), QString());
    EXPECT_EQ(Var("comment"), QStringLiteral("old"));
    RunIn(QStringLiteral(R"(ZipFileList "{}/none.zip" "" "" "" "list" "count")" "\n"
                         R"(UnZipToString "{}/none.zip" "a.txt" "" "text")"));
    EXPECT_EQ(Var("count"), QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("none.zip"))));

    dir.write(QStringLiteral("bad.zip"), "this is no archive");
    SetVariable(QStringLiteral("list"), QStringLiteral("old"));
    EXPECT_NE(RunIn(QStringLiteral(R"(ZipFileList "{}/bad.zip" "" "" "" "list" "count")")), QString());
    EXPECT_EQ(Var("list"), QStringLiteral("old"));
    RunIn(QStringLiteral(R"(ZipString "{}/bad.zip" "a.txt" "x" "0" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("bad.zip"))), QByteArray("this is no archive"));
}

TEST_F(ZipCommandsTest, ArchivesInTheLibraryAreReadOnly)
{
    testsupport::UserFolders folders;
    const QString archive = CraftArchive(QStringLiteral("lib.zip"), { { "inside.txt", "from the library" } });
    testsupport::PublicationBuilder builder;
    builder.add(QStringLiteral("lib.zip"), ReadFile(archive), ftData, true);
    ASSERT_EQ(OpenLibrary(builder.writeTo(dir.file(QStringLiteral("pub")))), 0) << LibraryErrorText().toStdString();
    RunIn(QStringLiteral(R"(UnZipToString "embedded:\\\lib.zip" "inside.txt" "" "text")" "\n"
                         R"(ZipFileList "embedded:///lib.zip" "" "" "" "list" "count")"));
    EXPECT_EQ(Var("text"), QStringLiteral("from the library"));
    EXPECT_EQ(Var("count"), QStringLiteral("1"));
    RunIn(QStringLiteral(R"(ZipString "embedded:\\\lib.zip" "new.txt" "x" "0" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    EXPECT_EQ(RunIn(QStringLiteral(R"(UnZipToString "embedded:\\\none.zip" "inside.txt" "" "text")")), LoadNumberedText(204));
    CloseLibrary(false);
}

} // namespace
