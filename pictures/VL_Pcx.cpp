#include "pictures/VL_Pcx.h"

#include "pictures/VL_Bmp.h"

#include <array>
#include <cstring>
#include <exception>
#include <vector>

namespace {

quint16 LE16(const quint8* p) { return quint16(p[0] | (p[1] << 8)); }

// One coded run pair (two bytes) gives at most 63 line bytes.
constexpr qint64 MaxLineBytesPerDataByte = 32;

// The lines of the picture data, one plane line at a time, read from the stream in blocks:
// never more than Limit bytes, and never the whole data at once.
class PcxLines {
public:
    PcxLines(QIODevice& Stream, qint64 Limit, bool Coded)
        : FStream(Stream), FLeft(std::max<qint64>(Limit, 0)), FCoded(Coded), FBuffer(size_t(std::min<qint64>(FLeft, 65536)))
    {
    }

    // Fills the first Count bytes of Line; a run that passes the line's end goes on at the
    // start of the next line. Bytes the data does not reach are 0.
    void DecodePcxLine(quint8* Line, qint64 Count)
    {
        qint64 filled = 0;
        if (!FCoded) {
            while (filled < Count && Available()) {
                const qint64 n = std::min(Count - filled, FSize - FPos);
                std::memcpy(Line + filled, FBuffer.data() + FPos, size_t(n));
                FPos += n;
                filled += n;
            }
        } else {
            while (filled < Count) {
                if (FRun > 0) {
                    const qint64 n = std::min<qint64>(FRun, Count - filled);
                    std::memset(Line + filled, FRunByte, size_t(n));
                    filled += n;
                    FRun -= int(n);
                    continue;
                }
                if (!Available())
                    break;
                const quint8 b = FBuffer[size_t(FPos++)];
                if (b < 192) {
                    Line[filled++] = b;
                } else {
                    if (!Available())
                        break;
                    FRun = b & 63;
                    FRunByte = FBuffer[size_t(FPos++)];
                }
            }
        }
        std::memset(Line + filled, 0, size_t(Count - filled));
    }

private:
    // True when a byte stands at FPos, reading the next block when the last one is used up.
    bool Available()
    {
        if (FPos < FSize)
            return true;
        if (FLeft <= 0)
            return false;
        const qint64 n = FStream.read(reinterpret_cast<char*>(FBuffer.data()), std::min<qint64>(FLeft, qint64(FBuffer.size())));
        FPos = 0;
        FSize = std::max<qint64>(n, 0);
        FLeft = n > 0 ? FLeft - n : 0;
        return FSize > 0;
    }

