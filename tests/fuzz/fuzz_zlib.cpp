// The decompression stream: inflating, seeking forward and back to the start, and the size
// found by seeking to the end.

#include "library/VL_Zlib.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QBuffer>

KV_FUZZ_TARGET(zlib)
{
    // Inflated data beyond this is not read: the ratio of zlib bounds it anyway.
    constexpr qint64 MaxOutput = 16 << 20;
    QBuffer source;
    source.setData(fuzz::Bytes(Data, Size));
    source.open(QIODevice::ReadOnly);
    try {
        TZDecompressionStream stream(&source);
        char block[4096];
        qint64 total = 0;
        for (qint64 got; total < MaxOutput && (got = stream.Read(block, sizeof block)) > 0;)
            total += got;
        stream.Seek(0, TZDecompressionStream::soBeginning);
        stream.Seek(total / 2, TZDecompressionStream::soCurrent);
        stream.Read(block, sizeof block);
        stream.Seek(0, TZDecompressionStream::soBeginning);
        if (total < MaxOutput)
            stream.Size();
    } catch (const EZLibError&) {
    }
}
