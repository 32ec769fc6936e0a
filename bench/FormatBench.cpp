// Decoding speed of our GIF, TIFF and PCX readers against the reference decoders on the same
// files in the same run: giflib for GIF, libtiff for TIFF (LZW colour and G4 fax), and
// ImageMagick's PCX decoder. The files are written by ImageMagick; both sides read them from
// memory and write pixels into a buffer laid out as ours. Prints each best-of time (ours and
// the reference in turns, caches warm) and the ratio ours / reference; never fails on a time. Then the player executable enters a
// page showing each 1920 x 1080 file in a picture object (its start-up and close, measured on
// the same publication without the picture, are subtracted), beside the reference's decode.

#include "bench/PlayerRun.h"
#include "pictures/VL_Gif.h"
#include "pictures/VL_Pcx.h"
#include "pictures/VL_Tiff.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <magick/MagickCore.h>
#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

double TimedMs(const std::function<void()>& Work)
{
    const auto start = std::chrono::steady_clock::now();
    Work();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

double BestMs(int Runs, const std::function<void()>& Work)
{
    double best = 1e300;
    for (int i = 0; i < Runs; ++i)
        best = std::min(best, TimedMs(Work));
    return best;
}

// The best times of ours and of the reference, run in turns after a run of each that warms
// the caches and the allocator, so a neighbour's load on the machine falls on both alike. At
// least Runs turns, more for quick decodes: about half a second of them.
std::pair<double, double> BestOfBoth(int Runs, const std::function<void()>& Ours, const std::function<void()>& Reference)
{
    const double warm = TimedMs(Ours) + TimedMs(Reference);
    const int runs = std::clamp(int(500 / std::max(warm, 0.01)), Runs, 500);
    double ours = 1e300, reference = 1e300;
    for (int i = 0; i < runs; ++i) {
        ours = std::min(ours, TimedMs(Ours));
        reference = std::min(reference, TimedMs(Reference));
    }
    return { ours, reference };
}

// A photo-like picture: ramps and noise, W x H red, green, blue bytes.
std::vector<unsigned char> Picture(int W, int H)
{
    std::vector<unsigned char> rgb(size_t(W) * H * 3);
    quint32 noise = 12345;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int((noise >> 16) & 15);
            unsigned char* p = rgb.data() + (size_t(y) * W + x) * 3;
            p[0] = uchar((x * 255 / W + n) & 255);
            p[1] = uchar((y * 255 / H + n) & 255);
            p[2] = uchar(((x + y) / 4 + n) & 255);
        }
    return rgb;
}

// The picture written by ImageMagick in Format with Compression (bilevel when asked).
QByteArray MagickWrite(const std::vector<unsigned char>& Rgb, int W, int H, const char* Format,
    CompressionType Compression, bool Bilevel)
{
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* image = ConstituteImage(size_t(W), size_t(H), "RGB", CharPixel, Rgb.data(), exception);
    ImageInfo* info = CloneImageInfo(nullptr);
    if (Bilevel)
        SetImageType(image, BilevelType);
    image->compression = Compression;
    info->compression = Compression;
    std::strcpy(info->magick, Format);
    std::strcpy(image->magick, Format);
    size_t length = 0;
    void* blob = ImageToBlob(info, image, &length, exception);
    QByteArray bytes(static_cast<const char*>(blob), qsizetype(length));
    RelinquishMagickMemory(blob);
    DestroyImageInfo(info);
    DestroyImage(image);
    DestroyExceptionInfo(exception);
    if (bytes.isEmpty())
        std::fprintf(stderr, "ImageMagick wrote no %s\n", Format);
    return bytes;
}

using OurReader = std::function<void(QIODevice&, TVLBitmap&, TIOParamsVals&, TProgressRec&)>;

void Ours(const QByteArray& File, const OurReader& Reader)
{
    QByteArray data = File;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView owner;
    TVLBitmap bitmap;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    Reader(buffer, bitmap, owner.Params(), progress);
    if (aborting || bitmap.Width() < 2)
        std::fprintf(stderr, "our reader failed\n");
}

struct Memory {
    const QByteArray* Bytes;
    qint64 Pos = 0;
};

int GifRead(GifFileType* Gif, GifByteType* Out, int Count)
{
    auto* m = static_cast<Memory*>(Gif->UserData);
    const int n = int(std::min<qint64>(Count, m->Bytes->size() - m->Pos));
    std::memcpy(Out, m->Bytes->constData() + m->Pos, size_t(n));
    m->Pos += n;
    return n;
}

