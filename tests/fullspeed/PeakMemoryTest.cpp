// The most heap memory each picture reader holds while it decodes, against the pixels it
// decodes: every allocation of the process is counted (bench/PeakAllocation.cpp), so this runs
// only at full speed, where the sanitizers' allocator does not stand in the way.

#include "bench/PeakAllocation.h"
#include "pictures/VL_ImageLib.h"
#include "tests/pictures/ToolFixtures.h"

#include <QBuffer>

#include <gtest/gtest.h>

using tooltest::MagickMake;
using tooltest::Pattern;
using tooltest::ToolFolder;

namespace {

QByteArray QtWrite(const QImage& Image, const char* Format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, Format, 90);
    return bytes;
}

// A picture with an alpha channel that varies, so the holder keeps it.
QImage WithAlpha(const QImage& Image)
{
    QImage out = Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = (line[x] & 0xFFFFFF) | (quint32((x + y) & 255) << 24);
    }
    return out;
}

} // namespace

// Each reader, through the picture holder, holds at most about 1.5 times the decoded pixels
// (the bitmap and any alpha channel) beyond the file's own bytes; a fixed 512 KiB covers the
// decoders' tables and row buffers.
TEST(PictureMemory, PeakStaysWithinOneAndAHalfTimesThePixels)
{
    constexpr int W = 1600, H = 1200;
    const QImage picture = Pattern(W, H);
    ToolFolder folder;
    const auto magick = [&](const QImage& Source, const QStringList& Arguments, const char* Name) {
        return MagickMake(folder, { Source }, QStringList { "%0" } + Arguments, QLatin1String(Name));
    };
    // A progressive JPEG's scans each add to every coefficient of the picture: the decoder
    // holds them all (two bytes each, three a pixel at full colour resolution) besides.
    constexpr size_t Coefficients = size_t(W) * H * 3 * 2;
    const struct {
        const char* Name;
        QByteArray File;
        size_t Besides = 0;
    } cases[] = {
        { "BMP", QtWrite(picture, "BMP") },
        { "JPEG", QtWrite(picture, "JPEG") },
        { "JPEG progressive", magick(picture, { "-quality", "90", "-interlace", "JPEG" }, "p.jpg"), Coefficients },
        { "PNG", QtWrite(picture, "PNG") },
        { "PNG with alpha", QtWrite(WithAlpha(picture), "PNG") },
        { "PNG with alpha, interlaced", magick(WithAlpha(picture), { "-interlace", "PNG" }, "i.png") },
        { "GIF", magick(picture, { "-colors", "256" }, "a.gif") },
        { "TIFF LZW", magick(picture, { "-compress", "LZW" }, "a.tif") },
        { "TIFF one strip", magick(picture, { "-compress", "LZW", "-define", "tiff:rows-per-strip=1200" }, "s.tif") },
        { "TIFF G4", magick(picture, { "-type", "Bilevel", "-compress", "Group4" }, "g4.tif") },
        { "PCX", magick(picture, { "-type", "TrueColor" }, "a.pcx") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.File.isEmpty());
        QByteArray data = c.File;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        TVLImageView image;
        peak::Reset();
        image.LoadFromStream(buffer);
        const size_t peak = peak::PeakBytes();
        ASSERT_FALSE(image.BadImage());
        ASSERT_EQ(image.ImageWidth(), W);
        size_t pixels = size_t(image.Bitmap().BytesPerLine()) * H;
        if (image.AlphaChannel())
            pixels += size_t(image.AlphaChannel()->BytesPerLine()) * H;
        EXPECT_LE(peak, pixels * 3 / 2 + c.Besides + 512 * 1024) << "peak " << peak / 1024 << " KiB, pixels " << pixels / 1024 << " KiB";
    }
}
