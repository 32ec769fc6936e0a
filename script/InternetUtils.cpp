/*
 * Performs an HTTP request on a worker thread and reports its progress on the thread that created
 * the TVelHTTP. The creator fills the fields, calls Start, waits for Done, calls Join and then
 * reads the results; the fields must be left alone in between. Execute runs on the worker, while
 * FWaker belongs to the creating thread, so calls queued to it run there. Abort, progress and
 * completion cross between the threads through FAbort, FPercentRead, FProgressQueued and FDone.
 * The connection check and the splitting of addresses stand apart from this.
 */
#include "script/InternetUtils.h"

#include "base/Global.h"
#include "platform/CodePages.h"
#include "platform/NetworkState.h"
#include "platform/ReplacingFile.h"

#include <QUrl>

bool IsInternetConnected(QString& Error)
{
    return NetworkConnected(Error);
}

bool ConnectToInternet(QString& Error)
{
    // Opens no connection; it only reports whether there is one, so DisconnectFromInternet has
    // nothing to undo.
    return IsInternetConnected(Error);
}

void DisconnectFromInternet()
{
}

// The scheme decides Secure and the port, 443 for https and 80 otherwise, also without a scheme.
// "host/a/b" splits into "host" and "/a/b".
void SplitHttpUrl(const QString& URL, QString& Host, QString& Path, bool& Secure, int& Port)
{
    QString rest = URL;
    Port = 80;
    Secure = false;
    if (rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        rest.remove(0, 7);
    } else if (rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        rest.remove(0, 8);
        Port = 443;
        Secure = true;
    }
    // An address without a path names the root.
    const qsizetype slash = rest.indexOf(u'/');
    Host = slash < 0 ? rest : rest.left(slash);
    Path = slash < 0 ? QStringLiteral("/") : rest.mid(slash);
}

TVelHTTP::TVelHTTP(quint8 ACommand)
    : FCommand(ACommand)
    , FWaker(std::make_unique<QObject>())
{
}

TVelHTTP::~TVelHTTP()
{
    // Abort comes first so that Join need not wait for the whole transfer. The join itself is
    // required: destroying a std::thread that is still joinable ends the program.
    Abort();
    Join();
}

void TVelHTTP::Start()
{
    InitHTTPClientLibrary();
    // Call Start again only after Join, since assigning to a joinable std::thread also ends the
    // program.
    FThread = std::thread([this] { Execute(); });
}

void TVelHTTP::Abort()
{
    // The flag is set before Cancel, so when the client returns early Execute already sees the
    // abort and does not report it as an error.
    FAbort = true;
    FClient.Cancel();
}

void TVelHTTP::Join()
{
    if (FThread.joinable())
        FThread.join();
}

void TVelHTTP::DeliverProgress()
{
    // The mark is cleared before the callback, so progress made meanwhile can queue another
    // delivery. A queued call that finds 0, because WaitForHTTPThread has already delivered
    // directly, does nothing.
    if (FProgressQueued.exchange(0) == 0 || !FOnProgress)
        return;
    bool abort = false;
    FOnProgress(FPercentRead.load(), abort);
    if (abort)
        Abort();
}

// The classic status rule: below 100 counts as 404, success below 300.
bool TVelHTTP::StatusOk(const THTTPClientResult& Result)
{
    const int code = Result.StatusCode < 100 ? 404 : Result.StatusCode;
    if (code < 300)
        return true;
    // The text uses the adjusted code, so a status of 0 is shown as 404. Without a status text the
    // numbered message stands alone.
    FErrorStr = Result.StatusText.isEmpty() ? LoadNumberedText(204)
                                            : QString::number(code) + u' ' + CodePages::DecodeAnsi(Result.StatusText);
    return false;
}

