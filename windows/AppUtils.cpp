#include "windows/AppUtils.h"

#include "base/Global.h"
#include "objects/VelShapes.h"
#include "platform/ExternalPrograms.h"
#include "platform/NativePath.h"
#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "windows/AppForm.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cerrno>
#include <cstring>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

// The registered hosts in registration order, with their ids; ids are never reused.
struct TRegisteredHost {
    qint32 Id;
    QPointer<TApplicationForm> Host;
};
QList<TRegisteredHost> Hosts;
qint32 HostCounter = 8192;

bool HasWord(const QString& Options, const char* Word)
{
    return Options.contains(QLatin1String(Word), Qt::CaseInsensitive);
}

bool AllDigits(const QString& Text)
{
    return !Text.isEmpty() && std::all_of(Text.begin(), Text.end(), [](QChar c) { return c.isDigit(); });
}

// Resolves Program for a command and reports 332 when it cannot; with NeedWindow also 331
// when no main window is known, and a Wayland session's limit first.
bool ResolveForCommand(const QString& Program, TProgramRef& Ref, bool StartIfMissing, bool NeedWindow)
{
    ClearLastErrorVar();
    if (NeedWindow && !X11SessionOrError(false))
        return false;
    if (!ResolveProgram(Program, Ref, StartIfMissing)) {
        SetLastErrorVar(LoadNumberedText(332));
        return false;
    }
    if (NeedWindow && (!Ref.Window || !XDesktop::WindowExists(Ref.Window))) {
        SetLastErrorVar(LoadNumberedText(331));
        return false;
    }
    return true;
}

// How long a started program that talks to the X server may take to show its main window,
// how long one may take to show that it ever will, and how long a shown window has to
// settle before input reaches it.
constexpr int WindowWaitMs = 10000;
constexpr int NoWindowGraceMs = 300;
constexpr int SettleMs = 500;

// Lets the events in for about Ms, so pages, timers and scripts go on meanwhile.
void ProcessEventsFor(int Ms)
{
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits, with the events let in, until the program's main window is ready for input and
// SettleMs more, the program ends or shows that it opens no window, or its host goes (a
// script closed it meanwhile). Answers whether the host is still there.
bool WaitForMainWindow(const QPointer<TApplicationForm>& Host)
{
    QElapsedTimer clock;
    clock.start();
    while (Host && Host->IsAppStillRunning() && !QCoreApplication::closingDown()) {
        if (Host->WindowReady()) {
            ProcessEventsFor(SettleMs);
            break;
        }
        if (clock.elapsed() >= WindowWaitMs || (clock.elapsed() >= NoWindowGraceMs && Host->ShowsNoWindow()))
            break;
        ProcessEventsFor(20);
    }
    return Host != nullptr;
}

void PublishStart(const TApplicationForm& Host)
{
    SetVariable(Host.AppVar, QString::number(Host.IDNum));
    SetVariable(Host.AppVar + QStringLiteral(".ExitCode"), QString());
    SetVariable(Host.AppVar + QStringLiteral(".WinHandle"), QString::number(Host.AppWindow));
    // The process id is the handle of a process here.
    SetVariable(Host.AppVar + QStringLiteral(".ProcessHandle"), QString::number(Host.ProcessID));
    SetVariable(Host.AppVar + QStringLiteral(".ProcessID"), QString::number(Host.ProcessID));
}

} // namespace

qint32 RegisterHost(TApplicationForm* Host)
{
    Hosts << TRegisteredHost { ++HostCounter, Host };
    return HostCounter;
}

void UnregisterHost(TApplicationForm* Host)
{
    Hosts.removeIf([Host](const TRegisteredHost& R) { return R.Host == Host || !R.Host; });
}

TApplicationForm* FindHost(const QString& Key)
{
    if (Key.isEmpty())
        return nullptr;
    for (const TRegisteredHost& r : Hosts)
        if (r.Host && QString::number(r.Id) == Key)
            return r.Host;
    const QString file = NativePath::ExtractFileName(Key);
    for (qsizetype i = Hosts.size(); i-- > 0;)
        if (Hosts[i].Host
            && (TextEqualsNoCase(Hosts[i].Host->ExeName, file) || TextEqualsNoCase(Hosts[i].Host->AttachedObj, Key)))
            return Hosts[i].Host;
    return nullptr;
}

