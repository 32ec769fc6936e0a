/*
 * Hosts a web engine view inside a publication object and turns what the view reports into script
 * variables and actions. The view's life follows the publication page: the page-shown message
 * queues an activation, ActivateWebView makes the view, and two turns of the event loop later
 * WebViewReady applies the settings and starts InitialURL; leaving the page destroys the view.
 * Serial counters void a queued activation or release that a later call has overtaken. Reports
 * come back by three ways: the page subclass for navigations and script dialogs, signals for load
 * ends and titles, and the bridge for web messages. The factory at the end builds an object from
 * numbered properties and leaves the view to be made later.
 */
#include "objects/VelWebView2.h"

#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/VelToolBar.h"
#include "pictures/Cache.h"
#include "platform/NativePath.h"
#include "platform/TextCompare.h"
#include "platform/UserFolders.h"
#include "script/FileHelpers.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

#include <utility>

namespace {

constexpr int DefaultWidth = 320;
constexpr int DefaultHeight = 180;
// Fits the status label of UpdateBars: 3 pixels above, 16 of text and 3 below make 22.
constexpr int StatusPanelHeight = 22;
// What the engine shows of a document made from a text.
constexpr qsizetype MaxHtmlBytes = 2 * 1024 * 1024;
// The script sources of the object's events.
constexpr quint8 SRC_BeforeNavigate = 8;
constexpr quint8 SRC_Navigated = 9;
constexpr quint8 SRC_WebMessage = 27;

// A script result as the page's script engine writes it: a JSON text ("null" for nothing).
QString ResultAsJSON(const QVariant& Result)
{
    // The value is wrapped in an array because a JSON document holds only an array or an object at
    // its top, and the two brackets are then cut off: the text a becomes ["a"] and then "a" with
    // its quotes, and an empty result becomes [null] and then null.
    const QByteArray array = QJsonDocument(QJsonArray { QJsonValue::fromVariant(Result) }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Anything but 1 or True (any case, blanks around it ignored) counts as false, so "yes", "-1" and
// an empty text are all false.
bool IsTrueText(const QString& Text)
{
    return Text.trimmed() == QStringLiteral("1") || TextEqualsNoCase(Text.trimmed(), QStringLiteral("True"));
}

} // namespace

// ---- Free helpers ----

QString DefaultWebViewDataFolder()
{
    QString exe = ScriptHost().ExecutableName();
    if (exe.isEmpty())
        exe = QCoreApplication::applicationFilePath();
    QString name = QFileInfo(exe).completeBaseName();
    // Whatever is not an ASCII letter, a digit, "-" or "_" becomes "_", so the name can serve as
    // one folder name: "My Book 2.1.exe" gives "My_Book_2_1". Names that differ only in replaced
    // characters therefore share a folder.
    for (QChar& c : name)
        if (!(c == u'-' || c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            c = u'_';
    if (name.isEmpty())
        name = QStringLiteral("Publication");
    // The parts are joined without a separator in front of WebView2, so the runtime folder has to
    // end with one. The result itself has no slash at its end, and ResolvedUserDataFolder adds one
    // before a relative folder.
    return UserFolders::RuntimeDataFolder() + QStringLiteral("WebView2/") + name;
}

// ---- TEdgeBrowserPage ----

TEdgeBrowserPage::TEdgeBrowserPage(QWebEngineProfile* Profile, TVelloraWebBrowserV2& Owner, QObject* Parent)
    : QWebEnginePage(Profile, Parent), FOwner(Owner)
{
}

// Only reports the navigation to the owner and then lets it go on, whatever the before-navigate
// action did. Navigations inside frames are not reported, so the address variable and the status
// bar keep to the main document.
bool TEdgeBrowserPage::acceptNavigationRequest(const QUrl& Url, NavigationType, bool IsMainFrame)
{
    // A document made from a text is the blank page, not its whole text as an address.
    if (IsMainFrame)
        FOwner.OnNavigationStarting(Url.scheme() == QStringLiteral("data") ? QStringLiteral("about:blank")
                                                                          : Url.toString(QUrl::FullyEncoded));
    return true;
}

void TEdgeBrowserPage::javaScriptAlert(const QUrl&, const QString& Msg)
{
    // When OnScriptDialog returns true no dialog is shown and the page carries on as if the reader
    // had accepted it: an alert just returns, a confirmation answers yes and a prompt answers its
    // default text.
    if (!FOwner.OnScriptDialog())
        FOwner.Dialogs().Alert(QWebEngineView::forPage(this), Msg);
}

bool TEdgeBrowserPage::javaScriptConfirm(const QUrl&, const QString& Msg)
{
    return FOwner.OnScriptDialog() || FOwner.Dialogs().Confirm(QWebEngineView::forPage(this), Msg);
}

void TEdgeBrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& Message, int Line,
    const QString& Source)
{
    LogPageConsole(int(Level), Message, Line, Source);
}

bool TEdgeBrowserPage::javaScriptPrompt(const QUrl&, const QString& Msg, const QString& Default, QString* Result)
{
    // The dialog is shown only when the owner has not dealt with the request; otherwise the
    // default text is handed back with true, which the page sees as OK and not as Cancel.
    if (!FOwner.OnScriptDialog())
        return FOwner.Dialogs().Prompt(QWebEngineView::forPage(this), Msg, Default, Result);
    if (Result)
        *Result = Default;
    return true;
}

// ---- TEdgeBrowser ----

TEdgeBrowser::TEdgeBrowser(TVelloraWebBrowserV2& Owner, QWebEngineProfile* Profile, QWidget* Parent)
    : QWebEngineView(Parent), FPage(new TEdgeBrowserPage(Profile, Owner, this)),
      FBridge(new TWebPageBridge(*FPage, Owner, true))
{
    // A page's profile is fixed when the page is made, so the page is built on the wanted profile
    // first and then takes the place of the view's own default page. Changing the profile later
    // means making a new control, as SetUserDataFolder does.
    setPage(FPage);
    // Other programs are never started for a scheme the engine does not show.
    FPage->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

// ---- TVelloraWebBrowserV2 ----

TVelloraWebBrowserV2::TVelloraWebBrowserV2(QWidget* AOwner)
    : TVelloraObj(AOwner), PersistentID(QUuid::createUuid()),
      FMessageScripts(*this, [this](const QString& Action, quint8 SourceScriptID, quint8 Options) {
          (new TActionEval(Action, Name(), FObjType, SourceScriptID, Options))->Execute();
      })
{
    // The message-script callback above reads the name and FObjType when it is called, not when it
    // is made, so it sees the type set in this body.
    FIsTransparent = false;
    FLockTransparent = true;
    FObjType = 25;
    resize(DefaultWidth, DefaultHeight);
}

TVelloraWebBrowserV2::~TVelloraWebBrowserV2()
{
    // Both serials move on so that a queued activation or release finds itself out of date.
    // DestroyBrowser only schedules the view's deletion, but the view is a child widget and goes
    // with this object at the latest.
    ++FActivateSerial;
    ++FReleaseSerial;
    DestroyBrowser();
}

// Copies the settings but nothing of the live state: the view, its history and a waiting address
// stay with Source. The fields are written directly and not through their setters, so the settings
// and the bars are brought up to date once, at the end.
void TVelloraWebBrowserV2::AssignBrowser(const TVelloraWebBrowserV2& Source)
{
    InitialURL = Source.InitialURL;
    URLVariable = Source.URLVariable;
    TitleVariable = Source.TitleVariable;
    AllowContextMenu = Source.AllowContextMenu;
    AllowDevTools = Source.AllowDevTools;
    AllowJavaScript = Source.AllowJavaScript;
    FAllowWebMessages = Source.FAllowWebMessages;
    FSilentMode = Source.FSilentMode;
    FHideScrollBars = Source.FHideScrollBars;
    TrapPopupWindows = Source.TrapPopupWindows;
    FShowToolBar = Source.FShowToolBar;
    FShowStatusBar = Source.FShowStatusBar;
    AllowedMessageOrigins = Source.AllowedMessageOrigins;
    MessageVariable = Source.MessageVariable;
    MessageOriginVariable = Source.MessageOriginVariable;
    MessageTypeVariable = Source.MessageTypeVariable;
    BeforeNavigateAction = Source.BeforeNavigateAction;
    NavigationCompletedAction = Source.NavigationCompletedAction;
    NavigationErrorAction = Source.NavigationErrorAction;
    TitleChangedAction = Source.TitleChangedAction;
    MessageReceivedAction = Source.MessageReceivedAction;
    // Written past its setter, so a view already open here is not remade and keeps the profile it
    // has; the new folder counts from the next view made.
    FUserDataFolder = Source.FUserDataFolder;
    // The copy gets an identity of its own, so two objects never share one through this
    // assignment.
    PersistentID = QUuid::createUuid();
    ApplyBrowserSettings();
    UpdateBars();
}

// ---- Settings ----

void TVelloraWebBrowserV2::SetAllowWebMessages(bool Value)
{
    if (Value == FAllowWebMessages)
        return;
    FAllowWebMessages = Value;
    ApplyBrowserSettings();
}

void TVelloraWebBrowserV2::SetSilentMode(bool Value)
{
    if (Value == FSilentMode)
        return;
    FSilentMode = Value;
    ApplyBrowserSettings();
}

void TVelloraWebBrowserV2::SetHideScrollBars(bool Value)
{
    if (Value == FHideScrollBars)
        return;
    FHideScrollBars = Value;
    ApplyBrowserSettings();
}

void TVelloraWebBrowserV2::SetShowToolBar(bool Value)
{
    if (Value == FShowToolBar)
        return;
    FShowToolBar = Value;
    UpdateBars();
}

void TVelloraWebBrowserV2::SetShowStatusBar(bool Value)
{
    if (Value == FShowStatusBar)
        return;
    FShowStatusBar = Value;
    UpdateBars();
    ApplyBrowserSettings();
}

void TVelloraWebBrowserV2::SetUserDataFolder(const QString& Value)
{
    if (Value == FUserDataFolder)
        return;
    // Read before closing, because closing clears FBrowser. PostActivate has to come after
    // CloseWebView, which raises the activation serial and would void an activation queued
    // earlier. A remade view starts again from InitialURL and not from the page it was showing.
    const bool had = FBrowser || FCreating;
    CloseWebView();
    FUserDataFolder = Value;
    if (had)
        PostActivate();
}

void TVelloraWebBrowserV2::ApplyBrowserSettings()
{
    // Settings changed before the view is ready are not lost: they stay in the fields, and
    // WebViewReady calls this again. Public fields such as AllowContextMenu have no setter, so a
    // change to them reaches an open view only at the next call.
    if (!Ready())
        return;
    FBrowser->setContextMenuPolicy(AllowContextMenu ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    // This only hides the menu entry; the handler connected to the action in ActivateWebView
    // checks AllowDevTools again before it opens anything.
    FBrowser->page()->action(QWebEnginePage::InspectElement)->setVisible(AllowDevTools);
    QWebEngineSettings* settings = FBrowser->page()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, AllowJavaScript);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, !FHideScrollBars);
    // Script dialogs and web messages are the page's and the bridge's to check at each use.
}

QString TVelloraWebBrowserV2::ResolvedUserDataFolder() const
{
    const QString text = ExpandFileParam(FUserDataFolder).trimmed();
    if (text.isEmpty())
        return DefaultWebViewDataFolder();
    // The slashes are turned only to test for a rooted path and to join a relative one. "C:\Data"
    // has a drive part and is used as written, while "profiles\a" becomes profiles/a under the
    // default folder.
    const QString folder = QString(text).replace(u'\\', u'/');
    if (folder.startsWith(u'/') || !PathDrivePart(text).isEmpty())
        return NativePath::ToNative(text);
    return DefaultWebViewDataFolder() + u'/' + folder;
}

// ---- The control's life ----

void TVelloraWebBrowserV2::PostActivate()
{
    // Only the newest request survives. If this call takes serial 5 and CloseWebView raises it to
    // 6 before the timer fires, the timer compares 5 with 6 and does nothing, so a page left at
    // once does not get its view back.
    const quint64 serial = ++FActivateSerial;
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == FActivateSerial)
            ActivateWebView();
    });
}

