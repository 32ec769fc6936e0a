/*
 * Carries out the script commands that send HTTP requests, either waiting for the answer or in the
 * background, and hands results back as script variables. InstallHTTPCommands binds the handlers
 * to their command numbers, and each handler reads its arguments by position from the parameter
 * list. A waiting request runs on a worker thread while the calling thread keeps handling events.
 * A background request reports through DeliverHTTPAsyncNotice, which fills variables and then
 * posts the script's action. Both ways store a finished response through SetResponseVariables, so
 * scripts find the same variable names after either.
 */
#include "script/HTTPCommands.h"

#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/ScriptHost.h"
#include "script/VelHTTPAsync.h"
#include "script/Vars.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

constexpr qint32 CMD_HTTPRequest = 272;
constexpr qint32 CMD_HTTPAsyncStart = 273;
constexpr qint32 CMD_HTTPAsyncCancel = 274;
constexpr qint32 CMD_HTTPAsyncCancelAll = 275;
constexpr qint32 CMD_HTTPAsyncActiveCount = 276;
constexpr quint8 SRC_HTTPNotice = 61;

// Lets a one-line parameter carry several lines: "A: 1|B: 2" becomes two header lines. There is no
// escape, so a literal pipe cannot be sent in a body.
QString PipesToCrLf(const QString& Text)
{
    QString t = Text;
    return t.replace(u'|', QStringLiteral("\r\n"));
}

// Removes one outer pair only: "[Resp]" gives "Resp", "[]" gives an empty name, and "[Resp" stays
// as it is.
QString WithoutBrackets(const QString& Name)
{
    if (Name.size() >= 2 && Name.startsWith(u'[') && Name.endsWith(u']'))
        return Name.mid(1, Name.size() - 2);
    return Name;
}

// Any other text, an empty one included, means that redirects are not followed.
bool FollowWord(const QString& Text)
{
    for (const char* word : { "True", "Yes", "Si", "Sí" })
        if (TextEqualsNoCase(Text, QString::fromUtf8(word)))
            return true;
    return Text == u"1";
}

// The body goes into the base name itself and the rest into suffixed names: base "Resp" fills
// Resp, RespStatus, RespHeaders and so on.
void SetResponseVariables(const QString& B, const TVelHTTPResponse& R, bool Success)
{
    SetVariable(B, R.Body);
    SetVariable(B + QStringLiteral("Status"), QString::number(R.StatusCode));
    SetVariable(B + QStringLiteral("StatusText"), R.StatusText);
    SetVariable(B + QStringLiteral("Headers"), R.Headers);
    SetVariable(B + QStringLiteral("Error"), R.ErrorText);
    SetVariable(B + QStringLiteral("Success"), Success ? QStringLiteral("True") : QStringLiteral("False"));
    SetOrClearLastError(R.ErrorText);
}

// Runs the request on a thread of its own while this one handles the window system's and the
// signals' events (input stays queued), so that closing the publication cancels the request
// at once instead of after its time-out.
void ExecuteWhileWatchingForClose(const QString& Method, const QString& URL, const QString& Headers,
    const QString& Body, const QString& ContentType, qint32 TimeoutMs, bool Follow, qint64 MaxBytes,
    TVelHTTPResponse& Response)
{
    // Without an application object there are no events to handle, so the request simply blocks
    // the calling thread.
    if (!QCoreApplication::instance()) {
        VelHTTPExecute(Method, URL, Headers, Body, ContentType, TimeoutMs, Follow, MaxBytes, Response);
        return;
    }
    std::atomic<bool> done { false };
    std::atomic<bool> cancelled { false };
    // Guards client, which the worker sets and this thread reads when it cancels.
    std::mutex lock;
    THTTPClient* client = nullptr;
    std::thread worker([&] {
        VelHTTPExecuteAdvanced(Method, URL, Headers, Body, ContentType, TimeoutMs, Follow, MaxBytes, Response,
            nullptr, [&cancelled] { return cancelled.load(); },
            [&](THTTPClient* Client) {
                std::lock_guard guard(lock);
                client = Client;
                // Covers a cancel that came before the client was known: the waiting thread then
                // found no client to stop, so it is stopped here.
                if (Client && cancelled)
                    Client->Cancel();
            });
        // Set before the event is posted: the event wakes the waiting loop, which must then find
        // done true or it could sleep again.
        done = true;
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::None));
    });
    while (!done && !ScriptHalted() && !QCoreApplication::closingDown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    // Still not done means the loop ended because the script halted or the application is closing.
    if (!done) {
        std::lock_guard guard(lock);
        cancelled = true;
        if (client)
            client->Cancel();
    }
    // Needed after a cancel too, since the worker uses this function's locals and the caller's
    // Response by reference.
    worker.join();
}

