#pragma once
// Generated picture files for the format reader tests, and a way to run a reader on bytes.

#include "pictures/VL_ImageLib.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <functional>
#include <memory>
#include <vector>

namespace readertest {

// ---- Little-endian byte building ----
inline void Put16(QByteArray& B, quint32 V) { B.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); }
inline void Put32(QByteArray& B, quint32 V) { Put16(B, V & 0xFFFF); Put16(B, V >> 16); }

// A BMP file: 14-byte file header + info header of HeaderSize bytes (12 = OS/2 core), extra
// bytes (the bit-field masks of a 40-byte header), the colour table as given (already in file
// form), then the pixel data.
struct BmpSpec {
    qint32 Width = 4, Height = 2;
    int Bits = 24;
    quint32 Compression = 0;
    quint32 HeaderSize = 40;
    quint32 ColorsUsed = 0;
    qint32 PpmX = 3780, PpmY = 3780;
    QByteArray ColorTable;
    QByteArray Extra;
    QByteArray Pixels;
    qint64 ImageSizeField = -1; // -1: the pixel data's length
};

inline QByteArray BuildBmp(const BmpSpec& S)
{
    QByteArray info;
    if (S.HeaderSize == 12) {
        Put32(info, 12);
        Put16(info, quint32(S.Width));
        Put16(info, quint32(S.Height));
        Put16(info, 1);
        Put16(info, quint32(S.Bits));
    } else {
        Put32(info, S.HeaderSize);
        Put32(info, quint32(S.Width));
        Put32(info, quint32(S.Height));
        Put16(info, 1);
        Put16(info, quint32(S.Bits));
        Put32(info, S.Compression);
        Put32(info, quint32(S.ImageSizeField < 0 ? S.Pixels.size() : S.ImageSizeField));
        Put32(info, quint32(S.PpmX));
        Put32(info, quint32(S.PpmY));
        Put32(info, S.ColorsUsed);
        Put32(info, 0);
        while (info.size() < qsizetype(S.HeaderSize))
            info.append('\0');
        info.truncate(S.HeaderSize);
    }
    const quint32 offset = quint32(14 + info.size() + S.ColorTable.size() + S.Extra.size());
    QByteArray file("BM");
    Put32(file, quint32(offset + S.Pixels.size()));
    Put32(file, 0);
    Put32(file, offset);
    return file + info + S.Extra + S.ColorTable + S.Pixels;
}

// A 4-byte-per-entry colour table from 0xRRGGBB values.
inline QByteArray Palette4(const std::vector<quint32>& Colors)
{
    QByteArray t;
    for (quint32 c : Colors)
        t.append(char(c & 0xFF)).append(char((c >> 8) & 0xFF)).append(char((c >> 16) & 0xFF)).append('\0');
    return t;
}

// Rows bottom-up, each padded to 4 bytes, from a function giving the bytes of file row Y.
inline QByteArray Rows(int Height, const std::function<QByteArray(int)>& Row)
{
    QByteArray out;
    for (int y = 0; y < Height; ++y) {
        QByteArray r = Row(y);
        while (r.size() % 4)
            r.append('\0');
        out += r;
    }
    return out;
}

// ---- Encoders of the reference libraries ----

struct JpegSpec {
    int Width = 32, Height = 24;
    int Components = 3;     // 1 grey, 3 RGB (coded YCbCr), 4 CMYK
    bool KeepRgb = false;   // store RGB without the YCbCr transform
    bool Progressive = false;
    int DensityUnit = 1, XDensity = 72, YDensity = 72;
    int Quality = 90;
    std::function<quint8(int x, int y, int c)> Sample = [](int x, int y, int c) {
        return quint8((x * 7 + y * 3 + c * 50) & 0xFF);
    };
};
QByteArray EncodeJpeg(const JpegSpec& S);
// The reference decode: libjpeg straight from memory, blue-green-red rows (CMYK: as stored).
QImage DecodeJpegReference(const QByteArray& Jpeg, int ScaleDenom = 1);

struct PngSpec {
    int Width = 9, Height = 7;
    int ColorType = 2; // 0, 2, 3, 4, 6
    int BitDepth = 8;
    bool Interlaced = false;
    std::vector<quint32> Palette;  // 0xRRGGBB, colour type 3
    std::vector<quint8> PaletteAlpha; // tRNS for colour type 3
    int TransparentGrey = -1;         // tRNS for colour type 0
    bool Phys = false;
    quint32 PpmX = 0, PpmY = 0;
    std::vector<std::pair<QByteArray, QByteArray>> Texts;
    // Sample c of pixel (x, y), already within the bit depth.
    std::function<quint32(int x, int y, int c)> Sample;
};
QByteArray EncodePng(const PngSpec& S);

// The chunks of a PNG file as (type, data), in order.
std::vector<std::pair<QByteArray, QByteArray>> PngChunks(const QByteArray& Png);

// ---- Running a reader ----

struct ReadResult {
    bool Threw = false;
    bool Aborted = false;
    TVLBitmap Bitmap;
    std::unique_ptr<TVLBitmap> Alpha;
    std::unique_ptr<TVLImageView> Owner = std::make_unique<TVLImageView>();
    TIOParamsVals& Params() { return Owner->Params(); }
};

using ReaderCall = std::function<void(QIODevice&, TVLBitmap&, TIOParamsVals&, std::unique_ptr<TVLBitmap>&,
    TProgressRec&)>;
// Runs Reader over Bytes in a read-only buffer; Prepare may set parameters first.
std::unique_ptr<ReadResult> RunReader(const QByteArray& Bytes, const ReaderCall& Reader,
    const std::function<void(TIOParamsVals&)>& Prepare = {});

// The bitmap as 0xRRGGBB per pixel (alpha ignored), row by row.
std::vector<quint32> Pixels(const TVLBitmap& Bitmap);
std::vector<quint32> Pixels(const QImage& Image);

} // namespace readertest
