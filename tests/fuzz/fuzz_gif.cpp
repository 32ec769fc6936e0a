// The GIF reader and its LZW decoder.

#include "tests/fuzz/PictureFuzz.h"

KV_FUZZ_TARGET(gif)
{
    fuzz::ReadPicture(Data, Size, pftGIF);
}
