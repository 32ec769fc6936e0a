/*
 * Checks the GIF reader at three levels: the LZW decoder alone, whole files through
 * DecodeGifFromStream, and files loaded by a TVLImageView. Hand-made files come from BuildGif,
 * which turns GifImage records into bytes by way of Table, PackCodes and SubBlocks, so a test can
 * spoil one detail and keep the rest valid. Other files are written by ImageMagick, whose own
 * decoding serves as the reference. ReadGif runs the decoder and returns the bitmap, the
 * parameters and the two flags, Threw and Aborted, that tell the kinds of failure apart.
 */
#include "pictures/GifLzw.h"
#include "pictures/VL_Gif.h"
#include "tests/pictures/ReaderFixtures.h"
#include "tests/pictures/ToolFixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace readertest;
using tooltest::MagickDecode;
using tooltest::MagickMake;
using tooltest::Pattern;
using tooltest::ToolFolder;

namespace {

// The image index travels in the parameters, which the second function sets. Count may be null; if
// the decoder throws, it keeps the value the caller gave it.
std::unique_ptr<ReadResult> ReadGif(const QByteArray& Bytes, int ImageIndex = 0, qint32* Count = nullptr,
    bool InfoOnly = false)
{
    return RunReader(
        Bytes,
        [Count, InfoOnly](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>&, TProgressRec& Pr) {
            qint32 images = 0;
            DecodeGifFromStream(S, B, images, InfoOnly, Pr, P);
            if (Count)
                *Count = images;
        },
        [ImageIndex](TIOParamsVals& P) { P.GIF_ImageIndex = ImageIndex; });
}

// LZW codes packed least significant bit first, each as wide as a decoder that follows the
// codes reads it (a code after a clear code adds no entry).
QByteArray PackCodes(int Minimum, const std::vector<int>& Codes)
{
    // The clear code comes right after the plain indices and the end code follows it, so the first
    // free entry is clear + 2. With a minimum of 2 these are 4, 5 and 6, and codes start 3 bits
    // wide.
    const int clear = 1 << Minimum;
    int size = Minimum + 1, next = clear + 2;
    bool afterClear = true;
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (int code : Codes) {
        // At most 7 bits are left over from before and a code has at most 12, so 32 bits are
        // ample.
        buffer |= quint32(code) << bits;
        bits += size;
        while (bits >= 8) {
            out.append(char(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
        if (code == clear) {
            size = Minimum + 1;
            next = clear + 2;
            afterClear = true;
        } else if (afterClear) {
            afterClear = false;
        } else if (next < 4096 && ++next == (1 << size) && size < 12) {
            // With a minimum of 2, the codes 4, 1, 2, 3 take 3 bits each. Code 2 moves the next
            // free entry to 7 and code 3 to 8, which no longer fits in 3 bits, so the codes after
            // it take 4. Once the table is full the width stays at 12 until a clear code.
            ++size;
        }
    }
    if (bits > 0)
        out.append(char(buffer & 0xFF));
    return out;
}

// Data as sub-blocks of at most 255 bytes and the terminator.
QByteArray SubBlocks(const QByteArray& Data)
{
    QByteArray out;
    // 400 bytes become blocks of 255 and 145. Empty data gives the terminator alone.
    for (qsizetype i = 0; i < Data.size(); i += 255) {
        const QByteArray part = Data.mid(i, 255);
        out.append(char(part.size())).append(part);
    }
    return out.append('\0');
}

// The defaults make a valid 2 x 2 image: a clear code, the indices 1 2 / 3 0, and the end code.
struct GifImage {
    int X = 0, Y = 0, W = 2, H = 2;
    bool Interlaced = false;
    std::vector<quint32> LocalTable; // 0xRRGGBB; empty: none
    int Minimum = 2;
    std::vector<int> Codes = { 4, 1, 2, 3, 0, 5 };
    int Delay = -1; // >= 0: a graphic control extension before the image
    // Written only when Delay is at least 0, because both values share one extension.
    int Transparent = -1;
};

// A field of n stands for 2 << n entries, so five colours need n = 2, a table of 8. Callers handle
// an empty table themselves, as the field cannot express it.
int TableSizeField(size_t Count)
{
    int n = 0;
    while ((2u << n) < Count)
        ++n;
    return n;
}

// A colour table padded with black to the size its size field gives.
QByteArray Table(const std::vector<quint32>& Colors)
{
    QByteArray t;
    for (quint32 c : Colors)
        t.append(char(c >> 16)).append(char(c >> 8)).append(char(c));
    // Five colours fill 15 of the 24 bytes that a table of 8 takes, so 9 zero bytes follow.
    if (!Colors.empty())
        t.append(QByteArray(3 * (2 << TableSizeField(Colors.size())) - t.size(), '\0'));
    return t;
}

QByteArray BuildGif(const std::vector<quint32>& Global, const std::vector<GifImage>& Images,
    const char* Version = "GIF89a", int ScreenW = 10, int ScreenH = 8)
{
    QByteArray b(Version);
    Put16(b, quint32(ScreenW));
    Put16(b, quint32(ScreenH));
    // The top bit announces the global table, so four colours give 0x81. The next byte names entry
    // 1 as the background colour.
    b.append(char(Global.empty() ? 0 : 0x80 | TableSizeField(Global.size()))).append(char(1)).append(char(0));
    b += Table(Global);
    for (const GifImage& i : Images) {
        if (i.Delay >= 0) {
            // The last of these bytes is the length of what follows: the flags, two bytes of delay
            // and the transparent index. A zero then closes the extension.
            b += QByteArray::fromHex("21F904");
            b.append(char(i.Transparent >= 0 ? 1 : 0));
            Put16(b, quint32(i.Delay));
            b.append(char(i.Transparent >= 0 ? i.Transparent : 0)).append('\0');
        }
        b.append(',');
        for (int v : { i.X, i.Y, i.W, i.H })
            Put16(b, quint32(v));
        // Bit 0x40 marks interlaced rows and 0x80 a local table, whose size field sits in the low
        // bits.
        b.append(char((i.Interlaced ? 0x40 : 0) | (i.LocalTable.empty() ? 0 : 0x80 | TableSizeField(i.LocalTable.size()))));
        b += Table(i.LocalTable);
        b.append(char(i.Minimum));
        b += SubBlocks(PackCodes(i.Minimum, i.Codes));
    }
    return b.append(';');
}

// Fills a table of four exactly, so the default image comes out as green, blue / white, red.
const std::vector<quint32> Four = { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF };

} // namespace

// Files written by ImageMagick, decoded by it and by us, compared pixel for pixel.
TEST(GifReader, MatchesImageMagick)
{
    ToolFolder folder;
    // The three sizes differ, so reading the wrong frame already shows in the width and height.
    const QImage a = Pattern(37, 23), b = Pattern(16, 9).mirrored(true, false), c = Pattern(11, 30);
    struct Case {
        const char* Name;
        QList<QImage> Sources;
        QStringList Arguments;
        QString Prefix;
        int Index;
        int Bits;
        bool Interlaced;
    };
    const Case cases[] = {
        { "2 colours", { a }, { "%0", "-colors", "2" }, {}, 0, 1, false },
        { "4 colours", { a }, { "%0", "-colors", "4" }, {}, 0, 2, false },
        { "16 colours", { a }, { "%0", "-colors", "16" }, {}, 0, 4, false },
        { "256 colours", { a }, { "%0", "-colors", "256" }, {}, 0, 8, false },
        { "interlaced", { c }, { "%0", "-colors", "64", "-interlace", "GIF" }, {}, 0, 6, true },
        { "version 87a", { a }, { "%0", "-colors", "32" }, "gif87:", 0, 5, false },
        { "transparent colour", { a }, { "%0", "-colors", "8", "-transparent", "#FFFFFF" }, {}, 0, 3, false },
        // Later frames of different colours carry local tables; the third sits at an offset.
        { "third frame, local table", { a, b, c }, { "%0", "%1", "-page", "+5+3", "%2", "-colors", "32" }, {}, 2, 5, false },
        { "second frame", { a, b, c }, { "%0", "%1", "%2", "-colors", "128" }, {}, 1, 7, false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        const QByteArray file = MagickMake(folder, k.Sources, k.Arguments, QStringLiteral("out.gif"), k.Prefix);
        const QImage reference = MagickDecode(folder.Path(QStringLiteral("out.gif")), k.Index);
        qint32 count = 0;
        auto r = ReadGif(file, k.Index, &count);
        ASSERT_FALSE(r->Threw);
        ASSERT_FALSE(r->Aborted);
        // Every image in the file is counted, including those after the chosen one.
        EXPECT_EQ(count, k.Sources.size());
        EXPECT_EQ(r->Params().Width, reference.width());
        EXPECT_EQ(r->Params().Height, reference.height());
        // ImageMagick may settle on fewer colours than it was asked for, so the depth is only an
        // upper limit.
        EXPECT_LE(r->Params().BitsPerSample, k.Bits);
        EXPECT_EQ(r->Params().ColorMapCount, 1 << r->Params().BitsPerSample);
        EXPECT_EQ(r->Params().GIF_Interlaced, k.Interlaced);
        EXPECT_EQ(r->Params().GIF_Version, QString::fromLatin1(file.left(6)));
        EXPECT_EQ(Pixels(r->Bitmap), Pixels(reference));
    }
}

TEST(GifReader, ParametersOfTheChosenImage)
{
    // The delays and transparent indices all differ, so a value taken from another image's
    // extension is caught.
    GifImage first, second, third;
    first.Delay = 5;
    second.Delay = 7;
    second.Transparent = 1;
    third.X = 3;
    third.Y = 4;
    third.Delay = 12;
    third.Transparent = 2;
    third.LocalTable = { 0x111111, 0x222222, 0x333333, 0x444444, 0x555555 };
    // The 87a signature goes with control extensions here, and their delays and transparent
    // colours are still expected to be read.
    const QByteArray file = BuildGif(Four, { first, second, third }, "GIF87a");
    qint32 count = 0;
    auto r = ReadGif(file, 2, &count);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(count, 3);
    const TIOParamsVals& p = r->Params();
    EXPECT_EQ(p.GIF_Version, QStringLiteral("GIF87a"));
    EXPECT_EQ(p.GIF_WinWidth, 10);
    EXPECT_EQ(p.GIF_WinHeight, 8);
    EXPECT_EQ(p.GIF_Background, (TRGB { 0, 255, 0 })); // entry 1 of the global table
    EXPECT_EQ(p.GIF_XPos, 3);
    EXPECT_EQ(p.GIF_YPos, 4);
    EXPECT_EQ(p.GIF_DelayTime, 12);
    EXPECT_TRUE(p.GIF_FlagTranspColor);
    EXPECT_EQ(p.GIF_TranspColor, (TRGB { 0x33, 0x33, 0x33 })); // from the local table
    // The five local colours were padded to 8 entries, which gives 3 bits; the global table would
    // give 2.
    EXPECT_EQ(p.BitsPerSample, 3);
    EXPECT_EQ(p.ColorMapCount, 8);
    // Drawn at its own size, without the screen offset: indices 1 2 / 3 0 of the local table.
    EXPECT_EQ(Pixels(r->Bitmap), (std::vector<quint32> { 0x222222, 0x333333, 0x444444, 0x111111 }));
    EXPECT_EQ(r->Bitmap.PixelFormat(), pf24bit);

    auto info = ReadGif(file, 1, nullptr, true);
    EXPECT_EQ(info->Params().GIF_DelayTime, 7);
    // This image has no local table, so its index 1 is looked up in the global one.
    EXPECT_EQ(info->Params().GIF_TranspColor, (TRGB { 0, 255, 0 }));
    // Asking for information only fills in the parameters and leaves the bitmap empty.
    EXPECT_EQ(info->Bitmap.Width(), 0);
}

TEST(GifReader, TwoColourTables)
{
    GifImage image;
    // Code 6 is the first entry the decoder adds, the pair 1 0, so the pixels are 1 0 / 1 0. The
    // minimum code size stays at 2 although there are only two colours.
    image.Codes = { 4, 1, 0, 6, 5 };
    auto bw = ReadGif(BuildGif({ 0x000000, 0xFFFFFF }, { image }));
    EXPECT_EQ(bw->Bitmap.PixelFormat(), pf1bit);
    EXPECT_EQ(Pixels(bw->Bitmap), (std::vector<quint32> { 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000 }));
    auto wb = ReadGif(BuildGif({ 0xFFFFFF, 0x000000 }, { image }));
    // Only a table with black first becomes a one-bit bitmap. With white first the colours are
    // kept by using 24 bits.
    EXPECT_EQ(wb->Bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(Pixels(wb->Bitmap), (std::vector<quint32> { 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF }));
}

TEST(GifLzw, InterlacedRowsComeInPassOrder)
{
    // One pixel a row, each row's index its place in the data: 20 rows.
    std::vector<int> codes;
    // A clear code before each index keeps the table empty, so the codes stay 9 bits wide and each
    // one is simply its row number.
    for (int i = 0; i < 20; ++i)
        codes.insert(codes.end(), { 256, i });
    codes.push_back(257);
    QByteArray data = QByteArray(1, char(8)) + SubBlocks(PackCodes(8, codes));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The filler is no valid row number, so a row that was never written fails the comparison.
    std::vector<quint8> pixels(20, 0xEE);
    // The row count comes before the width in this call.
    ASSERT_TRUE(DecodeGifLzw(buffer, 20, 1, pixels.data(), true));
    // Four passes: every eighth row from 0, every eighth from 4, every fourth from 2 and every
    // second from 1. The fourth data row, for example, lands in row 4.
    const int order[] = { 0, 8, 16, 4, 12, 2, 6, 10, 14, 18, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19 };
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(pixels[size_t(order[i])], i) << "data row " << i;
}

TEST(GifLzw, RejectedData)
{
    // A full table must be followed by a clear code: 4093 codes equal to the next free one.
    std::vector<int> full = { 4, 0 };
    // Each code names the entry it is about to create, the previous string plus its own first
    // pixel: 6 is two zeros, 7 is three, and 4095 takes the last place in the table.
    for (int next = 6; next < 4096; ++next)
        full.push_back(next);
    // Copied before either list gets its ending, so the two differ only in the clear code after
    // the full table.
    std::vector<int> fullThenClear = full;
    fullThenClear.insert(fullThenClear.end(), { 4, 1, 5 });
    full.insert(full.end(), { 1, 5 });
    struct Case {
        const char* Name;
        int Minimum;
        std::vector<int> Codes;
        bool Accepted;
    };
    // After 4, 1 the next free entry is 6, so 7 refers to nothing and is refused. Data that merely
    // stops early is accepted, but a clear code followed at once by the end code is not.
    const Case cases[] = {
        { "clear then end", 2, { 4, 5 }, false },
        { "code above the next free", 2, { 4, 1, 7 }, false },
        { "table full, no clear", 2, full, false },
        { "table full, then a clear", 2, fullThenClear, true },
        { "minimum code size 1", 1, { 2, 1, 3 }, false },
        { "minimum code size 10", 10, { 1024, 1, 1025 }, false },
        { "ends before the end code", 2, { 4, 1, 2 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray data = QByteArray(1, char(c.Minimum)) + SubBlocks(PackCodes(c.Minimum, c.Codes)) + "tail";
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        // The full table stands for millions of pixels, far more than fit here, so the accepted
        // case also requires the decoder to drop the surplus and not write past the end.
        std::vector<quint8> pixels(64 * 64);
        EXPECT_EQ(DecodeGifLzw(buffer, 64, 64, pixels.data(), false), c.Accepted);
        if (!c.Accepted) {
            EXPECT_EQ(buffer.pos(), 0); // put back where the data began
        }
    }
    GifImage bad;
    bad.Codes = { 4, 5 };
    // Data the LZW decoder refuses surfaces as the abort flag and not as an exception.
    EXPECT_TRUE(ReadGif(BuildGif(Four, { bad }))->Aborted);
}

// The picture holder chooses the reader by extension and by content, and a multi-frame file
// shows its first frame at the frame's own size.
TEST(GifReader, ReadByThePictureHolder)
{
    GifImage frame;
    frame.X = 4;
    frame.Y = 2;
    const QByteArray file = BuildGif(Four, { frame, GifImage {} }, "GIF89a", 40, 30);
    ToolFolder folder;
    TVLImageView byName;
    // The extension is in capitals, so the choice by name must not depend on case.
    byName.LoadFromFile(folder.Write(QStringLiteral("frames.GIF"), file));
    EXPECT_FALSE(byName.BadImage());
    EXPECT_EQ(byName.ImageWidth(), 2);
    EXPECT_EQ(byName.ImageHeight(), 2);
    QByteArray bytes = file;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView byContent;
    // A stream carries no file name, so only the content can identify the format.
    byContent.LoadFromStream(buffer);
    EXPECT_EQ(byContent.Params().FileType, pftGIF);
    EXPECT_EQ(Pixels(byContent.Bitmap()), (std::vector<quint32> { 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFF0000 }));
}

// Hostile files end in an exception (the holder's failure picture), the abort flag or a clean
// read, never in a crash, a hang or an allocation beyond what the file can fill (run under
// ASan).
TEST(GifReader, HostileFiles)
{
    enum Outcome { Throws, Aborts, Reads };
    struct Case {
        const char* Name;
        QByteArray Bytes;
        Outcome Expected;
    };
    // The header takes 13 bytes and the table 12, so the image descriptor starts at byte 25. The
    // cuts below rely on this: 16 falls in the table and 28 in the descriptor. Dropping the last 3
    // bytes loses only the end code from the image data, not a pixel.
    const QByteArray good = BuildGif(Four, { GifImage {} });
    GifImage huge, zero, tooMany, noTable, pastTable, lzwHuge;
    huge.W = huge.H = 65535;
    huge.Codes = { 4, 1, 6, 7, 8, 9, 10, 11, 12 };
    zero.W = 0;
    tooMany.Codes.assign(400, 0);
    // One clear code and 399 pixels for a picture of four, with no end code.
    tooMany.Codes.front() = 4;
    pastTable.Minimum = 8;
    // The indices 200, 201 and 255 lie far beyond the four colours, and the fourth pixel has no
    // data at all.
    pastTable.Codes = { 256, 200, 201, 255, 257 };
    // 64 KB of maximal codes declare a picture they could fill: read, within the budget.
    lzwHuge.W = lzwHuge.H = 4000;
    lzwHuge.Codes = { 4, 0 };
    // Code n stands for n - 4 zeros here, so one round gives about 8.4 million pixels and two are
    // enough for the 16 million declared.
    for (int k = 0; k < 4; ++k) {
        for (int next = 6; next < 4096; ++next)
            lzwHuge.Codes.push_back(next);
        // The table is full after each round and has to be cleared before the next can start.
        lzwHuge.Codes.insert(lzwHuge.Codes.end(), { 4, 0 });
    }
    // A file that breaks off before the global table is complete is aborted. Once that table has
    // been read, a cut counts as a clean read, even inside the first descriptor.
    const std::vector<Case> cases = {
        { "not a GIF", QByteArray("GAF") + good.mid(3), Aborts },
        { "header only", good.left(13), Aborts },
        { "cut in the global table", good.left(16), Aborts },
        { "cut in the descriptor", good.left(28), Reads },
        { "cut in the image data", good.left(good.size() - 3), Reads },
        { "no trailer", good.left(good.size() - 1), Reads },
        { "65535 x 65535 from a few codes", BuildGif(Four, { huge }), Throws },
        { "zero width", BuildGif(Four, { zero }), Throws },
        { "more pixels than the picture", BuildGif(Four, { tooMany }), Reads },
        { "no colour table at all", BuildGif({}, { noTable }), Reads },
        { "indices past the table", BuildGif(Four, { pastTable }), Reads },
        { "stray bytes between blocks", good.left(good.size() - 1) + "xyz\x01;", Reads },
        { "extension without an end", good.left(good.size() - 1) + QByteArray::fromHex("21FE05") + "abc", Reads },
        { "4000 x 4000 from 24 KB of long codes", BuildGif(Four, { lzwHuge }), Reads },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = ReadGif(c.Bytes);
        // Both flags are compared, so Reads requires that neither is set.
        EXPECT_EQ(r->Threw, c.Expected == Throws);
        EXPECT_EQ(r->Aborted, c.Expected == Aborts);
    }
    // An image index past the last image leaves the bitmap untouched.
    auto past = ReadGif(good, 5);
    EXPECT_FALSE(past->Aborted);
    EXPECT_EQ(past->Bitmap.Width(), 0);
}
