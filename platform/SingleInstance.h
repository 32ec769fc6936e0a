#pragma once
// One running instance per publication and user: a lock file taken with flock, and a local
// socket through which a second instance hands its command line to the first. Both live in
// the user's private runtime folder, and the first instance accepts only peers of its own user.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

class QLocalServer;
class QLocalSocket;

// The copy-data tag of a second instance's command line.
constexpr quint32 CD_NEWCOMMANDLINE = 3234567;

class TInstanceChannel : public QObject {
    Q_OBJECT
public:
    // Name: the publication executable's file name without folder and extension.
    explicit TInstanceChannel(const QString& Name, QObject* Parent = nullptr);
    ~TInstanceChannel() override;

    // Takes the lock; true when another process holds it. The instance that gets the lock
    // keeps it and listens for hand-overs while this object lives. When the lock cannot be
    // taken for any other reason, no other instance counts as running.
    bool OtherInstanceRunning();

    // Sends Text (as UTF-16 with its terminating zero, tagged CD_NEWCOMMANDLINE) to the
    // running instance and waits until it has handled it; false when no instance answered
    // within TimeoutMs.
    bool SendCommandLine(const QString& Text, int TimeoutMs = 5000);

    // Why the running instance cannot be reached (empty while it listens).
    QString ListenError() const { return m_listenError; }

signals:
    // A complete message from a peer of this user: its tag and its data bytes.
    void CopyDataReceived(quint32 Tag, const QByteArray& Data);

private:
    void Listen();
    void Accept();

    QString m_lockPath;
    QString m_socketPath;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
    QString m_listenError;
};

// True when the peer of a connected local socket runs as this process's user; both the
// instance channel and the DDE stand-in accept only such peers.
bool PeerIsThisUser(qintptr Descriptor);
// Takes Server's pending connections: peers of another user are dropped, the others are
// cut off after TimeoutMs; on each arrival OnData gets the socket and the bytes gathered so
// far (it clears or keeps them). Context owns the connections made.
void AcceptLocalPeers(QLocalServer* Server, QObject* Context, int TimeoutMs,
    std::function<void(QLocalSocket* Socket, QByteArray& Buffer)> OnData);
