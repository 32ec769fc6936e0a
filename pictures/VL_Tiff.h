#pragma once
// TIFF reader: one page (image file directory) of the file, the one TIFF_ImageIndex names,
// from strips coded uncompressed, with PackBits, LZW, Deflate, JPEG or the three fax codings,
// as grey, palette, RGB, CMYK or CIELAB samples, into the 24-bit (one 1-bit sample: 1-bit)
// bitmap.

#include "pictures/VL_ImageLib.h"

#include <QIODevice>

// Reads the file at the stream's position; DirectoryCount ends as the number of directories
// in the chain. An unknown byte-order mark, mixed bits per sample, a zero width or height, a
// tiled file, a coding or sample layout the reader does not show (old-style JPEG, WebP,
// planar grey with alpha, ...) or a row that fails to decode sets *Progress.Aborting (rows decoded stay).
void DecodeTiffFromStream(TVLBitmap& Bitmap, QIODevice& Stream, qint32& DirectoryCount, TIOParamsVals& Params,
    TProgressRec& Progress, bool InfoOnly);

// One pixel to blue, green, red.
TRGB ConvertTiffCmyk(quint8 C, quint8 M, quint8 Y, quint8 K);
TRGB ConvertTiffLab(quint8 L, quint8 A, quint8 B);
