#pragma once
// PCX reader: 1, 4 and 8 bits a pixel in one plane, four 1-bit planes and three 8-bit planes,
// uncompressed or run-length coded, into the 24-bit (one 1-bit plane: 1-bit) bitmap.

#include "pictures/VL_ImageLib.h"

#include <QIODevice>

// Reads the picture of BlockSize bytes at the stream's position (its 256-colour palette is the
// block's last 768 bytes). A bad header, a stream shorter than the header or the palette, or
// a declared size the data cannot fill sets *Progress.Aborting.
void DecodePcxFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool InfoOnly,
    TProgressRec& Progress, qint64 BlockSize);
