// The KRPUB2 publication container: header, sections, their CRCs and limits, and the
// classic text section taken out of it.

#include "library/PubV2Format.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QBuffer>

KV_FUZZ_TARGET(pubv2)
{
    const QByteArray bytes = fuzz::Bytes(Data, Size);
    try {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        TPubV2Container::LoadFromStream(buffer);
    } catch (const EPubV2Format&) {
    }
    try {
        if (IsPubV2Data(bytes))
            ExtractLegacySection(bytes);
    } catch (const EPubV2Format&) {
    }
}
