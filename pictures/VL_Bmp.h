#pragma once
// Windows bitmap (BMP: uncompressed, RLE8, RLE4, bit fields) and icon (ICO) reader, plus the
// stream and allocation helpers that every reader of ours shares.

#include "pictures/VL_ImageLib.h"

#include <QIODevice>

#include <memory>
#include <stdexcept>

// A stream delivered fewer bytes than the picture needs.
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A row or a size outside what the bitmap can hold.
class EInvalidGraphicOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads exactly Count bytes or raises EReadError.
void ReadStreamBuffer(QIODevice& Stream, void* Buffer, qint64 Count);
// Raises EReadError when a random-access stream holds fewer than Count bytes from its position,
// so that no buffer is sized from a header that the data cannot back.
void CheckStreamHolds(QIODevice& Stream, qint64 Count);
// Allocates the bitmap, refusing sizes that are not positive or too large to hold
// (EInvalidGraphicOperation).
void AllocatePicture(TVLBitmap& Bitmap, qint64 Width, qint64 Height, TPixelFormat Format);

// Decoded bytes any picture may take whatever its input: 64 MiB.
constexpr qint64 PictureFixedBudget = qint64(64) << 20;
// Decoded bytes no picture may take, however much data it holds: 256 MiB (a 33-megapixel
// PNG, an 89-megapixel JPEG). A file of a few megabytes of real data could otherwise ask for
// gigabytes.
constexpr qint64 PictureMaxBytes = qint64(256) << 20;
// Bytes left from the stream's position; 0 for a sequential stream, whose size is unknown.
qint64 StreamBytesLeft(QIODevice& Stream);
// False for a declared size that is not positive, or whose decoded pixels (BytesPerPixel
// each) exceed PictureMaxBytes, or the fixed budget plus what InputBytes can fill at the
// format's highest expansion (decoded bytes per input byte). Asked right after the header,
// before any buffer is made.
bool PictureWithinBudget(qint64 Width, qint64 Height, qint64 BytesPerPixel, qint64 InputBytes, qint64 Expansion);
// The same as an EInvalidGraphicOperation.
void CheckPictureBudget(qint64 Width, qint64 Height, qint64 BytesPerPixel, qint64 InputBytes, qint64 Expansion);

void DecodeBmpFromStream(QIODevice& Stream, TVLBitmap& Bitmap, qint64 BlockSize,
    TIOParamsVals& Params, TProgressRec& Progress, bool InfoOnly);
void DecodeIcoFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
    bool InfoOnly, TProgressRec& Progress, std::unique_ptr<TVLBitmap>& AlphaChannel);
// A valid icon directory at the stream's position; the position is put back.
bool IsIcoStream(QIODevice& Stream);

// Expand run-length data into the 24-bit bitmap, from the left end of its last row. Palette
// holds 256 entries (indices past the file's palette read as black).
void DecodeBmpRle8(TVLBitmap& Bitmap, const quint8* Data, qint64 DataLength, bool& Aborting,
    const TRGB* Palette);
void DecodeBmpRle4(TVLBitmap& Bitmap, const quint8* Data, qint64 DataLength, bool& Aborting,
    const TRGB* Palette);
