#include "objects/SwfHeader.h"

#include "library/VL_Zlib.h"

#include <QBuffer>

#include <cstring>

namespace {

constexpr qsizetype SignatureSize = 8;
// The largest header after the signature: a rectangle of 5 + 4 * 31 bits, then rate and count.
constexpr qsizetype MaxRestSize = 17 + 4;

quint32 LittleEndian32(const char* P)
{
    const auto* b = reinterpret_cast<const quint8*>(P);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

// Reads the rectangle, rate and count from Rest (the bytes after the signature); false when
// Rest ends inside them.
bool ReadFrameHeader(const QByteArray& Rest, TSwfHeader& Header)
{
    if (Rest.isEmpty())
        return false;
    const auto* b = reinterpret_cast<const quint8*>(Rest.constData());
    const int bits = b[0] >> 3;
    const qsizetype rectBytes = (5 + 4 * bits + 7) / 8;
    if (Rest.size() < rectBytes + 4)
        return false;
    qint64 pos = 5;
    const auto field = [&] {
        qint64 value = 0;
        for (int i = 0; i < bits; ++i, ++pos)
            value = value << 1 | ((b[pos / 8] >> (7 - pos % 8)) & 1);
        // Signed fields: the top bit of the field is the sign.
        if (bits > 0 && (value & (qint64(1) << (bits - 1))))
            value -= qint64(1) << bits;
        return value;
    };
    const qint64 xMin = field(), xMax = field(), yMin = field(), yMax = field();
    Header.Width = qint32(std::clamp<qint64>(xMax - xMin, 0, INT32_MAX));
    Header.Height = qint32(std::clamp<qint64>(yMax - yMin, 0, INT32_MAX));
    Header.FrameRate = quint16(b[rectBytes] | b[rectBytes + 1] << 8);
    Header.FrameCount = quint16(b[rectBytes + 2] | b[rectBytes + 3] << 8);
    return true;
}

// Inflates the zlib movie after its signature up to Length bytes; the first of them into Rest.
// False when the data ends (or breaks) before.
bool InflateWhole(const QByteArray& Data, quint32 Length, QByteArray& Rest)
{
    QByteArray compressed = Data.mid(SignatureSize);
    QBuffer source(&compressed);
    source.open(QIODevice::ReadOnly);
    try {
        TZDecompressionStream stream(&source);
        char block[65536];
        quint64 total = 0;
        while (total < Length) {
            const qint64 n = stream.Read(block, qint64(std::min<quint64>(sizeof block, Length - total)));
            if (n <= 0)
                return false;
            if (Rest.size() < MaxRestSize)
                Rest.append(block, qsizetype(std::min<qint64>(n, MaxRestSize - Rest.size())));
            total += quint64(n);
        }
    } catch (const EZLibError&) {
        return false;
    }
    return true;
}

} // namespace

TSwfCheck ReadSwfHeader(const QByteArray& Data, TSwfHeader& Header)
{
    Header = TSwfHeader();
    if (Data.size() < 3 || std::memcmp(Data.constData() + 1, "WS", 2) != 0
        || (Data[0] != 'F' && Data[0] != 'C' && Data[0] != 'Z'))
        return TSwfCheck::NotFlash;
    if (Data.size() < SignatureSize)
        return TSwfCheck::Truncated;
    Header.Compression = Data[0];
    Header.Version = quint8(Data[3]);
    Header.FileLength = LittleEndian32(Data.constData() + 4);
    if (Header.Version == 0 || Header.FileLength < SignatureSize)
        return TSwfCheck::NotFlash;
    if (Header.FileLength > MaxSwfLength)
        return TSwfCheck::TooLarge;
    const quint32 bodyLength = Header.FileLength - quint32(SignatureSize);
    switch (Header.Compression) {
    case 'F':
        if (quint64(Data.size()) < Header.FileLength)
            return TSwfCheck::Truncated;
        return ReadFrameHeader(Data.mid(SignatureSize, MaxRestSize).left(qsizetype(bodyLength)), Header)
            ? TSwfCheck::Ok
            : TSwfCheck::Truncated;
    case 'C': {
        QByteArray rest;
        if (!InflateWhole(Data, bodyLength, rest))
            return TSwfCheck::Truncated;
        return ReadFrameHeader(rest, Header) ? TSwfCheck::Ok : TSwfCheck::Truncated;
    }
    default: {
        // The compressed length, the five bytes of the coder's properties, then the data.
        constexpr qsizetype lzmaHead = SignatureSize + 4 + 5;
        if (Data.size() < lzmaHead)
            return TSwfCheck::Truncated;
        const quint32 packed = LittleEndian32(Data.constData() + SignatureSize);
        return quint64(Data.size()) < quint64(lzmaHead) + packed ? TSwfCheck::Truncated : TSwfCheck::Ok;
    }
    }
}
