#pragma once
// TWorkForm, the publication window: one instance from start-up to the end of the process.
// Its life: creation (settings given their defaults, the embedded library opened, the
// publication read), showing, the first paint that starts the publication, the close query,
// closing, and destruction, which sets the process exit code.

#include "shell/Global.h"
#include "shell/VLPageList.h"
#include "shell/VelloraDesigner.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMouseEvent;
class QTimer;
class TInstanceChannel;
class TVelTrayIcon;
class TVelloraObj;

// How the main window starts a publication-level script at once (Script, source code,
// option flags, sender name). Set to the script run; tests record the calls through it.
extern std::function<void(const QString& Script, int Source, int Options, const QString& Sender)>
    PlayActionScriptHook;

class TWorkForm : public QWidget {
    Q_OBJECT
public:
    // Runs FormCreate; afterwards ApplicationTerminated() tells whether the start failed or
    // another instance took over.
    TWorkForm();
    // Runs FormDestroy.
    ~TWorkForm() override;

    void FormCreate();
    void FormShow();
    void FormPaint();
    // True when the window may close.
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();

    // Reads the publication entry: the title, the window size, the pages, the cursor files and
    // the extraction settings. False when the entry is missing or unreadable.
    bool LoadFromFile(const QString& FileName);
    // Shows an error text (the target of ReportException).
    void GlobalError(const QString& Msg);
    // A copy-data message; only CD_NEWCOMMANDLINE (a second instance's parameters) is handled.
    void WMCopyData(quint32 Tag, const QByteArray& Data);

    // Settings and state, with the defaults the creation gives them.
    bool FSizeChanged = false;
    bool FSendingEMail = false;
    bool FDragging = false;
    QImage EffectBitmap;
    QRect PageRect;
    qint32 PrintCopies = 1;
    qint32 ColorCount = 0;
    QString EXEName;
    QString TempDir;
    QString PubTitle;
    QString PubAuthor;
    QString PubVersion;
    QString PubHelpFile;
    QString StartPassword;
    QString ExitPassword;
    QString AppCursorFileName, HotspotCursorFileName, DragCursorFileName, BusyCursorFileName;
    QString AlertBoxImageFileName, MessageBoxImageFileName, ExitBoxImageFileName;
    QString SMTPServerName;
    bool HTTPBusy = false;
    bool HTTPShowProgress = false;
    bool CurrentDirSetManually = false;
    bool SMTPServerSetManually = false;
    bool IECompatibilityChanged = false;
    bool IECompatibilityChangeAttempted = false;
    bool RemoveExtractedFileDir = false;
    bool UseUpdateTimer = true;
    bool AutoPalette = true;
    bool AllowESCToExit = true;
    bool AllowPageUpDown = true;
    bool ShowTrappedErrors = true;
    bool BypassPrinterDialog = false;
    bool NoCtrlAltDel = false;
    bool NoPrintScreen = false;
    bool ScreenAutoSize = false;
    bool Loading = true;
    TVelloraWindowStyles OldPubWindowStyle = W_Standard;
    TVelloraWindowStyles PubWindowStyle = W_Standard;
    TVelloraWindowProperties PubWindowProperties = { WP_Title, WP_Sizeable, WP_Moveable, WP_SysMenu, WP_Minimize };
    TVelloraWindowOrders PubWindowOrder = WO_Normal;
    TVelloraWindowPositions PubWindowStartPos = WP_Centered;
    QString PubWindowPosRegKey;
    qint32 FullScreenBkndColor = 0;
    QString CustomShapeFileName;
    qint32 CustomShapeTransColor = clDefault;
    QRegion CustomShapeRgn;
    LanguageElementArray LanguageElements;
    bool ExecutedStartupAction = false;
    bool IdleEventsOk = true;
    bool DoIdleEvent = false;
    QString IdleAction;
    qint32 IdleEventInterval = 60;
    QString StartUpAction, ShutDownAction, ActivateAction, DeactivateAction, PageChangeAction,
        SubroutineAction, ResizedAction;
    QStringList SubRoutineList;
    quint8 ExtractedFileOp = 132;
    QString ExtractedFileDir;
    TouchExit_Rec TouchExit;
    QPoint InitialWindowPos;
    qint32 OrigCtrlAltDelState = 0;
    QString ActiveObjectName;
    qint32 ImageCacheSize = 30;
    PSlideShowRec SlideShowData = nullptr;
    qint32 PageNumberOffset = 0;
    qint32 LinkedArticleCount = 0;
    QPoint MinWindowSize;
    TShutdownSourceTypes CloseCommandSource = SDS_Windows;

