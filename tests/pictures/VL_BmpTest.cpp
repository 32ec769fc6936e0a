/*
 * Tests the BMP and ICO decoders on files assembled byte by byte. A test builds a BmpSpec or an
 * icon directory, turns it into bytes, and sends them through ReadBmp or ReadIco, which catch the
 * decoder's exceptions and collect its output. Well-formed files are compared with Qt, with
 * ImageMagick or with pixels worked out by hand. Damaged files are checked just for how they end:
 * by exception, by abort flag or by a clean read.
 */
#include "pictures/VL_Bmp.h"
#include "tests/pictures/ReaderFixtures.h"
#include "tests/pictures/ToolFixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

using namespace readertest;

namespace {

// The alpha argument is not passed on, as the BMP decoder takes none, so Alpha in the result stays
// null.
std::unique_ptr<ReadResult> ReadBmp(const QByteArray& Bytes)
{
    return RunReader(Bytes, [](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>&,
                                TProgressRec& Pr) { DecodeBmpFromStream(S, B, 0, P, Pr, false); });
}

// Prepare sets parameters before decoding starts, which is how a test chooses the icon background.
std::unique_ptr<ReadResult> ReadIco(const QByteArray& Bytes, const std::function<void(TIOParamsVals&)>& Prepare = {})
{
    return RunReader(
        Bytes,
        [](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>& A, TProgressRec& Pr) {
            DecodeIcoFromStream(S, B, P, false, Pr, A);
        },
        Prepare);
}

// Keeps the low 8 bits, so 200 gives the byte 0xC8. Building streams from these avoids string
// literals that would end at a zero byte.
QByteArray Byte(int V) { return QByteArray(1, char(V)); }

const std::vector<quint32> Colors16 = { 0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
    0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF };

// Despite the name the entries are coloured: red falls, green rises and blue rises at half speed,
// so entry 10 is 0xF50A05. All entries differ, which exposes a wrong index or swapped channels,
// and none is black, which the RLE comparison relies on.
std::vector<quint32> Gray256()
{
    std::vector<quint32> p;
    for (quint32 i = 0; i < 256; ++i)
        p.push_back(((255 - i) << 16) | (i << 8) | (i / 2));
    return p;
}

struct BmpCase {
    const char* Name;
    BmpSpec Spec;
};

// Fields without a parameter keep the defaults of BmpSpec. ColorsUsed therefore stays 0, which
// means a full table for palette depths. Extra goes between header and colour table.
BmpSpec Make(int W, int H, int Bits, quint32 Compression, QByteArray Table, QByteArray Pixels,
    quint32 HeaderSize = 40, QByteArray Extra = {})
{
    BmpSpec s;
    s.Width = W;
    s.Height = H;
    s.Bits = Bits;
    s.Compression = Compression;
    s.ColorTable = Table;
    s.Pixels = Pixels;
    s.HeaderSize = HeaderSize;
    s.Extra = Extra;
    return s;
}

// Twelve bytes in the order red, green, blue, as bit-field compression expects them right behind a
// 40-byte header.
QByteArray Masks(quint32 R, quint32 G, quint32 B)
{
    QByteArray m;
    Put32(m, R);
    Put32(m, G);
    Put32(m, B);
    return m;
}

std::vector<BmpCase> ReferenceCases()
{
    // An odd width makes most depths need row padding: 13 pixels take 2 bytes at 1 bit, 7 at 4
    // bits, 13 at 8 bits and 39 at 24 bits, each filled up to a multiple of 4 by Rows.
    const int W = 13, H = 5;
    auto bytesRow = [](int Count, const std::function<int(int)>& F) {
        QByteArray r;
        for (int i = 0; i < Count; ++i)
            r.append(char(F(i)));
        return r;
    };
    std::vector<BmpCase> cases;
    cases.push_back({ "1-bit white-black", Make(W, H, 1, 0, Palette4({ 0xFFFFFF, 0x000000 }),
        Rows(H, [&](int y) { return bytesRow(2, [&](int i) { return 0x5A ^ (y * 37 + i); }); })) });
    cases.push_back({ "4-bit", Make(W, H, 4, 0, Palette4(Colors16),
        Rows(H, [&](int y) { return bytesRow(7, [&](int i) { return (i * 31 + y * 17) & 0xFF; }); })) });
    cases.push_back({ "8-bit", Make(W, H, 8, 0, Palette4(Gray256()),
        Rows(H, [&](int y) { return bytesRow(W, [&](int i) { return (i * 19 + y * 41) & 0xFF; }); })) });
    // Masking with 0x7F clears the top bit of both bytes, so the bit of a 5-5-5 pixel that belongs
    // to no colour stays 0.
    cases.push_back({ "16-bit 5-5-5", Make(W, H, 16, 0, {},
        Rows(H, [&](int y) { return bytesRow(2 * W, [&](int i) { return (i * 53 + y * 7) & 0x7F; }); })) });
    cases.push_back({ "16-bit 5-6-5 bit fields", Make(W, H, 16, 3, {},
        Rows(H, [&](int y) { return bytesRow(2 * W, [&](int i) { return (i * 53 + y * 7) & 0xFF; }); }),
        40, Masks(0xF800, 0x07E0, 0x001F)) });
    cases.push_back({ "24-bit", Make(W, H, 24, 0, {},
        Rows(H, [&](int y) { return bytesRow(3 * W, [&](int i) { return (i * 11 + y * 29) & 0xFF; }); })) });
    cases.push_back({ "32-bit", Make(W, H, 32, 0, {},
        Rows(H, [&](int y) { return bytesRow(4 * W, [&](int i) { return (i * 13 + y * 5) & 0xFF; }); })) });
    // The 12-byte header goes with colour table entries of 3 bytes, without the fourth byte that
    // Palette4 adds, so the table is built here.
    cases.push_back({ "OS/2 core header 8-bit", [&] {
        QByteArray table;
        for (quint32 c : Gray256())
            table.append(char(c & 0xFF)).append(char((c >> 8) & 0xFF)).append(char(c >> 16));
        return Make(W, H, 8, 0, table,
            Rows(H, [&](int y) { return bytesRow(W, [&](int i) { return (i * 7 + y) & 0xFF; }); }), 12);
    }() });
    cases.push_back({ "124-byte header 24-bit", Make(W, H, 24, 0, {},
        Rows(H, [&](int y) { return bytesRow(3 * W, [&](int i) { return (i * 3 + y * 90) & 0xFF; }); }), 124) });
    {
        // RLE8: runs, an absolute run of 3 (padded), an absolute run of 4, a delta.
        QByteArray rle;
        // First file row: a run of 5, absolute runs of 3 and 4, and a run of 1 make exactly 13
        // pixels. The zero after 2, 3, 4 is the padding byte, and the closing pair of zeros ends
        // the line.
        rle += Byte(5) + Byte(1) + Byte(0) + Byte(3) + Byte(2) + Byte(3) + Byte(4) + Byte(0) + Byte(0) + Byte(4)
            + Byte(5) + Byte(6) + Byte(7) + Byte(8) + Byte(1) + Byte(9) + Byte(0) + Byte(0);
        rle += Byte(13) + Byte(10) + Byte(0) + Byte(0);
        // The delta moves 4 right and 1 up, from the start of file row 2 to column 4 of row 3,
        // where a run of 3 follows. Row 2 and the columns jumped over are never set.
        rle += Byte(0) + Byte(2) + Byte(4) + Byte(1) + Byte(3) + Byte(11) + Byte(0) + Byte(0);
        rle += Byte(2) + Byte(12) + Byte(0) + Byte(1);
        BmpSpec s = Make(W, H, 8, 1, Palette4(Gray256()), rle);
        cases.push_back({ "RLE8", s });
    }
    {
        QByteArray rle;
        // Counts are pixels, two to a byte. Byte 0x12 repeated for 7 pixels gives 1, 2, 1, 2, 1,
        // 2, 1; the absolute run takes 3, 4, 5, 6, 7 from three bytes plus one of padding; a
        // single 0xA completes the 13.
        rle += Byte(7) + Byte(0x12) + Byte(0) + Byte(5) + Byte(0x34) + Byte(0x56) + Byte(0x70) + Byte(0) + Byte(1)
            + Byte(0xAB) + Byte(0) + Byte(0);
        rle += Byte(13) + Byte(0xCD) + Byte(0) + Byte(0) + Byte(4) + Byte(0xEF) + Byte(0) + Byte(1);
        cases.push_back({ "RLE4", Make(W, H, 4, 2, Palette4(Colors16), rle) });
    }
    return cases;
}

} // namespace