void TVelloraWebBrowserV2::ActivateWebView()
{
    // Takes back a close that is still waiting: the flag is cleared, and the raised serial voids a
    // release already queued by HandleWebViewCreated.
    FClosePending = false;
    ++FReleaseSerial;
    // Makes repeated calls harmless. FBrowser is set as soon as creation begins, so a view not yet
    // announced as ready also ends here and is only shown.
    if (FBrowser) {
        FBrowser->show();
        return;
    }
    if (FCreating)
        return;
    FRuntimeDetail.clear();
    FCreating = true;
    // Stays false until WebViewReady; in between, Navigate stores its address instead of loading
    // it.
    FReady = false;
    FBrowser = new TEdgeBrowser(*this, BrowserProfile(ResolvedUserDataFolder()), this);
    QWebEnginePage* page = FBrowser->page();
    // The connections with this object as receiver are the ones DestroyBrowser cuts. The handlers
    // that refuse requests have the page as their context and stay with it until it is deleted.
    connect(page, &QWebEnginePage::loadFinished, this, &TVelloraWebBrowserV2::OnNavigationCompleted);
    connect(page, &QWebEnginePage::titleChanged, this, &TVelloraWebBrowserV2::OnTitleChanged);
    // A trapped window replaces the document in this same control. The request itself is never
    // given a page to open in, so the address is simply navigated to like any other.
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& Request) {
        // Without trapping, the page's new windows are refused: the player opens no window
        // of the engine's own.
        if (TrapPopupWindows && Request.requestedUrl().isValid())
            Navigate(Request.requestedUrl().toString(QUrl::FullyEncoded));
    });
    // Every permission a page asks for, such as camera, location or notifications, is answered at
    // once with a refusal, so no request is left waiting and the reader is not asked.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
        [page](const QUrl& Origin, QWebEnginePage::Feature Feature) {
            page->setFeaturePermission(Origin, Feature, QWebEnginePage::PermissionDeniedByUser);
        });
    connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
        [](QWebEngineFileSystemAccessRequest Request) { Request.reject(); });
    connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
        [](QWebEngineRegisterProtocolHandlerRequest Request) { Request.reject(); });
    connect(page->action(QWebEnginePage::InspectElement), &QAction::triggered, this, [this] {
        // A page that already has an inspector does not get a second one.
        if (!AllowDevTools || !FBrowser || FBrowser->page()->devToolsPage())
            return;
        // The inspector is a window without a parent, so its life is tied by hand: it deletes
        // itself when closed, and it is closed when the inspected view is destroyed.
        auto* tools = new QWebEngineView(FBrowser->page()->profile());
        tools->setAttribute(Qt::WA_DeleteOnClose);
        connect(FBrowser.data(), &QObject::destroyed, tools, &QWidget::close);
        FBrowser->page()->setDevToolsPage(tools->page());
        tools->resize(800, 500);
        tools->show();
    });
    UpdateBars();
    FBrowser->show();
    // The engine's view is made at once; its readiness is announced as the runtime's is,
    // after the events of this moment.
    QPointer<TEdgeBrowser> browser(FBrowser);
    // The view is remembered so that the announcement counts only for it: if it has been
    // destroyed, or another has taken its place by then, nothing happens.
    QTimer::singleShot(0, this, [this, browser] {
        if (browser && browser == FBrowser)
            HandleWebViewCreated(true);
    });
}

