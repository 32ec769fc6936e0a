// The BMP reader, header and pixels.

#include "tests/fuzz/PictureFuzz.h"

KV_FUZZ_TARGET(bmp)
{
    fuzz::ReadPicture(Data, Size, pftBMP);
}
