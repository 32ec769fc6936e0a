/*
 * Runs one blocking HTTP request and turns its outcome into a TVelHTTPResponse.
 * VelHTTPExecuteAdvanced checks headers, URL and method first, so input that fails these checks is
 * refused before a client is even made. It then runs the client on the calling thread and rules
 * out cancellation, excess size and transport failure, in that order, before it copies status,
 * headers and body. The body becomes text by the charset that CharSetOf finds in the response's
 * Content-Type, with UTF-8 as the fallback.
 */
#include "script/VelHTTPModern.h"

#include "platform/CodePages.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace {

const QString LineBreakInHeader = QStringLiteral("HTTP header contains a line break");

bool HasLineBreak(const QString& Text)
{
    return Text.contains(u'\r') || Text.contains(u'\n');
}

bool StartsWithNoCase(const QString& Text, const char* Prefix)
{
    return Text.startsWith(QLatin1String(Prefix), Qt::CaseInsensitive);
}

QString Decoded(const QByteArray& Bytes, QStringDecoder::Encoding Encoding)
{
    QStringDecoder decoder(Encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(Bytes);
}

} // namespace

bool ParseHeaderLines(const QString& HeaderText, const QString& ContentType, THTTPHeaderList& Pairs, QString& Error)
{
    Pairs.clear();
    // CR LF comes first in the pattern so that it counts as one break. Otherwise each such line
    // end would add an empty line, and the line number in the error message would be too high.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = HeaderText.split(lineEnd);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        // Only the first colon divides the line: "X-Time: 10:30" gives the name "X-Time" and the
        // value "10:30". A line without a colon or starting with one is refused.
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0) {
            Error = QStringLiteral("Invalid HTTP header on line ") + QString::number(i + 1);
            return false;
        }
        Pairs.append({ line.left(colon).trimmed().toUtf8(), line.mid(colon + 1).trimmed().toUtf8() });
    }
    if (!ContentType.isEmpty()) {
        // The content type goes into the header as it stands, so it may not end the line.
        if (HasLineBreak(ContentType)) {
            Error = LineBreakInHeader;
            return false;
        }
        Pairs.append({ QByteArrayLiteral("Content-Type"), ContentType.toUtf8() });
    }
    return true;
}