void TVelloraWebBrowserV2::HandleWebViewCreated(bool Ok)
{
    FCreating = false;
    // The close asked for during creation is carried out now, but from the event loop. This
    // release is queued before the readiness step below, so it runs first and that step then finds
    // FBrowser empty. An ActivateWebView in between changes the serial and clears the flag, and
    // the view is kept.
    if (FClosePending) {
        const quint64 serial = ++FReleaseSerial;
        QTimer::singleShot(0, this, [this, serial] {
            if (serial == FReleaseSerial && FClosePending && !FCreating)
                DestroyBrowser();
        });
    }
    if (!Ok) {
        // FCreating is already false here, so CloseWebView destroys the view at once instead of
        // putting it off. The text outlives that and is drawn by DrawShape until the next
        // activation clears it.
        FRuntimeDetail = QStringLiteral("The web view could not be created.");
        CloseWebView();
        update();
        return;
    }
    FRuntimeDetail.clear();
    QPointer<TEdgeBrowser> browser(FBrowser);
    QTimer::singleShot(0, this, [this, browser] {
        if (browser && browser == FBrowser)
            WebViewReady();
    });
}

void TVelloraWebBrowserV2::WebViewReady()
{
    // Has to come first: with the flag still false, Navigate would only store the addresses below
    // again.
    FReady = true;
    ApplyBrowserSettings();
    const QString pending = std::exchange(FPendingURL, QString());
    if (!pending.isEmpty())
        Navigate(pending);
    if (!InitialURL.isEmpty())
        Navigate(InitialURL);
}