    QIODevice& FStream;
    qint64 FLeft;
    bool FCoded;
    std::vector<quint8> FBuffer;
    qint64 FSize = 0;
    qint64 FPos = 0;
    int FRun = 0;
    quint8 FRunByte = 0;
};

// Red, green, blue triples as blue, green, red.
std::vector<TRGB> ToColorMap(const quint8* Rgb, int Count)
{
    std::vector<TRGB> map(static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i)
        map[size_t(i)] = TRGB { Rgb[3 * i + 2], Rgb[3 * i + 1], Rgb[3 * i] };
    return map;
}

inline void Put(uchar* Line, qint64 X, const TRGB& C)
{
    Line[3 * X] = C.b;
    Line[3 * X + 1] = C.g;
    Line[3 * X + 2] = C.r;
}

void Decode(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool InfoOnly, bool& Aborting,
    qint64 BlockSize)
{
    const qint64 start = Stream.pos();
    quint8 h[128];
    ReadStreamBuffer(Stream, h, sizeof h);
    const int bits = h[3], encoding = h[2], planes = h[65];
    if (h[0] != 10 || bits > 8 || encoding > 1) {
        Aborting = true;
        return;
    }
    Params.DpiX = LE16(h + 12);
    Params.DpiY = LE16(h + 14);
    if (Params.DpiX == 0 || Params.DpiY == 0) {
        Params.DpiX = ScreenDpiX;
        Params.DpiY = ScreenDpiY;
    }
    std::array<quint8, 768> palette256 {};
    const bool usesPalette256 = planes == 1 && bits > 4;
    if (usesPalette256) {
        if (BlockSize < 128 + 768)
            throw EReadError("Stream read error");
        Stream.seek(start + BlockSize - 768);
        ReadStreamBuffer(Stream, palette256.data(), 768);
        Stream.seek(start + 128);
    }
    const qint64 width = qint64(LE16(h + 8)) - LE16(h + 4) + 1, height = qint64(LE16(h + 10)) - LE16(h + 6) + 1;
    const qint64 lineBytes = LE16(h + 66);
    Params.BitsPerSample = bits;
    Params.SamplesPerPixel = planes;
    Params.Width = qint32(width);
    Params.Height = qint32(height);
    Params.PCX_Version = h[1];
    Params.PCX_Compression = encoding ? ioPCX_RLE : ioPCX_UNCOMPRESSED;
    // The header's 16 entries; depths of 5 to 7 bits find black past them.
    std::array<quint8, 768> headerPalette {};
    std::memcpy(headerPalette.data(), h + 16, 48);
    const bool fourPlanes = planes == 4 && bits == 1;
    if (bits == 8 && planes == 1) {
        Params.ColorMap = ToColorMap(palette256.data(), 256);
    } else if (fourPlanes) {
        Params.ColorMap = ToColorMap(headerPalette.data(), 16);
        Params.BitsPerSample = 4;
        Params.SamplesPerPixel = 1;
    } else if (bits < 8) {
        Params.ColorMap = ToColorMap(usesPalette256 ? palette256.data() : headerPalette.data(), 1 << bits);
    }
    Params.ColorMapCount = qint32(Params.ColorMap.size());
    if (InfoOnly)
        return;

    const bool mono = planes == 1 && bits == 1;
    const bool eightBits = planes == 1 && bits == 8, fourBits = planes == 1 && bits == 4;
    const bool rgb = planes == 3 && bits == 8;
    const int readPlanes = (mono || eightBits || fourBits) ? 1 : (rgb || fourPlanes) ? planes : 0;
    // Bitmap bytes one line byte fills: eight 1-bit pixels, one palette pixel, two 4-bit
    // pixels, one channel, or eight pixels of four planes; a layout without a decoder none.
    const qint64 perLineByte = mono ? 1 : eightBits ? 3 : rgb ? 1 : (fourBits || fourPlanes) ? 6 : 0;
    const qint64 dataBytes = std::max<qint64>(0, BlockSize - 128);
    CheckPictureBudget(mono ? (width + 7) / 8 : width, height, mono ? 1 : 3,
        std::min(dataBytes, StreamBytesLeft(Stream)), MaxLineBytesPerDataByte * perLineByte);
    AllocatePicture(Bitmap, width, height, mono ? pf1bit : pf24bit);

    PcxLines lines(Stream, dataBytes, encoding == 1);
    // Each plane line is read whole; the pixels read at most as far as the width needs, and
    // what a short line lacks reads 0.
    const qint64 needed = std::max<qint64>(width, (width + 7) / 8 * 8);
    std::vector<quint8> line(size_t(std::max(lineBytes, needed) * std::max(planes, 1)));
    const auto plane = [&](int P) { return line.data() + size_t(P) * size_t(std::max(lineBytes, needed)); };
    std::array<TRGB, 256> pal {};
    std::copy_n(Params.ColorMap.begin(), std::min<size_t>(Params.ColorMap.size(), 256), pal.begin());
    for (qint64 y = 0; y < height; ++y) {
        if (Aborting)
            return;
        uchar* dst = Bitmap.ScanLine(qint32(y));
        for (int p = 0; p < readPlanes; ++p)
            lines.DecodePcxLine(plane(p), lineBytes);
        if (readPlanes == 0) {
            // A layout without a decoder: the row stays blank.
            std::memset(dst, 0, size_t(Bitmap.BytesPerLine()));
        } else if (mono) {
            std::memcpy(dst, plane(0), size_t((width + 7) / 8));
        } else if (eightBits) {
            const quint8* src = plane(0);
            for (qint64 x = 0; x < width; ++x)
                Put(dst, x, pal[src[x]]);
        } else if (fourBits) {
            const quint8* src = plane(0);
            for (qint64 x = 0; x < width; ++x)
                Put(dst, x, pal[(x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4)]);
        } else if (rgb) {
            const quint8 *r = plane(0), *g = plane(1), *b = plane(2);
            for (qint64 x = 0; x < width; ++x) {
                dst[3 * x] = b[x];
                dst[3 * x + 1] = g[x];
                dst[3 * x + 2] = r[x];
            }
        } else {
            for (qint64 x = 0; x < width; ++x) {
                const int bit = 7 - int(x & 7);
                int index = 0;
                for (int p = 0; p < 4; ++p)
                    index |= ((plane(p)[x >> 3] >> bit) & 1) << p;
                Put(dst, x, pal[size_t(index)]);
            }
        }
    }
}

} // namespace

void DecodePcxFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool InfoOnly,
    TProgressRec& Progress, qint64 BlockSize)
{
    try {
        Decode(Stream, Bitmap, Params, InfoOnly, *Progress.Aborting, BlockSize);
    } catch (const std::exception&) {
        *Progress.Aborting = true;
    }
}