void TVelHTTP::Execute()
{
    THTTPClientRequest q;
    q.Url = QUrl(FURL.trimmed(), QUrl::TolerantMode).toEncoded();
    const bool post = FRequestMethod.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    q.Method = post ? QByteArray("POST") : CodePages::EncodeAnsi(FRequestMethod.toUpper());
    if (post) {
        q.Body = CodePages::EncodeAnsi(FPostQuery);
        q.Headers.append({ QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded") });
    }
    q.Http10 = true;
    q.Direct = true;
    q.Agent = CodePages::EncodeAnsi(FAgent);
    q.Referrer = CodePages::EncodeAnsi(FReferrer);
    q.UserName = CodePages::EncodeAnsi(FUserName);
    q.Password = CodePages::EncodeAnsi(FPassword);
    q.Port = FPort;
    // The cap keeps a large value from turning negative in the int.
    if (FTimeOut > 0)
        q.TimeoutMs = int(std::min<quint32>(FTimeOut, quint32(INT_MAX)));
    q.HeadersOnly = FCommand == 1;

    std::unique_ptr<TReplacingFile> file;
    QByteArray text;
    bool statusChecked = false, statusOk = false;
    // The status is judged once, at the first block of data or, for an empty body, after the
    // request. The target file is opened only for a good status, so an error page never replaces
    // it; a failed open counts as a bad status from then on.
    const auto checkStatus = [&](const THTTPClientResult& R) {
        if (!statusChecked) {
            statusChecked = true;
            statusOk = StatusOk(R);
            if (statusOk && FToFile) {
                file = std::make_unique<TReplacingFile>(FFileName);
                if (!file->Open()) {
                    FErrorStr = file->ErrorText();
                    file.reset();
                    statusOk = false;
                }
            }
        }
        return statusOk;
    };
    if (FCommand == 2) {
        q.OnData = [&](const THTTPClientResult& Response, const char* Data, size_t Size) {
            // Except for an abort, each refusal in this callback has put its reason in FErrorStr
            // first, which keeps the client's general error text from replacing it below.
            if (FAbort || !checkStatus(Response))
                return false;
            if (file) {
                if (file->Write(Data, qint64(Size)))
                    return true;
                FErrorStr = file->ErrorText();
                return false;
            }
            // Checked before appending, so text never grows past FMaxTextBytes; exactly that size
            // is still accepted.
            if (text.size() + qint64(Size) > FMaxTextBytes) {
                FErrorStr = QStringLiteral("HTTP response exceeds configured size limit");
                return false;
            }
            text.append(Data, qsizetype(Size));
            return true;
        };
        q.OnProgress = [&](qint64 Length, qint64 Received) {
            // Only downloads know a size; a post's progress counts bytes.
            const qint64 size = (FToFile || !post) && Length > 0 ? Length : 0;
            // 300 of 1200 bytes give 25. With no known size the same 300 bytes give -300, the sign
            // marking a byte count.
            FPercentRead = size > 0 ? Received * 100 / size : -Received;
            int idle = 0;
            // At most one delivery is queued at a time. Further blocks only update FPercentRead,
            // which the waiting delivery reads when it runs, so a fast transfer cannot flood the
            // event queue.
            if (FOnProgress && FProgressQueued.compare_exchange_strong(idle, 1))
                QMetaObject::invokeMethod(FWaker.get(), [this] { DeliverProgress(); }, Qt::QueuedConnection);
            return !FAbort.load();
        };
    }
    // The callbacks hold references to locals of this method, so they are valid only during this
    // call.
    const THTTPClientResult result = FClient.Execute(q);

    if (FAbort) {
        // Stopped by the script or the user: nothing to report.
    } else if (result.Completed) {
        if (checkStatus(result)) {
            if (FCommand == 1) {
                // A missing length arrives as a negative number and becomes 0 with an error text;
                // a real length of 0 gives no error, but FResultCode is set to 0 only for a
                // positive one.
                FPostDataInt = std::max<qint64>(result.ContentLength, 0);
                if (result.ContentLength < 0)
                    FErrorStr = QStringLiteral("The requested header was not found.");
                if (FPostDataInt > 0)
                    FResultCode = 0;
            } else if (!file || file->Commit()) {
                FResultCode = 0;
            } else {
                FErrorStr = file->ErrorText();
            }
        }
    } else if (FErrorStr.isEmpty()) {
        // No usable response (connection, TLS, time-out, a broken reply) or a failed read.
        FErrorStr = result.ErrorText;
    }
    if (!FToFile)
        FPostDataStr = CodePages::DecodeAnsi(text);
    // An uncommitted file leaves the target as it was and no temporary file behind.
    file.reset();
    // Set after all results are written, and before the wake-up call: the other way round the
    // waiting loop could wake, find the transfer not done and go back to sleep.
    FDone = true;
    QMetaObject::invokeMethod(FWaker.get(), [] { }, Qt::QueuedConnection);
}
