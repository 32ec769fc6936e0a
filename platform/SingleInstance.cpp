#include "platform/SingleInstance.h"

#include "platform/UserFolders.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Tag and byte count in front of the data.
constexpr qsizetype HeaderSize = 8;
// A command line is at most a few MiB; anything larger is not one.
constexpr quint32 MaxDataSize = 8u << 20;
// A peer that has not sent its whole message by then is dropped.
constexpr int PeerTimeoutMs = 5000;

} // namespace

TInstanceChannel::TInstanceChannel(const QString& Name, QObject* Parent)
    : QObject(Parent)
{
    const QString folder = UserFolders::PrivateRuntimeFolder();
    if (!folder.isEmpty()) {
        m_lockPath = folder + Name + QStringLiteral(".lock");
        m_socketPath = folder + Name + QStringLiteral(".socket");
    }
}

TInstanceChannel::~TInstanceChannel()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool TInstanceChannel::OtherInstanceRunning()
{
    if (m_lockFd >= 0 || m_lockPath.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(m_lockPath);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }
    m_lockFd = fd;
    Listen();
    return false;
}

void TInstanceChannel::Listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket file left there belongs to an instance that has ended.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        m_listenError = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TInstanceChannel::Accept);
}

void TInstanceChannel::Accept()
{
    AcceptLocalPeers(m_server, this, PeerTimeoutMs, [this](QLocalSocket* socket, QByteArray& buffer) {
        if (buffer.size() < HeaderSize)
            return;
        const quint32 tag = qFromLittleEndian<quint32>(buffer.constData());
        const quint32 size = qFromLittleEndian<quint32>(buffer.constData() + 4);
        if (size > MaxDataSize || buffer.size() > HeaderSize + qsizetype(size)) {
            socket->abort();
            return;
        }
        if (buffer.size() < HeaderSize + qsizetype(size))
            return;
        const QByteArray data = buffer.mid(HeaderSize);
        buffer.clear();
        emit CopyDataReceived(tag, data);
        // The sender waits for this byte, as a sent message waits for its handler.
        socket->write("\1", 1);
        socket->disconnectFromServer();
    });
}

bool TInstanceChannel::SendCommandLine(const QString& Text, int TimeoutMs)
{
    if (m_socketPath.isEmpty())
        return false;
    QByteArray data(reinterpret_cast<const char*>(Text.utf16()), (Text.size() + 1) * 2);
    if (quint32(data.size()) > MaxDataSize)
        return false;
    QByteArray message(HeaderSize, '\0');
    qToLittleEndian<quint32>(CD_NEWCOMMANDLINE, message.data());
    qToLittleEndian<quint32>(quint32(data.size()), message.data() + 4);
    message += data;

    const QDeadlineTimer deadline(TimeoutMs);
    QLocalSocket socket;
    // The running instance may hold the lock a moment before it listens.
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    while (socket.bytesAvailable() == 0)
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    return socket.read(1) == "\1";
}

bool PeerIsThisUser(qintptr Descriptor)
{
    ucred peer {};
    socklen_t length = sizeof(peer);
    if (getsockopt(int(Descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer))
        return false;
    return peer.uid == getuid();
}

void AcceptLocalPeers(QLocalServer* Server, QObject* Context, int TimeoutMs,
    std::function<void(QLocalSocket* Socket, QByteArray& Buffer)> OnData)
{
    while (QLocalSocket* socket = Server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        QTimer::singleShot(TimeoutMs, socket, [socket] { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::readyRead, Context, [socket, buffer, OnData] {
            buffer->append(socket->readAll());
            OnData(socket, *buffer);
        });
    }
}