void TVelloraWebBrowserV2::CloseWebView()
{
    // Voids an activation still queued, even when there is no view to close.
    ++FActivateSerial;
    // A view whose creation has not been announced is only hidden and marked; HandleWebViewCreated
    // releases it later, unless an activation comes first.
    if (FBrowser && FCreating) {
        FClosePending = true;
        FBrowser->hide();
        return;
    }
    DestroyBrowser();
}

void TVelloraWebBrowserV2::DestroyBrowser()
{
    FCreating = false;
    FClosePending = false;
    FReady = false;
    // An address still waiting for the view is given up with it and does not turn up in the next
    // one.
    FPendingURL.clear();
    if (FBrowser) {
        // The deletion comes later, and until then the page can still send signals. Cutting them
        // keeps a late load end or title change from running this object's actions after the
        // close.
        FBrowser->page()->disconnect(this);
        FBrowser->hide();
        // Deferred: the request may come from inside one of the control's own events.
        FBrowser->deleteLater();
        // Cleared at once and not when the deletion happens, so every test of FBrowser treats the
        // view as gone from here on.
        FBrowser = nullptr;
    }
    delete FToolPanel;
    FToolPanel = nullptr;
    // The label is a child of the status panel and is deleted with it, so its pointer is only
    // cleared.
    FStatusLabel = nullptr;
    delete FStatusPanel;
    FStatusPanel = nullptr;
    update();
}

