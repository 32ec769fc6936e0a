// The JPEG reader over libjpeg.

#include "tests/fuzz/PictureFuzz.h"

KV_FUZZ_TARGET(jpeg)
{
    fuzz::ReadPicture(Data, Size, pftJPEG);
}
