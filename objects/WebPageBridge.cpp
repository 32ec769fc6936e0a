#include "objects/WebPageBridge.h"

#include "library/RT_Lib.h"
#include "objects/VelloraIEExeProtocol.h"
#include "script/Browser2Vellora.h"

#include "objects/DialogAnswerer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

Q_LOGGING_CATEGORY(WebPageLog, "kavorin.web", QtWarningMsg)

namespace {

// The name the bridge has on the channel.
const QString BridgeName = QStringLiteral("kavorin");

// In the bridge's own world: takes the page's requests, as document events, to the channel
// with the address of the document they came from, and hands the player's messages and
// answers back the same way. %1 is the longest message in characters.
const char* const BridgeWorldScript = R"JS((function() {
  if (typeof qt === 'undefined' || !qt.webChannelTransport || window.__kavorinBridge) return;
  window.__kavorinBridge = true;
  // No more than %2 of the page's requests, of %3 characters in all, travel at once;
  // the rest are dropped and counted, and the count goes to the player with the next answer.
  var limit = %1, most = %2, budget = %3, bridge = null, queue = [], inflight = 0, chars = 0, lost = 0;
  var send = function(f, size) {
    size = size || 0;
    // A request larger than the budget travels alone.
    if (inflight >= most || (inflight > 0 && chars + size > budget)) { ++lost; return; }
    ++inflight;
    chars += size;
    var done = function() {
      --inflight;
      chars -= size;
      if (lost > 0) { var n = lost; lost = 0; bridge.dropped(location.href, -n); }
    };
    var go = function() { f(done); };
    if (bridge) go(); else queue.push(go);
  };
  var tell = function(name, detail) { document.dispatchEvent(new CustomEvent(name, { detail: detail })); };
  var packet = function(e, href) {
    var d = e.detail, p = null;
    if (typeof d !== 'string') return null;
    if (d.length > 2 * limit + 64) { send(function(done) { bridge.dropped(href, d.length, done); }); return null; }
    try { p = JSON.parse(d); } catch (x) { return null; }
    return p && typeof p === 'object' ? p : null;
  };
  document.addEventListener('kavorin-post', function(e) {
    var href = location.href, p = packet(e, href);
    if (!p || typeof p.d !== 'string') return;
    if (p.d.length > limit) { send(function(done) { bridge.dropped(href, p.d.length, done); }); return; }
    var kind = p.k === 'j' ? 'JSON' : 'String';
    send(function(done) { bridge.post(href, kind, p.d, done); }, p.d.length);
  });
  document.addEventListener('kavorin-call', function(e) {
    var href = location.href, p = packet(e, href);
    if (!p || !Array.isArray(p.a)) return;
    var id = p.id, arg = function(v) { return v === undefined || v === null ? '' : String(v); };
    var name = arg(p.a[0]), value = arg(p.a[1]);
    send(function(done) {
      bridge.automation(href, arg(p.m), name, value, function(v) {
        done();
        tell('kavorin-reply', JSON.stringify({ id: id, v: v }));
      });
    }, name.length + value.length);
  });
  new QWebChannel(qt.webChannelTransport, function(channel) {
    bridge = channel.objects.kavorin;
    bridge.message.connect(function(k, d) { tell('kavorin-message', JSON.stringify({ k: k, d: d })); });
    var waiting = queue;
    queue = [];
    waiting.forEach(function(f) { f(); });
  });
})();)JS";

