// Rich text: reading a document, then writing it and reading what was written.

#include "objects/VelRtf.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QTextDocument>

KV_FUZZ_TARGET(rtf)
{
    const QByteArray data = fuzz::Bytes(Data, Size);
    QTextDocument doc;
    ReadRtf(data, doc);
    QTextDocument again;
    ReadRtf(WriteRtf(doc), again);
}
