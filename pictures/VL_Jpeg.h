#pragma once
// JPEG reader over libjpeg(-turbo): decompression into the 24-bit bitmap, through a source
// that reads the picture stream in 4096-byte blocks.

#include "pictures/VL_ImageLib.h"

#include <QIODevice>
#include <QSize>

// Reads one JPEG; data that cannot be decoded sets *Progress.Aborting (rows read stay). With
// a DrawnSize and JPEG_Scale at full size, a larger picture decodes at the smallest DCT scale
// (1/2, 1/4, 1/8) whose output still covers DrawnSize, and JPEG_Scale tells the one taken.
void DecodeJpegFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
    bool InfoOnly, TProgressRec& Progress, QSize DrawnSize = QSize());
// The next three bytes are FF D8 FF; the position is put back.
bool IsJpegStream(QIODevice& Stream);
// C, M, Y, K as stored (Adobe files store them inverted) to a blue, green, red pixel.
TRGB ConvertCmykPixel(quint8 C, quint8 M, quint8 Y, quint8 K);