// giflib's decode of the first image, turned into red, green, blue as ours is.
void Giflib(const QByteArray& File)
{
    Memory m { &File };
    int error = 0;
    GifFileType* gif = DGifOpen(&m, GifRead, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        std::fprintf(stderr, "giflib failed\n");
        return;
    }
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const size_t pixels = size_t(image.ImageDesc.Width) * size_t(image.ImageDesc.Height);
    const auto rgb = std::make_unique_for_overwrite<unsigned char[]>(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const GifColorType c = map->Colors[image.RasterBits[i] % map->ColorCount];
        rgb[3 * i] = c.Blue;
        rgb[3 * i + 1] = c.Green;
        rgb[3 * i + 2] = c.Red;
    }
    DGifCloseFile(gif, &error);
}

tmsize_t TiffRead(thandle_t H, void* Out, tmsize_t Count)
{
    auto* m = static_cast<Memory*>(H);
    const tmsize_t n = tmsize_t(std::min<qint64>(Count, m->Bytes->size() - m->Pos));
    std::memcpy(Out, m->Bytes->constData() + m->Pos, size_t(n));
    m->Pos += n;
    return n;
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffSeek(thandle_t H, toff_t Offset, int Whence)
{
    auto* m = static_cast<Memory*>(H);
    m->Pos = Whence == SEEK_SET ? qint64(Offset) : Whence == SEEK_CUR ? m->Pos + qint64(Offset) : m->Bytes->size() + qint64(Offset);
    return toff_t(m->Pos);
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t H) { return toff_t(static_cast<Memory*>(H)->Bytes->size()); }

// libtiff's decode of the first page's strips, into what our reader makes of them: 8-bit
// RGB rows as blue, green, red; bilevel rows as they come (a 1-bit bitmap). Its RGBA
// interface would write four bytes a pixel where ours writes three, or one bit.
void Libtiff(const QByteArray& File)
{
    Memory m { &File };
    TIFF* tiff = TIFFClientOpen("bench", "rm", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, nullptr, nullptr);
    uint32_t w = 0, h = 0;
    uint16_t samples = 1, bits = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    const bool rgb = samples == 3 && bits == 8;
    const tmsize_t stripSize = TIFFStripSize(tiff);
    const size_t rowLength = (size_t(w) * samples * bits + 7) / 8, outLength = rgb ? size_t(w) * 3 : rowLength;
    const auto strip = std::make_unique_for_overwrite<unsigned char[]>(size_t(stripSize));
    const auto out = std::make_unique_for_overwrite<unsigned char[]>(outLength * h);
    uint32_t y = 0;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff) && y < h; ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(tiff, s, strip.get(), stripSize);
        if (n < 0) {
            std::fprintf(stderr, "libtiff failed\n");
            break;
        }
        for (size_t r = 0; (r + 1) * rowLength <= size_t(n) && y < h; ++r, ++y) {
            const unsigned char* p = strip.get() + r * rowLength;
            unsigned char* d = out.get() + y * outLength;
            if (!rgb) {
                std::memcpy(d, p, rowLength);
                continue;
            }
            for (uint32_t x = 0; x < w; ++x) {
                d[3 * x] = p[3 * x + 2];
                d[3 * x + 1] = p[3 * x + 1];
                d[3 * x + 2] = p[3 * x];
            }
        }
    }
    TIFFClose(tiff);
}

void MagickPcx(const QByteArray& File)
{
    ExceptionInfo* exception = AcquireExceptionInfo();
    ImageInfo* info = CloneImageInfo(nullptr);
    std::strcpy(info->magick, "PCX");
    Image* image = BlobToImage(info, File.constData(), size_t(File.size()), exception);
    if (!image)
        std::fprintf(stderr, "ImageMagick read no PCX\n");
    else
        DestroyImage(image);
    DestroyImageInfo(info);
    DestroyExceptionInfo(exception);
}

// The publication: one page of Width x Height, with a picture object showing File when one
// is given, left by a timer once shown.
QString PicturePublication(const QTemporaryDir& Dir, const QString& Name, int Width, int Height, const QByteArray& File,
    const char* FileName)
{
    QByteArray text = "TITLE=Bench\nSCREENWIDTH=" + QByteArray::number(Width) + "\nSCREENHEIGHT=" + QByteArray::number(Height)
        + "\nNEWPAGE=One\n";
    std::vector<LibraryFile> files;
    if (!File.isEmpty()) {
        text += "OBJECTTYPE=4\nNAME=P\nX=0\nY=0\nW=" + QByteArray::number(Width) + "\nH=" + QByteArray::number(Height)
            + "\nFILENAME=" + FileName + "\n";
        LibraryFile file;
        file.Name = QString::fromLatin1(FileName);
        file.Kind = ftImage;
        file.Data = File;
        files.push_back(file);
    }
    text += "OBJECTTYPE=15\nNAME=Done\nX=0\nY=0\nW=1\nH=1\nINTERVAL=1\nAUTOSTART=Yes\nRUNONCE=Yes\n"
            "OBJACTION=Exit \"\" \"\"\n";
    return bench::WritePlayerPublication(Dir.path(), Name, text, files);
}