// Decides whether redirects may be followed: VelHTTPExecuteAdvanced does not follow them when one
// of these headers is present, as the next address could belong to another host.
bool HasCredentialHeaders(const THTTPHeaderList& Pairs)
{
    for (const auto& pair : Pairs)
        for (const char* name : { "Authorization", "Proxy-Authorization", "Cookie" })
            if (pair.first.compare(QByteArray(name), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QString FormatResponseHeaders(const THTTPHeaderList& Headers)
{
    QStringList lines;
    for (const auto& h : Headers)
        lines << QString::fromLatin1(h.first) + QStringLiteral(": ") + QString::fromLatin1(h.second);
    return lines.join(QStringLiteral("\r\n"));
}

QString DecodeResponseBody(const QByteArray& Bytes, const QString& CharSet)
{
    const QString name = CharSet.trimmed().toLower();
    if (name.isEmpty() || name == u"utf-8" || name == u"utf8")
        return QString::fromUtf8(Bytes);
    // Without a stated byte order the text is read as little-endian, so the bytes 41 00 give "A".
    if (name == u"utf-16" || name == u"utf-16le")
        return Decoded(Bytes, QStringDecoder::Utf16LE);
    if (name == u"utf-16be")
        return Decoded(Bytes, QStringDecoder::Utf16BE);
    if (name == u"iso-8859-1" || name == u"latin1")
        return QString::fromLatin1(Bytes);
    if (name == u"windows-1252")
        return CodePages::Decode(Bytes, CodePages::Windows1252);
    // A charset may also be a code page number: "1251" is decoded as page 1251. A name such as
    // "koi8-r" is no number and ends at the UTF-8 fallback below.
    bool ok = false;
    const int codePage = name.toInt(&ok);
    if (ok && codePage == 28591)
        return QString::fromLatin1(Bytes);
    if (ok && codePage > 0) {
        // A page this system cannot decode decodes to nothing.
        const QString text = CodePages::Decode(Bytes, codePage);
        if (!text.isEmpty() || Bytes.isEmpty())
            return text;
    }
    return QString::fromUtf8(Bytes);
}

QString CharSetOf(const QByteArray& ContentType)
{
    for (const QByteArray& part : ContentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray value = p.mid(8).trimmed();
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one. The value "utf-8" in quotes comes back without them, its case unchanged, since
            // DecodeResponseBody lowers it.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return QString::fromLatin1(value);
        }
    }
    return QString();
}

namespace {

// A method is one token: letters, digits and a few marks, no blank, no line break.
bool IsMethodToken(const QString& Method)
{
    return std::all_of(Method.begin(), Method.end(), [](QChar c) {
        // The ASCII test has to come first: isLetterOrNumber also accepts letters such as "é", and
        // the cast to char would cut larger codes down to some other character.
        return c.unicode() < 128
            && (c.isLetterOrNumber() || QByteArrayView("!#$%&'*+-.^_`|~").contains(char(c.unicode())));
    });
}

} // namespace

bool VelHTTPExecuteAdvanced(const QString& Method, const QString& URL, const QString& Headers, const QString& Body,
    const QString& ContentType, qint32 TimeoutMs, bool FollowRedirects, qint64 MaxResponseBytes,
    TVelHTTPResponse& Response, const TVelHTTPProgressCallback& Progress, const TVelHTTPCancelCheck& CancelCheck,
    const TVelHTTPRequestCreated& RequestCreated)
{
    // Clears what an earlier request may have left, so each early return below leaves only its
    // ErrorText.
    Response = TVelHTTPResponse();
    THTTPClientRequest request;
    if (!ParseHeaderLines(Headers, ContentType, request.Headers, Response.ErrorText))
        return false;
    const QString url = URL.trimmed();
    if (url.isEmpty()) {
        Response.ErrorText = QStringLiteral("HTTP URL is empty");
        return false;
    }
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
        Response.ErrorText = QStringLiteral("URL must begin with http:// or https://");
        return false;
    }
    const QString method = Method.trimmed().toUpper();
    if (!IsMethodToken(method)) {
        Response.ErrorText = QStringLiteral("Invalid HTTP method");
        return false;
    }
    const qint64 limit = MaxResponseBytes > 0 ? MaxResponseBytes : DefaultHTTPMaxResponseBytes;
    const bool credentials = HasCredentialHeaders(request.Headers);
    request.TimeoutMs = TimeoutMs > 0 ? TimeoutMs : DefaultHTTPTimeoutMs;
    request.FollowRedirects = FollowRedirects && !credentials;
    request.MaxRedirects = MaxHTTPRedirects;
    request.MaxResponseBytes = limit;
    request.Body = Body.toUtf8();
    request.Method = method.toUtf8();
    request.Url = QUrl(url, QUrl::TolerantMode).toEncoded();
    // Reports the progress first and then answers false once CancelCheck asks to stop, so the last
    // block received is still counted.
    request.OnProgress = [&](qint64 Length, qint64 Received) {
        if (Progress)
            Progress(Length, Received);
        return !(CancelCheck && CancelCheck());
    };

    THTTPClient client;
    if (RequestCreated)
        RequestCreated(&client);
    THTTPClientResult result = client.Execute(request);
    // Withdraws the pointer before any of the returns below, as the client ends with this function
    // and another thread may be holding it for a cancel.
    if (RequestCreated)
        RequestCreated(nullptr);

    // CancelCheck is asked once more, so a cancel that arrives after the last block still counts
    // and the finished response is dropped.
    if (result.Cancelled || (CancelCheck && CancelCheck())) {
        Response.ErrorText = QStringLiteral("HTTP request cancelled");
        return false;
    }
    // A body of exactly the limit passes: with the default, 16777216 bytes are accepted and
    // 16777217 are not.
    if (result.LimitExceeded || result.Body.size() > limit) {
        Response.ErrorText = QStringLiteral("HTTP response exceeds configured size limit");
        return false;
    }
    if (!result.Completed) {
        Response.ErrorText = result.ErrorText;
        return false;
    }
    Response.StatusCode = result.StatusCode;
    Response.StatusText = QString::fromLatin1(result.StatusText);
    Response.Headers = FormatResponseHeaders(result.Headers);
    Response.Body = DecodeResponseBody(result.Body, CharSetOf(result.Header("Content-Type")));
    // Success is narrower than the return value: a 404 leaves it false, yet the function returns
    // true. A 302 held back because of credentials also returns true, with status and headers
    // filled in and ErrorText set. A caller that did not ask for redirects gets the 302 without an
    // error.
    Response.Success = Response.StatusCode >= 200 && Response.StatusCode <= 299;
    if (FollowRedirects && credentials && Response.StatusCode >= 300 && Response.StatusCode <= 399)
        Response.ErrorText = QStringLiteral("Redirect not followed because the request contains credentials");
    return true;
}

// The nullptr arguments become empty functions, which VelHTTPExecuteAdvanced tests for before it
// calls them.
bool VelHTTPExecute(const QString& Method, const QString& URL, const QString& Headers, const QString& Body,
    const QString& ContentType, qint32 TimeoutMs, bool FollowRedirects, qint64 MaxResponseBytes,
    TVelHTTPResponse& Response)
{
    return VelHTTPExecuteAdvanced(Method, URL, Headers, Body, ContentType, TimeoutMs, FollowRedirects,
        MaxResponseBytes, Response, nullptr, nullptr, nullptr);
}
