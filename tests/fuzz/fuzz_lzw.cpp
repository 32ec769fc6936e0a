// The LZW decoders on their own: the first byte chooses the GIF or the TIFF decoder and the
// next two the picture's width (and the TIFF row length); the rest is the coded data.

#include "pictures/GifLzw.h"
#include "pictures/TifLzw.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QBuffer>

#include <algorithm>
#include <cstdlib>

#include <vector>

KV_FUZZ_TARGET(lzw)
{
    if (Size < 3)
        return;
    const qint32 width = 1 + ((Data[1] | Data[2] << 8) & 0x3FF);
    const QByteArray data = fuzz::Bytes(Data + 3, Size - 3);
    if (Data[0] & 1) {
        // As many rows as the data could fill, within what a picture reader would allow.
        const qint32 height = qint32(std::min<qint64>(1 + data.size() * GifLzwMaxPixelsPerByte / width, 1024));
        std::vector<quint8> pixels(size_t(width) * size_t(height));
        QBuffer stream;
        stream.setData(data);
        stream.open(QIODevice::ReadOnly);
        DecodeGifLzw(stream, height, width, pixels.data(), Data[0] & 2);
        return;
    }
    TTiffLzw decoder(reinterpret_cast<const quint8*>(data.constData()), data.size(), width);
    const qint64 maxRows = 1 + data.size() * TiffLzwMaxBytesPerByte / width;
    for (qint64 rows = 0; rows < maxRows && decoder.DecodeTiffLzwRow(); ++rows) {
    }
}