// In the page's world: when %1 is false the automation object as "window.external" (each
// method answers a promise), else the web-message interface as "window.chrome.webview".
const char* const PageWorldScript = R"JS((function() {
  var seq = 0, pending = {};
  var call = function(m, a) {
    return new Promise(function(resolve) {
      var id = ++seq;
      pending[id] = resolve;
      document.dispatchEvent(new CustomEvent('kavorin-call', { detail: JSON.stringify({ id: id, m: m, a: a }) }));
    });
  };
  document.addEventListener('kavorin-reply', function(e) {
    var r = null;
    try { r = JSON.parse(e.detail); } catch (x) { return; }
    var f = r && pending[r.id];
    if (f) { delete pending[r.id]; f(r.v); }
  });
  var external = {
    vlExecAction: function(action) { return call('vlExecAction', [String(action)]); },
    vlGetVar: function(name) { return call('vlGetVar', [String(name)]); },
    vlSetVar: function(name, value) { return call('vlSetVar', [String(name), String(value)]); }
  };
  if (!%1) {
    try { Object.defineProperty(window, 'external', { value: external, configurable: true, writable: true }); }
    catch (x) { }
    return;
  }
  var listeners = [];
  var webview = {
    postMessage: function(message) {
      var text = typeof message === 'string';
      var data = text ? message : JSON.stringify(message);
      if (typeof data !== 'string') throw new TypeError('The message cannot be sent.');
      document.dispatchEvent(new CustomEvent('kavorin-post',
        { detail: JSON.stringify({ k: text ? 's' : 'j', d: data }) }));
    },
    addEventListener: function(type, listener) {
      if (type === 'message' && typeof listener === 'function' && listeners.indexOf(listener) < 0)
        listeners.push(listener);
    },
    removeEventListener: function(type, listener) {
      var i = listeners.indexOf(listener);
      if (type === 'message' && i >= 0) listeners.splice(i, 1);
    }
  };
  document.addEventListener('kavorin-message', function(e) {
    var r = null;
    try { r = JSON.parse(e.detail); } catch (x) { return; }
    var data = r.d;
    if (r.k === 'JSON') { try { data = JSON.parse(r.d); } catch (x) { return; } }
    var event = { type: 'message', data: data, source: webview };
    listeners.slice().forEach(function(l) {
      try { l.call(webview, event); } catch (x) { setTimeout(function() { throw x; }); }
    });
  });
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
})();)JS";

QString ChannelLibrary()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QWebEngineScript DocumentScript(const QString& Name, quint32 World, const QString& Source)
{
    QWebEngineScript script;
    script.setName(Name);
    script.setWorldId(World);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(Source);
    return script;
}

} // namespace

void TDropNotice::Note(const QString& What, const QString& Where)
{
    ++FDropped;
    if (FLast.isValid() && FLast.elapsed() < 1000)
        return;
    qCWarning(WebPageLog).noquote() << What << "dropped from" << Where.left(200)
                                    << QStringLiteral("(%1 dropped since the last notice)").arg(FDropped);
    FDropped = 0;
    FLast.start();
}

bool TPageScriptQueue::HasRoom(qsizetype Chars) const
{
    // A script larger than the budget waits alone.
    return FWaiting < MaxWaiting && (FWaiting == 0 || FWaitingChars + Chars <= MaxWaitingChars);
}

bool TPageScriptQueue::Post(const QString& Action, quint8 SourceScriptID, quint8 Options, const QString& Where)
{
    if (Action.isEmpty())
        return true;
    if (!HasRoom(Action.size())) {
        FDrops.Note(QStringLiteral("a page's script"), Where);
        return false;
    }
    ++FWaiting;
    FWaitingChars += Action.size();
    QMetaObject::invokeMethod(&FOwner, [this, Action, SourceScriptID, Options] {
        --FWaiting;
        FWaitingChars -= Action.size();
        FRun(Action, SourceScriptID, Options);
    }, Qt::QueuedConnection);
    return true;
}

void TPageDialogs::Reset()
{
    FInARow = 0;
    FStopped = false;
}

