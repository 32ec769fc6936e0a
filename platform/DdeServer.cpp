#include "platform/DdeServer.h"

#include "platform/LocalSocket.h"
#include "platform/UserFolders.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <memory>

namespace {

// A macro is a few lines of script; anything larger is not one.
constexpr qsizetype MaxMacroSize = 1 << 20;
// An answer is a variable's text.
constexpr qsizetype MaxAnswerSize = 64 << 20;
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
        TLocalClient probe;
        QString unused;
        if (probe.Connect(path, unused)) {
            ErrorText = QStringLiteral("Another process serves the conversation %1|%2.").arg(Service, Topic);
            return false;
        }
    }
    // The macro and its zero byte.
    auto server = std::make_unique<TLocalServer>(MaxMacroSize + 1, PeerTimeoutMs, [this](TLocalPeer& Peer, QByteArray& Buffer) {
        const qsizetype end = Buffer.indexOf('\0');
        if (end < 0)
            return;
        const QString macro = QString::fromUtf8(Buffer.left(end));
        Buffer.clear();
        // The macro's scripts may process events, and end the peer or this server.
        const QPointer<TLocalPeer> peer(&Peer);
        if (OnExecuteMacro)
            OnExecuteMacro(macro);
        if (peer)
            peer->Reply(ZeroEnded(ItemText));
    }, this);
    if (!server->Listen(path, ErrorText))
        return false;
    m_server = server.release();
    return true;
}

void TDdeServer::Close()
{
    delete m_server;
    m_server = nullptr;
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
    TLocalClient socket;
    QString failure;
    if (!socket.Connect(path, failure)) {
        ErrorText = QStringLiteral("No server for the conversation %1|%2: %3").arg(Service, Topic, failure);
        return false;
    }
    QByteArray reply;
    // The last bytes may come with the end of the connection.
    if (!socket.Send(ZeroEnded(Macro), deadline, failure)
        || !socket.Receive(reply, MaxAnswerSize, [](const QByteArray& Bytes) { return Bytes.contains('\0'); },
            deadline, failure)) {
        ErrorText = QStringLiteral("The conversation %1|%2 gave no answer: %3").arg(Service, Topic, failure);
        return false;
    }
    Answer = QString::fromUtf8(reply.left(reply.indexOf('\0')));
    return true;
}