TEST(BmpReader, MatchesQtOnEveryForm)
{
    for (const BmpCase& c : ReferenceCases()) {
        SCOPED_TRACE(c.Name);
        const QByteArray file = BuildBmp(c.Spec);
        const QImage reference = QImage::fromData(file, "BMP");
        ASSERT_FALSE(reference.isNull());
        auto r = ReadBmp(file);
        ASSERT_FALSE(r->Threw);
        ASSERT_FALSE(r->Aborted);
        // Equal sizes have to be certain before the RLE branch below, which indexes both pixel
        // lists by the length of one.
        ASSERT_EQ(r->Bitmap.Width(), reference.width());
        ASSERT_EQ(r->Bitmap.Height(), reference.height());
        if (c.Spec.Compression == 1 || c.Spec.Compression == 2) {
            // Pixels a run never set are undefined in the format; compare only the runs.
            const auto ours = Pixels(r->Bitmap), ref = Pixels(reference);
            int compared = 0;
            // Black on either side is taken as never set and skipped. That loses no real pixel,
            // since the streams use no black palette entry.
            for (size_t i = 0; i < ours.size(); ++i)
                if (ours[i] != 0 && ref[i] != 0) {
                    EXPECT_EQ(ours[i], ref[i]) << "pixel " << i;
                    ++compared;
                }
            // Guards against a comparison that passes because it skipped nearly everything. The
            // RLE8 stream sets 13 + 13 + 3 + 2 = 31 pixels and the RLE4 stream 13 + 13 + 4 = 30.
            EXPECT_GT(compared, 20);
        } else {
            EXPECT_EQ(Pixels(r->Bitmap), Pixels(reference));
        }
    }
}

