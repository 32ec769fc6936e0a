#pragma once
// A small HTTP/1.1 server for tests: listens on 127.0.0.1 on an ephemeral port, answers the
// paths a test gives it (anything else 404) and keeps every request as it arrived, so a test
// can show what a client sent. It is served by the test's event loop: the test lets events in
// while it waits.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

class HttpTestServer : public QObject {
public:
    HttpTestServer();
    ~HttpTestServer() override;

    quint16 port() const;
    // "http://127.0.0.1:port" followed by Path (which begins with "/").
    QString url(const QByteArray& Path) const;
    // Answers Path (its query ignored) with Body; Headers are added to the answer.
    void route(const QByteArray& Path, const QByteArray& Body, const QByteArray& ContentType = "text/html",
        int Status = 200, const QList<QPair<QByteArray, QByteArray>>& Headers = {});
    // Answers Path with a redirect to Location.
    void redirect(const QByteArray& Path, const QByteArray& Location);
    // Every request so far, request line, headers and body, one after the other.
    QByteArray log() const { return m_log; }
    // How many requests asked for Path (query ignored).
    int hits(const QByteArray& Path) const { return m_hits.value(Path); }

private:
    struct Answer {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    void serve(QTcpSocket* Socket);

    QTcpServer* m_server;
    QMap<QByteArray, Answer> m_routes;
    QMap<QByteArray, int> m_hits;
    QByteArray m_log;
};

} // namespace testsupport
