/*
 * Runs the main window's life, from finding the publication to the process's exit code.
 * PrepareStart resets the settings and makes the master page, then StartFromLibrary opens the
 * library, reads the publication and prepares menus, plug-ins and objects. The first show calls
 * FormShow, and the first paint queues FormPaint, which starts timers and page events. Closing
 * goes through FormCloseQuery, which may refuse, then FormClose, and the destructor ends with
 * FormDestroy. LoadExternalPub runs the same steps within one window, with FReloading and
 * FReloadOptions telling them what to keep.
 */
#include "shell/RT_Main.h"

#include "base/VelUnicodeText.h"
#include "commands/PlayerCommands.h"
#include "base/VelWin.h"
#include "base/VelloraPalette.h"
#include "library/RT_Lib.h"
#include "objects/MCIStrings.h"
#include "objects/ObjMoveThread.h"
#include "objects/VelArticles.h"
#include "pictures/Cache.h"
#include "platform/ClockChange.h"
#include "platform/DdeServer.h"
#include "platform/XDesktop.h"
#include "platform/NativePath.h"
#include "platform/SingleInstance.h"
#include "platform/UserFolders.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/RT_Debug.h"
#include "script/ScriptHost.h"
#include "script/MathCommands.h"
#include "script/SpecialVars.h"
#include "script/Vars.h"
#include "shell/PlayerHosts.h"
#include "shell/PubReader.h"
#include "script/KavorinLegacyPluginApi.h"
#include "script/LegacyPlugIns.h"
#include "shell/RT_SS.h"
#include "shell/VelMenus.h"
#include "windows/Password.h"
#include "windows/AppUtils.h"
#include "windows/Find.h"
#include "windows/RT_Splash.h"
#include "windows/UserDialog.h"
#include "windows/VelloraMedia.h"
#include "windows/VelTray.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>
#include <QWindow>
#include <QTextStream>

// Set by the constructor and cleared by the destructor only while it still points to that window.
TWorkForm* WorkForm = nullptr;
// The start clears this when the window is not to appear: after a failure, a hand-over, a refused
// start password or a start in the tray.
bool ApplicationShowMainForm = true;
QString PublicationParameters;
// Written by FormDestroy, so it holds the final value only once the window is gone.
int ProcessExitCode = 0;

namespace {

bool Terminated = false;
// Tells ApplicationTerminate whether there is a loop to leave; before the loop runs, a request to
// end is kept in Terminated alone.
bool MessageLoopRunning = false;

// The process's parameters without the program.
QStringList ProgramParams()
{
    return ProgramArguments.mid(1);
}

// The exit code when the start fails (no publication to run).
constexpr int StartFailureExitCode = 1;

// The resizes of a user's size drag come this close together; a pause ends the drag.
constexpr int EndSizeDelayMs = 300;

const QString DdeTopic = QStringLiteral("VELLORADDESERVER");

} // namespace

void ApplicationTerminate()
{
    // Set in either case, because during the start no loop is running yet and
    // ApplicationTerminated is then the only sign that the program is to end.
    Terminated = true;
    // Not quit(): that asks every window to close first, and a window that refuses (a
    // transfer's progress window until its transfer ends) would keep the player running.
    if (MessageLoopRunning)
        QCoreApplication::exit(0);
}

void RunMessageLoop()
{
    MessageLoopRunning = true;
    QApplication::exec();
    MessageLoopRunning = false;
}

bool ApplicationTerminated()
{
    return Terminated;
}

QString CommandLineText()
{
    const QString exe = UserFolders::ExecutablePath();
    // A carriage return separates the program from its parameters, so a program path with spaces
    // can still be split off. Without parameters there is no separator.
    return PublicationParameters.isEmpty() ? exe : exe + u'\r' + PublicationParameters;
}

// "12" gives 12; "abc", "0x10", an empty text or a number too large for int gives 0.
int AppExitCodeValue(const QString& Text)
{
    bool ok = false;
    const int value = Text.toInt(&ok, 10);
    return ok ? value : 0;
}

