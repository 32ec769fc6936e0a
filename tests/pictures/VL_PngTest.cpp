/*
 * Checks PNG decoding and encoding, and the colour quantizer, against results obtained another
 * way. For reading, a described picture is encoded by the fixtures and decoded both by Qt and by
 * the reader, and pixels and alpha values must agree. Damaged or oversized files must set the
 * abort flag or end in a plain read, without an exception. For writing, a bitmap goes through the
 * encoder into a memory buffer, and the result is examined chunk by chunk or decoded again. The
 * quantizer tests compare colour map entries with the source colours.
 */
#include "pictures/VL_Png.h"
#include "pictures/VL_Quantize.h"
#include "tests/pictures/ReaderFixtures.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QBuffer>

using namespace readertest;

namespace {

std::unique_ptr<ReadResult> ReadPng(const QByteArray& Bytes, bool InfoOnly = false)
{
    return RunReader(Bytes, [InfoOnly](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>& A,
                                TProgressRec& Pr) { DecodePngFromStream(S, B, P, A, InfoOnly, Pr); });
}

// Describes an 11 x 9 picture. The odd width leaves the last byte of a row partly filled at depths
// under 8: at 1 bit a row of 11 pixels takes two bytes with 5 bits unused.
PngSpec Spec(int ColorType, int BitDepth, bool Interlaced = false)
{
    PngSpec s;
    s.Width = 11;
    s.Height = 9;
    s.ColorType = ColorType;
    s.BitDepth = BitDepth;
    s.Interlaced = Interlaced;
    const quint32 max = (1u << BitDepth) - 1;
    // 16-bit samples repeat their high byte in the low one, so that every reduction to 8 bits agrees.
    s.Sample = [BitDepth, max](int x, int y, int c) {
        // The factors make neighbouring pixels and channels differ. For 16 bits, x = 1, y = 0, c =
        // 0 gives 37 * 257 = 9509 = 0x2525; for 4 bits the same pixel gives 37 % 16 = 5.
        const quint32 v = quint32(x * 37 + y * 101 + c * 59);
        return BitDepth == 16 ? (v % 256) * 257 : v % (max + 1);
    };
    if (ColorType == 3)
        for (quint32 i = 0; i <= max; ++i)
            s.Palette.push_back((i * 0x3B5D17) & 0xFFFFFF);
    return s;
}

std::vector<quint32> Alphas(const QImage& Image)
{
    std::vector<quint32> out;
    const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            out.push_back(quint32(qAlpha(argb.pixel(x, y))));
    return out;
}

std::vector<quint32> Alphas(const TVLBitmap& Alpha)
{
    std::vector<quint32> out;
    for (int y = 0; y < Alpha.Height(); ++y)
        for (int x = 0; x < Alpha.Width(); ++x)
            out.push_back(Alpha.ScanLine(y)[x]);
    return out;
}

} // namespace

TEST(PngReader, MatchesQtOnEveryForm)
{
    struct Case {
        int ColorType, BitDepth;
        bool Alpha;
    };
    // Black and white as the only palette entries, tested apart from the 1-bit palette case in the
    // list, whose second entry is the colour 0x3B5D17.
    PngSpec mono = Spec(3, 1);
    mono.Palette = { 0x000000, 0xFFFFFF };
    for (const Case& c : { Case { 0, 1, false }, Case { 0, 2, false }, Case { 0, 4, false }, Case { 0, 8, false },
             Case { 0, 16, false }, Case { 2, 8, false }, Case { 2, 16, false }, Case { 3, 1, false }, Case { 3, 2, false }, Case { 3, 4, false },
             Case { 3, 8, false }, Case { 4, 8, true }, Case { 4, 16, true }, Case { 6, 8, true }, Case { 6, 16, true } }) {
        for (bool interlaced : { false, true }) {
            SCOPED_TRACE(testing::Message() << "type " << c.ColorType << " depth " << c.BitDepth << " interlaced " << interlaced);
            const QByteArray file = EncodePng(Spec(c.ColorType, c.BitDepth, interlaced));
            const QImage reference = QImage::fromData(file, "PNG");
            auto r = ReadPng(file);
            ASSERT_FALSE(r->Threw);
            ASSERT_FALSE(r->Aborted);
            EXPECT_EQ(r->Params().BitsPerSample, c.BitDepth);
            EXPECT_EQ(r->Params().PNG_Interlaced, interlaced);
            EXPECT_EQ(Pixels(r->Bitmap), Pixels(reference));
            // An alpha bitmap must exist exactly for colour types 4 and 6, the ones with an alpha
            // channel. The check is fatal, so it also guards the dereference below.
            ASSERT_EQ(bool(r->Alpha), c.Alpha);
            if (c.Alpha) {
                EXPECT_EQ(Alphas(*r->Alpha), Alphas(reference));
            }
        }
    }
    auto r = ReadPng(EncodePng(mono));
    EXPECT_EQ(Pixels(r->Bitmap), Pixels(QImage::fromData(EncodePng(mono), "PNG")));
}

