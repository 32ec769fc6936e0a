#pragma once
// The classic web browser object (type 14): a web page inside a publication page or a
// floating web window, over the web engine's view. Around the view it adds an optional
// navigation tool bar and status bar, action URLs ("vellora:" or the publication's title as
// the scheme) that run scripts, a before-navigate script that may rewrite or cancel a
// navigation, variables that follow the status text, the title and the address, pop-ups
// trapped into floating web windows and HTML shown from a text. The view exists only while
// the object's page is shown; the address is kept and loaded at the next show.

#include "objects/VelloraObjects.h"
#include "objects/WebPageBridge.h"
#include "script/Browser2Vellora.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

class TVelloraProgressBar;
class TVelloraPushBtn;
class TVelloraToolBar;
class TVelloraWebBrowser;

// The page of the hosted control: hands navigations and new windows to its object.
class TEmbeddedWBPage : public QWebEnginePage {
    Q_OBJECT
public:
    TEmbeddedWBPage(TVelloraWebBrowser& Owner, QObject* Parent);

protected:
    bool acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool IsMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType Type) override;
    void javaScriptAlert(const QUrl& Origin, const QString& Msg) override;
    bool javaScriptConfirm(const QUrl& Origin, const QString& Msg) override;
    bool javaScriptPrompt(const QUrl& Origin, const QString& Msg, const QString& Default, QString* Result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& Message, int Line,
        const QString& Source) override;

private:
    TVelloraWebBrowser& FOwner;
};

// The hosted control.
class TEmbeddedWB : public QWebEngineView {
    Q_OBJECT
public:
    TEmbeddedWB(TVelloraWebBrowser& Owner, QWidget* Parent);
};

class TVelloraWebBrowser : public TVelloraObj, public TWebBridgeClient, public TAutomationHostObj {
    Q_OBJECT
public:
    // With CreateBrowserObj the control is made at once (floating web windows).
    explicit TVelloraWebBrowser(QWidget* AOwner, bool CreateBrowserObj = false);
    ~TVelloraWebBrowser() override;

    TEmbeddedWB* Browser() const { return FBrowser; }
    TVelloraToolBar* ToolBar() const { return FToolBar; }
    TVelloraToolBar* StatusBar() const { return FStatusBar; }
    TVelloraProgressBar* ProgressBar() const { return FProgressBar; }
    TVelloraPushBtn* ToolButton(int Tag) const;

    QString URL() const { return FActiveURL; }
    void SetURL(QString Value);
    QString DefaultURL() const { return FDefaultURL; }
    void SetDefaultURL(const QString& Value);
    void LoadURL();
    void CloseURL();
    // "|" stands for a line break.
    void LoadFromString(const QString& S);
    void CreateBrowser();

    bool HideScrollBars() const { return FHideScrollBars; }
    void SetHideScrollBars(bool Value);
    bool SilentMode() const { return FSilentMode; }
    void SetSilentMode(bool Value);
    bool ShowToolBar() const { return FShowToolBar; }
    void SetShowToolBar(bool Value);
    bool ShowStatusBar() const { return FShowStatusBar; }
    void SetShowStatusBar(bool Value);
    QString StatusText() const { return FStatusText; }
    QString PageTitle() const { return FPageTitle; }
    bool URLOpen() const { return FURLOpen; }

    void SetStatusVarName(const QString& Value) { SetBoundVariable(StatusVarName, Value); }
    void SetTitleVarName(const QString& Value) { SetBoundVariable(TitleVarName, Value); }
    void SetURLVarName(const QString& Value) { SetBoundVariable(URLVarName, Value); }

    bool HearsVarChanges() const override { return FURLIsVar; }
    void PaintToEx(QPainter& Canvas, int X, int Y) override;

    // The control's commands; each does nothing without a control.
    void GoBack();
    void GoForward();
    void GoHome();
    void Stop();
    void Refresh();
    void FocusDocument();
    // "PrintPreview" and "NoPrompt" (any case) as the commands give them; without a control
    // LastError says the object must be visible.
    void Print(const QString& Mode);
    // Asks for a text and finds it in the page.
    void Find();
    // Runs Script ("|" a line break) in the page once it has a document; only JavaScript.
    void ExecuteScript(const QString& Script, const QString& Language);
    // The document's source into the variable.
    void ContentsToVar(const QString& VarName);
    // The value of the form field "frame.form:field" (both prefixes optional), or, with
    // SetFlag, NewValue written into it; LastError names a field that no frame or form has.
    QString GetSetElementValue(const QString& ElementName, const QString& NewValue, bool SetFlag);

    QString BeforeAction, AfterAction, DownloadBeginAction, DownloadCompleteAction;
    QString StatusVarName, TitleVarName, URLVarName;
    bool AllowContextMenu = true;
    bool TrapPopupWindows = false;
    bool EnhancedSecurity = true;
    bool Floating = false;
    // The script text of the last action URL.
    QString URLAction;

    // Whether the action URLs and automation calls of its pages run with the web-page
    // restrictions: with enhanced security, or since a web page's script sent the browser
    // where it is (until the publication's own script sends it somewhere again).
    bool PagesRestricted() const;

    // A page may send the control to a file of the disk only from a page of the disk.
    bool PageMayOpen(const QUrl& Target) const;
    // The address the control is sent to for Target: a file's path, a web address without its
    // scheme and any address as written.
    static QUrl AddressURL(const QString& Target);

