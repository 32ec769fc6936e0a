// Flash movie headers: signature, length, the stage rectangle, rate and count, and a zlib
// movie inflated to its declared end.

#include "objects/SwfHeader.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(swf)
{
    TSwfHeader header;
    ReadSwfHeader(fuzz::Bytes(Data, Size), header);
}