TEST(PngReader, TransparencyChunksBecomeAlpha)
{
    PngSpec pal = Spec(3, 4);
    // Only the first two of the 16 palette entries get an alpha; PNG treats entries past the end
    // of the tRNS chunk as opaque.
    pal.PaletteAlpha = { 0, 128 };
    auto r = ReadPng(EncodePng(pal));
    ASSERT_TRUE(r->Alpha);
    EXPECT_TRUE(r->Alpha->Full);
    EXPECT_EQ(Alphas(*r->Alpha), Alphas(QImage::fromData(EncodePng(pal), "PNG")));

    PngSpec grey = Spec(0, 2);
    // Samples equal to 1 become transparent: with 2 bits the pixel (1, 0) holds 37 % 4 = 1 and is
    // one of them, while (0, 0) holds 0 and stays opaque.
    grey.TransparentGrey = 1;
    auto g = ReadPng(EncodePng(grey));
    ASSERT_TRUE(g->Alpha);
    EXPECT_EQ(Alphas(*g->Alpha), Alphas(QImage::fromData(EncodePng(grey), "PNG")));

    // An 8-bit grey picture's tRNS is ignored; an opaque RGBA picture's alpha is not Full.
    PngSpec grey8 = Spec(0, 8);
    grey8.TransparentGrey = 5;
    EXPECT_FALSE(ReadPng(EncodePng(grey8))->Alpha);
    PngSpec opaque = Spec(6, 8);
    opaque.Sample = [](int, int, int) { return 255u; };
    auto o = ReadPng(EncodePng(opaque));
    ASSERT_TRUE(o->Alpha);
    EXPECT_FALSE(o->Alpha->Full);
}

TEST(PngReader, Parameters)
{
    PngSpec s = Spec(6, 16);
    s.Texts = { { "Title", "Caf\xE9" }, { "Author", "me" } };
    s.Phys = true;
    // pHYs counts pixels per metre: 3780 * 0.0254 = 96.01 gives 96, and 11811 * 0.0254 = 299.9994
    // must give 300, so the reader has to round and not cut off.
    s.PpmX = 3780;
    s.PpmY = 11811;
    auto r = ReadPng(EncodePng(s), true);
    EXPECT_EQ(r->Params().SamplesPerPixel, 4);
    EXPECT_EQ(r->Params().BitsPerSample, 16);
    EXPECT_EQ(r->Params().PNG_ColorType, 6);
    EXPECT_EQ(r->Params().PNG_TextKeys, (QStringList { "Title", "Author" }));
    EXPECT_EQ(r->Params().PNG_TextValues, (QStringList { QString::fromLatin1("Caf\xE9"), "me" }));
    EXPECT_EQ(r->Params().DpiX, 96);
    EXPECT_EQ(r->Params().DpiY, 300);
    EXPECT_EQ(r->Bitmap.Width(), 0);

    auto p = ReadPng(EncodePng(Spec(3, 8)), true);
    EXPECT_EQ(p->Params().DpiX, 300); // no pHYs
    ASSERT_EQ(p->Params().ColorMapCount, 256);
    // Palette entry 1 is 0x3B5D17 in the order red, green, blue, while TRGB lists blue first.
    EXPECT_EQ(p->Params().ColorMap[1], (TRGB { 0x17, 0x5D, 0x3B }));
}