TApplicationForm* FindHostOfObject(const QString& ObjName)
{
    for (qsizetype i = Hosts.size(); i-- > 0;)
        if (Hosts[i].Host && !Hosts[i].Host->AttachedObj.isEmpty()
            && TextEqualsNoCase(Hosts[i].Host->AttachedObj, ObjName))
            return Hosts[i].Host;
    return nullptr;
}

bool X11SessionOrError(bool OwnWindows)
{
    // Qt's other platforms here draw off the screen (tests put in their own keyboards); only
    // Wayland's are on a screen that X cannot reach.
    const bool onWayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (!onWayland || (!OwnWindows && XDesktop::Available()))
        return true;
    SetLastErrorVar(QStringLiteral("This command needs an X11 session."));
    return false;
}

void CloseHostedPrograms()
{
    const QList<TRegisteredHost> hosts = std::exchange(Hosts, {});
    for (const TRegisteredHost& r : hosts) {
        if (!r.Host)
            continue;
        r.Host->SkipCloseActions = true;
        r.Host->CloseHost(r.Host->AttachedObj.isEmpty() ? appNoClose : appForceClose);
    }
}

qint32 RunProgram(const QString& ObjName, const QString& AppVar, const QString& FileName, const QString& Parameters,
    const QString& Options, const QString& OnCloseSub, bool ShowErrors, bool ShellCommand)
{
    if (ShowErrors)
        ClearLastErrorVar();
    // Another program's window inside a page is an X window.
    if (!ObjName.isEmpty() && !X11SessionOrError(false))
        return 0;
    const QString exeName = NativePath::ExtractFileName(FileName.trimmed().remove(u'"'));
    if (HasWord(Options, "RunOnce"))
        for (qsizetype i = Hosts.size(); i-- > 0;)
            if (Hosts[i].Host && TextEqualsNoCase(Hosts[i].Host->ExeName, exeName)) {
                Hosts[i].Host->ActivateApp(ShowModeFromOptions(Options));
                return 0;
            }
    TApplicationForm* host = nullptr;
    TVelloraObj* obj = nullptr;
    if (ObjName.isEmpty()) {
        host = new TApplicationForm();
    } else {
        if (FindHostOfObject(ObjName)) {
            SetLastErrorVar(LoadNumberedText(333).replace(QLatin1String("%s"), ObjName));
            return 0;
        }
        obj = ProgramHostObject(ObjName);
        if (!obj) {
            ReportBadProgramObject(ObjName);
            return 0;
        }
        host = new TApplicationForm(obj);
        host->AttachedObj = ObjName;
        host->CloseMethod = appForceClose;
        host->PlaceInObject(*obj);
    }
    host->ExeName = exeName;
    host->AppVar = AppVar;
    host->AppOnCloseAction = OnCloseSub;
    const bool runs = host->RunApp(FileName, Parameters, Options, obj != nullptr, ShowErrors, ShellCommand);
    if (!runs) {
        host->AppOnCloseAction.clear();
        host->AppVar.clear();
        host->CloseHost(appNoClose);
        return 0;
    }
    QPointer<TApplicationForm> started = host;
    if (HasWord(Options, "Wait")) {
        SetProgramWaitState(true);
        // The publication closing ends the wait too.
        while (started && started->IsAppStillRunning() && !ScriptHalted() && !QCoreApplication::closingDown())
            ProcessEventsFor(150);
        SetProgramWaitState(false);
        if (started)
            started->CloseHost(appNoClose);
        return 0;
    }
    const bool tracked = !AppVar.isEmpty() || !OnCloseSub.isEmpty() || obj;
    if (tracked) {
        // Registered and published at once: scripts may ask for it or close it while the
        // start waits for its window.
        host->IDNum = RegisterHost(host);
        if (!AppVar.isEmpty())
            PublishStart(*host);
        host->StartWatching();
    }
    if (host->WantsWindow && !WaitForMainWindow(started))
        return 0;
    if (!host->FinishStart(ShowErrors)) {
        // An embedded program without a window ends rather than run loose on the desktop.
        for (const char* field : { "", ".ExitCode", ".WinHandle", ".ProcessHandle", ".ProcessID" })
            if (!AppVar.isEmpty())
                SetVariable(AppVar + QLatin1String(field), QString());
        host->AppVar.clear();
        host->AppOnCloseAction.clear();
        host->CloseHost(appForceClose);
        return 0;
    }
    if (!tracked) {
        host->CloseHost(appNoClose);
        return 0;
    }
    if (auto* rect = qobject_cast<TVelloraRect*>(obj))
        rect->SetAppAttached(true);
    if (!AppVar.isEmpty() && GetVariable(AppVar) == QString::number(host->IDNum))
        SetVariable(AppVar + QStringLiteral(".WinHandle"), QString::number(host->AppWindow));
    return host->IDNum;
}

