/*
 * Checks the PCX decoder with files built byte by byte from a PcxSpec and with files written by
 * ImageMagick, whose own decode serves as the reference. BuildPcx lays out header, lines and
 * optional end palette, and ReadPcx runs the decoder and returns bitmap, parameters and flags.
 * Further tests cover the header parameters, the 1-bit layout, loading through TVLImageView, and
 * damaged files, for which the abort flag is expected in some cases and a normal return in others.
 */
#include "pictures/VL_Pcx.h"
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

// The last argument is the number of bytes from the current position to the end of the stream,
// which tells the decoder how much data the picture can occupy.
std::unique_ptr<ReadResult> ReadPcx(const QByteArray& Bytes, bool InfoOnly = false)
{
    return RunReader(Bytes, [InfoOnly](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>&,
                                TProgressRec& Pr) { DecodePcxFromStream(S, B, P, InfoOnly, Pr, S.size() - S.pos()); });
}

// The defaults describe a valid 13 x 5 picture with one 8-bit plane, so a test sets only what it
// is about. No palette is included by default; an 8-bit single-plane file needs Palette256.
struct PcxSpec {
    int Width = 13, Height = 5;
    int Bits = 8, Planes = 1;
    bool Coded = true;
    int LineBytes = -1; // -1: what the width needs, rounded up to even
    int DpiX = 150, DpiY = 75;
    int Xmin = 0, Ymin = 0;
    std::vector<quint32> HeaderPalette; // 0xRRGGBB, up to 16
    std::vector<quint32> Palette256;    // appended with its 0x0C marker when given
    // Byte I of the line of plane P in row Y.
    std::function<quint8(int y, int p, int i)> Byte = [](int y, int p, int i) { return quint8(y * 31 + p * 77 + i * 13); };
};

// The lines' bytes, run-length coded across line ends when Coded: runs of one value, and
// every byte of 192 or more as a run of one.
QByteArray BuildPcx(const PcxSpec& S)
{
    // For 13 pixels of 8 bits this is 13 bytes, rounded up to 14. An explicit 0 is kept as given,
    // which is why the default is -1.
    const int lineBytes = S.LineBytes >= 0 ? S.LineBytes : ((S.Width * S.Bits + 7) / 8 + 1) / 2 * 2;
    QByteArray h(128, '\0');
    h[0] = 10;
    h[1] = 5;
    h[2] = char(S.Coded ? 1 : 0);
    h[3] = char(S.Bits);
    const auto put16 = [&](int Pos, int V) {
        h[Pos] = char(V & 0xFF);
        h[Pos + 1] = char((V >> 8) & 0xFF);
    };
    put16(4, S.Xmin);
    put16(6, S.Ymin);
    // The header stores the last column and row, not the size: a width of 640 from Xmin 10 gives
    // Xmax 649.
    put16(8, S.Xmin + S.Width - 1);
    put16(10, S.Ymin + S.Height - 1);
    put16(12, S.DpiX);
    put16(14, S.DpiY);
    // Sixteen colours of three bytes fill offsets 16 to 63; further entries are dropped, as they
    // would run into the fields behind.
    for (size_t i = 0; i < S.HeaderPalette.size() && i < 16; ++i) {
        h[int(16 + 3 * i)] = char(S.HeaderPalette[i] >> 16);
        h[int(17 + 3 * i)] = char(S.HeaderPalette[i] >> 8);
        h[int(18 + 3 * i)] = char(S.HeaderPalette[i]);
    }
    h[65] = char(S.Planes);
    // This is the length of one plane's line. A row therefore takes Planes times as many bytes.
    put16(66, lineBytes);
    put16(68, 1);
    // The planes of a row follow one another before the next row starts, so with three planes the
    // order is row 0 plane 0, 1, 2, then row 1.
    QByteArray raw;
    for (int y = 0; y < S.Height; ++y)
        for (int p = 0; p < S.Planes; ++p)
            for (int i = 0; i < lineBytes; ++i)
                raw.append(char(S.Byte(y, p, i)));
    QByteArray data;
    if (!S.Coded) {
        data = raw;
    } else {
        for (qsizetype i = 0; i < raw.size();) {
            qsizetype n = 1;
            // The count has only the six low bits of its byte, so a run stops at 63 and a longer
            // one is split.
            while (i + n < raw.size() && raw[i + n] == raw[i] && n < 63)
                ++n;
            // A byte with both top bits set reads as a count, so a single 0xC8 must be written as
            // C1 C8. Three bytes of 5 become C3 05, and a single 5 stays as it is.
            if (n > 1 || quint8(raw[i]) >= 192)
                data.append(char(0xC0 | n));
            data.append(raw[i]);
            i += n;
        }
    }
    QByteArray file = h + data;
    // The marker and 256 colours of three bytes add exactly 769 bytes at the end. Missing colours
    // are written as black, since the reader locates the block by its fixed size.
    if (!S.Palette256.empty()) {
        file.append(char(12));
        for (size_t i = 0; i < 256; ++i) {
            const quint32 c = i < S.Palette256.size() ? S.Palette256[i] : 0;
            file.append(char(c >> 16)).append(char(c >> 8)).append(char(c));
        }
    }
    return file;
}

