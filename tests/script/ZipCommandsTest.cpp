/*
 * Runs zip script commands and checks what they leave in script variables, in files on disk and in
 * the raw archive. Input archives come from libzip, or are put together byte by byte when their
 * headers have to lie about sizes. Scripts go through RunIn, which swaps {} for the test's own
 * temporary folder, and results come back through Var, ReadFile and AllFiles. Variables outlive a
 * single run within a test, so many checks first set a variable to a known value or clear it.
 * Further groups cover mimestream and embedded archives, encryption, masks, listings and the
 * encoding of entry names.
 */
#include "ScriptTestRun.h"

#include "library/RT_Lib.h"
#include "script/MimeStreams.h"
#include "script/ZipCommands.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>
#include <zlib.h>

#include <sys/stat.h>

using scripttest::ScriptTest;

namespace {

// Appends the low Size bytes of Value, lowest byte first, as zip and BMP headers want them:
// PutLE(b, 0x0102, 2) appends 02 01. Higher bytes are dropped without notice, so Size must be wide
// enough for the value, and at most 8.
void PutLE(QByteArray& Bytes, quint64 Value, int Size)
{
    for (int i = 0; i < Size; ++i)
        Bytes.append(char((Value >> (8 * i)) & 0xFF));
}

// Packs Data in a single deflate call, which is possible because the output buffer already has the
// worst-case size. The result is what a zip entry of method 8 holds.
QByteArray RawDeflate(const QByteArray& Data)
{
    z_stream z {};
    // Negative window bits ask zlib for a bare deflate stream. With 15 instead of -15 the output
    // would carry a zlib header and checksum, which a zip entry must not have.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound depends on the settings of the stream, so it has to come after deflateInit2.
    QByteArray out(qsizetype(deflateBound(&z, uLong(Data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    z.avail_in = uInt(Data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the worst-case buffer down to the bytes really produced. It reads z, so it goes before
    // deflateEnd.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A one-entry archive whose headers declare Size and Packed bytes (in a Zip64 field when they
// need more than 32 bits) whatever data follows, as a hostile archive may.
QByteArray ForgedArchive(const QByteArray& Name, const QByteArray& Data, quint16 Method, const QByteArray& Plain,
    quint64 Size, quint64 Packed)
{
    // The value 0xFFFFFFFF is itself the marker for "see the Zip64 field", so it already needs
    // that field, hence >= and not >. A size of 100 stays in the plain header, 1 << 50 does not.
    const bool zip64 = Size >= 0xFFFFFFFFu || Packed >= 0xFFFFFFFFu;
    // The checksum is that of the unpacked text, so the declared sizes are what a reader can
    // object to, not the CRC.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(Plain.constData()), uInt(Plain.size())));
    QByteArray extra;
    if (zip64) {
        // Field id 1 with 16 bytes of payload: the unpacked size, then the packed size. The plain
        // header has these two the other way round, packed first.
        PutLE(extra, 1, 2);
        PutLE(extra, 16, 2);
        PutLE(extra, Size, 8);
        PutLE(extra, Packed, 8);
    }
    // Writes the run of fields that the local and the central header share in the same order. It
    // reads extra by reference for its length, so extra must be filled before the first call.
    const auto common = [&](QByteArray& B) {
        PutLE(B, 45, 2);     // version needed
        PutLE(B, 0, 2);      // flags
        PutLE(B, Method, 2);
        PutLE(B, 0, 2);      // time
        PutLE(B, 0x21, 2);   // date: 1 January 1980
        PutLE(B, crc, 4);
        // Both sizes get the marker as soon as one of them is too large, which matches the extra
        // field always holding both.
        PutLE(B, zip64 ? 0xFFFFFFFFu : Packed, 4);
        PutLE(B, zip64 ? 0xFFFFFFFFu : Size, 4);
        PutLE(B, quint64(Name.size()), 2);
        PutLE(B, quint64(extra.size()), 2);
    };
    QByteArray bytes;
    PutLE(bytes, 0x04034b50, 4);
    common(bytes);
    bytes += Name + extra + Data;
    // The central directory starts right behind the data. Its offset is taken now, before more is
    // appended, and goes into the end record below.
    const qsizetype central = bytes.size();
    PutLE(bytes, 0x02014b50, 4);
    // The high byte, 3, names the system whose file attributes follow. It makes the upper half of
    // the external attributes below count as a Unix mode.
    PutLE(bytes, 45 | (3 << 8), 2); // made on Unix
    common(bytes);
    PutLE(bytes, 0, 2);             // comment length
    PutLE(bytes, 0, 2);             // disk
    PutLE(bytes, 0, 2);             // internal attributes
    // The Unix mode sits in the upper 16 bits: S_IFREG | 0644 is 0x81A4, so the field holds
    // 0x81A40000.
    PutLE(bytes, quint64(S_IFREG | 0644) << 16, 4);
    PutLE(bytes, 0, 4);             // offset of the local header
    bytes += Name + extra;
    const qsizetype centralSize = bytes.size() - central;
    // The end record: no disk numbers, one entry on this disk and one in total, then the size and
    // offset of the central directory and an empty comment.
    PutLE(bytes, 0x06054b50, 4);
    PutLE(bytes, 0, 4);
    PutLE(bytes, 1, 2);
    PutLE(bytes, 1, 2);
    PutLE(bytes, quint64(centralSize), 4);
    PutLE(bytes, quint64(central), 4);
    PutLE(bytes, 0, 2);
    return bytes;
}

// Makes the local and central headers of entry Name declare Size bytes, whatever it holds.
void DeclareSize(QByteArray& Archive, const QByteArray& Name, quint32 Size)
{
    // Walks through the places where Signature occurs and takes the first whose name matches. The
    // name check is needed because the archive has a header for each entry, and packed data could
    // hold the same four bytes by chance. SizeAt and NameAt count from the signature.
    const auto patch = [&](const QByteArray& Signature, int SizeAt, int NameAt) {
        for (qsizetype at = Archive.indexOf(Signature); at >= 0; at = Archive.indexOf(Signature, at + 1)) {
            if (Archive.mid(at + NameAt, Name.size()) != Name)
                continue;
            QByteArray size;
            PutLE(size, Size, 4);
            // Four bytes replace four, so nothing moves and the offsets stored in the central
            // directory stay right.
            Archive.replace(at + SizeAt, 4, size);
            return;
        }
        ADD_FAILURE() << "no header for " << Name.constData();
    };
    // A local header has the unpacked size at 22 and the name at 30. The central one has an extra
    // version field in front and more fields before the name, hence 24 and 46. Both are patched so
    // that a reader gets the same size from either.
    patch(QByteArray("PK\x03\x04", 4), 22, 30);
    patch(QByteArray("PK\x01\x02", 4), 24, 46);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder
// and archives cannot leak from one test into the next.
class ZipCommandsTest : public ScriptTest {
protected:
    // The folder that stands for {} in scripts. The helpers below create, list and read files in
    // it.
    testsupport::TempDir dir;

    // Runs Script with every {} replaced by the temporary folder.
    QString RunIn(const QString& Script) { return Run(QString(Script).replace(QStringLiteral("{}"), dir.path())); }

    // One entry for CraftArchive. UnixMode is a whole st_mode with its file type bits, so S_IFLNK
    // | 0777 makes an entry that claims to be a symbolic link.
    struct TEntry {
        const char* Name;
        QByteArray Data;
        mode_t UnixMode = 0; // 0: libzip's default attributes
    };

    // An archive written by libzip itself (deflated), with entries named exactly as given.
    QString CraftArchive(const QString& Name, const std::vector<TEntry>& Entries)
    {
        const QString path = dir.file(Name);
        int error = 0;
        // ZIP_TRUNCATE empties an archive of the same name, so a test can craft the same file
        // again in a loop without keeping old entries.
        zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(zip, nullptr);
        for (const TEntry& entry : Entries) {
            // libzip reads a buffer source no earlier than zip_close, so it gets a copy of its
            // own. The last argument of zip_source_buffer, 1, hands that copy over to be released
            // with free(), which is why it comes from malloc. The extra byte avoids malloc(0) for
            // an empty entry.
            void* copy = malloc(size_t(entry.Data.size()) + 1);
            memcpy(copy, entry.Data.constData(), size_t(entry.Data.size()));
            zip_source_t* source = zip_source_buffer(zip, copy, zip_uint64_t(entry.Data.size()), 1);
            const zip_int64_t index = zip_file_add(zip, entry.Name, source, ZIP_FL_ENC_RAW);
            EXPECT_GE(index, 0) << entry.Name;
            if (entry.UnixMode != 0) {
                // ZIP_OPSYS_UNIX together with the shift by 16 puts the mode where ForgedArchive
                // also writes it.
                EXPECT_EQ(zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                              zip_uint32_t(entry.UnixMode) << 16), 0);
            }
        }
        // The archive reaches the disk here, and an error in a source shows up here too, not when
        // the entry was added.
        EXPECT_EQ(zip_close(zip), 0);
        return path;
    }

    // Every file below the temporary folder, relative to it.
    QStringList AllFiles() const
    {
        QStringList files;
        // Hidden files are included so that a leftover temporary file with a leading dot would
        // show up in the comparison.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(dir.path()).relativeFilePath(it.next()));
        // QDirIterator promises no order, so the list is sorted before tests compare it.
        files.sort();
        return files;
    }

    static QByteArray ReadFile(const QString& Path)
    {
        // A file that cannot be opened gives a marker text, so a comparison with expected content
        // tells it from a file that exists but is empty.
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(ZipCommandsTest, EntryNamesThatLeaveTheFolderAreUnsafe)
{
    // An empty Expected means the name is refused. Backslashes count as separators and "." or
    // empty parts drop out, so "./sub//a.txt" becomes "sub/a.txt". A ".." part is refused even
    // where the path would stay inside, as in "a/../x", while "..x" is an ordinary name. "./" is
    // refused because nothing remains of it.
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
    // QString compares a null string equal to an empty one, so the check holds for either kind of
    // refusal.
    for (const auto& c : cases)
        EXPECT_EQ(SafeEntryPath(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Expected)) << c.Name;
}

TEST_F(ZipCommandsTest, EntriesOutsideTheTargetFolderAreRefusedAndNothingIsWritten)
{
    const char* hostile[] = { "../x", "/x", "a/../../x", "..\\x", "C:\\x" };
    for (const char* name : hostile) {
        // The harmless entry comes first on purpose: a command that wrote entries as it checked
        // them would leave target/fine.txt behind.
        const QString archive = CraftArchive(QStringLiteral("evil.zip"), { { "fine.txt", "fine" }, { name, "evil" } });
        QDir().mkpath(dir.file(QStringLiteral("target")));
        // Cleared because the variable keeps its text between rounds, and a message from the round
        // before must not pass for this one.
        SetVariable(QStringLiteral("LastError"), QString());
        EXPECT_NE(RunIn(QStringLiteral(R"(UnZipToFiles "{}/evil.zip" "{}/target" "" "" "" "ok")")), QString()) << name;
        EXPECT_EQ(Var("ok"), QStringLiteral("0")) << name;
        // The message shows the entry name with backslashes, so "../x" is looked for as "..\x".
        EXPECT_TRUE(Var("LastError").contains(QString::fromUtf8(name).replace(u'/', u'\\'))) << name;
        // Nothing at all is extracted from such an archive, inside the folder or outside it.
        EXPECT_EQ(AllFiles(), QStringList { QStringLiteral("evil.zip") }) << name;
        QFile::remove(archive);
    }
}

TEST_F(ZipCommandsTest, ALinkInTheTargetFolderCannotCarryFilesOutside)
{
    // The entry name has no ".." and is not absolute, so checking the name alone would let it
    // through. The link decides: target/link leads to elsewhere, and a plain write to
    // target/link/x.txt would land in elsewhere/x.txt.
    CraftArchive(QStringLiteral("a.zip"), { { "link/x.txt", "evil" } });
    QDir().mkpath(dir.file(QStringLiteral("target")));
    QDir().mkpath(dir.file(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere")), dir.file(QStringLiteral("target/link"))));
    RunIn(QStringLiteral(R"(UnZipToFiles "{}/a.zip" "{}/target" "" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("elsewhere/x.txt"))));
}

TEST_F(ZipCommandsTest, ExtractedFilesTakeNoMorePermissionThanTheUmaskAllows)
{
    // The modes cover a fully open file, the set-id and sticky bits, a private file, a link entry
    // and one without a given mode. The two entries in "sub" repeat the first cases below a folder
    // that does not exist yet.
    CraftArchive(QStringLiteral("modes.zip"), {
        { "run.sh", "#!/bin/sh\n", S_IFREG | 0777 },
        { "setid", "x", S_IFREG | S_ISUID | S_ISGID | S_ISVTX | 0755 },
        { "private.txt", "p", S_IFREG | 0600 },
        { "link", "../outside.txt", S_IFLNK | 0777 },
        { "plain.txt", "d" },
        // In a folder the extraction makes.
        { "sub/run.sh", "#!/bin/sh\n", S_IFREG | 0777 },
        { "sub/setid", "x", S_IFREG | S_ISUID | S_ISGID | S_ISVTX | 0755 },
    });
    dir.write(QStringLiteral("outside.txt"), "keep");
    QDir().mkpath(dir.file(QStringLiteral("out")));
    // A link already in the target is replaced, never written through.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("outside.txt")), dir.file(QStringLiteral("out/plain.txt"))));
    // The umask belongs to the whole process. It is restored straight after the run, before the
    // first ASSERT, because a failed ASSERT leaves the test and would hand 027 on to later tests.
    const mode_t saved = umask(027);
    RunIn(QStringLiteral(R"(UnZipToFiles "{}/modes.zip" "{}/out" "" "" "" "ok")"));
    umask(saved);
    EXPECT_EQ(Var("ok"), QStringLiteral("1")) << Var("LastError").toStdString();
    // Expected modes are the entry's permissions without the umask bits: 0777 & ~027 is 0750, and
    // 0755 gives 0750 as well. The set-id and sticky bits are gone, and 0600 loses nothing. The
    // link entry and the one without a mode get the usual 0666, which leaves 0640.
    const struct {
        const char* Name;
        mode_t Mode;
    } cases[] = {
        { "run.sh", 0750 },
        { "setid", 0750 },
        { "private.txt", 0600 },
        { "link", 0640 },
        { "plain.txt", 0640 },
        { "sub/run.sh", 0750 },
        { "sub/setid", 0750 },
    };
    for (const auto& c : cases) {
        struct stat st {};
        // lstat looks at the name itself. stat would follow a link, and S_ISREG below could then
        // pass for a link that points to a regular file.
        ASSERT_EQ(lstat(QFile::encodeName(dir.file(QStringLiteral("out/") + QLatin1String(c.Name))).constData(), &st), 0) << c.Name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.Name;
        EXPECT_EQ(st.st_mode & 07777, c.Mode) << c.Name;
    }
    struct stat folder {};
    ASSERT_EQ(stat(QFile::encodeName(dir.file(QStringLiteral("out/sub"))).constData(), &folder), 0);
    // A folder made on the way follows the same umask: 0777 & ~027.
    EXPECT_EQ(folder.st_mode & 07777, mode_t(0750));
    // A link entry becomes a file holding the link's text.
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/link"))), QByteArray("../outside.txt"));
    // Had "plain.txt" been written through the link that stood in its place, this file would now
    // hold "d".
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("outside.txt"))), QByteArray("keep"));
}

TEST_F(ZipCommandsTest, AFailedExtractionKeepsTheOldFileAndReportsIt)
{
    CraftArchive(QStringLiteral("a.zip"), { { "big.txt", QByteArray(1000, 'x') } });
    dir.write(QStringLiteral("out/big.txt"), "old");
    {
        // The limit of 200 bytes is below the 1000 of the entry, so writing breaks off partway.
        // The inner block ends the limit before the checks run.
        const testsupport::FileSizeLimit limit(200);
        RunIn(QStringLiteral(R"(UnZipToFiles "{}/a.zip" "{}/out" "" "" "" "ok")"));
    }
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    EXPECT_TRUE(Var("LastError").startsWith(QStringLiteral("Cannot write file"))) << Var("LastError").toStdString();
    // The old content survives only if the new data does not go into the existing file directly.
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/big.txt"))), QByteArray("old"));
    // Hidden names are listed too, so a half-written temporary file left in the folder would fail
    // this check.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("big.txt") });
}

// A file that cannot take its name at the end (here "d", a file in the archive and a folder
// made for "d/x") fails the extraction after "a.txt" has already replaced the old one: that
// one is put back, so the folder holds what it held before, not half of the archive.
TEST_F(ZipCommandsTest, AnExtractionFailingInItsFinalRenamesPutsBackWhatItReplaced)
{
    // Each entry has a part: "a.txt" replaces an old file, "b.txt" is new, and "d" cannot be a
    // file and the folder of "d/x" at once.
    CraftArchive(QStringLiteral("a.zip"), { { "a.txt", "new" }, { "b.txt", "fresh" }, { "d", "file" }, { "d/x", "inner" } });
    dir.write(QStringLiteral("out/a.txt"), "old");
    RunIn(QStringLiteral(R"(UnZipToFiles "{}/a.zip" "{}/out" "" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    EXPECT_TRUE(Var("LastError").startsWith(QStringLiteral("Cannot write file"))) << Var("LastError").toStdString();
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/a.txt"))), QByteArray("old"));
    // "b.txt" had no earlier version, so undoing it means removing it, and the folder made for
    // "d/x" has to go as well.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("a.txt") });

    // Over files that exist, a whole extraction replaces them and leaves no other name behind.
    CraftArchive(QStringLiteral("b.zip"), { { "a.txt", "newer" }, { "b.txt", "fresh" } });
    // "a.txt" is still there from the first half, so both entries now replace an existing file.
    dir.write(QStringLiteral("out/b.txt"), "old");
    RunIn(QStringLiteral(R"(UnZipToFiles "{}/b.zip" "{}/out" "" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1")) << Var("LastError").toStdString();
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/a.txt"))), QByteArray("newer"));
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/b.txt"))), QByteArray("fresh"));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt") }));
}

// Bombs are stopped by absolute budgets: the declared sizes of all chosen entries against the
// free space, checked before anything is written, and no entry may hold more than it declares.
// A refused archive leaves nothing behind, not even the target folder it would have made.
TEST_F(ZipCommandsTest, BombsAreStoppedWithAClearMessage)
{
    // 1 MiB of a single letter packs very small, so the archives stay tiny while their content is
    // far above the 100 bytes declared.
    const QByteArray many(1 << 20, 'a');
    const QByteArray packed = RawDeflate(many);
    // Only the unpacked size is false here: 100 declared against 1048576 held. The packed size is
    // true, so the entry can be read up to the point where it exceeds its declaration.
    dir.write(QStringLiteral("long.zip"), ForgedArchive("long.txt", packed, 8, many, 100, quint64(packed.size())));
    // Four stored bytes declared as 1 << 50, which is 1 PiB and goes into a Zip64 field. The case
    // relies on the disk having less free space than that.
    dir.write(QStringLiteral("huge.zip"), ForgedArchive("huge.bin", "tiny", 0, "tiny", 1ull << 50, 1ull << 50));
    // A good first entry, then one that holds more than it declares: the first is not kept.
    QByteArray second = ReadFile(CraftArchive(QStringLiteral("second.zip"), { { "first.txt", "fine" }, { "second.txt", many } }));
    // CraftArchive writes true sizes, so the false one is patched in afterwards, and the changed
    // bytes then replace the file on disk.
    DeclareSize(second, "second.txt", 100);
    dir.write(QStringLiteral("second.zip"), second);
    const struct {
        const char* Archive;
        const char* Message;
    } cases[] = {
        { "long.zip", "more than its declared 100 bytes" },
        { "huge.zip", "free space" },
        { "second.zip", "more than its declared 100 bytes" },
    };
    for (const auto& c : cases) {
        SetVariable(QStringLiteral("LastError"), QString());
        // The target lies two levels down and neither level exists. That lets the check on "out"
        // below show that no parent folder is left either.
        RunIn(QStringLiteral(R"(UnZipToFiles "{}/%1" "{}/out/deeper" "" "" "" "ok")").arg(QLatin1String(c.Archive)));
        EXPECT_EQ(Var("ok"), QStringLiteral("0")) << c.Archive;
        EXPECT_TRUE(Var("LastError").contains(QLatin1String(c.Message))) << c.Archive << ": " << Var("LastError").toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out")))) << c.Archive;
    }
    // Content that packs well is no bomb: 8 MiB of zeros, and a full-screen picture of a plain
    // background (about 765 to 1).
    QByteArray bmp("BM");
    // The BMP file header ends after 14 bytes: "BM", the file size, a zero field and the offset of
    // the pixels. With the 40 bytes of the next header the pixels start at 54, and the file size
    // is 54 + 6220800 = 6220854.
    PutLE(bmp, 54 + 1920 * 1080 * 3, 4);
    PutLE(bmp, 0, 4);
    PutLE(bmp, 54, 4);
    PutLE(bmp, 40, 4);
    PutLE(bmp, 1920, 4);
    PutLE(bmp, 1080, 4);
    // Two 16-bit fields written as one: 1 plane in the low half and 24 bits per pixel in the high
    // half.
    PutLE(bmp, 1 | (24 << 16), 4);
    // The header has 16 bytes so far, and these 24 zeros bring it to its 40.
    bmp.append(24, '\0');
    // A row takes 1920 * 3 = 5760 bytes, a multiple of 4, so BMP needs no padding at the end of
    // rows.
    bmp.append(QByteArray(1920 * 1080 * 3, '\x80'));
    CraftArchive(QStringLiteral("plain.zip"), { { "zeros.bin", QByteArray(8 << 20, '\0') }, { "back.bmp", bmp } });
    RunIn(QStringLiteral(R"(UnZipToFiles "{}/plain.zip" "{}/out" "" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1")) << Var("LastError").toStdString();
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/back.bmp"))), bmp);
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("out/zeros.bin"))).size(), 8 << 20);
}

// The forms that unpack into memory have the same bounds, and a budget of their own: an entry
// that declares more than a variable may take is refused before it is read.
TEST_F(ZipCommandsTest, EntriesUnpackedIntoVariablesAreBounded)
{
    const QByteArray many(1 << 20, 'a');
    const QByteArray packed = RawDeflate(many);
    dir.write(QStringLiteral("long.zip"), ForgedArchive("long.txt", packed, 8, many, 100, quint64(packed.size())));
    // Four stored bytes declared as 1 << 40, far above both memory budgets. The message has to
    // speak of the budget, which shows that the declared size was judged and not the data.
    dir.write(QStringLiteral("vast.zip"), ForgedArchive("vast.txt", "tiny", 0, "tiny", 1ull << 40, 1ull << 40));
    // The budgets differ by command: 67108864 bytes (64 MiB) for a string and 134217728 (128 MiB)
    // for a MIME stream, so the same archive gives two messages.
    const struct {
        const char* Script;
        const char* Message;
    } cases[] = {
        { R"(UnZipToString "{}/long.zip" "long.txt" "" "r")", "more than its declared 100 bytes" },
        { R"(UnZipToMimeStream "{}/long.zip" "long.txt" "" "r")", "more than its declared 100 bytes" },
        { R"(UnZipToString "{}/vast.zip" "vast.txt" "" "r")", "more than the 67108864 bytes" },
        { R"(UnZipToMimeStream "{}/vast.zip" "vast.txt" "" "r")", "more than the 134217728 bytes" },
    };
    for (const auto& c : cases) {
        SetVariable(QStringLiteral("r"), QStringLiteral("kept"));
        const QString error = RunIn(QString::fromUtf8(c.Script));
        EXPECT_TRUE(error.contains(QLatin1String(c.Message))) << c.Script << ": " << error.toStdString();
        // "1" is what UnZipToMimeStream reports on success. The check leaves open whether a failed
        // command clears the variable or keeps "kept".
        EXPECT_NE(Var("r"), QStringLiteral("1")) << c.Script;
        EXPECT_EQ(Var("long.txt.MimeStreamContent"), QString()) << c.Script;
    }
}

TEST_F(ZipCommandsTest, MimeStreamArchiveRoundTrip)
{
    // With a mimestream name the archive lives in the variable new.zip.MimeStreamContent instead
    // of a file. The calls below reach it again through that name.
    EXPECT_EQ(Run(QStringLiteral(R"(ZipString "mimestream:\\\new.zip" "docs/readme.txt" "Grüße €" "9" "" "" "ok")")), QString());
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_NE(Var("new.zip.MimeStreamContent"), QString());
    // Only the content variable is written by a changing command.
    EXPECT_EQ(Var("new.zip.MimeStreamCreator"), QString());
    EXPECT_EQ(Var("new.zip.MimeStreamLength"), QString());

    // The second ZipString writes the scheme in capitals and with forward slashes, yet adds to the
    // same archive: the list below has both entries. "docs\readme.txt" likewise finds what was
    // stored as "docs/readme.txt".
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
    // The text was stored in ANSI, one byte per character, with 80 for the euro sign. The literal
    // is split after \xDF because the "e" that follows is a hex digit and would otherwise join the
    // escape.
    EXPECT_EQ(MimeStreamDecode(Var("readme.txt.MimeStreamContent")), QByteArray("Gr\xFC\xDF" "e \x80"));
    EXPECT_EQ(Var("readme.txt.MimeStreamCreator"), QStringLiteral("KavorinWin"));
    // The length counts the characters of the encoded content, not the 7 bytes it decodes to.
    EXPECT_EQ(Var("readme.txt.MimeStreamLength"), QString::number(Var("readme.txt.MimeStreamContent").size()));

    // And back in as an entry of a disk archive.
    RunIn(QStringLiteral(R"(ZipMimeStream "{}/b.zip" "copy.txt" "mimestream:\\\readme.txt" "5" "" "" "ok")" "\n"
                         R"(UnZipToString "{}/b.zip" "copy.txt" "" "copy")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    // The bytes went from archive to MIME stream to a second archive, and still read back as the
    // same text.
    EXPECT_EQ(Var("copy"), QStringLiteral("Grüße €"));
}

TEST_F(ZipCommandsTest, EmptyMimeStreamsAndBadSources)
{
    // Compared as a whole with the text the run returns, so the wording here must match the
    // command's message to the letter.
    const QString missing = QStringLiteral("MimeStreamContent of none.zip does not exits!");
    // The outputs start as "old", so an empty text or "0" afterwards proves that the command wrote
    // them, although it failed.
    SetVariable(QStringLiteral("text"), QStringLiteral("old"));
    SetVariable(QStringLiteral("list"), QStringLiteral("old"));
    SetVariable(QStringLiteral("count"), QStringLiteral("old"));
    SetVariable(QStringLiteral("comment"), QStringLiteral("old"));
    // ZipFileList appears twice because it has two outputs and a row checks one variable.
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
    // The extraction failed before making its target folder.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("t"))));

    // A source that is no MIME stream is reported, and the archive is still written.
    EXPECT_EQ(RunIn(QStringLiteral(R"(ZipMimeStream "mimestream:\\\made.zip" "x" "{}/plain.bin" "0" "" "" "ok")")),
        QStringLiteral("plain.bin is no MimeStream-variable!"));
    // The result variable tells of the archive, not of the source: the run returns an error text
    // and "ok" is still "1".
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(Run(QStringLiteral(R"(ZipMimeStream "mimestream:\\\made.zip" "x" "mimestream:\\\none.bin" "0" "" "" "ok")")),
        QStringLiteral("MimeStreamContent of none.bin does not exits!"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    Run(QStringLiteral(R"(ZipFileList "mimestream:\\\made.zip" "" "" "" "list" "count")"));
    // Neither bad source became an entry, but the archive exists and can be listed.
    EXPECT_EQ(Var("count"), QStringLiteral("0"));
}

TEST_F(ZipCommandsTest, EncryptedEntriesNeedTheirPassword)
{
    // An empty method name together with a password selects the traditional PKWARE encryption.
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
        // A new archive for each method keeps the entry under test at index 0, where the check
        // below looks for it.
        QFile::remove(dir.file(QStringLiteral("secret.zip")));
        // Compression "0" stores the text as it is, so without encryption "top secret" would stand
        // readable in the file. That gives the search below its meaning.
        RunIn(QStringLiteral(R"(ZipString "{}/secret.zip" "s.txt" "top secret" "0" "pässword" "%1" "ok")").arg(QLatin1String(method)));
        ASSERT_EQ(Var("ok"), QStringLiteral("1")) << method << Var("LastError").toStdString();
        EXPECT_FALSE(ReadFile(dir.file(QStringLiteral("secret.zip"))).contains("top secret")) << method;
        int error = 0;
        zip_t* zip = zip_open(QFile::encodeName(dir.file(QStringLiteral("secret.zip"))).constData(), ZIP_RDONLY, &error);
        ASSERT_NE(zip, nullptr);
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(zip, 0, 0, &st), 0);
        EXPECT_EQ(st.encryption_method, expected) << method;
        // The archive was opened just to look at it, and zip_discard closes it without writing.
        zip_discard(zip);

        RunIn(QStringLiteral(R"(UnZipToString "{}/secret.zip" "s.txt" "pässword" "text")"));
        EXPECT_EQ(Var("text"), QStringLiteral("top secret")) << method;
        // A wrong password and a missing one must fail alike, both into a variable and into files.
        for (const char* wrong : { "wrong", "" }) {
            SetVariable(QStringLiteral("LastError"), QString());
            EXPECT_NE(RunIn(QStringLiteral(R"(UnZipToString "{}/secret.zip" "s.txt" "%1" "text")").arg(QLatin1String(wrong))), QString())
                << method << wrong;
            // The variable held "top secret" from the run with the right password, so an empty
            // value shows that a failure clears it.
            EXPECT_EQ(Var("text"), QString()) << method << wrong;
            RunIn(QStringLiteral(R"(UnZipToFiles "{}/secret.zip" "{}/out" "" "" "%1" "ok")").arg(QLatin1String(wrong)));
            EXPECT_EQ(Var("ok"), QStringLiteral("0")) << method << wrong;
            EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("out/s.txt")))) << method << wrong;
        }
    }
}

TEST_F(ZipCommandsTest, UnknownEncryptionAndBadCompressionAreRefused)
{
    // "265" is 256 + 9 and counts as level 9, while "12" is refused. "Blowfish" passes without a
    // password because the encryption name then plays no part.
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
        // A row's Result decides all three checks: success means "1", no error text and an archive
        // on disk, while refusal means "0", an error text and no file.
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
    // A mask without a folder also reaches into subfolders: "*.txt" finds sub\d.txt. A mask may
    // name a folder with either slash or be a full path, exclusions are taken off afterwards, and
    // an empty mask picks nothing. RunIn fills in {} after arg(), so it works inside a mask too.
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
        // A mask that matches nothing still counts as success.
        EXPECT_EQ(Var("ok"), QStringLiteral("1")) << c.Masks << Var("LastError").toStdString();
        // The order in which files are packed is not part of the test, so the list is sorted
        // before the comparison.
        QStringList sorted = Var("list").split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        sorted.sort();
        EXPECT_EQ(sorted.join(QStringLiteral("\r\n")) + (sorted.isEmpty() ? "" : "\r\n"),
            QString(QLatin1String(c.Expected)).replace(QStringLiteral("{}"), dir.path())) << c.Masks;
    }
    EXPECT_EQ(Var("ZipOverallProgress"), QStringLiteral("100"));

    // Starts from an empty place again, as the last case packed no files.
    QFile::remove(dir.file(QStringLiteral("a.zip")));
    RunIn(QStringLiteral(R"(ZipFiles "{}/a.zip" "{}/src" "*.*" "" "0" "" "" "ok")" "\n"
                         R"(UnZipToFiles "{}/a.zip" "{}/out" "" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    for (const char* name : { "a.txt", "b.doc", "c.bin", "sub/d.txt", "sub/e.doc" })
        EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/") + QLatin1String(name))), ReadFile(dir.file(QStringLiteral("src/") + QLatin1String(name)))) << name;
    EXPECT_EQ(Var("ZipOverallProgress"), QStringLiteral("100"));
    // The name depends on which file came last, and that order is not fixed, so any of the three
    // extensions will do.
    EXPECT_TRUE(Var("ZipFileInProgress").endsWith(QStringLiteral(".doc")) || Var("ZipFileInProgress").endsWith(QStringLiteral(".txt")) ||
        Var("ZipFileInProgress").endsWith(QStringLiteral(".bin")));

    // Masks and exclusions pick what is extracted; an existing read-only file is replaced.
    QFile::setPermissions(dir.file(QStringLiteral("out/a.txt")), QFile::ReadOwner);
    // New content under the same name: zipping it again has to replace the entry "a.txt" and leave
    // the others in place.
    dir.write(QStringLiteral("src/a.txt"), "changed");
    RunIn(QStringLiteral(R"(ZipFiles "{}/a.zip" "{}/src" "a.txt" "" "0" "" "" "ok")" "\n"
                         R"(UnZipToFiles "{}/a.zip" "{}/picked" "*.txt" "sub\*" "" "ok")" "\n"
                         R"(UnZipToFiles "{}/a.zip" "{}/out" "a.txt" "" "" "ok")"));
    // The three commands share "ok", so this is the result of the last one. The first two are
    // checked through the files they produced.
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/a.txt"))), QByteArray("changed"));
    // sub\d.txt also matches "*.txt", but the exclusion removes it, and not even an empty folder
    // "sub" is made.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("picked"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { QStringLiteral("a.txt") });
}

TEST_F(ZipCommandsTest, ListingRenamingDeletingAndComments)
{
    RunIn(QStringLiteral(R"(ZipString "{}/a.zip" "one.txt" "11111111111111111111" "9" "" "" "ok")" "\n"
                         R"(ZipString "{}/a.zip" "dir/two.txt" "2" "0" "" "" "ok")" "\n"
                         R"(ZipFileList "{}/a.zip" "" "" ";" "list" "count")"));
    // Each line of the list ends in CR LF, so two entries split into three parts, the last of them
    // empty.
    const QStringList lines = Var("list").split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], QString());
    // A separator other than empty switches the list from bare names to seven fields per entry,
    // with the name and its folder kept apart.
    const QStringList second = lines[1].split(u';');
    ASSERT_EQ(second.size(), 7);
    EXPECT_EQ(second[0], QStringLiteral("two.txt"));
    // The size of the entry: 1 for the text "2", and 20 for the twenty digits of "one.txt" below.
    EXPECT_EQ(second[3], QStringLiteral("1"));
    EXPECT_TRUE(second[4].endsWith(u'%'));
    EXPECT_EQ(second[5], QStringLiteral("1"));
    EXPECT_EQ(second[6], QStringLiteral("dir\\"));
    EXPECT_EQ(lines[0].split(u';')[3], QStringLiteral("20"));

    // An empty name addresses the comment of the archive, a mask those of the matching entries.
    // "zwei.txt" finds the entry although it lies in "dir", and excluding "one.txt" leaves it
    // alone in the list.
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
    // Held "each" until now, so the failed lookup has cleared it.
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
    // libzip by default removes an archive that is closed without entries, so keeping an empty
    // file takes special care in the command.
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("a.zip"))));
}