    // The control's events.
    void OnBeforeNavigate2(QString Url, bool& Cancel);
    QWebEnginePage* OnNewWindow2();
    void OnStatusTextChange(const QString& Text);

    // The page's automation object: every page has it; a remote page's scripts, and with
    // enhanced security every page's, run with the web-page restrictions.
    void BridgeMessage(const QString&, bool, const QString&) override { }
    bool BridgeAutomation(const QString& SourceURL, quint8& Options) override;
    TAutomationHostObj* AutomationHost() override { return this; }
    void PostAutomationAction(const QString& Action, quint8 Options) override;

    // The page's renderer ended (it crashed or was killed): the object says so until the
    // page is loaded again.
    bool RendererGone() const { return FRendererGone; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void DrawShape(QPainter& Canvas) override;
    void FillChanged() override;
    void BorderChanged() override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    friend class TEmbeddedWBPage;
    void CreateToolBar();
    void CreateStatusBar();
    void LayoutControls();
    // The browser is sent somewhere: who sent it decides its pages' restrictions.
    void NoteSender();
    void KeepWebPageSender();
    // Whether a click or key of the reader just now may open one address outside the
    // engine; it is used up by that.
    bool TakeUserGesture();
    void OnRendererGone();
    // False, with LastError saying why, when the page cannot answer (its renderer ended).
    bool PageCanAnswer();
    // LastError after a wait for the page that came to nothing.
    void NoAnswer();
    void PaintStatusBar(QPainter& Canvas);
    void ApplyUserInterfaceOptions();
    bool RunURLAction(const QString& Url, const QString& Prefix);
    // The publication's title without blanks, upper-cased, and ":".
    static QString TitlePrefix();
    void ToolButtonClick(int Tag);
    void OnTitleChange(const QString& Text);
    void OnDownloadBegin();
    void OnDownloadComplete(bool Ok);
    void ReportDownloadComplete(bool Ok);
    void OnProgressChange(int Progress, int ProgressMax);
    void OnCommandStateChange();
    void OnWindowSetGeometry(const QRect& Geometry);
    void OnWindowClose();
    // The control's address, the blank page for a document loaded from a text.
    QString LocationURL() const;
    void Navigate(const QString& Target);
    // Starts a load of ours (Instant: a blank page or a text's document), or keeps it for
    // when the instant one still loading has ended.
    void StartLoad(bool Instant, std::function<void()> Load);
    void EndInstantLoad(int NavigationBefore);
    // Lets events in until Done or the engine has taken too long; false when the control
    // went away or time ran out.
    bool WaitForControl(const std::function<bool()>& Done);
    // A navigation of ours begins: the document it brings is told from the one before.
    void BeginDocument();
    // Lets events in until the document of the last navigation started is interactive (the
    // document shown when none is pending), bounded like WaitForControl.
    bool WaitForDocument();

    QPointer<TEmbeddedWB> FBrowser;
    TVelloraToolBar* FToolBar = nullptr;
    TVelloraToolBar* FStatusBar = nullptr;
    TVelloraProgressBar* FProgressBar = nullptr;
    TVelloraPushBtn* FPrevBtn = nullptr;
    TVelloraPushBtn* FNextBtn = nullptr;
    TVelloraPushBtn* FStopBtn = nullptr;
    TVelloraPushBtn* FRefreshBtn = nullptr;
    QString FStatusText;
    QString FPageTitle;
    QString FDefaultURL;
    QString FActiveURL;
    QString FLoadString;
    // A navigation the before-navigate script rewrote: let through once, unchecked.
    QString FRewrittenURL;
    bool FURLIsVar = false;
    bool FSentByWebPage = false;
    // What the last load went to, the address's variables expanded.
    QString FLoadedTarget;
    bool FRendererGone = false;
    QElapsedTimer FLastGesture;
    bool FGestureUsed = true;
    TPageScriptQueue FPageScripts;
    TPageDialogs FDialogs;
    bool FURLOpen = false;
    // The navigation of a page show, still to come from the engine: the before-navigate
    // script does not check it.
    bool FUncheckedNavigation = false;
    // The number of our last navigation; while pending its document has not been seen
    // interactive, and Started says the engine has begun loading it.
    int FNavigation = 0;
    // Navigations refused whose failed load is still to come.
    int FRefusedNavigations = 0;
    bool FNavigationPending = false;
    // An instant load has not ended yet; the load asked for meanwhile waits for it.
    bool FInstantLoad = false;
    std::function<void()> FDeferredLoad;
    bool FDeferredInstant = false;
    bool FNavigationStarted = false;
    bool FSilentMode = false;
    bool FShowToolBar = false;
    bool FShowStatusBar = false;
    bool FHideScrollBars = false;
};

// The first "vellora-ie:" taken off Text.
QString StripLibraryScheme(const QString& Text);
// Every "%" and the two hexadecimal digits after it become the character of that code; the
// bytes so given are read as UTF-8 when they form it. A "%" without two digits stays.
QString DecodePercentText(const QString& Text);
// A web address, not a file name: "://", "HTTP:/", "HTTPS:/", "HTTP:\", "HTTPS:\" or a leading
// "WWW." and no "FILE://" (case-sensitive, as publications write them).
bool IsWebAddress(const QString& Text);
