/*
 * Decodes one chosen image of a GIF stream into a bitmap and counts the images it passes. After
 * the header and the global colour table, a loop takes one block per turn by its introducer byte.
 * Extensions and images that are not wanted are skipped, so the stream stays on a block boundary.
 * The wanted image goes through the LZW decoder into a buffer of one index a pixel, which
 * BuildBitmap then maps through the colour table. Bad data is reported through the caller's abort
 * flag, an excessive size by an exception.
 */
#include "pictures/VL_Gif.h"

#include "pictures/GifLzw.h"
#include "pictures/VL_Bmp.h"

#include <array>
#include <vector>

namespace {

quint16 LE16(const quint8* p) { return quint16(p[0] | (p[1] << 8)); }

// A colour table of Count red, green, blue entries as blue, green, red; a table the stream
// cuts short keeps black entries.
std::vector<TRGB> ReadColorTable(QIODevice& Stream, int Count)
{
    // A short read is not an error: 7 bytes where 12 were due fill two entries, and the loop stops
    // before the incomplete third.
    const QByteArray raw = Stream.read(qint64(Count) * 3);
    std::vector<TRGB> table(static_cast<size_t>(Count));
    for (int i = 0; i < Count && (i + 1) * 3 <= raw.size(); ++i)
        table[size_t(i)] = TRGB { quint8(raw[3 * i + 2]), quint8(raw[3 * i + 1]), quint8(raw[3 * i]) };
    return table;
}

// Skips data sub-blocks up to a zero length or the end of the stream.
void SkipSubBlocks(QIODevice& Stream)
{
    // The length is read as a plain char, which may be signed, so it is cast before use: 0xFF must
    // mean 255 bytes, not -1.
    char length = 0;
    while (Stream.getChar(&length) && length != 0)
        if (Stream.skip(quint8(length)) < quint8(length))
            return;
}

// The order matters: with black first, a nonzero index can be written directly as a white bit. A
// table with white first takes the 24-bit route.
bool IsBlackWhite(const std::vector<TRGB>& Table)
{
    return Table.size() == 2 && Table[0] == TRGB { 0, 0, 0 } && Table[1] == TRGB { 255, 255, 255 };
}

// Index buffer, interlace reorder and the bitmap: bytes a pixel may take while decoding.
constexpr qint64 DecodeBytesPerPixel = 5;

void BuildBitmap(TVLBitmap& Bitmap, const std::vector<quint8>& Indices, qint64 Width, qint64 Height,
    const std::vector<TRGB>& Table)
{
    const bool mono = IsBlackWhite(Table);
    AllocatePicture(Bitmap, Width, Height, mono ? pf1bit : pf24bit);
    // Every byte reads an entry: indices past the table are black.
    std::array<TRGB, 256> palette {};
    // The copy is bounded by both sizes, so neither a short table nor a long one is overrun.
    std::copy_n(Table.begin(), std::min<size_t>(Table.size(), palette.size()), palette.begin());
    for (qint64 y = 0; y < Height; ++y) {
        const quint8* src = Indices.data() + y * Width;
        uchar* dst = Bitmap.ScanLine(qint32(y));
        if (mono) {
            // Bits are only ever set below, so the row has to start at zero. Ten pixels take (10 +
            // 7) / 8 = 2 bytes.
            std::fill_n(dst, (Width + 7) / 8, 0);
            for (qint64 x = 0; x < Width; ++x)
                if (src[x])
                    dst[x >> 3] |= uchar(0x80 >> (x & 7));
        } else {
            for (qint64 x = 0; x < Width; ++x) {
                const TRGB c = palette[src[x]];
                dst[3 * x] = c.b;
                dst[3 * x + 1] = c.g;
                dst[3 * x + 2] = c.r;
            }
        }
    }
}

} // namespace

