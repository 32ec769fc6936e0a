// The ICO reader: the icon directory, the chosen entry's bitmap or PNG, its masks.

#include "tests/fuzz/PictureFuzz.h"

KV_FUZZ_TARGET(ico)
{
    fuzz::ReadPicture(Data, Size, pftICO);
}
