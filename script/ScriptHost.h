#pragma once
// The running player as the interpreter sees it. The interpreter and its families reach the
// main window, its pages, its objects and the user only through this interface; the main
// window installs its implementation at start-up, and the interpreter's tests install a small
// fake. Without a host every member answers as a player with no publication open would.

#include "base/Global.h"
#include "script/ActionManager.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

class TActionEval;
class QObject;
class QWidget;

// The publication's interface texts the internet commands use (LanguageText).
inline constexpr int LE_Ok = 0, LE_Cancel = 1, LE_InternetError = 16, LE_SendEMail = 29, LE_MailServer = 30,
                     LE_DownloadFile = 33;

// The state of internet actions, the main window's or the host's own.
struct TInternetState {
    bool* HTTPBusy;          // an internet action (mail or classic transfer) runs
    bool* HTTPShowProgress;  // it shows the progress window
    bool* SendingEMail;
    QString* SMTPServerName;
    bool* SMTPServerSetManually;
};

// How a call of a plug-in's command went.
enum class TPlugInCall { NotAvailable, Failed, Done };

class TScriptHost {
public:
    virtual ~TScriptHost() = default;

    // ---- Pumping and halting ----
    // A run gave the window system its turn: the publication is not idle.
    virtual void ScriptPumped() { }
    // Whether a held Escape key may end a run that suspends event handling.
    virtual bool EscapeMayInterrupt() { return false; }
    // Peeks for a pending Escape key press (false when none can be seen).
    virtual bool EscapePending();
    // Scripting starts again (a publication is loaded or closed): what old runs left open
    // on the screen goes.
    virtual void ScriptingReset() { }
    // A Delay lets the reader click and type meanwhile (Enable) or not.
    virtual void EnableInteraction(bool Enable) { }
    // The script's Exit: closes the publication as the script's own request.
    virtual void CloseByScript() { }
    // The player is ending: waits end early.
    virtual bool ApplicationTerminated() { return false; }

    // ---- The publication ----
    // The publication's subroutine script.
    virtual QString SubroutineText() { return QString(); }
    // The executable the publication is read from (empty: the player's own).
    virtual QString ExecutableName() { return QString(); }
    // The player's command line: its executable, then "\r" and the publication's parameters.
    virtual QString CommandLine();
    // Text Index of the publication's language texts (buttons, titles); empty when unset.
    virtual QString LanguageText(int Index) { return QString(); }
    virtual QString PubTitle() { return QString(); }
    // The pictures of the alert and exit boxes (empty: the standard ones).
    virtual QString AlertBoxImage() { return QString(); }
    virtual QString ExitBoxImage() { return QString(); }

    // ---- The page objects ----
    // The object whose script runs (the special variable Self).
    virtual QString ActiveObjectName() { return QString(); }
    virtual void SetActiveObjectName(const QString& Name) { }
    // Whether an object listens for variable changes.
    virtual bool VarChangesHeard() const { return false; }
    // Sends a runtime message to every object of the current page.
    virtual void BroadcastToObjects(quint16 MsgNum, const QString& D1, const QString& D2) { }

    // ---- The window and the pages, as the special variables read and change them ----
    // The main window (its place, size, state, title and screen); nullptr without one.
    virtual QWidget* MainWindow() { return nullptr; }
    // Gives the main window's client area a new size, also to a window the user may not size.
    virtual void ResizeMainWindow(QSize ClientSize);
    virtual TVelloraWindowOrders PubWindowOrder() { return WO_Normal; }
    virtual void SetPubWindowOrder(TVelloraWindowOrders Order) { }
    // Where the window opens next time (the script moved it).
    virtual QPoint InitialWindowPos() { return QPoint(); }
    virtual void SetInitialWindowPos(QPoint Pos) { }
    // The title of the window and of its tray icon.
    virtual void SetPubTitle(const QString& Title) { }
    // Pages counted with the master page 0; the page the next change lands on.
    virtual int PageListCount() { return 0; }
    virtual int NextPageIndex() { return 0; }
    // The caption of page Index, empty when there is none.
    virtual QString PageCaption(int Index) { return QString(); }
    // The size of the pages' area and of the page rectangle; the change of both.
    virtual QSize PubSize() { return QSize(0, 0); }
    virtual QSize PageSize() { return PubSize(); }
    virtual void SetPubSize(int Width, int Height) { }
    // The script the publication runs when its window was resized.
    virtual QString ResizedScript() { return QString(); }
    virtual int PageNumberOffset() { return 0; }
    virtual void SetPageNumberOffset(int Offset) { }
    // The mail server; one set by a script is kept over the publication's.
    virtual QString SMTPServerName() { return QString(); }
    virtual void SetSMTPServerName(const QString& Name) { }
    // A script set the current folder (True) or gave it back to the publication.
    virtual void SetCurrentDirSetManually(bool Manually) { }
    virtual QString PubAuthor() { return QString(); }
    virtual QString PubVersion() { return QString(); }
    virtual int ColorCount() { return 0; }
    // The publication's temporary folder (empty: the user's).
    virtual QString TempDir() { return QString(); }