bool FindProcessByFileName(const QString& FileName, std::int64_t& ProcessID)
{
    const QString file = NativePath::ExtractFileName(FileName);
    if (file.isEmpty())
        return false;
    for (const ExternalPrograms::TProcessEntry& e : ExternalPrograms::ProcessList())
        if (TextEqualsNoCase(e.FileName, file) && ExternalPrograms::IsRunning(e.ProcessID)) {
            ProcessID = e.ProcessID;
            return true;
        }
    return false;
}

bool ResolveProgram(const QString& Program, TProgramRef& Ref, bool StartIfMissing)
{
    Ref = TProgramRef();
    if (Program.isEmpty())
        return false;
    if (TApplicationForm* host = FindHost(Program)) {
        host->LookForWindow();
        Ref.Host = host;
        Ref.Window = host->AppWindow;
        Ref.ProcessID = host->ProcessID;
        return true;
    }
    if (AllDigits(Program))
        return false;
    std::int64_t pid = 0;
    if (FindProcessByFileName(Program, pid)) {
        Ref.ProcessID = pid;
        Ref.Window = TApplicationForm::FindProcessMainWindow(pid);
        return Ref.Window != 0;
    }
    if (!StartIfMissing)
        return false;
    // A temporary host starts it and lets it go on running.
    QPointer<TApplicationForm> host = new TApplicationForm();
    const bool started = host->RunApp(Program, QString(), QStringLiteral("LOADCOMPLETE"), false, false)
        && WaitForMainWindow(host) && host->FinishStart(false);
    if (!host)
        return false;
    if (started) {
        Ref.ProcessID = host->ProcessID;
        Ref.Window = host->AppWindow;
    }
    host->CloseHost(appNoClose);
    return started && Ref.Window != 0;
}

bool ResolveProgram(const QString& Program, TXWindow& Window, bool StartIfMissing)
{
    TProgramRef ref;
    const bool found = ResolveProgram(Program, ref, StartIfMissing);
    Window = ref.Window;
    return found;
}

void CloseProgram(const QString& Program, const QString& Options)
{
    TProgramRef ref;
    if (!ResolveForCommand(Program, ref, false, false))
        return;
    if (HasWord(Options, "RequestClose")) {
        if (!X11SessionOrError(false))
            return;
        if (!ref.Window || !XDesktop::WindowExists(ref.Window)) {
            SetLastErrorVar(LoadNumberedText(331));
            return;
        }
        if (!ref.Host || ref.Host->AttachedObj.isEmpty())
            XDesktop::RaiseWindow(ref.Window);
        if (!XDesktop::RequestClose(ref.Window)) {
            SetLastErrorVar(LoadNumberedText(331));
            return;
        }
        // The program has a moment to handle the request, as a sent message would wait.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000 && XDesktop::WindowExists(ref.Window) && ExternalPrograms::IsRunning(ref.ProcessID))
            QThread::msleep(20);
        return;
    }
    if (ref.Host)
        ref.Host->CloseHost(appForceClose);
    else if (!ExternalPrograms::Terminate(ref.ProcessID))
        SetLastErrorVar(QString::fromLocal8Bit(std::strerror(errno)));
}