TWorkForm::TWorkForm(TStart Start)
{
    WorkForm = this;
    // The window keeps ownership of the host and SetScriptHost gets a bare pointer, which the
    // destructor has to withdraw before the host is freed.
    ScriptHostOfWindow = MakeWorkFormHost(*this);
    SetScriptHost(ScriptHostOfWindow.get());
    PlayerHosts = std::make_unique<TPlayerHosts>(*this);
    InstallPlayerCommands();
    AddHandlerInstaller(InstallMenuCommands);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(12);
    setFont(arial);
    OnShortCut = [this](const QKeyEvent& Key) { return FormShortCut(Key); };
    PageList = new TVLPageList(this);
    PageList->SetConserveResources(true);
    PageList->OnPageChange = [this](int Index, bool& AllowChange) { PageListPageChange(Index, AllowChange); };
    PageList->OnPageChanged = [this](int Index) { PageListPageChanged(Index); };
    FHorzScrollBar = new QScrollBar(Qt::Horizontal, this);
    FVertScrollBar = new QScrollBar(Qt::Vertical, this);
    FHorzScrollBar->setObjectName(QStringLiteral("HorzScrollBar"));
    FVertScrollBar->setObjectName(QStringLiteral("VertScrollBar"));
    for (QScrollBar* bar : { FHorzScrollBar, FVertScrollBar }) {
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, &TWorkForm::UpdateScrollBars);
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) { AutoScrollInView(Now); });
    IdleTimer = new QTimer(this);
    UpdateTimer = new QTimer(this);
    UpdateTimer->setInterval(1000);
    SlideshowTimer = new QTimer(this);
    connect(IdleTimer, &QTimer::timeout, this, &TWorkForm::IdleTimerTimer);
    connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(QTime::currentTime()); });
    // A change of the system clock announces the date at once, while the time is announced.
    connect(new TClockChangeWatch(this), &TClockChangeWatch::ClockChanged, this, [this] {
        if (UpdateTimer->isActive())
            BroadcastDateVariables();
    });
    FEndSizeTimer = new QTimer(this);
    FEndSizeTimer->setSingleShot(true);
    // Single shot, so one start of the timer leads to one WMEndSize call.
    FEndSizeTimer->setInterval(EndSizeDelayMs);
    connect(FEndSizeTimer, &QTimer::timeout, this, &TWorkForm::WMEndSize);
    FDdeServer = new TDdeServer(this);
    FDdeServer->OnExecuteMacro = [this](const QString& Macro) { VELLORADDESERVERExecuteMacro(Macro); };
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState State) { WMActivateApp(State == Qt::ApplicationActive); });
    // A screen that comes, goes or changes its mode is a display change.
    const auto watchScreen = [this](QScreen* Screen) {
        connect(Screen, &QScreen::geometryChanged, this, &TWorkForm::WMDisplayChange);
    };
    // screenAdded reports later screens only, so those already present are connected here.
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    // The lambda holds a copy of watchScreen, since the local one is gone when a screen arrives
    // after the constructor has returned.
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* Screen) {
        watchScreen(Screen);
        WMDisplayChange();
    });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &TWorkForm::WMDisplayChange);
    qApp->installEventFilter(this);
    // With BeforeLibrary the construction stops once the master page exists, and StartFromLibrary
    // is left to the caller; otherwise FormCreate runs both halves.
    if (Start == TStart::BeforeLibrary)
        PrepareStart();
    else
        FormCreate();
}

TWorkForm::~TWorkForm()
{
    // QWidget's destructor still moves the focus; by then this is no TWorkForm any more.
    if (qApp)
        disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Comes before the script host is withdrawn, because it still reads and resets script
    // variables.
    FormDestroy();
    if (WorkForm == this)
        WorkForm = nullptr;
    // If another window has installed its own host meanwhile, that one stays in place.
    if (&ScriptHost() == ScriptHostOfWindow.get())
        SetScriptHost(nullptr);
}

