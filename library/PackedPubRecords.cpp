/*
 * Packs records into one byte buffer and reads them back in the same order. A record is its code,
 * its length doubled plus a width bit, and then its characters. TReader steps from record to
 * record by these lengths, so Append and Next must agree on the layout.
 */
#include "library/PackedPubRecords.h"

#include "library/PubKeywords.h"

#include <cstring>

namespace {

// Seven bits a byte, the lowest first; the high bit says that more follow.
void AppendNumber(QByteArray& Bytes, quint64 Value)
{
    // The value 300 becomes the bytes AC 02; 0 still takes one byte.
    while (Value >= 0x80) {
        Bytes.append(char(0x80 | (Value & 0x7F)));
        Value >>= 7;
    }
    Bytes.append(char(Value));
}

quint64 ReadNumber(const char*& At)
{
    quint64 value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = quint8(*At++);
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

bool FitsOneByte(const QString& Value)
{
    for (const QChar c : Value)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

void TPackedPubRecords::Append(const TPubRecord& Rec)
{
    // The length's lowest bit: two bytes a character.
    const bool wide = !FitsOneByte(Rec.Value);
    // Through quint32, so that a negative code takes five bytes and not ten.
    AppendNumber(FBytes, quint32(Rec.Code));
    AppendNumber(FBytes, (quint64(Rec.Value.size()) << 1) | (wide ? 1 : 0));
    if (wide) {
        FBytes.append(reinterpret_cast<const char*>(Rec.Value.utf16()), Rec.Value.size() * qsizetype(sizeof(char16_t)));
        return;
    }
    const qsizetype at = FBytes.size();
    FBytes.resize(at + Rec.Value.size());
    char* out = FBytes.data() + at;
    for (const QChar c : Rec.Value)
        *out++ = char(c.unicode());
}

// Points into the buffer of Records, which must outlive the reader and stay unchanged while it
// reads.
TPackedPubRecords::TReader::TReader(const TPackedPubRecords& Records)
    : FAt(Records.FBytes.constData())
    , FEnd(Records.FBytes.constData() + Records.FBytes.size())
{
}

bool TPackedPubRecords::TReader::Next()
{
    if (FAt == FEnd)
        return false;
    FCode = qint32(ReadNumber(FAt));
    // Five one-byte characters are stored as 10, five two-byte ones as 11.
    const quint64 length = ReadNumber(FAt);
    FWide = length & 1;
    FLength = qsizetype(length >> 1);
    FValue = FAt;
    FAt += FWide ? FLength * qsizetype(sizeof(char16_t)) : FLength;
    return true;
}

QString TPackedPubRecords::TReader::Value() const
{
    if (!FWide)
        return QString::fromLatin1(FValue, FLength);
    QString value(FLength, Qt::Uninitialized);
    // The characters may start at an odd address, so they are copied as bytes.
    std::memcpy(value.data(), FValue, size_t(FLength) * sizeof(char16_t));
    return value;
}

TPubRecord TPackedPubRecords::TReader::Record() const
{
    TPubRecord rec { Value() };
    rec.Code = FCode;
    switch (PubKeywordKind(FCode)) {
    case pkInteger: rec.IntValue = PubKeywordToInt(rec.Value); break;
    case pkBoolean: rec.BoolValue = PubKeywordToBool(rec.Value); break;
    default: break;
    }
    return rec;
}