// ---- Operations ----

bool TVelloraWebBrowserV2::Navigate(const QString& Address)
{
    // Navigating makes the view when there is none, so it works before the page-shown message too.
    ActivateWebView();
    if (!FBrowser)
        return false;
    const QString target = NormalizeBrowserURL(Address);
    // False here means not started yet. Only one address is kept, so a second call before the view
    // is ready replaces the first.
    if (!FReady) {
        FPendingURL = target;
        return false;
    }
    // An address that still has no scheme after normalizing is refused. A later true only says
    // that the load was handed to the engine; how it ends comes through OnNavigationCompleted.
    const QUrl url(target);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    // The engine asks the page about every navigation but the blank page's; it starts here.
    if (url.scheme() == QLatin1String("about") && url.path() == QLatin1String("blank"))
        OnNavigationStarting(QStringLiteral("about:blank"));
    FBrowser->load(url);
    return true;
}

void TVelloraWebBrowserV2::GoBack()
{
    if (FBrowser && FBrowser->history()->canGoBack())
        FBrowser->back();
}

void TVelloraWebBrowserV2::GoForward()
{
    if (FBrowser && FBrowser->history()->canGoForward())
        FBrowser->forward();
}

void TVelloraWebBrowserV2::Refresh()
{
    if (FBrowser)
        FBrowser->reload();
}

void TVelloraWebBrowserV2::Stop()
{
    if (FBrowser)
        FBrowser->stop();
}

bool TVelloraWebBrowserV2::LoadHTML(const QString& Html)
{
    ActivateWebView();
    // A view made by the line above is not ready yet, so the first call returns false and, unlike
    // with Navigate, the text is not kept for later. The size is counted in UTF-8 bytes: 1,048,577
    // letters "é" take 2,097,154 bytes, over the 2,097,152 allowed.
    if (!Ready() || Html.toUtf8().size() > MaxHtmlBytes)
        return false;
    // With the blank page as base, relative links in the text have nothing to resolve against. The
    // engine loads the text as a data address, which acceptNavigationRequest reports as
    // about:blank.
    FBrowser->setHtml(Html, QUrl(QStringLiteral("about:blank")));
    return true;
}

bool TVelloraWebBrowserV2::PostMessage(const QString& Text)
{
    ApplyBrowserSettings();
    // The order matters: FBrowser is used only once Ready() has held. The first argument tells the
    // bridge whether the text is JSON; PostJSON passes true.
    return Ready() && FAllowWebMessages && FBrowser->Bridge()->SendMessage(false, Text);
}

bool TVelloraWebBrowserV2::PostJSON(const QString& Json)
{
    ApplyBrowserSettings();
    return Ready() && FAllowWebMessages && FBrowser->Bridge()->SendMessage(true, Json);
}

void TVelloraWebBrowserV2::ExecuteScript(const QString& Script, const QString& ResultVariable)
{
    FScriptResultVariable = ResultVariable;
    if (!FBrowser) {
        FScriptResultVariable.clear();
        return;
    }
    // The result arrives later, when this object may be gone, so the callback holds a guarded
    // pointer. With an empty variable name the script still runs and its result is dropped.
    QPointer<TVelloraWebBrowserV2> self(this);
    FBrowser->page()->runJavaScript(Script, [self](const QVariant& Result) {
        if (!self || self->FScriptResultVariable.isEmpty())
            return;
        SetVariable(std::exchange(self->FScriptResultVariable, QString()), ResultAsJSON(Result));
    });
}

