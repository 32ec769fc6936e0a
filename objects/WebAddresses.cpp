#include "objects/WebAddresses.h"

#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "platform/TextCompare.h"
#include "script/ActionParams.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

const QString LibraryScheme = QStringLiteral("vellora-ie:");

bool StartsWithNoCase(const QString& Text, const QString& Prefix)
{
    return Text.startsWith(Prefix, Qt::CaseInsensitive);
}

} // namespace

QString FileNameToFileURL(const QString& FileName)
{
    QString path = FileName;
    path.replace(u'\\', u'/');
    if (!path.startsWith(QStringLiteral("//")))
        path = QFileInfo(NativePath::ToNative(FileName)).absoluteFilePath();
    QString encoded;
    for (const char byte : path.toUtf8()) {
        const uchar c = uchar(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '/' || c == ':' || c == '_' || c == '~')
            encoded += QChar(c);
        else
            encoded += u'%' + QStringLiteral("%1").arg(uint(c), 2, 16, QChar(u'0')).toUpper();
    }
    if (encoded.startsWith(QStringLiteral("//")))
        return QStringLiteral("file:") + encoded;
    return (encoded.startsWith(u'/') ? QStringLiteral("file://") : QStringLiteral("file:///")) + encoded;
}

bool WebPageMayOpen(const QString& Address)
{
    const QString address = Address.trimmed();
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https")
        || StartsWithNoCase(address, LibraryScheme) || FindLibraryFile(address);
}

QString NormalizeBrowserURL(const QString& Text)
{
    const QString address = ExpandFileParam(Text);
    if (address.isEmpty())
        return QStringLiteral("about:blank");
    for (const char* scheme : { "http://", "https://", "file:", "about:", "data:", "vellora-ie:" })
        if (StartsWithNoCase(address, QLatin1String(scheme)))
            return address;
    const QString native = NativePath::ToNative(address);
    if (QFileInfo(native).isFile())
        return FileNameToFileURL(native);
    if (RunMode == 0 && FindLibraryFile(address))
        return LibraryScheme + address;
    return address;
}

QString URLOrigin(const QString& Address)
{
    const QString text = Address.trimmed();
    // Library pages all come from the publication: one origin, as files of the disk are.
    if (StartsWithNoCase(text, LibraryScheme))
        return LibraryScheme;
    const qsizetype marker = text.indexOf(QStringLiteral("://"));
    if (marker <= 0)
        return QString();
    const QString scheme = text.left(marker).toLower();
    if (scheme == QStringLiteral("file"))
        return QStringLiteral("file://");
    qsizetype end = text.size();
    for (const QChar stop : { u'/', u'?', u'#' }) {
        const qsizetype at = text.indexOf(stop, marker + 3);
        if (at >= 0)
            end = std::min(end, at);
    }
    return text.left(end).toLower();
}

bool IsOriginAllowed(const QString& SourceAddress, const QString& AllowList)
{
    const QString origin = URLOrigin(SourceAddress);
    if (origin.isEmpty())
        return false;
    QString list = AllowList;
    list.replace(QStringLiteral("\r\n"), QStringLiteral(";"));
    list.replace(u'\r', u';');
    list.replace(u'\n', u';');
    if (list.isEmpty())
        return false;
    for (QString item : list.split(u';')) {
        item = item.trimmed();
        if (item.size() >= 2 && item.startsWith(u'"') && item.endsWith(u'"'))
            item = item.mid(1, item.size() - 2).trimmed();
        if (item == QStringLiteral("*"))
            return true;
        const QString allowed = URLOrigin(item);
        if (!allowed.isEmpty() && TextEqualsNoCase(allowed, origin))
            return true;
    }
    return false;
}

bool IsPublicationDocument(const QString& Address)
{
    const QString scheme = QUrl(Address).scheme();
    return scheme == QStringLiteral("vellora-ie") || scheme == QStringLiteral("file");
}

bool IsJSONText(const QString& Text)
{
    // A value of any kind, held by an array so that the reader takes it.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson((u'[' + Text + u']').toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.array().size() == 1;
}