namespace {

// Builds one chunk: length, type, data, CRC. The length counts only the data, whereas the CRC
// covers type and data, which is why these two are joined in body first.
QByteArray PngChunk(const char* Type, const QByteArray& Data)
{
    QByteArray body = QByteArray(Type, 4) + Data;
    QByteArray out;
    for (quint32 v : { quint32(Data.size()), quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))) }) {
        QByteArray b;
        b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
        // The first pass finds out empty and writes the length followed by the body; the second
        // appends the CRC alone.
        out += out.isEmpty() ? b + body : b;
    }
    return out;
}

// A well-formed file of a few bytes declaring W x H RGBA pixels.
QByteArray TinyPngDeclaring(quint32 W, quint32 H)
{
    QByteArray ihdr;
    for (quint32 v : { W, H })
        ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr)
        + PngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + PngChunk("IEND", {});
}

} // namespace

TEST(PngReader, HostileFiles)
{
    const QByteArray good = EncodePng(Spec(6, 8));
    QByteArray crc = good;
    // Changes the third data byte of the first IDAT chunk: 4 bytes of type, then offset 2 in the
    // data. The stored CRC stays as it was, so it no longer fits.
    crc[good.indexOf("IDAT") + 6] = char(crc[good.indexOf("IDAT") + 6] ^ 0x55);
    auto withSize = [&](quint32 W, quint32 H) {
        QByteArray b = good;
        QByteArray v;
        v.append(char(W >> 24)).append(char(W >> 16)).append(char(W >> 8)).append(char(W));
        v.append(char(H >> 24)).append(char(H >> 16)).append(char(H >> 8)).append(char(H));
        // Width and height lie at offsets 16 to 23, after the 8-byte signature and the header
        // chunk's length and type of 4 bytes each.
        return b.replace(16, 8, v); // the CRC no longer matches either
    };
    struct Case {
        const char* Name;
        QByteArray Bytes;
        bool Aborts;
    };
    // A file cut short is expected to end as a plain read, without the abort flag; the other kinds
    // of damage set it. The length 5A00000A is 1,509,949,450 bytes, of which only the five letters
    // of Title follow.
    for (const Case& c : { Case { "bad signature", QByteArray("\x89PNX") + good.mid(4), true },
             Case { "cut in the header", good.left(20), false }, Case { "cut in the data", good.left(good.size() - 30), false },
             Case { "CRC error", crc, true }, Case { "huge size", withSize(0x7FFFFFFF, 0x7FFFFFFF), true },
             Case { "zero size", withSize(0, 5), true },
             Case { "text chunk declaring 1.5 GB", QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", QByteArray::fromHex("00000004000000040806000000")) + QByteArray::fromHex("5A00000A") + "tEXtTitle", true } }) {
        SCOPED_TRACE(c.Name);
        auto r = ReadPng(c.Bytes);
        EXPECT_FALSE(r->Threw);
        EXPECT_EQ(r->Aborted, c.Aborts);
    }
    // A few bytes declaring a size the old pixel cap let through: refused before any buffer.
    auto tiny = ReadPng(TinyPngDeclaring(16384, 16384));
    EXPECT_TRUE(tiny->Aborted);
    EXPECT_EQ(tiny->Bitmap.Width(), 0);
    EXPECT_FALSE(tiny->Alpha);
    // A megabyte of real compressed data does not buy the same size either: the budget is
    // fixed, so the file is refused at its header rather than decoded into gigabytes.
    QByteArray noise(1 << 20, '\0');
    // A fixed seed gives the same noise in each run. The top byte is taken because the low bits of
    // a generator that wraps at 2^32 repeat after short periods.
    quint32 seed = 7;
    for (char& b : noise)
        b = char((seed = seed * 1103515245u + 12345u) >> 24);
    // compressBound gives the room compress2 may need; the call then overwrites packedSize with
    // the length really used, and the array is cut to it. Level 0 only stores, so the chunk stays
    // at about a megabyte.
    uLongf packedSize = compressBound(uLong(noise.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(noise.constData()), uLong(noise.size()), 0), Z_OK);
    packed.resize(qsizetype(packedSize));
    QByteArray big = TinyPngDeclaring(16384, 16384);
    // Steps back over the length field to the chunk's start. The 20 bytes replaced are its length,
    // type, 8 bytes of data and CRC.
    const qsizetype idat = big.indexOf("IDAT") - 4;
    big.replace(idat, 4 + 4 + 8 + 4, PngChunk("IDAT", packed));
    auto real = ReadPng(big);
    EXPECT_TRUE(real->Aborted);
    EXPECT_EQ(real->Bitmap.Width(), 0);
}

namespace {

struct Written {
    QByteArray Bytes;
    bool Aborted = false;
};

TVLBitmap Gradient(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(x * 9 % 256, y * 13 % 256, (x + y) * 5 % 256));
    TVLBitmap b;
    b.SetImage(image);
    return b;
}

Written Write(TVLBitmap& Bitmap, const TVLBitmap* Alpha, const std::function<void(TIOParamsVals&)>& Prepare = {})
{
    TVLImageView owner;
    TIOParamsVals& params = owner.Params();
    if (Prepare)
        Prepare(params);
    Written w;
    // The buffer and the progress record both point into w, so w is declared before them and
    // outlives them.
    QBuffer buffer(&w.Bytes);
    buffer.open(QIODevice::WriteOnly);
    TProgressRec progress;
    progress.Aborting = &w.Aborted;
    EncodePngToStream(buffer, Bitmap, params, Alpha, progress);
    return w;
}

// The header chunk comes first in a PNG. Its data holds width and height in bytes 0 to 7, the bit
// depth in 8, the colour type in 9 and the interlace method in 12; the tests below read bytes 8
// and 12 the same way.
int ColorTypeOf(const QByteArray& Png) { return quint8(PngChunks(Png).front().second[9]); }

} // namespace

TEST(PngWriter, RgbAndRgbaRoundTrip)
{
    TVLBitmap bitmap = Gradient(23, 17);
    Written rgb = Write(bitmap, nullptr);
    EXPECT_EQ(ColorTypeOf(rgb.Bytes), 2);
    EXPECT_EQ(Pixels(QImage::fromData(rgb.Bytes, "PNG")), Pixels(bitmap));

    TVLBitmap alpha;
    alpha.Allocate(23, 17, pf8bit);
    // The values reach 22 * 11 + 16 = 258 and wrap to 2, so the alpha covers both ends of the byte
    // range.
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x)
            alpha.ScanLine(y)[x] = quint8(x * 11 + y);
    Written rgba = Write(bitmap, &alpha);
    EXPECT_EQ(ColorTypeOf(rgba.Bytes), 6);
    auto back = ReadPng(rgba.Bytes);
    ASSERT_TRUE(back->Alpha);
    EXPECT_EQ(Alphas(*back->Alpha), Alphas(alpha));
    EXPECT_EQ(Pixels(back->Bitmap), Pixels(bitmap));
}

