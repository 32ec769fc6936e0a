/*
 * Turns a name, parameters and option words into a running process, then follows that process to
 * its end. RunApp picks the way to start it and records the choices as flags; the caller polls
 * WindowReady and ShowsNoWindow while WantsWindow is set, then calls FinishStart, which embeds the
 * window or applies the show mode. ProcessID and AppWindow are the state shared by these steps,
 * and 0 in either means none is known. Timer, caller and destructor all end in Finish, which
 * FClosed keeps to a single run.
 */
#include "windows/AppForm.h"

#include "base/Global.h"
#include "base/RuntimeMessages.h"
#include "objects/VelloraObjects.h"
#include "platform/ExternalPrograms.h"
#include "platform/NativePath.h"
#include "script/Vars.h"
#include "windows/AppUtils.h"

#include <QPainter>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QWindow>

namespace {

// A plain substring test: "runonce,hidden" holds both RunOnce and Hidden, and no separator between
// words is needed.
bool HasWord(const QString& Options, const char* Word)
{
    return Options.contains(QLatin1String(Word), Qt::CaseInsensitive);
}

// Where a program or document without a folder is: the publication's folders first, then
// PATH (programs only); the name as it stands when it is nowhere.
QString LocateFile(const QString& Name, bool& Found)
{
    Found = true;
    if (Name.contains(u'/'))
        return QFileInfo::exists(Name) ? QFileInfo(Name).absoluteFilePath() : Name;
    for (const QString& folder : ProgramSearchFolders()) {
        const QString path = QDir(folder).filePath(Name);
        // An empty folder would make the path relative to the working directory, which counts only
        // under the condition after this loop.
        if (!folder.isEmpty() && QFileInfo::exists(path))
            return path;
    }
    if (QFileInfo::exists(Name) && CurrentDirSetByScript())
        return QFileInfo(Name).absoluteFilePath();
    const QString inPath = ExternalPrograms::FindInPath(Name);
    Found = !inPath.isEmpty();
    return Found ? inPath : Name;
}

} // namespace

int ShowModeFromOptions(const QString& Options)
{
    if (HasWord(Options, "Minimized"))
        return 7;
    if (HasWord(Options, "Hidden"))
        return 0;
    return 1;
}

TApplicationForm::TApplicationForm(QWidget* Parent) : QWidget(Parent)
{
    FTimer.setInterval(500);
    connect(&FTimer, &QTimer::timeout, this, &TApplicationForm::TimerTimer);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    if (!Parent)
        hide();
}

TApplicationForm::~TApplicationForm()
{
    // Covers a host deleted without CloseHost, for instance along with its parent widget; the
    // CloseMethod set beforehand then decides whether the program ends.
    if (!FClosed)
        Finish(CloseMethod);
}

bool TApplicationForm::RunApp(const QString& FileName, const QString& Parameters, const QString& Options, bool Embed,
    bool ShowErrors, bool ShellCommand)
{
    const QString name = FileName.trimmed();
    if (name.isEmpty())
        return false;
    QString program;
    QStringList args;
    QString bare = name;
    bare.remove(u'"');
    // Tested on the name as given, because a trailing separator marks a folder even when nothing
    // exists at that path.
    const bool folderName = !bare.isEmpty() && NativePath::IsSeparator(bare.back());
    bool found = false;
    const QString file = LocateFile(NativePath::ToNative(bare), found);
    const QFileInfo info(file);
    // Only a command that names no program file is a command line for the shell.
    const bool shellLine = ShellCommand && !info.exists();
    if (shellLine) {
        program = QStringLiteral("/bin/sh");
        // Takes the name with its quotes, not the bare one, since the shell splits the line
        // itself: "my tool" in quotes plus -v must reach it as two words.
        args = { QStringLiteral("-c"), Parameters.isEmpty() ? name : name + u' ' + Parameters };
    } else if (folderName || info.isDir()) {
        program = QStringLiteral("xdg-open");
        ExeName = program;
        args = { info.absoluteFilePath() };
    } else if (info.exists() && !(info.isFile() && info.isExecutable())) {
        // A document opens with the desktop's handler for its type.
        program = QStringLiteral("xdg-open");
        const QString ext = info.suffix().toUpper();
        // HTML goes as a file URL, other documents as a plain path. A file with its executable bit
        // set never gets here and is run directly, whatever its suffix.
        args = { ext == u"HTML" || ext == u"HTM" ? QUrl::fromLocalFile(info.absoluteFilePath()).toString()
                                                : info.absoluteFilePath() };
    } else {
        program = file;
        args = ExternalPrograms::SplitParameters(Parameters);
    }
    HostApp = program;
    if (program == u"xdg-open" && ExternalPrograms::FindInPath(program).isEmpty()) {
        // Without the desktop's opener, Qt's: the document opens, but nothing can be tracked.
        if (QDesktopServices::openUrl(QUrl::fromUserInput(args.value(0))))
            return true;
        if (ShowErrors)
            SetLastErrorVar(QStringLiteral("No program opens %1.").arg(args.value(0)));
        return false;
    }
    std::int64_t pid = 0;
    // A shell line is never attached to: its program is /bin/sh, and the match by file name would
    // pick up an unrelated shell.
    const bool attached = HasWord(Options, "RunOnce") && !shellLine && FindProcessByFileName(program, pid);
    if (attached) {
        ProcessID = pid;
    } else {
        QString error;
        ProcessID = ExternalPrograms::Start(program, args, QString(), error);
        if (!ProcessID) {
            if (ShowErrors)
                SetLastErrorVar(error);
            return false;
        }
        // Marks the process as this host's to release and to ask for an exit code; an attached one
        // gets neither.
        FStartedHere = true;
    }
    FShowMode = ShowModeFromOptions(Options);
    FAttached = attached;
    FEmbed = Embed;
    // With no options, no variable and no embedding this stays false and the start returns without
    // a wait; "Hidden" alone makes it true, as the mode can only be applied to a window.
    WantsWindow = Embed || (!AppVar.isEmpty() && !shellLine) || HasWord(Options, "LoadComplete") || attached
        || FShowMode != 1;
    if (WantsWindow)
        LookForWindow();
    return true;
}

