#pragma once
// TWorkForm, the publication window: one instance from start-up to the end of the process.
// Its life: creation (settings given their defaults, the embedded library opened, the
// publication read), showing, the first paint that starts the publication, the close query,
// closing, and destruction, which sets the process exit code.

#include "base/Global.h"
#include "base/Trace.h"
#include "objects/ObjMoveThread.h"
#include "objects/ObjectEvents.h"
#include "script/ActionEvaluator.h"
#include "script/SpecialVars.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QMouseEvent;
class QScrollBar;
class QTimer;
class QKeyEvent;
class QMoveEvent;
class QTime;
class TDdeServer;
class TInstanceChannel;
class TVelTrayIcon;
class TVelloraObj;
class TVelMenuItem;
class QMenu;
class QMenuBar;
class QUrl;


// Posts Action to the main window as message 1234; nothing for an empty Action.
void PostMainWindowAction(const QString& Action, quint8 SourceScriptID, quint8 Options);


class TPlayerHosts;
class TScriptHost;
class TWorkForm;
// The interpreter's host that reaches Form (RT_Main_ScriptHost.cpp).
std::unique_ptr<TScriptHost> MakeWorkFormHost(TWorkForm& Form);

class TWorkForm : public QWidget {
    Q_OBJECT
public:
    // How a new window starts: from the library of the publication, or only as far as a start
    // goes before it opens the library (the master page made, settings reset), for a
    // publication text to be read into it (the load benchmark).
    enum class TStart { FromLibrary, BeforeLibrary };
    // Runs FormCreate (or only PrepareStart); afterwards ApplicationTerminated() tells whether
    // the start failed or another instance took over.
    explicit TWorkForm(TStart Start = TStart::FromLibrary);
    // Runs FormDestroy.
    ~TWorkForm() override;

    void FormCreate();
    void FormShow();
    void FormPaint();
    // True when the window may close.
    bool FormCloseQuery();
    void FormClose();
    // The desktop session ends (SIGTERM): the window closes as for a system shutdown,
    // without asking whether to cancel a mail send.
    void EndSession();
    void FormDestroy();

    // Reads the publication entry: the title, the window size, the pages, the cursor files and
    // the extraction settings. False when the entry is missing or unreadable.
    // Error, when given, receives why the publication could not be read.
    bool LoadFromFile(const QString& FileName, QString* Error = nullptr);
    // Shows an error text (the target of ReportException).
    void GlobalError(const QString& Msg);
    // A copy-data message; only CD_NEWCOMMANDLINE (a second instance's parameters) is handled.
    void WMCopyData(quint32 Tag, const QByteArray& Data);

    // ---- Messages, keys and timers (RT_Main_Messages.cpp) ----
    // Message 1234: a deferred script, or with source 58 the subroutine it names.
    void ProcessAction(const TQueuedActionRec& Rec);
    // Message 1324: the deactivation script when Deactivate, else the activation script.
    void ProcessActivateAction(bool Deactivate);
    // Message 1325: the page change with page scripts.
    void ProcessPageChange(int PageNum);
    // The end of a user's size drag: the resize script once, when the size changed.
    void WMEndSize();
    // The application became active or inactive.
    void WMActivateApp(bool Active);
    // The screen's colour depth read again after a display change.
    void WMDisplayChange();
    // The desktop's settings changed: the printer falls back to the default one.
    void WMSettingChange();
    // True when the key was handled (short-cuts, help, page keys, Escape).
    bool FormShortCut(const QKeyEvent& Key);
    // The keyboard short-cut handler the window's input goes through (FormShortCut); the
    // pop-up menu commands detach it while their menu is up.
    std::function<bool(const QKeyEvent& Key)> OnShortCut;
    bool FormKeyDown(const QKeyEvent& Key);
    void IdleTimerTimer();
    // Now is the time of this tick (the clock unless a test gives one).
    void UpdateTimerTimer(const QTime& Now);
    // Restarts the idle interval when the idle timer runs.
    void ResetIdleCount();
    // Nested lock of user input: the first False locks, the matching last True unlocks.
    void EnableInteraction(bool Enable);
    // Announces DATESHORT, DATELONG, MONTH, MONTHNUM, DAY, DAYNUM and YEAR as changed.
    void BroadcastDateVariables();
    // Each non-empty line: "[Name]" sets the DDE item to the variable's value, any other
    // line runs as a script of its own (source 59).
    void VELLORADDESERVERExecuteMacro(const QString& Macro);
    void TrayIconClick();
    // The DDE item's text, as a client reads it.
    QString DdeItemText() const;