TEST(PngWriter, ChunksFromTheParameters)
{
    TVLBitmap bitmap = Gradient(12, 10);
    Written w = Write(bitmap, nullptr, [](TIOParamsVals& P) {
        P.DpiX = 96;
        P.DpiY = 96;
        // Three keywords but two values: the keyword without a partner must not be written, hence
        // the count of 2 below.
        P.PNG_TextKeys = { "a", "b", "c" };
        P.PNG_TextValues = { "1", "2" };
    });
    int texts = 0;
    bool background = false;
    for (const auto& [type, data] : PngChunks(w.Bytes)) {
        if (type == "pHYs") {
            // 96 / 0.0254 = 3779.5 rounds to 3780 = 0xEC4, once for each axis; the last byte 1
            // names the metre as the unit.
            EXPECT_EQ(data.toHex(), QByteArray("00000ec400000ec401")); // 3780 per metre
        }
        if (type == "tEXt")
            ++texts;
        if (type == "bKGD") {
            background = true;
            EXPECT_EQ(data.toHex(), QByteArray("000000000000"));
        }
    }
    EXPECT_EQ(texts, 2);
    EXPECT_TRUE(background);

    Written adam7 = Write(bitmap, nullptr, [](TIOParamsVals& P) { P.PNG_Interlaced = true; P.PNG_Filter = ioPNG_FILTER_PAETH; });
    EXPECT_EQ(quint8(PngChunks(adam7.Bytes).front().second[12]), 1);
    EXPECT_EQ(Pixels(QImage::fromData(adam7.Bytes, "PNG")), Pixels(bitmap));
}

