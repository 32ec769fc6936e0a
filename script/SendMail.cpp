/*
 * Sends one mail through libcurl on a worker thread while the calling GUI thread keeps handling
 * events. SendEMail settles the server, builds the message and fills a TMailTransfer, then starts
 * it, waits, joins it and turns its outcome into the last-error variable. Progress travels from
 * libcurl's callback through atomics and a queued call into the MailProgress variable; the text
 * "Cancel" in that same variable travels back as the request to stop. TMailSendGuard holds the
 * busy flags for the whole send, which keeps a second one from starting meanwhile.
 */
#include "script/SendMail.h"

#include "base/Global.h"
#include "platform/CurlLibrary.h"
#include "platform/NativePath.h"
#include "platform/RegistryStore.h"
#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/HTTPClient.h"
#include "script/ScriptHost.h"
#include "script/InternetUtils.h"
#include "script/MailMessage.h"
#include "script/Vars.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Qt keeps override cursors on a stack, so each true needs its false. SendEMail lifts the guard's
// cursor with false and puts it back with true, which leaves one for the guard's destructor to
// remove.
void ShowBusyCursor(bool Busy)
{
    if (Busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

const QString MailProgressVar = QStringLiteral("MailProgress");
const QString AccountKey = QStringLiteral("Software\\Microsoft\\Internet Account Manager");

enum class TMailOutcome { Sent, Cancelled, ConnectFailed, LoginRefused, Failed };

// One SMTP send on a worker thread; the GUI thread waits for it while handling events.
class TMailTransfer {
public:
    // Inputs, to be filled before Start: the worker reads them without a lock, so they must not
    // change until Join has returned.
    QByteArray Url, From, Message, User, Password;
    QList<QByteArray> Recipients;
    std::function<void(int Percent, bool& Cancel)> OnProgress; // GUI thread

    ~TMailTransfer()
    {
        // The worker uses the members of this object, so it has to end before they go; destroying
        // a thread that is still joinable would also terminate the program.
        FCancel = true;
        if (FThread.joinable())
            FThread.join();
    }
    void Start()
    {
        InitHTTPClientLibrary();
        FThread = std::thread([this] { Execute(); });
    }
    bool Done() const { return FDone.load(); }
    // Also while libcurl waits for the server's last answer, when it calls no callback: the
    // connection is shut, which ends the wait at once.
    void Cancel()
    {
        // The flag is set before the lock is taken. Either this call finds the socket, or
        // SocketOpened, running later, finds the flag, so a cancel cannot fall between the two.
        FCancel = true;
        std::lock_guard lock(FSocketLock);
        if (FSocket != CURL_SOCKET_BAD)
            shutdown(FSocket, SHUT_RDWR);
    }
    void Join()
    {
        if (FThread.joinable())
            FThread.join();
    }
    void DeliverProgress()
    {
        // Clearing the mark lets the worker queue the next report. It also turns a second delivery
        // of the same report into nothing, as when SendEMail delivers by hand after Join.
        if (FProgressQueued.exchange(0) == 0 || !OnProgress)
            return;
        bool cancel = false;
        OnProgress(FPercent.load(), cancel);
        if (cancel)
            FCancel = true;
    }
    // The result, written by the worker without a lock; read it only after Join.
    TMailOutcome Outcome = TMailOutcome::Failed;
    QString ErrorText;

private:
    static size_t Read(char* Buffer, size_t Size, size_t Count, void* User)
    {
        auto& t = *static_cast<TMailTransfer*>(User);
        // Hands out the message piece by piece from FSent. A message of 40000 bytes and a buffer
        // of 16384 give 16384, 16384 and 7232; a further call would give 0, which means end of
        // data to libcurl.
        const size_t n = std::min<size_t>(Size * Count, size_t(t.Message.size() - t.FSent));
        memcpy(Buffer, t.Message.constData() + t.FSent, n);
        t.FSent += qsizetype(n);
        return n;
    }
    static int Info(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t UpNow)
    {
        auto& t = *static_cast<TMailTransfer*>(User);
        // Multiplied in 64 bits so that large messages do not overflow; 50000 of 200000 bytes give
        // 25. The test for an empty message avoids a division by zero.
        const int percent = t.Message.isEmpty() ? 100 : int(qint64(UpNow) * 100 / t.Message.size());
        if (UpNow > 0 && percent != t.FPercent) {
            t.FPercent = percent;
            int idle = 0;
            // At most one delivery is queued at a time. Later changes only update FPercent, which
            // the delivery reads when it runs, so a fast transfer does not flood the GUI thread.
            if (t.FProgressQueued.compare_exchange_strong(idle, 1))
                QMetaObject::invokeMethod(t.FWaker.get(), [&t] { t.DeliverProgress(); }, Qt::QueuedConnection);
        }
        // Any value other than 0 makes libcurl abort the transfer.
        return t.FCancel ? 1 : 0;
    }
    // Runs on the worker thread. Each way out must go through Finish, or the GUI thread would go
    // on waiting.
    void Execute()
    {
        const TCurlLibrary* library = CurlLibrary(ErrorText);
        CURL* c = library ? library->EasyInit() : nullptr;
        if (!c) {
            if (library)
                ErrorText = QStringLiteral("The mail transfer cannot be started");
            Finish();
            return;
        }
        const TCurlLibrary& curl = *library;
        // libcurl writes here during the transfer, so it must live until the handle is cleaned up.
        // It starts zeroed, so an empty first character means that no detail was given.
        char error[CURL_ERROR_SIZE] = {};
        curl_slist* rcpt = nullptr;
        // The list copies each string, but the list itself must last until the transfer is over
        // and is freed by hand after it.
        for (const QByteArray& r : Recipients)
            rcpt = curl.SlistAppend(rcpt, r.constData());
        curl.EasySetopt(c, CURLOPT_URL, Url.constData());
        curl.EasySetopt(c, CURLOPT_PROTOCOLS_STR, Url.startsWith("smtps:") ? "smtps" : "smtp");
        // Keeps libcurl from using signals for its timeouts, which does not go together with
        // several threads.
        curl.EasySetopt(c, CURLOPT_NOSIGNAL, 1L);
        curl.EasySetopt(c, CURLOPT_ERRORBUFFER, error);
        // One minute to connect and one minute for each server answer; no limit is set on the
        // whole transfer, so a large message may take longer.
        curl.EasySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
        curl.EasySetopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
        curl.EasySetopt(c, CURLOPT_MAIL_FROM, From.constData());
        curl.EasySetopt(c, CURLOPT_MAIL_RCPT, rcpt);
        curl.EasySetopt(c, CURLOPT_UPLOAD, 1L);
        curl.EasySetopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(Message.size()));
        curl.EasySetopt(c, CURLOPT_READFUNCTION, Read);
        curl.EasySetopt(c, CURLOPT_READDATA, this);
        curl.EasySetopt(c, CURLOPT_SOCKOPTFUNCTION, SocketOpened);
        curl.EasySetopt(c, CURLOPT_SOCKOPTDATA, this);
        curl.EasySetopt(c, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
        curl.EasySetopt(c, CURLOPT_CLOSESOCKETDATA, this);
        curl.EasySetopt(c, CURLOPT_XFERINFOFUNCTION, Info);
        curl.EasySetopt(c, CURLOPT_XFERINFODATA, this);
        curl.EasySetopt(c, CURLOPT_NOPROGRESS, 0L);
        const QString trust = TrustedCertificatesFile();
        const QByteArray trustPath = trust.toLocal8Bit();
        if (!trust.isEmpty())
            curl.EasySetopt(c, CURLOPT_CAINFO, trustPath.constData());
        if (!User.isEmpty() && !Password.isEmpty()) {
            // A password goes over an encrypted connection only.
            curl.EasySetopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
            curl.EasySetopt(c, CURLOPT_USERNAME, User.constData());
            curl.EasySetopt(c, CURLOPT_PASSWORD, Password.constData());
        } else {
            // Without a full login, encryption is used when the server offers it, and the mail
            // goes in plain text otherwise.
            curl.EasySetopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        }
        const CURLcode code = curl.EasyPerform(c);
        curl.SlistFreeAll(rcpt);
        curl.EasyCleanup(c);
        // The order matters. A mail that went out counts as sent even if a cancel came late, and a
        // cancel is tested before the error codes because a connection shut by Cancel can end in
        // various ones. A timeout counts as a failed connection only when no byte of the message
        // had been read.
        if (code == CURLE_OK)
            Outcome = TMailOutcome::Sent;
        else if (FCancel)
            Outcome = TMailOutcome::Cancelled;
        else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST
                 || (code == CURLE_OPERATION_TIMEDOUT && FSent == 0))
            Outcome = TMailOutcome::ConnectFailed;
        else if (code == CURLE_LOGIN_DENIED)
            Outcome = TMailOutcome::LoginRefused;
        ErrorText = QString::fromUtf8(error[0] ? error : curl.EasyStrerror(code));
        Finish();
    }
    // Wakes the GUI thread's wait.
    void Finish()
    {
        // Set before the wake-up call is posted: the other way round, the GUI thread could wake,
        // find the transfer unfinished and go back to sleep.
        FDone = true;
        QMetaObject::invokeMethod(FWaker.get(), [] { }, Qt::QueuedConnection);
    }

    static int SocketOpened(void* User, curl_socket_t Socket, curlsocktype)
    {
        auto& t = *static_cast<TMailTransfer*>(User);
        std::lock_guard lock(t.FSocketLock);
        t.FSocket = Socket;
        if (t.FCancel)
            shutdown(Socket, SHUT_RDWR);
        return CURL_SOCKOPT_OK;
    }
    static int CloseSocket(void* User, curl_socket_t Socket)
    {
        auto& t = *static_cast<TMailTransfer*>(User);
        // The socket is forgotten and closed under one lock, so Cancel cannot shut a descriptor
        // number that was closed and given to something else. Only the recorded socket is
        // forgotten, as libcurl may have opened a newer one.
        std::lock_guard lock(t.FSocketLock);
        if (t.FSocket == Socket)
            t.FSocket = CURL_SOCKET_BAD;
        return close(Socket);
    }

    std::mutex FSocketLock;
    curl_socket_t FSocket = CURL_SOCKET_BAD; // the connection while it is open, for Cancel
    // Belongs to the thread that creates the transfer, so calls queued to it run there. Calls
    // still queued when it is destroyed are dropped, which keeps them from reaching a transfer
    // that is gone.
    std::unique_ptr<QObject> FWaker = std::make_unique<QObject>();
    std::thread FThread;
    std::atomic<bool> FDone { false };
    std::atomic<bool> FCancel { false };
    std::atomic<int> FPercent { -1 };
    std::atomic<int> FProgressQueued { 0 };
    qsizetype FSent = 0;
};

// The default mail account's server, from the registry; empty when none is set up.
QString DetectMailServer()
{
    const auto account = RegistryStore::ReadValue(RegRoot::CurrentUser, AccountKey, QStringLiteral("Default Mail Account"));
    if (!account || account->text.isEmpty())
        return QString();
    // The first value names the subkey to look in: an account "00000001" leads to
    // "...\Accounts\00000001".
    const auto server = RegistryStore::ReadValue(
        RegRoot::CurrentUser, AccountKey + QStringLiteral("\\Accounts\\") + account->text, QStringLiteral("SMTP Server"));
    return server ? server->text : QString();
}

// While a message is sent: the busy flags, the cursor and MailProgress, reset whatever happens.
class TMailSendGuard {
public:
    explicit TMailSendGuard(bool ShowProgress) : FState(ScriptHost().InternetState())
    {
        ShowBusyCursor(true);
        *FState.SendingEMail = *FState.HTTPBusy = true;
        *FState.HTTPShowProgress = ShowProgress;
    }
    // Runs on each return from SendEMail after the guard was made. The progress window is closed
    // only when this send opened it.
    ~TMailSendGuard()
    {
        if (FProgressShown)
            ScriptHost().CloseInternetProgress();
        SetVariable(MailProgressVar, QString());
        *FState.SendingEMail = *FState.HTTPBusy = false;
        ShowBusyCursor(false);
    }
    void ProgressShown() { FProgressShown = true; }

private:
    TInternetState FState;
    bool FProgressShown = false;
};

void SMTPSendProgress(int Percent, bool& Cancel)
{
    // The variable is looked at before it is written; otherwise the new number would wipe out a
    // "Cancel" set by the script. The window is asked only when progress is to be shown.
    if (!TextEqualsNoCase(GetVariable(MailProgressVar), QStringLiteral("Cancel"))
        && (!*ScriptHost().InternetState().HTTPShowProgress || ScriptHost().UpdateInternetProgress(Percent))) {
        SetVariable(MailProgressVar, QString::number(Percent));
        return;
    }
    Cancel = true;
}

bool ReadAttachments(const QString& AAttachment, QList<TMailAttachment>& List)
{
    QString item;
    // Items count from 1 until GetListItem answers false. Blank items are skipped, but the first
    // file that cannot be opened ends the whole send.
    for (qint32 n = 1; GetListItem(AAttachment, n, item); ++n) {
        if (item.trimmed().isEmpty())
            continue;
        QFile f(NativePath::ToNative(item.trimmed()));
        if (!f.open(QIODevice::ReadOnly)) {
            SetLastErrorVar(LoadNumberedText(204) + u' ' + item.trimmed());
            return false;
        }
        // Only the file name goes into the mail, without its folder; the content is held in memory
        // as a whole.
        List.append({ QFileInfo(f.fileName()).fileName(), f.readAll() });
    }
    return true;
}

} // namespace