    // ---- Window shape, style, position and display (RT_Main_Window.cpp) ----
    // The page size and the window settings: style, frame, place, remembered position.
    void SetScreenSize(int W, int H);
    void SetWinStyle(TVelloraWindowProperties NewStyle);
    // Sizes the client area, also of a window that the user may not size.
    void ResizeClient(QSize Size);
    // The edge of a task bar that hides itself (0 left, 1 top, 2 right, 3 bottom); false when
    // the desktop tells of none. A seam: X11 desktops have no such report.
    static inline std::function<bool(int& Edge)> IsTaskbarAutoHide = [](int&) { return false; };
    // Restores (GetFlag) or saves the window position at PubWindowPosRegKey.
    void GetSetWindowPos(bool GetFlag);
    // The shape of W_CustomShape from CustomShapeFileName; false when the picture does not load.
    bool CreateCustomShapeRgn();
    void DeleteCustomShapeRgn();
    void SetPalette();
    // A page-sized picture when W or H is 0 or less; false when it cannot be made.
    bool CreateCompatibleBitmap(QImage& Bmp, int W, int H);
    QPoint PageOrigin() const;
    int PageWidth() const;
    int PageHeight() const;
    // Scrolls Control into view when the window scrolls, keeping the mouse cursor over the
    // same point of it; called whenever a control inside the window takes the focus.
    void AutoScrollInView(QWidget* Control);
    // While locked, the Print Screen key does nothing in the publication's windows.
    void DisablePrintScreenKey();
    void EnablePrintScreenKey();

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
    // Language element Index as the reader meets it: the publication's text, or for the dialog
    // buttons the player's English default when the publication sets none.
    QString LanguageText(int Index) const;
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
    // The interpreter's host while this window lives (RT_Main_ScriptHost.cpp).
    std::unique_ptr<TScriptHost> ScriptHostOfWindow;
    // The host of the objects, windows and command families while this window lives.
    std::unique_ptr<TPlayerHosts> PlayerHosts;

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
    // True when a variable change (message 1226) reaches anyone: a menu item or an object
    // of the page in view that hears it. The store asks before it makes an announcement.
    bool VarChangesHeard() const;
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

    // ---- Object information and properties (RT_Main_Objects.cpp) ----
    // The answer for an information keyword (ObjInfoTypeNames); empty with LastError set for
    // an unknown object or keyword.
    QString GetObjInfo(const QString& ObjName, const QString& InfoType);
    // PropType 1 fill, 2 line, 3 font, 4 text, 5 file.
    void SetObjProp(quint8 PropType, const QString& ObjName, const QString& Value1, const QString& Value2,
        const QString& Value3, const QString& Value4, const QString& Value5);
    // PropType 1 background, 2 show master page, 3 hide master page, 4 effect; PgNum 1..count-1.
    void SetPageProp(quint8 PropType, int PgNum, const QString& Value1, const QString& Value2,
        const QString& Value3, const QString& Value4, const QString& Value5);
    // An empty EffectName shows the change at once, without flicker.
    void ShowObject(const QString& ObjName, const QString& EffectName, const QString& EffectOptions, bool ShowIt);
    void EnableObject(const QString& ObjName, bool EnableIt);
    // X, Y in page coordinates.
    void MoveObj(const QString& ObjName, qint32 X, qint32 Y);
    void SizeObj(const QString& ObjName, qint32 W, qint32 H);
    // X, Y in Bknd's coordinates; -1 for W or H keeps the current size.
    void RepositionObj(TVelloraObj* Obj, TVelloraBackground* Bknd, qint32 X, qint32 Y, qint32 W, qint32 H,
        bool Sizing, int PgNum);
    void MoveObjPath(const QString& ObjName, const QString& Path, qint32 Speed, TPlayBackModes Mode,
        bool RestoreObjPos, bool CenterOffset, const QString& Subroutine, quint8 Options = 0);