QString TVelloraWebBrowserV2::CurrentURL() const
{
    return FBrowser ? FBrowser->url().toString(QUrl::FullyEncoded) : QString();
}

QString TVelloraWebBrowserV2::CurrentTitle() const
{
    return FBrowser ? FBrowser->title() : QString();
}

bool TVelloraWebBrowserV2::CanGoBack() const
{
    return FBrowser && FBrowser->history()->canGoBack();
}

bool TVelloraWebBrowserV2::CanGoForward() const
{
    return FBrowser && FBrowser->history()->canGoForward();
}

bool TVelloraWebBrowserV2::ClearCache()
{
    if (!Ready())
        return false;
    // Clears the cache of the whole profile, not only what this page has stored there.
    FBrowser->page()->profile()->clearHttpCache();
    return true;
}

bool TVelloraWebBrowserV2::ClearCookies()
{
    if (!Ready())
        return false;
    // Deletes the cookies of every site in the profile, so sign-ins kept by them are lost too.
    FBrowser->page()->profile()->cookieStore()->deleteAllCookies();
    return true;
}

void TVelloraWebBrowserV2::FocusBrowser()
{
    // The window is activated first because a widget in an inactive window does not receive the
    // keyboard until that window becomes active.
    if (FBrowser && VisibleState() && isVisible()) {
        if (QWidget* window = FBrowser->window())
            window->activateWindow();
        FBrowser->setFocus(Qt::OtherFocusReason);
    }
}

// ---- Events ----

void TVelloraWebBrowserV2::PostBrowserAction(const QString& Action, quint8 Source)
{
    RunAction(Action, Source, 0);
}

void TVelloraWebBrowserV2::OnNavigationStarting(const QString& Address)
{
    // Runs at the start of each main-document navigation, ahead of the load. The variable and the
    // status label are set before the action, so its script already reads the new address.
    FDialogs.Reset();
    if (!URLVariable.isEmpty())
        SetVariable(URLVariable, Address);
    if (FStatusLabel)
        FStatusLabel->setText(Address);
    PostBrowserAction(BeforeNavigateAction, SRC_BeforeNavigate);
}

void TVelloraWebBrowserV2::OnNavigationCompleted(bool Ok)
{
    // Exactly one of the two actions runs for each load end, and both carry the same source number
    // as the title action.
    PostBrowserAction(Ok ? NavigationCompletedAction : NavigationErrorAction, SRC_Navigated);
}

void TVelloraWebBrowserV2::OnTitleChanged(const QString& Title)
{
    if (!TitleVariable.isEmpty())
        SetVariable(TitleVariable, Title);
    PostBrowserAction(TitleChangedAction, SRC_Navigated);
}

void TVelloraWebBrowserV2::BridgeMessage(const QString& SourceURL, bool IsJSON, const QString& Data)
{
    // Checked for every message, so switching messages off or changing the allowed origins takes
    // effect without reloading the page. The log line keeps at most 200 characters of the address.
    if (!FAllowWebMessages || !IsOriginAllowed(SourceURL, AllowedMessageOrigins)) {
        qCInfo(WebPageLog) << "web message dropped from" << SourceURL.left(200) << "to" << Name();
        return;
    }
    // A flood of messages waits no further than the queue: the rest is dropped, variables and all.
    if (!FMessageScripts.HasRoom(MessageReceivedAction.size())) {
        // The variables are left as the last accepted message set them.
        FMessageScripts.Post(MessageReceivedAction, SRC_WebMessage, 0, Name());
        return;
    }
    // Data that claims to be JSON but is not gives an empty message; the type variable still says
    // JSON and the action still runs.
    const QString message = IsJSON ? (IsJSONText(Data) ? Data : QString()) : Data;
    if (!MessageVariable.isEmpty())
        SetVariable(MessageVariable, message);
    if (!MessageOriginVariable.isEmpty())
        SetVariable(MessageOriginVariable, URLOrigin(SourceURL));
    if (!MessageTypeVariable.isEmpty())
        SetVariable(MessageTypeVariable, IsJSON ? QStringLiteral("JSON") : QStringLiteral("String"));
    FMessageScripts.Post(MessageReceivedAction, SRC_WebMessage, 0, Name());
}

// ---- Bars and layout ----

