/*
 * Carries bytes over Unix-domain stream sockets, with a server driven by the event loop and a
 * client that blocks up to a deadline. The server turns away other users and makes a TLocalPeer
 * for each connection it keeps. The peer gathers input, shows it to the handler after each read,
 * and closes once a reply has been sent. Sockets are opened non-blocking: peers wait through
 * notifiers, the client through poll. A descriptor of -1 marks a closed peer, and Abort may
 * therefore be called repeatedly.
 */
#include "platform/LocalSocket.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

// The most read from a peer in one call.
constexpr qsizetype ChunkSize = 64 * 1024;
constexpr int Backlog = 50;

// Reads errno as the failed call left it, so callers take the text before they close the
// descriptor.
QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The address of Path; false when the path does not fit one.
bool SocketAddress(const QByteArray& Path, sockaddr_un& Address, QString& Error)
{
    std::memset(&Address, 0, sizeof(Address));
    Address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, which keeps the last byte as the terminating zero
    // set by memset.
    if (Path.isEmpty() || size_t(Path.size()) >= sizeof(Address.sun_path)) {
        Error = QStringLiteral("The socket path %1 is too long.").arg(QFile::decodeName(Path));
        return false;
    }
    std::memcpy(Address.sun_path, Path.constData(), size_t(Path.size()));
    return true;
}