// Puts the publication's settings back to their defaults before a publication is read, so that one
// loaded into the same window inherits nothing from the last. PubKind and the splash settings are
// not among them; LoadExternalPub resets those itself.
void TWorkForm::ResetSettings()
{
    FSizeChanged = false;
    FSendingEMail = false;
    ActiveParent = nullptr;
    EffectBitmap = QImage();
    PrintCopies = 1;
    ColorCount = PubColorCount;
    PubTitle.clear();
    PubAuthor.clear();
    PubVersion.clear();
    PubHelpFile.clear();
    StartPassword.clear();
    ExitPassword.clear();
    for (QString* name : { &AppCursorFileName, &HotspotCursorFileName, &DragCursorFileName, &BusyCursorFileName,
             &AlertBoxImageFileName, &MessageBoxImageFileName, &ExitBoxImageFileName, &SMTPServerName })
        name->clear();
    HTTPBusy = HTTPShowProgress = CurrentDirSetManually = SMTPServerSetManually = false;
    IECompatibilityChanged = IECompatibilityChangeAttempted = RemoveExtractedFileDir = false;
    UseUpdateTimer = AutoPalette = AllowESCToExit = AllowPageUpDown = ShowTrappedErrors = true;
    BypassPrinterDialog = NoCtrlAltDel = NoPrintScreen = ScreenAutoSize = false;
    PubWindowStyle = W_Standard;
    PubWindowProperties = { WP_Title, WP_Sizeable, WP_Moveable, WP_SysMenu, WP_Minimize };
    PubWindowOrder = WO_Normal;
    PubWindowStartPos = WP_Centered;
    PubWindowPosRegKey.clear();
    FullScreenBkndColor = 0;
    CustomShapeFileName.clear();
    CustomShapeTransColor = clDefault;
    CustomShapeRgn = QRegion();
    ExecutedStartupAction = false;
    IdleEventsOk = true;
    DoIdleEvent = false;
    IdleAction.clear();
    // In seconds; FormPaint multiplies it by 1000 for the timer, so 60 becomes 60000 ms.
    IdleEventInterval = 60;
    for (QString* script : { &StartUpAction, &ShutDownAction, &ActivateAction, &DeactivateAction, &PageChangeAction,
             &SubroutineAction, &ResizedAction })
        script->clear();
    SubRoutineList.clear();
    ExtractedFileOp = 132;
    ExtractedFileDir.clear();
    TouchExit = TouchExit_Rec();
    ActiveObjectName.clear();
    ImageCacheSize = 30;
    // Only the pointer is dropped. On a reload FormDestroy has already deleted the show.
    SlideShowData = nullptr;
    PageNumberOffset = 0;
    LinkedArticleCount = 0;
    MinWindowSize = QPoint();
    FMinClientSize = QSize(0, 0);
    // The source reported to the shutdown script unless something sets another, as closeEvent does
    // for the close button.
    CloseCommandSource = SDS_Windows;
    PageHistory = TPageHistory();
}

void TWorkForm::FormCreate()
{
    // The library is not opened when no publication was found to run.
    if (PrepareStart())
        StartFromLibrary();
}

bool TWorkForm::PrepareStart()
{
    OnGlobalError = [this](const QString& Msg) { GlobalError(Msg); };
    FloatingWindowOrderHook = [](int Order) {
        BroadcastToFloatingWindows(WM_OBJ_WINDOWORDER, QString::number(Order), QString());
    };
    // Loading lasts until StartFromLibrary has built the menus and the tray icon; object events
    // stay suppressed longer, until FormPaint shows the pages.
    Loading = true;
    ObjectEventsSuppressed = true;
    ResetScripting();
    FStartFailed = false;
    ApplicationTitle = QFileInfo(UserFolders::ExecutablePath()).completeBaseName();

    const QStringList params = ProgramParams();
    // On a reload EXEName already names the new publication, and the process's own parameters must
    // not replace it.
    if (!FReloading) {
        // A player with a generic name takes its publication from the parameters; under another
        // name the executable is itself the publication.
        if (IsGenericPlayerName(UserFolders::ExecutablePath())) {
            EXEName = GenericPlayerPublication(params);
            if (EXEName.isEmpty()) {
                QueryDialogEx(QStringLiteral("KavorinWin Runtime Player"), LoadNumberedText(256),
                    LoadNumberedText(202), QString(), false);
                // Makes FormDestroy report StartFailureExitCode instead of the script's exit code.
                FStartFailed = true;
                ApplicationShowMainForm = false;
                ApplicationTerminate();
                return false;
            }
        } else {
            EXEName = UserFolders::ExecutablePath();
        }
    }

    ResetSettings();
    PublicationParameters = GetPublicationCommandLine();
    TempDir = UserFolders::TempFolder();

    // Page 0 is the master page, and the publication's own pages count from 1. The list has to be
    // empty here, which is why LoadExternalPub deletes the old pages first.
    PageList->InsertPage(QString(), 0);
    Page_Init(0);
    MasterParent = PageList->GetPage(0)->Surface();
    MasterParent->IsMasterPage = true;
    return true;
}