    // ---- Object commands (RT_Main_ObjCommands.cpp) ----
    // The command ACommand (refresh, focus, window handle, front and back, and the commands of
    // the object's class) on the object named ObjName; results go into the variables that
    // Param1 or Param2 name. An unknown object sets LastError; any other failure is swallowed
    // and leaves LastError clear.
    void Obj_Command(const QString& ObjName, qint32 ACommand, const QString& Param1, const QString& Param2);

    // Closes the running publication and starts FileName in this window.
    void LoadExternalPub(const QString& FileName, bool ClearVars, bool CloseWins);

    // ---- Slide show, help and subroutine list (RT_Main_SlideShow.cpp) ----
    // Stops a running show first; shows the first page at once.
    void SlideShow_Start(const QString& APages, const QString& ASubroutine, int ADelay, bool ALoop,
        quint8 AOptions = 0);
    // Runs the show's subroutine when the show was running (not paused).
    void SlideShow_Stop();
    // Toggles between paused and running; resuming moves on at once.
    void SlideShow_Pause();
    // Shows the page named at Index of the show; false (with LastError) when there is none.
    bool SlideShow_Advance(int Index);
    void SlideshowTimerTimer();
    // The publication's help file at a topic, or its contents for an empty JumpID.
    void ShowPubHelp(const QString& JumpID);
    void InitSubroutineList();
    // The plug-ins the library carries and the modern packages beside the player (RT_Main_PlugIns.cpp).
    void LoadLegacyPlugInsFromLibrary();
    void LoadModernPlugIns();
    // Every page object, or those named Name, described as JSON for the plug-ins' queries.
    QStringList PlugInObjectDescriptions(const QString& Name);
    void GetSubroutineList(QStringList& Items) const;
    bool FindSubroutine(const QString& SubName) const;
    // The names of pages 1 to count - 1.
    void Page_CreateList(QStringList& Items) const;

    // ---- Menus (RT_Main_Menus.cpp) ----
    // The menu bar and the tray menu from what the publication text defined.
    void Menu_Create();
    void InitMenuItems();
    void Menu_Free();
    // Finds MenuID in the main menu, then in the tray menu.
    bool FindMenuItemByName(const QString& MenuID, TVelMenuItem*& Found) const;
    // 181 show, 182 hide, 183 enable, 184 disable the item MenuID.
    void Menu_Command(const QString& MenuID, int ACommand, const QString& Param1);
    // A variable changed: the items of both menus that hear it are told, depth first.
    void Menu_VarChanged(const QString& AVarName, const QString& AData);
    void CustomMenuEvent(TVelMenuItem* Item);
    QMenuBar* MainMenu = nullptr;
    QMenu* TrayMenu = nullptr;
    // The menu items that hear variable changes, made with the menus.
    QList<QPointer<TVelMenuItem>> FMenuVarListeners;