std::vector<quint32> Ramp(int Count)
{
    std::vector<quint32> p;
    // The odd step makes the 256 colours all different, so a wrong index shows as a wrong pixel.
    // Entry 0 is 0x102030 and entry 1 is 0x4B7D47.
    for (int i = 0; i < Count; ++i)
        p.push_back(quint32((i * 0x3B5D17 + 0x102030) & 0xFFFFFF));
    return p;
}

} // namespace

// Every layout, written by ImageMagick or built here, decoded by ImageMagick and by us.
TEST(PcxReader, MatchesImageMagick)
{
    ToolFolder folder;
    struct Case {
        const char* Name;
        PcxSpec Spec;
    };
    std::vector<Case> built;
    // The palette goes where the layout looks for it: in the header below 8 bits, at the end of
    // the file for one 8-bit plane. Three 8-bit planes hold the colours themselves and get none.
    const auto spec = [](int Bits, int Planes, bool Coded, int W) {
        PcxSpec s;
        s.Bits = Bits;
        s.Planes = Planes;
        s.Coded = Coded;
        s.Width = W;
        if (Bits < 8 || Planes == 4)
            s.HeaderPalette = Ramp(16);
        if (Bits == 8 && Planes == 1)
            s.Palette256 = Ramp(256);
        return s;
    };
    // The odd widths leave unused bits or bytes at the line ends: 11 pixels of 4 bits fill five
    // and a half of 6 bytes, and 21 single bits take 3 of 4.
    for (bool coded : { false, true }) {
        built.push_back({ coded ? "8 bits, coded" : "8 bits, plain", spec(8, 1, coded, 13) });
        built.push_back({ coded ? "three planes, coded" : "three planes, plain", spec(8, 3, coded, 13) });
        built.push_back({ coded ? "4 bits, coded" : "4 bits, plain", spec(4, 1, coded, 11) });
        built.push_back({ coded ? "four 1-bit planes, coded" : "four 1-bit planes, plain", spec(1, 4, coded, 21) });
    }
    // Long runs that cross from one plane line into the next, and padded lines.
    PcxSpec runs = spec(8, 3, true, 70);
    // The first 40 bytes of a line are one value and make a long run; the rest rise by 3, and from
    // i = 64 they reach 192 and need a count byte each.
    runs.Byte = [](int y, int p, int i) { return quint8(i < 40 ? p * 90 + y : i * 3); };
    built.push_back({ "runs across plane lines", runs });
    PcxSpec padded = spec(8, 1, true, 9);
    // Nine pixels in 16 bytes leave seven bytes that must be skipped and not shown as pixels.
    padded.LineBytes = 16;
    built.push_back({ "lines longer than the width", padded });
    for (const Case& c : built) {
        SCOPED_TRACE(c.Name);
        const QByteArray file = BuildPcx(c.Spec);
        const QImage reference = MagickDecode(folder.Write(QStringLiteral("built.pcx"), file));
        auto r = ReadPcx(file);
        ASSERT_FALSE(r->Threw);
        ASSERT_FALSE(r->Aborted);
        // Palette layouts are expanded to 24 bits too, so one comparison of colours serves them
        // all.
        EXPECT_EQ(r->Bitmap.PixelFormat(), pf24bit);
        EXPECT_EQ(Pixels(r->Bitmap), Pixels(reference));
    }

    const QImage picture = Pattern(29, 17);
    struct Written {
        const char* Name;
        QStringList Arguments;
        int Bits, Planes;
        TPixelFormat Format;
    };
    // Bits and planes are those found in the file that ImageMagick writes. The black and white
    // picture arrives as three 8-bit planes, so it does not reach the 1-bit path, which has its
    // own test.
    for (const Written& w : { Written { "palette", { "%0", "-colors", "200", "-type", "Palette" }, 8, 1, pf24bit },
             Written { "true colour", { "%0", "-type", "TrueColor" }, 8, 3, pf24bit },
             Written { "black and white", { "%0", "-monochrome" }, 8, 3, pf24bit } }) {
        SCOPED_TRACE(w.Name);
        const QByteArray file = MagickMake(folder, { picture }, w.Arguments, QStringLiteral("out.pcx"));
        // The reference comes from the very file whose bytes were returned above, so both decoders
        // see the same data.
        const QImage reference = MagickDecode(folder.Path(QStringLiteral("out.pcx")));
        auto r = ReadPcx(file);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Params().BitsPerSample, w.Bits);
        EXPECT_EQ(r->Params().SamplesPerPixel, w.Planes);
        EXPECT_EQ(r->Bitmap.PixelFormat(), w.Format);
        EXPECT_EQ(Pixels(r->Bitmap), Pixels(reference));
    }
}

