#include "platform/SingleInstance.h"

#include "platform/LocalSocket.h"
#include "platform/UserFolders.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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
    delete m_server;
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

TCopyDataState ReadCopyData(const QByteArray& Bytes, quint32& Tag, QByteArray& Data)
{
    if (Bytes.size() < HeaderSize)
        return TCopyDataState::Incomplete;
    const quint32 size = qFromLittleEndian<quint32>(Bytes.constData() + 4);
    if (size > MaxDataSize || Bytes.size() > HeaderSize + qsizetype(size))
        return TCopyDataState::Invalid;
    if (Bytes.size() < HeaderSize + qsizetype(size))
        return TCopyDataState::Incomplete;
    Tag = qFromLittleEndian<quint32>(Bytes.constData());
    Data = Bytes.mid(HeaderSize);
    return TCopyDataState::Complete;
}

void TInstanceChannel::Listen()
{
    // The lock is ours, so a socket file left there belongs to an instance that has ended.
    m_server = new TLocalServer(HeaderSize + MaxDataSize, PeerTimeoutMs, [this](TLocalPeer& Peer, QByteArray& Buffer) {
        quint32 tag = 0;
        QByteArray data;
        switch (ReadCopyData(Buffer, tag, data)) {
        case TCopyDataState::Incomplete: return;
        case TCopyDataState::Invalid: Peer.Abort(); return;
        case TCopyDataState::Complete: break;
        }
        Buffer.clear();
        // The handler may run scripts that process events.
        const QPointer<TLocalPeer> peer(&Peer);
        emit CopyDataReceived(tag, data);
        // The sender waits for this byte, as a sent message waits for its handler.
        if (peer)
            peer->Reply(QByteArray("\1", 1));
    });
    if (!m_server->Listen(m_socketPath, m_listenError)) {
        delete m_server;
        m_server = nullptr;
    }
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
    TLocalClient socket;
    QString error;
    // The running instance may hold the lock a moment before it listens.
    while (!socket.Connect(m_socketPath, error)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    QByteArray answer;
    return socket.Send(message, deadline, error)
        && socket.Receive(answer, 1, [](const QByteArray& Bytes) { return !Bytes.isEmpty(); }, deadline, error)
        && answer.startsWith('\1');
}
