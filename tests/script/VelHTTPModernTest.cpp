/*
 * Tests the blocking HTTP client, from checking header lines and decoding bodies up to whole
 * requests against a local test server. The server's paths choose its behaviour, such as echoing
 * the request, redirecting, sending slowly or breaking off. Fetch gathers the return value and the
 * response in one result, because they answer different questions: whether an exchange was
 * completed, and what came of it. Cancelling is tested through the longer call that takes a
 * progress and a cancel callback.
 */
#include "script/VelHTTPModern.h"

#include "tests/support/TestServers.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

using testsupport::TestHTTPServer;

namespace {

struct TResult {
    // True once the server's answer was received, whatever its status: a 404 gives Ok true with
    // R.Success false and no error text.
    bool Ok;
    TVelHTTPResponse R;
};

// A Max of 0 leaves the client's own limit in force instead of lifting it; a body of 17 MiB is
// refused under it below.
TResult Fetch(const QString& Method, const QString& URL, const QString& Headers = QString(),
    const QString& Body = QString(), const QString& ContentType = QString(), qint32 TimeoutMs = 0,
    bool Follow = true, qint64 Max = 0)
{
    TResult t;
    t.Ok = VelHTTPExecute(Method, URL, Headers, Body, ContentType, TimeoutMs, Follow, Max, t.R);
    return t;
}

QJsonObject EchoOf(const TVelHTTPResponse& R)
{
    // The body has already been decoded to text, so it goes back to UTF-8 for the JSON parser. An
    // answer that is not a JSON object gives an empty object, which fails the comparisons.
    return QJsonDocument::fromJson(R.Body.toUtf8()).object();
}

// A port on which nothing listens.
int ClosedPort()
{
    QTcpServer s;
    // Port 0 lets the system pick a free port. The socket closes when the function returns,
    // leaving a number that was free a moment ago.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

TEST(VelHTTPModern, HeaderLinesAreCheckedLineByLine)
{
    // Blank lines are skipped but still counted, so the third line is named in the first error.
    // The content type is passed apart from the text and joins the list last: two lines and the
    // type make 3 pairs. A line break within it is refused, since it would start another header.
    struct Case {
        QString Text, ContentType, Error;
        int Pairs;
    } cases[] = {
        { "A: 1\n\nno colon here", "", "Invalid HTTP header on line 3", 0 },
        { ": value", "", "Invalid HTTP header on line 1", 0 },
        { "X-One:  a b \r\nX-Two:c", "text/plain", "", 3 },
        { "X: 1", "text/plain\r\nX-Injected: 1", "HTTP header contains a line break", 0 },
    };
    for (const Case& c : cases) {
        THTTPHeaderList pairs;
        QString error;
        EXPECT_EQ(ParseHeaderLines(c.Text, c.ContentType, pairs, error), c.Error.isEmpty()) << c.Text.toStdString();
        EXPECT_EQ(error, c.Error);
        if (c.Error.isEmpty()) {
            // Must stop the test on a mismatch, because the next lines index into the list.
            ASSERT_EQ(pairs.size(), c.Pairs);
            EXPECT_EQ(pairs[0].second, "a b");
            EXPECT_EQ(pairs.last().first, "Content-Type");
        }
    }
    THTTPHeaderList pairs;
    QString error;
    ParseHeaderLines(QStringLiteral("cookie: a=1"), QString(), pairs, error);
    // The lower-case "cookie" counts as a credential header, so names are compared without regard
    // to case.
    EXPECT_TRUE(HasCredentialHeaders(pairs));
}

TEST(VelHTTPModern, BodiesAreDecodedByTheirCharset)
{
    // Spaces around the charset name are ignored. The next line gives a bare code page number
    // instead of a name.
    EXPECT_EQ(DecodeResponseBody("\xE9t\xE9", QStringLiteral(" ISO-8859-1 ")), QStringLiteral("été"));
    EXPECT_EQ(DecodeResponseBody("\x82\xa0", QStringLiteral("932")), QStringLiteral("あ"));
    // An unknown charset falls back to UTF-8, in which these three bytes are the euro sign.
    EXPECT_EQ(DecodeResponseBody("\xE2\x82\xAC", QStringLiteral("no-such-charset")), QStringLiteral("€"));
    // The length is given because the first byte is zero and would end a plain literal at once.
    EXPECT_EQ(DecodeResponseBody(QByteArray("\0A", 2), QStringLiteral("utf-16be")), QStringLiteral("A"));
    // Byte 80 is the euro sign in windows-1252 but a control character in ISO-8859-1, so the two
    // charsets must be kept apart.
    EXPECT_EQ(DecodeResponseBody("\x80", QStringLiteral("windows-1252")), QStringLiteral("€"));
    EXPECT_EQ(CharSetOf("text/html; charset=\"Latin1\""), QStringLiteral("Latin1"));
}

TEST(VelHTTPModern, RequestsReachTheServerAsWritten)
{
    TestHTTPServer server;
    // The method is given in lower case with spaces around it and must arrive as "POST".
    TResult t = Fetch(QStringLiteral(" post "), server.url(QStringLiteral("/echo")), QStringLiteral("X-Test: yes"),
        QStringLiteral("naïve"), QStringLiteral("text/plain; charset=utf-8"));
    ASSERT_TRUE(t.Ok) << t.R.ErrorText.toStdString();
    EXPECT_TRUE(t.R.Success);
    EXPECT_EQ(t.R.StatusCode, 200);
    EXPECT_EQ(t.R.StatusText, QStringLiteral("OK"));
    EXPECT_TRUE(t.R.Headers.contains(QStringLiteral("Content-Type: application/json\r\n")));
    const QJsonObject echo = EchoOf(t.R);
    EXPECT_EQ(echo.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    // Each character of the echoed body is taken as one byte sent, so the ï has to show up as its
    // two UTF-8 bytes.
    EXPECT_EQ(echo.value(QStringLiteral("body")).toString().toLatin1(), QStringLiteral("naïve").toUtf8());
    EXPECT_EQ(TestHTTPServer::header(echo, QStringLiteral("X-Test")), QStringLiteral("yes"));
    EXPECT_EQ(TestHTTPServer::header(echo, QStringLiteral("Content-Type")), QStringLiteral("text/plain; charset=utf-8"));

    t = Fetch(QStringLiteral("GET"), server.url(QStringLiteral("/status?code=404&reason=Gone+Away")));
    EXPECT_TRUE(t.Ok);
    EXPECT_FALSE(t.R.Success);
    EXPECT_EQ(t.R.StatusCode, 404);
    EXPECT_EQ(t.R.StatusText, QStringLiteral("Gone Away"));
    EXPECT_TRUE(t.R.ErrorText.isEmpty());
}

TEST(VelHTTPModern, AddressesOutsideHttpAreRefused)
{
    // An address made only of spaces counts as empty and has its own message.
    EXPECT_EQ(Fetch(QStringLiteral("GET"), QStringLiteral("  ")).R.ErrorText, QStringLiteral("HTTP URL is empty"));
    TResult t = Fetch(QStringLiteral("GET"), QStringLiteral("ftp://127.0.0.1/x"));
    EXPECT_FALSE(t.Ok);
    EXPECT_EQ(t.R.ErrorText, QStringLiteral("URL must begin with http:// or https://"));
    EXPECT_EQ(Fetch(QStringLiteral("GET"), QStringLiteral("file:///etc/passwd")).R.ErrorText, t.R.ErrorText);
}

TEST(VelHTTPModern, RedirectsAreFollowedUnlessTheRequestCarriesCredentials)
{
    TestHTTPServer server;
    const QString moved = server.url(QStringLiteral("/redirect?to=/echo"));
    TResult t = Fetch(QStringLiteral("GET"), moved);
    EXPECT_EQ(t.R.StatusCode, 200);

    t = Fetch(QStringLiteral("GET"), moved, QStringLiteral("Authorization: Basic eDp5"));
    EXPECT_TRUE(t.Ok);
    // The redirect itself becomes the result. Ok stays true because an answer did arrive, and the
    // text explains why it went no further.
    EXPECT_EQ(t.R.StatusCode, 302);
    EXPECT_FALSE(t.R.Success);
    EXPECT_EQ(t.R.ErrorText, QStringLiteral("Redirect not followed because the request contains credentials"));

    t = Fetch(QStringLiteral("GET"), moved, QString(), QString(), QString(), 0, false);
    EXPECT_EQ(t.R.StatusCode, 302);
    // No explanation here, since the caller asked for redirects not to be followed.
    EXPECT_TRUE(t.R.ErrorText.isEmpty());

    // An endless chain ends at the redirect limit with the client's message.
    t = Fetch(QStringLiteral("GET"), server.url(QStringLiteral("/loop")));
    EXPECT_FALSE(t.Ok);
    EXPECT_TRUE(t.R.ErrorText.contains(QStringLiteral("redirect"), Qt::CaseInsensitive)) << t.R.ErrorText.toStdString();
    // The first fetch made 2 requests, the redirect and its target; the next two made 1 each. The
    // loop adds 11, the first request and 10 redirects.
    EXPECT_EQ(server.requests().size(), 4 + 11);
}

TEST(VelHTTPModern, BodiesOverTheLimitAreDiscarded)
{
    TestHTTPServer server;
    const QString message = QStringLiteral("HTTP response exceeds configured size limit");
    // The second path sends its 1000 bytes in blocks of 50, each below the limit of 100, so the
    // limit has to hold for their sum.
    for (const char* path : { "/bytes?n=1000", "/bytes?n=1000&length=0&chunk=50" }) {
        TResult t = Fetch(QStringLiteral("GET"), server.url(QLatin1String(path)), {}, {}, {}, 0, true, 100);
        EXPECT_FALSE(t.Ok) << path;
        EXPECT_EQ(t.R.ErrorText, message);
        // The part read before the limit was reached is not handed out.
        EXPECT_TRUE(t.R.Body.isEmpty());
    }
    // 17 MiB with the default limit: refused when the length is announced, before the body.
    QElapsedTimer clock;
    clock.start();
    TResult t = Fetch(QStringLiteral("GET"), server.url(QStringLiteral("/bytes?n=17825792&delay=200")));
    EXPECT_EQ(t.R.ErrorText, message);
    EXPECT_LT(clock.elapsed(), 5000);
    // A body of exactly the limit still passes.
    t = Fetch(QStringLiteral("GET"), server.url(QStringLiteral("/bytes?n=100")), {}, {}, {}, 0, true, 100);
    EXPECT_TRUE(t.Ok);
    EXPECT_EQ(t.R.Body.size(), 100);
}

TEST(VelHTTPModern, BrokenServersEndInTheClientsError)
{
    TestHTTPServer server;
    struct Case {
        QString Url;
        // 0 leaves the client's own timeout in force. The path that never answers needs a short
        // one to end within the time allowed below.
        qint32 Timeout;
    } cases[] = {
        { server.url(QStringLiteral("/never")), 300 },
        { server.url(QStringLiteral("/truncated?n=1000&send=10")), 0 },
        { server.url(QStringLiteral("/badstatus")), 0 },
        { QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()), 0 },
        { QStringLiteral("http://no-such-host.invalid/"), 2000 },
    };
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        TResult t = Fetch(QStringLiteral("GET"), c.Url, {}, {}, {}, c.Timeout);
        EXPECT_FALSE(t.Ok) << c.Url.toStdString();
        EXPECT_FALSE(t.R.ErrorText.isEmpty()) << c.Url.toStdString();
        // The status stays 0 for each of these, including the answer that breaks off after 10 of
        // its 1000 bytes.
        EXPECT_EQ(t.R.StatusCode, 0);
        EXPECT_LT(clock.elapsed(), 4000) << c.Url.toStdString();
    }
}

TEST(VelHTTPModern, HttpsChecksTheServersCertificate)
{
    TestHTTPServer server(true);
    // The leading space checks that the address is trimmed before its scheme is examined.
    const QString url = QStringLiteral(" ") + server.url(QStringLiteral("/echo"));
    TResult t = Fetch(QStringLiteral("GET"), url);
    // The server's certificate is not known to the client yet, so the request fails; the same
    // request passes once that certificate is named as trusted.
    EXPECT_FALSE(t.Ok);
    EXPECT_FALSE(t.R.ErrorText.isEmpty());
    SetTrustedCertificatesFile(server.certificate());
    t = Fetch(QStringLiteral("GET"), url);
    // The setting outlives the request, so it is taken back at once, before later tests could
    // connect under it.
    SetTrustedCertificatesFile(QString());
    EXPECT_TRUE(t.Ok) << t.R.ErrorText.toStdString();
    EXPECT_EQ(t.R.StatusCode, 200);
}

TEST(VelHTTPModern, CancelCheckStopsTheRequest)
{
    TestHTTPServer server;
    TVelHTTPResponse r;
    qint64 lastLength = 0, lastRead = 0;
    // The progress callback stores how much was read and the cancel check looks at that number, so
    // the request goes on until at least 5000 bytes are in.
    const bool ok = VelHTTPExecuteAdvanced(QStringLiteral("GET"), server.url(QStringLiteral("/bytes?n=100000&chunk=1000")),
        {}, {}, {}, 0, true, 0, r, [&](qint64 Length, qint64 Read) { lastLength = Length, lastRead = Read; },
        [&] { return lastRead >= 5000; }, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.ErrorText, QStringLiteral("HTTP request cancelled"));
    EXPECT_EQ(lastLength, 100000);
    // Reading may run past 5000 before the check is asked again, so the test only requires that it
    // stopped short of the whole.
    EXPECT_LT(lastRead, 100000);
    // What had been read before the cancellation is dropped.
    EXPECT_TRUE(r.Body.isEmpty());
}
