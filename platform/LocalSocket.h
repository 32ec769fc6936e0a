#pragma once
// Unix-domain stream sockets for the instance channel and the DDE stand-in, served on the Qt
// event loop with plain system calls (Qt Network would bring its libraries to every start).
// The server accepts only peers of this process's user; what a peer sends is bounded in size
// and it is cut off after a time, so no peer can make the reader grow or keep it waiting.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
class QTimer;

// One accepted connection.
class TLocalPeer : public QObject {
public:
    // Sends Bytes and then ends the connection; nothing more is read. A handler that may have
    // processed events checks with a QPointer that the peer still lives.
    void Reply(const QByteArray& Bytes);
    // Ends the connection at once.
    void Abort();

private:
    friend class TLocalServer;
    using TOnData = std::function<void(TLocalPeer& Peer, QByteArray& Buffer)>;
    TLocalPeer(int Descriptor, qsizetype MaxBytes, int TimeoutMs, const TOnData& OnData, QObject* Parent);
    ~TLocalPeer() override;
    void Read();
    void Write();

    int m_fd;
    qsizetype m_maxBytes;
    TOnData m_onData;
    QSocketNotifier* m_reader;
    QSocketNotifier* m_writer;
    QByteArray m_input;
    QByteArray m_output;
    bool m_busy = false;
};

class TLocalServer : public QObject {
public:
    // After each arrival OnData gets the peer and the bytes gathered so far (it takes them or
    // leaves them); a peer whose bytes pass MaxBytes, or that is still connected after
    // TimeoutMs, is cut off.
    TLocalServer(qsizetype MaxBytes, int TimeoutMs, std::function<void(TLocalPeer& Peer, QByteArray& Buffer)> OnData,
        QObject* Parent = nullptr);
    ~TLocalServer() override;

    // Serves at Path, which only this user may use; a file there is replaced. False with Error.
    bool Listen(const QString& Path, QString& Error);

private:
    void Accept();

    qsizetype m_maxBytes;
    int m_timeoutMs;
    std::function<void(TLocalPeer&, QByteArray&)> m_onData;
    int m_fd = -1;
    QByteArray m_path;
    QSocketNotifier* m_notifier = nullptr;
};

// The client side, blocking: a second instance or the kvdde tool waits for its answer.
class TLocalClient {
public:
    TLocalClient() = default;
    TLocalClient(const TLocalClient&) = delete;
    TLocalClient& operator=(const TLocalClient&) = delete;
    ~TLocalClient();

    // A local socket connects, or is refused, at once. False with Error.
    bool Connect(const QString& Path, QString& Error);
    bool Send(const QByteArray& Bytes, const QDeadlineTimer& Deadline, QString& Error);
    // Appends what arrives to Buffer until Complete(Buffer) holds; false with Error when the
    // server ends the connection, Buffer passes MaxBytes or the deadline passes first.
    bool Receive(QByteArray& Buffer, qsizetype MaxBytes, const std::function<bool(const QByteArray&)>& Complete,
        const QDeadlineTimer& Deadline, QString& Error);

private:
    int m_fd = -1;
};

// True when the peer of a connected local socket runs as this process's user.
bool PeerIsThisUser(int Descriptor);
