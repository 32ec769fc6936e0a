// Decoding speed of our BMP, JPEG and PNG readers against reference decoders on the same
// generated files: stb_image for BMP, libjpeg-turbo's own memory decode for JPEG, libpng's
// simplified API for PNG. Prints each best-of time and the ratio ours / reference.

#include "bench/PeakAllocation.h"
#include "pictures/Cache.h"
#include "pictures/VL_Bmp.h"
#include "pictures/VL_Jpeg.h"
#include "pictures/VL_Png.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb_image.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

// Ramps in red, green and blue, each with the same noise of 0 to 15 added. The noise starts from a
// fixed seed, so every run encodes and decodes the same pixels. Without the noise the smooth ramps
// would compress far better than a photo does. The mask wraps instead of clamping: at W = 640, x =
// 639 gives 254, and with noise 15 the sum 269 becomes 13.
QImage Picture(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    quint32 noise = 12345;
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < W; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int((noise >> 16) & 15);
            line[x] = qRgb((x * 255 / W + n) & 255, (y * 255 / H + n) & 255, ((x + y) / 4 + n) & 255);
        }
    }
    return image;
}

// Builds the file by hand: a 14-byte file header, a 40-byte info header, then uncompressed rows of
// blue, green, red.
QByteArray Bmp24(const QImage& Image)
{
    const int w = Image.width(), h = Image.height();
    // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes: (120 + 31) /
    // 32 = 4 words, so 16; a width of 640 gives exactly 1920.
    const int row = ((w * 24 + 31) / 32) * 4;
    // The zero fill supplies the row padding and the header fields not set below, among them
    // compression 0, which means uncompressed.
    QByteArray file(54 + qsizetype(row) * h, '\0');
    // Writes byte by byte, lowest first, because BMP fields are little-endian whatever the host
    // is.
    auto put32 = [&](int Pos, quint32 V) {
        for (int i = 0; i < 4; ++i)
            file[Pos + i] = char((V >> (8 * i)) & 0xFF);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, quint32(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(w));
    // A positive height declares the rows bottom-up, which is why the loop below reads the picture
    // from its last line.
    put32(22, quint32(h));
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(Image.constScanLine(h - 1 - y));
        char* dst = file.data() + 54 + qsizetype(row) * y;
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = char(qBlue(src[x]));
            dst[3 * x + 1] = char(qGreen(src[x]));
            dst[3 * x + 2] = char(qRed(src[x]));
        }
    }
    return file;
}

// The 85 is the JPEG quality; for PNG, which is lossless, it can affect the compression but not
// the pixels.
QByteArray Encode(const QImage& Image, const char* Format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, Format, 85);
    return bytes;
}

// The minimum is kept because other load on the machine can only lengthen a run.
double BestMs(int Runs, const std::function<void()>& Work)
{
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Work();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

using OurReader = std::function<void(QIODevice&, TVLBitmap&, TIOParamsVals&, std::unique_ptr<TVLBitmap>&, TProgressRec&)>;

// The bitmap and its owner are made anew in each run, so their allocation counts in our time, as
// the output buffers do in the reference decoders. A failure is only reported on stderr; the
// timing goes on.
void Ours(const QByteArray& File, const OurReader& Reader)
{
    QByteArray data = File;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView owner;
    TVLBitmap bitmap;
    // Only the PNG reader passes this on; the BMP and JPEG ones ignore it.
    std::unique_ptr<TVLBitmap> alpha;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    Reader(buffer, bitmap, owner.Params(), alpha, progress);
    if (aborting || bitmap.Width() < 2)
        std::fprintf(stderr, "our reader failed\n");
}

void StbBmp(const QByteArray& File)
{
    int w, h, n;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(File.constData()), int(File.size()), &w, &h, &n, 3);
    if (!pixels)
        std::fprintf(stderr, "stb_image failed\n");
    stbi_image_free(pixels);
}

void LibjpegDecode(const QByteArray& File)
{
    jpeg_decompress_struct ci {};
    jpeg_error_mgr err {};
    // The error manager must be in place before the decompressor is created. The standard one ends
    // the process on a fatal error, so no call below checks for one.
    ci.err = jpeg_std_error(&err);
    jpeg_create_decompress(&ci);
    jpeg_mem_src(&ci, reinterpret_cast<const unsigned char*>(File.constData()), (unsigned long)File.size());
    jpeg_read_header(&ci, TRUE);
    // Set after the header is read, which chooses a default colour space, and before decompression
    // starts, which fixes it.
    ci.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&ci);
    std::vector<unsigned char> image(size_t(ci.output_width) * 3 * ci.output_height);
    // jpeg_read_scanlines advances output_scanline itself; every line must be read before
    // jpeg_finish_decompress.
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW row = image.data() + size_t(ci.output_scanline) * ci.output_width * 3;
        jpeg_read_scanlines(&ci, &row, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
}

