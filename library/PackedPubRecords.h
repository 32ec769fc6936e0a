#pragma once
// Records of the publication text kept for later in little memory: a code and a length per
// record and each value once, one byte a character where every character fits in one, in
// one buffer. The numbers and truths of the records are read again from their values, as the
// reader of the text reads them.

#include "library/PubRecords.h"

#include <QByteArray>

class TPackedPubRecords {
public:
    // Rec.Code is not 0, the code of a key of the table.
    void Append(const TPubRecord& Rec);
    bool Empty() const { return FBytes.isEmpty(); }
    qsizetype Bytes() const { return FBytes.size(); }
    // Room for Size bytes before the buffer grows; Squeeze gives back what is not used.
    void Reserve(qsizetype Size) { FBytes.reserve(Size); }
    void Squeeze() { FBytes.squeeze(); }
    void Clear() { FBytes = QByteArray(); }

    // The records one after the other: Next() before each.
    class TReader {
    public:
        explicit TReader(const TPackedPubRecords& Records);
        bool Next();
        qint32 Code() const { return FCode; }
        QString Value() const;
        TPubRecord Record() const;

    private:
        const char* FAt;
        const char* FEnd;
        const char* FValue = nullptr;
        qsizetype FLength = 0;
        bool FWide = false;
        qint32 FCode = 0;
    };

private:
    QByteArray FBytes;
};
