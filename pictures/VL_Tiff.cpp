#include "pictures/VL_Tiff.h"

#include "pictures/TifLzw.h"
#include "pictures/VL_Bmp.h"
#include "pictures/VL_Jpeg.h"
#include "pictures/VL_TiffCcitt.h"
#include "library/VL_Zlib.h"
#include "platform/CodePages.h"

#include <QBuffer>
#include <QScopeGuard>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

struct TEntry {
    quint16 Tag = 0, Type = 0;
    quint32 Count = 0;
    quint8 Value[4] = {};
};

// What the decoding needs of a directory's tags, with their defaults.
struct TTIFFVars {
    qint64 ImageWidth = 0, ImageHeight = 0;
    qint32 SamplesPerPixel = 1, BitsPerSample = 1;
    qint64 RowsPerStrip = 0;
    qint64 TileWidth = 0, TileLength = 0;
    quint32 PhotometricInterpretation = 2, PlanarConfiguration = 1, Compression = 1;
    std::vector<quint32> StripOffsets, StripByteCounts;
    std::vector<TRGB> ColorMap;
    quint32 ResolutionUnit = 2;
    double XResolution = 0, YResolution = 0;
    quint32 Predictor = 1, T4Options = 0, FillOrder = 1;
    double XPosition = 0, YPosition = 0;
    QByteArray DocumentName, ImageDescription, PageName, Software;
    QByteArray JPEGTables;
    qint32 PageNumber = 0, PageCount = 0;
};

// The file: its byte order and bounded reads from its start.
class TiffFile {
public:
    TiffFile(QIODevice& Stream, qint64 Start, bool BigEndian)
        : FStream(Stream), FStart(Start), FSize(Stream.isSequential() ? 0 : Stream.size() - Start), FBig(BigEndian)
    {
    }
    qint64 Size() const { return FSize; }
    quint16 U16(const quint8* P) const { return FBig ? quint16((P[0] << 8) | P[1]) : quint16(P[0] | (P[1] << 8)); }
    quint32 U32(const quint8* P) const
    {
        return FBig ? (quint32(P[0]) << 24) | (quint32(P[1]) << 16) | (quint32(P[2]) << 8) | P[3]
                    : quint32(P[0]) | (quint32(P[1]) << 8) | (quint32(P[2]) << 16) | (quint32(P[3]) << 24);
    }
    // Up to Count bytes at Offset from the file's start: what the file holds of them.
    QByteArray ReadAt(qint64 Offset, qint64 Count) const
    {
        if (Offset < 0 || Offset >= FSize || Count <= 0 || !FStream.seek(FStart + Offset))
            return {};
        return FStream.read(std::min(Count, FSize - Offset));
    }
    // The bytes of an entry's value: in the entry when they fit in four, else at its offset.
    QByteArray ValueBytes(const TEntry& E, qint64 ElementSize) const
    {
        const qint64 total = qint64(E.Count) * ElementSize;
        if (total <= 4)
            return QByteArray(reinterpret_cast<const char*>(E.Value), qsizetype(total));
        return ReadAt(U32(E.Value), total);
    }
    // 16-bit (type 3) or 32-bit (type 4) values; other types give zeros. As many as the file holds.
    std::vector<quint32> Integers(const TEntry& E) const
    {
        const qint64 size = E.Type == 3 ? 2 : E.Type == 4 ? 4 : 0;
        if (size == 0)
            return std::vector<quint32>(std::min<size_t>(E.Count, 4096), 0);
        const QByteArray bytes = ValueBytes(E, size);
        const auto* p = reinterpret_cast<const quint8*>(bytes.constData());
        std::vector<quint32> values(size_t(bytes.size() / size));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = size == 2 ? U16(p + 2 * i) : U32(p + 4 * i);
        return values;
    }
    quint32 Integer(const TEntry& E) const
    {
        const std::vector<quint32> v = Integers(E);
        return v.empty() ? 0 : v.front();
    }
    double Rational(const TEntry& E) const
    {
        const QByteArray bytes = ReadAt(U32(E.Value), 8);
        if (bytes.size() < 8)
            return 0;
        const auto* p = reinterpret_cast<const quint8*>(bytes.constData());
        const quint32 denominator = U32(p + 4);
        return double(U32(p)) / (denominator == 0 ? 1 : denominator);
    }
    QByteArray Text(const TEntry& E) const
    {
        QByteArray text = ValueBytes(E, 1);
        const qsizetype zero = text.indexOf('\0');
        return zero < 0 ? text : text.left(zero);
    }

private:
    QIODevice& FStream;
    qint64 FStart;
    qint64 FSize;
    bool FBig;
};