TEST(PcxReader, Parameters)
{
    PcxSpec s;
    // An origin other than 0 shows that the size is a difference: 649 - 10 + 1 = 640 and 499 - 20
    // + 1 = 480.
    s.Xmin = 10;
    s.Ymin = 20;
    s.Width = 640;
    s.Height = 480;
    s.Palette256 = Ramp(256);
    // White in the header differs from the first colour of the ramp, so taking the wrong palette
    // would be noticed.
    s.HeaderPalette = { 0xFFFFFF };
    auto r = ReadPcx(BuildPcx(s), true);
    const TIOParamsVals& p = r->Params();
    EXPECT_EQ(p.Width, 640);
    EXPECT_EQ(p.Height, 480);
    EXPECT_EQ(p.DpiX, 150);
    EXPECT_EQ(p.DpiY, 75);
    EXPECT_EQ(p.PCX_Version, 5);
    ASSERT_EQ(p.ColorMapCount, 256);
    // The 256 colours come from the end of the file, not from the header.
    EXPECT_EQ(p.ColorMap[0], (TRGB { 0x30, 0x20, 0x10 }));
    EXPECT_EQ(r->Bitmap.Width(), 0);

    // Four planes of one bit are reported as one sample of 4 bits, as each pixel's four bits
    // together form an index into 16 colours.
    PcxSpec ega;
    ega.Bits = 1;
    ega.Planes = 4;
    ega.DpiY = 0;
    ega.HeaderPalette = Ramp(16);
    auto e = ReadPcx(BuildPcx(ega), true);
    EXPECT_EQ(e->Params().BitsPerSample, 4);
    EXPECT_EQ(e->Params().SamplesPerPixel, 1);
    EXPECT_EQ(e->Params().ColorMapCount, 16);
    // The variables are compared rather than a number, because the screen resolution can be set at
    // run time.
    EXPECT_EQ(e->Params().DpiX, ScreenDpiX); // one resolution 0: both the screen's
    EXPECT_EQ(e->Params().DpiY, ScreenDpiY);
}