TEST(PngWriter, PaletteAndOneBitForms)
{
    // Few colours: the palette form keeps them exactly (each is a multiple of 8).
    QImage four(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            four.setPixel(x, y, x < 4 ? (y < 4 ? 0xF80000 : 0x00F800) : (y < 4 ? 0x0000F8 : 0x808080));
    TVLBitmap bitmap;
    bitmap.SetImage(four);
    // Two bits allow four palette entries, just enough for the four colours.
    for (int bits : { 8, 4, 2 }) {
        Written w = Write(bitmap, nullptr, [bits](TIOParamsVals& P) { P.SamplesPerPixel = 1; P.BitsPerSample = bits; });
        EXPECT_EQ(ColorTypeOf(w.Bytes), 3) << bits;
        EXPECT_EQ(Pixels(QImage::fromData(w.Bytes, "PNG")), Pixels(bitmap)) << bits;
    }

    // With transparent pixels: index 0 is the transparent background.
    TVLBitmap alpha;
    alpha.Allocate(8, 8, pf8bit);
    alpha.Fill(255);
    alpha.ScanLine(0)[0] = 0;
    Written t = Write(bitmap, &alpha, [](TIOParamsVals& P) { P.SamplesPerPixel = 1; P.BitsPerSample = 8; });
    const QImage back = QImage::fromData(t.Bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 0);
    // Pixel (1, 0) has the same colour as the transparent pixel (0, 0) but must stay opaque red,
    // so the background index has to be separate from that colour's own entry.
    EXPECT_EQ(back.pixel(1, 0), 0xFFF80000u);

    Written mono = Write(bitmap, nullptr, [](TIOParamsVals& P) { P.SamplesPerPixel = 1; P.BitsPerSample = 1; });
    const auto chunks = PngChunks(mono.Bytes);
    EXPECT_EQ(quint8(chunks.front().second[8]), 1);
    EXPECT_EQ(ColorTypeOf(mono.Bytes), 0);
}

TEST(PngWriter, Failures)
{
    // A device that takes nothing: the abort flag, no end chunk, no exception.
    class Refusing : public QIODevice {
    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char*, qint64) override { return 0; }
    } refusing;
    refusing.open(QIODevice::WriteOnly);
    TVLBitmap bitmap = Gradient(5, 5);
    TVLImageView owner;
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    EXPECT_NO_THROW(EncodePngToStream(refusing, bitmap, owner.Params(), nullptr, progress));
    EXPECT_TRUE(aborted);

    owner.Params().PNG_TextKeys = { QString() }; // a keyword may not be empty
    owner.Params().PNG_TextValues = { "v" };
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The progress record still points at this flag, which the refused write above left true.
    aborted = false;
    try {
        EncodePngToStream(buffer, bitmap, owner.Params(), nullptr, progress);
        // FAIL records the failure and leaves the test, so an encoder that accepts the empty
        // keyword cannot pass unnoticed.
        FAIL() << "no exception";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Error on creating PNG");
    }
}