void TVelloraWebBrowserV2::AddChromeButton(const QString& Label, const QString& PictureName, int Tag, int& X,
    int& MaxHeight)
{
    auto* button = new TVelBrowserChromeButton(FToolPanel);
    button->SetStandAlone(true);
    button->SetFillPattern(1);
    button->SetBevelWidth(0);
    button->SetLineWidth(0);
    button->SetImageStyle(vlbsLibrary);
    const QString picture = ToolBarImageName(PictureName);
    qint32 w = 0, h = 0;
    bool alpha = false;
    // The button takes a third of the picture's width and its full height: a picture of 84 by 26
    // gives 28 by 26, the size of the text button used when the picture is missing or empty.
    if (GetImageInfo(picture, w, h, alpha) && w > 0 && h > 0) {
        button->SetLibImage(picture);
        button->setGeometry(X, 2, w / 3, h);
    } else {
        button->SetTxt(Label);
        button->setGeometry(X, 2, 28, 26);
    }
    button->setProperty("tag", Tag);
    button->SetEnabledState(true);
    button->OnClick = [this, Tag](TVelloraButton*) { ChromeButtonClick(Tag); };
    button->show();
    // X and MaxHeight carry the row on to the next call: with text buttons the four stand at 2,
    // 30, 58 and 86, and the greatest height is 26.
    X += button->width();
    MaxHeight = std::max(MaxHeight, button->height());
}

void TVelloraWebBrowserV2::ChromeButtonClick(int Tag)
{
    switch (Tag) {
    case 1: GoBack(); break;
    case 2: GoForward(); break;
    case 3: Stop(); break;
    case 4: Refresh(); break;
    default: break;
    }
}

void TVelloraWebBrowserV2::UpdateBars()
{
    // A bar is made only when there is a view and none has been made yet, so this can be called
    // after any change without doubling one. Bars asked for earlier appear when ActivateWebView
    // calls it.
    if (FBrowser && FShowToolBar && !FToolPanel) {
        FToolPanel = new TVelloraToolBar(this);
        FToolPanel->SetLineWidth(0);
        FToolPanel->SetFillColor(FFillColor);
        int x = 2, maxHeight = 0;
        AddChromeButton(QStringLiteral("<"), QStringLiteral("BrowserPrevBtn.png"), 1, x, maxHeight);
        AddChromeButton(QStringLiteral(">"), QStringLiteral("BrowserNextBtn.png"), 2, x, maxHeight);
        AddChromeButton(QStringLiteral("X"), QStringLiteral("BrowserStopBtn.png"), 3, x, maxHeight);
        AddChromeButton(QStringLiteral("R"), QStringLiteral("BrowserRefreshBtn.png"), 4, x, maxHeight);
        // Leaves 2 pixels above and below the tallest button, with 30 as the least height: text
        // buttons of 26 give exactly 30.
        FToolPanel->resize(width(), std::max(maxHeight + 4, 30));
        FToolPanel->show();
    } else if (!FShowToolBar && FToolPanel) {
        delete FToolPanel;
        FToolPanel = nullptr;
    }
    if (FBrowser && FShowStatusBar && !FStatusPanel) {
        FStatusPanel = new QFrame(this);
        FStatusPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        FStatusPanel->resize(width(), StatusPanelHeight);
        FStatusLabel = new QLabel(FStatusPanel);
        FStatusLabel->setGeometry(5, 3, FStatusPanel->width() - 10, 16);
        FStatusPanel->show();
    } else if (!FShowStatusBar && FStatusPanel) {
        // Cleared before its parent panel is deleted, because OnNavigationStarting tests only this
        // pointer before writing to the label.
        FStatusLabel = nullptr;
        delete FStatusPanel;
        FStatusPanel = nullptr;
    }
    LayoutChildren();
}

void TVelloraWebBrowserV2::LayoutChildren()
{
    // A missing bar counts as height 0 and the view takes what is left. In an object 180 high with
    // a tool bar of 30 and a status bar of 22, the view starts at 30 and is 128 high, and the
    // status bar starts at 158. An object too small for its bars gives the view height 0, not a
    // negative one.
    const int toolHeight = FToolPanel ? FToolPanel->height() : 0;
    const int statusHeight = FStatusPanel ? FStatusPanel->height() : 0;
    if (FToolPanel)
        FToolPanel->setGeometry(0, 0, width(), toolHeight);
    if (FStatusPanel) {
        FStatusPanel->setGeometry(0, height() - statusHeight, width(), statusHeight);
        if (FStatusLabel)
            FStatusLabel->setGeometry(5, 3, std::max(0, width() - 10), 16);
    }
    if (FBrowser)
        FBrowser->setGeometry(0, toolHeight, width(), std::max(0, height() - toolHeight - statusHeight));
}