// One 1-bit plane goes straight into the 1-bit bitmap: a set bit is white.
TEST(PcxReader, OneBitPlane)
{
    PcxSpec mono;
    mono.Bits = 1;
    mono.Width = 10;
    mono.Height = 1;
    // F0 sets pixels 0 to 3. In the second byte only its two highest bits are visible, and 40 sets
    // the lower of these, pixel 9.
    mono.Byte = [](int, int, int i) { return quint8(i == 0 ? 0xF0 : 0x40); };
    auto r = ReadPcx(BuildPcx(mono));
    EXPECT_EQ(r->Bitmap.PixelFormat(), pf1bit);
    EXPECT_EQ(Pixels(r->Bitmap), (std::vector<quint32> { 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0, 0, 0xFFFFFF }));
}

// The same bytes are loaded once by name, with the extension in capitals, and once from a stream
// that has no name. Both ways must reach the same decoder and give equal pixels.
TEST(PcxReader, ReadByThePictureHolder)
{
    PcxSpec s;
    s.Palette256 = Ramp(256);
    const QByteArray file = BuildPcx(s);
    ToolFolder folder;
    TVLImageView byName;
    byName.LoadFromFile(folder.Write(QStringLiteral("art.PCX"), file));
    EXPECT_FALSE(byName.BadImage());
    EXPECT_EQ(byName.ImageWidth(), 13);
    QByteArray bytes = file;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView byContent;
    byContent.LoadFromStream(buffer);
    EXPECT_EQ(byContent.Params().FileType, pftPCX);
    EXPECT_EQ(Pixels(byContent.Bitmap()), Pixels(byName.Bitmap()));
}

// Hostile files end in the abort flag or a clean read, never in a crash, a hang or an
// allocation beyond what the file can fill (run under ASan).
TEST(PcxReader, HostileFiles)
{
    PcxSpec base;
    base.Palette256 = Ramp(256);
    const QByteArray good = BuildPcx(base);
    // Overwrites as many bytes as V holds, so the file keeps its length and nothing behind the
    // patch moves. The copy in B leaves good unchanged for the next case.
    const auto patched = [](QByteArray B, int Pos, QByteArray V) { return B.replace(Pos, V.size(), V); };
    PcxSpec narrow = base;
    narrow.LineBytes = 3;
    PcxSpec noLines = base;
    noLines.LineBytes = 0;
    PcxSpec twoBits = base;
    twoBits.Bits = 2;
    // Without this the builder would still append the 256-colour block, which a 2-bit layout does
    // not use.
    twoBits.Palette256.clear();
    PcxSpec ega = base;
    ega.Bits = 1;
    ega.Planes = 4;
    ega.Palette256.clear();
    struct Case {
        const char* Name;
        QByteArray Bytes;
        bool Aborts;
    };
    // Aborts is true where the header is refused or the end palette cannot fit: 500 bytes leave
    // 372 behind the header, fewer than the 769 it takes. Short data, short lines and a layout
    // with no decoder must return without the flag. Four FF bytes at offset 8 set Xmax and Ymax to
    // 65535.
    const Case cases[] = {
        { "manufacturer 11", patched(good, 0, "\x0B"), true },
        { "16 bits a pixel", patched(good, 3, "\x10"), true },
        { "encoding 2", patched(good, 2, "\x02"), true },
        { "header cut", good.left(100), true },
        { "no room for the 256-colour palette", good.left(500), true },
        { "data cut before the last row", good.left(140) + good.right(769), false },
        { "lines too short for the width", BuildPcx(narrow), false },
        { "lines of no bytes", BuildPcx(noLines), false },
        { "a layout without a decoder", BuildPcx(twoBits), false },
        { "EGA planes cut", BuildPcx(ega).left(131), false },
        { "Xmax below Xmin", patched(good, 8, QByteArray("\0\0", 2)).replace(4, 2, QByteArray("\x05\x00", 2)), true },
        { "65535 x 65535 in 1 KB", patched(good, 8, "\xFF\xFF\xFF\xFF"), true },
        { "65535 x 65535, 2 bits a pixel", patched(BuildPcx(twoBits), 8, "\xFF\xFF\xFF\xFF"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = ReadPcx(c.Bytes);
        EXPECT_FALSE(r->Threw);
        // The flag must match in both directions, so a damaged file that should be read as far as
        // it goes fails the test if it is refused.
        EXPECT_EQ(r->Aborted, c.Aborts);
    }
}
