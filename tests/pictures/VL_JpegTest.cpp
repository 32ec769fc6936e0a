/*
 * Checks the JPEG decoder against a reference decode of the same bytes and against damaged or
 * oversized input. Files are encoded in memory from a JpegSpec, some are then patched, and
 * ReadJpeg hands them to the decoder through RunReader. The returned result carries the bitmap,
 * the parameters and two flags: an abort is the accepted way to fail, while an exception is not
 * accepted where it is checked.
 */
#include "pictures/VL_Jpeg.h"
#include "tests/pictures/ReaderFixtures.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace readertest;

namespace {

// Prepare fills in parameters the decoder takes as input, such as the wanted scale, so it has to
// take effect before decoding. InfoOnly asks for the parameters without the pixels. The unnamed
// bitmap argument belongs to the common reader signature and is not needed for JPEG.
std::unique_ptr<ReadResult> ReadJpeg(const QByteArray& Bytes, bool InfoOnly = false,
    const std::function<void(TIOParamsVals&)>& Prepare = {})
{
    return RunReader(
        Bytes,
        [InfoOnly](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>&, TProgressRec& Pr) {
            DecodeJpegFromStream(S, B, P, InfoOnly, Pr);
        },
        Prepare);
}

} // namespace

TEST(JpegReader, MatchesLibjpegsOwnDecode)
{
    struct Case {
        const char* Name;
        JpegSpec Spec;
        TIOJPEGColorspace Space;
    };
    JpegSpec grey;
    grey.Components = 1;
    JpegSpec progressive;
    progressive.Progressive = true;
    // 70 x 41 is no multiple of 8 in either direction, so the blocks at the right and bottom edges
    // are only partly visible.
    progressive.Width = 70;
    progressive.Height = 41;
    JpegSpec rgb;
    rgb.KeepRgb = true;
    for (const Case& c : { Case { "YCbCr", JpegSpec {}, ioJPEG_YCbCr }, Case { "grey", grey, ioJPEG_GRAYLEV },
             Case { "progressive", progressive, ioJPEG_YCbCr }, Case { "RGB-coded", rgb, ioJPEG_RGB } }) {
        SCOPED_TRACE(c.Name);
        const QByteArray file = EncodeJpeg(c.Spec);
        auto r = ReadJpeg(file);
        ASSERT_FALSE(r->Threw);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Params().JPEG_ColorSpace, c.Space);
        EXPECT_EQ(r->Params().JPEG_Progressive, c.Spec.Progressive);
        // Pixels are compared exactly, with no tolerance, so a change in how the reader sets up
        // the decoder can show up here.
        EXPECT_EQ(Pixels(r->Bitmap), Pixels(DecodeJpegReference(file)));
    }
}

TEST(JpegReader, AdobeCmykIsInvertedThroughK)
{
    JpegSpec s;
    s.Components = 4;
    s.Width = 16;
    s.Height = 8;
    s.Quality = 100;
    // Left half stored (255,255,255,255), right half K = 0.
    s.Sample = [](int x, int, int c) { return quint8(x < 8 || c < 3 ? 255 : 0); };
    auto r = ReadJpeg(EncodeJpeg(s));
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params().JPEG_ColorSpace, ioJPEG_CMYK);
    const auto px = Pixels(r->Bitmap);
    for (quint32 channel : { 0u, 8u, 16u }) {
        // The coding is lossy even at quality 100, hence limits instead of exact values. Index 2
        // lies in the left half of row 0 and index 13 in the right half.
        EXPECT_GE((px[2] >> channel) & 0xFF, 250u);
        EXPECT_LE((px[13] >> channel) & 0xFF, 5u);
    }
    // Each colour is scaled by K with integer division, and TRGB lists blue first: 50 * 128 / 255
    // = 25, then 50 for green and 100 for red.
    const TRGB exact = ConvertCmykPixel(200, 100, 50, 128);
    EXPECT_EQ(exact, (TRGB { quint8(50 * 128 / 255), quint8(100 * 128 / 255), quint8(200 * 128 / 255) }));
}

TEST(JpegReader, Resolution)
{
    struct Case {
        int Unit, X, Y, DpiX, DpiY;
    };
    // Unit 0 gives only a ratio and its numbers pass through, unit 1 is dots per inch, and unit 2
    // is dots per centimetre: 40 * 2.54 = 101.6, cut to 101.
    for (const Case& c : { Case { 0, 1, 1, 1, 1 }, Case { 1, 300, 150, 300, 150 }, Case { 2, 100, 40, 254, 101 } }) {
        JpegSpec s;
        s.DensityUnit = c.Unit;
        s.XDensity = c.X;
        s.YDensity = c.Y;
        auto r = ReadJpeg(EncodeJpeg(s), true);
        EXPECT_EQ(r->Params().DpiX, c.DpiX) << c.Unit;
        EXPECT_EQ(r->Params().DpiY, c.DpiY) << c.Unit;
    }
}