TEST(BmpReader, TopDownRowsAreTakenInOrder)
{
    // File row 0 is red and row 1 blue, in blue-green-red byte order. The explicit length 6 is
    // needed because the literals contain zero bytes.
    BmpSpec s = Make(2, 2, 24, 0, {}, Rows(2, [](int y) {
        return y == 0 ? QByteArray("\x00\x00\xFF\x00\x00\xFF", 6) : QByteArray("\xFF\x00\x00\xFF\x00\x00", 6);
    }));
    // A negative height marks rows stored from the top. The reader must report 2 as the height and
    // show red first; taken bottom-up, blue would come first.
    s.Height = -2;
    auto r = ReadBmp(BuildBmp(s));
    ASSERT_FALSE(r->Threw);
    EXPECT_EQ(r->Params().Height, 2);
    EXPECT_EQ(Pixels(r->Bitmap), (std::vector<quint32> { 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF }));
}

TEST(BmpReader, ParametersFromTheHeaders)
{
    struct Case {
        quint32 HeaderSize;
        TIOBMPVersion Version;
    };
    // The header size alone tells the versions apart here; 108 and 124 bytes share one value.
    for (const Case& c : { Case { 12, ioBMP_BMOS2V1 }, Case { 40, ioBMP_BM3 }, Case { 64, ioBMP_BMOS2V2 },
             Case { 108, ioBMP_BM }, Case { 124, ioBMP_BM } }) {
        SCOPED_TRACE(c.HeaderSize);
        BmpSpec s = Make(3, 2, 8, 0, {}, Rows(2, [](int) { return QByteArray(3, '\1'); }), c.HeaderSize);
        // Colours used 0 with 8 bits: 256 entries, read right behind the header.
        QByteArray table;
        // Entry i is the grey i, i, i, with 3 bytes behind a core header and 4 behind the others.
        // The pixels all hold index 1, so a wrong entry size or table position would not give
        // 0x010101.
        for (int i = 0; i < 256; ++i)
            table += c.HeaderSize == 12 ? QByteArray(3, char(i)) : QByteArray(3, char(i)) + '\0';
        s.ColorTable = table;
        auto r = ReadBmp(BuildBmp(s));
        ASSERT_FALSE(r->Threw);
        EXPECT_EQ(r->Params().BMP_Version, c.Version);
        EXPECT_EQ(r->Params().ColorMapCount, 256);
        EXPECT_EQ(Pixels(r->Bitmap)[0], 0x010101u);
        // 3780 pixels a metre times 0.0254 is 96.01, rounded to 96. The core header has no
        // resolution field, so the screen's value is expected.
        EXPECT_EQ(r->Params().DpiX, c.HeaderSize == 12 ? ScreenDpiX : 96);
    }
}