    // ---- Settings read from the publication text ----
    // ---- end of the settings read from the publication text ----

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    // The application's hook: every event of the process passes here first.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ObjClassCommand(TVelloraObj& Obj, bool InWindow, int PgNum, qint32 ACommand, const QString& Param1,
        const QString& Param2);
    // The surface of the current page; nullptr without pages.
    TVelloraBackground* ShownSurface() const;
    // Every field back to the default the creation gives it.
    void ResetSettings();
    void RunScript(const QString& Script, int Source, int Options, const QString& Sender);
    void SetExtractionFolder();
    void LoadCursors();
    bool HandOverToRunningInstance();
    // FormCreate in two steps: up to the library, false when there is no publication to
    // start; then the library and the publication in it.
    bool PrepareStart();
    void StartFromLibrary();
    // The text 236 message for a library or publication that cannot be read.
    // Detail says what is wrong; without it the text of the I/O error Code does.
    void ShowStartError(int Code, const QString& Detail);

    // Window messages and hooks (RT_Main_Messages.cpp).
    void WMMove();
    void WMSize(bool FromWindowSystem);
    void AppMessage(QObject* Watched, QEvent* Event, bool& Handled);
    void AppMinimize();
    // Announces each variable as changed (message 1226 with the bracketed name).
    void AnnounceVariables(std::initializer_list<const char*> Names);
    // Closes the window for a key or click (mouse exit, Escape), once per input.
    void CloseByInput();
    // Placement helpers (RT_Main_Window.cpp).
    void PlacePageContainer();
    // Shows the scroll bars the page container needs (when scrolling is on) and puts the
    // container at its place moved by the bars' positions.
    void UpdateScrollBars();
    void PlaceWindow(const QRect& WorkArea);
    // The frame rectangle of the normal (not maximised) window.
    QRect NormalFrameRect() const;
    // The frame the window manager gives the window, known before the window is first shown.
    QMargins ExpectedFrame();
    // The size hints and the window manager's hints for the frame properties in force: a
    // window without a sizing frame keeps its size.
    void ApplySizeLimits();
    void ApplyFrameHints();
    // The frame properties SetWinStyle applied last, and the smallest client size.
    TVelloraWindowProperties FFrameProperties;
    QSize FMinClientSize { 0, 0 };

    TInstanceChannel* FInstanceChannel = nullptr;
    TDdeServer* FDdeServer = nullptr;
    // Fires a moment after the last resize from the window system: the end of a size drag.
    QTimer* FEndSizeTimer = nullptr;
    // Resizes right after a change of the window state belong to that change, not to a drag.
    QElapsedTimer FStateChangeClock;
    // The client size a window without a sizing frame keeps.
    QSize FFixedClientSize;
    bool FPrintScreenLocked = false;
    // Scrolling of the window: its bars ("HorzScrollBar", "VertScrollBar"), whether it is on,
    // and where the page container stands when both bars are at 0.
    QScrollBar* FHorzScrollBar = nullptr;
    QScrollBar* FVertScrollBar = nullptr;
    bool FScrollBarsOn = false;
    QPoint FPageContainerOrigin;
    bool FClosePending = false;
    // Deferred page changes waiting while one of them is being made, in order.
    QList<int> FDeferredPages;
    bool FMakingDeferredPages = false;
    // Window timers, all disabled until the first paint; their ticks are the window's.
    QTimer* IdleTimer = nullptr;
    QTimer* UpdateTimer = nullptr;
    QTimer* SlideshowTimer = nullptr;
    // While another publication is loaded into this window, and what it keeps: 1 the old one
    // was full screen, 2 clear the variables, 4 close the floating windows.
    bool FReloading = false;
    // The close that another publication's load makes of the running one; any other close
    // during the load (a script of either publication ending it) ends the player.
    bool FClosingForReload = false;
    bool FEndingSession = false;
    quint8 FReloadOptions = 0;
    bool FFirstShow = true;
    bool FFirstPaint = true;
    bool FStartFailed = false;
};

// The one main window while it exists.
extern TWorkForm* WorkForm;

// Opens the help file's address with the desktop's handler; tests record the calls through it.
extern std::function<bool(const QUrl& Url)> OpenHelpUrlHook;

// False when the main window is not to be shown at start (a failed start, a hand-over to the
// running instance).
extern bool ApplicationShowMainForm;
// Set when the application is asked to end; ends the message loop when it runs.
void ApplicationTerminate();
bool ApplicationTerminated();
// The application's message loop, until ApplicationTerminate ends it.
void RunMessageLoop();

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