TIOTIFFCompression CompressionCode(quint32 Compression, quint32 T4Options)
{
    switch (Compression) {
    case 2: return ioTIFF_CCITT1D;
    case 3: return (T4Options & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4: return ioTIFF_G4FAX;
    case 5: return ioTIFF_LZW;
    case 6: return ioTIFF_OLDJPEG;
    case 7: return ioTIFF_JPEG;
    case 32773: return ioTIFF_PACKBITS;
    default: return ioTIFF_UNCOMPRESSED;
    }
}

bool IsFax(quint32 Compression) { return Compression >= 2 && Compression <= 4; }
// Deflate, under its registered number and the one programs wrote before it.
bool IsDeflate(quint32 Compression) { return Compression == 8 || Compression == 32946; }
bool HasPredictor(const TTIFFVars& V)
{
    return V.Predictor == 2 && (V.Compression == 5 || IsDeflate(V.Compression));
}

// Whether the rows of the page can be decoded and shown as they are meant: other codings
// (JPEG, WebP, ...) and layouts would leave a blank picture that looks like a black one.
bool CanShow(const TTIFFVars& V)
{
    const quint32 c = V.Compression;
    if (c != 1 && !IsFax(c) && c != 5 && c != 32773 && !IsDeflate(c) && c != 7)
        return false;
    const int bits = V.BitsPerSample, spp = V.SamplesPerPixel;
    const quint32 photometric = V.PhotometricInterpretation;
    // JPEG strips come out of the JPEG reader as RGB, grey in all three channels.
    if (c == 7)
        return bits == 8 && V.PlanarConfiguration != 2
            && ((spp == 3 && (photometric == 2 || photometric == 6)) || (spp == 1 && photometric == 1));
    // Only the codecs that carry a predictor look at the tag; of its forms the horizontal
    // differencing of 8- and 16-bit samples is read.
    if ((c == 5 || IsDeflate(c)) && V.Predictor != 1 && !(V.Predictor == 2 && (bits == 8 || bits == 16)))
        return false;
    if (IsFax(c) && !(bits == 1 && spp == 1 && photometric <= 1))
        return false;
    if (V.PlanarConfiguration == 2 && spp > 1)
        return photometric == 2 && spp >= 3 && bits == 8;
    if (bits > 8 && bits != 16)
        return false;
    switch (photometric) {
    case 0:
    case 1: return bits != 1 || spp == 1; // extra samples (alpha) are passed over
    case 2: return (bits == 8 && spp >= 3) || (bits == 16 && (spp == 1 || spp >= 3));
    case 3: return bits <= 8 && spp == 1;
    case 5: return bits == 8 && spp >= 4;
    case 8: return bits == 8 && spp == 3;
    default: return false;
    }
}

quint8 ReverseBits(quint8 B)
{
    quint8 r = 0;
    for (int k = 0; k < 8; ++k)
        r = quint8((r << 1) | ((B >> k) & 1));
    return r;
}

// The rows of the strips, decoded by their compression; one for all strips of a picture
// (or of a plane), so the decoder's tables are made once.
class StripRows {
public:
    // Stride: the samples of a pixel in the row (1 for a plane of a planar file).
    StripRows(const TTIFFVars& V, qint64 RowLength, qint32 Width, int Stride, bool BigEndian)
        : FCompression(V.Compression), FT4Options(V.T4Options), FFillOrder(V.FillOrder), FRowLength(RowLength),
          FWidth(Width), FStride(Stride), FBig(BigEndian),
          FPredictor(HasPredictor(V) && (V.BitsPerSample == 8 || V.BitsPerSample == 16) ? V.BitsPerSample : 0),
          FRow(size_t(std::max<qint64>(RowLength, (qint64(Width) + 7) / 8)), 0), FTables(V.JPEGTables),
          FRowsPerStrip(V.RowsPerStrip)
    {
        if (FCompression == 5)
            FLzw = std::make_unique<TTiffLzw>(RowLength);
    }

    // Starts on the next strip's bytes.
    void Begin(QByteArray Data)
    {
        FData = std::move(Data);
        FPos = 0;
        FBit = 0;
        const auto* input = reinterpret_cast<const quint8*>(FData.constData());
        if (IsFax(FCompression)) {
            FFax = std::make_unique<TFaxDecoder>(input, FData.size(), FWidth, int(FFillOrder));
            return;
        }
        // Other codings store their bytes with the bits reversed under fill order 2.
        if (FFillOrder == 2)
            for (char& b : FData)
                b = char(ReverseBits(quint8(b)));
        input = reinterpret_cast<const quint8*>(FData.constData());
        if (FLzw)
            FLzw->Start(input, FData.size());
        if (FCompression == 7) {
            DecodeJpegStrip();
            return;
        }
        if (IsDeflate(FCompression)) {
            FInflater.reset();
            FDeflated.close();
            FDeflated.setBuffer(&FData);
            FDeflated.open(QIODevice::ReadOnly);
            FInflater = std::make_unique<TZDecompressionStream>(&FDeflated);
        }
    }

    // The next row's bytes; nullptr when the row fails to decode.
    const quint8* Next()
    {
        const auto* input = reinterpret_cast<const quint8*>(FData.constData());
        const qint64 size = FData.size();
        switch (FCompression) {
        case 1:
            if (FPos + FRowLength <= size) {
                FPos += FRowLength;
                return input + FPos - FRowLength;
            }
            Copy(input, size);
            return FRow.data();
        case 2:
            FPos += FFax->DecodeFaxRowHuffman(FRow.data(), FPos);
            return FRow.data();
        case 3:
            FBit = (FT4Options & 1) ? FFax->DecodeFaxRow2D(FRow.data(), FBit) : FFax->DecodeFaxRow1D(FRow.data(), FBit);
            return FRow.data();
        case 4:
            FBit = FFax->DecodeFaxRow2D(FRow.data(), FBit);
            return FRow.data();
        case 5: {
            const quint8* row = FLzw->DecodeTiffLzwRow();
            if (!row || FPredictor == 0)
                return row;
            // The decoder copies later strings from its rows, so the sums go to a row of our own.
            UndoPredictor(row, FRow.data());
            return FRow.data();
        }
        case 32773:
            PackBits(input, size);
            return FRow.data();
        case 8:
        case 32946:
            return Inflate();
        case 7:
            return NextJpegRow();
        default:
            std::fill(FRow.begin(), FRow.end(), 0);
            return FRow.data();
        }
    }

private:
    // Horizontal differencing: each sample was stored as its difference to the one a pixel
    // before it, channel by channel (16-bit samples in the file's byte order).
    void UndoPredictor(const quint8* From, quint8* To) const
    {
        // In locals: the rows' bytes might alias the members.
        const qint64 length = FRowLength, stride = FStride;
        if (FPredictor == 8) {
            if (stride == 3) {
                // The common RGB case, with the three sums carried in registers.
                quint8 r = 0, g = 0, b = 0;
                for (qint64 i = 0; i + 2 < length; i += 3) {
                    To[i] = r = quint8(r + From[i]);
                    To[i + 1] = g = quint8(g + From[i + 1]);
                    To[i + 2] = b = quint8(b + From[i + 2]);
                }
                std::memcpy(To + length / 3 * 3, From + length / 3 * 3, size_t(length % 3));
                return;
            }
            const qint64 first = std::min(stride, length);
            std::memcpy(To, From, size_t(first));
            for (qint64 i = first; i < length; ++i)
                To[i] = quint8(From[i] + To[i - stride]);
            return;
        }
        std::memcpy(To, From, size_t(length));
        const qint64 samples = length / 2;
        const auto get = [&](qint64 I) { return FBig ? quint16((To[2 * I] << 8) | To[2 * I + 1]) : quint16(To[2 * I] | (To[2 * I + 1] << 8)); };
        for (qint64 i = stride; i < samples; ++i) {
            const quint16 v = quint16(get(i) + get(i - stride));
            To[2 * i] = quint8(FBig ? v >> 8 : v);
            To[2 * i + 1] = quint8(FBig ? v : v >> 8);
        }
    }

    // A strip of JPEG coding is a whole JPEG stream, the tables its directory shares left out.
    void DecodeJpegStrip()
    {
        QByteArray stream = FData;
        if (FTables.size() > 4 && stream.startsWith("\xFF\xD8"))
            stream = FTables.left(FTables.size() - 2) + stream.mid(2); // without EOI, without SOI
        QBuffer buffer(&stream);
        buffer.open(QIODevice::ReadOnly);
        TIOParamsVals params(nullptr);
        bool aborting = false;
        TProgressRec progress { nullptr, &aborting };
        FJpeg = TVLBitmap();
        FJpegRow = 0;
        // The header first: a strip whose picture is not the page's width or is taller than a
        // strip is bad data, and is not decoded (many strips may share one large picture).
        DecodeJpegFromStream(buffer, FJpeg, params, true, progress);
        FJpegFailed = aborting || params.Width != FWidth || params.Height > FRowsPerStrip;
        if (FJpegFailed)
            return;
        buffer.seek(0);
        DecodeJpegFromStream(buffer, FJpeg, params, false, progress);
        FJpegFailed = aborting || FJpeg.Empty() || FJpeg.Width() != FWidth;
    }

    // The strip's next row as the samples of the page: red, green, blue, or one grey.
    const quint8* NextJpegRow()
    {
        if (FJpegFailed)
            return nullptr;
        if (FJpegRow >= FJpeg.Height()) {
            std::fill(FRow.begin(), FRow.end(), 0);
            return FRow.data();
        }
        const uchar* bgr = FJpeg.ScanLine(FJpegRow++);
        for (qint64 x = 0; x < FWidth; ++x) {
            if (FStride >= 3) {
                FRow[size_t(3 * x)] = bgr[3 * x + 2];
                FRow[size_t(3 * x + 1)] = bgr[3 * x + 1];
                FRow[size_t(3 * x + 2)] = bgr[3 * x];
            } else {
                FRow[size_t(x)] = bgr[3 * x];
            }
        }
        return FRow.data();
    }

    // The next row of a Deflate strip; the part a short strip leaves 0, nullptr on bad data.
    const quint8* Inflate()
    {
        qint64 n = 0;
        try {
            n = FInflater->Read(reinterpret_cast<char*>(FRow.data()), FRowLength);
        } catch (const EZLibError&) {
            return nullptr;
        }
        std::fill(FRow.begin() + n, FRow.end(), 0);
        if (FPredictor == 0)
            return FRow.data();
        UndoPredictor(FRow.data(), FRow.data());
        return FRow.data();
    }

    // What is left of a short strip; the rest of the row 0.
    void Copy(const quint8* Input, qint64 Size)
    {
        const qint64 n = std::clamp<qint64>(Size - FPos, 0, FRowLength);
        std::memcpy(FRow.data(), Input + FPos, size_t(n));
        std::fill(FRow.begin() + n, FRow.end(), 0);
        FPos += n;
    }

    // Control byte n: 0..127 copies n + 1 bytes, -1..-127 repeats the next byte 1 - n times,
    // -128 is skipped; what passes the row's end is dropped.
    void PackBits(const quint8* Input, qint64 Size)
    {
        qint64 filled = 0;
        while (filled < FRowLength && FPos < Size) {
            const int n = qint8(Input[FPos++]);
            if (n >= 0) {
                const qint64 count = std::min<qint64>(n + 1, Size - FPos);
                const qint64 kept = std::min(count, FRowLength - filled);
                std::memcpy(FRow.data() + filled, Input + FPos, size_t(kept));
                filled += kept;
                FPos += count;
            } else if (n != -128 && FPos < Size) {
                const qint64 kept = std::min<qint64>(1 - n, FRowLength - filled);
                std::memset(FRow.data() + filled, Input[FPos++], size_t(kept));
                filled += kept;
            }
        }
        std::fill(FRow.begin() + filled, FRow.end(), 0);
    }

    QByteArray FData;
    quint32 FCompression;
    quint32 FT4Options;
    quint32 FFillOrder;
    qint64 FRowLength;
    qint32 FWidth;
    qint64 FStride;
    bool FBig;
    int FPredictor;
    std::vector<quint8> FRow;
    qint64 FPos = 0;
    qint64 FBit = 0;
    std::unique_ptr<TFaxDecoder> FFax;
    std::unique_ptr<TTiffLzw> FLzw;
    QBuffer FDeflated;
    std::unique_ptr<TZDecompressionStream> FInflater;
    QByteArray FTables;
    qint64 FRowsPerStrip;
    TVLBitmap FJpeg;
    qint32 FJpegRow = 0;
    bool FJpegFailed = false;
};

// Turns decoded rows into bitmap rows.
class RowConverter {
public:
    RowConverter(const TTIFFVars& V, qint64 Width, bool BigEndian, bool MonoBitmap)
        : FV(V), FWidth(Width), FBig(BigEndian), FMono(MonoBitmap),
          FSamples(size_t(Width * std::max(V.SamplesPerPixel, 1)))
    {
        std::copy_n(V.ColorMap.begin(), std::min<size_t>(V.ColorMap.size(), FPalette.size()), FPalette.begin());
        FMolli = V.Software.left(15) == "Look@Molli v1.1";
    }

    void Convert(const quint8* Row, uchar* Dst)
    {
        const int bits = FV.BitsPerSample, spp = FV.SamplesPerPixel;
        const quint32 photometric = FV.PhotometricInterpretation;
        const bool grey = photometric <= 1;
        if (FMono) {
            // The fax decoder delivers white as 1; other codings store the pixel values.
            const bool invert = IsFax(FV.Compression) ? photometric == 1 : photometric == 0;
            const qint64 bytes = (FWidth + 7) / 8;
            if (invert)
                for (qint64 i = 0; i < bytes; ++i)
                    Dst[i] = uchar(~Row[i]);
            else
                std::memcpy(Dst, Row, size_t(bytes));
            return;
        }
        if (bits == 16) {
            Convert16(Row, Dst, grey);
            return;
        }
        const quint8* s = Row;
        if (bits < 8) {
            Unpack(Row, grey);
            s = FSamples.data();
        }
        if (grey) {
            for (qint64 x = 0; x < FWidth; ++x) {
                const quint8 v = photometric == 0 ? quint8(255 - s[x * spp]) : s[x * spp];
                Dst[3 * x] = Dst[3 * x + 1] = Dst[3 * x + 2] = v;
            }
        } else if (photometric == 3 && spp == 1) {
            for (qint64 x = 0; x < FWidth; ++x)
                Put(Dst, x, FPalette[s[x]]);
        } else if (photometric == 2 && spp >= 3 && bits == 8) {
            if (spp == 3)
                ReverseTriples<3>(s, Dst, FWidth);
            else if (spp == 4)
                ReverseTriples<4>(s, Dst, FWidth);
            else
                ReverseTriples(s, Dst, FWidth, spp);
        } else if (photometric == 5 && spp >= 4 && bits == 8) {
            for (qint64 x = 0; x < FWidth; ++x) {
                const quint8* p = s + x * spp;
                Put(Dst, x, ConvertTiffCmyk(p[0], p[1], p[2], p[3]));
            }
        } else if (photometric == 8 && spp == 3 && bits == 8) {
            for (qint64 x = 0; x < FWidth; ++x)
                Put(Dst, x, ConvertTiffLab(s[3 * x], s[3 * x + 1], s[3 * x + 2]));
        } else {
            std::memset(Dst, 0, size_t(FWidth * 3));
        }
    }

    // Planar rows: one 8-bit red, green and blue row each.
    void ConvertPlanes(const quint8* R, const quint8* G, const quint8* B, uchar* Dst) const
    {
        for (qint64 x = 0; x < FWidth; ++x) {
            Dst[3 * x] = B[x];
            Dst[3 * x + 1] = G[x];
            Dst[3 * x + 2] = R[x];
        }
    }

private:
    // Red, green and blue samples, the first three of each Stride, as blue, green, red; a
    // known stride lets the loop be unrolled.
    template <int KnownStride = 0>
    static void ReverseTriples(const quint8* S, uchar* Dst, qint64 Width, qint64 Stride = KnownStride)
    {
        if constexpr (KnownStride != 0)
            Stride = KnownStride;
        for (qint64 x = 0; x < Width; ++x) {
            const quint8* p = S + x * Stride;
            Dst[3 * x] = p[2];
            Dst[3 * x + 1] = p[1];
            Dst[3 * x + 2] = p[0];
        }
    }

    static void Put(uchar* Dst, qint64 X, const TRGB& C)
    {
        Dst[3 * X] = C.b;
        Dst[3 * X + 1] = C.g;
        Dst[3 * X + 2] = C.r;
    }

    // Samples of fewer than 8 bits, one byte each; grey levels move to the high bits (a 4-bit
    // 15 is 240), palette indices stay.
    void Unpack(const quint8* Row, bool Grey)
    {
        const int bits = FV.BitsPerSample;
        const int shift = Grey ? 8 - bits : 0;
        const quint32 mask = (1u << bits) - 1;
        qint64 bit = 0;
        for (quint8& sample : FSamples) {
            const qint64 byte = bit >> 3;
            const int offset = int(bit & 7);
            const quint32 two = (quint32(Row[byte]) << 8) | (offset + bits > 8 ? Row[byte + 1] : 0u);
            sample = quint8(((two >> (16 - offset - bits)) & mask) << shift);
            bit += bits;
        }
    }

    // 16-bit samples in the file's byte order: one grey sample (its high byte; the high 12
    // bits' low byte for files of Look@Molli), a 5-5-5 RGB sample, or RGB samples' high bytes.
    void Convert16(const quint8* Row, uchar* Dst, bool Grey) const
    {
        const int spp = FV.SamplesPerPixel;
        const auto sample = [&](qint64 I) {
            const quint8* p = Row + 2 * I;
            return quint32(FBig ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
        };
        if (Grey) {
            const quint32 flip = FV.PhotometricInterpretation == 0 ? 65535 : 0;
            const int shift = FMolli ? 4 : 8;
            for (qint64 x = 0; x < FWidth; ++x)
                Dst[3 * x] = Dst[3 * x + 1] = Dst[3 * x + 2] = quint8((sample(x * spp) ^ flip) >> shift);
        } else if (FV.PhotometricInterpretation == 2 && spp == 1) {
            for (qint64 x = 0; x < FWidth; ++x) {
                const quint32 v = sample(x);
                Put(Dst, x, TRGB { quint8((v & 31) * 8), quint8(((v >> 5) & 31) * 8), quint8(((v >> 10) & 31) * 8) });
            }
        } else if (FV.PhotometricInterpretation == 2 && spp >= 3) {
            for (qint64 x = 0; x < FWidth; ++x)
                Put(Dst, x, TRGB { quint8(sample(x * spp + 2) >> 8), quint8(sample(x * spp + 1) >> 8), quint8(sample(x * spp) >> 8) });
        } else {
            std::memset(Dst, 0, size_t(FWidth * 3));
        }
    }

    const TTIFFVars& FV;
    qint64 FWidth;
    bool FBig;
    bool FMono;
    bool FMolli = false;
    std::array<TRGB, 256> FPalette {};
    std::vector<quint8> FSamples;
};

void ReadTags(const TiffFile& File, const std::vector<TEntry>& Entries, TTIFFVars& V, bool& MixedBits)
{
    for (const TEntry& e : Entries) {
        switch (e.Tag) {
        case 256: V.ImageWidth = File.Integer(e); break;
        case 257: V.ImageHeight = File.Integer(e); break;
        case 258: {
            const std::vector<quint32> bits = File.Integers(e);
            if (!bits.empty())
                V.BitsPerSample = qint32(std::min<quint32>(bits.front(), 64));
            for (quint32 b : bits)
                MixedBits = MixedBits || b != bits.front();
            break;
        }
        case 259: V.Compression = File.Integer(e); break;
        case 262: V.PhotometricInterpretation = File.Integer(e); break;
        case 266: V.FillOrder = File.Integer(e); break;
        case 269: V.DocumentName = File.Text(e); break;
        case 270: V.ImageDescription = File.Text(e); break;
        case 273: V.StripOffsets = File.Integers(e); break;
        case 277: V.SamplesPerPixel = qint32(std::min<quint32>(File.Integer(e), 64)); break;
        case 278: V.RowsPerStrip = File.Integer(e); break;
        case 279: V.StripByteCounts = File.Integers(e); break;
        case 282: V.XResolution = File.Rational(e); break;
        case 283: V.YResolution = File.Rational(e); break;
        case 284: V.PlanarConfiguration = File.Integer(e); break;
        case 285: V.PageName = File.Text(e); break;
        case 286: V.XPosition = File.Rational(e); break;
        case 287: V.YPosition = File.Rational(e); break;
        case 292: V.T4Options = File.Integer(e); break;
        case 296: V.ResolutionUnit = File.Integer(e); break;
        case 297: {
            const std::vector<quint32> page = File.Integers(e);
            V.PageNumber = page.size() > 0 ? qint32(page[0]) : 0;
            V.PageCount = page.size() > 1 ? qint32(page[1]) : 0;
            break;
        }
        case 305: V.Software = File.Text(e); break;
        case 317: V.Predictor = File.Integer(e); break;
        case 322: V.TileWidth = File.Integer(e); break;
        case 323: V.TileLength = File.Integer(e); break;
        case 347: V.JPEGTables = File.ValueBytes(e, 1); break;
        default: break;
        }
    }
    // The colour map needs the depth: 2^bits red, then green, then blue values.
    for (const TEntry& e : Entries) {
        if (e.Tag != 320 || V.BitsPerSample > 8)
            continue;
        const std::vector<quint32> map = File.Integers(e);
        const size_t n = size_t(1) << V.BitsPerSample;
        if (map.size() < 3 * n)
            continue;
        V.ColorMap.resize(n);
        for (size_t i = 0; i < n; ++i)
            V.ColorMap[i] = TRGB { quint8(map[2 * n + i] >> 8), quint8(map[n + i] >> 8), quint8(map[i] >> 8) };
    }
}

qint32 Dpi(double Resolution, double Factor, qint32 Screen)
{
    const qint64 dpi = qint64(std::trunc(std::min(Resolution * Factor, 1e9)));
    return dpi == 0 ? Screen : qint32(dpi);
}

} // namespace

TRGB ConvertTiffCmyk(quint8 C, quint8 M, quint8 Y, quint8 K)
{
    return TRGB { quint8((255 - Y) * (255 - K) / 255), quint8((255 - M) * (255 - K) / 255),
        quint8((255 - C) * (255 - K) / 255) };
}

TRGB ConvertTiffLab(quint8 L, quint8 A, quint8 B)
{
    const auto signedOf = [](quint8 V) { return V == 0x80 ? 128.0 : double(qint8(V)); };
    const double l = L / 255.0 * 100.0;
    const double a = (signedOf(A) + 127.0) / 255.0 * 200.0 - 100.0;
    const double b = (signedOf(B) + 127.0) / 255.0 * 200.0 - 100.0;
    const double f = (l + 16.0) / 116.0;
    double x, y, z;
    if (l >= 7.9996) {
        x = std::pow(f + a / 500.0, 3);
        y = f * f * f;
        z = std::pow(f - b / 200.0, 3);
    } else {
        y = l / 903.3;
        x = y + a / 3893.5;
        z = y - b / 1557.4;
    }
    const auto channel = [](double C) {
        return quint8(C <= 0 ? 0 : C >= 1 ? 255 : std::min(255.0, std::trunc(std::sqrt(C) * 256.0)));
    };
    return TRGB { channel(0.061 * x - 0.224 * y + 1.163 * z), channel(-1.022 * x + 1.978 * y + 0.044 * z),
        channel(2.69 * x - 1.276 * y - 0.414 * z) };
}

void DecodeTiffFromStream(TVLBitmap& Bitmap, QIODevice& Stream, qint32& DirectoryCount, TIOParamsVals& Params,
    TProgressRec& Progress, bool InfoOnly)
{
    bool& aborting = *Progress.Aborting;
    const qint64 start = Stream.pos();
    quint8 head[8];
    ReadStreamBuffer(Stream, head, sizeof head);
    const quint16 mark = quint16(head[0] | (head[1] << 8));
    if (mark != 0x4949 && mark != 0x4D4D) {
        aborting = true;
        return;
    }
    const bool big = mark == 0x4D4D;
    const TiffFile file(Stream, start, big);

    // The chain of directories; an offset met before (itself or an earlier one) ends it.
    std::vector<TEntry> kept;
    bool found = false;
    std::set<qint64> seen;
    qint64 offset = file.U32(head + 4);
    DirectoryCount = 0;
    while (offset != 0 && seen.insert(offset).second) {
        const QByteArray countBytes = file.ReadAt(offset, 2);
        if (countBytes.size() < 2)
            break;
        const qint64 count = file.U16(reinterpret_cast<const quint8*>(countBytes.constData()));
        ++DirectoryCount;
        if (DirectoryCount - 1 == Params.TIFF_ImageIndex) {
            const QByteArray raw = file.ReadAt(offset + 2, count * 12);
            const auto* p = reinterpret_cast<const quint8*>(raw.constData());
            for (qint64 i = 0; i + 12 <= raw.size(); i += 12) {
                TEntry e;
                e.Tag = file.U16(p + i);
                e.Type = file.U16(p + i + 2);
                e.Count = file.U32(p + i + 4);
                std::memcpy(e.Value, p + i + 8, 4);
                kept.push_back(e);
            }
            found = true;
        }
        const QByteArray next = file.ReadAt(offset + 2 + count * 12, 4);
        if (next.size() < 4)
            break;
        offset = file.U32(reinterpret_cast<const quint8*>(next.constData()));
    }
    if (!found)
        return;

    TTIFFVars v;
    bool mixedBits = false;
    ReadTags(file, kept, v, mixedBits);
    if (mixedBits) {
        aborting = true;
        return;
    }
    if (v.RowsPerStrip == 0 || v.RowsPerStrip == 0xFFFFFFFF)
        v.RowsPerStrip = v.ImageHeight;
    Params.BitsPerSample = v.BitsPerSample;
    Params.SamplesPerPixel = v.SamplesPerPixel;
    Params.Width = qint32(std::min<qint64>(v.ImageWidth, INT_MAX));
    Params.Height = qint32(std::min<qint64>(v.ImageHeight, INT_MAX));
    Params.TIFF_Compression = CompressionCode(v.Compression, v.T4Options);
    if (v.PhotometricInterpretation <= 6)
        Params.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret(v.PhotometricInterpretation);
    else if (v.PhotometricInterpretation == 8)
        Params.TIFF_PhotometInterpret = ioTIFF_CIELAB;
    Params.TIFF_PlanarConf = qint32(v.PlanarConfiguration);
    Params.TIFF_DocumentName = CodePages::DecodeAnsi(v.DocumentName);
    Params.TIFF_ImageDescription = CodePages::DecodeAnsi(v.ImageDescription);
    Params.TIFF_PageName = CodePages::DecodeAnsi(v.PageName);
    Params.TIFF_PageNumber = v.PageNumber;
    Params.TIFF_PageCount = v.PageCount;
    if (!v.ColorMap.empty()) {
        Params.ColorMap = v.ColorMap;
        Params.ColorMapCount = qint32(v.ColorMap.size());
    }
    const double factor = v.ResolutionUnit == 3 ? 2.54 : 1.0;
    Params.DpiX = Dpi(v.XResolution, factor, ScreenDpiX);
    Params.DpiY = Dpi(v.YResolution, factor, ScreenDpiY);
    Params.TIFF_XPos = qint32(std::trunc(std::clamp(v.XPosition * factor, -1e9, 1e9)));
    Params.TIFF_YPos = qint32(std::trunc(std::clamp(v.YPosition * factor, -1e9, 1e9)));
    if (InfoOnly)
        return;

    const qint64 width = v.ImageWidth, height = v.ImageHeight;
    if (width == 0 || height == 0 || v.TileWidth > 0 || v.TileLength > 0 || v.BitsPerSample < 1
        || v.SamplesPerPixel < 1 || !CanShow(v)) {
        aborting = true;
        return;
    }
    // One sample a pixel is stored the same way in both configurations.
    const bool planar = v.PlanarConfiguration == 2 && v.SamplesPerPixel > 1;
    const bool mono = v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.PhotometricInterpretation <= 1;
    const qint64 rowBits = qint64(v.BitsPerSample) * (planar ? 1 : v.SamplesPerPixel);
    // Beyond these no budget is asked: the sizes cannot be a picture.
    if (width > (qint64(1) << 28) || height > (qint64(1) << 28))
        throw EInvalidGraphicOperation("Invalid picture size");
    const qint64 rowLength = (rowBits * width + 7) / 8;
    // Row bytes one input byte can fill: each fax row takes at least one bit.
    const qint64 bitmapRow = mono ? (width + 7) / 8 : 3 * width;
    qint64 rowBytesPerByte = 0;
    switch (v.Compression) {
    case 1: rowBytesPerByte = 1; break;
    case 2: case 3: case 4: rowBytesPerByte = 8 * rowLength; break;
    case 5: rowBytesPerByte = TiffLzwMaxBytesPerByte; break;
    case 32773: rowBytesPerByte = 64; break;
    case 8: case 32946: case 7: rowBytesPerByte = 1032; break; // Deflate's largest ratio, JPEG's well beyond flat areas
    default: break;
    }
    const qint64 expansion = rowLength == 0 ? 0 : (rowBytesPerByte * bitmapRow + rowLength - 1) / rowLength;
    CheckPictureBudget(mono ? bitmapRow : width, height, mono ? 1 : 3, std::min(file.Size(), qint64(1) << 32), expansion);
    AllocatePicture(Bitmap, width, height, mono ? pf1bit : pf24bit);
    // Rows the strips do not reach stay blank.
    qint64 row = 0;
    const auto blankTheRest = qScopeGuard([&] {
        for (; row < height; ++row)
            std::memset(Bitmap.ScanLine(qint32(row)), 0, size_t(Bitmap.BytesPerLine()));
    });
    if (v.StripOffsets.empty())
        return;

    const auto stripData = [&](size_t S) {
        const qint64 count = S < v.StripByteCounts.size() && v.StripByteCounts[S] != 0
            ? qint64(v.StripByteCounts[S]) : file.Size();
        return file.ReadAt(v.StripOffsets[S], count);
    };
    // JPEG strips are decoded to RGB whatever colour space they were coded in.
    TTIFFVars shown = v;
    if (v.Compression == 7)
        shown.PhotometricInterpretation = v.SamplesPerPixel == 1 ? 1 : 2;
    RowConverter converter(shown, width, big, mono);
    const qint64 stripRows = v.RowsPerStrip;
    if (!planar) {
        StripRows rows(v, rowLength, qint32(width), v.SamplesPerPixel, big);
        for (size_t s = 0; s < v.StripOffsets.size() && row < height && !aborting; ++s) {
            rows.Begin(stripData(s));
            for (qint64 k = 0; k < stripRows && row < height; ++k, ++row) {
                const quint8* decoded = rows.Next();
                if (!decoded) {
                    aborting = true;
                    return;
                }
                converter.Convert(decoded, Bitmap.ScanLine(qint32(row)));
            }
        }
        return;
    }
    const size_t perPlane = size_t((height + stripRows - 1) / stripRows);
    StripRows red(v, width, qint32(width), 1, big), green(v, width, qint32(width), 1, big), blue(v, width, qint32(width), 1, big);
    for (size_t s = 0; s < perPlane && 2 * perPlane + s < v.StripOffsets.size() && !aborting; ++s) {
        red.Begin(stripData(s));
        green.Begin(stripData(perPlane + s));
        blue.Begin(stripData(2 * perPlane + s));
        for (qint64 k = 0; k < stripRows && row < height; ++k, ++row) {
            const quint8* r = red.Next();
            const quint8* g = r ? green.Next() : nullptr;
            const quint8* b = g ? blue.Next() : nullptr;
            if (!b) {
                aborting = true;
                return;
            }
            converter.ConvertPlanes(r, g, b, Bitmap.ScanLine(qint32(row)));
        }
    }
}
