#pragma once
// The host of one started program: it holds the process and its main window, embeds that
// window inside a rectangle object when asked, polls every 500 ms for the program's end,
// then publishes the results in the script's variables and posts the close subroutine.

#include "platform/XDesktop.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QWindow;
class TVelloraObj;

enum TAppCloseMethods : quint8 {
    appNoClose,    // closing the host leaves the program running
    appForceClose, // closing the host ends the program
};

// 7 (minimised) for "Minimized", else 0 (hidden) for "Hidden", else 1 (normal).
int ShowModeFromOptions(const QString& Options);

class TApplicationForm : public QWidget {
    Q_OBJECT
public:
    // A host inside Parent's window (an embedding rectangle), or a hidden one without.
    explicit TApplicationForm(QWidget* Parent = nullptr);
    ~TApplicationForm() override;

    // Starts (or, with "RunOnce", attaches to) the program without waiting for its window;
    // true when it runs. With
    // ShellCommand, a name that is no file is a command line that /bin/sh -c runs whole.
    bool RunApp(const QString& FileName, const QString& Parameters, const QString& Options, bool Embed,
        bool ShowErrors, bool ShellCommand = false);
    // Looks for the main window while none is known; true when one is.
    bool LookForWindow();
    // The main window is mapped and takes input (a program attached to is taken as it is).
    bool WindowReady();
    // The program shows no sign of ever opening a window: it holds no X connection and has
    // no X client library loaded.
    bool ShowsNoWindow();
    // After the wait for the main window: embeds it or applies the show mode; false (text
    // 331 when ShowErrors) when an embedded program has no window.
    bool FinishStart(bool ShowErrors);
    // Shows the main window with a show mode of ShowModeFromOptions.
    void ActivateApp(int ShowMode);
    // True while the process runs.
    bool IsAppStillRunning() const;
    // Starts the 500 ms watch for the program's end.
    void StartWatching() { FTimer.start(); }
    // Ends the host with Method (the results published unless SkipCloseActions); the host
    // is deleted once control is back in the event loop.
    void CloseHost(TAppCloseMethods Method);
    // Places the host inside Obj (its line width left free) and the program's window in it.
    void PlaceInObject(TVelloraObj& Obj);
    // The main window of the process: the highest score of the Part's rules, X-wise.
    static TXWindow FindProcessMainWindow(std::int64_t Pid);

    qint32 IDNum = 0;
    TAppCloseMethods CloseMethod = appNoClose;
    QString ExeName;
    QString HostApp;
    QString AttachedObj;
    QString AppVar;
    QString AppOnCloseAction;
    std::int64_t ProcessID = 0;
    TXWindow AppWindow = 0;
    bool SkipCloseActions = false;
    // The start waits for the main window (embedding, an id variable, "LoadComplete", a show
    // mode to apply, a program attached to).
    bool WantsWindow = false;

protected:
    bool event(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;

private:
    void TimerTimer();
    // The work of a close: the program ended or released, the results published.
    void Finish(TAppCloseMethods Method);
    bool Embed();
    void PlaceAppWindow();
    void PublishResults(std::int32_t ExitCode);

    QTimer FTimer;
    QPointer<QWidget> FContainer;
    QPointer<QWindow> FForeign;
    bool FStartedHere = false;
    bool FAttached = false;
    bool FEmbed = false;
    int FShowMode = 1;
    bool FClosed = false;
};