void TWorkForm::StartFromLibrary()
{
    const QStringList params = ProgramParams();
    // The hook is in place only while OpenLibrary runs, so that opening a library at another time
    // cannot hand this process over.
    SingleInstanceHandOver = [this] { return HandOverToRunningInstance(); };
    int result = OpenLibrary(EXEName);
    QString whyNot = result == 0 ? QString() : LibraryErrorText();
    SingleInstanceHandOver = nullptr;
    if (result == 0 && SingleInstanceHandedOver) {
        ApplicationShowMainForm = false;
        ApplicationTerminate();
    }
    if (result == 0) {
        if (!SplashFile.isEmpty())
            ShowSplash(true, SplashFlags & 1, SplashFlags & 2);
        // The failure's message lands in whyNot. It stays empty when the entry is missing, and
        // ShowStartError then falls back to the text for code 100.
        if (!LoadFromFile(QStringLiteral("RUNTIME.PUB"), &whyNot))
            result = 100;
    }
    if (result == 0) {
        QString error;
        // A start without DDE is still a start: the failure is traced and nothing more.
        if (!FDdeServer->Listen(QFileInfo(EXEName).completeBaseName(), DdeTopic, error))
            TraceLine(QStringLiteral("no DDE: ") + error);
    }
    if (result != 0) {
        if (FReloading) {
            hide();
            if (FReloadOptions & 4)
                CloseFloatingWindows(0, true);
            // With option 2 FormDestroy has already reset the variables; doing it here for the
            // other case means a failed reload leaves none behind.
            if (!(FReloadOptions & 2))
                ResetVariables();
            QCoreApplication::processEvents();
        }
        CloseSplash();
        ShowStartError(result, whyNot);
        return;
    }

    // From here on the steps use settings the publication has just supplied: folder, cursor files,
    // cache size and minimum size.
    SetExtractionFolder();
    LoadCursors();
    LoadEmbeddedFonts();
    SetImageCacheSize(ImageCacheSize);
    InitSubroutineList();
    // Keeps the size as the publication gave it, for the client area, before the frame is added to
    // MinWindowSize below.
    FMinClientSize = QSize(MinWindowSize.x(), MinWindowSize.y());
    ApplySizeLimits();
    if (MinWindowSize.x() > 0 || MinWindowSize.y() > 0) {
        // The window's size for that client size: the frame the window system adds.
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        // A minimum of 400 by 300 with margins of 4 left, right and bottom and 30 at the top
        // becomes 408 by 334. Before a native window exists the margins are zero and the size
        // stays as it is.
        MinWindowSize += QPoint(frame.left() + frame.right(), frame.top() + frame.bottom());
    }
    // A test run never goes on undebugged.
    if (DebuggerActive && !FReloading) {
        // The answer replaces the flag, so DebuggerActive stays true only if the debugger really
        // started. A reload keeps the one already running.
        DebuggerActive = StartDebugger(SyntheticWindowHandle(QCoreApplication::instance()),
            SyntheticWindowHandle(this), RunMode, DebugLinkParam);
        if (!DebuggerActive) {
            CloseSplash();
            ApplicationShowMainForm = false;
            FStartFailed = true;
            QueryDialogEx(ApplicationTitle, LoadNumberedText(322), LoadNumberedText(202), QString(), false);
            ApplicationTerminate();
            return;
        }
    }

    // A refused start password: the publication loads but its window never shows.
    if (!StartPassword.isEmpty() && AskPassword(StartPassword) != mrYes) {
        ApplicationShowMainForm = false;
        ApplicationTerminate();
    }
    Menu_Create();

    if (PubKind == 2) {
        TrayIcon = new TVelTrayIcon(this);
        TrayIcon->SetHint(PubTitle);
        TrayIcon->OnClick = [this] { TrayIconClick(); };
        TrayIcon->OnDblClick = TrayIcon->OnClick;
        if (TrayMenu)
            TrayIcon->SetPopupMenu(TrayMenu);
        TrayIcon->SetActive(true);
        // The icon is then the way to the window; on a desktop without a tray the window
        // shows, or nothing could reach or close the publication.
        if (StartUpAction.isEmpty() && TrayIcon->Shown())
            ApplicationShowMainForm = false;
        CloseSplash();
    }
    Loading = false;

    QString value;
    // Only the presence of the switch counts; its value is not used.
    if (FindCommandLineSwitch(params, u'B', value))
        BypassPrinterDialog = true;
    QStringList names;
    // Starts with the master page at 0, so a position in names is also a page index.
    for (int i = 0; i < PageList->GetPageCount(); ++i)
        names << PageList->GetPage(i)->Caption();
    // A publication without pages of its own stays on the master page.
    if (const int first = ChooseFirstPage(names, params, StartPage); PageList->IsValid(first))
        PageList->SetPageIndex(first);

    LoadLegacyPlugInsFromLibrary();
    // Told once the plug-ins are there to hear it: the publication was read before they loaded.
    SendPlugInMessage(VL_MSG_LOADED);
    LoadModernPlugIns();
    if (LinkedArticleCount > 0)
        ReconcileAllLinkedArticles(*PageList);
    // The publication's pages are initialised first and the master page last, which is why the
    // loop skips index 0.
    for (int i = 1; i < PageList->GetPageCount(); ++i)
        PageList->GetPage(i)->Surface()->BroadcastIntMessage(WM_OBJ_INIT, 0, 0, false);
    MasterParent->BroadcastIntMessage(WM_OBJ_INIT, 0, 0, false);
    InitMenuItems();
}

