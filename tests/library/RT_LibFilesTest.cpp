// The library's file services: streams, texts, stored bytes, extraction, fonts, cursors,
// icons, the extraction folder and window regions.

#include "library/RT_Lib.h"

#include "platform/UserFolders.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using testsupport::PublicationBuilder;

namespace {

// A file that cannot be opened gives the same empty result as an empty file. Tests that care about
// the difference ask QFile::exists as well.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Encodes a plain red picture in memory. The buffer writes straight into bytes, so the array holds
// the encoded file once the writer is done.
QByteArray PictureBytes(const char* format, const QSize& size = { 8, 6 })
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// The library, its extraction settings and the cursor table are shared by the whole process. The
// fixture therefore gives each test its own folders and puts that state back afterwards.
class RT_LibFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash belongs to the folder's name here: expected paths in the tests are
        // formed by appending the file name directly.
        extractDir = dir.file(QStringLiteral("extract")) + u'/';
        QDir().mkpath(extractDir);
        SetLibraryExtraction(EXTRACT_TEMPFOLDER | EXTRACT_DELETEATCLOSE, extractDir);
    }
    void TearDown() override
    {
        // Some tests have already closed the library themselves, so this call has to work on a
        // closed library too. The settings and cursors are reset after it, so that the next test
        // does not inherit them.
        CloseLibrary(false);
        SetLibraryExtraction(EXTRACT_TEMPFOLDER | EXTRACT_DELETEATCLOSE, QString());
        ScreenCursors().clear();
    }
    // The publication lies in its own folder, which counts as the executable's folder.
    void open(const PublicationBuilder& builder)
    {
        QDir().mkpath(dir.file(QStringLiteral("app")));
        exe = builder.writeTo(dir.file(QStringLiteral("app/pub")));
        // A failed ASSERT leaves just this helper, not the test that called it; the library's
        // error text is printed to explain what follows.
        ASSERT_EQ(OpenLibrary(exe), 0) << LibraryErrorText().toStdString();
    }
    // Hidden files are listed too, so a leftover whose name begins with a dot cannot escape the
    // checks for an empty folder.
    QStringList extractedFiles() const { return QDir(extractDir).entryList(QDir::Files | QDir::Hidden); }

    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    QString extractDir;
    QString exe;
};

} // namespace

