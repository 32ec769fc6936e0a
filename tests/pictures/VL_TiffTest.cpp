/*
 * Checks the TIFF reader and its fax decoder. Some pictures are written by ImageMagick, mostly
 * recoded by tiffcp, and what the reader makes of the file is compared with what ImageMagick
 * decodes from it. Other tests use small files put together by BuildTiff, where the expected
 * pixels and parameters are worked out by hand. Coded fax rows are also fed straight to
 * TFaxDecoder, which keeps the previous row as the reference for a two-dimensional one. The last
 * test gives damaged files and fixes for each whether reading throws, aborts or ends normally.
 */
#include "pictures/VL_Tiff.h"
#include "pictures/VL_TiffCcitt.h"
#include "tests/pictures/ReaderFixtures.h"
#include "tests/pictures/ToolFixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace readertest;
using tooltest::MagickDecode;
using tooltest::MagickMake;
using tooltest::Pattern;
using tooltest::RunTool;
using tooltest::ToolFolder;

namespace {

// The page index reaches the decoder through the parameters, and the number of directories comes
// back through Count. Count is written only after the decoder returns, so it keeps its old value
// if decoding throws.
std::unique_ptr<ReadResult> ReadTiff(const QByteArray& Bytes, int Index = 0, qint32* Count = nullptr, bool InfoOnly = false)
{
    return RunReader(
        Bytes,
        [Count, InfoOnly](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>&, TProgressRec& Pr) {
            qint32 directories = 0;
            DecodeTiffFromStream(B, S, directories, P, Pr, InfoOnly);
            if (Count)
                *Count = directories;
        },
        [Index](TIOParamsVals& P) { P.TIFF_ImageIndex = Index; });
}

// The largest difference of one channel between two pictures of the same size.
int MaxDifference(const std::vector<quint32>& A, const std::vector<quint32>& B)
{
    // 256 lies above the largest real difference, 255, so pictures of different sizes fail at the
    // tolerances used here.
    if (A.size() != B.size())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < A.size(); ++i)
        for (int shift : { 0, 8, 16 })
            worst = std::max(worst, std::abs(int((A[i] >> shift) & 0xFF) - int((B[i] >> shift) & 0xFF)));
    return worst;
}

// Each channel kept to its high Bits bits: our reader moves grey levels of fewer than 8 bits
// to the high bits (a 4-bit 15 is 240) where ImageMagick scales them (255).
std::vector<quint32> HighBits(std::vector<quint32> Pixels, int Bits)
{
    // For 4 bits 0xFF << 4 is 0xFF0, cut to 0xF0, and the mask becomes 0xF0F0F0; for 8 bits it is
    // 0xFFFFFF and leaves the colours alone.
    const quint32 m = (0xFFu << (8 - Bits)) & 0xFF;
    for (quint32& p : Pixels)
        p &= (m << 16) | (m << 8) | m;
    return Pixels;
}

// ---- A TIFF file built here: one strip behind the header, then the directory ----

struct Tag {
    // Type 2 is text, 3 a 16-bit number, 4 a 32-bit number and 5 a fraction. BuildTiff stores each
    // value of type 3 in two bytes and those of types 4 and 5 in four.
    quint16 Number, Type;
    std::vector<quint32> Values; // type 5: numerator, denominator pairs
    QByteArray Text = {};        // type 2
};

// Lays out header, strip, directory and then the values too long for a directory entry. Tags may
// be given in free order. The strip's offset and byte count are added unless the caller supplies
// them, which is how tests plant false ones. Big selects big-endian order for the structure, while
// the strip is copied as it is.
QByteArray BuildTiff(std::vector<Tag> Tags, const QByteArray& Strip, bool Big = false)
{
    QByteArray b;
    const auto put16 = [&](QByteArray& To, quint32 V) {
        if (Big)
            To.append(char(V >> 8)).append(char(V));
        else
            To.append(char(V)).append(char(V >> 8));
    };
    const auto put32 = [&](QByteArray& To, quint32 V) {
        if (Big) {
            put16(To, V >> 16);
            put16(To, V & 0xFFFF);
        } else {
            put16(To, V & 0xFFFF);
            put16(To, V >> 16);
        }
    };
    b.append(Big ? "MM" : "II");
    put16(b, 42);
    // The strip starts right behind the 8-byte header. An odd length gets one fill byte, because a
    // directory must begin at an even offset: three strip bytes put it at 8 + 3 + 1 = 12.
    const quint32 ifd = quint32(8 + Strip.size() + (Strip.size() & 1));
    put32(b, ifd);
    b += Strip;
    if (Strip.size() & 1)
        b.append('\0');
    const auto has = [&](quint16 N) { return std::any_of(Tags.begin(), Tags.end(), [&](const Tag& T) { return T.Number == N; }); };
    if (!has(273))
        Tags.push_back({ 273, 4, { 8 } });
    if (!has(279))
        Tags.push_back({ 279, 4, { quint32(Strip.size()) } });
    // TIFF requires the entries in ascending order of tag number; the test that patches the strip
    // count by its offset also relies on this order.
    std::sort(Tags.begin(), Tags.end(), [](const Tag& A, const Tag& B) { return A.Number < B.Number; });
    QByteArray dir, extra;
    put16(dir, quint32(Tags.size()));
    // A directory is a 2-byte count, 12 bytes for each entry and a 4-byte link to the next
    // directory. With seven tags and a directory at 16 the long values begin at 16 + 2 + 84 + 4 =
    // 106.
    const quint32 extraStart = ifd + 2 + 12 * quint32(Tags.size()) + 4;
    for (const Tag& t : Tags) {
        QByteArray value;
        quint32 count = quint32(t.Values.size());
        if (t.Type == 2) {
            // The count of a text includes its closing zero byte: the text P has a count of 2.
            value = t.Text + QByteArray(1, '\0');
            count = quint32(value.size());
        } else {
            for (quint32 v : t.Values)
                t.Type == 3 ? put16(value, v) : put32(value, v);
            // A fraction is two stored numbers but counts as one value.
            if (t.Type == 5)
                count /= 2;
        }
        put16(dir, t.Number);
        put16(dir, t.Type);
        put32(dir, count);
        // Up to four bytes stand in the entry itself, filled up with zeros behind; longer values
        // are replaced by their offset. Two 16-bit numbers still fit, the three of an RGB
        // bits-per-sample tag do not.
        if (value.size() <= 4) {
            dir += value + QByteArray(4 - value.size(), '\0');
        } else {
            put32(dir, extraStart + quint32(extra.size()));
            extra += value;
        }
    }
    // A link of 0 ends the chain, so these files hold one page unless a test patches the link.
    put32(dir, 0);
    return b + dir + extra;
}