void LibpngSimplified(const QByteArray& File)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, File.constData(), size_t(File.size()))) {
        std::fprintf(stderr, "libpng failed\n");
        return;
    }
    // The format must be chosen before PNG_IMAGE_SIZE, which computes the buffer size from it:
    // three bytes a pixel here.
    image.format = PNG_FORMAT_BGR;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
}

// A photo loaded through the picture cache for a draw at W x H (-1: its own size).
void CachedPhoto(const QByteArray& File, int W, int H)
{
    // Emptied first so that a repeated run decodes again instead of finding the photo in the
    // cache.
    ClearImageCache();
    QByteArray data = File;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView* image = nullptr;
    QRegion mask;
    if (!GetCachedImageFromStream(QStringLiteral("photo.jpg"), buffer, image, clNone, W, H, mask) || image->BadImage())
        std::fprintf(stderr, "the cache failed\n");
    ReleaseCachedImage(image);
}

// Time and peak heap memory of a 4000 x 3000 photo drawn at 1000 x 750, against its full decode.
void DrawnSmallerRow()
{
    const QByteArray photo = Encode(Picture(4000, 3000), "JPEG");
    struct Measure {
        double Ms;
        long PeakKb;
    };
    const auto measure = [&](int W, int H) {
        const double ms = BestMs(3, [&] { CachedPhoto(photo, W, H); });
        // The picture left by the timed runs goes before the peak is reset, not after it inside
        // CachedPhoto.
        ClearImageCache();
        peak::Reset();
        CachedPhoto(photo, W, H);
        const Measure m { ms, long(peak::PeakBytes() / 1024) };
        ClearImageCache();
        return m;
    };
    const Measure full = measure(-1, -1), small = measure(1000, 750);
    std::printf("\n%-34s %10s %10s\n", "photo 4000x3000 drawn at 1000x750", "ms", "peak KiB");
    std::printf("%-34s %10.2f %10ld\n", "full decode", full.Ms, full.PeakKb);
    std::printf("%-34s %10.2f %10ld\n", "decoded at the drawn size", small.Ms, small.PeakKb);
    std::printf("%-34s %10.2f %10.2f\n", "ratio", small.Ms / full.Ms,
        full.PeakKb > 0 ? double(small.PeakKb) / double(full.PeakKb) : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed;
    // no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const struct {
        int W, H, Runs;
    } sizes[] = { { 640, 480, 15 }, { 1920, 1080, 5 }, { 4000, 3000, 3 } };
    std::printf("%-6s %-10s %10s %10s %7s\n", "format", "size", "ours ms", "ref ms", "ratio");
    for (const auto& s : sizes) {
        const QImage picture = Picture(s.W, s.H);
        const QByteArray bmp = Bmp24(picture), jpeg = Encode(picture, "JPEG"), png = Encode(picture, "PNG");
        const QString size = QStringLiteral("%1x%2").arg(s.W).arg(s.H);
        auto report = [&](const char* Format, double OurMs, double RefMs) {
            std::printf("%-6s %-10s %10.2f %10.2f %7.2f\n", Format, qPrintable(size), OurMs, RefMs, OurMs / RefMs);
        };
        report("BMP",
            BestMs(s.Runs, [&] { Ours(bmp, [](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>&, TProgressRec& Pr) { DecodeBmpFromStream(S, B, 0, P, Pr, false); }); }),
            BestMs(s.Runs, [&] { StbBmp(bmp); }));
        report("JPEG",
            BestMs(s.Runs, [&] { Ours(jpeg, [](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>&, TProgressRec& Pr) { DecodeJpegFromStream(S, B, P, false, Pr); }); }),
            BestMs(s.Runs, [&] { LibjpegDecode(jpeg); }));
        report("PNG",
            BestMs(s.Runs, [&] { Ours(png, [](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, std::unique_ptr<TVLBitmap>& A, TProgressRec& Pr) { DecodePngFromStream(S, B, P, A, false, Pr); }); }),
            BestMs(s.Runs, [&] { LibpngSimplified(png); }));
    }
    DrawnSmallerRow();
    return 0;
}