bool TWorkForm::HandOverToRunningInstance()
{
    // The channel is named after the publication file without folder or extension, so instances
    // find each other by that name alone.
    FInstanceChannel = new TInstanceChannel(QFileInfo(EXEName).completeBaseName(), this);
    if (!FInstanceChannel->OtherInstanceRunning()) {
        // This is the first instance: it keeps the channel open and receives the command lines of
        // later ones in WMCopyData.
        connect(FInstanceChannel, &TInstanceChannel::CopyDataReceived, this, &TWorkForm::WMCopyData);
        return false;
    }
    // Whether or not the running instance answers, this one ends.
    FInstanceChannel->SendCommandLine(GetPublicationCommandLine());
    TraceLine(QStringLiteral("handed over"));
    return true;
}

void TWorkForm::ShowStartError(int Code, const QString& Detail)
{
    ApplicationShowMainForm = false;
    FStartFailed = true;
    TraceLine(QStringLiteral("start error"));
    QueryDialogEx(ApplicationTitle,
        LoadNumberedText(236) + QStringLiteral("\n\n") + (Detail.isEmpty() ? IoErrorText(Code) : Detail),
        LoadNumberedText(202), QString(), false);
    ApplicationTerminate();
}

void TWorkForm::SetExtractionFolder()
{
    const ExtractionFolderChoice choice =
        ChooseExtractionFolder(ExtractedFileOp, ExtractedFileDir, EXEName, GetVariable(QStringLiteral("WindowsDir")));
    // The setting is overwritten with the folder actually chosen, and whether it was created for
    // this run is remembered in RemoveExtractedFileDir.
    ExtractedFileDir = choice.Folder;
    RemoveExtractedFileDir = choice.Created;
    SetLibraryExtraction(ExtractedFileOp, ExtractedFileDir);
}

void TWorkForm::LoadCursors()
{
    auto& cursors = ScreenCursors();
    const auto load = [&cursors](const QString& FileName, int Slot, Qt::CursorShape Standard) {
        // No file name and a file that fails to load end the same way, with the standard shape in
        // the slot. The busy cursor has no such fallback and leaves its slot untouched.
        if (FileName.isEmpty() || !LoadLibraryCursor(FileName, Slot))
            cursors.insert(Slot, QCursor(Standard));
    };
    load(AppCursorFileName, crAppCursor, Qt::ArrowCursor);
    load(HotspotCursorFileName, crHotSpot, Qt::PointingHandCursor);
    load(DragCursorFileName, crDragCursor, Qt::ClosedHandCursor);
    if (!BusyCursorFileName.isEmpty())
        LoadLibraryCursor(BusyCursorFileName, crHourGlass);
    // A window without a cursor of its own shows the arrow: setting it would make the window
    // system load the cursor theme before the first paint.
    if (const QCursor app = cursors.value(crAppCursor); app.shape() == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(app);
}

bool TWorkForm::LoadFromFile(const QString& FileName, QString* Error)
{
    QString error;
    if (!LoadPublication(*this, FileName, error)) {
        if (Error)
            *Error = error;
        return false;
    }
    // PageRect is read from the publication, so the screen size can be set only after the load.
    SetScreenSize(PageRect.width(), PageRect.height());
    // Done once all objects exist, since the tab order spans everything on a surface.
    for (int i = 0; i < PageList->GetPageCount(); ++i)
        if (TVelloraBackground* surface = PageList->GetPage(i)->Surface())
            surface->FixTabOrder();
    return true;
}

void TWorkForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ApplyFrameHints();
    // Spontaneous shows come from the window system, for instance when a minimised window is
    // restored; neither these nor later shows repeat FormShow.
    if (FFirstShow && !event->spontaneous()) {
        FFirstShow = false;
        FormShow();
    }
}

void TWorkForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlacePageContainer();
    WMSize(event->spontaneous());
}

