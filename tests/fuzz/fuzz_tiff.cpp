// The TIFF reader: directories, tags, strips, LZW, PackBits and the fax decoder.

#include "tests/fuzz/PictureFuzz.h"

KV_FUZZ_TARGET(tiff)
{
    fuzz::ReadPicture(Data, Size, pftTIFF);
}