void DoHTTPRequest(TActionContext&, const QStringList& P)
{
    bool ok = false;
    qint32 timeout = P[5].toInt(&ok);
    // Only unreadable text such as "30s" or an empty parameter takes the default; "0" or a
    // negative number is passed on as given.
    if (!ok)
        timeout = DefaultHTTPTimeoutMs;
    qint64 maxBytes = P[7].toLongLong(&ok);
    if (!ok)
        maxBytes = DefaultHTTPMaxResponseBytes;
    TVelHTTPResponse r;
    ExecuteWhileWatchingForClose(P[0], P[1], PipesToCrLf(P[2]), PipesToCrLf(P[3]), P[4], timeout, FollowWord(P[6]),
        maxBytes, r);
    // Cancelled by the publication's close: nobody is left to read the answer.
    if (ScriptHalted())
        return;
    SetResponseVariables(WithoutBrackets(P[8]), r, r.Success);
}

void DoHTTPAsyncStart(TActionContext&, const QStringList& P)
{
    const QString id = StartHTTPAsync(ScriptHost().MainWindow(), P[0], P[1], PipesToCrLf(P[2]), PipesToCrLf(P[3]), P[4],
        P[5], PipesToCrLf(P[7]), PipesToCrLf(P[8]), PipesToCrLf(P[9]), DeliverHTTPAsyncNotice);
    SetVariable(P[6], id);
    ClearLastErrorVar();
}

void DoHTTPAsyncCancel(TActionContext&, const QStringList& P)
{
    const bool found = CancelHTTPAsync(P[0]);
    // The result variable is optional, so the size is checked before P[1] is read.
    if (P.size() > 1 && !P[1].isEmpty())
        SetVariable(P[1], found ? QStringLiteral("True") : QStringLiteral("False"));
    if (found)
        ClearLastErrorVar();
    else
        SetLastErrorVar(QStringLiteral("HTTP request identifier not found"));
}

void DoHTTPAsyncCancelAll(TActionContext&, const QStringList&)
{
    // Uses the same owner that DoHTTPAsyncStart gives its requests.
    CancelHTTPAsyncForOwner(ScriptHost().MainWindow());
    ClearLastErrorVar();
}

void DoHTTPAsyncActiveCount(TActionContext&, const QStringList& P)
{
    SetVariable(P[0], QString::number(HTTPAsyncJobCount()));
    ClearLastErrorVar();
}

} // namespace

// A progress notice updates only the identifier and byte counts, leaving the response variables
// alone. Variables are set before the action is posted, so the action can read them.
void DeliverHTTPAsyncNotice(quint8 Kind, QObject* Owner, const QString& ID, const QString& BaseVariable,
    const QString& Action, qint64 TotalBytes, qint64 CurrentBytes, const TVelHTTPResponse& Response, bool Cancelled)
{
    QString b = WithoutBrackets(BaseVariable.trimmed());
    if (b.isEmpty())
        b = QStringLiteral("HTTPResponse");
    SetVariable(b + QStringLiteral("RequestID"), ID);
    if (Kind == HAK_Progress) {
        SetVariable(b + QStringLiteral("BytesReceived"), QString::number(CurrentBytes));
        SetVariable(b + QStringLiteral("TotalBytes"), QString::number(TotalBytes));
    } else {
        // A cancelled request reports Success as False even if its response was marked successful.
        SetResponseVariables(b, Response, Response.Success && !Cancelled);
    }
    if (!Action.isEmpty())
        ScriptHost().PostScript(Owner, Action, SRC_HTTPNotice);
}

void InstallHTTPCommands()
{
    SetBuiltinHandler(CMD_HTTPRequest, DoHTTPRequest);
    SetBuiltinHandler(CMD_HTTPAsyncStart, DoHTTPAsyncStart);
    SetBuiltinHandler(CMD_HTTPAsyncCancel, DoHTTPAsyncCancel);
    SetBuiltinHandler(CMD_HTTPAsyncCancelAll, DoHTTPAsyncCancelAll);
    SetBuiltinHandler(CMD_HTTPAsyncActiveCount, DoHTTPAsyncActiveCount);
}
