/*
 * Reads BMP pictures and icon images from a stream into a TVLBitmap, filling TIOParamsVals with
 * size, depth, resolution and palette on the way. Both decoders parse the headers first, return
 * there when only information is wanted, then check the claimed size against the stream before
 * they allocate and convert rows. An icon stream that is really a BMP goes to the BMP decoder, and
 * one holding a PNG goes to the PNG decoder. Short data and impossible sizes throw, while forms
 * without a decoder set the caller's aborting flag, which the row loops also poll.
 */
#include "pictures/VL_Bmp.h"

#include "base/VelloraPalette.h"
#include "pictures/VL_Png.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Beyond this a header is taken as hostile rather than as a picture: 256 M pixels.
constexpr qint64 MaxPicturePixels = qint64(1) << 28;

quint16 LE16(const quint8* p) { return quint16(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: as an int, a top byte of 128 or more would be shifted
// into the sign bit.
quint32 LE32(const quint8* p) { return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24); }

// Turns a bad offset taken from a file into the same exception as a short read, so callers need
// not check positions themselves.
void SeekTo(QIODevice& Stream, qint64 Pos)
{
    if (Pos < 0 || !Stream.seek(Pos))
        throw EReadError("Stream read error");
}

// Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
// words, so 32 bytes. The sum is done in 64 bits, since a header's width times its depth can
// exceed 32.
qint64 RowBytes(qint64 Width, int Bits) { return ((Width * Bits + 31) / 32) * 4; }

// Pixels per metre to dots per inch, or Fallback when that gives 0.
qint32 DpiFromPpm(qint32 Ppm, qint32 Fallback)
{
    // 2835 pixels per metre give 72.009, so 72. Values up to 19 round to 0 and take the fallback.
    const qint32 dpi = qint32(std::nearbyint(Ppm / 100.0 * 2.54));
    return dpi == 0 ? Fallback : dpi;
}

// The file's palette padded to 256 entries, so that any index byte reads an entry.
std::array<TRGB, 256> FullPalette(const TIOParamsVals& Params)
{
    // Zeroed first, so an index past the file's own colours gives black.
    std::array<TRGB, 256> pal {};
    const size_t n = std::min<size_t>(Params.ColorMap.size(), pal.size());
    std::copy_n(Params.ColorMap.begin(), n, pal.begin());
    return pal;
}

// Reads Count colour-table entries of EntrySize bytes (blue, green, red first) into ColorMap;
// entries past 256 are skipped.
void ReadColorTable(QIODevice& Stream, TIOParamsVals& Params, qint64 Count, int EntrySize)
{
    // The count comes from the file and may be huge. Only the kept part is allocated; the rest is
    // skipped by seeking, which leaves the stream just behind the whole table, where masks or
    // pixels may follow.
    const qint64 kept = std::min<qint64>(Count, 256);
    std::vector<quint8> table(size_t(kept * EntrySize));
    ReadStreamBuffer(Stream, table.data(), qint64(table.size()));
    if (Count > kept)
        SeekTo(Stream, Stream.pos() + (Count - kept) * EntrySize);
    Params.ColorMap.resize(size_t(kept));
    for (qint64 i = 0; i < kept; ++i)
        Params.ColorMap[size_t(i)] = TRGB { table[size_t(i * EntrySize)],
            table[size_t(i * EntrySize + 1)], table[size_t(i * EntrySize + 2)] };
    Params.ColorMapCount = qint32(kept);
}

void FreeColorMap(TIOParamsVals& Params)
{
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
}

// A colour's bit field of a pixel: where it starts and how many bits it has.
struct BitField {
    int Shift = 0, Width = 0;
    explicit BitField(quint32 Mask)
    {
        if (!Mask)
            return;
        // An unsigned mask shifts in zeros, so both loops end. Mask 0x03E0 gives Shift 5 and Width
        // 5. Only the lowest unbroken run of ones counts.
        for (; !(Mask & 1); Mask >>= 1)
            ++Shift;
        for (; Mask & 1; Mask >>= 1)
            ++Width;
    }
    // The field's value as a byte: its high 8 bits, or, when it is narrower, moved up to them.
    quint8 Of(quint32 Pixel) const
    {
        if (Width == 0)
            return 0;
        // A shift by 32 would be undefined, so a field of the full width gets its mask written
        // out.
        const quint32 v = (Pixel >> Shift) & (Width >= 32 ? 0xFFFFFFFFu : (1u << Width) - 1);
        // A 5-bit 31 becomes 31 << 3 = 248, and a 10-bit 1023 becomes 1023 >> 2 = 255.
        return quint8(Width >= 8 ? v >> (Width - 8) : v << (8 - Width));
    }
};

inline void PutPixel(uchar* Line, qint64 X, TRGB C)
{
    uchar* p = Line + X * 3;
    p[0] = C.b;
    p[1] = C.g;
    p[2] = C.r;
}

// The match is exact: a palette with 254 instead of 255 is not black and white, and a 1-bit
// picture using it is decoded to 24 bits.
bool IsWhite(TRGB c) { return c.r == 255 && c.g == 255 && c.b == 255; }
bool IsBlack(TRGB c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// The run-length decoder of both forms; Nibbles selects RLE4.
void DecodeBmpRle(TVLBitmap& Bitmap, const quint8* Data, qint64 DataLength, bool& Aborting,
    const TRGB* Palette, bool Nibbles)
{
    // Starts on the bottom row and works upwards. The column x may move past the width through a
    // jump; every write is therefore guarded by x < w, while y is checked before each ScanLine
    // call.
    const qint64 w = Bitmap.Width();
    qint32 y = Bitmap.Height() - 1;
    qint64 x = 0, i = 0;
    uchar* line = Bitmap.ScanLine(y);
    auto put = [&](quint8 Index) {
        if (x < w)
            PutPixel(line, x, Palette[Index]);
        ++x;
    };
    // Commands are byte pairs, so a lone last byte is ignored. Data that ends without an end
    // marker simply leaves the remaining pixels as they were.
    while (i + 1 < DataLength) {
        const quint8 count = Data[i], value = Data[i + 1];
        i += 2;
        if (count > 0) {
            if (Nibbles) {
                // The two nibbles alternate, high one first: count 5 with value 0x12 writes the
                // indexes 1, 2, 1, 2, 1.
                for (int k = 0; k < count && x < w; ++k)
                    put((k & 1) ? (value & 0x0F) : (value >> 4));
            } else if (x < w) {
                // A run is cut at the right edge and its surplus dropped; it does not wrap to the
                // next row.
                const qint64 n = std::min<qint64>(count, w - x);
                for (qint64 k = 0; k < n; ++k)
                    PutPixel(line, x + k, Palette[value]);
                x += n;
            }
        } else if (value == 0) {
            // End of line. Ending the top row finishes the picture, so this is a normal return and
            // not an error. The abort flag is polled here, once a row.
            if (--y < 0)
                return;
            line = Bitmap.ScanLine(y);
            x = 0;
            if (Aborting)
                return;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (i + 1 >= DataLength)
                return;
            // A jump moves right and up by two unsigned bytes, leaving the pixels it passes
            // untouched. Unlike a line end, a jump above the top row is an error.
            x += Data[i];
            y -= Data[i + 1];
            i += 2;
            if (y < 0)
                throw EInvalidGraphicOperation("Scan line index out of range");
            line = Bitmap.ScanLine(y);
        } else {
            // Literal pixels: value is 3 or more here, as 0 to 2 are the escapes above. RLE4 packs
            // two in a byte, so 5 pixels take 3 bytes.
            const qint64 bytes = Nibbles ? (value + 1) / 2 : value;
            if (i + bytes > DataLength)
                return;
            for (int k = 0; k < value && x < w; ++k) {
                const quint8 b = Data[i + (Nibbles ? k / 2 : k)];
                put(Nibbles ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            // Literals are padded to an even length, so 3 bytes advance by 4. All of them are
            // skipped even if the row was full earlier, or the next command would be read from
            // pixel data.
            i += bytes + (bytes & 1);
        }
    }
}

} // namespace

void ReadStreamBuffer(QIODevice& Stream, void* Buffer, qint64 Count)
{
    char* p = static_cast<char*>(Buffer);
    // A device may deliver less than asked, so reading goes on until Count is met. Getting nothing
    // counts as failure just like an error does; a Count of 0 reads nothing and succeeds.
    while (Count > 0) {
        const qint64 n = Stream.read(p, Count);
        if (n <= 0)
            throw EReadError("Stream read error");
        p += n;
        Count -= n;
    }
}

void CheckStreamHolds(QIODevice& Stream, qint64 Count)
{
    // Called before buffers are sized from header values, so that a short file fails before the
    // memory is taken. A sequential device has no known size, so there only a negative Count is
    // refused.
    if (Count < 0 || (!Stream.isSequential() && Stream.size() - Stream.pos() < Count))
        throw EReadError("Stream read error");
}

void AllocatePicture(TVLBitmap& Bitmap, qint64 Width, qint64 Height, TPixelFormat Format)
{
    // The sign tests come first, so two negative sides cannot multiply into an acceptable area.
    // Sides from 32-bit header fields give at most 2^62, which fits.
    if (Width <= 0 || Height <= 0 || Width * Height > MaxPicturePixels)
        throw EInvalidGraphicOperation("Invalid picture size");
    Bitmap.Allocate(qint32(Width), qint32(Height), Format);
    // The size is read back, since the rows are later written by the requested width and height.
    if (Bitmap.Width() != Width || Bitmap.Height() != Height)
        throw EInvalidGraphicOperation("Not enough memory for the picture");
}

qint64 StreamBytesLeft(QIODevice& Stream)
{
    // With 0 for a sequential device, the budget check grants it only the fixed part.
    return Stream.isSequential() ? 0 : std::max<qint64>(0, Stream.size() - Stream.pos());
}

bool PictureWithinBudget(qint64 Width, qint64 Height, qint64 BytesPerPixel, qint64 InputBytes, qint64 Expansion)
{
    if (Width <= 0 || Height <= 0 || Width * Height > MaxPicturePixels)
        return false;
    // Both sides stay far below 2^63: at most 2^28 pixels, and input sizes of real streams.
    const qint64 bytes = Width * Height * BytesPerPixel;
    // The limit grows with the input: Expansion is the number of decoded bytes one input byte may
    // account for. The fixed part lets small files through whatever their ratio.
    return bytes <= PictureMaxBytes && bytes <= PictureFixedBudget + InputBytes * Expansion;
}

void CheckPictureBudget(qint64 Width, qint64 Height, qint64 BytesPerPixel, qint64 InputBytes, qint64 Expansion)
{
    if (!PictureWithinBudget(Width, Height, BytesPerPixel, InputBytes, Expansion))
        throw EInvalidGraphicOperation("Picture larger than its data can fill");
}

void DecodeBmpRle8(TVLBitmap& Bitmap, const quint8* Data, qint64 DataLength, bool& Aborting,
    const TRGB* Palette)
{
    DecodeBmpRle(Bitmap, Data, DataLength, Aborting, Palette, false);
}

void DecodeBmpRle4(TVLBitmap& Bitmap, const quint8* Data, qint64 DataLength, bool& Aborting,
    const TRGB* Palette)
{
    DecodeBmpRle(Bitmap, Data, DataLength, Aborting, Palette, true);
}

// BlockSize is the length of the whole BMP counted from the current position; below 1, the size in
// the file header replaces it. Offsets are taken relative to that starting position, so a BMP
// inside a larger stream works too. Progress.Aborting must point to a flag, as it is dereferenced
// at once.
void DecodeBmpFromStream(QIODevice& Stream, TVLBitmap& Bitmap, qint64 BlockSize,
    TIOParamsVals& Params, TProgressRec& Progress, bool InfoOnly)
{
    bool& aborting = *Progress.Aborting;
    const qint64 start = Stream.pos();
    quint8 fh[14];
    ReadStreamBuffer(Stream, fh, sizeof fh);
    const quint32 fileSize = LE32(fh + 2);
    const quint32 dataOffset = LE32(fh + 10);
    if (BlockSize < 1 && fileSize != 0)
        BlockSize = fileSize;
    if (LE16(fh) != 0x4D42) {
        aborting = true;
        return;
    }
    const qint64 headerStart = Stream.pos();
    quint8 sizeField[4];
    ReadStreamBuffer(Stream, sizeField, 4);
    // Goes back over the size field, so that the offsets into ih count from the start of the info
    // header.
    SeekTo(Stream, headerStart);
    const quint32 headerSize = LE32(sizeField);
    FreeColorMap(Params);

    // Zeroed, so fields that a short header does not reach read as 0.
    quint8 ih[64] = {};
    qint64 width, height;
    int bits;
    quint32 compression = 0, imageSize = 0;
    quint32 masks[3] = {0, 0, 0};
    // The 12-byte header has 16-bit sizes, no compression or resolution fields, and colour entries
    // of 3 bytes instead of 4.
    if (headerSize == 12) {
        ReadStreamBuffer(Stream, ih, 12);
        Params.BMP_Version = ioBMP_BMOS2V1;
        width = LE16(ih + 4);
        height = LE16(ih + 6);
        bits = LE16(ih + 10);
        Params.DpiX = ScreenDpiX;
        Params.DpiY = ScreenDpiY;
        if (bits <= 8)
            ReadColorTable(Stream, Params, qint64(1) << bits, 3);
    } else {
        const qint64 used = std::min<qint64>(64, headerSize);
        ReadStreamBuffer(Stream, ih, used);
        if (headerSize > 64)
            SeekTo(Stream, Stream.pos() + (qint64(headerSize) - 64));
        Params.BMP_Version = headerSize == 64 ? ioBMP_BMOS2V2 : headerSize == 40 ? ioBMP_BM3 : ioBMP_BM;
        width = qint32(LE32(ih + 4));
        height = qint32(LE32(ih + 8));
        bits = LE16(ih + 14);
        compression = LE32(ih + 16);
        imageSize = LE32(ih + 20);
        Params.DpiX = DpiFromPpm(qint32(LE32(ih + 24)), ScreenDpiX);
        Params.DpiY = DpiFromPpm(qint32(LE32(ih + 28)), ScreenDpiY);
        qint64 colors = LE32(ih + 32);
        // A count of 0 stands for the full palette of the depth, 16 colours for 4 bits. Deeper
        // pictures may still carry a table, which must be read past.
        if (colors == 0 && bits <= 8)
            colors = qint64(1) << bits;
        if (compression == 3) {
            // Headers of 52 bytes and more carry the masks themselves; a 40-byte header has
            // them in the 12 bytes right after it, before any colour table.
            if (headerSize >= 52 && headerSize != 64) {
                for (int k = 0; k < 3; ++k)
                    masks[k] = LE32(ih + 40 + 4 * k);
            } else {
                quint8 m[12];
                ReadStreamBuffer(Stream, m, sizeof m);
                for (int k = 0; k < 3; ++k)
                    masks[k] = LE32(m + 4 * k);
            }
        }
        ReadColorTable(Stream, Params, colors, 4);
    }
    if (compression == 0 || compression == 3)
        Params.BMP_Compression = ioBMP_UNCOMPRESSED;
    else if (compression == 1 || compression == 2)
        Params.BMP_Compression = ioBMP_RLE;

    // A negative height marks rows stored top-down.
    const bool topDown = height < 0;
    height = std::abs(height);
    Params.Width = qint32(width);
    Params.Height = qint32(height);
    switch (bits) {
    case 1: case 4: case 8:
        Params.BitsPerSample = bits;
        Params.SamplesPerPixel = 1;
        break;
    case 16:
        Params.BitsPerSample = 5;
        Params.SamplesPerPixel = 3;
        break;
    case 24: case 32:
        Params.BitsPerSample = 8;
        Params.SamplesPerPixel = 3;
        break;
    default:
        break;
    }

    // The stated offset overrides the position reached by parsing; 0 means the pixels follow the
    // tables directly.
    if (dataOffset != 0)
        SeekTo(Stream, start + dataOffset);
    // The length of run-length data is the header's image size, replaced by what the block has
    // left if its size is known, then cut to the stream. With a block of 2000 bytes and pixels at
    // 1078, 922 remain.
    qint64 rleLength = imageSize;
    if (BlockSize > 0)
        rleLength = BlockSize - (Stream.pos() - start);
    if (!Stream.isSequential())
        rleLength = std::min(rleLength, Stream.size() - Stream.pos());
    rleLength = std::max<qint64>(rleLength, 0);

    // Params is complete here and Bitmap untouched. Whether the form can be decoded is only tested
    // below, so an information request also succeeds for forms without a decoder.
    if (InfoOnly)
        return;
    const bool rle = (bits == 8 && compression == 1) || (bits == 4 && compression == 2);
    const bool plain = (compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 32))
        || (compression == 3 && (bits == 16 || bits == 32)) || (bits == 24 && compression == 0);
    // No decoder for this form, run-length data stored top-down (it is bottom-up by
    // definition) or no run-length data at all: there is no picture to report.
    if ((!rle && !plain) || (rle && (topDown || rleLength == 0))) {
        aborting = true;
        return;
    }
    const qint64 rowLen = RowBytes(width, bits);
    // Two colours other than black and white (or none at all) need a colour bitmap.
    const bool blackAndWhite = Params.ColorMapCount == 2
        && ((IsBlack(Params.ColorMap[0]) && IsWhite(Params.ColorMap[1]))
            || (IsWhite(Params.ColorMap[0]) && IsBlack(Params.ColorMap[1])));
    // Such a picture keeps 1 bit a pixel; the bits are then copied rather than looked up.
    const bool mono = bits == 1 && (blackAndWhite || Params.ColorMapCount == 0);
    if (rle) {
        // One two-byte run fills at most 255 pixels of 3 bytes.
        CheckPictureBudget(width, height, 3, rleLength, 383);
    } else {
        // The densest case is 1-bit data shown in colour: one byte holds 8 pixels of 3 bytes,
        // hence 24. This check must precede the next, as it guarantees positive sides for the
        // product of row length and height.
        CheckPictureBudget(width, height, mono ? 1 : 3, StreamBytesLeft(Stream), 24);
        CheckStreamHolds(Stream, rowLen * height);
    }
    AllocatePicture(Bitmap, width, height, mono ? pf1bit : pf24bit);
    // For 10 rows stored bottom-up, file row 0 lands in bitmap row 9.
    const auto bitmapRow = [&](qint64 FileRow) { return qint32(topDown ? FileRow : height - 1 - FileRow); };
    const std::array<TRGB, 256> pal = FullPalette(Params);

    if (rle) {
        std::vector<quint8> data(static_cast<size_t>(rleLength));
        ReadStreamBuffer(Stream, data.data(), rleLength);
        // Jumps, short lines and an early end leave pixels unwritten, so the picture needs a
        // defined content first.
        Bitmap.ColorFill(0);
        if (bits == 8)
            DecodeBmpRle8(Bitmap, data.data(), rleLength, aborting, pal.data());
        else
            DecodeBmpRle4(Bitmap, data.data(), rleLength, aborting, pal.data());
        return;
    }

    std::vector<quint8> rowBuffer(static_cast<size_t>(rowLen));
    // 24-bit rows have the scan lines' own layout and are read straight into them.
    const bool direct = bits == 24 && rowLen <= Bitmap.BytesPerLine();

    // Without masks of its own a 16-bit pixel is 5-5-5, red on top: 0x7C00 yields Shift 10 and
    // Width 5. The top bit is unused.
    if (bits == 16 && compression == 0) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    const BitField red(masks[0]), green(masks[1]), blue(masks[2]);
    const auto fieldsColor = [&](quint32 V) { return TRGB { blue.Of(V), green.Of(V), red.Of(V) }; };
    // Bits are copied unchanged for a palette with black first. With white first they are flipped,
    // so a set bit means white in both cases.
    const bool invertMono = Params.ColorMapCount == 2 && IsWhite(Params.ColorMap[0]) && IsBlack(Params.ColorMap[1]);
    // File rows and scan lines may be padded differently, so only the shorter length is copied.
    const qint64 monoBytes = std::min<qint64>(rowLen, Bitmap.BytesPerLine());

    for (qint64 fileRow = 0; fileRow < height; ++fileRow) {
        if (aborting)
            return;
        uchar* dst = Bitmap.ScanLine(bitmapRow(fileRow));
        quint8* src = direct ? dst : rowBuffer.data();
        // Takes the padding along with the pixels, which keeps the next read at the start of a
        // row.
        ReadStreamBuffer(Stream, src, rowLen);
        switch (bits) {
        case 1:
            // The leftmost pixel is the top bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
            if (!mono)
                for (qint64 x = 0; x < width; ++x)
                    PutPixel(dst, x, pal[(src[x >> 3] >> (7 - (x & 7))) & 1]);
            else if (invertMono)
                for (qint64 k = 0; k < monoBytes; ++k)
                    dst[k] = quint8(~src[k]);
            else
                std::memcpy(dst, src, size_t(monoBytes));
            break;
        case 4:
            for (qint64 x = 0; x < width; ++x) {
                const quint8 b = src[x >> 1];
                PutPixel(dst, x, pal[(x & 1) ? (b & 0x0F) : (b >> 4)]);
            }
            break;
        case 8:
            for (qint64 x = 0; x < width; ++x)
                PutPixel(dst, x, pal[src[x]]);
            break;
        case 16:
            for (qint64 x = 0; x < width; ++x)
                PutPixel(dst, x, fieldsColor(LE16(src + 2 * x)));
            break;
        case 24:
            if (!direct)
                std::memcpy(dst, src, size_t(width * 3));
            break;
        case 32:
            // With masks the channels can lie anywhere in the 32 bits. Without them the bytes are
            // blue, green and red, and the fourth is dropped.
            if (compression == 3) {
                for (qint64 x = 0; x < width; ++x)
                    PutPixel(dst, x, fieldsColor(LE32(src + 4 * x)));
                break;
            }
            for (qint64 x = 0; x < width; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
            }
            break;
        }
    }
}

// Only looks ahead: the position is put back whatever the answer. A directory of 6 bytes and one
// entry of 16 make 22, so a stream no longer than that has no room for an image.
bool IsIcoStream(QIODevice& Stream)
{
    if (Stream.size() <= 22)
        return false;
    const qint64 start = Stream.pos();
    bool result = false;
    quint8 head[6];
    if (Stream.read(reinterpret_cast<char*>(head), 6) == 6 && LE16(head) == 0 && LE16(head + 2) == 1
        && LE16(head + 4) != 0) {
        result = true;
        for (int i = 0, n = LE16(head + 4); i < n && result; ++i) {
            quint8 e[16];
            // An image must have a size and cannot begin before the end of the entries read so
            // far, which rejects most data that merely starts with similar bytes.
            result = Stream.read(reinterpret_cast<char*>(e), 16) == 16 && e[3] == 0 && LE32(e + 8) != 0
                && LE32(e + 12) >= Stream.pos() - start;
        }
    }
    Stream.seek(start);
    return result;
}

// Params.ICO_ImageIndex selects the image and may be changed here. An index outside the directory
// returns with Bitmap untouched and no abort flag set.
void DecodeIcoFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
    bool InfoOnly, TProgressRec& Progress, std::unique_ptr<TVLBitmap>& AlphaChannel)
{
    bool& aborting = *Progress.Aborting;
    const qint64 start = Stream.pos();
    quint8 head[6];
    ReadStreamBuffer(Stream, head, sizeof head);
    if (head[0] == 'B' && head[1] == 'M') {
        SeekTo(Stream, start);
        DecodeBmpFromStream(Stream, Bitmap, Stream.size(), Params, Progress, InfoOnly);
        return;
    }
    const int count = LE16(head + 4);
    if (Params.ICO_ImageIndex < 0 || Params.ICO_ImageIndex >= count)
        return;

    CheckStreamHolds(Stream, qint64(count) * 16);
    std::vector<quint8> dir(size_t(count) * 16);
    ReadStreamBuffer(Stream, dir.data(), qint64(dir.size()));
    if (count > 1) {
        // With several images, a 32 x 32 one is preferred to the requested index. The search stops
        // at one whose colour count equals ScreenColors; otherwise the last 32 x 32 entry wins,
        // and without one the request stands.
        for (int i = 0; i < count; ++i) {
            const quint8* e = dir.data() + i * 16;
            if (e[0] == 32 && e[1] == 32) {
                Params.ICO_ImageIndex = i;
                if (e[2] == ScreenColors)
                    break;
            }
        }
    }
    const quint8* entry = dir.data() + Params.ICO_ImageIndex * 16;
    const qint64 imageStart = start + LE32(entry + 12);
    SeekTo(Stream, imageStart);

    quint8 ih[40];
    // Eight bytes are enough to tell a PNG; the other 32 of the bitmap header are read only after
    // that test.
    ReadStreamBuffer(Stream, ih, 8);
    static const quint8 pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(ih, pngSignature, 8) == 0) {
        // Large icons are stored as whole PNG files.
        SeekTo(Stream, imageStart);
        DecodePngFromStream(Stream, Bitmap, Params, AlphaChannel, InfoOnly, Progress);
        return;
    }
    ReadStreamBuffer(Stream, ih + 8, 32);
    const qint32 headerWidth = qint32(LE32(ih + 4));
    const qint32 headerHeight = qint32(LE32(ih + 8));
    const qint32 ppmX = qint32(LE32(ih + 24)), ppmY = qint32(LE32(ih + 28));
    Params.DpiX = ppmX > 0 ? qint32(std::nearbyint(ppmX / 100.0 * 2.54)) : 300;
    Params.DpiY = ppmY > 0 ? qint32(std::nearbyint(ppmY / 100.0 * 2.54)) : 300;

    int bits = LE16(entry + 6);
    // The image's own header takes precedence over the directory entry.
    if (LE16(ih + 14) != 0)
        bits = LE16(ih + 14);
    // With no depth given, it is derived from the entry's colour count: 16 colours give 4 bits. A
    // count of 0 leaves bits at 0, and the image is refused.
    if (bits == 0)
        while ((1 << bits) < entry[2])
            ++bits;
    if (bits == 0) {
        aborting = true;
        return;
    }
    if (bits <= 8) {
        Params.BitsPerSample = bits;
        Params.SamplesPerPixel = 1;
    } else {
        Params.BitsPerSample = 8;
        Params.SamplesPerPixel = bits == 32 ? 4 : 3;
    }

    qint64 width = entry[0] ? entry[0] : headerWidth;
    // The header's height covers the colour rows and the mask rows together, so 64 means a picture
    // 32 high. A 0 in the entry means its byte does not state the side.
    qint64 height = entry[1] ? entry[1] : headerHeight / 2;
    // If the entry and the header disagree on the width, the header decides both sides, provided
    // its values are below 2048.
    if (entry[0] != 0 && headerWidth != 0 && entry[0] != headerWidth && headerWidth < 2048
        && headerHeight < 2048) {
        width = headerWidth;
        height = headerHeight / 2;
    }

    FreeColorMap(Params);
    if (bits <= 8)
        ReadColorTable(Stream, Params, qint64(1) << bits, 4);
    Params.Width = qint32(width);
    Params.Height = qint32(height);
    if (InfoOnly)
        return;

    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        // No decoder for this depth: no picture to report.
        aborting = true;
        return;
    }
    // The picture and its alpha plane, 4 bytes a pixel, from rows the file must hold whole.
    CheckPictureBudget(width, height, 4, StreamBytesLeft(Stream), 32);
    // The mask has 1 bit a pixel and its own padding: a width of 48 takes 8 bytes a row.
    const qint64 rowLen = RowBytes(width, bits), maskLen = RowBytes(width, 1);
    CheckStreamHolds(Stream, (rowLen + maskLen) * height);
    AllocatePicture(Bitmap, width, height, bits == 1 ? pf1bit : pf24bit);
    if (!AlphaChannel || AlphaChannel->Width() != width || AlphaChannel->Height() != height) {
        AlphaChannel = std::make_unique<TVLBitmap>();
        AllocatePicture(*AlphaChannel, width, height, pf8bit);
        // Starts opaque, because at 8 bits and below the row loop only writes the zeros of masked
        // pixels.
        AlphaChannel->Fill(255);
    }
    std::vector<quint8> colors(size_t(rowLen * height)), mask(size_t(maskLen * height));
    // All colour rows come before all mask rows, so both blocks are loaded whole and then walked
    // in step.
    ReadStreamBuffer(Stream, colors.data(), qint64(colors.size()));
    ReadStreamBuffer(Stream, mask.data(), qint64(mask.size()));

    const std::array<TRGB, 256> pal = FullPalette(Params);
    const TRGB background = Params.ICO_Background;
    const bool invertMasked = IsWhite(background);
    for (qint64 fileRow = 0; fileRow < height; ++fileRow) {
        if (aborting)
            return;
        const qint32 row = qint32(height - 1 - fileRow);
        const quint8* src = colors.data() + fileRow * rowLen;
        const quint8* m = mask.data() + fileRow * maskLen;
        uchar* dst = Bitmap.ScanLine(row);
        uchar* alpha = AlphaChannel->ScanLine(row);
        auto masked = [&](qint64 x) { return (m[x >> 3] >> (7 - (x & 7))) & 1; };
        switch (bits) {
        case 1:
            std::memcpy(dst, src, size_t(std::min<qint64>(rowLen, Bitmap.BytesPerLine())));
            for (qint64 x = 0; x < width; ++x)
                if (masked(x)) {
                    alpha[x] = 0;
                    // One bit cannot hold a background colour, so a masked pixel is flipped if the
                    // background is white, turning 0 into 1. For x = 10 that is bit 0x20 of byte
                    // 1.
                    if (invertMasked)
                        dst[x >> 3] ^= quint8(0x80 >> (x & 7));
                }
            break;
        case 4: case 8:
            for (qint64 x = 0; x < width; ++x) {
                const quint8 b = bits == 8 ? src[x] : ((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
                if (masked(x)) {
                    PutPixel(dst, x, background);
                    alpha[x] = 0;
                } else {
                    PutPixel(dst, x, pal[b]);
                }
            }
            break;
        case 24:
            std::memcpy(dst, src, size_t(width * 3));
            break;
        case 32:
            for (qint64 x = 0; x < width; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
                // At this depth the fourth byte is the pixel's alpha and replaces the plane's
                // previous value.
                alpha[x] = src[4 * x + 3];
            }
            break;
        }
    }
}
