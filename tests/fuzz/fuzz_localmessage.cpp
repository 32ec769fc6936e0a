// What a local peer sends the instance channel or the DDE stand-in: the first byte picks the
// server, the rest reaches it through a real connection. The readers must drop what is not a
// message and never grow past their budgets, whatever arrives.

#include "platform/DdeServer.h"
#include "platform/LocalSocket.h"
#include "platform/SingleInstance.h"
#include "platform/UserFolders.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QCoreApplication>

namespace {

// Both servers, listening for the whole run.
struct TServers {
    TInstanceChannel Channel { QStringLiteral("Fuzz") };
    TDdeServer Dde;
    QString ChannelPath = UserFolders::PrivateRuntimeFolder() + QStringLiteral("Fuzz.socket");
    QString DdePath = TDdeServer::SocketPath(QStringLiteral("Fuzz"), QStringLiteral("T"));

    TServers()
    {
        Channel.OtherInstanceRunning();
        Dde.OnExecuteMacro = [this](const QString& Macro) { Dde.ItemText = Macro.left(16); };
        QString error;
        Dde.Listen(QStringLiteral("Fuzz"), QStringLiteral("T"), error);
    }
};

} // namespace

KV_FUZZ_TARGET(localmessage)
{
    static const TServers& servers = *new TServers;
    const QByteArray input = fuzz::Bytes(Data, Size);
    TLocalClient client;
    QString error;
    if (!client.Connect(input.startsWith('D') ? servers.DdePath : servers.ChannelPath, error))
        __builtin_trap();
    // What does not fit the socket at once stays unsent: the servers run on this thread.
    client.Send(input.mid(1), QDeadlineTimer(0), error);
    QByteArray answer;
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::processEvents();
        client.Receive(answer, 1 << 20, [](const QByteArray&) { return false; }, QDeadlineTimer(0), error);
    }
    fuzz::Settle();
}