void SendEMail(const QString& ATo, const QString& AFrom, const QString& ASubject, const QString& AMessage,
    const QString& AAttachment, bool HideProgress)
{
    TInternetState state = ScriptHost().InternetState();
    // Must come before the guard, whose destructor would otherwise clear the flags of the send
    // already running. That can happen because the wait below handles events, and these may run
    // another script.
    if (*state.SendingEMail || *state.HTTPBusy) {
        SetLastErrorVar(LoadNumberedText(349));
        return;
    }
    TMailSendGuard guard(!HideProgress);
    ClearLastErrorVar();
    // A reference to the host's own string: a server found or entered here is kept for the next
    // send.
    QString& server = *state.SMTPServerName;
    if (server.isEmpty() || TextEqualsNoCase(server, QStringLiteral("DETECT")))
        server = DetectMailServer();
    // A detected server is only a suggestion for the question, unless the server was set by hand
    // before.
    if (!*state.SMTPServerSetManually || server.isEmpty()) {
        ShowBusyCursor(false);
        server = ScriptHost().AskMailServer(server);
        ShowBusyCursor(true);
        *state.SMTPServerSetManually = !server.isEmpty();
    }
    if (server.isEmpty()) {
        SetLastErrorVar(LoadNumberedText(249));
        return;
    }
    QString connectionError;
    if (!ConnectToInternet(connectionError)) {
        SetLastErrorVar(connectionError.isEmpty() ? LoadNumberedText(344) : connectionError);
        return;
    }
    SetVariable(MailProgressVar, QStringLiteral("0"));

    TMailMessageParts parts;
    if (!AFrom.isEmpty()) {
        parts.FromAddress = MailAddressPart(AFrom);
        parts.FromName = MailNamePart(AFrom);
        parts.LocalHost = MailDomainPart(parts.FromAddress);
    } else {
        parts.FromName = GetVariable(QStringLiteral("UserName"));
        parts.LocalHost = MailDomainPart(server);
    }
    // Both "|" and "," separate recipients, and blank ones drop out: "one|two, ,three" gives
    // three.
    for (const QString& r : QString(ATo).replace(u'|', u',').split(u',', Qt::SkipEmptyParts))
        if (!r.trimmed().isEmpty())
            parts.To << r.trimmed();
    parts.Subject = ASubject;
    // The tag in any letter case, anywhere in the text, makes the whole mail HTML. Each "|" in the
    // text becomes a line break in both kinds.
    parts.Html = AMessage.toUpper().contains(QStringLiteral("<HTML>"));
    parts.Body = QString(AMessage).replace(u'|', QStringLiteral("\r\n"));
    if (!ReadAttachments(AAttachment, parts.Attachments))
        return;
    // Declared after the guard and so destroyed before it: the worker has ended by the time the
    // busy flags are cleared.
    TMailTransfer t;
    QString error;
    if (!BuildMailMessage(parts, t.Message, error)) {
        SetLastErrorVar(error);
        return;
    }
    const QString port = GetVariable(QStringLiteral("MailPort")).trimmed();
    const QByteArray portText = port.isEmpty() ? QByteArray("25") : port.toLatin1();
    // Port 465 is mail submission over TLS from the first byte; every other port starts in
    // plain text and turns to TLS through STARTTLS.
    t.Url = (portText == "465" ? "smtps://" : "smtp://") + QUrl::toPercentEncoding(server, ".-:[]") + ":" + portText;
    t.From = "<" + parts.FromAddress.toUtf8() + ">";
    for (const QString& r : parts.To)
        t.Recipients << "<" + MailAddressPart(r).toUtf8() + ">";
    t.User = GetVariable(QStringLiteral("MailUserID")).toUtf8();
    t.Password = GetVariable(QStringLiteral("MailUserPassword")).toUtf8();
    t.OnProgress = SMTPSendProgress;

    ShowBusyCursor(false);
    if (*state.HTTPShowProgress) {
        ScriptHost().ShowInternetProgress(ScriptHost().LanguageText(LE_SendEMail), true);
        guard.ProgressShown();
    }
    t.Start();
    while (!t.Done() && !ScriptHalted() && !QCoreApplication::closingDown()) {
        // Sleeps until an event arrives; progress reports and the end of the transfer post one, so
        // the conditions are tested again then.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A cancel asked while nothing moves (the server is slow to answer) counts too.
        if (TextEqualsNoCase(GetVariable(MailProgressVar), QStringLiteral("Cancel"))
            || (*state.HTTPShowProgress && !ScriptHost().UpdateInternetProgress(GetVariable(MailProgressVar).toInt())))
            t.Cancel();
    }
    // Reached with the transfer still running when the script was halted or the application
    // closes. Cancelling first keeps Join from waiting out the network timeouts.
    if (!t.Done())
        t.Cancel();
    t.Join();
    // A report queued near the end may not have run, as no events are handled after the loop; this
    // delivers it.
    t.DeliverProgress();
    ShowBusyCursor(true);
    switch (t.Outcome) {
    case TMailOutcome::Sent: break;
    case TMailOutcome::Cancelled: SetLastErrorVar(LoadNumberedText(250)); break;
    case TMailOutcome::ConnectFailed:
        // The message needs the name, so it is built before the name is cleared. With an empty
        // name the next send detects the server and asks for it again if none is found.
        SetLastErrorVar(LoadNumberedText(248) + u' ' + server);
        server.clear();
        break;
    case TMailOutcome::LoginRefused: SetLastErrorVar(LoadNumberedText(207)); break;
    case TMailOutcome::Failed: SetLastErrorVar(t.ErrorText); break;
    }
}
