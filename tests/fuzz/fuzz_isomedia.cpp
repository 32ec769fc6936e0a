// MP4 and QuickTime box rows: the input as a media file, checked as a media device checks it
// before its backend may open it. A file it passes ends with its last box and holds the movie.

#include "platform/MediaDevice.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

KV_FUZZ_TARGET(isomedia)
{
    QString error;
    const bool passed = CheckIsoMediaFile(fuzz::WriteInputFile(QStringLiteral("input.mp4"), Data, Size), error);
    if (!passed && error.isEmpty())
        std::abort();
}
