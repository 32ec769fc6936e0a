#pragma once
// One running instance per publication and user: a lock file taken with flock, and a local
// socket through which a second instance hands its command line to the first. Both live in
// the user's private runtime folder, and the first instance accepts only peers of its own user.

#include <QByteArray>
#include <QObject>
#include <QString>

class TLocalServer;

// The copy-data tag of a second instance's command line.
constexpr quint32 CD_NEWCOMMANDLINE = 3234567;

// A hand-over message: its tag and its data's byte count (little-endian), then the data.
enum class TCopyDataState { Incomplete, Complete, Invalid };
// What the bytes a peer has sent so far make; Tag and Data are set when Complete. Invalid
// when the message claims more than a command line can be or has bytes beyond its end.
TCopyDataState ReadCopyData(const QByteArray& Bytes, quint32& Tag, QByteArray& Data);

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

    QString m_lockPath;
    QString m_socketPath;
    int m_lockFd = -1;
    TLocalServer* m_server = nullptr;
    QString m_listenError;
};
