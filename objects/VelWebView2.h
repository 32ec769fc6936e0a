#pragma once
// The modern web browser object (type 25): a web page on a publication page over the web
// engine, with its own per-user data folder, web messages from the origins the publication
// allows and the "BrowserV2" commands. Its browser control exists only while its page is
// shown (or a command asked for one): it is made anew, with a fresh navigation to the initial
// address, every time the page is shown. While there is no control the object paints a
// placeholder that says why.

#include "objects/VelButtons.h"
#include "objects/VelloraObjects.h"
#include "objects/WebAddresses.h"
#include "objects/WebPageBridge.h"

#include <QPointer>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <map>

class QLabel;
class QFrame;
class TVelloraToolBar;
class TVelloraWebBrowserV2;

// A button of the browser's tool bar.
class TVelBrowserChromeButton : public TVelloraPushBtn {
    Q_OBJECT
public:
    using TVelloraPushBtn::TVelloraPushBtn;
};

// The page of the control: hands its navigations and script dialogs to the object.
class TEdgeBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    TEdgeBrowserPage(QWebEngineProfile* Profile, TVelloraWebBrowserV2& Owner, QObject* Parent);

protected:
    bool acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool IsMainFrame) override;
    void javaScriptAlert(const QUrl& Origin, const QString& Msg) override;
    bool javaScriptConfirm(const QUrl& Origin, const QString& Msg) override;
    bool javaScriptPrompt(const QUrl& Origin, const QString& Msg, const QString& Default, QString* Result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& Message, int Line,
        const QString& Source) override;

private:
    TVelloraWebBrowserV2& FOwner;
};

// The browser control.
class TEdgeBrowser : public QWebEngineView {
    Q_OBJECT
public:
    TEdgeBrowser(TVelloraWebBrowserV2& Owner, QWebEngineProfile* Profile, QWidget* Parent);
    TEdgeBrowserPage* Page() const { return FPage; }
    TWebPageBridge* Bridge() const { return FBridge; }

private:
    TEdgeBrowserPage* FPage;
    TWebPageBridge* FBridge;
};

class TVelloraWebBrowserV2 : public TVelloraObj, public TWebBridgeClient {
    Q_OBJECT
public:
    explicit TVelloraWebBrowserV2(QWidget* AOwner);
    ~TVelloraWebBrowserV2() override;

    // The settings, the message variables, the scripts and the data folder of Source; this
    // object takes a new persistent id.
    void AssignBrowser(const TVelloraWebBrowserV2& Source);

    QUuid PersistentID;
    QString InitialURL;
    QString URLVariable, TitleVariable;
    bool AllowContextMenu = true;
    bool AllowDevTools = false;
    bool AllowJavaScript = true;
    bool TrapPopupWindows = false;
    QString AllowedMessageOrigins;
    QString MessageVariable, MessageOriginVariable, MessageTypeVariable;
    QString BeforeNavigateAction, NavigationCompletedAction, NavigationErrorAction, TitleChangedAction,
        MessageReceivedAction;

    bool AllowWebMessages() const { return FAllowWebMessages; }
    void SetAllowWebMessages(bool Value);
    bool SilentMode() const { return FSilentMode; }
    void SetSilentMode(bool Value);
    bool HideScrollBars() const { return FHideScrollBars; }
    void SetHideScrollBars(bool Value);
    bool ShowToolBar() const { return FShowToolBar; }
    void SetShowToolBar(bool Value);
    bool ShowStatusBar() const { return FShowStatusBar; }
    void SetShowStatusBar(bool Value);
    QString UserDataFolder() const { return FUserDataFolder; }
    // A new folder closes the control; one that existed is made again with the new folder.
    void SetUserDataFolder(const QString& Value);

    TEdgeBrowser* Browser() const { return FBrowser; }
    TVelloraToolBar* ToolPanel() const { return FToolPanel; }
    QFrame* StatusPanel() const { return FStatusPanel; }
    QString RuntimeDetail() const { return FRuntimeDetail; }
    bool Creating() const { return FCreating; }
    // The control's web view is ready for navigations and messages.
    bool Ready() const { return FBrowser && FReady; }

    void ActivateWebView();
    void CloseWebView();
    QString ResolvedUserDataFolder() const;
    // False without a control, for an address the engine cannot read, and while the view is
    // still being made (it then opens the address once it is ready).
    bool Navigate(const QString& Address);
    void GoBack();
    void GoForward();
    void Refresh();
    void Stop();
    // False when the view is not ready or the text is longer than a document from a text may be.
    bool LoadHTML(const QString& Html);
    // False without a ready view, with web messages off, and for a JSON text that is none.
    bool PostMessage(const QString& Text);
    bool PostJSON(const QString& Json);
    // The result arrives later, as JSON text, in the variable remembered last.
    void ExecuteScript(const QString& Script, const QString& ResultVariable);
    QString CurrentURL() const;
    QString CurrentTitle() const;
    bool CanGoBack() const;
    bool CanGoForward() const;
    bool ClearCache();
    bool ClearCookies();
    void FocusBrowser();

    // The control's events.
    void OnNavigationStarting(const QString& Address);
    bool OnScriptDialog() const { return FSilentMode; }
    // The page's dialogs when they are shown.
    TPageDialogs& Dialogs() { return FDialogs; }

    // TWebBridgeClient
    void BridgeMessage(const QString& SourceURL, bool IsJSON, const QString& Data) override;

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void DrawShape(QPainter& Canvas) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void HandleWebViewCreated(bool Ok);
    void WebViewReady();
    void DestroyBrowser();
    void ApplyBrowserSettings();
    void UpdateBars();
    void LayoutChildren();
    void AddChromeButton(const QString& Label, const QString& PictureName, int Tag, int& X, int& MaxHeight);
    void ChromeButtonClick(int Tag);
    void PostActivate();
    void PostBrowserAction(const QString& Action, quint8 Source);
    void OnNavigationCompleted(bool Ok);
    void OnTitleChanged(const QString& Title);

    QPointer<TEdgeBrowser> FBrowser;
    TVelloraToolBar* FToolPanel = nullptr;
    QFrame* FStatusPanel = nullptr;
    QLabel* FStatusLabel = nullptr;
    QString FRuntimeDetail;
    QString FUserDataFolder;
    QString FScriptResultVariable;
    // The address asked for while the view was still being made.
    QString FPendingURL;
    bool FAllowWebMessages = false;
    bool FSilentMode = false;
    bool FHideScrollBars = false;
    bool FShowToolBar = false;
    bool FShowStatusBar = false;
    bool FCreating = false;
    bool FClosePending = false;
    bool FReady = false;
    // Posted requests carry the number current when they were posted; removing the pending
    // ones is moving the number on.
    quint64 FActivateSerial = 0;
    quint64 FReleaseSerial = 0;
    // The message scripts waiting to run.
    TPageScriptQueue FMessageScripts;
    TPageDialogs FDialogs;
};

// The browser of the modern-object model: made on AParent and given the properties the model
// holds, by their numbers, as texts (Booleans "0" or "1"), in the order the model applies them.
TVelloraWebBrowserV2* CreateWebBrowserV2(QWidget* AParent, const std::map<int, QString>& Props);

// The folder under the runtime's data folder that the executable's browsers keep their data in.
QString DefaultWebViewDataFolder();
