// The PNG reader over libpng.

#include "tests/fuzz/PictureFuzz.h"

KV_FUZZ_TARGET(png)
{
    fuzz::ReadPicture(Data, Size, pftPNG);
}