bool TPageDialogs::Show(QWidget* Parent, const QString& Kind, const QString& Message, const QString* Default,
    QString* Result)
{
    if (FStopped)
        return false;
    // Dialogs that follow each other within two seconds are a page that keeps asking.
    FInARow = FLastClosed.isValid() && FLastClosed.elapsed() < 2000 ? FInARow + 1 : 1;
    QDialog dialog(Parent);
    dialog.setWindowTitle(QStringLiteral("Web page"));
    auto* layout = new QVBoxLayout(&dialog);
    const QString text = Message.left(4096);
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    QLineEdit* edit = nullptr;
    if (Default) {
        edit = new QLineEdit(*Default);
        layout->addWidget(edit);
    }
    QCheckBox* prevent = nullptr;
    if (FInARow >= 3) {
        prevent = new QCheckBox(QStringLiteral("Prevent this page from creating additional dialogs"));
        layout->addWidget(prevent);
    }
    auto* buttons = new QDialogButtonBox(Kind == QLatin1String("alert") ? QDialogButtonBox::Ok
                                                                        : QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const bool accepted = ExecDialog(dialog, edit ? QStringLiteral("input") : QStringLiteral("message"), text)
        == QDialog::Accepted;
    if (accepted && edit && Result)
        *Result = edit->text();
    const bool stop = prevent && prevent->isChecked();
    FStopped = stop;
    FLastClosed.start();
    return accepted && !stop;
}

void TPageDialogs::Alert(QWidget* Parent, const QString& Message)
{
    Show(Parent, QStringLiteral("alert"), Message, nullptr, nullptr);
}

bool TPageDialogs::Confirm(QWidget* Parent, const QString& Message)
{
    return Show(Parent, QStringLiteral("confirm"), Message, nullptr, nullptr);
}

bool TPageDialogs::Prompt(QWidget* Parent, const QString& Message, const QString& Default, QString* Result)
{
    return Show(Parent, QStringLiteral("prompt"), Message, &Default, Result);
}

void LogPageConsole(int Level, const QString& Message, int Line, const QString& Source)
{
    qCInfo(WebPageLog).noquote() << "console" << Level << Source.left(200) + u':' + QString::number(Line)
                                 << Message.left(2000);
}

QWebEngineProfile* BrowserProfile(const QString& DataFolder)
{
    static QHash<QString, QWebEngineProfile*> profiles;
    QWebEngineProfile* profile = nullptr;
    if (DataFolder.isEmpty()) {
        profile = QWebEngineProfile::defaultProfile();
    } else if (!(profile = profiles.value(DataFolder))) {
        // The storage name only has to be one per folder; the folder itself says where.
        const QByteArray key = QCryptographicHash::hash(DataFolder.toUtf8(), QCryptographicHash::Sha1).toHex();
        QDir().mkpath(DataFolder);
        QFile::setPermissions(DataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        profile = new QWebEngineProfile(QStringLiteral("kavorin-") + QString::fromLatin1(key.left(16)), qApp);
        profile->setPersistentStoragePath(DataFolder);
        profile->setCachePath(QDir(DataFolder).filePath(QStringLiteral("Cache")));
        profiles.insert(DataFolder, profile);
    }
    if (RunMode == 0)
        InstallIEProtocol(*profile);
    return profile;
}

TWebPageBridge::TWebPageBridge(QWebEnginePage& Page, TWebBridgeClient& Client, bool WebMessages)
    : QObject(&Page), FClient(Client), FChannel(new QWebChannel(this))
{
    FChannel->registerObject(BridgeName, this);
    Page.setWebChannel(FChannel, QWebEngineScript::ApplicationWorld);
    QWebEngineScriptCollection& scripts = Page.scripts();
    scripts.insert(DocumentScript(QStringLiteral("kavorin-bridge"), QWebEngineScript::ApplicationWorld,
        ChannelLibrary() + u'\n' + QString::fromUtf8(BridgeWorldScript).arg(MaxWebMessageChars).arg(MaxPageRequests).arg(MaxPageRequestChars)));
    scripts.insert(DocumentScript(QStringLiteral("kavorin-page"), QWebEngineScript::MainWorld,
        QString::fromUtf8(PageWorldScript).arg(WebMessages ? QStringLiteral("true") : QStringLiteral("false"))));
}

bool TWebPageBridge::SendMessage(bool IsJSON, const QString& Data)
{
    if (Data.size() > MaxWebMessageChars || (IsJSON && !IsJSONText(Data)))
        return false;
    emit message(IsJSON ? QStringLiteral("JSON") : QStringLiteral("String"), Data);
    return true;
}

void TWebPageBridge::post(const QString& Href, const QString& Kind, const QString& Data)
{
    if (Data.size() > MaxWebMessageChars) {
        dropped(Href, double(Data.size()));
        return;
    }
    FClient.BridgeMessage(Href, Kind == QStringLiteral("JSON"), Data);
}

QString TWebPageBridge::automation(const QString& Href, const QString& Method, const QString& Name,
    const QString& Value)
{
    quint8 options = 0;
    TAutomationHostObj* host = FClient.BridgeAutomation(Href, options) ? FClient.AutomationHost() : nullptr;
    if (!host) {
        qCInfo(WebPageLog) << "automation call refused to" << Href.left(200);
        return QString();
    }
    TBrowserToVLW automation(host, QString(), options);
    if (Method == QStringLiteral("vlExecAction"))
        automation.vlExecAction(Name);
    else if (Method == QStringLiteral("vlGetVar"))
        return automation.vlGetVar(Name);
    else if (Method == QStringLiteral("vlSetVar"))
        automation.vlSetVar(Name, Value);
    return QString();
}

void TWebPageBridge::dropped(const QString& Href, double Length)
{
    if (Length < 0)
        FDrops.Note(QStringLiteral("%1 requests of the page").arg(qint64(-Length)), Href);
    else
        FDrops.Note(QStringLiteral("a web message of %1 characters").arg(qint64(Length)), Href);
}