// The result is 0 for an entry that was read and 1 for a name the library does not hold.
TEST_F(RT_LibFiles, StreamsOfAnEntry)
{
    PublicationBuilder builder;
    builder.add(QStringLiteral("a.bin"), "abcdef", ftData, true);
    open(builder);
    std::shared_ptr<QBuffer> stream;
    qint64 size = -1;
    ASSERT_EQ(LibraryFileToIStream(QStringLiteral("a.bin"), stream, size), 0);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(stream->pos(), 0);
    EXPECT_EQ(stream->readAll(), "abcdef");
    EXPECT_EQ(LibraryFileToIStream(QStringLiteral("b.bin"), stream, size), 1);
    // The stream and size of the successful call are still in these variables, so this shows that
    // a failure clears them and does not leave the earlier entry's data in place.
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(RT_LibFiles, ShortOrBrokenInflation)
{
    PublicationBuilder builder;
    builder.add(QStringLiteral("short.bin"), QByteArray(4000, 's'), ftData, true)
        .add(QStringLiteral("broken.bin"), QByteArray(4000, 'b'), ftData, true)
        .editRecords([](std::vector<LibraryRecord>& records) {
            // The records are changed after the data was compressed, so the stored bytes stay
            // intact and just their description is false. Raising Offset by 2 skips the two header
            // bytes of the zlib stream, and lowering Len by 2 keeps the end of the range where it
            // was.
            records[0].OrigSize += 100; // inflates to fewer bytes than announced
            records[1].Offset += 2;     // starts inside the zlib stream
            records[1].Len -= 2;
        });
    open(builder);
    for (const QString& name : { QStringLiteral("short.bin"), QStringLiteral("broken.bin") }) {
        // The old content must be gone after the failure, so a caller who overlooks the result
        // code 2 does not go on with data from an earlier read.
        QByteArray data("stale");
        EXPECT_EQ(LibraryFileToStream(name, data), 2) << name.toStdString();
        EXPECT_TRUE(data.isEmpty());
        std::shared_ptr<QBuffer> stream;
        qint64 size = -1;
        EXPECT_EQ(LibraryFileToIStream(name, stream, size), 2);
        EXPECT_EQ(size, 0);
        QStringList lines;
        EXPECT_EQ(LoadLibraryText(name, lines), 2);
    }
    LibPtr shortEntry = FindLibraryFile(QStringLiteral("short.bin"));
    // Extraction treats the two faults differently. Data that ends too early leaves its 4000 bytes
    // on disk with result 0 and the entry not marked as extracted, while a stream that cannot be
    // inflated gives 100 and no file.
    const LibraryFileUse use = ExtractLibraryFile(*shortEntry, QString(), false);
    EXPECT_EQ(use.Result, 0);
    EXPECT_FALSE(shortEntry->Extracted);
    EXPECT_EQ(ReadFile(use.Path), QByteArray(4000, 's')); // the partial file stays
    EXPECT_EQ(ExtractLibraryFile(*FindLibraryFile(QStringLiteral("broken.bin")), QString(), false).Result, 100);
    EXPECT_FALSE(QFile::exists(extractDir + QStringLiteral("broken.bin")));
}

// Reading is bounded by the stored size. From offset 8 of ten bytes a request for 10 returns 2,
// and an offset at the end, beyond it or below zero returns 0. A missing entry gives -2, which
// keeps it apart from an empty read.
TEST_F(RT_LibFiles, ReadStoredBytes)
{
    PublicationBuilder builder;
    builder.add(QStringLiteral("ten.bin"), "0123456789");
    open(builder);
    struct Case {
        qint64 offset, count, result;
        const char* bytes;
    };
    for (const Case& c : { Case { 0, 4, 4, "0123" }, Case { 8, 10, 2, "89" }, Case { 10, 5, 0, "" },
             Case { 11, 5, 0, "" }, Case { -1, 5, 0, "" }, Case { 3, 0, 0, "" } }) {
        // Zero-filled and larger than the biggest request, so the buffer always ends in a zero
        // byte for the text comparison and shows any byte written when the result should be 0.
        char buffer[16] = {};
        EXPECT_EQ(ReadLibraryFileBytes(QStringLiteral("ten.bin"), c.offset, buffer, c.count), c.result) << c.offset;
        EXPECT_STREQ(buffer, c.bytes) << c.offset;
    }
    char buffer[4];
    EXPECT_EQ(ReadLibraryFileBytes(QStringLiteral("none.bin"), 0, buffer, 4), -2);
}

TEST_F(RT_LibFiles, TextsByByteOrderMark)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    };
    // Every non-empty sample has to give these three lines, with the blank one in the middle,
    // whatever its encoding and line ends.
    const QStringList expected = { QStringLiteral("a\u20AC"), QString(), QStringLiteral("b") };
    // Without a byte order mark, byte 0x80 is read as the euro sign, as in Windows-1252. CR LF
    // counts as one line end, while a lone CR or LF counts as one each, and an end after the last
    // line adds no empty line. The UTF-16 samples pass their lengths, 12 and 14, because they
    // contain zero bytes.
    const Case cases[] = {
        { "ansi.txt", QByteArray("a\x80\r\n\nb"), expected },
        { "utf8.txt", QByteArray("\xEF\xBB\xBF" "a\xE2\x82\xAC\r\rb\r\n"), expected },
        { "utf16le.txt", QByteArray("\xFF\xFE" "a\0\xAC\x20\n\0\n\0b\0", 12), expected },
        { "utf16be.txt", QByteArray("\xFE\xFF\0a\x20\xAC\0\r\0\n\0\n\0b", 14), expected },
        { "empty.txt", QByteArray(), QStringList() },
    };
    PublicationBuilder builder;
    for (const Case& c : cases)
        builder.add(QString::fromLatin1(c.name), c.bytes, ftText, true);
    open(builder);
    for (const Case& c : cases) {
        // The earlier line must disappear even for the empty file, whose result is a list without
        // lines.
        QStringList lines = { QStringLiteral("old") };
        EXPECT_EQ(LoadLibraryText(QString::fromLatin1(c.name), lines), 0) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    // A missing entry returns 1 and leaves the caller's list as it was, unlike
    // LibraryFileToIStream, which clears its outputs in that case.
    QStringList untouched = { QStringLiteral("old") };
    EXPECT_EQ(LoadLibraryText(QStringLiteral("none.txt"), untouched), 1);
    EXPECT_EQ(untouched, QStringList { QStringLiteral("old") });
}

