#include "script/HTTPClient.h"

#include "platform/CurlLibrary.h"

#include <QMutex>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Large downloads arrive in blocks of this size: fewer callbacks, file writes and progress
// steps per megabyte than libcurl's default of 16 KiB.
constexpr long ReceiveBufferBytes = 256 * 1024;

QMutex TrustLock;
QString TrustFile;

// What the libcurl callbacks of one request share with the loop that drives it.
struct TTransferState {
    const THTTPClientRequest* Request = nullptr;
    THTTPClientResult* Result = nullptr;
    Clock::time_point LastActivity;
    curl_off_t LastUp = 0;
    curl_off_t LastDown = 0;
    int Redirects = 0;
    bool InHeader = false;     // between a status line and the blank line after it
    bool HeaderDone = false;   // the final response's header has arrived
    bool StoppedByUs = false;  // a callback ended the transfer on purpose
    bool WillRedirect = false; // the response now arriving is one the client follows
};

bool StartsWithNoCase(const QByteArray& Text, const char* Prefix)
{
    return Text.toLower().startsWith(QByteArray(Prefix).toLower());
}

QByteArray Trimmed(const char* Data, size_t Size)
{
    return QByteArray(Data, qsizetype(Size)).trimmed();
}

// The final response's header has ended: a redirect the client follows is not final.
void HeaderEnded(TTransferState& S)
{
    THTTPClientResult& r = *S.Result;
    if (r.StatusCode >= 100 && r.StatusCode < 200)
        return;
    const bool redirect = r.StatusCode >= 300 && r.StatusCode < 400 && !r.Header("Location").isEmpty();
    S.WillRedirect = redirect && S.Request->FollowRedirects && S.Redirects < S.Request->MaxRedirects;
    if (S.WillRedirect) {
        ++S.Redirects;
        return;
    }
    S.HeaderDone = true;
    const QByteArray length = r.Header("Content-Length");
    bool ok = false;
    const qint64 value = length.toLongLong(&ok);
    r.ContentLength = ok && value >= 0 ? value : -1;
}

size_t OnHeaderLine(char* Data, size_t Size, size_t Count, void* User)
{
    auto& s = *static_cast<TTransferState*>(User);
    THTTPClientResult& r = *s.Result;
    const size_t n = Size * Count;
    s.LastActivity = Clock::now();
    const QByteArray line = Trimmed(Data, n);
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new response (after an interim one or a redirect): only the last one is kept.
        r.Headers.clear();
        r.StatusText.clear();
        const QList<QByteArray> parts = line.split(' ');
        r.StatusCode = parts.size() > 1 ? parts[1].toInt() : 0;
        const qsizetype reason = line.indexOf(' ', line.indexOf(' ') + 1);
        if (reason > 0)
            r.StatusText = line.mid(reason + 1).trimmed();
        s.InHeader = true;
        return n;
    }
    if (line.isEmpty()) {
        if (s.InHeader) {
            s.InHeader = false;
            HeaderEnded(s);
            if (s.HeaderDone) {
                const qint64 limit = s.Request->MaxResponseBytes;
                if (limit > 0 && r.ContentLength > limit) {
                    r.LimitExceeded = true;
                    s.StoppedByUs = true;
                    return 0;
                }
                if (s.Request->HeadersOnly) {
                    s.StoppedByUs = true;
                    return 0;
                }
            }
        }
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        r.Headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    return n;
}

size_t OnBodyData(char* Data, size_t Size, size_t Count, void* User)
{
    auto& s = *static_cast<TTransferState*>(User);
    THTTPClientResult& r = *s.Result;
    const THTTPClientRequest& q = *s.Request;
    const size_t n = Size * Count;
    s.LastActivity = Clock::now();
    r.Received += qint64(n);
    if (q.OnData) {
        if (!q.OnData(r, Data, n)) {
            r.Cancelled = s.StoppedByUs = true;
            return 0;
        }
    } else if (q.MaxResponseBytes <= 0 || r.Received <= q.MaxResponseBytes) {
        r.Body.append(Data, qsizetype(n));
    }
    if (q.OnProgress && !q.OnProgress(r.ContentLength, r.Received)) {
        r.Cancelled = s.StoppedByUs = true;
        return 0;
    }
    if (q.MaxResponseBytes > 0 && r.Received > q.MaxResponseBytes) {
        r.LimitExceeded = s.StoppedByUs = true;
        return 0;
    }
    return n;
}

int OnTransferInfo(void* User, curl_off_t, curl_off_t DownNow, curl_off_t, curl_off_t UpNow)
{
    auto& s = *static_cast<TTransferState*>(User);
    if (DownNow != s.LastDown || UpNow != s.LastUp) {
        s.LastDown = DownNow;
        s.LastUp = UpNow;
        s.LastActivity = Clock::now();
    }
    return 0;
}