TEST(JpegReader, Scaling)
{
    JpegSpec s;
    s.Width = 1600;
    s.Height = 1200;
    s.Quality = 50;
    const QByteArray file = EncodeJpeg(s);
    // For the automatic scale, Width and Height go in as the wanted size and come back as the size
    // chosen: 400 x 300 is exactly a quarter of 1600 x 1200.
    auto info = ReadJpeg(file, true, [](TIOParamsVals& P) {
        P.JPEG_Scale = ioJPEG_AUTOCALC;
        P.Width = 400;
        P.Height = 300;
    });
    EXPECT_EQ(info->Params().Width, 400);
    EXPECT_EQ(info->Params().Height, 300);
    EXPECT_EQ(info->Bitmap.Width(), 0); // info-only leaves the bitmap alone

    // An eighth of 1600 is 200, and the reference is decoded with the same divisor of 8.
    auto half = ReadJpeg(file, false, [](TIOParamsVals& P) { P.JPEG_Scale = ioJPEG_EIGHTH; });
    EXPECT_EQ(half->Bitmap.Width(), 200);
    EXPECT_EQ(Pixels(half->Bitmap), Pixels(DecodeJpegReference(file, 8)));
}

TEST(JpegReader, HostileFiles)
{
    JpegSpec s;
    s.Width = 64;
    s.Height = 48;
    const QByteArray good = EncodeJpeg(s);
    QByteArray corrupt = good;
    for (qsizetype i = corrupt.size() / 2; i < corrupt.size() / 2 + 40; ++i)
        corrupt[i] = char(0xFF);
    QByteArray badHeader = good;
    // Behind the two marker bytes come two of length and one of precision, so the height is at 5
    // and 6. For 48 the high byte is already 0, and clearing the low one makes the height 0.
    badHeader[good.indexOf("\xFF\xC0") + 6] = 0; // image height 0
    struct Case {
        const char* Name;
        QByteArray Bytes;
        bool Aborts;
    };
    for (const Case& c : { Case { "empty", QByteArray(), true }, Case { "signature only", good.left(3), true },
             Case { "cut in the header", good.left(100), true }, Case { "cut in the data", good.left(good.size() * 2 / 3), false },
             Case { "markers in the data", corrupt, false }, Case { "height 0", badHeader, true },
             Case { "garbage after SOI", QByteArray("\xFF\xD8\xFF", 3) + QByteArray(5000, '\x42'), true } }) {
        SCOPED_TRACE(c.Name);
        auto r = ReadJpeg(c.Bytes);
        EXPECT_FALSE(r->Threw);
        // Damage within the coded data may end either way, but a read that is not aborted must
        // still deliver the full width. Only the cases marked true have to abort.
        if (c.Aborts) {
            EXPECT_TRUE(r->Aborted);
        } else if (!r->Aborted) {
            EXPECT_EQ(r->Bitmap.Width(), 64);
        }
    }
}

// Small files declaring large sizes are refused before the decoder sizes any buffer, and a file
// that ends early is not completed with rows the decoder makes up.
TEST(JpegReader, HostileSizesAndTruncation)
{
    JpegSpec p;
    p.Width = 16;
    p.Height = 16;
    p.Progressive = true;
    QByteArray huge = EncodeJpeg(p);
    // A progressive file has its frame header under FF C2 instead of FF C0. The height and width
    // are four bytes from offset 5, and FDE8 is 65000.
    const qsizetype sof = huge.indexOf("\xFF\xC2");
    ASSERT_GT(sof, 0);
    huge.replace(sof + 5, 4, QByteArray::fromHex("FDE8FDE8")); // 65000 x 65000
    QElapsedTimer timer;
    timer.start();
    auto r = ReadJpeg(huge);
    // The time limit and the bitmap width of 0 below together show that the refusal comes before
    // any work on the 4.2 billion declared pixels.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(r->Threw);
    EXPECT_TRUE(r->Aborted);
    EXPECT_EQ(r->Bitmap.Width(), 0);

    JpegSpec s;
    s.Width = 64;
    s.Height = 512;
    const QByteArray file = EncodeJpeg(s);
    // A third of the bytes ends well above row 400. The bitmap keeps its declared height, row 8
    // holds decoded colour, and the sampled rows 400 and 511 must stay 0.
    auto cut = ReadJpeg(file.left(file.size() / 3));
    ASSERT_FALSE(cut->Aborted);
    ASSERT_EQ(cut->Bitmap.Height(), 512);
    const auto px = Pixels(cut->Bitmap);
    EXPECT_NE(px[64 * 8], 0u); // decoded from the data
    for (int y : { 400, 511 })
        for (int x : { 0, 63 })
            EXPECT_EQ(px[size_t(y * 64 + x)], 0u) << x << "," << y;
}