    // ---- Pages (the page container, surfaces and navigation) ----
    TVLPageList* PageList = nullptr;
    // The surface of the current page; unset until the first page change after loading.
    QPointer<TVelloraBackground> ActiveParent;
    // The surface of page 0.
    QPointer<TVelloraBackground> MasterParent;
    // Page indexes as decimal text, oldest first; recorded only while Enabled.
    struct TPageHistory {
        QStringList Items;
        bool Enabled = true;
    } PageHistory;
    TVelTrayIcon* TrayIcon = nullptr;

    void Page_Init(int PageNum);
    QString Page_GetUniqueName(const QString& RootName) const;
    void Page_SetMasterPageStatus(int Index);
    // PageNum must be a valid page index.
    void Page_Goto(int PageNum, bool ExecutePageActions);
    void Page_Show(int PageNum);
    void PageListPageChange(int Index, bool& AllowChange);
    void PageListPageChanged(int Index);
    bool Page_RepaintWithBuffer();
    void Page_Repaint();
    void Obj_BroadcastMessage(quint16 MsgNum, const QString& D1, const QString& D2, bool AllPages);
    void Page_MouseDown(QMouseEvent* Event);
    void Page_MouseUp(QMouseEvent* Event);
    void Page_MouseMove(QMouseEvent* Event);

    // ---- Objects ----
    // The object of the type code, owned and parented by AParent; nullptr for codes without
    // a class.
    TVelloraObj* Obj_Add(quint8 ObjType, QWidget* AParent);
    // Floating windows first (when asked), then the current page, then every other page from
    // page 0 up. PgNum is -1 for a floating window.
    bool FindObjByName(const QString& ObjName, TVelloraObj*& Obj, int& PgNum, TVelloraBackground*& Bknd,
        bool SearchWindows);
    TVelloraObj* FindObj(const QString& ObjName);
    void BadObjectName(const QString& ObjName);
    void GotoPageContainingObj(const QString& ObjName);

    // Closes the running publication and starts FileName in this window.
    void LoadExternalPub(const QString& FileName, bool ClearVars, bool CloseWins);

    // ---- Settings read from the publication text ----
    // ---- end of the settings read from the publication text ----

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Every field back to the default the creation gives it.
    void ResetSettings();
    void RunScript(const QString& Script, int Source, int Options, const QString& Sender);
    void SetExtractionFolder();
    void LoadCursors();
    bool HandOverToRunningInstance();
    // The text 236 message for a library or publication that cannot be read.
    void ShowStartError(int Code);

    TInstanceChannel* FInstanceChannel = nullptr;
    // Window timers, all disabled until the first paint; their ticks are the window's.
    QTimer* IdleTimer = nullptr;
    QTimer* UpdateTimer = nullptr;
    QTimer* SlideshowTimer = nullptr;
    // While another publication is loaded into this window, and what it keeps: 1 the old one
    // was full screen, 2 clear the variables, 4 close the floating windows.
    bool FReloading = false;
    quint8 FReloadOptions = 0;
    bool FFirstShow = true;
    bool FFirstPaint = true;
    bool FStartFailed = false;
};

// The one main window while it exists.
extern TWorkForm* WorkForm;

// The application's title (the publication's title once it is read, the executable's name
// before), used by the runtime's message boxes.
extern QString ApplicationTitle;
// False when the main window is not to be shown at start (a failed start, a hand-over to the
// running instance).
extern bool ApplicationShowMainForm;
// Set when the application is asked to end; ends the message loop when it runs.
void ApplicationTerminate();
bool ApplicationTerminated();

// The parameters handed to the publication, joined with CR (GetPublicationCommandLine at the
// start, a second instance's parameters after a hand-over).
extern QString PublicationParameters;
// The value of the variable CommandLine: the executable's path, then CR and the parameters
// when there are any.
QString CommandLineText();

// AppExitCode read as an integer: 0 when it is empty or not one.
int AppExitCodeValue(const QString& Text);
// The exit code the main window's destruction set.
extern int ProcessExitCode;

// With KAVORIN_TRACE=1 in the environment, the runtime writes what it did at the points tests
// watch (start mode, the first paint, hand-overs) to standard output, one line each.
bool TraceEnabled();
void TraceLine(const QString& Line);
