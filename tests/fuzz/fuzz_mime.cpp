// MIME streams: the input is the Base64 text of a stream variable, decoded and read as a
// picture through the picture cache, as a page object names "mimestream:\\\<name>". An odd
// length asks for the mask region of a transparent colour at the picture's own size.

#include "pictures/Cache.h"
#include "script/MimeStreams.h"
#include "script/Vars.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QRegion>

KV_FUZZ_TARGET(mime)
{
    static const bool registered = (RegisterPictureVariables(), true);
    (void)registered;
    const QString text = QString::fromLatin1(fuzz::Bytes(Data, Size));
    ResetVariables();
    SetVariable(QStringLiteral("fuzz.MimeStreamContent"), text);
    QByteArray decoded;
    ReadMimeStreamContent(QStringLiteral("fuzz"), decoded);
    MimeStreamEncode(decoded);

    const TColor mask = Size % 2 ? TColor(0x00FFFFFF) : clNone;
    TVLImageView* image = nullptr;
    QRegion region;
    if (GetCachedImage(QStringLiteral("mimestream:\\\\\\fuzz"), image, mask, -1, -1, region))
        ReleaseCachedImage(image);
    fuzz::Settle();
    ClearImageCache();
    ResetVariables();
}
