// The PCX reader, header, palettes and run-length lines.

#include "tests/fuzz/PictureFuzz.h"

KV_FUZZ_TARGET(pcx)
{
    fuzz::ReadPicture(Data, Size, pftPCX);
}
