// Hostile HTTP responses, byte for byte from a raw server, through both families of the one
// client: the request commands (status, headers and body into the response) and the classic
// transfers (the status rule, the size query, a text download). Each ends in the response or
// in an error within the time-out, keeps no more than the size limit, and crashes nothing
// (run under the sanitizers).

#include "script/InternetUtils.h"
#include "script/VelHTTPModern.h"
#include "tests/support/RawHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using testsupport::RawHttpServer;

namespace {

constexpr qint32 TimeoutMs = 1500;
constexpr qint64 Limit = 1000;

QByteArray Repeated(const QByteArray& Line, int Count)
{
    return Line.repeated(Count);
}

// The classic transfer thread run to its end on this thread's event loop.
void RunClassic(TVelHTTP& T, const QString& Url)
{
    T.FURL = Url;
    T.FTimeOut = TimeoutMs;
    T.Start();
    T.Join();
    QCoreApplication::processEvents();
}

} // namespace

TEST(HTTPResponses, HostileRepliesEndInTheResponseOrAnErrorWithinTheTimeOut)
{
    struct Case {
        const char* Name;
        QByteArray Reply;
        bool Ok;          // a response arrived (whatever its status)
        int Status;       // when Ok
        QByteArray Body;  // when Ok
    };
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const Case cases[] = {
        { "nothing at all", "", false, 0, {} },
        // The connection's end ends the header too: a response without a body.
        { "a status line and no end of the header", ok, true, 200, "" },
        { "no status line (HTTP/0.9)", "hello there\r\n\r\n", false, 0, {} },
        { "a status line of words", "HTTP/1.1 abc def\r\n\r\nbody", false, 0, {} },
        { "a one-digit status", "HTTP/1.1 2 OK\r\nContent-Length: 2\r\n\r\nok", false, 0, {} },
        { "a status beyond any integer", "HTTP/1.1 99999999999999999999 Big\r\nContent-Length: 2\r\n\r\nok", false, 0, {} },
        { "no reason phrase", "HTTP/1.1 204\r\n\r\n", true, 204, "" },
        { "bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", true, 200, "ok" },
        { "a header line without a colon", ok + "no colon here\r\nContent-Length: 2\r\n\r\nok", false, 0, {} },
        { "a header name of nothing", ok + ": empty\r\nContent-Length: 2\r\n\r\nok", true, 200, "ok" },
        { "a NUL in a header", ok + "X-A: a" + QByteArray(1, '\0') + "b\r\nContent-Length: 2\r\n\r\nok", false, 0, {} },
        { "a header line of 200 KB", ok + "X-Long: " + QByteArray(200 * 1024, 'a') + "\r\n\r\nok", false, 0, {} },
        { "20,000 header lines", ok + Repeated("X-Many: 1\r\n", 20000) + "Content-Length: 2\r\n\r\nok", true, 200, "ok" },
        { "a negative length", ok + "Content-Length: -5\r\n\r\nhello", false, 0, {} },
        // A length that cannot be read is passed over: the body ends with the connection.
        { "a length beyond any integer", ok + "Content-Length: 99999999999999999999999\r\n\r\nok", true, 200, "ok" },
        { "two lengths that differ: the last counts", ok + "Content-Length: 2\r\nContent-Length: 5\r\n\r\nhello", true, 200, "hello" },
        { "a length over the limit", ok + "Content-Length: 5000\r\n\r\n" + QByteArray(5000, 'x'), false, 0, {} },
        { "a body cut short of its length", ok + "Content-Length: 100\r\n\r\nonly this", false, 0, {} },
        { "bytes past the length", ok + "Content-Length: 2\r\n\r\nokAND MORE", true, 200, "ok" },
        { "a body without a length, over the limit", ok + "\r\n" + QByteArray(3000, 'y'), false, 0, {} },
        { "chunks", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n3;x=y\r\n ok\r\n0\r\n\r\n", true, 200, "ok ok" },
        { "a chunk size beyond any integer", ok + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffffffff\r\nok\r\n0\r\n\r\n", false, 0, {} },
        { "a chunk size that is not hexadecimal", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nok\r\n0\r\n\r\n", false, 0, {} },
        { "chunks cut short", ok + "Transfer-Encoding: chunked\r\n\r\n10\r\nshort", false, 0, {} },
        { "chunks over the limit", ok + "Transfer-Encoding: chunked\r\n\r\n" + Repeated("100\r\n" + QByteArray(256, 'c') + "\r\n", 8) + "0\r\n\r\n", false, 0, {} },
        { "interim answers before the answer", Repeated("HTTP/1.1 100 Continue\r\n\r\n", 50) + ok + "Content-Length: 2\r\n\r\nok", true, 200, "ok" },
        { "a redirect without a place", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", true, 302, "" },
        { "a redirect to a local file", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n", false, 0, {} },
        { "an unknown compression", ok + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", true, 200, "abcd" },
        { "a charset of quotes", ok + "Content-Type: text/plain; charset=\"\"\"; charset=\r\nContent-Length: 2\r\n\r\nok", true, 200, "ok" },
        { "a charset that does not exist", ok + "Content-Type: text/plain; charset=x-no-such-set-\xff\r\nContent-Length: 2\r\n\r\nok", true, 200, "ok" },
    };
    RawHttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        server.setReply(c.Reply);
        QElapsedTimer clock;
        clock.start();
        TVelHTTPResponse r;
        const bool ok = VelHTTPExecute(QStringLiteral("GET"), server.url(), {}, {}, {}, TimeoutMs, true, Limit, r);
        EXPECT_LT(clock.elapsed(), TimeoutMs + 1000);
        EXPECT_EQ(ok, c.Ok) << r.ErrorText.toStdString();
        EXPECT_LE(r.Body.size(), Limit);
        if (c.Ok) {
            EXPECT_EQ(r.StatusCode, c.Status);
            EXPECT_EQ(r.Body.toLatin1(), c.Body);
        } else {
            EXPECT_FALSE(r.ErrorText.isEmpty());
        }

        // The classic transfers: a text download and a size query end in the same verdict.
        TVelHTTP text(2);
        text.FMaxTextBytes = Limit;
        RunClassic(text, server.url());
        const bool classicOk = c.Ok && c.Status < 300;
        EXPECT_EQ(text.FErrorStr.isEmpty(), classicOk) << text.FErrorStr.toStdString();
        EXPECT_LE(text.FPostDataStr.size(), Limit);
        if (classicOk) {
            EXPECT_EQ(text.FPostDataStr.toLatin1(), c.Body);
        }
        clock.restart();
        TVelHTTP size(1);
        RunClassic(size, server.url());
        EXPECT_LT(clock.elapsed(), TimeoutMs + 1000);
    }
}
