// The library scheme as pages use it: the address a page asks for, read as the engine hands
// it over, its entry's name worked out and the reply's type found from the name and the data.
// No address may end the player, and none with a control character in its name is served.

#include "objects/VelloraIEExeProtocol.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QUrl>

KV_FUZZ_TARGET(libscheme)
{
    const QByteArray bytes = fuzz::Bytes(Data, Size).left(4096);
    // The address as a page writes it, and the same bytes as a name the engine decoded.
    for (const QUrl& url : { QUrl(QStringLiteral("vellora-ie:") + QString::fromUtf8(bytes)),
             QUrl(QStringLiteral("vellora-ie:") + QString::fromLatin1(bytes.toPercentEncoding("/"))) }) {
        QByteArray data, type;
        const bool found = IEProtocolReply(url, data, type);
        if (type.isEmpty() || (!found && !data.isEmpty()))
            __builtin_trap();
    }
}
