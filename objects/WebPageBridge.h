#pragma once
// What both web browser objects share about their pages: the engine profile their pages use,
// and the bridge between a page's scripts and the publication. The bridge publishes, for the
// classic browser, the automation object ("window.external": run a script, read and set a
// variable) and, for the modern browser, web messages alone ("window.chrome.webview":
// postMessage and "message" events).
// The channel to the player lives in a script world of its own, out of the page's reach; what
// the page asks travels there as document events and goes on with the address of the
// document that asked, read in that world, so every request is judged by where it came from.

#include "objects/WebAddresses.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;
class TAutomationHostObj;

Q_DECLARE_LOGGING_CATEGORY(WebPageLog)

// A web message longer than this (in characters) is dropped, in either direction.
inline constexpr qsizetype MaxWebMessageChars = qsizetype(16) << 20;
// A page's requests (web messages, automation calls) that travel to the player at once, and
// their characters in all (a larger request travels alone). The count leaves room for a
// page's burst of short messages (ten thousand from one loop arrive whole); the characters
// bound what a flood of long ones holds.
inline constexpr int MaxPageRequests = 16384;
inline constexpr qsizetype MaxPageRequestChars = qsizetype(4) << 20;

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
    // scripts run with; a browser without one refuses all.
    virtual bool BridgeAutomation(const QString& /*SourceURL*/, quint8& /*Options*/) { return false; }
    // Where the scripts of its pages are posted; asked only once BridgeAutomation allowed.
    virtual TAutomationHostObj* AutomationHost() { return nullptr; }
};

// Says in the log, once a second at most, that what a page sent was dropped, with the count.
class TDropNotice {
public:
    void Note(const QString& What, const QString& Where);

private:
    QElapsedTimer FLast;
    qint64 FDropped = 0;
};

// The scripts a browser's pages set off (action URLs, automation calls, web messages), posted
// to the browser and run in turn. Only so many wait at once, with so much text: the rest are
// dropped and the log says so, so a page's flood never grows the player without bound.
class TPageScriptQueue {
public:
    static constexpr int MaxWaiting = 64;
    static constexpr qsizetype MaxWaitingChars = qsizetype(4) << 20;
    using TRun = std::function<void(const QString& Action, quint8 SourceScriptID, quint8 Options)>;
    TPageScriptQueue(QObject& Owner, TRun Run) : FOwner(Owner), FRun(std::move(Run)) { }

    // Whether one more script of Chars characters would be taken.
    bool HasRoom(qsizetype Chars) const;
    // Posts Action; false, with the drop noted (Where names the browser), when the queue is full.
    bool Post(const QString& Action, quint8 SourceScriptID, quint8 Options, const QString& Where);

private:
    QObject& FOwner;
    TRun FRun;
    int FWaiting = 0;
    qsizetype FWaitingChars = 0;
    TDropNotice FDrops;
};

// A page's script dialogs (alert, confirm, prompt): shown like the engine's, and from the third
// in a row on with the choice to stop the page's dialogs, which then stay away until the next
// document, answered as if cancelled.
class TPageDialogs {
public:
    // A new document: its dialogs are shown again.
    void Reset();
    void Alert(QWidget* Parent, const QString& Message);
    bool Confirm(QWidget* Parent, const QString& Message);
    bool Prompt(QWidget* Parent, const QString& Message, const QString& Default, QString* Result);

private:
    // Shows one dialog; false when it was cancelled or the page's dialogs are stopped.
    bool Show(QWidget* Parent, const QString& Kind, const QString& Message, const QString* Default, QString* Result);

    int FInARow = 0;
    bool FStopped = false;
    QElapsedTimer FLastClosed;
};

// The console output of a page's scripts, to the log category of web pages.
void LogPageConsole(int Level, const QString& Message, int Line, const QString& Source);

class TWebPageBridge : public QObject {
    Q_OBJECT
public:
    // Publishes the bridge to every document of Page from now on: with WebMessages the page's
    // message interface, else the automation object. The bridge belongs to Page.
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
    TDropNotice FDrops;
};