TEST(BmpReader, TwoColourPalettes)
{
    // The one byte 0x0F gives four 0 bits and then four 1 bits, so pixel 0 shows the first palette
    // entry and pixel 7 the second.
    auto read = [](std::vector<quint32> Palette) {
        BmpSpec s = Make(8, 1, 1, 0, Palette4(Palette), Rows(1, [](int) { return QByteArray("\x0F", 1); }));
        return Pixels(ReadBmp(BuildBmp(s))->Bitmap);
    };
    const std::vector<quint32> whiteFirst = read({ 0xFFFFFF, 0x000000 });
    EXPECT_EQ(whiteFirst[0], 0xFFFFFFu); // a 0 bit shows white
    EXPECT_EQ(whiteFirst[7], 0x000000u);
    // Any other two colours show as they are.
    const std::vector<quint32> other = read({ 0x0000FF, 0x00FF00 });
    EXPECT_EQ(other[0], 0x0000FFu);
    EXPECT_EQ(other[7], 0x00FF00u);
}

// Bit-field and palette forms that other programs write, each decoded by ImageMagick too.
TEST(BmpReader, BitFieldsAndColouredPalettesMatchImageMagick)
{
    const int W = 7, H = 3;
    auto bytesRow = [](int Count, const std::function<int(int)>& F) {
        QByteArray r;
        for (int i = 0; i < Count; ++i)
            r.append(char(F(i)));
        return r;
    };
    struct Case {
        const char* Name;
        BmpSpec Spec;
        int Tolerance = 0; // ImageMagick fills the low bits of fields narrower than 8 bits
    };
    const std::vector<Case> cases = {
        // Red, green and blue in the three high bytes; the low byte is not a colour.
        { "32-bit bit fields, red highest", Make(W, H, 32, 3, {},
            Rows(H, [&](int y) { return bytesRow(4 * W, [&](int i) { return (i * 29 + y * 71) & 0xFF; }); }),
            40, Masks(0xFF000000, 0x00FF0000, 0x0000FF00)) },
        { "32-bit bit fields, blue highest", Make(W, H, 32, 3, {},
            Rows(H, [&](int y) { return bytesRow(4 * W, [&](int i) { return (i * 43 + y * 13) & 0xFF; }); }),
            40, Masks(0x0000FF00, 0x00FF0000, 0xFF000000)) },
        // The masks stand right after the header, the 256-entry table behind them.
        { "16-bit 5-6-5 with a colour table", Make(W, H, 16, 3, Palette4(Gray256()),
            Rows(H, [&](int y) { return bytesRow(2 * W, [&](int i) { return (i * 53 + y * 7) & 0xFF; }); }),
            40, Masks(0xF800, 0x07E0, 0x001F)), 7 },
        { "1-bit blue and green", Make(W, H, 1, 0, Palette4({ 0x0000FF, 0x00FF00 }),
            Rows(H, [&](int y) { return bytesRow(1, [&](int) { return 0x5A ^ (y * 37); }); })) },
    };
    // The folder lives as long as the test, and every case overwrites the same case.bmp in it.
    tooltest::ToolFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray file = BuildBmp(c.Spec);
        const QImage reference = tooltest::MagickDecode(folder.Write(QStringLiteral("case.bmp"), file));
        auto r = ReadBmp(file);
        ASSERT_FALSE(r->Threw);
        ASSERT_FALSE(r->Aborted);
        const std::vector<quint32> ours = Pixels(r->Bitmap), expected = Pixels(reference);
        ASSERT_EQ(ours.size(), expected.size());
        // Collects the largest difference in any channel of any pixel. A full 5-bit field shifted
        // up gives 248 where a filled one gives 255, hence the tolerance of 7 for the 16-bit case;
        // the other cases must match exactly.
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            for (int shift : { 0, 8, 16 })
                worst = std::max(worst, std::abs(int((ours[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF)));
        EXPECT_LE(worst, c.Tolerance);
    }
}

TEST(BmpReader, RleAbsoluteRunsArePaddedToWords)
{
    // Absolute runs of 3 and 4 pixels both take 6 bytes; the codes after them must still line up.
    QByteArray rle = Byte(0) + Byte(3) + Byte(1) + Byte(2) + Byte(3) + Byte(0) + Byte(0) + Byte(4) + Byte(4)
        + Byte(5) + Byte(6) + Byte(7) + Byte(1) + Byte(8) + Byte(0) + Byte(1);
    // Eight pixels in one row: 3 and 4 from the absolute runs and 1 from the last run, with
    // indices 1 to 8 in order.
    auto r = ReadBmp(BuildBmp(Make(8, 1, 8, 1, Palette4(Gray256()), rle)));
    ASSERT_FALSE(r->Threw);
    const auto px = Pixels(r->Bitmap);
    const auto pal = Gray256();
    // Pixel i must show entry i + 1. If the padding after 1, 2, 3 were not skipped, it would pair
    // with the next zero and read as an end of line.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(px[size_t(i)], pal[size_t(i + 1)]) << i;
}

namespace {

// An icon directory over images given as (entry width, height, colour count, bits, data).
struct IconImage {
    // These are the values the directory claims and need not agree with Data. Width, height and
    // colour count are stored in one byte each, so they have to fit in it.
    int W, H, Colors, Bits;
    QByteArray Data;
};

QByteArray BuildIco(const std::vector<IconImage>& Images)
{
    QByteArray dir;
    Put16(dir, 0);
    Put16(dir, 1);
    Put16(dir, quint32(Images.size()));
    // Image data starts behind the 6-byte header and 16 bytes for each entry: with three images
    // the first lies at 6 + 48 = 54. Each later offset adds the size of the image before it.
    quint32 offset = quint32(6 + 16 * Images.size());
    QByteArray data;
    for (const IconImage& im : Images) {
        dir += Byte(im.W) + Byte(im.H) + Byte(im.Colors) + Byte(0);
        Put16(dir, 1);
        Put16(dir, quint32(im.Bits));
        Put32(dir, quint32(im.Data.size()));
        Put32(dir, offset);
        offset += quint32(im.Data.size());
        data += im.Data;
    }
    return dir + data;
}

// The image data of an icon: header (height doubled), colour table, colour rows, mask rows.
QByteArray IconData(int W, int H, int Bits, const QByteArray& Table, const std::function<QByteArray(int)>& Row,
    const std::function<QByteArray(int)>& MaskRow)
{
    // Icon images carry no file header, so the 14 bytes that BuildBmp puts in front are cut off.
    // The doubled height counts colour rows and mask rows together, and Rows pads both kinds to 4
    // bytes.
    BmpSpec s = Make(W, H * 2, Bits, 0, Table, Rows(H, Row) + Rows(H, MaskRow));
    return BuildBmp(s).mid(14);
}

// Bytes 10, 20, 30 are blue, green, red, which Pixels shows as 0x1E140A. The mask is all zero, so
// any transparency comes from the fourth byte alone.
QByteArray Solid32(int W, int H, quint8 Alpha)
{
    return IconData(W, H, 32, {}, [=](int) {
        QByteArray r;
        for (int x = 0; x < W; ++x)
            r += Byte(10) + Byte(20) + Byte(30) + Byte(Alpha);
        return r;
    }, [=](int) { return QByteArray((W + 7) / 8, '\0'); });
}

} // namespace

TEST(IcoReader, ChoosesTheLast32x32OnTrueColourScreens)
{
    // Two entries are 32 x 32, and they differ in the colour count and in alpha. The alpha of 7
    // proves that the pixels were really taken from the last one, not merely that its index was
    // reported.
    const QByteArray ico = BuildIco({ { 16, 16, 16, 32, Solid32(16, 16, 255) }, { 32, 32, 16, 32, Solid32(32, 32, 255) },
        { 32, 32, 0, 32, Solid32(32, 32, 7) } });
    auto r = ReadIco(ico);
    ASSERT_FALSE(r->Threw);
    EXPECT_EQ(r->Params().ICO_ImageIndex, 2);
    ASSERT_TRUE(r->Alpha);
    EXPECT_EQ(r->Alpha->ScanLine(0)[0], 7); // a 32-bit icon keeps its own alpha
    EXPECT_EQ(Pixels(r->Bitmap)[0], 0x1E140Au);
}

TEST(IcoReader, MaskAndDepths)
{
    // 4-bit 8x2: left half masked.
    const QByteArray four = IconData(8, 2, 4, Palette4(Colors16), [](int) { return QByteArray(4, char(0x9C)); },
        [](int) { return QByteArray("\xF0", 1); });
    // The background { 1, 2, 3 } shows as 0x030201, so its first member is blue. Mask byte 0xF0
    // covers pixels 0 to 3, which take the background and alpha 0.
    auto r = ReadIco(BuildIco({ { 8, 2, 16, 4, four } }), [](TIOParamsVals& P) { P.ICO_Background = TRGB { 1, 2, 3 }; });
    ASSERT_FALSE(r->Threw);
    ASSERT_TRUE(r->Alpha);
    const auto px = Pixels(r->Bitmap);
    EXPECT_EQ(px[0], 0x030201u);
    EXPECT_EQ(r->Alpha->ScanLine(0)[0], 0);
    // Byte 0x9C holds indices 9 and 12, high half first, so the unmasked even pixels show entry 9
    // and the odd ones entry 12.
    EXPECT_EQ(px[4], Colors16[9]);
    EXPECT_EQ(px[5], Colors16[12]);
    EXPECT_EQ(r->Alpha->ScanLine(0)[4], 255);

    // 24-bit: the mask is not applied, the icon is opaque.
    const QByteArray rgb = IconData(4, 1, 24, {}, [](int) { return QByteArray(12, '\x40'); },
        [](int) { return QByteArray("\xFF", 1); });
    auto r24 = ReadIco(BuildIco({ { 4, 1, 0, 24, rgb } }));
    ASSERT_TRUE(r24->Alpha);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(r24->Alpha->ScanLine(0)[x], 255);

    // 1-bit: masked pixels get alpha 0 and, on a white background, an inverted bit.
    const QByteArray mono = IconData(8, 1, 1, Palette4({ 0, 0xFFFFFF }), [](int) { return QByteArray("\x00", 1); },
        [](int) { return QByteArray("\x80", 1); });
    auto r1 = ReadIco(BuildIco({ { 8, 1, 2, 1, mono } }));
    const auto px1 = Pixels(r1->Bitmap);
    // Every colour bit is 0, the black entry, and mask byte 0x80 covers pixel 0 alone. That pixel
    // turns white while its neighbour stays black.
    EXPECT_EQ(px1[0], 0xFFFFFFu);
    EXPECT_EQ(px1[1], 0x000000u);
    EXPECT_EQ(r1->Alpha->ScanLine(0)[0], 0);
}

TEST(IcoReader, PngImagesAndBitmapsInsideIconFiles)
{
    PngSpec spec;
    spec.Width = 3;
    spec.Height = 2;
    spec.ColorType = 6;
    // Alpha is 0, 100 and 200 across the three columns, so checking column 2 for 200 shows that
    // the PNG's own alpha is used.
    spec.Sample = [](int x, int, int c) { return c == 3 ? quint32(x * 100) : quint32(50 + c); };
    // The directory gives the size as 0 x 0, so the width of 3 can only come from the PNG data.
    auto r = ReadIco(BuildIco({ { 0, 0, 0, 32, EncodePng(spec) } }));
    ASSERT_FALSE(r->Threw);
    EXPECT_EQ(r->Bitmap.Width(), 3);
    ASSERT_TRUE(r->Alpha);
    EXPECT_EQ(r->Alpha->ScanLine(0)[2], 200);

    // A complete BMP file without an icon directory is also accepted by the icon decoder and read
    // as a bitmap.
    const QByteArray bmp = BuildBmp(Make(2, 1, 24, 0, {}, Rows(1, [](int) { return QByteArray(6, '\x11'); })));
    auto rb = ReadIco(bmp);
    EXPECT_EQ(rb->Bitmap.Width(), 2);
}

TEST(IcoReader, ContentTest)
{
    const QByteArray ico = BuildIco({ { 4, 1, 0, 24, IconData(4, 1, 24, {}, [](int) { return QByteArray(12, '\1'); },
        [](int) { return QByteArray(1, '\0'); }) } });
    struct Case {
        const char* Name;
        QByteArray Bytes;
        bool Icon;
    };
    QByteArray badReserved = ico;
    // Byte 9 is the fourth byte of the first entry, 6 + 3, which BuildIco writes as 0.
    badReserved[9] = 1;
    QByteArray offsetInsideDir = ico;
    // Byte 18 is the low byte of the entry's data offset, 6 + 12. It goes from 22, right behind
    // the one-entry directory, to 4, inside it.
    offsetInsideDir[18] = 4;
    // The 22-byte case keeps the header and its entry but none of the image data. The last case
    // changes byte 2, the file type, from 1 to 2.
    for (const Case& c : { Case { "icon", ico, true }, Case { "22 bytes", ico.left(22), false },
             Case { "reserved byte set", badReserved, false }, Case { "offset inside the directory", offsetInsideDir, false },
             Case { "type 2", QByteArray(ico).replace(2, 1, "\2"), false } }) {
        QByteArray data = c.Bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(0);
        EXPECT_EQ(IsIcoStream(buffer), c.Icon) << c.Name;
        // The test of the content must leave the stream where it found it, so that a decoder can
        // start from the same place.
        EXPECT_EQ(buffer.pos(), 0) << c.Name;
    }
}

// Hostile files: each must end in an exception (the holder's failure picture), the abort flag
// or a clean read, never in a crash or an access outside the buffers (run under ASan).
TEST(BmpReader, HostileFiles)
{
    enum Outcome { Throws, Aborts, Reads };
    struct Case {
        const char* Name;
        QByteArray Bytes;
        Outcome Expected;
    };
    // The base for patching: 14 + 40 header bytes, a 1024-byte table, then five rows of 16 bytes.
    // Cutting the last 3 bytes removes only the padding of the final row, and the file must still
    // be refused.
    const QByteArray good = BuildBmp(Make(13, 5, 8, 0, Palette4(Gray256()), Rows(5, [](int) { return QByteArray(13, '\7'); })));
    // Overwrites 4 bytes at a file position. In a BMP file 10 is the pixel offset, 14 the header
    // size, 18 the width, 22 the height and 46 the colours used. Icon data lacks the file header,
    // so its height is at 8.
    auto patched = [](QByteArray B, int Pos, quint32 V) {
        QByteArray v;
        Put32(v, V);
        return B.replace(Pos, 4, v);
    };
    BmpSpec hugeSpec = Make(13, 5, 24, 0, {}, QByteArray(30, '\1'));
    // Only two colours are present, but the pixels ask for entries 0, 200, 255 and 1. The colours
    // used must be patched to 2, since 0 would announce 256 entries.
    QByteArray shortPalette = BuildBmp(Make(4, 1, 8, 0, Palette4({ 0x123456, 0x654321 }), QByteArray("\x00\xC8\xFF\x01", 4)));
    shortPalette = patched(shortPalette, 46, 2); // colours used: 2
    const QByteArray pal16 = Palette4(Colors16);
    // The expected outcome is part of the contract: refusing by exception and stopping by abort
    // flag are not interchangeable. In the 16000 x 16000 case, 499 runs of 255 could set at most
    // 127,245 of 256,000,000 pixels, so the declared size is far beyond what the data can fill.
    std::vector<Case> cases = {
        { "not a bitmap", QByteArray("XY") + good.mid(2), Aborts },
        { "file header only", good.left(14), Throws },
        { "header cut", good.left(30), Throws },
        { "colour table cut", good.left(100), Throws },
        { "pixel rows cut", good.left(good.size() - 3), Throws },
        { "width 2^31-1", patched(good, 18, 0x7FFFFFFF), Throws },
        { "height 2^31-1", patched(good, 22, 0x7FFFFFFF), Throws },
        { "negative width", patched(good, 18, 0xFFFFFFF0), Throws },
        { "zero height", patched(good, 22, 0), Throws },
        { "huge header size", patched(good, 14, 0xFFFFFFF0), Throws },
        { "header size 0", patched(good, 14, 0), Aborts },
        { "colours used 2^32-1", patched(good, 46, 0xFFFFFFFF), Throws },
        { "pixel offset past the end", patched(good, 10, 0x7FFFFFFF), Throws },
        { "huge bitmap, little data", [&] { hugeSpec.Width = 60000; hugeSpec.Height = 60000; return BuildBmp(hugeSpec); }(), Throws },
        { "indices past the palette", shortPalette, Reads },
        { "RLE8 run past the row", BuildBmp(Make(4, 2, 8, 1, Palette4(Gray256()), Byte(255) + Byte(3) + Byte(0) + Byte(1))), Reads },
        { "RLE8 absolute past the row", BuildBmp(Make(2, 1, 8, 1, Palette4(Gray256()), Byte(0) + Byte(9) + QByteArray(10, '\5'))), Reads },
        { "RLE8 absolute past the data", BuildBmp(Make(4, 1, 8, 1, Palette4(Gray256()), Byte(0) + Byte(200) + Byte(1))), Reads },
        { "RLE8 delta above the top", BuildBmp(Make(4, 2, 8, 1, Palette4(Gray256()), Byte(0) + Byte(2) + Byte(1) + Byte(9))), Throws },
        { "RLE8 delta right of the row", BuildBmp(Make(4, 2, 8, 1, Palette4(Gray256()), Byte(0) + Byte(2) + Byte(250) + Byte(0) + Byte(3) + Byte(1))), Reads },
        { "RLE8 more lines than rows", BuildBmp(Make(2, 1, 8, 1, Palette4(Gray256()), QByteArray(40, '\0'))), Reads },
        { "RLE8 without end codes", BuildBmp(Make(3, 3, 8, 1, Palette4(Gray256()), Byte(2) + Byte(1) + Byte(7))), Reads },
        { "RLE8 huge image size field", [&] { BmpSpec s = Make(3, 3, 8, 1, Palette4(Gray256()), Byte(2) + Byte(1)); s.ImageSizeField = 0xFFFFFFF0; return BuildBmp(s); }(), Reads },
        { "RLE4 run past the row", BuildBmp(Make(3, 1, 4, 2, pal16, Byte(200) + Byte(0x12) + Byte(0) + Byte(7) + Byte(0x12) + Byte(0x34) + Byte(0x56) + Byte(0x78))), Reads },
        { "RLE top-down", [&] { BmpSpec s = Make(3, 1, 8, 1, Palette4(Gray256()), Byte(1) + Byte(1)); s.Height = -1; return BuildBmp(s); }(), Aborts },
        { "16-bit odd masks", BuildBmp(Make(2, 1, 16, 3, {}, QByteArray(4, '\xFF'), 40, Masks(0xFFFFFFFF, 0x1, 0))), Reads },
        { "unknown depth", BuildBmp(Make(2, 1, 7, 0, {}, QByteArray(4, '\xFF'))), Throws },
        { "unknown depth with its table", BuildBmp(Make(2, 1, 7, 0, QByteArray(512, '\1'), QByteArray(4, '\xFF'))), Aborts },
        // Small files declaring sizes the old pixel cap let through.
        { "RLE8 of 1000 data bytes declaring 16000x16000", BuildBmp(Make(16000, 16000, 8, 1, Palette4(Gray256()), QByteArray(998, '\xFF') + Byte(0) + Byte(1))), Throws },
        { "RLE8 without data", BuildBmp(Make(16, 16, 8, 1, Palette4(Gray256()), {})), Aborts },
        { "2 bits a pixel declaring 16384x16384", BuildBmp(Make(16384, 16384, 2, 0, Palette4({ 0, 0xFFFFFF, 0xFF, 0xFF00 }), {})), Aborts },
        { "ICO size from a 16384x32768 header, no data", BuildIco({ { 0, 0, 0, 24, [] { QByteArray h; Put32(h, 40); Put32(h, 16384); Put32(h, 32768); Put16(h, 1); Put16(h, 24); return h + QByteArray(24, '\0'); }() } }), Throws },
        { "ICO count past the data", QByteArray("\0\0\1\0\xFF\xFF", 6) + QByteArray(20, '\1'), Throws },
        { "ICO offset past the end", BuildIco({ { 4, 1, 0, 24, QByteArray(40, '\0') } }).replace(18, 4, QByteArray("\xFF\xFF\xFF\x7F", 4)), Throws },
        { "ICO header height huge", BuildIco({ { 0, 0, 0, 24, patched(IconData(4, 1, 24, {}, [](int) { return QByteArray(12, '\1'); }, [](int) { return QByteArray(1, '\0'); }), 8, 0x7FFFFFFF) } }), Throws },
        { "ICO rows cut", BuildIco({ { 4, 4, 0, 24, IconData(4, 4, 24, {}, [](int) { return QByteArray(12, '\1'); }, [](int) { return QByteArray(1, '\0'); }).left(60) } }), Throws },
        { "ICO bit count unknown", BuildIco({ { 4, 1, 0, 0, patched(QByteArray(40, '\0'), 0, 40) } }), Aborts },
        { "ICO index outside the directory", BuildIco({ { 4, 1, 0, 24, QByteArray(40, '\0') } }).replace(4, 2, QByteArray("\0\0", 2)), Reads },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The name selects the decoder, so an icon case has to begin with ICO, and a BMP case must
        // not.
        const bool ico = QByteArray(c.Name).startsWith("ICO");
        auto r = ico ? ReadIco(c.Bytes) : ReadBmp(c.Bytes);
        // Both flags are checked for every case, so Reads means that neither was set, and an abort
        // must not come with an exception. The pixels themselves are not compared.
        EXPECT_EQ(r->Threw, c.Expected == Throws);
        EXPECT_EQ(r->Aborted, c.Expected == Aborts);
    }
}
