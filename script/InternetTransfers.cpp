/*
 * Runs the classic transfers for the GUI thread, one at a time. Each service begins a
 * TInternetAction, prepares a TVelHTTP with NewTransfer and hands it to RunTransfer, which starts
 * the worker thread and handles events until it ends. Only after that join are the result fields
 * read, so they need no lock. The action is declared before the transfer and therefore destroyed
 * after it: the worker is gone before the busy flag falls.
 */
#include "script/InternetTransfers.h"

#include "base/Global.h"
#include "platform/NativePath.h"
#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/ScriptHost.h"
#include "script/InternetUtils.h"
#include "script/Vars.h"

#include <QCoreApplication>

#include <memory>

namespace {

const QString DownloadProgressVar = QStringLiteral("DownloadProgress");

// Empty text and text that is not wholly a number, such as "12a", give Default.
int IntVariable(const char* Name, int Default)
{
    bool ok = false;
    const int value = GetVariable(QLatin1String(Name)).toInt(&ok);
    return ok ? value : Default;
}

// One internet action: the busy flag, the input lock and the progress window for its life.
class TInternetAction {
public:
    // False (LastError set) when another internet action runs.
    bool Begin(bool Async, bool ShowProgress)
    {
        const TInternetState state = ScriptHost().InternetState();
        if (*state.HTTPBusy) {
            SetLastErrorVar(LoadNumberedText(349));
            return false;
        }
        *state.HTTPBusy = true;
        // Input stays free only for an asynchronous call with no script suspended. The choice is
        // remembered because SuspendCounter may have changed by the time the destructor undoes the
        // lock.
        FLocked = !(Async && SuspendCounter() <= 0);
        if (FLocked)
            ScriptHost().EnableInteraction(false);
        *state.HTTPShowProgress = ShowProgress;
        FBegun = true;
        return true;
    }
    ~TInternetAction()
    {
        // A refused Begin leaves FBegun false, so the action that is already running keeps its
        // flag, lock and progress window.
        if (!FBegun)
            return;
        const TInternetState state = ScriptHost().InternetState();
        if (*state.HTTPShowProgress)
            ScriptHost().CloseInternetProgress();
        if (FLocked)
            ScriptHost().EnableInteraction(true);
        *state.HTTPBusy = false;
    }

private:
    bool FBegun = false;
    bool FLocked = false;
};

std::unique_ptr<TVelHTTP> NewTransfer(quint8 Command, const QString& URL)
{
    auto t = std::make_unique<TVelHTTP>(Command);
    t->FURL = URL;
    t->FAgent = GetHTTPAgent();
    t->FReferrer = GetVariable(QStringLiteral("HTTPReferrer"));
    t->FUserName = GetVariable(QStringLiteral("HTTPUserID"));
    t->FPassword = GetVariable(QStringLiteral("HTTPUserPassword"));
    // Negative values become 0, and for 0 Execute leaves the client's own time-out in place.
    t->FTimeOut = quint32(std::max(IntVariable("HTTPTimeOut", 0), 0));
    t->FPort = IntVariable("HTTPPort", -1);
    return t;
}

// Handles events until the transfer is done; a halt (the publication closing) stops it.
void WaitForHTTPThread(TVelHTTP& Thread)
{
    // The wait sleeps until an event arrives; the empty call that Execute queues after setting
    // FDone is what wakes it at the end.
    while (!Thread.Done() && !ScriptHalted() && !QCoreApplication::closingDown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!Thread.Done())
        Thread.Abort();
    Thread.Join();
    // The last step, so the variable ends at what was received.
    Thread.DeliverProgress();
}

void RunTransfer(TVelHTTP& Thread)
{
    QString error;
    // Without a connection the thread is never started; the caller finds only the error text in
    // the transfer.
    if (!ConnectToInternet(error)) {
        Thread.FErrorStr = error.isEmpty() ? LoadNumberedText(344) : error;
        return;
    }
    Thread.Start();
    WaitForHTTPThread(Thread);
}

// The progress event of downloads (GUI thread, per block received).
void HTTPProgress(const QString& URL, qint64 Percent, bool& Abort)
{
    const bool show = *ScriptHost().InternetState().HTTPShowProgress;
    // The window appears with the first progress event, not when the action begins.
    if (show && !ScriptHost().InternetProgressShown()) {
        QString prompt = ScriptHost().LanguageText(LE_DownloadFile);
        prompt.replace(QStringLiteral("%s"), URL);
        ScriptHost().ShowInternetProgress(prompt, false);
    }
    // A script cancels by writing Cancel into the variable. That is checked before the variable is
    // written, or the new number would wipe out the request.
    if (TextEqualsNoCase(GetVariable(DownloadProgressVar), QStringLiteral("Cancel")))
        Abort = true;
    else if (show && !ScriptHost().UpdateInternetProgress(Percent))
        Abort = true;
    else
        SetVariable(DownloadProgressVar, QString::number(qAbs(Percent)));
}

} // namespace

QString GetHTTPAgent()
{
    const QString agent = GetVariable(QStringLiteral("HTTPAgent"));
    return agent.isEmpty() ? ScriptHost().PubTitle() : agent;
}

void HTTPDownload(const QString& URL, const QString& DestName, bool HideProgress, bool Async, bool ToFile)
{
    TInternetAction action;
    if (!action.Begin(Async, !HideProgress))
        return;
    // This also removes a Cancel left by an earlier download, which would stop the new one at its
    // first progress event.
    SetVariable(DownloadProgressVar, QStringLiteral("0"));
    std::unique_ptr<TVelHTTP> t = NewTransfer(2, URL);
    t->FToFile = ToFile;
    if (ToFile)
        t->FFileName = NativePath::ToNative(DestName);
    t->FOnProgress = [URL](qint64 Percent, bool& Abort) { HTTPProgress(URL, Percent, Abort); };
    RunTransfer(*t);
    // The variable gets whatever arrived, also after an error or a cancel.
    if (!ToFile)
        SetVariable(DestName, t->FPostDataStr);
    if (!t->FErrorStr.isEmpty())
        SetLastErrorVar(t->FErrorStr);
}

qint64 HTTPGetContentLength(const QString& URL, bool ShowErrors, bool Async)
{
    TInternetAction action;
    if (!action.Begin(Async, false))
        return -1;
    // Command 1 makes Execute ask for the headers only; command 2, used by the other services,
    // receives the body.
    std::unique_ptr<TVelHTTP> t = NewTransfer(1, URL);
    RunTransfer(*t);
    if (ShowErrors && !t->FErrorStr.isEmpty())
        SetLastErrorVar(t->FErrorStr);
    return t->FPostDataInt;
}

QString HTTPPost(const QString& URL, const QString& PostData, bool Async)
{
    TInternetAction action;
    if (!action.Begin(Async, false))
        return QString();
    std::unique_ptr<TVelHTTP> t = NewTransfer(2, URL);
    t->FRequestMethod = QStringLiteral("POST");
    t->FPostQuery = PostData;
    RunTransfer(*t);
    if (!t->FErrorStr.isEmpty())
        SetLastErrorVar(t->FErrorStr);
    return t->FPostDataStr;
}