// The connections and host names every request of the process shares, as a browser keeps
// them: a series of requests to one server reuses its open connection instead of making a
// new one for each. libcurl asks for the lock of each kind of shared data in turn.
class TSharedConnections {
public:
    explicit TSharedConnections(const TCurlLibrary& Curl) : FShare(Curl.ShareInit())
    {
        Curl.ShareSetopt(FShare, CURLSHOPT_LOCKFUNC, Lock);
        Curl.ShareSetopt(FShare, CURLSHOPT_UNLOCKFUNC, Unlock);
        Curl.ShareSetopt(FShare, CURLSHOPT_USERDATA, this);
        Curl.ShareSetopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        Curl.ShareSetopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    CURLSH* Handle() const { return FShare; }

private:
    static void Lock(CURL*, curl_lock_data Data, curl_lock_access, void* User)
    {
        static_cast<TSharedConnections*>(User)->FLocks[Data % LockCount].lock();
    }
    static void Unlock(CURL*, curl_lock_data Data, void* User)
    {
        static_cast<TSharedConnections*>(User)->FLocks[Data % LockCount].unlock();
    }
    static constexpr int LockCount = CURL_LOCK_DATA_LAST;
    CURLSH* FShare;
    std::mutex FLocks[LockCount];
};

// Made on first use and kept for the process: the connections it holds close at exit.
CURLSH* SharedConnections(const TCurlLibrary& Curl)
{
    static TSharedConnections* shared = new TSharedConnections(Curl);
    return shared->Handle();
}

// The libcurl handles of the calling thread, made on its first request and reused for the
// next ones, as curl's own tool does: a new multi handle costs a wake-up socket pair and a new
// easy handle its buffers, every request. Each request starts from reset options.
class TThreadHandles {
public:
    ~TThreadHandles()
    {
        if (FCurl) {
            FCurl->EasyCleanup(FEasy);
            FCurl->MultiCleanup(FMulti);
        }
    }
    bool Ready(const TCurlLibrary& Curl)
    {
        FCurl = &Curl;
        if (!FEasy)
            FEasy = Curl.EasyInit();
        if (!FMulti)
            FMulti = Curl.MultiInit();
        return FEasy && FMulti;
    }
    CURL* Easy() const { return FEasy; }
    CURLM* Multi() const { return FMulti; }

private:
    const TCurlLibrary* FCurl = nullptr;
    CURL* FEasy = nullptr;
    CURLM* FMulti = nullptr;
};

struct TCurlSList {
    const TCurlLibrary& Curl;
    curl_slist* List = nullptr;
    ~TCurlSList() { Curl.SlistFreeAll(List); }
    void Add(const QByteArray& Line) { List = Curl.SlistAppend(List, Line.constData()); }
};

bool HasHeader(const THTTPHeaderList& Headers, const char* Name)
{
    return std::any_of(Headers.begin(), Headers.end(),
        [&](const auto& h) { return h.first.compare(QByteArray(Name), Qt::CaseInsensitive) == 0; });
}

} // namespace

