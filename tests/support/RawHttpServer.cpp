#include "tests/support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

// A request's header larger than this is not one a client of the tests sends.
constexpr qsizetype MaxRequestBytes = 64 * 1024;
constexpr int PollMs = 50;
// A client that sends no whole header within this is dropped, so the next one is answered.
constexpr int RequestPolls = 2000 / PollMs;

// Waits up to Ms for Socket to be readable; false on time-out or when the server stops.
bool Readable(int Socket, int Ms)
{
    pollfd p { Socket, POLLIN, 0 };
    return ::poll(&p, 1, Ms) > 0;
}

} // namespace

RawHttpServer::RawHttpServer(const QByteArray& Reply) : m_reply(Reply)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (m_listener >= 0)
            ::close(m_listener);
        throw std::runtime_error("the raw HTTP server cannot listen");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

RawHttpServer::~RawHttpServer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

QString RawHttpServer::url(const QString& Path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + Path;
}

void RawHttpServer::setReply(const QByteArray& Reply)
{
    std::lock_guard lock(m_lock);
    m_reply = Reply;
}

void RawHttpServer::run()
{
    while (!m_stop) {
        if (!Readable(m_listener, PollMs))
            continue;
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        answer(socket);
        ::close(socket);
        ++m_connections;
    }
}

void RawHttpServer::answer(int Socket)
{
    QByteArray request;
    char buffer[4096];
    for (int polls = 0; !m_stop && !request.contains("\r\n\r\n") && request.size() < MaxRequestBytes;) {
        if (!Readable(Socket, PollMs)) {
            if (++polls >= RequestPolls)
                return;
            continue;
        }
        const ssize_t n = ::recv(Socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, qsizetype(n));
    }
    QByteArray reply;
    {
        std::lock_guard lock(m_lock);
        reply = m_reply;
    }
    for (qsizetype sent = 0; sent < reply.size() && !m_stop;) {
        const ssize_t n = ::send(Socket, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
    // The reply ends with the connection; what the client still sends is not read.
    ::shutdown(Socket, SHUT_WR);
}

} // namespace testsupport