bool TApplicationForm::LookForWindow()
{
    // A window that went stays known when there is no other, so commands report it gone.
    if (ProcessID && (!AppWindow || !XDesktop::WindowExists(AppWindow)))
        if (const TXWindow found = FindProcessMainWindow(ProcessID))
            AppWindow = found;
    return AppWindow != 0;
}

bool TApplicationForm::WindowReady()
{
    if (FAttached)
        return true;
    // Searched again each time: a helper window may come before the one that shows.
    AppWindow = ProcessID ? FindProcessMainWindow(ProcessID) : 0;
    return AppWindow && XDesktop::WindowShown(AppWindow);
}

bool TApplicationForm::ShowsNoWindow()
{
    // An attached program's window is looked for once; a started one that neither talks to
    // the X server nor loads its client library opens no window.
    return FAttached
        || (XDesktop::HasConnection(ProcessID) != true && !ExternalPrograms::LoadsLibrary(ProcessID, "libxcb.so")
            && !ExternalPrograms::LoadsLibrary(ProcessID, "libX11.so"));
}

bool TApplicationForm::FinishStart(bool ShowErrors)
{
    // Needed when no wait took place or it ran out, as AppWindow may still be 0 then.
    LookForWindow();
    if (FEmbed) {
        if (!AppWindow || !Embed()) {
            if (ShowErrors)
                SetLastErrorVar(LoadNumberedText(331));
            return false;
        }
    } else if (FAttached || (AppWindow && FShowMode != 1)) {
        ActivateApp(FShowMode);
    }
    return true;
}

TXWindow TApplicationForm::FindProcessMainWindow(std::int64_t Pid)
{
    // Windows that show come before hidden helpers; one that takes drops before the others.
    TXWindow best = 0;
    // Starts below the lowest score, so a lone hidden window scoring 0 is still returned rather
    // than none.
    int bestScore = -1;
    const QList<TXWindow> windows = XDesktop::ProcessWindows(Pid);
    // Runs from the end with a strict comparison, so among equal scores the later window in the
    // list wins. Scores 4, 6, 0 in list order are met as 0, 6, 4, and the middle one is kept.
    for (qsizetype i = windows.size(); i-- > 0;) {
        QRect r;
        const int score = (XDesktop::WindowRect(windows[i], r) && r.width() > 1 ? 4 : 0)
            + (XDesktop::AcceptsDrops(windows[i]) ? 2 : 0);
        if (score > bestScore) {
            best = windows[i];
            bestScore = score;
        }
    }
    return best;
}

bool TApplicationForm::Embed()
{
    FForeign = QWindow::fromWinId(WId(AppWindow));
    if (!FForeign)
        return false;
    // The container becomes a child of this host and takes ownership of the foreign window, which
    // is why Finish has to detach that window before the host is deleted.
    FContainer = QWidget::createWindowContainer(FForeign, this);
    FContainer->setFocusPolicy(Qt::StrongFocus);
    PlaceAppWindow();
    FContainer->show();
    FForeign->show();
    return true;
}

void TApplicationForm::PlaceAppWindow()
{
    // The program's border lies just outside the host.
    if (FContainer)
        FContainer->setGeometry(-1, -1, width() + 2, height() + 2);
}

