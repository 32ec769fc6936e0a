#pragma once
// The LZW decoder of GIF image data: variable-width codes, least significant bit first.

#include <QIODevice>

#include <QtGlobal>

// Pixels of the decoded image that one input byte can yield at most: a code of b bits (3 to
// 12) stands for at most 2^b pixels.
constexpr qint64 GifLzwMaxPixelsPerByte = 2731;

// Reads the minimum code size byte and the data sub-blocks at the stream's position and fills
// Pixels (Width x Height colour indices, row by row, in GIF interlace order when Interlaced).
// Pixels the data does not reach keep what they held; pixels beyond the picture are dropped.
// A minimum code size outside 2..9, an end code right after a clear code, a code above the
// next free one, or any code but a clear code once the table is full rejects the data: the
// stream is put back where the data began and the answer is false. Data that ends before
// the end code ends decoding quietly.
bool DecodeGifLzw(QIODevice& Stream, qint32 Height, qint32 Width, quint8* Pixels, bool Interlaced);