void TWorkForm::FormShow()
{
    // The pages become visible at the first paint.
    if (!FReloading)
        PageList->hide();
    InitialWindowPos = pos();
    if (PubWindowStyle == W_CustomShape && CreateCustomShapeRgn()) {
        // The mask is also cut to one pixel less than the window each way: 640 by 480 leaves at
        // most 639 by 479.
        setMask(QRegion(0, 0, width() - 1, height() - 1) & CustomShapeRgn);
        DeleteCustomShapeRgn();
    }
    if (ScreenSaverMode == 3 && TouchExit.Active)
        setCursor(Qt::BlankCursor);
    // The configuration dialog belongs to the window it was opened from, which waits for it.
    if ((ScreenSaverMode == 2 || ScreenSaverMode == 4) && SavedForegroundWindow != 0
        && QGuiApplication::platformName() == u"xcb") {
        XDesktop::SetOwner(TXWindow(winId()), SavedForegroundWindow);
        XDesktop::EnableWindow(SavedForegroundWindow, false);
    }
    // The window hidden out of the screen's corner leaves the task bar too, and takes the focus.
    if (PubWindowStartPos == WP_OutLeftHidden && PubWindowStyle != W_FullScreen
        && PubWindowStyle != W_FullScreenShowTaskBar) {
        if (QGuiApplication::platformName() == u"xcb")
            XDesktop::SkipTaskbar(TXWindow(winId()));
        activateWindow();
    }
    CloseSplash();
}

void TWorkForm::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!FFirstPaint)
        return;
    // The start runs after this paint returns, once the window is on the screen.
    FFirstPaint = false;
    QMetaObject::invokeMethod(this, &TWorkForm::FormPaint, Qt::QueuedConnection);
}

void TWorkForm::FormPaint()
{
    // LoadExternalPub calls this method directly, so the flag is cleared here too; otherwise a
    // paint during the wait below would queue a second start.
    FFirstPaint = false;
    if (!FReloading) {
        // Gives the window time to be drawn before page scripts and object events begin. On a
        // reload the window is already on the screen.
        QCoreApplication::processEvents();
        DelayMs(150);
    }
    PageList->show();
    // Lifted before Page_Show, so that the first page's objects can raise their events.
    ObjectEventsSuppressed = false;
    if (NoPrintScreen)
        DisablePrintScreenKey();
    Randomize();
    SendPlugInMessage(VL_MSG_STARTED);
    UpdateTimer->setInterval(1000);
    if (UseUpdateTimer)
        UpdateTimer->start();
    else
        UpdateTimer->stop();
    IdleTimer->setInterval(IdleEventInterval * 1000);
    if (DoIdleEvent && !IdleAction.isEmpty())
        IdleTimer->start();
    else
        IdleTimer->stop();
    const int index = PageList->PageIndex();
    const QString page = PageList->IsValid(index) ? PageList->GetPage(index)->Caption() : QString();
    TraceLine(QStringLiteral("shown title=%1 size=%2x%3 page=%4:%5 mode=%6 bypassprinter=%7")
                  .arg(PubTitle)
                  .arg(width())
                  .arg(height())
                  .arg(index)
                  .arg(page)
                  .arg(ScreenSaverMode)
                  .arg(BypassPrinterDialog ? 1 : 0));
    Page_Show(index);
    // Goes to the tray only when no script is still running and StartInSystemTray is not FALSE; an
    // unset variable counts as consent.
    if (PubKind == 2 && ApplicationShowMainForm && !isMinimized() && LiveScriptCount() == 0
        && !TextEqualsNoCase(GetVariable(QStringLiteral("StartInSystemTray")), QStringLiteral("FALSE")) && TrayIcon)
        TrayIcon->HideApplication();
}

