#pragma once
// The classic transfers' connection helpers and their transfer thread TVelHTTP: one request
// (a status and size query, or a download or form post) on a worker thread, its progress
// handed to the GUI thread, where the main window's services wait for it.

#include "script/HTTPClient.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The system's network state: true when a network connection is up (a local network counts);
// false with Error set when the state cannot be had.
bool IsInternetConnected(QString& Error);
// Linux desktops do not dial: true when a connection exists, else false (the same Error).
bool ConnectToInternet(QString& Error);
// There is no dial-up connection to hang up.
void DisconnectFromInternet();

// Host, path ("/" when the address names none), secure scheme and its port.
void SplitHttpUrl(const QString& URL, QString& Host, QString& Path, bool& Secure, int& Port);

class TVelHTTP {
public:
    // ACommand 1: status and size; 2: the transfer.
    explicit TVelHTTP(quint8 ACommand);
    ~TVelHTTP();
    TVelHTTP(const TVelHTTP&) = delete;
    TVelHTTP& operator=(const TVelHTTP&) = delete;

    QString FURL, FAgent, FReferrer, FFileName, FUserName, FPassword, FPostQuery;
    QString FRequestMethod = QStringLiteral("GET");
    QString FPostDataStr; // the received text (not when writing to a file)
    QString FErrorStr;
    int FPort = -1;
    qint64 FPostDataInt = -1; // content length found by command 1
    quint32 FTimeOut = 0;     // ms; 0 keeps the client's default
    bool FToFile = false;
    quint8 FResultCode = 1;   // 0 success
    // The largest text a transfer into memory keeps.
    qint64 FMaxTextBytes = qint64(256) << 20;
    // On the GUI thread, once per block received: a percentage, or minus the bytes received
    // when the size is unknown. Setting Abort stops the transfer.
    std::function<void(qint64 Percent, bool& Abort)> FOnProgress;

    // Starts the worker thread.
    void Start();
    bool Done() const { return FDone.load(); }
    // Stops the transfer as soon as the worker sees it (a partial file is not kept).
    void Abort();
    // Hands a progress step still pending to FOnProgress (the GUI thread's wait does it).
    void DeliverProgress();
    // Waits for the worker thread to end.
    void Join();

private:
    void Execute();
    bool StatusOk(const THTTPClientResult& Result);

    quint8 FCommand;
    std::atomic<bool> FDone { false };
    std::atomic<bool> FAbort { false };
    std::atomic<qint64> FPercentRead { 0 };
    std::atomic<int> FProgressQueued { 0 };
    bool FReadFailed = false;
    THTTPClient FClient;
    // Lives on the GUI thread: the worker's notifications are queued to it.
    std::unique_ptr<QObject> FWaker;
    std::thread FThread;
};