std::vector<Tag> Grey8(quint32 W, quint32 H, quint32 Compression = 1)
{
    // Tests change entries by position: index 2 is the bits per sample and index 4 the photometric
    // interpretation. A new tag therefore belongs at the end; BuildTiff sorts the list anyway.
    return { { 256, 4, { W } }, { 257, 4, { H } }, { 258, 3, { 8 } }, { 259, 3, { Compression } }, { 262, 3, { 1 } } };
}

} // namespace

// Files written by ImageMagick and recoded by libtiff's tiffcp, decoded by ImageMagick and by
// us, compared pixel for pixel.
TEST(TiffReader, MatchesTheTools)
{
    ToolFolder folder;
    // 45 pixels leave the last byte of a row partly used at 1, 2 and 4 bits, and 31 rows leave a
    // short last strip: at 6 rows a strip there are five full strips and one of a single row.
    const QImage picture = Pattern(45, 31);
    struct Case {
        const char* Name;
        QStringList Make;     // ImageMagick's options
        QStringList Recode;   // tiffcp's options; empty: as ImageMagick wrote it
        int Tolerance = 0;
        int HighBitsOnly = 8; // grey of fewer bits: compared on those
    };
    const QStringList rgb { "-type", "TrueColor", "-depth", "8" }, grey { "-type", "Grayscale", "-depth", "8" };
    const QStringList bilevel { "-type", "Bilevel", "-depth", "1", "-define", "tiff:photometric=min-is-white" }, palette { "-type", "Palette", "-colors", "200", "-depth", "8" };
    const std::vector<Case> cases = {
        { "RGB uncompressed", rgb, { "-c", "none" } },
        { "RGB LZW", rgb, { "-c", "lzw" } },
        { "RGB LZW with predictor", rgb, { "-c", "lzw:2" } },
        { "RGB PackBits", rgb, { "-c", "packbits" } },
        { "RGB Deflate", rgb, { "-c", "zip" } },
        { "RGB JPEG", rgb + QStringList { "-compress", "JPEG", "-quality", "92" }, {}, 2 },
        { "RGB JPEG, strips of 16 rows", rgb + QStringList { "-compress", "JPEG" }, { "-r", "16" }, 2 },
        { "grey JPEG", grey + QStringList { "-compress", "JPEG" }, {}, 2 },
        { "RGB Deflate with predictor, strips of 6 rows", rgb, { "-c", "zip:2", "-r", "6" } },
        { "RGB planar Deflate", rgb, { "-c", "zip", "-p", "separate" } },
        { "RGB LZW, strips of 4 rows, big-endian", rgb, { "-c", "lzw", "-r", "4", "-B" } },
        { "RGB LZW, fill order 2", rgb, { "-c", "lzw", "-f", "lsb2msb" } },
        { "RGB with alpha", { "-type", "TrueColorAlpha", "-depth", "8" }, { "-c", "lzw" } },
        { "RGB planar", rgb, { "-c", "none", "-p", "separate", "-r", "5" } },
        { "RGB planar LZW", rgb, { "-c", "lzw", "-p", "separate" } },
        { "RGB 16 bits", { "-type", "TrueColor", "-depth", "16" }, { "-c", "none" } },
        { "RGB 16 bits with predictor", { "-type", "TrueColor", "-depth", "16" }, { "-c", "lzw:2" } },
        { "grey uncompressed", grey, { "-c", "none" } },
        { "grey LZW with predictor", grey, { "-c", "lzw:2" } },
        { "grey PackBits", grey, { "-c", "packbits" } },
        { "grey Deflate, fill order 2", grey, { "-c", "zip", "-f", "lsb2msb" } },
        { "grey with alpha", { "-type", "GrayscaleAlpha", "-depth", "8" }, { "-c", "lzw" } },
        { "grey 16 bits Deflate with predictor", { "-type", "Grayscale", "-depth", "16" }, { "-c", "zip:2" }, 1 },
        { "grey min-is-white", { "-type", "Grayscale", "-depth", "8", "-define", "tiff:photometric=min-is-white" }, { "-c", "lzw" } },
        // ImageMagick rounds 16-bit levels to 8 bits where we take the high byte.
        { "grey 16 bits with predictor, big-endian", { "-type", "Grayscale", "-depth", "16" }, { "-c", "lzw", "-B" }, 1 },
        { "grey 4 bits", { "-type", "Grayscale", "-depth", "4" }, { "-c", "none" }, 0, 4 },
        { "grey 2 bits", { "-type", "Grayscale", "-depth", "2" }, { "-c", "lzw" }, 0, 2 },
        { "palette 8 bits", palette, { "-c", "lzw" } },
        { "palette 4 bits", { "-type", "Palette", "-colors", "16", "-depth", "4" }, { "-c", "packbits" } },
        { "CMYK", { "-colorspace", "CMYK", "-depth", "8" }, { "-c", "lzw" }, 1 },
        { "bilevel uncompressed", bilevel, { "-c", "none" } },
        { "bilevel PackBits", bilevel, { "-c", "packbits" } },
        { "bilevel LZW", bilevel, { "-c", "lzw" } },
        { "fax G3 1-D", bilevel, { "-c", "g3:1d" } },
        { "fax G3 1-D, byte-aligned ends of line", bilevel, { "-c", "g3:1d:fill" } },
        { "fax G3 2-D", bilevel, { "-c", "g3:2d" } },
        { "fax G3 2-D, fill order 2, strips of 7", bilevel, { "-c", "g3:2d:fill", "-f", "lsb2msb", "-r", "7" } },
        { "fax G4", bilevel, { "-c", "g4" } },
        { "fax G4, fill order 2", bilevel, { "-c", "g4", "-f", "lsb2msb" } },
        { "fax G4, min-is-black", { "-type", "Bilevel", "-depth", "1" }, { "-c", "g4" } },
        { "bilevel min-is-black LZW", { "-type", "Bilevel", "-depth", "1" }, { "-c", "lzw" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MagickMake(folder, { picture }, QStringList { "%0" } + c.Make, QStringLiteral("made.tif"));
        RunTool("tiffcp", c.Recode + QStringList { folder.Path(QStringLiteral("made.tif")), folder.Path(QStringLiteral("out.tif")) });
        const QString path = folder.Path(QStringLiteral("out.tif"));
        // The reference is decoded from the recoded file and not taken from the drawn picture, so
        // that losses in writing, as by JPEG or a reduced palette, affect both sides alike.
        const QImage reference = MagickDecode(path);
        auto r = ReadTiff(folder.Read(QStringLiteral("out.tif")));
        ASSERT_FALSE(r->Threw);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Params().Width, 45);
        const std::vector<quint32> expected = HighBits(Pixels(reference), c.HighBitsOnly);
        const std::vector<quint32> ours = HighBits(Pixels(r->Bitmap), c.HighBitsOnly);
        // Most cases must agree exactly; a tolerance is given only to JPEG, CMYK and 16-bit grey,
        // where two decoders may round differently.
        if (c.Tolerance == 0) {
            EXPECT_EQ(ours, expected);
        } else {
            EXPECT_LE(MaxDifference(ours, expected), c.Tolerance);
        }
    }
}

// Large LZW strips: a flat area gives strings thousands of bytes long and noise clears the
// table many times, so the decoder's window moves and grows within a strip and across rows.
TEST(TiffReader, LargeLzwStripsMatchTheTools)
{
    ToolFolder folder;
    QImage picture = Pattern(700, 500);
    // Three bands of 100 rows are one flat colour over the full width. In the two between them
    // only the first 250 pixels are flat and the pattern remains beside them, so long strings and
    // changing data meet within a row.
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 700; ++x)
            if ((y / 100) % 2 == 0 || x < 250)
                picture.setPixel(x, y, qRgb(40, 90, 200));
    // 500 rows put the whole picture into one strip of 500 * 2100 = 1,050,000 bytes; 37 rows do
    // not divide 500 and leave a last strip of 19; separate planes give each colour a strip of its
    // own.
    const std::vector<QStringList> recodes = { { "-c", "lzw", "-r", "500" }, { "-c", "lzw:2", "-r", "37" },
        { "-c", "lzw", "-r", "500", "-p", "separate" } };
    MagickMake(folder, { picture }, { "%0", "-type", "TrueColor", "-depth", "8" }, QStringLiteral("made.tif"));
    for (const QStringList& recode : recodes) {
        SCOPED_TRACE(recode.join(' ').toStdString());
        RunTool("tiffcp", recode + QStringList { folder.Path(QStringLiteral("made.tif")), folder.Path(QStringLiteral("out.tif")) });
        auto r = ReadTiff(folder.Read(QStringLiteral("out.tif")));
        ASSERT_FALSE(r->Threw);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(Pixels(r->Bitmap), Pixels(MagickDecode(folder.Path(QStringLiteral("out.tif")))));
    }
}