void TVelloraWebBrowserV2::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    LayoutChildren();
}

void TVelloraWebBrowserV2::DrawShape(QPainter& Canvas)
{
    Canvas.fillRect(rect(), ObjColor(FFillColor));
    // The text below is a placeholder for when there is no view. A creation error goes before the
    // address, so the two are never shown together.
    if (FBrowser)
        return;
    QString text = QStringLiteral("ModernWebBrowser");
    if (!FRuntimeDetail.isEmpty())
        text += u'\n' + FRuntimeDetail;
    else if (!InitialURL.isEmpty())
        text += u'\n' + InitialURL;
    Canvas.setFont(font());
    Canvas.setPen(palette().color(QPalette::WindowText));
    Canvas.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text);
}

// ---- Messages ----

void TVelloraWebBrowserV2::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_INIT:
        // An activation queued before the object is initialised is voided; the view then waits for
        // a new request.
        ++FActivateSerial;
        TVelloraObj::RuntimeMessage(Message);
        break;
    case WM_OBJ_PAGESHOWN:
        if (Message.WParam.toInt() == 0)
            PostActivate();
        break;
    // The view is destroyed and not just hidden, so its history is lost and the next show makes a
    // new one.
    case WM_OBJ_PAGELEAVE: CloseWebView(); break;
    case WM_OBJ_REALIGN: LayoutChildren(); break;
    default: TVelloraObj::RuntimeMessage(Message); break;
    }
}

// ---- The modern-object model ----

TVelloraWebBrowserV2* CreateWebBrowserV2(QWidget* AParent, const std::map<int, QString>& Props)
{
    // The default stands in only for a property that is absent; one that is present but empty
    // stays empty.
    const auto text = [&Props](int Id, const QString& Default = QString()) {
        const auto it = Props.find(Id);
        return it == Props.end() ? Default : it->second;
    };
    const auto number = [&text](int Id, int Default) { return TextToInt(text(Id, QString::number(Default)), Default); };
    // The default counts only when the property is absent: a present value other than 1 or True,
    // even an empty one, switches the flag off although its default is on.
    const auto flag = [&text](int Id, bool Default) {
        return IsTrueText(text(Id, Default ? QStringLiteral("1") : QStringLiteral("0")));
    };
    auto* b = new TVelloraWebBrowserV2(AParent);
    b->setGeometry(number(1, 0), number(2, 0), number(3, DefaultWidth), number(4, DefaultHeight));
    // An absent property gives -1 and leaves the alignment alone. The range is checked before the
    // cast to a byte, where 256 would otherwise turn into 0.
    if (const int align = number(43, -1); align >= 0 && align <= 6)
        b->SetAlign(quint8(align));
    if (const int snap = number(44, -1); snap >= 0 && snap <= 9)
        b->SetSnapPosition(TVelloraSnapPosition(snap));
    b->InitialURL = text(10);
    b->URLVariable = text(11);
    b->TitleVariable = text(12);
    b->AllowContextMenu = flag(20, true);
    b->AllowDevTools = flag(21, false);
    b->AllowJavaScript = flag(22, true);
    // No view exists yet, so these setters only store their values, and their order does not
    // matter; the values reach the engine when the view becomes ready.
    b->SetAllowWebMessages(flag(23, false));
    b->SetSilentMode(flag(28, false));
    b->SetHideScrollBars(flag(29, false));
    b->TrapPopupWindows = flag(35, false);
    b->SetShowToolBar(flag(36, false));
    b->SetShowStatusBar(flag(37, false));
    b->SetUserDataFolder(text(38));
    b->AllowedMessageOrigins = text(24);
    b->MessageVariable = text(25);
    b->MessageOriginVariable = text(26);
    b->MessageTypeVariable = text(27);
    // The action scripts arrive with pilcrows in place of line breaks and have to be turned back
    // before they can run line by line.
    b->BeforeNavigateAction = PilcrowsToLineBreaks(text(30));
    b->NavigationCompletedAction = PilcrowsToLineBreaks(text(31));
    b->NavigationErrorAction = PilcrowsToLineBreaks(text(32));
    b->TitleChangedAction = PilcrowsToLineBreaks(text(33));
    b->MessageReceivedAction = PilcrowsToLineBreaks(text(34));
    b->SetVisibleState(flag(40, true));
    b->SetEnabledState(flag(41, true));
    return b;
}
