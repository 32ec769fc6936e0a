#include "script/ZipLayout.h"

#include <algorithm>

namespace {

constexpr qint64 EndRecordSize = 22;
constexpr qint64 Zip64LocatorSize = 20;
constexpr qint64 Zip64RecordSize = 56;
constexpr qint64 MaxCommentSize = 0xFFFF;

quint64 LittleEndian(const QByteArray& Bytes, qsizetype At, int Size)
{
    quint64 value = 0;
    for (int i = Size - 1; i >= 0; --i)
        value = (value << 8) | quint8(Bytes[At + i]);
    return value;
}

bool SignatureAt(const QByteArray& Bytes, qsizetype At, const char* Signature)
{
    return At >= 0 && At + 4 <= Bytes.size() && Bytes.mid(At, 4) == QByteArray(Signature, 4);
}

// The end record nearest the end of Tail whose comment fits in what follows it; -1 when none.
qsizetype EndRecordIn(const QByteArray& Tail)
{
    for (qsizetype at = Tail.size() - EndRecordSize; at >= 0; --at) {
        if (SignatureAt(Tail, at, "PK\x05\x06") && at + EndRecordSize + qint64(LittleEndian(Tail, at + 20, 2)) <= Tail.size())
            return at;
    }
    return -1;
}

} // namespace

TZipLayout FindZipLayout(qint64 Size, const std::function<QByteArray(qint64, qint64)>& Read)
{
    TZipLayout layout;
    const qint64 tailSize = std::min(Size, EndRecordSize + MaxCommentSize);
    const QByteArray tail = Read(Size - tailSize, tailSize);
    const qsizetype at = EndRecordIn(tail);
    if (at < 0)
        return layout;
    layout.Found = true;
    const qint64 endRecord = Size - qint64(tail.size()) + at;
    quint64 centralSize = LittleEndian(tail, at + 12, 4);
    quint64 centralOffset = LittleEndian(tail, at + 16, 4);
    // The central directory ends where the end record (or the Zip64 record before it) begins.
    qint64 centralEnd = endRecord;
    const QByteArray locator = endRecord >= Zip64LocatorSize ? Read(endRecord - Zip64LocatorSize, Zip64LocatorSize) : QByteArray();
    bool known = true;
    if (SignatureAt(locator, 0, "PK\x06\x07")) {
        const qint64 record = endRecord - Zip64LocatorSize - Zip64RecordSize;
        const QByteArray bytes = record >= 0 ? Read(record, Zip64RecordSize) : QByteArray();
        known = SignatureAt(bytes, 0, "PK\x06\x06") && bytes.size() >= Zip64RecordSize;
        if (known) {
            centralSize = LittleEndian(bytes, 40, 8);
            centralOffset = LittleEndian(bytes, 48, 8);
            centralEnd = record;
        }
    }
    // Offsets that point at the central directory as they stand are counted from the file's
    // start (a program in front had them moved); else they may count from the archive's start.
    const auto centralAt = [&](quint64 Offset) {
        return centralSize == 0 || SignatureAt(Read(qint64(Offset), 4), 0, "PK\x01\x02");
    };
    const bool fits = known && centralOffset <= quint64(centralEnd) && centralSize <= quint64(centralEnd) - centralOffset;
    if (fits && !(centralSize != 0 && centralAt(centralOffset))) {
        const qint64 shift = centralEnd - qint64(centralOffset + centralSize);
        if (centralAt(centralOffset + quint64(shift)))
            layout.Start = shift;
    }
    const QByteArray head = Read(layout.Start, 4);
    const bool archiveFirst = SignatureAt(head, 0, "PK\x03\x04") || SignatureAt(head, 0, "PK\x05\x06")
        || SignatureAt(head, 0, "PK\x07\x08") || SignatureAt(head, 0, "PK00");
    layout.Prefixed = layout.Start > 0 || !archiveFirst;
    return layout;
}