TEST_F(RT_LibFiles, ResolveStoredNames)
{
    PublicationBuilder builder;
    builder.add(QStringLiteral("pics\\Logo.png"), "a").add(QStringLiteral(":alias"), "b");
    open(builder);
    // The name matches without its folder and in a different case, and the answer is the name as
    // stored, backslash included.
    EXPECT_EQ(ResolveLibraryFileName(QStringLiteral("logo.PNG")), QStringLiteral("pics\\Logo.png"));
    // A colon at the start of the stored name is passed over when comparing but kept in the
    // answer.
    EXPECT_EQ(ResolveLibraryFileName(QStringLiteral("ALIAS")), QStringLiteral(":alias"));
    // A name that matches nothing comes back unchanged, so the result alone does not prove that an
    // entry exists.
    EXPECT_EQ(ResolveLibraryFileName(QStringLiteral("other.png")), QStringLiteral("other.png"));
}

// Result 1 stands for a file written from the library, result 2 for one found on disk and used as
// it is. The Extracted mark follows this difference and decides what is removed at close.
TEST_F(RT_LibFiles, ExtractionWritesOnceAndReusesOnlyMatchingFiles)
{
    PublicationBuilder builder;
    builder.add(QStringLiteral("media\\clip.wav"), QByteArray(3000, 'w'), ftSound, true)
        .add(QStringLiteral("same.txt"), "identical")
        .add(QStringLiteral("other.txt"), "from the library");
    open(builder);

    // The forward slash finds the entry stored with a backslash. The stored folder is dropped when
    // extracting, so the file lies directly in the extraction folder.
    LibraryFileUse use = GetLibraryFileForUse(QStringLiteral("media/clip.wav"), false);
    EXPECT_EQ(use.Result, 1);
    EXPECT_EQ(use.Path, extractDir + QStringLiteral("clip.wav"));
    EXPECT_EQ(ReadFile(use.Path), QByteArray(3000, 'w'));
    const LibPtr clip = FindLibraryFileByOrigName(QStringLiteral("media\\clip.wav"));
    EXPECT_TRUE(clip->Extracted);
    EXPECT_EQ(clip->FileName, use.Path);
    EXPECT_EQ(GetLibraryFileForUse(QStringLiteral("media\\clip.wav"), false).Path, use.Path); // already extracted

    // A file that already holds the entry's bytes is used as it is.
    QFile::remove(extractDir + QStringLiteral("same.txt"));
    QFile same(extractDir + QStringLiteral("same.txt"));
    ASSERT_TRUE(same.open(QIODevice::WriteOnly));
    same.write("identical");
    // Closing writes the buffered bytes to disk; before that, the comparison with the entry could
    // see an incomplete file.
    same.close();
    use = ExtractLibraryFile(*FindLibraryFile(QStringLiteral("same.txt")), QString(), false);
    EXPECT_EQ(use.Result, 2);
    EXPECT_EQ(use.Path, extractDir + QStringLiteral("same.txt"));
    // Not being marked as extracted is what protects this file when the library closes with
    // deletion.
    EXPECT_FALSE(FindLibraryFile(QStringLiteral("same.txt"))->Extracted);

    // A foreign file of the same name is never overwritten: the entry goes beside it.
    QFile foreign(extractDir + QStringLiteral("other.txt"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("the user's own file");
    foreign.close();
    use = GetLibraryFileForUse(QStringLiteral("other.txt"), false);
    EXPECT_EQ(use.Result, 1);
    EXPECT_NE(use.Path, extractDir + QStringLiteral("other.txt"));
    EXPECT_TRUE(use.Path.startsWith(extractDir));
    EXPECT_TRUE(use.Path.endsWith(QStringLiteral(".txt")));
    EXPECT_EQ(ReadFile(use.Path), "from the library");
    EXPECT_EQ(ReadFile(extractDir + QStringLiteral("other.txt")), "the user's own file");

    // Closing with deletion removes what this run wrote, never the files it found.
    CloseLibrary(true);
    EXPECT_FALSE(QFile::exists(extractDir + QStringLiteral("clip.wav")));
    // use still holds the path of the copy written beside the foreign file, so both extracted
    // files are covered here, the plain name and the substitute one.
    EXPECT_FALSE(QFile::exists(use.Path));
    EXPECT_TRUE(QFile::exists(extractDir + QStringLiteral("same.txt")));
    EXPECT_TRUE(QFile::exists(extractDir + QStringLiteral("other.txt")));
}

TEST_F(RT_LibFiles, UniqueNamesAndKeepingFilesAtClose)
{
    // Replaces the fixture's setting before anything is extracted. CloseLibrary(true) below then
    // finds no permission to delete: the argument alone does not remove files when
    // EXTRACT_DELETEATCLOSE is not set.
    SetLibraryExtraction(EXTRACT_TEMPFOLDER, extractDir); // no deletion at close
    PublicationBuilder builder;
    builder.add(QStringLiteral("movie.swf"), "swf").add(QStringLiteral("keep.txt"), "keep");
    open(builder);
    // With true as second argument the file gets a made-up name ending in .$$$ in place of the
    // entry's own name and extension.
    const LibraryFileUse unique = GetLibraryFileForUse(QStringLiteral("movie.swf"), true);
    EXPECT_EQ(unique.Result, 1);
    EXPECT_TRUE(unique.Path.startsWith(extractDir));
    EXPECT_TRUE(unique.Path.endsWith(QStringLiteral(".$$$")));
    EXPECT_EQ(ReadFile(unique.Path), "swf");
    EXPECT_EQ(ExtractLibraryFile(*FindLibraryFile(QStringLiteral("keep.txt")), QString(), false).Result, 1);
    CloseLibrary(true);
    EXPECT_TRUE(QFile::exists(unique.Path));
    EXPECT_TRUE(QFile::exists(extractDir + QStringLiteral("keep.txt")));
}

TEST_F(RT_LibFiles, EntryNamesNeverLeaveTheExtractionFolder)
{
    // The place that ../x would reach if it were simply appended to the extraction folder:
    // dir/extract/../x is dir/x. The name a\..\..\x leads to the same spot once its backslashes
    // count as separators.
    const QString outside = dir.file(QStringLiteral("x"));
    const QStringList names = { QStringLiteral("..\\..\\x"), QStringLiteral("../x"), QStringLiteral("/etc/x"),
        QStringLiteral("a\\..\\..\\x"), QStringLiteral(".."), QStringLiteral("sub\\.."), QStringLiteral("pics\\"),
        QStringLiteral("C:\\Windows\\x") };
    PublicationBuilder builder;
    for (const QString& name : names)
        builder.add(name, "payload");
    open(builder);
    // Each entry may either be refused with a message or end up directly in the extraction folder;
    // a third outcome fails the test.
    for (LibPtr rec : LibraryEntries()) {
        const LibraryFileUse use = ExtractLibraryFile(*rec, QString(), false);
        if (use.Result == 100) {
            EXPECT_FALSE(use.ErrorText.isEmpty()) << rec->OrigName.toStdString();
            continue;
        }
        // absolutePath gives the folder without a slash at its end, so one is added before
        // comparing it with extractDir.
        EXPECT_TRUE(QFileInfo(use.Path).absolutePath() + u'/' == extractDir) << rec->OrigName.toStdString();
    }
    EXPECT_FALSE(QFile::exists(outside));
    // A machine may have a file of this name already, so it counts as a failure only if it holds
    // the payload of this test.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/x")) && ReadFile(QStringLiteral("/etc/x")) == "payload");
    // Refused: "..", "sub\.." and "pics\" name no file.
    for (const QString& name : { QStringLiteral(".."), QStringLiteral("sub\\.."), QStringLiteral("pics\\") })
        EXPECT_EQ(ExtractLibraryFile(*FindLibraryFile(name), QString(), false).Result, 100);
    // Five of the names reduce to x. They carry the same bytes, so after the first has been
    // written the others reuse that file, and no substitute names appear beside it.
    EXPECT_EQ(extractedFiles(), QStringList { QStringLiteral("x") });
}

TEST_F(RT_LibFiles, NoExtractionFolderChosen)
{
    // The folder is left empty on purpose. Extraction has to stop with 100, since an empty folder
    // joined with a name would be a relative path and put the file in the current directory.
    SetLibraryExtraction(EXTRACT_TEMPFOLDER, QString());
    PublicationBuilder builder;
    builder.add(QStringLiteral("a.txt"), "a");
    open(builder);
    const LibraryFileUse use = ExtractLibraryFile(*FindLibraryFile(QStringLiteral("a.txt")), QString(), false);
    EXPECT_EQ(use.Result, 100);
    EXPECT_FALSE(QFile::exists(QStringLiteral("a.txt")));
}

TEST_F(RT_LibFiles, FilesOnDisk)
{
    PublicationBuilder builder;
    builder.add(QStringLiteral("inlib.txt"), "x");
    open(builder);
    const QString app = dir.file(QStringLiteral("app"));
    // Creates a file below the application's folder together with the folders leading to it, and
    // returns its full path for comparison.
    auto put = [&](const QString& relative) {
        QDir().mkpath(QFileInfo(app + u'/' + relative).absolutePath());
        QFile f(app + u'/' + relative);
        f.open(QIODevice::WriteOnly);
        f.write(relative.toUtf8());
        return f.fileName();
    };
    const QString nested = put(QStringLiteral("media/deep/Song.MP3"));
    put(QStringLiteral(".hidden/secret.txt"));
    const QString beside = put(QStringLiteral("beside.txt"));
    // Lies outside the application's folder, so it can be reached by its full path but not by a
    // search for its name.
    const QString elsewhere = dir.write(QStringLiteral("elsewhere/far.txt"), "far");

    struct Case {
        QString name;
        int result;
        QString path;
    };
    // Both spellings of the song are found two levels down: the folder in the given path does not
    // exist, so its file name is looked up below the executable's folder without regard to case.
    // The file in the hidden folder is not found this way. An existing full path is returned as it
    // stands.
    for (const Case& c : { Case { QStringLiteral("song.mp3"), 2, nested },
             Case { QStringLiteral("C:\\somewhere\\Song.mp3"), 2, nested }, Case { beside, 2, beside },
             Case { QStringLiteral("secret.txt"), 0, QString() }, Case { elsewhere, 2, elsewhere },
             Case { QStringLiteral("missing.txt"), 0, QString() } }) {
        const LibraryFileUse use = GetLibraryFileForUse(c.name, false);
        EXPECT_EQ(use.Result, c.result) << c.name.toStdString();
        EXPECT_EQ(use.Path, c.path) << c.name.toStdString();
        // Err is 2 exactly when nothing was found, and 0 for a file taken from disk.
        EXPECT_EQ(use.Err, c.result == 0 ? 2 : 0) << c.name.toStdString();
    }
}

TEST_F(RT_LibFiles, ExtractToAFile)
{
    PublicationBuilder builder;
    builder.add(QStringLiteral("doc.txt"), "library text", ftText, true);
    open(builder);
    QString error;
    // The existing content has 24 characters and the entry 12, so a destination that was
    // overwritten without being cut first would keep the old second half.
    const QString dest = dir.write(QStringLiteral("out/doc.txt"), "older and longer content");
    EXPECT_TRUE(ExtractLibraryFileTo(QStringLiteral("doc.txt"), dest, false, error));
    EXPECT_EQ(ReadFile(dest), "library text");
    EXPECT_TRUE(error.isEmpty());

    const QString empty = dir.file(QStringLiteral("out/empty.txt"));
    // The third argument asks for an empty file when the entry is missing. The function still
    // returns false, but with no error text, so callers have to look at both to tell this from a
    // real failure.
    EXPECT_FALSE(ExtractLibraryFileTo(QStringLiteral("none.txt"), empty, true, error));
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_TRUE(error.isEmpty());

    const QString never = dir.file(QStringLiteral("out/never.txt"));
    // Without that request a missing entry is an error and the destination is not created.
    EXPECT_FALSE(ExtractLibraryFileTo(QStringLiteral("none.txt"), never, false, error));
    EXPECT_EQ(error, QStringLiteral("File does not exist."));
    EXPECT_FALSE(QFile::exists(never));

    // Missing folders on the way to the destination are not created; the call fails and says why.
    EXPECT_FALSE(ExtractLibraryFileTo(QStringLiteral("doc.txt"), dir.file(QStringLiteral("no/such/dir/x")), false, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(RT_LibFiles, EmbeddedFontsLiveUntilClose)
{
    const QString fontFile = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    if (!QFile::exists(fontFile))
        GTEST_SKIP() << "no font file to embed";
    PublicationBuilder builder;
    builder.add(QStringLiteral("fonts\\mono.ttf"), ReadFile(fontFile), ftFont, true)
        .add(QStringLiteral("fonts\\broken.ttf"), "not a font", ftFont);
    open(builder);
    // Counts the fonts that could be registered. The broken one does not stop the loading and is
    // left out of the number.
    EXPECT_EQ(LoadEmbeddedFonts(), 1);
    const LibPtr mono = FindLibraryFileByOrigName(QStringLiteral("fonts\\mono.ttf"));
    ASSERT_GE(mono->FontId, 0);
    // The ID and the path are copied now, so the checks after CloseLibrary do not depend on the
    // entry.
    const int id = mono->FontId;
    EXPECT_FALSE(QFontDatabase::applicationFontFamilies(id).isEmpty());
    EXPECT_TRUE(mono->FileName.endsWith(QStringLiteral(".ttf")));
    const QString path = mono->FileName;
    CloseLibrary(false); // fonts go even without deletion of extracted files
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(extractedFiles().isEmpty()); // the broken font's copy too
}

TEST_F(RT_LibFiles, CursorsAndIcons)
{
    // A cursor file is an icon file of type 2 whose entry holds the hot spot.
    QByteArray cursor = PictureBytes("ico", { 16, 16 });
    // An icon file needs at least 22 bytes for its headers: 6 for the file and 16 for the first
    // picture's entry. The writes below stay inside that range.
    ASSERT_GE(cursor.size(), 22);
    // Offset 2 holds the file type. The picture's entry starts at offset 6, and the fields at 10
    // and 12, which hold colour planes and bit depth in an icon, hold the x and y of the hot spot
    // in a cursor.
    qToLittleEndian<quint16>(2, cursor.data() + 2);
    qToLittleEndian<quint16>(3, cursor.data() + 10);
    qToLittleEndian<quint16>(5, cursor.data() + 12);
    PublicationBuilder builder;
    builder.add(QStringLiteral("cursors\\hand.cur"), cursor)
        .addImage(QStringLiteral("icon.png"), PictureBytes("png"), 8, 6, true)
        .add(QStringLiteral("notes.txt"), "no picture");
    open(builder);

    EXPECT_TRUE(LoadLibraryCursor(QStringLiteral("cursors\\hand.cur"), crHotSpot));
    ASSERT_TRUE(ScreenCursors().contains(crHotSpot));
    EXPECT_EQ(ScreenCursors().value(crHotSpot).hotSpot(), QPoint(3, 5));
    EXPECT_EQ(ScreenCursors().value(crHotSpot).pixmap().size(), QSize(16, 16));
    const LibPtr hand = FindLibraryFileByOrigName(QStringLiteral("cursors\\hand.cur"));
    EXPECT_FALSE(hand->Extracted);                          // the copy is deleted again
    EXPECT_EQ(FindLibraryFile(QStringLiteral("cursors\\hand.cur")), hand); // and the entry found by name
    EXPECT_TRUE(extractedFiles().isEmpty());

    // An ordinary picture can serve as a cursor too, not just a file in the cursor format.
    EXPECT_TRUE(LoadLibraryCursor(QStringLiteral("icon.png"), crDragCursor));
    EXPECT_FALSE(LoadLibraryCursor(QStringLiteral("notes.txt"), crAppCursor));
    EXPECT_FALSE(LoadLibraryCursor(QStringLiteral("missing.cur"), crAppCursor));
    // Neither of the two failed calls may leave an entry in the table, so a cursor number is
    // either usable or absent.
    EXPECT_FALSE(ScreenCursors().contains(crAppCursor));

    QIcon icon;
    EXPECT_EQ(LoadLibraryIcon(QStringLiteral("icon.png"), icon), 0);
    EXPECT_FALSE(icon.isNull());
    QIcon none;
    // An entry that is no picture and an entry that does not exist share result 2 here, and the
    // icon passed in stays null.
    EXPECT_EQ(LoadLibraryIcon(QStringLiteral("notes.txt"), none), 2);
    EXPECT_EQ(LoadLibraryIcon(QStringLiteral("missing.ico"), none), 2);
    EXPECT_TRUE(none.isNull());
}

TEST_F(RT_LibFiles, ChoosingTheExtractionFolder)
{
    const QString exeName = dir.file(QStringLiteral("app/My Pub"));
    QDir().mkpath(dir.file(QStringLiteral("app")));
    const QString custom = dir.file(QStringLiteral("custom/new"));
    const QString privateFolder = UserFolders::PrivateExtractionFolder(QStringLiteral("My Pub"));
    ASSERT_FALSE(privateFolder.isEmpty());

    struct Case {
        quint8 op;
        QString customDir;
        QString folder;
        bool created;
    };
    // The order of the last two rows matters: the first makes the custom folder and reports it as
    // created, the second finds it there. In the second row 9 combines 1 and 8, and the
    // executable's folder wins over the custom one. An empty custom folder leads to the private
    // one.
    for (const Case& c : { Case { 6, QString(), privateFolder, false },
             Case { 9, custom, dir.file(QStringLiteral("app/")), false }, Case { 4 | 128, QString(), privateFolder, false },
             Case { 8, QString(), privateFolder, false }, Case { 0, QString(), privateFolder, false },
             Case { 8, custom, custom + u'/', true }, Case { 8, custom, custom + u'/', false } }) {
        const ExtractionFolderChoice choice = ChooseExtractionFolder(c.op, c.customDir, exeName, QStringLiteral("/usr/"));
        // Converted to int because a quint8 would be printed as a character.
        EXPECT_EQ(choice.Folder, c.folder) << int(c.op);
        EXPECT_EQ(choice.Created, c.created) << int(c.op);
    }
    // The system's folders are never chosen, whoever runs the player (root may write there).
    EXPECT_EQ(ChooseExtractionFolder(2, QString(), exeName, QStringLiteral("/usr/")).Folder, privateFolder);
    // Covers system folders with and without a final slash, the root itself, and a folder that
    // does not exist yet, which must not be created in the attempt.
    for (const char* system : { "/usr/lib/", "/etc", "/", "/usr/share/kv-never-made" })
        EXPECT_EQ(ChooseExtractionFolder(8, QLatin1String(system), exeName, QString()).Folder, privateFolder) << system;
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/usr/share/kv-never-made")));
    EXPECT_EQ(ChooseExtractionFolder(1, QString(), QStringLiteral("/usr/bin/ZORave"), QString()).Folder,
        UserFolders::PrivateExtractionFolder(QStringLiteral("ZORave")));
    // In Qt's permission bits 0x0070 stands for the group and 0x0007 for others, so the mask
    // 0x0077 ignores the owner's rights.
    EXPECT_EQ(QFile::permissions(privateFolder).toInt() & 0x0077, 0); // nobody else may look inside
}

// A folder this user may not write is no extraction folder, whichever rule named it. Root may
// write anywhere, so there the choice is made by an ordinary user in a child process.
TEST_F(RT_LibFiles, ExtractionFolderMustBeWritable)
{
    // Outside the private test folders, so that the other user can reach the folders.
    QTemporaryDir base(QStringLiteral("/tmp/kv-extract-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // QTemporaryDir makes its folder for the owner alone. Others get read and search rights here,
    // while the owner keeps the right to write, which is needed to create the folders below.
    ASSERT_TRUE(QFile::setPermissions(base.path(), readOnly | QFileDevice::WriteOwner));
    const QString exeName = base.filePath(QStringLiteral("app/Pub"));
    const QString locked = base.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QDir().mkpath(base.filePath(QStringLiteral("app"))));
    // The write permission is taken away after both folders exist, because nothing could be
    // created below a folder that is already locked.
    ASSERT_TRUE(QFile::setPermissions(locked, readOnly));
    ASSERT_TRUE(QFile::setPermissions(base.filePath(QStringLiteral("app")), readOnly));
    // Tries each rule that could name a folder without write permission: 2 with the last argument,
    // 1 with the executable's folder and 8 with the custom one. The result is true if none of the
    // three calls returns the locked or the application folder.
    const auto refused = [&] {
        for (const auto& [op, custom] : { std::pair { quint8(2), QString() }, std::pair { quint8(1), QString() },
                 std::pair { quint8(8), locked } }) {
            const QString folder = ChooseExtractionFolder(op, custom, exeName, locked).Folder;
            if (folder == locked + u'/' || folder == base.filePath(QStringLiteral("app/")))
                return false;
        }
        return true;
    };
    if (::getuid() != 0) {
        EXPECT_TRUE(refused());
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to be given up first, since after setuid the process no longer has the
        // right to change it.
        const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && refused();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waits for the child before base goes out of scope, as its destructor removes the folders the
    // child is testing. _exit in the child skips destructors, so the child does not remove them
    // itself.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RT_LibRegion, BitmapToRegion)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255)); // blue is the transparent colour; bottom left is blue too
    // Gives one red run of three pixels, x 1 to 3 in row 1. With the single green pixel at (5, 2)
    // the picture has two separate areas that are not blue.
    for (int x = 1; x < 4; ++x)
        image.setPixel(x, 1, qRgb(255, 0, 0));
    image.setPixel(5, 2, qRgb(0, 255, 0));

    // The colour is written as 0xBBGGRR, the reverse of Qt's order, so 0xFF0000 is blue here and
    // 0x0000FF in the later check is red.
    const QRegion region = BitmapToRegion(image, 0xFF0000); // blue, red in the low byte
    EXPECT_EQ(region, QRegion(1, 1, 3, 1).united(QRegion(5, 2, 1, 1)));
    // clDefault takes the transparent colour from the bottom left pixel, which is blue, and so
    // gives the same region.
    EXPECT_EQ(BitmapToRegion(image, clDefault), region);
    EXPECT_EQ(BitmapToRegion(image, 0x02FF0000), region); // only red, green and blue count
    // Red transparent: everything else, blue and green alike.
    EXPECT_EQ(BitmapToRegion(image, 0x0000FF),
        QRegion(0, 0, 6, 1).united(QRegion(0, 1, 1, 1)).united(QRegion(4, 1, 2, 1)).united(QRegion(0, 2, 6, 2)));

    QImage blank(7, 3, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // A picture made up of the transparent colour alone gives an empty region, and so does a null
    // image.
    EXPECT_TRUE(BitmapToRegion(blank, 0xFFFFFF).isEmpty());
    EXPECT_TRUE(BitmapToRegion(QImage(), 0).isEmpty());

    // More than 2000 runs in a row still make one region.
    QImage wide(5001, 2, QImage::Format_RGB32);
    // Every second pixel of row 0 turns white, from x = 0 to x = 5000, which makes 2501 runs of
    // one pixel each. Row 1 stays black and must add nothing.
    wide.fill(Qt::black);
    for (int x = 0; x < wide.width(); x += 2)
        wide.setPixel(x, 0, qRgb(255, 255, 255));
    const QRegion stripes = BitmapToRegion(wide, 0x000000);
    EXPECT_EQ(stripes.rectCount(), 2501);
    // The last run touches the right edge, so it has no transparent pixel after it to end it and
    // still has to be included.
    EXPECT_TRUE(stripes.contains(QPoint(5000, 0)));
    EXPECT_FALSE(stripes.contains(QPoint(4999, 0)));
    EXPECT_FALSE(stripes.contains(QPoint(0, 1)));
}
