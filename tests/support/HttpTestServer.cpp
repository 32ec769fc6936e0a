/*
 * Gathers the bytes of a connection until one request is whole, then logs it, counts its path and
 * answers from the route table. Partial requests live on their own socket, so connections don't
 * mix, while routes, hits and log are shared by all of them. Everything runs in slots of the event
 * loop.
 */
#include "tests/support/HttpTestServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

namespace {

// A request larger than this is not one a test sends; the connection is dropped.
constexpr qsizetype MaxRequestBytes = 1 << 20;

QByteArray ReasonPhrase(int Status)
{
    switch (Status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

HttpTestServer::HttpTestServer() : m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            // Nothing else here deletes the socket once its client has gone.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

HttpTestServer::~HttpTestServer() = default;

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

QString HttpTestServer::url(const QByteArray& Path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + QString::fromUtf8(Path);
}

void HttpTestServer::route(const QByteArray& Path, const QByteArray& Body, const QByteArray& ContentType, int Status,
    const QList<QPair<QByteArray, QByteArray>>& Headers)
{
    m_routes[Path] = Answer { Status, ContentType, Body, Headers };
}

void HttpTestServer::redirect(const QByteArray& Path, const QByteArray& Location)
{
    // The body is empty, and like any route this replaces an earlier one for Path.
    route(Path, QByteArray(), "text/html", 302, { { "Location", Location } });
}

void HttpTestServer::serve(QTcpSocket* Socket)
{
    // The request so far is kept on the socket until its headers and body are whole.
    QByteArray request = Socket->property("request").toByteArray() + Socket->readAll();
    if (request.size() > MaxRequestBytes) {
        Socket->abort();
        return;
    }
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    qsizetype length = 0;
    if (headEnd >= 0) {
        // Splitting at the line feed leaves a carriage return, which trimmed() removes. Without
        // this header length stays 0 and the request ends at the blank line.
        for (const QByteArray& line : request.left(headEnd).split('\n'))
            if (line.trimmed().toLower().startsWith("content-length:"))
                length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    // With the blank line at offset 100 and a length of 5, the request is whole at 100 + 4 + 5 =
    // 109 bytes.
    if (headEnd < 0 || request.size() < headEnd + 4 + length) {
        Socket->setProperty("request", request);
        return;
    }
    // Bytes past the body are kept as the start of the next request.
    Socket->setProperty("request", request.mid(headEnd + 4 + length));
    request.truncate(headEnd + 4 + length);
    m_log += request;

    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1", cut to "/a" below; a line without a second word gives
    // an empty path.
    QByteArray path = words.value(1);
    path.truncate(path.indexOf('?') >= 0 ? path.indexOf('?') : path.size());
    // Counted before the lookup, so paths that get a 404 have hits too.
    ++m_hits[path];
    const auto found = m_routes.constFind(path);
    const Answer answer = found != m_routes.cend() ? *found : Answer { 404, "text/plain", "no such page", {} };

    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + ReasonPhrase(answer.status) + "\r\n";
    reply += "Content-Type: " + answer.contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    // Keeps a client from answering a repeat out of its cache, which hits and log would miss.
    reply += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : answer.headers)
        reply += name + ": " + value + "\r\n";
    reply += "\r\n" + answer.body;
    Socket->write(reply);
}

} // namespace testsupport