// Codings the reader does not decode and layouts it does not show end in the holder's failure
// picture, never in a blank (black) one.
TEST(TiffReader, CodingsAndLayoutsItDoesNotShowAreRefused)
{
    ToolFolder folder;
    const QImage picture = Pattern(24, 16);
    struct Case {
        const char* Name;
        QStringList Make;   // ImageMagick's options
        QStringList Recode; // tiffcp's options; empty: as ImageMagick wrote it
    };
    const QStringList rgb { "-type", "TrueColor", "-depth", "8" };
    const std::vector<Case> cases = {
        { "WebP", rgb + QStringList { "-compress", "WebP" }, {} },
        { "LZMA", rgb, { "-c", "lzma" } },
        { "Zstandard", rgb, { "-c", "zstd" } },
        { "planar grey with alpha", { "-type", "GrayscaleAlpha", "-depth", "8" }, { "-c", "none", "-p", "separate" } },
        { "planar RGB 16 bits", { "-type", "TrueColor", "-depth", "16", "-interlace", "Plane" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString path = folder.Path(QStringLiteral("made.tif"));
        MagickMake(folder, { picture }, QStringList { "%0" } + c.Make, QStringLiteral("made.tif"));
        // A case without tiffcp options loads ImageMagick's own file, so its coding stays as
        // written.
        if (!c.Recode.isEmpty()) {
            RunTool("tiffcp", c.Recode + QStringList { path, folder.Path(QStringLiteral("out.tif")) });
            path = folder.Path(QStringLiteral("out.tif"));
        }
        TVLImageView holder;
        holder.LoadFromFile(path);
        // A failed load still leaves a bitmap that is not empty, so BadImage is what tells a
        // failure from a picture that was read.
        EXPECT_TRUE(holder.BadImage());
        EXPECT_FALSE(holder.Bitmap().Empty()); // the failure picture
    }
    // Codings no program here writes (old-style JPEG, JPEG 2000), with the info still read.
    for (quint32 compression : { 6u, 34712u }) {
        std::vector<Tag> tags = Grey8(4, 2, compression);
        EXPECT_TRUE(ReadTiff(BuildTiff(tags, QByteArray(8, '\1')))->Aborted);
        EXPECT_EQ(ReadTiff(BuildTiff(tags, QByteArray(8, '\1')), 0, nullptr, true)->Params().Width, 4);
    }
    // A JPEG strip that is no JPEG data.
    EXPECT_TRUE(ReadTiff(BuildTiff(Grey8(4, 2, 7), QByteArray(16, '\7')))->Aborted);
}

// Dense pages as a scanner gives them (fine noise, strokes of text, long runs), coded by
// libtiff's fax coders.
TEST(TiffReader, DenseFaxPagesMatchTheTools)
{
    ToolFolder folder;
    QImage page(1728, 700, QImage::Format_RGB32);
    page.fill(Qt::white);
    quint32 seed = 12345;
    // Called once for each pixel, so the specks depend only on the seed and the page is the same
    // in each run. The upper 16 bits are returned because the lower ones of such a generator
    // repeat quickly.
    const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            // Two of three bands of 14 rows carry strokes, in columns 9 pixels wide with each
            // seventh column left white, so short runs alternate with longer white ones.
            const bool text = (y / 14) % 3 != 2 && (x / 9) % 7 != 6 && ((x * 7 + y * 3) % 11 < 4);
            const bool dust = next() % 97 == 0;
            // Rows 501 to 519 are wholly black, giving runs across all 1728 pixels.
            const bool band = y > 500 && y < 520;
            // A speck turns white to black outside the strokes and black to white inside them,
            // which breaks up runs of both colours. In the band it changes nothing.
            if (text != dust || band)
                page.setPixel(x, y, qRgb(0, 0, 0));
        }
    MagickMake(folder, { page }, { "%0", "-type", "Bilevel", "-depth", "1", "-define", "tiff:photometric=min-is-white" },
        QStringLiteral("made.tif"));
    for (const QStringList& recode : { QStringList { "-c", "g4" }, QStringList { "-c", "g3:2d" } }) {
        SCOPED_TRACE(recode.join(' ').toStdString());
        RunTool("tiffcp", recode + QStringList { folder.Path(QStringLiteral("made.tif")), folder.Path(QStringLiteral("out.tif")) });
        auto r = ReadTiff(folder.Read(QStringLiteral("out.tif")));
        ASSERT_FALSE(r->Threw);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(Pixels(r->Bitmap), Pixels(MagickDecode(folder.Path(QStringLiteral("out.tif")))));
    }
}

TEST(TiffReader, PagesByIndex)
{
    ToolFolder folder;
    // Each page has its own size, so a wrong page shows at once in the width.
    const QByteArray file = MagickMake(folder, { Pattern(10, 8), Pattern(20, 6), Pattern(7, 9) },
        { "%0", "%1", "%2", "-compress", "LZW" }, QStringLiteral("pages.tif"));
    qint32 count = 0;
    auto r = ReadTiff(file, 2, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(r->Bitmap.Width(), 7);
    EXPECT_EQ(Pixels(r->Bitmap), Pixels(MagickDecode(folder.Path(QStringLiteral("pages.tif")), 2)));
    // Index 3 is one past the last page. That is no failure: the bitmap stays empty and the count
    // is still reported.
    auto past = ReadTiff(file, 3, &count);
    EXPECT_FALSE(past->Aborted);
    EXPECT_EQ(past->Bitmap.Width(), 0);
    EXPECT_EQ(count, 3);
}

TEST(TiffReader, Parameters)
{
    std::vector<Tag> tags = Grey8(2, 1);
    // Unit 3 is the centimetre: 118.11 * 2.54 = 299.9994 gives 299, and 72 / 1 * 2.54 = 182.88
    // gives 182, so the expected values have their fraction cut off and are not rounded.
    tags.push_back({ 296, 3, { 3 } });
    tags.push_back({ 282, 5, { 11811, 100 } }); // 118.11 a centimetre
    tags.push_back({ 283, 5, { 72, 0 } });      // denominator 0 counts as 1
    tags.push_back({ 297, 3, { 1, 5 } });
    // The byte E9 alone is not valid UTF-8; the expected name shows that the text is read as
    // Latin-1.
    tags.push_back({ 269, 2, {}, "Doc\xE9" });
    tags.push_back({ 285, 2, {}, "P" });
    // Built big-endian, so the numbers above also test the reader's handling of byte order. Only
    // the information is read, which must leave the bitmap without a size.
    auto r = ReadTiff(BuildTiff(tags, QByteArray("\x10\x20", 2), true), 0, nullptr, true);
    const TIOParamsVals& p = r->Params();
    EXPECT_EQ(p.DpiX, 299);
    EXPECT_EQ(p.DpiY, 182);
    EXPECT_EQ(p.TIFF_PageNumber, 1);
    EXPECT_EQ(p.TIFF_PageCount, 5);
    EXPECT_EQ(p.TIFF_DocumentName, QString::fromUtf8("Doc\u00E9"));
    EXPECT_EQ(p.TIFF_PageName, QStringLiteral("P"));
    EXPECT_EQ(p.TIFF_PhotometInterpret, ioTIFF_BLACKISZERO);
    EXPECT_EQ(p.Width, 2);
    EXPECT_EQ(r->Bitmap.Width(), 0);
}

TEST(TiffReader, SamplesAsThePictureShowsThem)
{
    // 16-bit grey 0x1234: its high byte, or for Look@Molli files the next eight bits.
    std::vector<Tag> grey16 = Grey8(1, 1);
    // Replaces the 8 bits per sample of Grey8. The bytes 34 12 in the strip are the little-endian
    // form of 0x1234.
    grey16[2].Values = { 16 };
    EXPECT_EQ(Pixels(ReadTiff(BuildTiff(grey16, QByteArray("\x34\x12", 2)))->Bitmap), std::vector<quint32> { 0x121212 });
    grey16.push_back({ 305, 2, {}, "Look@Molli v1.1 beta" });
    // 0x1234 shifted right by 4 and cut to eight bits is 0x23.
    EXPECT_EQ(Pixels(ReadTiff(BuildTiff(grey16, QByteArray("\x34\x12", 2)))->Bitmap), std::vector<quint32> { 0x232323 });
    // WhiteIsZero inverts it; one 16-bit RGB sample holds 5 bits each of red, green, blue.
    std::vector<Tag> white16 = Grey8(1, 1);
    white16[2].Values = { 16 };
    white16[4].Values = { 0 };
    // 255 - 0x12 = 0xED in each channel.
    EXPECT_EQ(Pixels(ReadTiff(BuildTiff(white16, QByteArray("\x34\x12", 2)))->Bitmap), std::vector<quint32> { 0xEDEDED });
    std::vector<Tag> rgb16 = Grey8(2, 1);
    rgb16[2].Values = { 16 };
    rgb16[4].Values = { 2 };
    // The bytes 00 7C are 0x7C00, red 31, moved to the high bits as 31 * 8 = 248 = 0xF8. The bytes
    // 1F 00 are 0x001F, the same level for blue.
    EXPECT_EQ(Pixels(ReadTiff(BuildTiff(rgb16, QByteArray::fromHex("007C1F00")))->Bitmap), (std::vector<quint32> { 0xF80000, 0x0000F8 }));
    // A 4-bit grey 15 is 240.
    std::vector<Tag> grey4 = Grey8(2, 1);
    grey4[2].Values = { 4 };
    EXPECT_EQ(Pixels(ReadTiff(BuildTiff(grey4, QByteArray("\xF0", 1)))->Bitmap), (std::vector<quint32> { 0xF0F0F0, 0 }));
    // PackBits: -128 copies nothing, -2 repeats three times, 1 copies two.
    EXPECT_EQ(Pixels(ReadTiff(BuildTiff(Grey8(5, 1, 32773), QByteArray::fromHex("80FE07010809")))->Bitmap),
        (std::vector<quint32> { 0x070707, 0x070707, 0x070707, 0x080808, 0x090909 }));
    // CIELAB: full lightness nearly white, none nearly black.
    std::vector<Tag> lab = Grey8(2, 1);
    lab[2].Values = { 8, 8, 8 };
    lab[4].Values = { 8 };
    lab.push_back({ 277, 3, { 3 } });
    const std::vector<quint32> labPixels = Pixels(ReadTiff(BuildTiff(lab, QByteArray::fromHex("FF0000000000")))->Bitmap);
    ASSERT_EQ(labPixels.size(), 2u);
    EXPECT_LE(MaxDifference({ labPixels[0] }, { 0xFFFFFF }), 8);
    EXPECT_LE(MaxDifference({ labPixels[1] }, { 0x000000 }), 8);
    // Full magenta and yellow without cyan or black is red; TRGB lists blue, green, red.
    EXPECT_EQ(ConvertTiffCmyk(0, 255, 255, 0), (TRGB { 0, 0, 255 }));
}

TEST(FaxDecoder, RowsOfTheCodings)
{
    // Compression 2: make-up 1728 (010011011) and terminating 0 (00110101) take 17 bits: 3 bytes.
    const QByteArray white = QByteArray::fromHex("4D9A80") + QByteArray::fromHex("4D9A80");
    TFaxDecoder huffman(reinterpret_cast<const quint8*>(white.constData()), white.size(), 1728, 1);
    // One bit a pixel: 1728 / 8 = 216 bytes.
    std::vector<quint8> row(216);
    // These rows are addressed in bytes and each starts at a byte boundary, so 9 + 8 = 17 bits
    // count as 3 bytes. The second call starts at 3 and again returns 3: the result is the length
    // used, not the new position.
    EXPECT_EQ(huffman.DecodeFaxRowHuffman(row.data(), 0), 3);
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](quint8 B) { return B == 0xFF; }));
    EXPECT_EQ(huffman.DecodeFaxRowHuffman(row.data(), 3), 3);

    // A 1-D row of 8 pixels: white 3 (1000), black 2 (11), white 3 (1000); before it an end
    // of line with fill zeros, which changes nothing.
    const QByteArray plain = QByteArray::fromHex("8E00"); // 1000 11 1000 + padding
    const QByteArray withEol = QByteArray::fromHex("0000") + QByteArray::fromHex("18E0"); // 19 zeros, 1, then the row
    std::vector<quint8> a(1), b(1);
    TFaxDecoder(reinterpret_cast<const quint8*>(plain.constData()), plain.size(), 8, 1).DecodeFaxRow1D(a.data(), 0);
    TFaxDecoder(reinterpret_cast<const quint8*>(withEol.constData()), withEol.size(), 8, 1).DecodeFaxRow1D(b.data(), 0);
    // White is a 1 bit, so three white, two black and three white pixels are 11100111 = 0xE7.
    EXPECT_EQ(a[0], 0xE7);
    EXPECT_EQ(b[0], 0xE7);

    // Fill order 2: the same rows from the bit-reversed bytes.
    QByteArray reversed = plain;
    // Mirrors the bits within each byte, 0x8E = 10001110 becoming 0x71 = 01110001, which the
    // decoder has to undo for fill order 2.
    for (char& c : reversed) {
        quint8 v = quint8(c), r = 0;
        for (int k = 0; k < 8; ++k)
            r = quint8((r << 1) | ((v >> k) & 1));
        c = char(r);
    }
    std::vector<quint8> c(1);
    TFaxDecoder(reinterpret_cast<const quint8*>(reversed.constData()), reversed.size(), 8, 2).DecodeFaxRow1D(c.data(), 0);
    EXPECT_EQ(c[0], 0xE7);

    // Two-dimensional: after the row above, VR1 (011), VR1, V0 (1) give black moved one right.
    const QByteArray data = QByteArray::fromHex("8E1B80"); // row 1 (10 bits), then 011 011 1
    // One decoder must read both rows, because the first stays in it as the reference for the
    // second.
    TFaxDecoder two(reinterpret_cast<const quint8*>(data.constData()), data.size(), 8, 1);
    std::vector<quint8> first(1), second(1);
    const qint64 bit = two.DecodeFaxRow1D(first.data(), 0);
    // These rows are addressed in bits and the next one follows without padding: 4 + 2 + 4 = 10.
    // The result is therefore handed on as the start of the second row.
    EXPECT_EQ(bit, 10);
    two.DecodeFaxRow2D(second.data(), bit);
    // The changes at 3 and 5 in the row above move to 4 and 6, so pixels 4 and 5 are black:
    // 11110011 = 0xF3.
    EXPECT_EQ(second[0], 0xF3);

    // Uncompressed mode (0000001111): 1 gives a black pixel, 01 a white and a black one,
    // 0000001 leaves the mode and the 0 after it goes on in white to the row's end.
    const QByteArray raw = QByteArray::fromHex("03E810");
    std::vector<quint8> uncompressed(1);
    TFaxDecoder(reinterpret_cast<const quint8*>(raw.constData()), raw.size(), 8, 1).DecodeFaxRow2D(uncompressed.data(), 0);
    // After the ten bits that enter the mode, the data reads 1, 01, 0000001, 0 and three unused
    // bits. That is black, white, black and five white pixels: 01011111 = 0x5F.
    EXPECT_EQ(uncompressed[0], 0x5F);
}

