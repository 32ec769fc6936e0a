#include "pictures/GifLzw.h"

#include <QByteArray>

#include <cstring>
#include <vector>

namespace {

constexpr int MaxCodes = 4096;

// The data sub-blocks gathered into one buffer (length byte, data, up to a zero length or the
// end of the stream).
QByteArray GatherSubBlocks(QIODevice& Stream)
{
    QByteArray data;
    char length = 0;
    while (Stream.getChar(&length) && length != 0) {
        const QByteArray block = Stream.read(quint8(length));
        data += block;
        if (block.size() < quint8(length))
            break;
    }
    return data;
}

// Codes least significant bit first across byte boundaries.
class CodeReader {
public:
    explicit CodeReader(const QByteArray& Data)
        : FData(reinterpret_cast<const quint8*>(Data.constData())), FSize(Data.size())
    {
    }
    // False when the data holds fewer than Size bits more.
    bool Next(int Size, int& Code)
    {
        while (FBits < Size) {
            if (FPos >= FSize)
                return false;
            FBuffer |= quint32(FData[FPos++]) << FBits;
            FBits += 8;
        }
        Code = int(FBuffer & ((1u << Size) - 1));
        FBuffer >>= Size;
        FBits -= Size;
        return true;
    }

private:
    const quint8* FData;
    qint64 FSize;
    qint64 FPos = 0;
    quint32 FBuffer = 0;
    int FBits = 0;
};

// Row R of the decoded order is row InterlacedRow(R) of the picture: rows 0, 8, 16, ...,
// then 4, 12, ..., then 2, 6, ..., then 1, 3, ...
qint64 InterlacedRow(qint64 R, qint64 Height)
{
    const qint64 pass1 = (Height + 7) / 8, pass2 = (Height + 3) / 8, pass3 = (Height + 1) / 4;
    if (R < pass1)
        return R * 8;
    R -= pass1;
    if (R < pass2)
        return 4 + R * 8;
    R -= pass2;
    if (R < pass3)
        return 2 + R * 4;
    R -= pass3;
    return 1 + R * 2;
}

} // namespace

bool DecodeGifLzw(QIODevice& Stream, qint32 Height, qint32 Width, quint8* Pixels, bool Interlaced)
{
    const qint64 start = Stream.pos();
    const auto reject = [&] {
        Stream.seek(start);
        return false;
    };
    char minimumByte = 0;
    if (!Stream.getChar(&minimumByte))
        return reject();
    const int minimum = quint8(minimumByte);
    if (minimum < 2 || minimum > 9)
        return reject();
    const QByteArray data = GatherSubBlocks(Stream);
    if (data.isEmpty())
        return true;

    const qint64 total = qint64(qMax(Width, 0)) * qMax(Height, 0);
    // Interlaced pictures are decoded in their own row order first, then put in place.
    std::vector<quint8> ordered(Interlaced ? size_t(total) : 0);
    quint8* out = Interlaced ? ordered.data() : Pixels;

    std::vector<quint16> prefix(MaxCodes), length(MaxCodes);
    std::vector<quint8> suffix(MaxCodes), first(MaxCodes);
    const int clear = 1 << minimum, end = clear + 1;
    for (int c = 0; c < clear; ++c) {
        suffix[size_t(c)] = first[size_t(c)] = quint8(c);
        length[size_t(c)] = 1;
    }
    int size = minimum + 1, limit = 1 << size, next = clear + 2, previous = -1;
    bool tableFull = false;
    qint64 pos = 0;
    // Writes the string of Code from pos on; what passes the picture's end is dropped.
    const auto put = [&](int Code) {
        const qint64 n = length[size_t(Code)];
        qint64 i = n - 1;
        for (; i >= 0 && pos + i >= total; --i)
            Code = prefix[size_t(Code)];
        for (; i >= 0; --i) {
            out[pos + i] = suffix[size_t(Code)];
            Code = prefix[size_t(Code)];
        }
        pos += n;
    };
    const auto add = [&](int Prefix, quint8 Suffix) {
        prefix[size_t(next)] = quint16(Prefix);
        suffix[size_t(next)] = Suffix;
        first[size_t(next)] = first[size_t(Prefix)];
        length[size_t(next)] = quint16(length[size_t(Prefix)] + 1);
        if (++next >= limit) {
            if (size == 12)
                tableFull = true;
            else
                limit = 1 << ++size;
        }
    };

    CodeReader codes(data);
    // False on rejected data; true at the end code or at the end of the data.
    const auto decode = [&] {
        int code = 0;
        while (codes.Next(size, code)) {
            if (tableFull && code != clear)
                return false;
            if (code == clear || previous < 0) {
                // After a clear code (or at the start) the first code is a pixel of its own.
                if (code == clear) {
                    size = minimum + 1;
                    limit = 1 << size;
                    next = clear + 2;
                    tableFull = false;
                    do {
                        if (!codes.Next(size, code))
                            return true;
                    } while (code == clear);
                }
                if (code == end)
                    return false;
                if (code >= next)
                    code = 0;
                if (pos < total)
                    out[pos] = suffix[size_t(code)];
                ++pos;
                previous = code;
                continue;
            }
            if (code == end)
                return true;
            if (code < next) {
                put(code);
                add(previous, first[size_t(code)]);
            } else if (code == next) {
                add(previous, first[size_t(previous)]);
                put(code);
            } else {
                return false;
            }
            previous = code;
        }
        return true;
    };
    if (!decode())
        return reject();

    if (Interlaced && Width > 0)
        for (qint64 r = 0; r < Height; ++r)
            std::memcpy(Pixels + InterlacedRow(r, Height) * Width, ordered.data() + r * Width, size_t(Width));
    return true;
}