void TApplicationForm::PlaceInObject(TVelloraObj& Obj)
{
    // The host lies inside the outline: with a line width of 3, a 100 by 60 object gives a host at
    // 3,3 of 94 by 54. A change of size reaches the program's window through resizeEvent.
    const int l = Obj.LineWidth();
    QPalette p = palette();
    p.setColor(QPalette::Window, ObjColor(Obj.FillColor()));
    setPalette(p);
    setGeometry(l, l, Obj.width() - 2 * l, Obj.height() - 2 * l);
    show();
}

void TApplicationForm::ActivateApp(int ShowMode)
{
    if (!AppWindow)
        return;
    if (ShowMode == 0)
        XDesktop::HideWindow(AppWindow);
    else if (ShowMode == 7)
        XDesktop::IconifyWindow(AppWindow);
    else
        XDesktop::ActivateWindow(AppWindow);
}

bool TApplicationForm::IsAppStillRunning() const
{
    return ProcessID && ExternalPrograms::IsRunning(ProcessID);
}

void TApplicationForm::TimerTimer()
{
    if (IsAppStillRunning())
        return;
    // The process is already gone, so appNoClose merely says there is nothing to end; Finish still
    // fetches the exit code.
    CloseHost(appNoClose);
}

void TApplicationForm::CloseHost(TAppCloseMethods Method)
{
    if (FClosed)
        return;
    Finish(Method);
    hide();
    // Deferred because the call may come from this object's own timer slot, or from a caller that
    // still holds the pointer.
    deleteLater();
}

void TApplicationForm::Finish(TAppCloseMethods Method)
{
    // Set first, so a CloseHost reached during the steps below returns at once and the destructor
    // does not publish a second time.
    FClosed = true;
    FTimer.stop();
    // Before the results go out, so lookups by id or name no longer find a host that is closing.
    UnregisterHost(this);
    CloseMethod = Method;
    std::int32_t exitCode = 0;
    if (ProcessID) {
        // Read once, before Terminate: a program ended here, or left running, publishes exit code
        // 0, and only one that ended by itself has its code read. That read comes before Release.
        const bool running = IsAppStillRunning();
        if (running && CloseMethod == appForceClose)
            ExternalPrograms::Terminate(ProcessID);
        else if (!running && FStartedHere)
            exitCode = ExternalPrograms::ExitCode(ProcessID);
        if (FStartedHere)
            ExternalPrograms::Release(ProcessID);
    }
    if (!SkipCloseActions)
        PublishResults(exitCode);
    // The program's window, when it outlives the host, goes back to the desktop.
    if (FForeign && XDesktop::WindowExists(AppWindow))
        FForeign->setParent(nullptr);
}

void TApplicationForm::PublishResults(std::int32_t ExitCode)
{
    // The variable itself is emptied last: once a script sees P empty, P.ExitCode already holds
    // the result, such as 3. A failed start clears both names beforehand, so nothing is published
    // or posted for it.
    if (!AppVar.isEmpty()) {
        SetVariable(AppVar + QStringLiteral(".ExitCode"), QString::number(ExitCode));
        for (const char* field : { ".WinHandle", ".ProcessHandle", ".ProcessID" })
            SetVariable(AppVar + QLatin1String(field), QString());
        SetVariable(AppVar, QString());
    }
    if (!AppOnCloseAction.isEmpty())
        PostProgramCloseSubroutine(AppOnCloseAction);
}

bool TApplicationForm::event(QEvent* Event)
{
    if (Event->type() == QEvent::Type(WM_OBJ_ATTACHED)) {
        auto& message = static_cast<TRuntimeMessageEvent&>(*Event);
        if (message.LParam.toInt() == 4) {
            // The object is looked up again by name each time rather than kept as a pointer; if it
            // is gone, the host stays where it was.
            if (TVelloraObj* obj = ProgramHostObject(AttachedObj))
                PlaceInObject(*obj);
        } else if (message.LParam.toInt() == 5) {
            // The page is painted off screen: the program's window shows there as it is now.
            auto* canvas = reinterpret_cast<QPainter*>(message.WParam.value<quintptr>());
            if (canvas && AppWindow && FContainer) {
                const QImage shows = XDesktop::WindowImage(AppWindow);
                if (!shows.isNull())
                    canvas->drawImage(pos() + FContainer->pos(), shows);
            }
        }
        return true;
    }
    return QWidget::event(Event);
}

void TApplicationForm::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    PlaceAppWindow();
}

void TApplicationForm::focusInEvent(QFocusEvent* Event)
{
    QWidget::focusInEvent(Event);
    // Qt's focus ends at this widget; the keyboard reaches the embedded program only once its own
    // X window is activated.
    if (AppWindow && FContainer)
        XDesktop::ActivateWindow(AppWindow);
}
