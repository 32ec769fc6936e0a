// The fax decoder of TIFF rows on its own: the first bytes choose the row width (up to 4,096
// pixels), the fill order and the coding; the rest is the coded strip, decoded row by row
// until the data is used up or a row takes no bits.

#include "pictures/VL_TiffCcitt.h"
#include "tests/fuzz/FuzzTarget.h"

#include <vector>

KV_FUZZ_TARGET(fax)
{
    if (Size < 3)
        return;
    const qint32 width = 1 + ((Data[0] | Data[1] << 8) & 0xFFF);
    const int fillOrder = Data[2] & 1 ? 2 : 1;
    const int coding = (Data[2] >> 1) % 3;
    const quint8* input = Data + 3;
    const qint64 size = qint64(Size) - 3;
    TFaxDecoder decoder(input, size, width, fillOrder);
    std::vector<quint8> row(size_t(width + 7) / 8);
    // Every row takes at least one bit or byte, else decoding stops: a bound of the input's bits.
    qint64 at = 0;
    for (qint64 rows = 0; rows <= size * 8; ++rows) {
        qint64 next = 0;
        switch (coding) {
        case 0: next = at + decoder.DecodeFaxRowHuffman(row.data(), at); break;
        case 1: next = decoder.DecodeFaxRow1D(row.data(), at); break;
        default: next = (rows & 1) ? decoder.DecodeFaxRow2D(row.data(), at) : decoder.DecodeFaxRow1D(row.data(), at); break;
        }
        if (next <= at || (coding == 0 ? next >= size : next >= size * 8))
            break;
        at = next;
    }
}
