// kvpack's check of a publication text: any bytes end in warnings with their lines.

#include "library/PubTextCheck.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(pubtextcheck)
{
    const QByteArray text = fuzz::Bytes(Data, Size);
    CheckPublicationText(text, { QStringLiteral("pics\\logo.png") });
}
