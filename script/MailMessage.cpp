/*
 * Builds a complete mail message as bytes: headers, body and Base64 attachments. BuildMailMessage
 * first rejects header texts with line breaks, then splits each recipient into name and address,
 * encodes the headers and appends the body, either directly or as the first part of a multipart
 * message. The functions that take address texts apart use simple searches and keep no state
 * between calls.
 */
#include "script/MailMessage.h"

#include <QDateTime>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace {

bool HasLineBreak(const QString& Text)
{
    return Text.contains(u'\r') || Text.contains(u'\n');
}

bool IsPlainAscii(const QString& Text)
{
    for (QChar c : Text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// RFC 2047 encoded words of at most 75 characters, split between whole characters.
QByteArray EncodedWords(const QString& Text)
{
    if (IsPlainAscii(Text))
        return Text.toLatin1();
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        qsizetype n = Text[i].isHighSurrogate() && i + 1 < Text.size() ? 2 : 1;
        const QByteArray ch = Text.mid(i, n).toUtf8();
        i += n - 1;
        // Base64 turns 3 bytes into 4 characters, and the marks around it take 12 of the 75. So 45
        // bytes still fit (60 + 12 = 72), while a 46th would need 64 characters, over the 63 left.
        if ((chunk.size() + ch.size() + 2) / 3 * 4 > 75 - 12) {
            words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += ch;
    }
    if (!chunk.isEmpty())
        words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
    // A decoder drops the line break and space between adjacent encoded words, so the pieces join
    // without a gap.
    return words.join("\r\n ");
}

QByteArray Mailbox(const QString& Name, const QString& Address)
{
    const QByteArray address = "<" + Address.toUtf8() + ">";
    if (Name.isEmpty())
        return address;
    if (IsPlainAscii(Name)) {
        QString quoted = Name;
        // Backslashes are doubled first; the other order would also double those just added in
        // front of quotes.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        return "\"" + quoted.toLatin1() + "\" " + address;
    }
    return EncodedWords(Name) + " " + address;
}

QByteArray Base64Lines(const QByteArray& Data)
{
    const QByteArray all = Data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < all.size(); i += 76)
        out += all.mid(i, 76) + "\r\n";
    return out;
}

QString CrLfLines(const QString& Text)
{
    // The CR LF pair is tried first, so it counts as one break and not as two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QString t = Text;
    return t.replace(breaks, QStringLiteral("\r\n"));
}

// The body part's own header and content.
QByteArray BodyPart(const TMailMessageParts& Parts)
{
    const QString text = CrLfLines(Parts.Body);
    QByteArray part = "Content-Type: " + QByteArray(Parts.Html ? "text/html" : "text/plain") + "; charset=UTF-8\r\n";
    bool plain = true;
    for (QChar c : text)
        plain = plain && c.unicode() < 0x80;
    // 7bit needs ASCII and lines of at most 998 characters; a single longer line sends the whole
    // body as Base64.
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        plain = plain && line.size() <= 998;
    if (plain)
        return part + "Content-Transfer-Encoding: 7bit\r\n\r\n" + text.toLatin1() + "\r\n";
    return part + "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(text.toUtf8());
}

QByteArray FileNameParameter(const QString& Name)
{
    // A name with a quote or backslash takes the percent form, so this form needs no escaping:
    // a"b.txt becomes filename*=UTF-8''a%22b.txt.
    if (IsPlainAscii(Name) && !Name.contains(u'"') && !Name.contains(u'\\'))
        return "filename=\"" + Name.toLatin1() + "\"";
    return "filename*=UTF-8''" + QUrl::toPercentEncoding(Name);
}

} // namespace

// "Ann <x> (home)" and "x (Ann)" both give "x". Without a closed pair of angle brackets, the whole
// text less its comments is the address.
QString MailAddressPart(const QString& Text)
{
    static const QRegularExpression comments(QStringLiteral("\\([^)]*\\)"));
    QString t = Text;
    t.remove(comments);
    const qsizetype open = t.indexOf(u'<');
    const qsizetype close = open >= 0 ? t.indexOf(u'>', open) : -1;
    if (close > open)
        t = t.mid(open + 1, close - open - 1);
    return t.trimmed();
}

// "Ann <x>" and "x (Ann)" both give "Ann". Quote marks are dropped wherever they stand.
QString MailNamePart(const QString& Text)
{
    static const QRegularExpression angle(QStringLiteral("<[^>]*>"));
    QString t = Text;
    t.remove(angle);
    const qsizetype open = t.indexOf(u'(');
    const qsizetype close = open >= 0 ? t.indexOf(u')', open) : -1;
    if (close > open)
        t = t.mid(open + 1, close - open - 1);
    t.remove(u'"').remove(u'\'');
    return t.trimmed();
}

QString MailDomainPart(const QString& Text)
{
    // The whole text is searched for '@' before a dot is tried, so a dot in front of the '@' does
    // not cut there; "host.lan" gives "lan".
    for (QChar mark : { QChar(u'@'), QChar(u'.') }) {
        const qsizetype at = Text.indexOf(mark);
        if (at >= 0)
            return Text.mid(at + 1);
    }
    return Text;
}

bool BuildMailMessage(const TMailMessageParts& Parts, QByteArray& Message, QString& Error)
{
    QStringList headerTexts { Parts.FromName, Parts.FromAddress, Parts.Subject, Parts.LocalHost };
    headerTexts += Parts.To;
    for (const TMailAttachment& a : Parts.Attachments)
        headerTexts << a.FileName;
    // A break inside a header text would start a new header line. On failure Message is left as it
    // was.
    for (const QString& text : headerTexts) {
        if (HasLineBreak(text)) {
            Error = QStringLiteral("Mail header contains a line break");
            return false;
        }
    }
    QList<QByteArray> to;
    for (const QString& r : Parts.To) {
        // A bare address is its own name part.
        const QString address = MailAddressPart(r), name = MailNamePart(r);
        to << Mailbox(name == address ? QString() : name, address);
    }
    const QString domain = Parts.LocalHost.isEmpty() ? QStringLiteral("localhost") : Parts.LocalHost;
    QByteArray m;
    m += "From: " + Mailbox(Parts.FromName, Parts.FromAddress) + "\r\n";
    m += "To: " + to.join(",\r\n ") + "\r\n";
    m += "Subject: " + EncodedWords(Parts.Subject) + "\r\n";
    m += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + domain.toUtf8()
        + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    if (Parts.Attachments.isEmpty()) {
        // BodyPart begins with its own content headers, which here continue those of the message.
        m += BodyPart(Parts);
    } else {
        // The underscores are outside the Base64 alphabet, so an encoded part cannot contain the
        // boundary; the equals sign is why it is quoted in the header.
        const QByteArray boundary = "=_kv_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
        m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
        m += "--" + boundary + "\r\n" + BodyPart(Parts);
        QMimeDatabase types;
        for (const TMailAttachment& a : Parts.Attachments) {
            const QByteArray type = types.mimeTypeForFileNameAndData(a.FileName, a.Data).name().toLatin1();
            m += "--" + boundary + "\r\n";
            m += "Content-Type: " + type + "\r\n";
            m += "Content-Transfer-Encoding: base64\r\n";
            m += "Content-Disposition: attachment; " + FileNameParameter(a.FileName) + "\r\n\r\n";
            m += Base64Lines(a.Data);
        }
        m += "--" + boundary + "--\r\n";
    }
    Message = m;
    return true;
}