TEST(Quantizer, BoxSplitting)
{
    // Ten colours, one for each column. The row adds 0 to 2 to blue, for example 100 to 102, which
    // all give 12 when shifted right by 3, so the rows add no colours at 5 bits a channel.
    QImage ten(10, 3, QImage::Format_RGB32);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 3; ++y)
            ten.setPixel(x, y, qRgb(x * 25, 255 - x * 20, (x % 3) * 100 + y)); // y: low bits only
    TVLBitmap bitmap;
    bitmap.SetImage(ten);
    std::array<TRGB, 256> map {};
    TIEQuantizer q(bitmap, map.data(), 256, -1, 0);
    EXPECT_EQ(q.Method(), 1);
    EXPECT_LE(q.ColorCount(), 10);
    EXPECT_GE(q.ColorCount(), 9);
    for (int x = 0; x < 10; ++x) {
        const QRgb c = ten.pixel(x, 0);
        const TRGB px { quint8(qBlue(c)), quint8(qGreen(c)), quint8(qRed(c)) };
        const int i = q.GetRGBIndex(px);
        // Both look-ups differ from px only in the low three bits of the channels, so they must
        // give the same index.
        EXPECT_EQ(q.GetRGBIndex(TRGB { quint8(px.b | 7), quint8(px.g & ~7), px.r }), q.GetRGBIndex(TRGB { quint8(px.b & ~7), px.g, quint8(px.r | 7) }));
        EXPECT_NEAR(map[size_t(i)].r, qRed(c), 8);
        EXPECT_NEAR(map[size_t(i)].g, qGreen(c), 8);
    }
    TIEQuantizer same(bitmap, map.data(), 256, -1, 7);
    EXPECT_EQ(same.Method(), 1);

    TVLBitmap one;
    one.Allocate(6, 6, pf24bit);
    one.ColorFill(0x405060);
    TIEQuantizer single(one, map.data(), 256);
    EXPECT_EQ(single.ColorCount(), 1);
    EXPECT_EQ(single.GetRGBIndex(TRGB { 1, 2, 3 }), 0);
    EXPECT_EQ(single.GetRGBIndex(TRGB { 200, 2, 250 }), 0);
}

TEST(Quantizer, NeuralNetworkAboveTwoHundredFiftySix)
{
    TVLBitmap bitmap = Gradient(120, 90);
    std::vector<TRGB> map(512);
    TIEQuantizer q(bitmap, map.data(), 512, -1, 1);
    EXPECT_EQ(q.Method(), 0);
    EXPECT_EQ(q.ColorCount(), 512);
    // The look-up finds the nearest entry (sum of channel differences).
    auto distance = [](const TRGB& A, const uchar* P) { return std::abs(A.b - P[0]) + std::abs(A.g - P[1]) + std::abs(A.r - P[2]); };
    for (int y = 0; y < 90; y += 7)
        for (int x = 0; x < 120; x += 7) {
            const uchar* p = bitmap.ScanLine(y) + 3 * x;
            const int i = q.GetRGBIndex(TRGB { p[0], p[1], p[2] });
            ASSERT_GE(i, 0);
            ASSERT_LT(i, 512);
            // Above the largest possible distance, 3 * 255 = 765. Distances are compared below and
            // not indices, because two entries can be equally near.
            int best = 1000;
            for (const TRGB& e : map)
                best = std::min(best, distance(e, p));
            EXPECT_EQ(distance(map[size_t(i)], p), best);
        }
    // A picture smaller than one learning cycle still quantizes.
    TVLBitmap tiny = Gradient(3, 2);
    TIEQuantizer t(tiny, map.data(), 300);
    EXPECT_GE(t.GetRGBIndex(TRGB { 0, 0, 0 }), 0);
}
