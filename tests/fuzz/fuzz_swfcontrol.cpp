// Our control added to a Flash movie: its tags walked to their end, a zlib movie inflated
// whole; what comes back is a whole movie again.

#include "objects/SwfHeader.h"
#include "objects/SwfMovieControl.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

KV_FUZZ_TARGET(swfcontrol)
{
    const QByteArray movie = fuzz::Bytes(Data, Size);
    TSwfHeader header;
    if (ReadSwfHeader(movie, header) != TSwfCheck::Ok)
        return;
    for (bool stopAtEnd : { false, true }) {
        const QByteArray controlled = AddMovieControl(movie, header, stopAtEnd);
        TSwfHeader after;
        if (!controlled.isEmpty() && ReadSwfHeader(controlled, after) != TSwfCheck::Ok)
            std::abort();
    }
}
