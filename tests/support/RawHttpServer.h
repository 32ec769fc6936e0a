#pragma once
// A server on 127.0.0.1 that answers every connection with the same bytes, as they stand:
// once a request's header has arrived it writes the reply and closes the connection. It says
// whatever a test or a fuzz input makes it say (malformed status lines, headers, chunks) and
// runs on a thread of its own, so a client may block on it. Built with the fuzz targets too.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

namespace testsupport {

class RawHttpServer {
public:
    explicit RawHttpServer(const QByteArray& Reply = QByteArray());
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:port" followed by Path.
    QString url(const QString& Path = QStringLiteral("/")) const;
    // The reply of the connections that arrive from now on.
    void setReply(const QByteArray& Reply);
    // Connections answered so far.
    int connections() const { return m_connections.load(); }

private:
    void run();
    void answer(int Socket);

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    std::mutex m_lock;
    QByteArray m_reply;
    std::thread m_thread;
};

} // namespace testsupport