bool IsProgramRunning(const QString& Program)
{
    TProgramRef ref;
    return ResolveProgram(Program, ref, false) && (!ref.ProcessID || ExternalPrograms::IsRunning(ref.ProcessID));
}

void SendProgramMenuCommand(const QString& Program, const QString& MenuPath)
{
    if (MenuPath.isEmpty()) {
        ClearLastErrorVar();
        return;
    }
    TProgramRef ref;
    if (!ResolveForCommand(Program, ref, true, false))
        return;
    // The X server knows nothing of another program's menus.
    SetLastErrorVar(LoadNumberedText(334));
}

void DropFilesOnProgram(const QString& Program, const QString& Files)
{
    if (Files.isEmpty()) {
        ClearLastErrorVar();
        return;
    }
    TProgramRef ref;
    if (!ResolveForCommand(Program, ref, true, false) || !X11SessionOrError(false))
        return;
    QStringList files;
    for (const QString& f : Files.split(u'|', Qt::SkipEmptyParts))
        files << QFileInfo(NativePath::ToNative(f)).absoluteFilePath();
    if (!ref.Window || !XDesktop::AcceptsDrops(ref.Window) || !XDesktop::DropFiles(ref.Window, files))
        SetLastErrorVar(LoadNumberedText(335));
}

namespace {

// A program's window as the position commands see it: the outer rectangle of a window on
// the desktop (its frame included), the window itself when it is embedded in a page.
bool ProgramWindowRect(const TProgramRef& Ref, QRect& Rect)
{
    const bool embedded = Ref.Host && !Ref.Host->AttachedObj.isEmpty();
    return embedded ? XDesktop::WindowRect(Ref.Window, Rect) : XDesktop::OuterRect(Ref.Window, Rect);
}

} // namespace

void SetProgramWindowPos(const QString& Program, qint32 X, qint32 Y, qint32 W, qint32 H)
{
    TProgramRef ref;
    QRect r;
    if (!ResolveForCommand(Program, ref, false, true))
        return;
    if (!ProgramWindowRect(ref, r)) {
        SetLastErrorVar(LoadNumberedText(331));
        return;
    }
    const qint32 w = W == -1 ? r.width() : W;
    const qint32 h = H == -1 ? r.height() : H;
    const QRect work = XDesktop::WorkArea();
    const qint32 x = X == -1 ? work.left() + work.width() / 2 - w / 2 : X;
    const qint32 y = Y == -1 ? work.top() + work.height() / 2 - h / 2 : Y;
    const QRect target(x, y, W == -1 ? -1 : w, H == -1 ? -1 : h);
    const bool embedded = ref.Host && !ref.Host->AttachedObj.isEmpty();
    if (!(embedded ? XDesktop::MoveWindow(ref.Window, target) : XDesktop::MoveOuter(ref.Window, target)))
        SetLastErrorVar(LoadNumberedText(331));
}

bool GetProgramWindowPos(const QString& Program, QRect& Rect)
{
    TProgramRef ref;
    if (!ResolveForCommand(Program, ref, false, true))
        return false;
    if (!ProgramWindowRect(ref, Rect)) {
        SetLastErrorVar(LoadNumberedText(331));
        return false;
    }
    return true;
}

void ProgramToFront(const QString& Program, bool Front)
{
    TProgramRef ref;
    if (!ResolveForCommand(Program, ref, false, true))
        return;
    if (!(Front ? XDesktop::RaiseWindow(ref.Window) : XDesktop::LowerWindow(ref.Window)))
        SetLastErrorVar(LoadNumberedText(331));
}

void EnableProgram(const QString& Program, bool Enable)
{
    TProgramRef ref;
    if (!ResolveForCommand(Program, ref, false, true))
        return;
    if (!XDesktop::EnableWindow(ref.Window, Enable))
        SetLastErrorVar(LoadNumberedText(331));
}