void TWorkForm::closeEvent(QCloseEvent* event)
{
    // The window system's close: the close button, its key or the window menu.
    if (event->spontaneous()) {
        // The close is refused here only when both properties are set, and then no question is
        // asked and no script runs.
        if (PubWindowProperties.Contains(WP_SysMenu) && PubWindowProperties.Contains(WP_NoClose)) {
            event->ignore();
            return;
        }
        CloseCommandSource = SDS_CloseBtn;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TWorkForm::EndSession()
{
    // close() runs closeEvent before it returns, so the flag covers exactly this close and
    // FormCloseQuery can skip the question about a running send.
    FEndingSession = true;
    close();
    FEndingSession = false;
}

bool TWorkForm::FormCloseQuery()
{
    bool canClose = true;
    // A session that ends cannot wait for an answer: the send is cancelled.
    if (FSendingEMail && !FEndingSession) {
        const QString buttons = LanguageText(2) + u'|' + LanguageText(3);
        // Answer 1 keeps the window open; another result lets the close go on.
        if (QueryDialogEx(ApplicationTitle, LoadNumberedText(238), buttons, MessageBoxImageFileName, false) == 1)
            canClose = false;
    }
    // Each later question is asked only while the close is still wanted, so that no answer
    // overturns an earlier refusal.
    if (canClose && ScreenSaverMode == 3)
        canClose = VerifyScreenSaverPassword();
    if (canClose && !ExitPassword.isEmpty())
        canClose = AskPassword(ExitPassword) == mrYes;
    // Runs even after an earlier refusal, but can only add one: the result is combined with
    // canClose, so a script that leaves TRUE does not reopen a refused close.
    if (!ShutDownAction.isEmpty() && !ScriptHalted()) {
        static const char* const sources[] = { "Windows", "Vellora", "CloseButton" };
        const QString status = QStringLiteral("ShutdownStatus");
        const QString source = QStringLiteral("ShutdownSource");
        SetVariable(status, QStringLiteral("TRUE"));
        // CloseCommandSource is the index into sources, so the order of the texts has to follow
        // the values of the SDS_ constants.
        SetVariable(source, QString::fromLatin1(sources[CloseCommandSource]));
        RunScript(ShutDownAction, SRC_ShutDown, 0, QString());
        // The status starts as TRUE and anything else left there refuses the close; letter case
        // does not matter.
        canClose = canClose && TextEqualsNoCase(GetVariable(status), QStringLiteral("TRUE"));
        SetVariable(status, QString());
        SetVariable(source, QString());
        CloseCommandSource = SDS_Windows;
    }
    // Up to here a refusal leaves the window working. Below, things are taken down, so no later
    // step may refuse.
    if (!canClose)
        return false;
    SlideShow_Stop();
    // Another publication in this window keeps the floating windows unless asked to close
    // them; their objects are then freed when they close.
    if (!FReloading || (FReloadOptions & 4))
        CloseFloatingWindows(0, true);
    else
        OrphanFloatingWindows();
    CloseFindDialog();
    if (FReloading)
        QCoreApplication::processEvents();
    const int index = PageList->PageIndex();
    // The page's exit script has to run before SetScriptHalt and before object events are
    // suppressed. OPT_NoPageChange is passed because the page is being left for good.
    if (TVLPage* page = PageList->GetPage(index); page && page->Surface() && !page->Surface()->ExitAction.isEmpty())
        RunScript(page->Surface()->ExitAction, SRC_PageExit, OPT_NoPageChange, page->Caption());
    SetScriptHalt();
    ObjectEventsSuppressed = true;
    Obj_BroadcastMessage(WM_OBJ_ATTACHED, QString(), QStringLiteral("3"), true);
    SendPlugInMessage(VL_MSG_CLOSING);
    return true;
}

void TWorkForm::FormClose()
{
    CloseHostedPrograms();
    StopAllObjMovers();
    StopAllMedia();
    MCICloseAll();
    GetSetWindowPos(false);
    UpdateTimer->stop();
    IdleTimer->stop();
    FEndSizeTimer->stop();
    // A debugging session goes on across a reload and ends only with the window's final close.
    if (!FReloading) {
        DebuggerActive = false;
        StopDebugger();
    }
    if (NoPrintScreen)
        EnablePrintScreenKey();
    // Undoes what FormShow did to the window the dialog was opened from, which would otherwise
    // stay disabled.
    if ((ScreenSaverMode == 2 || ScreenSaverMode == 4) && SavedForegroundWindow != 0)
        XDesktop::EnableWindow(SavedForegroundWindow, true);
    // Closing the main window ends the message loop, unless it only makes room for another
    // publication.
    if (!FClosingForReload)
        ApplicationTerminate();
}

void TWorkForm::FormDestroy()
{
    // Read before ResetVariables, which would wipe it.
    const QString exitCode = GetVariable(QStringLiteral("AppExitCode"));
    if (!FReloading || (FReloadOptions & 2))
        ResetVariables();
    // On a reload FormCloseQuery has already closed or orphaned the floating windows, as the
    // options asked.
    if (!FReloading)
        CloseFloatingWindowsNow();
    CloseFindDialog();
    CloseHostedPrograms();
    // A window destroyed without a close leaves no debugger behind either.
    if (!FReloading)
        StopDebugger();
    ShutdownPlugIns();
    // A window destroyed without a close still leaves no movement or media behind.
    StopAllObjMovers();
    StopAllMedia();
    MCICloseAll();
    ClearImageCache();
    EffectBitmap = QImage();
    SubRoutineList.clear();
    if (TrayIcon) {
        TrayIcon->SetActive(false);
        delete TrayIcon;
        TrayIcon = nullptr;
    }
    // A show still there (the window destroyed without a close query) ends without its subroutine.
    delete SlideShowData;
    SlideShowData = nullptr;
    Menu_Free();
    CloseLibrary(true);
    // The handler captures this window and must not outlive it.
    OnGlobalError = nullptr;
    // A failed start outranks whatever the script put in AppExitCode.
    ProcessExitCode = FStartFailed ? StartFailureExitCode : AppExitCodeValue(exitCode);
}

void TWorkForm::LoadExternalPub(const QString& FileName, bool ClearVars, bool CloseWins)
{
    ClearLastErrorVar();
    QString file = NativePath::ToNative(FileName);
    const QString namePart = NativePath::ExtractFileName(FileName);
    // The path is taken as given when it has a folder and exists. Otherwise the bare name is tried
    // beside the running publication and then on the search path, so a missing "sub/b.pub" is
    // looked for as "b.pub".
    if (NativePath::ExtractFilePath(FileName).isEmpty() || !QFileInfo::exists(file)) {
        file = NativePath::ToNative(JoinPath(QFileInfo(EXEName).absolutePath(), namePart));
        if (!QFileInfo::exists(file))
            file = QStandardPaths::findExecutable(namePart);
    }
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        // Nothing has been closed yet, so the running publication goes on and its script can read
        // the error.
        SetLastErrorVar(IoErrorText(2));
        return;
    }

    FReloading = true;
    OldPubWindowStyle = PubWindowStyle;
    const bool fullScreen = PubWindowStyle == W_FullScreen || PubWindowStyle == W_FullScreenShowTaskBar;
    // Bit 1 stands for full screen, 2 for clearing the variables and 4 for closing the floating
    // windows. Both requests from a normal window give 6.
    FReloadOptions = (fullScreen ? 1 : 0) | (ClearVars ? 2 : 0) | (CloseWins ? 4 : 0);
    // Covers the refused close below as well as the end of the load, so that a later close is not
    // mistaken for a reload.
    const auto endReload = qScopeGuard([this] {
        FReloading = false;
        FReloadOptions = 0;
    });
    if (!FormCloseQuery())
        return;
    // Keeps FormClose from ending the message loop, which has to go on for the next publication.
    FClosingForReload = true;
    FormClose();
    FClosingForReload = false;
    if (!fullScreen)
        PageList->hide();
    // The pages go while the library is still open; FormDestroy closes it.
    PageList->DeleteAll();
    FormDestroy();
    // PubWindowStyle still belongs to the old publication here; FormCreate resets it.
    if (PubWindowStyle == W_CustomShape)
        clearMask();
    PreviewPicture.clear();
    SplashFile.clear();
    SplashFlags = 3;
    PubKind = 0;
    // Must be set before FormCreate, which on a reload takes EXEName as it finds it.
    EXEName = QFileInfo(file).absoluteFilePath();
    RegisterBuiltinCommands();
    FormCreate();
    // The window has had its first show, so showEvent no longer calls FormShow; the two steps are
    // made directly.
    FFirstPaint = true;
    FormShow();
    FormPaint();
}

QString TWorkForm::LanguageText(int Index) const
{
    if (Index < 0 || size_t(Index) >= LanguageElements.size())
        return QString();
    const QString& text = LanguageElements[size_t(Index)];
    // An empty entry falls back to the built-in text when its index has one. An index beyond
    // LanguageElements gives an empty text without that fallback.
    if (text.isEmpty() && size_t(Index) < DefaultButtonTexts.size())
        return QString::fromLatin1(DefaultButtonTexts[size_t(Index)]);
    return text;
}

void TWorkForm::GlobalError(const QString& Msg)
{
    QueryDialogEx(ApplicationTitle, Msg, LanguageText(0), AlertBoxImageFileName, false);
}

void TWorkForm::WMCopyData(quint32 Tag, const QByteArray& Data)
{
    if (Tag != CD_NEWCOMMANDLINE)
        return;
    // UTF-16 up to its terminating zero.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(Data.constData()), Data.size() / 2);
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    // Stored before the announcement and the subroutine, so that both see the new parameters.
    PublicationParameters = text;
    if (isMinimized())
        showNormal();
    ForceForegroundWindow(this);
    TraceLine(QStringLiteral("copydata CommandLine=") + CommandLineText());
    AnnounceVariables({ "COMMANDLINE" });
    // The subroutine runs after this message returns.
    const QString onChange = QStringLiteral("CommandLine_OnChange");
    const bool found = FindSubroutine(onChange);
    // Nothing is posted when the publication has no such subroutine; the trace line is written
    // either way.
    if (found)
        PostMainWindowAction(onChange, SRC_Subroutine, 0);
    TraceLine(QStringLiteral("post %1: %2").arg(onChange, found ? QStringLiteral("yes") : QStringLiteral("no such subroutine")));
}