double BestRun(int Runs, const QString& Program, const QString& Home)
{
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        const double t = bench::TimedRun(Program, {}, Home);
        if (t < 0)
            return -1;
        best = std::min(best, t);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MagickCoreGenesis(argv[0], MagickFalse);
    TIFFSetWarningHandler(nullptr);
    const struct {
        int W, H, Runs;
    } sizes[] = { { 640, 480, 9 }, { 1920, 1080, 5 }, { 4000, 3000, 3 } };
    const OurReader gif = [](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr) {
        qint32 images = 0;
        DecodeGifFromStream(S, B, images, false, Pr, P);
    };
    const OurReader tiff = [](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr) {
        qint32 directories = 0;
        DecodeTiffFromStream(B, S, directories, P, Pr, false);
    };
    const OurReader pcx = [](QIODevice& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr) {
        DecodePcxFromStream(S, B, P, false, Pr, S.size() - S.pos());
    };
    std::printf("%-10s %-10s %10s %10s %7s\n", "format", "size", "ours ms", "ref ms", "ratio");
    for (const auto& s : sizes) {
        const std::vector<unsigned char> picture = Picture(s.W, s.H);
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", s.W, s.H);
        const auto report = [&](const char* Format, const QByteArray& File, const OurReader& Reader,
                                const std::function<void(const QByteArray&)>& Reference) {
            const auto [ourMs, refMs] = BestOfBoth(s.Runs, [&] { Ours(File, Reader); }, [&] { Reference(File); });
            std::printf("%-10s %-10s %10.2f %10.2f %7.2f\n", Format, size, ourMs, refMs, ourMs / refMs);
        };
        const QByteArray gifFile = MagickWrite(picture, s.W, s.H, "GIF", LZWCompression, false);
        const QByteArray lzwFile = MagickWrite(picture, s.W, s.H, "TIFF", LZWCompression, false);
        const QByteArray faxFile = MagickWrite(picture, s.W, s.H, "TIFF", Group4Compression, true);
        const QByteArray pcxFile = MagickWrite(picture, s.W, s.H, "PCX", RLECompression, false);
        report("GIF", gifFile, gif, Giflib);
        report("TIFF LZW", lzwFile, tiff, Libtiff);
        report("TIFF G4", faxFile, tiff, Libtiff);
        report("PCX", pcxFile, pcx, MagickPcx);
    }

    // The player entering a page that shows each picture.
    QTemporaryDir dir;
    constexpr int W = 1920, H = 1080, Runs = 3;
    const std::vector<unsigned char> picture = Picture(W, H);
    const struct {
        const char* Name;
        const char* FileName;
        QByteArray File;
        std::function<void(const QByteArray&)> Reference;
    } shown[] = {
        { "GIF", "picture.gif", MagickWrite(picture, W, H, "GIF", LZWCompression, false), Giflib },
        { "TIFF LZW", "picture.tif", MagickWrite(picture, W, H, "TIFF", LZWCompression, false), Libtiff },
        { "TIFF G4", "fax.tif", MagickWrite(picture, W, H, "TIFF", Group4Compression, true), Libtiff },
        { "PCX", "picture.pcx", MagickWrite(picture, W, H, "PCX", RLECompression, false), MagickPcx },
    };
    const QString empty = PicturePublication(dir, QStringLiteral("empty"), W, H, {}, nullptr);
    const double base = empty.isEmpty() ? -1 : BestRun(Runs, empty, dir.path());
    std::printf("\n%-10s %-10s %10s %10s %7s\n", "player", "size", "page ms", "ref ms", "ratio");
    for (const auto& p : shown) {
        const QString program = PicturePublication(dir, QString::fromLatin1(p.FileName), W, H, p.File, p.FileName);
        const double run = program.isEmpty() || base < 0 ? -1 : BestRun(Runs, program, dir.path());
        if (run < 0) {
            std::printf("%-10s the player failed\n", p.Name);
            continue;
        }
        const double pageMs = std::max(0.0, run - base) * 1000.0;
        const double refMs = BestMs(Runs, [&] { p.Reference(p.File); });
        std::printf("%-10s %-10s %10.2f %10.2f %7.2f\n", p.Name, "1920x1080", pageMs, refMs, pageMs / refMs);
    }
    std::printf("(page ms: the player's run less its run without the picture; start-up and close %.0f ms)\n", base * 1000.0);
    MagickCoreTerminus();
    return 0;
}