    // ---- Asking the user ----
    // Whether errors a script traps are also shown to the user (ShowErrors).
    virtual bool ShowTrappedErrors() { return false; }
    virtual void SetShowTrappedErrors(bool Show) { }
    // A message box with the buttons given as "A|B"; answers the button's number from 1,
    // 0 when there is nobody to ask.
    virtual int AskUser(const QString& Title, const QString& Prompt, const QString& Buttons, const QString& Image)
    {
        return 0;
    }

    // ---- Internet actions ----
    virtual TInternetState InternetState();
    // Posts Script to Owner (the main window of a background job) as a deferred script
    // (message 1234) with no option flags.
    virtual void PostScript(QObject* Owner, const QString& Script, quint8 Source) { }
    // The progress window shared by mail and downloads. Update answers false when the user
    // asked to cancel (or the publication stops), true without a window.
    virtual bool InternetProgressShown() { return false; }
    virtual void ShowInternetProgress(const QString& Prompt, bool ShowBar) { }
    virtual bool UpdateInternetProgress(qint64 Value) { return true; }
    virtual void CloseInternetProgress() { }
    // Asks the user for the mail server, offering Current; empty when cancelled or nobody
    // is asked.
    virtual QString AskMailServer(const QString& Current) { return QString(); }

    // ---- Plug-ins ----
    // A command of a legacy plug-in (Group's format AGF_External) or of a modern one; a
    // failed modern call leaves its text in ErrorText.
    virtual TPlugInCall CallPlugInAction(TActionEval& Run, ActionGroupPtr Group, ActionPtr Action,
        const QStringList& Params);
    // The plug-in registry runs it unless a host takes it over.
    virtual TPlugInCall ExecuteModernAction(TActionEval& Run, ActionGroupPtr Group, ActionPtr Action,
        const QStringList& Params, QString& ErrorText);

    // ---- What legacy plug-ins ask of the player ----
    // The labels of the publication's subroutine script.
    virtual QStringList SubroutineNames() { return QStringList(); }
    // The window id a script is given for the object Name; 0 when there is none.
    virtual quint32 ObjectWindowHandle(const QString& Name) { return 0; }
    // The page named PageName rendered off screen; a null picture for an unknown page.
    virtual QImage RenderPageOffScreen(const QString& PageName) { return QImage(); }

    // ---- Modern plug-ins' page side (the plug-in host bridge asks) ----
    // The publication's project data for a plug-in: 0 with its schema version and document, 4
    // when the publication holds none for it, 6 without a publication window.
    virtual qint32 PlugInProjectData(const QString& PluginId, quint32& SchemaVersion, QString& DocumentJson)
    {
        return 6;
    }
    // Page objects described for plug-ins, each a JSON object text: all of them for an empty
    // Name, else those of that name.
    virtual QStringList PlugInObjectDescriptions(const QString& Name) { return QStringList(); }
    // A plug-in raised an event of its control ObjectName: true when the object's event
    // script was found (and, when not empty, started).
    virtual bool RaisePlugInControlEvent(const QString& PluginId, const QString& ObjectName, const QString& EventId,
        const QString& EventJson)
    {
        return false;
    }
    // Tells plug-in PluginId that each of its controls on the open windows exists (Active) or goes.
    virtual void AnnouncePlugInControls(const QString& PluginId, bool Active) { }
};

// The publication's alert: Text under its error title, with its OK button and alert picture.
void ShowPubAlert(const QString& Text);

// The installed host, or one that stands for no player at all.
TScriptHost& ScriptHost();
// Installs Host (nullptr: none); the caller keeps it alive while it is installed.
void SetScriptHost(TScriptHost* Host);
