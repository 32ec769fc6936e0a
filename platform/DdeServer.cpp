#include "platform/DdeServer.h"

#include "platform/SingleInstance.h"
#include "platform/UserFolders.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// A macro is a few lines of script; anything larger is not one.
constexpr qsizetype MaxMacroSize = 1 << 20;
// A peer that has not sent its whole macro by then is dropped.
constexpr int PeerTimeoutMs = 10000;

// One plain name: nothing that would reach outside the folder.
bool PlainName(const QString& Name)
{
    return !Name.isEmpty() && Name != u"." && Name != u".." && !Name.contains(u'/') && !Name.contains(QChar(0));
}

QByteArray ZeroEnded(const QString& Text)
{
    QByteArray bytes = Text.toUtf8();
    bytes.append('\0');
    return bytes;
}

} // namespace

TDdeServer::TDdeServer(QObject* Parent)
    : QObject(Parent)
{
}

TDdeServer::~TDdeServer()
{
    Close();
}

QString TDdeServer::SocketPath(const QString& Service, const QString& Topic)
{
    if (!PlainName(Service) || !PlainName(Topic))
        return QString();
    const QString folder = UserFolders::PrivateRuntimeFolder();
    return folder.isEmpty() ? QString() : folder + Service + u'.' + Topic + QStringLiteral(".dde");
}

bool TDdeServer::Listen(const QString& Service, const QString& Topic, QString& ErrorText)
{
    Close();
    const QString path = SocketPath(Service, Topic);
    if (path.isEmpty()) {
        ErrorText = QStringLiteral("No private runtime folder for the conversation %1|%2.").arg(Service, Topic);
        return false;
    }
    // A socket file nobody answers on is left from a process that has ended.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            ErrorText = QStringLiteral("Another process serves the conversation %1|%2.").arg(Service, Topic);
            return false;
        }
    }
    QLocalServer::removeServer(path);
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        ErrorText = server->errorString();
        return false;
    }
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &TDdeServer::Accept);
    return true;
}

void TDdeServer::Close()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

void TDdeServer::Accept()
{
    AcceptLocalPeers(m_server, this, PeerTimeoutMs, [this](QLocalSocket* socket, QByteArray& buffer) {
        const qsizetype end = buffer.indexOf('\0');
        if (end < 0) {
            if (buffer.size() > MaxMacroSize)
                socket->abort();
            return;
        }
        const QString macro = QString::fromUtf8(buffer.left(end));
        buffer.clear();
        // The macro's scripts may process events; the socket stays ours meanwhile.
        const QPointer<QLocalSocket> guard(socket);
        if (OnExecuteMacro)
            OnExecuteMacro(macro);
        if (!guard)
            return;
        socket->write(ZeroEnded(ItemText));
        socket->disconnectFromServer();
    });
}

bool DdeExecute(const QString& Service, const QString& Topic, const QString& Macro, QString& Answer,
    QString& ErrorText, int TimeoutMs)
{
    const QString path = TDdeServer::SocketPath(Service, Topic);
    if (path.isEmpty()) {
        ErrorText = QStringLiteral("The conversation %1|%2 cannot be named.").arg(Service, Topic);
        return false;
    }
    const QDeadlineTimer deadline(TimeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        ErrorText = QStringLiteral("No server for the conversation %1|%2: %3").arg(Service, Topic, socket.errorString());
        return false;
    }
    socket.write(ZeroEnded(Macro));
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(int(deadline.remainingTime()))) {
    }
    QByteArray reply;
    const auto answered = [&] {
        reply += socket.readAll();
        const qsizetype end = reply.indexOf('\0');
        if (end >= 0)
            Answer = QString::fromUtf8(reply.left(end));
        return end >= 0;
    };
    while (!answered()) {
        // The last bytes may have come with the end of the connection.
        if ((deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) && !answered()) {
            ErrorText = QStringLiteral("The conversation %1|%2 gave no answer.").arg(Service, Topic);
            return false;
        }
    }
    return true;
}
