// Opening the embedded library: end marker, header layouts, entries, lookups and damaged files.

#include "library/RT_Lib.h"

#include "library/PublicationWriter.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QtEndian>

#include <sys/stat.h>

#include <gtest/gtest.h>

using testsupport::PublicationBuilder;

namespace {

// The library keeps its state in globals, so each test must leave them as the next one expects.
// TearDown runs even when an ASSERT has ended the test early, which is why the resetting is done
// here and not at the end of the test bodies.
class RT_LibOpen : public ::testing::Test {
protected:
    void TearDown() override
    {
        CloseLibrary(false);
        HidePublicationEntry = true;
        // A test may install a lambda that captures its own local variables by reference. Those
        // are gone once the body returns, so the hook must not outlive the test.
        SingleInstanceHandOver = nullptr;
    }
    // Without a name each call uses the same path, so a test that opens several publications in
    // turn keeps only the latest on disk.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("pub"))
    {
        return PublicationBuilder::write(dir.file(name), bytes);
    }
    int open(const PublicationBuilder& builder) { return OpenLibrary(write(builder.build().Bytes)); }
    testsupport::TempDir dir;
};

// A string in the directory is a 16-bit little-endian byte count followed by the bytes, with no
// terminator: \"fn\" becomes 02 00 66 6E. The count limits it to 65535 bytes.
QByteArray LibString(const QByteArray& ansi)
{
    char count[2];
    qToLittleEndian(quint16(ansi.size()), count);
    return QByteArray(count, 2) + ansi;
}

// Fixes the byte order whatever the host uses: 9 becomes 09 00 00 00.
QByteArray Int32(qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

} // namespace

TEST_F(RT_LibOpen, OpensEntriesRawAndCompressed)
{
    PublicationBuilder builder;
    builder.header().SplashFile = QStringLiteral("pics\\splash.png");
    builder.header().SplashFlags = 7;
    builder.publication("[PUB]\r\nTITLE=Demo\r\n", true)
        .add(QStringLiteral("texts\\raw.txt"), "raw bytes", ftText)
        .add(QStringLiteral("data\\packed.bin"), QByteArray(5000, 'z'), ftData, true)
        .addImage(QStringLiteral("pics\\logo.png"), "not really a png", 64, 32, true)
        .add(QStringLiteral("empty.txt"), QByteArray(), ftText, true);
    ASSERT_EQ(open(builder), 0) << LibraryErrorText().toStdString();
    EXPECT_TRUE(LibraryOpen());
    EXPECT_TRUE(LibraryErrorText().isEmpty());
    EXPECT_EQ(SplashFile, QStringLiteral("pics\\splash.png"));
    EXPECT_EQ(SplashFlags, 3); // only the low two bits count
    EXPECT_EQ(RunMode, 0);
    EXPECT_FALSE(DebuggerActive);

    // The list runs in reverse directory order.
    const std::vector<LibPtr> entries = LibraryEntries();
    // Five includes the publication text: the list shows it although lookups by name hide it.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.front()->OrigName, QStringLiteral("empty.txt"));
    EXPECT_EQ(entries.back()->OrigName, QStringLiteral("RUNTIME.PUB"));

    // Names are matched without regard to case.
    const LibPtr logo = FindLibraryFile(QStringLiteral("PICS\\LOGO.PNG"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->FileType, ftImage);
    EXPECT_EQ(logo->W, 64);
    EXPECT_EQ(logo->H, 32);
    EXPECT_TRUE(logo->Alpha);
    // OrigSize is 0 for an entry stored raw; packed.bin below, which is compressed, carries its
    // inflated size of 5000 instead.
    EXPECT_EQ(logo->OrigSize, 0);
    EXPECT_FALSE(logo->Extracted);
    EXPECT_EQ(logo->FileName, logo->OrigName);

    QByteArray data;
    EXPECT_EQ(LibraryFileToStream(QStringLiteral("texts\\raw.txt"), data), 0);
    EXPECT_EQ(data, "raw bytes");
    const LibPtr packed = FindLibraryFile(QStringLiteral("data\\packed.bin"));
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->OrigSize, 5000);
    EXPECT_LT(packed->Len, 5000);
    EXPECT_EQ(LibraryFileToStream(QStringLiteral("data\\packed.bin"), data), 0);
    EXPECT_EQ(data, QByteArray(5000, 'z'));
    // The buffer still holds the 5000 bytes of the read before, so an empty result shows that the
    // call replaces the old contents even when there is nothing to deliver.
    EXPECT_EQ(LibraryFileToStream(QStringLiteral("empty.txt"), data), 0);
    EXPECT_TRUE(data.isEmpty());
    // An unknown name gives 1, apart from the 100 with which OpenLibrary reports a file it cannot
    // open.
    EXPECT_EQ(LibraryFileToStream(QStringLiteral("nothing.txt"), data), 1);

    CloseLibrary(false);
    EXPECT_FALSE(LibraryOpen());
    EXPECT_EQ(FindLibraryFile(QStringLiteral("texts\\raw.txt")), nullptr);
    EXPECT_EQ(SplashFile, QStringLiteral("pics\\splash.png")); // header values stay while closed
}

// Covers what counts as the same name: case and the direction of slashes do not matter, the folder
// part does, and of two equal names the one added last is found.
TEST_F(RT_LibOpen, LookupRules)
{
    PublicationBuilder builder;
    builder.publication("text")
        .add(QStringLiteral("dup.txt"), "first")
        .add(QStringLiteral("sub\\dir\\file.txt"), "nested")
        .add(QStringLiteral("DUP.TXT"), "second");
    ASSERT_EQ(open(builder), 0);

    QByteArray data;
    ASSERT_EQ(LibraryFileToStream(QStringLiteral("dup.txt"), data), 0);
    EXPECT_EQ(data, "second"); // the later entry wins
    ASSERT_EQ(LibraryFileToStream(QStringLiteral("sub/dir/FILE.txt"), data), 0);
    EXPECT_EQ(data, "nested");
    // Comparing the pointers shows that both functions return the very same entry.
    EXPECT_EQ(FindLibraryFileByOrigName(QStringLiteral("sub/dir/file.txt")), FindLibraryFile(QStringLiteral("sub\\dir\\file.txt")));
    EXPECT_EQ(FindLibraryFile(QStringLiteral("file.txt")), nullptr);

    EXPECT_EQ(FindLibraryFile(QStringLiteral("RUNTIME.PUB")), nullptr);
    EXPECT_EQ(FindLibraryFileByOrigName(QStringLiteral("runtime.pub")), nullptr);
    // The flag is looked at during each lookup, so changing it takes effect without opening the
    // library again.
    HidePublicationEntry = false;
    ASSERT_NE(FindLibraryFile(QStringLiteral("runtime.pub")), nullptr);
    EXPECT_EQ(LibraryFileToStream(QStringLiteral("RUNTIME.PUB"), data), 0);
    EXPECT_EQ(data, "text");
}

TEST_F(RT_LibOpen, EndMarkerSearch)
{
    // The junk lengths sit around the search limit. With 9993 bytes the 7-byte marker starts
    // 10,000 bytes before the end and is found; with 10,000 it starts at 10,007 and is out of
    // reach. 300 is no multiple of 7, so whole steps alone would miss the marker there.
    struct Case {
        qint64 junk;
        bool opens;
    };
    // Junk bytes match nothing in the marker, so the search steps 7 at a time; the last window
    // examined starts fewer than 10,007 bytes before the end.
    for (const Case& c : { Case { 0, true }, Case { 300, true }, Case { 9993, true }, Case { 10000, false },
             Case { 20000, false } }) {
        PublicationBuilder builder;
        builder.publication("x").trailingJunk(c.junk);
        const QByteArray bytes = builder.build().Bytes;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // The result is the distance from the end of the file back to the marker's first byte,
        // hence the junk plus the marker's own 7 bytes: 300 gives 307. A failed search gives -1.
        EXPECT_EQ(FindLibraryTrailer(buffer), c.opens ? c.junk + 7 : -1) << c.junk;
        EXPECT_EQ(OpenLibrary(write(bytes)), c.opens ? 0 : 100) << c.junk;
    }
    // Files of 0 and 6 bytes are shorter than the marker and must give -1. At 7 bytes the marker
    // is the whole file and is still found, since this function does not look at what precedes it.
    for (const QByteArray& tiny : { QByteArray(), QByteArray("#n%B&e"), QByteArray("#n%B&e)") }) {
        QBuffer buffer;
        buffer.setData(tiny);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(FindLibraryTrailer(buffer), tiny.size() == 7 ? 7 : -1);
    }
}

// Which fields a header holds depends on its run mode and publication kind. Each case writes one
// combination and reads it back, and the entry behind the header proves that the reader took
// exactly as many bytes as were written.
TEST_F(RT_LibOpen, HeaderLayouts)
{
    struct Case {
        const char* what;
        LibraryHeader header;
    };
    LibraryHeader testRun;
    // Mode 3 is the form that carries a start page; the reader reports it as mode 2.
    testRun.RunMode = 3;
    testRun.StartPage = 4;
    testRun.DebugLinkParam = QStringLiteral("link");
    testRun.TestFunctionFolder = QStringLiteral("C:\\fn\\");
    testRun.TestFileFolder = QStringLiteral("C:\\files\\");
    LibraryHeader saver;
    saver.PubKind = 1;
    saver.SplashFile = QStringLiteral("s.png");
    saver.SplashFlags = 1;
    saver.PreviewPicture = QStringLiteral("preview.png");
    LibraryHeader tray;
    tray.PubKind = 2;
    tray.RunMode = 1;
    tray.SplashFile = QStringLiteral("t.png");
    LibraryHeader display;
    display.Display = { true, 1024, 768, 32 };
    display.SplashFlags = 2;

    for (const Case& c : { Case { "test run at page", testRun }, Case { "screen saver", saver },
             Case { "tray", tray }, Case { "display switch", display } }) {
        SCOPED_TRACE(c.what);
        PublicationBuilder builder;
        builder.header() = c.header;
        builder.add(QStringLiteral("after.txt"), "entry after the header");
        ASSERT_EQ(open(builder), 0) << LibraryErrorText().toStdString();
        // Turns the written mode into the one the reader reports: 3 becomes 2, while 0 and 1 stay.
        // Only mode 3 stores a page, so the other cases expect StartPage to be 1.
        const quint8 runMode = c.header.RunMode == 3 ? 2 : c.header.RunMode;
        EXPECT_EQ(RunMode, runMode);
        EXPECT_EQ(StartPage, c.header.RunMode == 3 ? c.header.StartPage : 1);
        EXPECT_EQ(DebuggerActive, runMode != 0);
        EXPECT_EQ(DebugLinkParam, c.header.DebugLinkParam);
        EXPECT_EQ(TestFunctionFolder, c.header.TestFunctionFolder);
        EXPECT_EQ(TestFileFolder, c.header.TestFileFolder);
        EXPECT_EQ(PubKind, c.header.PubKind);
        EXPECT_EQ(SplashFile, c.header.SplashFile);
        EXPECT_EQ(SplashFlags, c.header.SplashFlags);
        // Only kind 1, the screen saver, has a preview picture in its header; for the others the
        // global must be empty, not left over from the case before.
        EXPECT_EQ(PreviewPicture, c.header.PubKind == 1 ? c.header.PreviewPicture : QString());
        EXPECT_EQ(RequestedDisplayMode.Present, c.header.Display.Present);
        EXPECT_EQ(RequestedDisplayMode.Width, c.header.Display.Width);
        EXPECT_EQ(RequestedDisplayMode.Bits, c.header.Display.Bits);
        // One byte too many or too few read from the header would garble this entry's name.
        EXPECT_NE(FindLibraryFile(QStringLiteral("after.txt")), nullptr);
        CloseLibrary(false);
    }
}

TEST_F(RT_LibOpen, HandWrittenScreenSaverDirectory)
{
    // Byte for byte: no display byte for a screen saver, so the count of SplashFile follows
    // the single-instance byte; the preview picture follows the splash flags.
    const QByteArray player(100, 'P');
    const QByteArray data = "DATA";
    // The leading 0 stands in the DirLen field, and the directory follows uncompressed. The record
    // at the end says that a.bin has OrigSize 0, starts at offset 100, right behind the player,
    // and is 4 bytes long.
    const QByteArray directory = Int32(0) + QByteArray("\x03", 1) + Int32(9) + LibString("dbg")
        + LibString("fn") + LibString("files") + LibString("") + QByteArray("\x01\x00", 2) + LibString("s\x80.png")
        + QByteArray("\x07", 1) + LibString("pv.png") + LibString("a.bin") + QByteArray("\x0F", 1) + Int32(0)
        + Int32(100) + Int32(4);
    // The trailer is told where the directory begins: 100 player bytes plus 4 data bytes give 104.
    const QByteArray bytes = player + data + EncodeLibraryTrailer(directory, player.size() + data.size());
    ASSERT_EQ(OpenLibrary(write(bytes)), 0) << LibraryErrorText().toStdString();
    EXPECT_EQ(RunMode, 2);
    EXPECT_EQ(StartPage, 9);
    EXPECT_EQ(DebugLinkParam, QStringLiteral("dbg"));
    EXPECT_EQ(TestFileFolder, QStringLiteral("files"));
    EXPECT_EQ(PubKind, 1);
    EXPECT_FALSE(SingleInstanceFlag);
    // Byte 0x80 is the euro sign in Windows-1252, so a reader that took the name as Latin-1 or
    // UTF-8 would fail here.
    EXPECT_EQ(SplashFile, QStringLiteral("s\u20AC.png")); // ANSI text
    EXPECT_EQ(SplashFlags, 3);
    EXPECT_EQ(PreviewPicture, QStringLiteral("pv.png"));
    QByteArray got;
    EXPECT_EQ(LibraryFileToStream(QStringLiteral("a.bin"), got), 0);
    EXPECT_EQ(got, "DATA");
}

// The hook is called only for a publication whose header sets the single-instance byte, and its
// return value of true ends up in SingleInstanceHandedOver.
TEST_F(RT_LibOpen, SingleInstanceHandOver)
{
    int calls = 0;
    SingleInstanceHandOver = [&] { ++calls; return true; };
    PublicationBuilder plain;
    plain.publication("x");
    ASSERT_EQ(open(plain), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(SingleInstanceHandedOver);

    PublicationBuilder single;
    single.header().SingleInstance = 1;
    single.publication("x");
    ASSERT_EQ(open(single), 0); // reading goes on after the hand-over
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(SingleInstanceFlag);
    EXPECT_TRUE(SingleInstanceHandedOver);
    EXPECT_NE(LibraryEntries().size(), 0u);
}

TEST_F(RT_LibOpen, DamagedFilesFailWithAClearError)
{
    PublicationBuilder good;
    good.publication("[PUB]", true).add(QStringLiteral("a.bin"), QByteArray(3000, 'a'), ftData, true);
    const testsupport::BuiltPublication built = good.build();
    const qint64 size = built.Bytes.size();
    // The file ends with a 4-byte position, the P field, and the 7-byte marker, so that field
    // starts 11 bytes before the end.
    const qint64 pField = size - 11;

    struct Case {
        const char* what;
        std::function<QByteArray()> bytes;
    };
    // Works on a copy, so every case damages the good file in one place only.
    auto patched = [&](qint64 pos, qint32 value) {
        QByteArray b = built.Bytes;
        testsupport::PatchInt32(b, pos, value);
        return b;
    };
    // Changes the last record, that of a.bin, before the directory is encoded. The directory
    // itself stays well formed and only the entry's values are wrong.
    auto recordsEdited = [&](std::function<void(LibraryRecord&)> edit) {
        PublicationBuilder b = good;
        b.editRecords([edit](std::vector<LibraryRecord>& records) { edit(records.back()); });
        return b.build().Bytes;
    };
    // The cases go from the outside in: marker, directory length, compressed directory, position,
    // then single entries. The length 0x7FFFFFFF matters because adding any positive offset to it
    // exceeds 32 bits, so a check done in that width could let it through.
    const Case cases[] = {
        { "empty file", [] { return QByteArray(); } },
        { "no marker", [&] { return built.Bytes.left(size - 1); } },
        { "DirLen beyond the file", [&] { return patched(built.DirPos, qint32(size + 1)); } },
        { "negative DirLen", [&] { return patched(built.DirPos, -5); } },
        { "directory inflates short", [&] { return patched(built.DirPos, qint32(size / 2)); } },
        { "directory cut inside a record", [&] { return patched(built.DirPos, 20); } },
        { "bad zlib data", [&] {
             QByteArray b = built.Bytes;
             // Starts behind the 4-byte DirLen and stops before the P field, so the lengths and
             // the marker stay valid and only inflating the directory can fail.
             for (qint64 i = built.DirPos + 4; i < pField; ++i)
                 b[i] = char(0xFF);
             return b;
         } },
        { "position before the file", [&] { return patched(pField, -1000); } },
        { "position past the trailer", [&] { return patched(pField, qint32(size)); } },
        { "position at the P field", [&] { return patched(pField, qint32(pField - 213)); } },
        { "entry beyond the end", [&] { return recordsEdited([&](LibraryRecord& r) { r.Offset = qint32(size); }); } },
        { "entry longer than the file", [&] { return recordsEdited([](LibraryRecord& r) { r.Len = 0x7FFFFFFF; }); } },
        { "negative offset", [&] { return recordsEdited([](LibraryRecord& r) { r.Offset = -1; }); } },
        { "negative length", [&] { return recordsEdited([](LibraryRecord& r) { r.Len = -1; }); } },
    };
    // A failed open must leave nothing half done: the library counts as closed, no entry is listed
    // and a message is set.
    for (const Case& c : cases) {
        EXPECT_EQ(OpenLibrary(write(c.bytes())), 100) << c.what;
        EXPECT_FALSE(LibraryOpen()) << c.what;
        EXPECT_FALSE(LibraryErrorText().isEmpty()) << c.what;
        EXPECT_TRUE(LibraryEntries().empty()) << c.what;
    }
    EXPECT_EQ(OpenLibrary(dir.file(QStringLiteral("missing"))), 100);
    EXPECT_TRUE(LibraryErrorText().contains(QStringLiteral("missing")));
    // The generic player opens the file it is given: a pipe or a device is refused at once.
    const QString pipe = dir.file(QStringLiteral("pipe"));
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that skipped the check would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& name : { pipe, QStringLiteral("/dev/zero") }) {
        EXPECT_EQ(OpenLibrary(name), 100) << name.toStdString();
        EXPECT_TRUE(LibraryErrorText().contains(QStringLiteral("It is a device, not a file."))) << name.toStdString();
    }
    // A good file still opens afterwards.
    EXPECT_EQ(OpenLibrary(write(built.Bytes)), 0);
}

TEST(RT_LibDisplay, FindDisplayModeTriesLowerDepths)
{
    // Each mode is width, height, depth and refresh rate. Asking for 1024 x 768 at 32 bits with
    // refresh 0, which accepts any rate, falls to the 16-bit mode at index 1; asking for 75 Hz as
    // well rules that one out and falls on to the 8-bit mode at index 2. Size and rate are never
    // relaxed, so 800 x 600 at 75 Hz finds nothing.
    const std::vector<DisplayMode> modes = { { 800, 600, 32, 60 }, { 1024, 768, 16, 60 }, { 1024, 768, 8, 75 } };
    struct Case {
        qint32 w, h, bits, refresh;
        int expected; // index into modes, -1 for none
    };
    for (const Case& c : { Case { 1024, 768, 32, 0, 1 }, Case { 1024, 768, 24, 0, 1 }, Case { 1024, 768, 32, 75, 2 },
             Case { 800, 600, 32, 60, 0 }, Case { 800, 600, 32, 75, -1 }, Case { 640, 480, 32, 0, -1 },
             Case { 1024, 768, 0, 0, -1 } }) {
        const DisplayMode* found = FindDisplayMode(modes, c.w, c.h, c.bits, c.refresh);
        // The function returns a pointer into the vector, so subtracting its start gives the
        // index.
        EXPECT_EQ(found ? int(found - modes.data()) : -1, c.expected) << c.w << "x" << c.h << "x" << c.bits;
    }
}

TEST(RT_LibDisplay, OnlyTheCurrentModeIsOffered)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Qt gives the size in device-independent pixels; the ratio turns it into the real pixels that
    // a display mode is measured in.
    const QSize size = screen->size() * screen->devicePixelRatio();
    // One pixel wider than the screen is a mode that is not on offer, so the request must change
    // nothing.
    ChangeDisplayMode(size.width() + 1, size.height(), screen->depth(), true, 0);
    EXPECT_FALSE(DisplayChanged);
    ChangeDisplayMode(size.width(), size.height(), screen->depth(), true, 0);
    EXPECT_TRUE(DisplayChanged);
    EXPECT_EQ(SavedDisplayMode.Width, size.width());
    // This test does not use the fixture, so no TearDown closes the library for it.
    CloseLibrary(false); // restores the saved mode
    EXPECT_FALSE(DisplayChanged);
}

TEST_F(RT_LibOpen, BehindTheRealPlayer)
{
    PublicationBuilder builder;
    builder.realPlayer().publication("[PUB]", true).add(QStringLiteral("a.txt"), "behind the image");
    const QString path = write(builder.build().Bytes, QStringLiteral("Demo"));
    // Makes sure that a real executable lies in front of the library; with a few filler bytes the
    // test would show nothing new.
    ASSERT_GT(QFileInfo(path).size(), 100000);
    ASSERT_EQ(OpenLibrary(path), 0) << LibraryErrorText().toStdString();
    QByteArray data;
    EXPECT_EQ(LibraryFileToStream(QStringLiteral("a.txt"), data), 0);
    EXPECT_EQ(data, "behind the image");
}
