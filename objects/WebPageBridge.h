#pragma once
// What both web browser objects share about their pages: the engine profile their pages use,
// and the bridge between a page's scripts and the publication. The bridge publishes the
// automation object ("window.external": run a script, read and set a variable) and, for the
// modern browser, web messages ("window.chrome.webview": postMessage and "message" events).
// The channel to the player lives in a script world of its own, out of the page's reach; what
// the page asks travels there as document events and goes on with the address of the
// document that asked, read in that world, so every request is judged by where it came from.

#include "objects/WebAddresses.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class TAutomationHostObj;

Q_DECLARE_LOGGING_CATEGORY(WebPageLog)

// A web message longer than this (in characters) is dropped, in either direction.
inline constexpr qsizetype MaxWebMessageChars = qsizetype(16) << 20;

// The engine profile for a browser's pages: the engine's default one for an empty DataFolder,
// else one kept for the process that stores cookies, cache and site data in DataFolder. The
// library scheme is served to its pages outside designer test runs.
QWebEngineProfile* BrowserProfile(const QString& DataFolder);

// The browser object behind a bridge.
class TWebBridgeClient {
public:
    virtual ~TWebBridgeClient() = default;
    // The document at SourceURL posted Data, a text or (IsJSON) a JSON text the page made.
    virtual void BridgeMessage(const QString& SourceURL, bool IsJSON, const QString& Data) = 0;
    // Whether the document at SourceURL may use the automation object, and the options its
    // scripts run with.
    virtual bool BridgeAutomation(const QString& SourceURL, quint8& Options) = 0;
    // Where the scripts of its pages are posted.
    virtual TAutomationHostObj& AutomationHost() = 0;
};

class TWebPageBridge : public QObject {
    Q_OBJECT
public:
    // Publishes the bridge to every document of Page from now on; WebMessages adds the
    // page's message interface. The bridge belongs to Page.
    TWebPageBridge(QWebEnginePage& Page, TWebBridgeClient& Client, bool WebMessages);

    // Sends a web message to the current document: a text, or (IsJSON) a JSON value that
    // the page receives parsed. False for a JSON text that is not JSON or a message too long.
    bool SendMessage(bool IsJSON, const QString& Data);

    // The page's side, called through the channel.
    Q_INVOKABLE void post(const QString& Href, const QString& Kind, const QString& Data);
    Q_INVOKABLE QString automation(const QString& Href, const QString& Method, const QString& Name,
        const QString& Value);
    Q_INVOKABLE void dropped(const QString& Href, double Length);

signals:
    void message(const QString& Kind, const QString& Data);

private:
    TWebBridgeClient& FClient;
    QWebChannel* FChannel;
};