void DecodeGifFromStream(QIODevice& Stream, TVLBitmap& Bitmap, qint32& ImageCount, bool InfoOnly,
    TProgressRec& Progress, TIOParamsVals& Params)
{
    // A reference to the caller's flag, so setting it here is how the caller learns of the
    // failure.
    bool& aborting = *Progress.Aborting;
    if (aborting)
        return;
    const QByteArray header = Stream.read(13);
    if (header.size() < 13 || !header.startsWith("GIF")) {
        aborting = true;
        return;
    }
    const auto* h = reinterpret_cast<const quint8*>(header.constData());
    Params.GIF_Version = QString::fromLatin1(header.left(6));
    Params.GIF_WinWidth = LE16(h + 6);
    Params.GIF_WinHeight = LE16(h + 8);
    const quint8 screenFlags = h[10];
    Params.GIF_Ratio = h[12];
    Params.DpiX = ScreenDpiX;
    Params.DpiY = ScreenDpiY;
    Params.SamplesPerPixel = 1;
    std::vector<TRGB> global;
    if (screenFlags & 0x80) {
        // The low three bits give the table size: 0 means 2 entries, 7 means 256.
        global = ReadColorTable(Stream, 2 << (screenFlags & 7));
        if (h[11] < global.size())
            Params.GIF_Background = global[h[11]];
    }
    if (Stream.atEnd())
        aborting = true;

    ImageCount = 0;
    int transparentIndex = -1;
    char introducer = 0;
    while (!aborting && Stream.getChar(&introducer) && introducer != ';') {
        if (introducer == '!') {
            char label = 0;
            if (!Stream.getChar(&label))
                break;
            // Only a control block met while the count equals the wanted index is kept. One that
            // belongs to an earlier or later image is skipped like any other extension.
            if (quint8(label) == 0xF9 && ImageCount == Params.GIF_ImageIndex) {
                const QByteArray ext = Stream.read(6); // size, flags, delay, index, terminator
                if (ext.size() < 6)
                    break;
                const auto* e = reinterpret_cast<const quint8*>(ext.constData());
                Params.GIF_FlagTranspColor = e[1] & 1;
                Params.GIF_DelayTime = LE16(e + 2);
                transparentIndex = e[4];
            } else {
                SkipSubBlocks(Stream);
            }
            continue;
        }
        if (introducer != ',')
            continue; // stray bytes between blocks
        const QByteArray descriptor = Stream.read(9);
        if (descriptor.size() < 9)
            break;
        const auto* d = reinterpret_cast<const quint8*>(descriptor.constData());
        const quint8 imageFlags = d[8];
        std::vector<TRGB> local;
        // A local table lies between the descriptor and the pixel data, so it has to be read even
        // for an image that is skipped.
        if (imageFlags & 0x80)
            local = ReadColorTable(Stream, 2 << (imageFlags & 7));
        // Images after the wanted one come through here too, which is how ImageCount ends as a
        // total.
        if (ImageCount != Params.GIF_ImageIndex) {
            Stream.skip(1); // the minimum code size
            SkipSubBlocks(Stream);
            ++ImageCount;
            continue;
        }
        const bool hasLocal = imageFlags & 0x80;
        const std::vector<TRGB>& active = hasLocal ? local : global;
        const qint64 width = LE16(d + 4), height = LE16(d + 6);
        Params.GIF_XPos = LE16(d);
        Params.GIF_YPos = LE16(d + 2);
        Params.Width = qint32(width);
        Params.Height = qint32(height);
        Params.GIF_Interlaced = imageFlags & 0x40;
        // Flags of 0x87 give 7 + 1 = 8 bits and so 256 entries, the same count the table was read
        // with.
        Params.BitsPerSample = ((hasLocal ? imageFlags : screenFlags) & 7) + 1;
        Params.ColorMapCount = 1 << Params.BitsPerSample;
        // Without any table the entries are black.
        Params.ColorMap = active;
        Params.ColorMap.resize(size_t(Params.ColorMapCount));
        if (transparentIndex >= 0 && transparentIndex < Params.ColorMapCount)
            Params.GIF_TranspColor = Params.ColorMap[size_t(transparentIndex)];
        if (InfoOnly) {
            Stream.skip(1);
            SkipSubBlocks(Stream);
        } else {
            // Checked before the index buffer is sized from the header. At five bytes a pixel,
            // 10000 x 6000 would need 300 million bytes, which is over the overall cap.
            CheckPictureBudget(width, height, DecodeBytesPerPixel, StreamBytesLeft(Stream),
                GifLzwMaxPixelsPerByte * DecodeBytesPerPixel);
            std::vector<quint8> indices(size_t(width * height));
            // The decoder takes the height before the width. Returning here leaves the bitmap as
            // it was, since BuildBitmap has not run.
            if (!DecodeGifLzw(Stream, qint32(height), qint32(width), indices.data(), Params.GIF_Interlaced)) {
                aborting = true;
                return;
            }
            BuildBitmap(Bitmap, indices, width, height, Params.ColorMap);
        }
        ++ImageCount;
    }
}