int NewSocket()
{
    // Close-on-exec keeps the socket out of programs that this process starts.
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Waits until Descriptor is ready for Events or Deadline passes.
bool WaitFor(int Descriptor, short Events, const QDeadlineTimer& Deadline)
{
    for (;;) {
        pollfd entry { Descriptor, Events, 0 };
        // Computed anew after an interrupting signal, so the deadline does not move. A deadline
        // that never expires gives -1, which poll takes as no limit.
        const int result = ::poll(&entry, 1, int(std::min<qint64>(Deadline.remainingTime(), INT_MAX)));
        if (result > 0)
            return true;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

// The kernel supplies the peer's user id, not the peer itself; a failed query counts as another
// user.
bool PeerIsThisUser(int Descriptor)
{
    ucred peer {};
    socklen_t length = sizeof(peer);
    if (getsockopt(Descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer))
        return false;
    return peer.uid == getuid();
}

// The peer owns Descriptor from here on and closes it in Abort or in the destructor.
TLocalPeer::TLocalPeer(int Descriptor, qsizetype MaxBytes, int TimeoutMs, const TOnData& OnData, QObject* Parent)
    : QObject(Parent)
    , m_fd(Descriptor)
    , m_maxBytes(MaxBytes)
    , m_onData(OnData)
    , m_reader(new QSocketNotifier(Descriptor, QSocketNotifier::Read, this))
    , m_writer(new QSocketNotifier(Descriptor, QSocketNotifier::Write, this))
{
    // A socket can be written to nearly all the time, so this notifier would keep firing; Write
    // enables it only while output is waiting.
    m_writer->setEnabled(false);
    connect(m_reader, &QSocketNotifier::activated, this, &TLocalPeer::Read);
    connect(m_writer, &QSocketNotifier::activated, this, &TLocalPeer::Write);
    // The time limit spans the peer's whole life, reply included, and traffic does not extend it.
    QTimer::singleShot(TimeoutMs, this, &TLocalPeer::Abort);
}

TLocalPeer::~TLocalPeer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TLocalPeer::Abort()
{
    if (m_fd < 0)
        return;
    // The notifiers stop before the close, since the system may give the same descriptor number to
    // something else.
    m_reader->setEnabled(false);
    m_writer->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    // Not under a handler that is still running: Read ends the peer after it.
    if (!m_busy)
        deleteLater();
}

void TLocalPeer::Read()
{
    // One bounded read per wake-up: a peer that keeps sending cannot hold the event loop.
    if (m_input.size() >= m_maxBytes) {
        Abort();
        return;
    }
    char chunk[ChunkSize];
    // Asks for at most one byte beyond the limit, enough to notice an excess: with 10 allowed and
    // 8 held, up to 3 are read.
    const ssize_t got = ::recv(m_fd, chunk, size_t(std::min(ChunkSize, m_maxBytes + 1 - m_input.size())), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Zero means that the other side has ended its sending.
    if (got <= 0) {
        Abort();
        return;
    }
    m_input.append(chunk, qsizetype(got));
    if (m_input.size() > m_maxBytes) {
        Abort();
        return;
    }
    // The handler may run scripts that process events, end this peer or its server.
    const QPointer<TLocalPeer> alive(this);
    // A copy, because the handler may delete this peer, and m_onData with it, while it is still
    // running.
    const TOnData onData = m_onData;
    m_busy = true;
    // The handler gets the buffer itself; what it leaves there stays in front of the next bytes
    // and counts towards the limit.
    onData(*this, m_input);
    if (!alive)
        return;
    m_busy = false;
    // Abort ran during the handler and left the deletion to this place.
    if (m_fd < 0)
        deleteLater();
}

// A reply ends the conversation: reading stops, and Write closes the peer when the output is out.
// Inside the handler the deletion still waits for Read.
void TLocalPeer::Reply(const QByteArray& Bytes)
{
    if (m_fd < 0)
        return;
    m_reader->setEnabled(false);
    m_output += Bytes;
    Write();
}

void TLocalPeer::Write()
{
    while (!m_output.isEmpty()) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
        // process by default.
        const ssize_t sent = ::send(m_fd, m_output.constData(), size_t(m_output.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // The socket's buffer is full; the notifier calls Write again when there is room, and
        // m_output holds just the unsent rest.
        if (sent < 0 && errno == EAGAIN) {
            m_writer->setEnabled(true);
            return;
        }
        if (sent < 0)
            break;
        m_output.remove(0, qsizetype(sent));
    }
    Abort();
}

TLocalServer::TLocalServer(qsizetype MaxBytes, int TimeoutMs,
    std::function<void(TLocalPeer& Peer, QByteArray& Buffer)> OnData, QObject* Parent)
    : QObject(Parent)
    , m_maxBytes(MaxBytes)
    , m_timeoutMs(TimeoutMs)
    , m_onData(std::move(OnData))
{
}

TLocalServer::~TLocalServer()
{
    // Without a successful Listen there is no socket file of this server's to remove.
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(m_path.constData());
}

// A file left at Path is removed first, because bind fails on an existing one. The members are set
// only after bind, chmod and listen have succeeded.
bool TLocalServer::Listen(const QString& Path, QString& Error)
{
    const QByteArray path = QFile::encodeName(Path);
    sockaddr_un address;
    if (m_fd >= 0 || !SocketAddress(path, address, Error))
        return false;
    const int fd = NewSocket();
    if (fd < 0) {
        Error = SystemError();
        return false;
    }
    ::unlink(path.constData());
    // The folder is this user's alone; the socket itself is made so as well.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, Backlog) != 0) {
        Error = QStringLiteral("The socket %1 cannot be served: %2").arg(Path, SystemError());
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TLocalServer::Accept);
    return true;
}

void TLocalServer::Accept()
{
    // One wake-up takes every waiting connection; the loop normally ends when accept4 reports that
    // none is left.
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!PeerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        // The server is the parent, so peers still open are deleted with it; the others delete
        // themselves after closing.
        new TLocalPeer(fd, m_maxBytes, m_timeoutMs, m_onData, this);
    }
}

TLocalClient::~TLocalClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TLocalClient::Connect(const QString& Path, QString& Error)
{
    sockaddr_un address;
    if (m_fd >= 0 || !SocketAddress(QFile::encodeName(Path), address, Error))
        return false;
    const int fd = NewSocket();
    // On a Unix socket this connects or fails at once, and a full queue at the server counts as a
    // failure.
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        Error = SystemError();
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool TLocalClient::Send(const QByteArray& Bytes, const QDeadlineTimer& Deadline, QString& Error)
{
    for (qsizetype at = 0; at < Bytes.size();) {
        const ssize_t sent = ::send(m_fd, Bytes.constData() + at, size_t(Bytes.size() - at), MSG_NOSIGNAL);
        if (sent >= 0) {
            at += qsizetype(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        // EAGAIN means that the server has not yet read enough to make room; another error ends
        // the sending at once.
        if (errno != EAGAIN || !WaitFor(m_fd, POLLOUT, Deadline)) {
            Error = errno == EAGAIN ? QStringLiteral("The server took nothing in time.") : SystemError();
            return false;
        }
    }
    return true;
}

bool TLocalClient::Receive(QByteArray& Buffer, qsizetype MaxBytes,
    const std::function<bool(const QByteArray&)>& Complete, const QDeadlineTimer& Deadline, QString& Error)
{
    char chunk[ChunkSize];
    // Complete is asked before the first read too, so an answer already in Buffer needs no
    // traffic. The limit is tested only between reads, so the last chunk may carry Buffer past it.
    while (!Complete(Buffer)) {
        if (Buffer.size() > MaxBytes) {
            Error = QStringLiteral("The answer is too long.");
            return false;
        }
        const ssize_t got = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (got > 0) {
            Buffer.append(chunk, qsizetype(got));
            continue;
        }
        if (got == 0) {
            Error = QStringLiteral("The server ended the connection.");
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || !WaitFor(m_fd, POLLIN, Deadline)) {
            Error = errno == EAGAIN ? QStringLiteral("The server did not answer in time.") : SystemError();
            return false;
        }
    }
    return true;
}