TEST_F(ZipCommandsTest, MissingAndDamagedDiskArchives)
{
    // Reading a missing archive creates nothing.
    SetVariable(QStringLiteral("comment"), QStringLiteral("old"));
    EXPECT_NE(RunIn(QStringLiteral(R"(ZipGetComment "{}/none.zip" "" "comment")")), QString());
    // A missing disk archive leaves the variable as it was, whereas a missing MIME stream clears
    // it, as the test on empty MIME streams shows.
    EXPECT_EQ(Var("comment"), QStringLiteral("old"));
    RunIn(QStringLiteral(R"(ZipFileList "{}/none.zip" "" "" "" "list" "count")" "\n"
                         R"(UnZipToString "{}/none.zip" "a.txt" "" "text")"));
    // ZipFileList, unlike ZipGetComment, does write its result for a missing archive.
    EXPECT_EQ(Var("count"), QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("none.zip"))));

    dir.write(QStringLiteral("bad.zip"), "this is no archive");
    SetVariable(QStringLiteral("list"), QStringLiteral("old"));
    EXPECT_NE(RunIn(QStringLiteral(R"(ZipFileList "{}/bad.zip" "" "" "" "list" "count")")), QString());
    // A file that exists but is no archive leaves the list untouched.
    EXPECT_EQ(Var("list"), QStringLiteral("old"));
    RunIn(QStringLiteral(R"(ZipString "{}/bad.zip" "a.txt" "x" "0" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    // Adding to such a file fails and must not replace it with a new archive, since it may be
    // something else entirely.
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("bad.zip"))), QByteArray("this is no archive"));
}

