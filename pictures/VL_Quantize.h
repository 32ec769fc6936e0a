#pragma once
// Colour quantizers: reduce a 24-bit bitmap to a palette and map colours to palette indices.
// Up to 256 colours: variance-driven box splitting on a 5-bit-per-channel histogram; more: a
// self-organising neural network (NeuQuant).

#include "pictures/VL_ImageLib.h"

#include <memory>

class TIEQuantizerMethod;

class TIEQuantizer {
public:
    // Builds the palette of SrcBitmap (24 bit) into ColorMap, which holds at least NCol entries.
    // Quality matters to the neural method only (-1 = from the picture size); qmethod is ignored,
    // the method follows from NCol.
    TIEQuantizer(const TVLBitmap& SrcBitmap, TRGB* ColorMap, int NCol, int Quality = -1,
                 int qmethod = 0);
    ~TIEQuantizer();
    TIEQuantizer(const TIEQuantizer&) = delete;
    TIEQuantizer& operator=(const TIEQuantizer&) = delete;

    // Palette index for a colour; -1 only from the neural method when nothing is near.
    int GetRGBIndex(TRGB cl) const;
    // How many palette entries the quantizer filled.
    int ColorCount() const;
    // 0 neural network, 1 box splitting.
    int Method() const { return fMethod; }

private:
    int fMethod;
    std::unique_ptr<TIEQuantizerMethod> fQT;
};