// Bits given as '0' and '1' characters, most significant first, padded with zeros.
QByteArray BitBytes(const std::string& Bits)
{
    // Rounds up to whole bytes: 48 bits give 6 bytes, 49 would give 7.
    QByteArray out((qsizetype(Bits.size()) + 7) / 8, '\0');
    for (size_t i = 0; i < Bits.size(); ++i)
        if (Bits[i] == '1')
            out[qsizetype(i / 8)] = char(out[qsizetype(i / 8)] | (0x80 >> (i % 8)));
    return out;
}

// A run of no pixels is two changes at one place, and the next row's b1 and b2 count them:
// scanners' coders begin rows with white 0, black 0, and the row below then passes to 0.
TEST(FaxDecoder, RunsOfNoPixelsCountOnTheNextRow)
{
    // Row 1 from an all-white reference: H W0 B0, H W5 B3, V0 (black 5..7).
    // Row 2: pass to b2 = 0, H W2 B1 (black 2), V0, V0, V0 (black 5..7 from the row above).
    const std::string row1 = "001" "00110101" "0000110111" "001" "1100" "10" "1";
    // Row 1 changes colour at 0, 0, 5 and 8. If the two changes at 0 were dropped, the pass code
    // would take 8 as b2, and the black pixel after two white ones would land at 10 instead of 2.
    const std::string row2 = "0001" "001" "0111" "010" "1" "1" "1";
    const QByteArray data = BitBytes(row1 + row2);
    TFaxDecoder fax(reinterpret_cast<const quint8*>(data.constData()), data.size(), 16, 1);
    std::vector<quint8> first(2), second(2);
    const qint64 bit = fax.DecodeFaxRow2D(first.data(), 0);
    EXPECT_EQ(bit, qint64(row1.size()));
    fax.DecodeFaxRow2D(second.data(), bit);
    EXPECT_EQ(first, (std::vector<quint8> { 0xF8, 0xFF }));
    // 11011000 has black at 2 and at 5 to 7; the last V0 runs white to the end at 16, which fills
    // the second byte.
    EXPECT_EQ(second, (std::vector<quint8> { 0xD8, 0xFF }));

    // Codes of no pixels without end stop at the row's limit of changes, not at the data's end.
    const std::string nothing = "001" "00110101" "0000110111";
    // Each group takes 3 + 8 + 10 = 21 bits, 4200 in all, and moves on by no pixel, so a decoder
    // that only waited for the row to fill would read the whole of it.
    std::string empty;
    for (int i = 0; i < 200; ++i)
        empty += nothing;
    const QByteArray many = BitBytes(empty);
    TFaxDecoder flood(reinterpret_cast<const quint8*>(many.constData()), many.size(), 16, 1);
    std::vector<quint8> row(2);
    EXPECT_LT(flood.DecodeFaxRow2D(row.data(), 0), qint64(empty.size()));
    EXPECT_EQ(row, (std::vector<quint8> { 0xFF, 0xFF }));
}