QByteArray THTTPClientResult::Header(const QByteArray& Name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(Name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

void SetTrustedCertificatesFile(const QString& FileName)
{
    QMutexLocker lock(&TrustLock);
    TrustFile = FileName;
}

QString TrustedCertificatesFile()
{
    QMutexLocker lock(&TrustLock);
    return TrustFile;
}

void InitHTTPClientLibrary()
{
    QString error;
    CurlLibrary(error);
}

void THTTPClient::Cancel()
{
    FCancelled = true;
    std::lock_guard lock(FLock);
    // FMulti is set while a transfer runs, so with the library loaded.
    if (FMulti) {
        QString unused;
        CurlLibrary(unused)->MultiWakeup(static_cast<CURLM*>(FMulti));
    }
}

THTTPClientResult THTTPClient::Execute(const THTTPClientRequest& Request)
{
    THTTPClientResult result;
    const TCurlLibrary* library = CurlLibrary(result.ErrorText);
    if (!library)
        return result;
    const TCurlLibrary& curl = *library;
    if (FCancelled) {
        result.Cancelled = true;
        result.ErrorText = QStringLiteral("Request cancelled");
        return result;
    }
    thread_local TThreadHandles handles;
    if (!handles.Ready(curl)) {
        result.ErrorText = QStringLiteral("The HTTP client cannot be started");
        return result;
    }
    CURL* easy = handles.Easy();
    CURLM* multi = handles.Multi();
    curl.EasyReset(easy);
    TTransferState state;
    state.Request = &Request;
    state.Result = &result;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const int timeoutMs = Request.TimeoutMs > 0 ? Request.TimeoutMs : 60000;

    curl.EasySetopt(easy, CURLOPT_URL, Request.Url.constData());
    curl.EasySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.EasySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.EasySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.EasySetopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl.EasySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    curl.EasySetopt(easy, CURLOPT_FOLLOWLOCATION, Request.FollowRedirects ? 1L : 0L);
    curl.EasySetopt(easy, CURLOPT_MAXREDIRS, long(Request.MaxRedirects));
    curl.EasySetopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl.EasySetopt(easy, CURLOPT_HEADERDATA, &state);
    curl.EasySetopt(easy, CURLOPT_WRITEFUNCTION, OnBodyData);
    curl.EasySetopt(easy, CURLOPT_WRITEDATA, &state);
    curl.EasySetopt(easy, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl.EasySetopt(easy, CURLOPT_XFERINFODATA, &state);
    curl.EasySetopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl.EasySetopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
    curl.EasySetopt(easy, CURLOPT_SHARE, SharedConnections(curl));
    if (Request.Http10)
        curl.EasySetopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    if (Request.Direct)
        curl.EasySetopt(easy, CURLOPT_PROXY, "");
    if (Request.Port >= 0)
        curl.EasySetopt(easy, CURLOPT_PORT, long(Request.Port));
    if (!Request.Agent.isEmpty())
        curl.EasySetopt(easy, CURLOPT_USERAGENT, Request.Agent.constData());
    if (!Request.Referrer.isEmpty())
        curl.EasySetopt(easy, CURLOPT_REFERER, Request.Referrer.constData());
    if (!Request.UserName.isEmpty()) {
        // libcurl keeps a login to the host it was given; a redirect elsewhere drops it.
        curl.EasySetopt(easy, CURLOPT_USERNAME, Request.UserName.constData());
        curl.EasySetopt(easy, CURLOPT_PASSWORD, Request.Password.constData());
        curl.EasySetopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }
    const QString trust = TrustedCertificatesFile();
    const QByteArray trustPath = trust.toLocal8Bit();
    if (!trust.isEmpty())
        curl.EasySetopt(easy, CURLOPT_CAINFO, trustPath.constData());

    const QByteArray method = Request.Method.isEmpty() ? QByteArray("GET") : Request.Method;
    if (!Request.Body.isEmpty()) {
        curl.EasySetopt(easy, CURLOPT_POSTFIELDS, Request.Body.constData());
        curl.EasySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(Request.Body.size()));
        if (method != "POST")
            curl.EasySetopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
    } else if (method == "HEAD") {
        curl.EasySetopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl.EasySetopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    TCurlSList headers { curl };
    for (const auto& h : Request.Headers)
        headers.Add(h.first + ": " + h.second);
    // Only what the caller gives: no made-up content type, no wait for "100 Continue".
    if (!Request.Body.isEmpty() && !HasHeader(Request.Headers, "Content-Type"))
        headers.Add("Content-Type:");
    headers.Add("Expect:");
    // An HTTP/1.0 request asks to keep its connection, so the next transfer to the same
    // server goes on it instead of opening another.
    if (Request.Http10 && !HasHeader(Request.Headers, "Connection"))
        headers.Add("Connection: keep-alive");
    curl.EasySetopt(easy, CURLOPT_HTTPHEADER, headers.List);

    curl.MultiAddHandle(multi, easy);
    {
        std::lock_guard lock(FLock);
        FMulti = multi;
    }
    state.LastActivity = Clock::now();
    bool timedOut = false;
    int running = 1;
    while (running && !FCancelled) {
        if (curl.MultiPerform(multi, &running) != CURLM_OK || !running)
            break;
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - state.LastActivity);
        if (idle.count() >= timeoutMs) {
            timedOut = true;
            break;
        }
        const int wait = int(std::min<qint64>(timeoutMs - idle.count(), 1000));
        curl.MultiPoll(multi, nullptr, 0, wait, nullptr);
    }
    CURLcode code = CURLE_OK;
    bool finished = false;
    int pending = 0;
    while (CURLMsg* msg = curl.MultiInfoRead(multi, &pending)) {
        if (msg->msg == CURLMSG_DONE) {
            code = msg->data.result;
            finished = true;
        }
    }
    {
        std::lock_guard lock(FLock);
        FMulti = nullptr;
    }
    curl.MultiRemoveHandle(multi, easy);

    if (FCancelled)
        result.Cancelled = true;
    // libcurl refuses a response header beyond its own limit as if memory had run out.
    if (code == CURLE_OUT_OF_MEMORY && !state.HeaderDone)
        result.LimitExceeded = true;
    if (result.Cancelled) {
        result.ErrorText = QStringLiteral("Request cancelled");
    } else if (result.LimitExceeded) {
        result.ErrorText = QStringLiteral("Response exceeds the size limit");
    } else if (timedOut) {
        result.ErrorText = QStringLiteral("Operation timed out after %1 milliseconds").arg(timeoutMs);
    } else if (state.StoppedByUs && state.HeaderDone && Request.HeadersOnly) {
        result.Completed = true;
    } else if (finished && code == CURLE_OK) {
        result.Completed = true;
    } else {
        result.ErrorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl.EasyStrerror(code));
    }
    return result;
}
