// Web messages as a page sends them: the first line is the address of the document that
// posted, the second the publication's allow-list, the rest the message, read as JSON. The
// origin checks and the JSON test must end on any text.

#include "objects/WebAddresses.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(webmessage)
{
    const QStringList parts = QString::fromUtf8(fuzz::Bytes(Data, Size)).split(u'\n');
    const QString source = parts.value(0);
    const QString list = parts.value(1);
    const QString message = parts.mid(2).join(u'\n');
    const QString origin = URLOrigin(source);
    const bool allowed = IsOriginAllowed(source, list);
    // A document without an origin is never allowed, whatever the list says.
    if (origin.isEmpty() && allowed)
        __builtin_trap();
    (void)IsJSONText(message);
    (void)FileNameToFileURL(message.left(4096));
}