TEST_F(ZipCommandsTest, ArchivesInTheLibraryAreReadOnly)
{
    testsupport::UserFolders folders;
    const QString archive = CraftArchive(QStringLiteral("lib.zip"), { { "inside.txt", "from the library" } });
    testsupport::PublicationBuilder builder;
    // The library entry gets the bytes of a real archive. In this ordinary literal six backslashes
    // stand for the three that the raw strings below write out.
    builder.add(QStringLiteral("embedded:\\\\\\lib.zip"), ReadFile(archive), ftData, true);
    ASSERT_EQ(OpenLibrary(builder.writeTo(dir.file(QStringLiteral("pub")))), 0) << LibraryErrorText().toStdString();
    RunIn(QStringLiteral(R"(UnZipToString "embedded:\\\lib.zip" "inside.txt" "" "text")" "\n"
                         R"(ZipFileList "embedded:///lib.zip" "" "" "" "list" "count")"));
    EXPECT_EQ(Var("text"), QStringLiteral("from the library"));
    EXPECT_EQ(Var("count"), QStringLiteral("1"));
    // Writing is refused for an embedded name, though the reads above worked on the same archive.
    RunIn(QStringLiteral(R"(ZipString "embedded:\\\lib.zip" "new.txt" "x" "0" "" "" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    EXPECT_EQ(RunIn(QStringLiteral(R"(UnZipToString "embedded:\\\none.zip" "inside.txt" "" "text")")), LoadNumberedText(204));
    // Closes what OpenLibrary opened, so the library does not stay open for the tests that follow.
    CloseLibrary(false);
}

} // namespace

// Names not marked UTF-8 are in the reader's OEM page, both ways; a name the page cannot hold
// is stored as UTF-8.
TEST_F(ZipCommandsTest, EntryNamesAreInTheOemPageOfTheLocale)
{
    // The locale selects code page 866 as OEM page and holds until the end of the test, so it must
    // be set before the first command runs.
    testsupport::ScopedLocale russian("ru_RU.UTF-8");
    CraftArchive(QStringLiteral("a.zip"), { { "\x8F\xE0\xA8\xA2\xA5\xE2.txt", "hello" } }); // "Привет.txt" in 866
    RunIn(QStringLiteral(u"ZipFileList \"{}/a.zip\" \"\" \"\" \"\" \"list\" \"count\"\n"
                         u"UnZipToString \"{}/a.zip\" \"\u041F\u0440\u0438\u0432\u0435\u0442.txt\" \"\" \"text\"\n"
                         u"ZipString \"{}/b.zip\" \"\u0401\u0436.txt\" \"x\" \"0\" \"\" \"\" \"ok\"\n"
                         u"ZipString \"{}/b.zip\" \"\u65E5.txt\" \"y\" \"0\" \"\" \"\" \"ok\""));
    EXPECT_EQ(Var("list"), QStringLiteral(u"\u041F\u0440\u0438\u0432\u0435\u0442.txt\r\n"));
    EXPECT_EQ(Var("text"), QStringLiteral("hello"));

    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(dir.file(QStringLiteral("b.zip"))).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    // ZIP_FL_ENC_RAW returns the stored bytes without conversion. Both letters exist in page 866,
    // so they take one byte each, F0 and A6.
    EXPECT_EQ(QByteArray(zip_get_name(zip, 0, ZIP_FL_ENC_RAW)), QByteArray("\xF0\xA6.txt"));
    // Page 866 lacks this character, so the name is stored as its three UTF-8 bytes, E6 97 A5.
    EXPECT_EQ(QByteArray(zip_get_name(zip, 1, ZIP_FL_ENC_RAW)), QByteArray("\xE6\x97\xA5.txt"));
    zip_close(zip);
}
