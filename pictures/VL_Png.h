#pragma once
// PNG reader and writer over libpng. The reader fills the 24-bit (or 1-bit) bitmap and, for
// pictures with alpha, an 8-bit alpha bitmap; the writer encodes the holder's bitmap with its
// alpha bitmap, palette output through TIEQuantizer.

#include "pictures/VL_ImageLib.h"

#include <QIODevice>

#include <memory>
#include <stdexcept>

// The writer could not make the file.
class EInvalidGraphic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads one PNG. libpng errors set *Progress.Aborting; a stream that ends early ends the read
// quietly. Rows decoded before either stay.
void DecodePngFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
    std::unique_ptr<TVLBitmap>& AlphaChannel, bool InfoOnly, TProgressRec& Progress);
// The first four bytes are those of the PNG signature; the position is put back.
bool IsPngStream(QIODevice& Stream);

// Writes the bitmap as PNG in the form the parameters choose. Raises EInvalidGraphic
// "Error on creating PNG" on any libpng error; a short write sets *Progress.Aborting.
void EncodePngToStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
    const TVLBitmap* AlphaChannel, TProgressRec& Progress);