TEST(TiffReader, ReadByThePictureHolder)
{
    const QByteArray file = BuildTiff(Grey8(3, 1), QByteArray("\x00\x80\xFF", 3));
    ToolFolder folder;
    TVLImageView byName;
    // The file must load although its ending is in capitals.
    byName.LoadFromFile(folder.Write(QStringLiteral("scan.TIFF"), file));
    EXPECT_FALSE(byName.BadImage());
    EXPECT_EQ(Pixels(byName.Bitmap()), (std::vector<quint32> { 0, 0x808080, 0xFFFFFF }));
    // QBuffer takes a pointer to a byte array it may change, so the constant file is copied.
    QByteArray bytes = file;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView byContent;
    byContent.LoadFromStream(buffer);
    EXPECT_EQ(byContent.Params().FileType, pftTIFF);
    EXPECT_FALSE(byContent.BadImage());
    // Loading reads from the same buffer, so the position goes back to the start before the
    // information is read.
    buffer.seek(0);
    EXPECT_TRUE(byContent.GetInfoFromStream(buffer));
    EXPECT_EQ(byContent.Params().Width, 3);
}

// Hostile files end in an exception (the holder's failure picture), the abort flag or a clean
// read, never in a crash, a hang or an allocation beyond what the file can fill (run under
// ASan).
TEST(TiffReader, HostileFiles)
{
    // Reads means neither an exception nor the abort flag; it says nothing about the pixels, which
    // this test does not look at.
    enum Outcome { Throws, Aborts, Reads };
    struct Case {
        const char* Name;
        QByteArray Bytes;
        Outcome Expected;
    };
    const QByteArray good = BuildTiff(Grey8(4, 2), QByteArray("\1\2\3\4\5\6\7\x08", 8));
    // Replaces the tag of the same number or appends a new one, so each case states only how it
    // differs from the plain grey file. The tags are taken by value, and the caller's list stays
    // as it was.
    const auto with = [](std::vector<Tag> Tags, std::initializer_list<Tag> More) {
        for (const Tag& t : More) {
            auto it = std::find_if(Tags.begin(), Tags.end(), [&](const Tag& T) { return T.Number == t.Number; });
            if (it != Tags.end())
                *it = t;
            else
                Tags.push_back(t);
        }
        return Tags;
    };
    const auto patched32 = [](QByteArray B, int Pos, quint32 V) {
        QByteArray v;
        Put32(v, V);
        return B.replace(Pos, 4, v);
    };
    // The directory pointing at itself, and two pointing at each other.
    const qsizetype ifd = 16;
    // Eight strip bytes behind the 8-byte header put the directory at 16. It has seven entries,
    // five from Grey8 and two added by BuildTiff, so its link stands at 16 + 2 + 84 = 102 and the
    // file ends at 106.
    const qsizetype nextField = ifd + 2 + 12 * 7;
    const QByteArray loopSelf = patched32(good, int(nextField), quint32(ifd));
    // The copied directory starts at the old end of the file, 106. Its entries hold plain values
    // or offsets from the file's start, so they mean the same there. The first link is then set to
    // 106, and the second, the last four bytes, back to 16.
    QByteArray loopPair = good + QByteArray(good.mid(ifd, 2 + 12 * 7)) + QByteArray(4, '\0');
    loopPair = patched32(loopPair, int(nextField), quint32(good.size()));
    loopPair = patched32(loopPair, int(loopPair.size() - 4), quint32(ifd));
    // In the first LZW case the data splits into the 9-bit codes 256 (clear), 65 and 300, while
    // the first free code after a clear is 258. The strip count case overwrites bytes 82 to 85: 16
    // + 2 + 12 * 5 skips the directory's count and five entries, and 4 more the entry's number and
    // type. The cut Deflate strip leaves out the four length bytes that qCompress puts before the
    // zlib stream and keeps nine bytes of it.
    const std::vector<Case> cases = {
        { "no byte-order mark", QByteArray("XX") + good.mid(2), Aborts },
        { "header cut", good.left(5), Throws },
        { "first directory outside the file", patched32(good, 4, 0x7FFFFFF0), Reads },
        { "directory cut", good.left(40), Aborts },
        { "directory pointing at itself", loopSelf, Reads },
        { "two directories pointing at each other", loopPair, Reads },
        { "mixed bits per sample", BuildTiff(with(Grey8(4, 2), { { 258, 3, { 8, 8, 4 } }, { 277, 3, { 3 } } }), QByteArray(24, '\1')), Aborts },
        { "zero width", BuildTiff(with(Grey8(4, 2), { { 256, 4, { 0 } } }), QByteArray(8, '\1')), Aborts },
        { "tiled", BuildTiff(with(Grey8(4, 2), { { 322, 3, { 16 } }, { 323, 3, { 16 } } }), QByteArray(8, '\1')), Aborts },
        { "100,000 x 100,000", BuildTiff(Grey8(100000, 100000), QByteArray(8, '\1')), Throws },
        { "16000 x 16000 uncompressed from 8 bytes", BuildTiff(Grey8(16000, 16000), QByteArray(8, '\1')), Throws },
        { "60000 x 60000 G4 from 8 bytes", BuildTiff(with(Grey8(60000, 60000, 4), { { 258, 3, { 1 } } }), QByteArray(8, '\0')), Throws },
        { "strip offset past the end", BuildTiff(with(Grey8(4, 2), { { 273, 4, { 0x7FFFFFFF } } }), QByteArray(8, '\1')), Reads },
        { "strip byte count past the end", BuildTiff(with(Grey8(4, 2), { { 279, 4, { 0x7FFFFFFF } } }), QByteArray(8, '\1')), Reads },
        { "strip count 2^32-1", BuildTiff(with(Grey8(4, 2), { { 273, 4, { 8 } } }), QByteArray(8, '\1')).replace(16 + 2 + 12 * 5 + 4, 4, QByteArray("\xFF\xFF\xFF\xFF", 4)), Reads },
        { "strips shorter than their rows", BuildTiff(with(Grey8(40, 20), { { 278, 3, { 3 } } }), QByteArray(7, '\1')), Reads },
        { "LZW code above the table", BuildTiff(Grey8(4, 2, 5), QByteArray::fromHex("80106580"), false), Aborts },
        { "LZW strip cut", BuildTiff(Grey8(40, 20, 5), QByteArray::fromHex("80"), false), Reads },
        { "PackBits runs past the row", BuildTiff(Grey8(4, 2, 32773), QByteArray::fromHex("81077F01"), false), Reads },
        { "fax rows that overrun", BuildTiff(with(Grey8(8, 3, 3), { { 258, 3, { 1 } } }), QByteArray::fromHex("0003FFFFFFFF"), false), Reads },
        { "fax codes matching nothing", BuildTiff(with(Grey8(8, 3, 4), { { 258, 3, { 1 } } }), QByteArray::fromHex("000100010001"), false), Reads },
        { "palette indices past a short colour map", BuildTiff(with(Grey8(4, 2), { { 262, 3, { 3 } }, { 320, 3, std::vector<quint32>(6, 0xFFFF) } }), QByteArray(8, '\xFF')), Reads },
        { "planar without byte counts", [&] {
             // Three planes of 4 x 2 pixels need 24 bytes, but the strips begin two bytes apart in
             // 6 bytes of data, and their byte counts are 0.
             std::vector<Tag> t = with(Grey8(4, 2), { { 258, 3, { 8, 8, 8 } }, { 262, 3, { 2 } }, { 277, 3, { 3 } }, { 284, 3, { 2 } },
                 { 273, 4, { 8, 10, 12 } }, { 279, 4, { 0, 0, 0 } } });
             return BuildTiff(t, QByteArray(6, '\5'));
         }(), Reads },
        { "bits per sample 0", BuildTiff(with(Grey8(4, 2, 4), { { 258, 3, { 0 } } }), QByteArray(8, '\1')), Aborts },
        { "bits per sample 64, samples 64", BuildTiff(with(Grey8(4, 2), { { 258, 3, { 64 } }, { 277, 3, { 64 } } }), QByteArray(8, '\1')), Aborts },
        { "Deflate strip that is no Deflate data", BuildTiff(Grey8(4, 2, 8), QByteArray(8, '\1')), Aborts },
        { "Deflate strip cut", BuildTiff(Grey8(40, 20, 32946), qCompress(QByteArray(800, '\7')).mid(4, 9)), Reads },
        { "16000 x 16000 Deflate from 8 bytes", BuildTiff(Grey8(16000, 16000, 8), QByteArray(8, '\1')), Throws },
        { "JPEG strips, all one picture taller than a strip", [] {
             JpegSpec tall;
             tall.Width = 24;
             tall.Height = 64;
             const QByteArray jpeg = EncodeJpeg(tall);
             // 32 rows at 2 a strip make 16 strips, all pointing at the same JPEG at offset 8,
             // whose 64 rows are already more than the picture has. Decoding it in full for each
             // strip would mean 16 * 64 = 1024 rows for a picture of 32.
             return BuildTiff({ { 256, 4, { 24 } }, { 257, 4, { 32 } }, { 258, 3, { 8, 8, 8 } }, { 259, 3, { 7 } },
                                  { 262, 3, { 6 } }, { 273, 4, std::vector<quint32>(16, 8) }, { 277, 3, { 3 } },
                                  { 278, 3, { 2 } }, { 279, 4, std::vector<quint32>(16, quint32(jpeg.size())) } },
                 jpeg);
         }(), Aborts },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = ReadTiff(c.Bytes);
        // Both flags are compared in each case, so a file expected to abort must not throw, and
        // one expected to throw must not have set the abort flag.
        EXPECT_EQ(r->Threw, c.Expected == Throws);
        EXPECT_EQ(r->Aborted, c.Expected == Aborts);
    }
}
