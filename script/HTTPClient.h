#pragma once
// The one HTTP client of the runtime, over libcurl: both the classic transfers and the request
// commands run their requests through it. One THTTPClient runs one request on the calling
// thread; Cancel may be called from any thread and stops the request at once.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

using THTTPHeaderList = QList<QPair<QByteArray, QByteArray>>;

struct THTTPClientResult {
    bool Completed = false; // a whole response arrived
    int StatusCode = 0;
    QByteArray StatusText;
    THTTPHeaderList Headers; // of the final response, in the order received
    qint64 ContentLength = -1;
    qint64 Received = 0;
    QByteArray Body;         // unless the request had OnData
    bool Cancelled = false;  // Cancel, or OnData or OnProgress answered false
    bool LimitExceeded = false;
    QString ErrorText;       // empty when Completed

    // The value of the first header of that name (case ignored); empty when none.
    QByteArray Header(const QByteArray& Name) const;
};

struct THTTPClientRequest {
    QByteArray Method = "GET"; // sent as given
    QByteArray Url;            // http:// or https:// only
    THTTPHeaderList Headers;
    QByteArray Body;           // sent when not empty
    QByteArray UserName, Password; // server login, when a user name is given
    QByteArray Agent, Referrer;
    int Port = -1;             // -1: the scheme's port
    bool Http10 = false;
    // Straight to the server: no proxy, whatever the environment names.
    bool Direct = false;
    // Both the connection time-out and the longest wait for the next byte of the response.
    int TimeoutMs = 60000;
    bool FollowRedirects = true;
    int MaxRedirects = 10;
    qint64 MaxResponseBytes = 0; // 0: no limit
    // Ends the request once the final response's header has arrived (a size query).
    bool HeadersOnly = false;
    // Receives the body block by block instead of Result.Body, with the response so far (its
    // status and header); false stops the request.
    std::function<bool(const THTTPClientResult& Response, const char* Data, size_t Size)> OnData;
    // After every block received: the announced length (-1 unknown) and the bytes so far;
    // false stops the request.
    std::function<bool(qint64 ContentLength, qint64 Received)> OnProgress;
};

class THTTPClient {
public:
    THTTPClient() = default;
    THTTPClient(const THTTPClient&) = delete;
    THTTPClient& operator=(const THTTPClient&) = delete;

    THTTPClientResult Execute(const THTTPClientRequest& Request);
    // Safe from any thread, before, during or after Execute.
    void Cancel();
    bool Cancelled() const { return FCancelled.load(); }

private:
    std::atomic<bool> FCancelled { false };
    // The running transfer's libcurl multi handle, which Cancel wakes; guarded by FLock.
    std::mutex FLock;
    void* FMulti = nullptr;
};

// The certificates that HTTPS and mail servers are checked against: the system's store when
// empty. Tests point it at a certificate they make.
void SetTrustedCertificatesFile(const QString& FileName);
QString TrustedCertificatesFile();

// Opens and prepares libcurl once for the process; every user calls it before its first request.
// When it cannot be opened, each request says so in its ErrorText.
void InitHTTPClientLibrary();
