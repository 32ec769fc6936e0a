#pragma once
// GIF reader (87a and 89a): one image of the file, the one GIF_ImageIndex names, into the
// 24-bit (or, for a black and white palette, 1-bit) bitmap, without its logical-screen
// offset; the transparent colour and the delay are only reported.

#include "pictures/VL_ImageLib.h"

#include <QIODevice>

// Reads the file at the stream's position. ImageCount numbers the images met (it ends as the
// number of images up to the trailer). Not a GIF, a minimum code size outside 2..9 or image
// data the decoder rejects sets *Progress.Aborting with the bitmap unchanged.
void DecodeGifFromStream(QIODevice& Stream, TVLBitmap& Bitmap, qint32& ImageCount, bool InfoOnly,
    TProgressRec& Progress, TIOParamsVals& Params);
