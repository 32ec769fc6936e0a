/*
 * Plays Flash movies by running Ruffle on a page of its own inside a web engine view. The page,
 * Ruffle's files and the movies all lie under one path of the vellora-ie scheme, and
 * FlashPlayerFile supplies their bytes; a movie can be read from RegisterFlashMovie until
 * ReleaseFlashMovie. The control drives the page's script object kavorinFlash through Call and
 * Ask, and what the page posts goes through BridgeMessage to the current client. One idle player
 * is kept for reuse: Warm or Keep puts it aside, and Take hands it out with a client.
 */
#include "objects/FlashPlayerControl.h"

#include "objects/WebPageBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QDeadlineTimer>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace {

// PlayerPage spells out this path and the "ruffle/" part again in its publicPath and script tag,
// so they have to change together.
const QString PlayerFolder = QStringLiteral("/kavorin-flash/");
const QString RuffleFiles = QStringLiteral("ruffle/");
const QString MovieFiles = QStringLiteral("movie/");

// The search for Ruffle is made once per run. A folder that turns up later does not change the
// answer of EnsureFlashPlayer.
bool FlashChecked = false;
bool FlashAvailable = false;

// The spare player is a child of some window and may be destroyed with it. The QPointer then turns
// null, and the next Take makes a new player.
QPointer<TFlashPlayerControl>& KeptPlayer()
{
    static QPointer<TFlashPlayerControl> kept;
    return kept;
}

// Movie bytes by key, the last part of the movie's URL. Nothing locks the table, so registering,
// releasing and serving belong on one thread.
QHash<QString, QByteArray>& Movies()
{
    static QHash<QString, QByteArray> movies;
    return movies;
}

// The player page: Ruffle with the page's side of the object, "kavorinFlash". Movies come as
// data read from the library scheme, so a name the library lacks is told apart from a movie
// the player cannot play. What the movie asks the page travels to the object as web messages.
const char* const PlayerPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Flash</title>
<style>html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; }
ruffle-player { display: block; width: 100%; height: 100%; }</style>
<script>
window.RufflePlayer = { config: { publicPath: "vellora-ie:/kavorin-flash/ruffle/", polyfills: false,
  autoplay: "on", unmuteOverlay: "hidden", splashScreen: false, letterbox: "off", openUrlMode: "deny",
  warnOnUnsupportedContent: false, showSwfDownload: false, logLevel: "error" } };
</script>
<script src="ruffle/ruffle.js"></script>
<script>
var kavorinFlash = (function() {
  var player = null, controlled = false;
  var post = function(m) { if (window.chrome && chrome.webview) chrome.webview.postMessage(m); };
  var read = function(url) {
    return new Promise(function(resolve, reject) {
      var x = new XMLHttpRequest();
      x.open("GET", url);
      x.responseType = "arraybuffer";
      x.onload = function() { resolve(x.response); };
      x.onerror = function() { reject(new Error("The movie could not be read.")); };
      x.send();
    });
  };
  // Ruffle's own screens (play button, splash, messages, its error panel) never show: the
  // object plays, pauses and reports errors itself.
  var hideScreens = function(p) {
    var s = document.createElement("style");
    s.textContent = "#play-button, #unmute-overlay, #splash-screen, #panic, #message-overlay, " +
      "#hardware-acceleration-modal, #clipboard-modal, #save-manager { display: none !important; }";
    if (p.shadowRoot) p.shadowRoot.appendChild(s);
  };
  // A callback of a movie we added control to (Ruffle makes them for movies of Flash 8 and
  // later); nothing before the movie has made it.
  var has = function(name) { return !!player && controlled && typeof player[name] === "function"; };
  var call = function(name) {
    if (!has(name)) return undefined;
    try { var api = player.ruffle(); return api.callExternalInterface.apply(api, arguments); }
    catch (e) { return undefined; }
  };
  var close = function() { if (player) { player.remove(); player = null; } controlled = false; };
  return {
    open: function(o) {
      close();
      document.body.style.background = o.fill;
      if (!window.RufflePlayer || !RufflePlayer.newest) { post({ k: "error", m: "Ruffle did not start." }); return; }
      var mine = player = RufflePlayer.newest().createPlayer();
      controlled = !!o.controlled;
      hideScreens(mine);
      document.body.appendChild(mine);
      var api = mine.ruffle();
      api.addFSCommandHandler(function(c, a) {
        if (mine !== player) return;
        c = String(c);
        if (controlled && c === "kavorin-state") post({ k: "state", playing: String(a) === "true" });
        else post({ k: "fs", c: c, a: String(a) });
      });
      mine.addEventListener("loadedmetadata", function() {
        if (mine !== player) return;
        if (!o.autostart) api.suspend();
        post({ k: "loaded", frames: api.metadata ? api.metadata.numFrames : 0 });
      });
      var config = o.config;
      var loading = o.movie ? read(o.movie).then(function(data) {
        config.data = data;
        config.swfFileName = o.name;
        return api.load(config);
      }) : api.load(Object.assign({ url: o.url }, config));
      loading.catch(function(e) { if (mine === player) post({ k: "error", m: String(e && e.message || e) }); });
    },
    play: function() { if (!player) return; player.ruffle().resume(); call("kavorinPlay"); },
    // A controlled movie's main timeline stops; another movie is held whole.
    pause: function() { if (!player) return; if (has("kavorinStop")) call("kavorinStop"); else player.ruffle().suspend(); },
    // Frame counts from 1; a controlled movie keeps playing or standing.
    go: function(frame, playing) { call(playing ? "kavorinGotoAndPlay" : "kavorinGotoAndStop", Math.max(1, frame)); },
    step: function(by, playing) {
      var f = call("kavorinFrame");
      if (typeof f === "number") this.go(f + by, playing);
    },
    get: function(name) { var v = call("kavorinGet", name); return v === undefined || v === null ? "" : String(v); },
    set: function(name, value) { call("kavorinSet", name, value); },
    // Another movie starts again from its first frame, held unless playing.
    rewind: function(playing) {
      if (!player) return;
      if (has("kavorinGotoAndStop")) { this.go(1, playing); return; }
      var api = player.ruffle();
      api.reload().then(function() { if (!playing) api.suspend(); });
    },
    // Ruffle's engine loaded ahead, by a movie of one empty frame that nobody sees.
    warm: function() {
      if (player || !window.RufflePlayer || !RufflePlayer.newest) return;
      var p = RufflePlayer.newest().createPlayer();
      p.style.display = "none";
      document.body.appendChild(p);
      var empty = new Uint8Array([70, 87, 83, 10, 17, 0, 0, 0, 0, 0, 12, 1, 0, 64, 0, 0, 0]);
      var done = function() { p.remove(); };
      p.ruffle().load({ data: empty.buffer, autoplay: "off" }).then(done, done);
    },
    close: close
  };
})();
</script>
</head><body></body></html>
)HTML";

// WebAssembly can be compiled while it streams in only when it is served as application/wasm,
// hence a type of its own.
QByteArray TypeOf(const QString& Name)
{
    if (Name.endsWith(QLatin1String(".wasm")))
        return QByteArrayLiteral("application/wasm");
    if (Name.endsWith(QLatin1String(".js")))
        return QByteArrayLiteral("text/javascript");
    return QByteArrayLiteral("application/octet-stream");
}

// The page stays the player: the movie sends it nowhere.
class TFlashPlayerPage : public QWebEnginePage {
public:
    explicit TFlashPlayerPage(QObject* Parent) : QWebEnginePage(BrowserProfile(QString()), Parent) { }

protected:
    bool acceptNavigationRequest(const QUrl& Url, NavigationType, bool IsMainFrame) override
    {
        // The whole URL is compared, so the main frame cannot even move to the player page with a
        // query added. Frames inside the page are not held back here.
        return !IsMainFrame || Url == FlashPlayerPageURL();
    }
    // The engine's notes go to the log with every page's, not to standard error.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& Message, int Line,
        const QString& Source) override
    {
        LogPageConsole(int(Level), Message, Line, Source);
    }
};

} // namespace

QString RuffleFolder()
{
    // Both the script and at least one .wasm file must be there, so a half-copied folder counts as
    // no Ruffle.
    const auto holds = [](const QString& Folder) {
        return QFileInfo::exists(Folder + QStringLiteral("/ruffle.js"))
            && !QDir(Folder).entryList({ QStringLiteral("*.wasm") }, QDir::Files).isEmpty();
    };
    // The folder beside the program goes before the one set at build time. An empty result means
    // that neither holds Ruffle.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/ruffle");
    if (holds(beside))
        return beside;
#ifdef KAVORIN_RUFFLE_DIR
    if (holds(QStringLiteral(KAVORIN_RUFFLE_DIR)))
        return QStringLiteral(KAVORIN_RUFFLE_DIR);
#endif
    return QString();
}

bool EnsureFlashPlayer()
{
    if (!FlashChecked) {
        FlashChecked = true;
        FlashAvailable = !RuffleFolder().isEmpty();
    }
    return FlashAvailable;
}

QUrl FlashPlayerPageURL()
{
    return QUrl(QStringLiteral("vellora-ie:") + PlayerFolder + QStringLiteral("player.htm"));
}

// The return value says whether the URL belongs to the player, not whether something was found: an
// unknown movie or a missing Ruffle file gives true with empty Data. On false both outputs are
// left untouched.
bool FlashPlayerFile(const QUrl& Url, QByteArray& Data, QByteArray& MimeType)
{
    // Decoded before any test, so an escaped slash (%2F) counts as a slash in the file name check
    // below.
    const QString path = Url.path(QUrl::FullyDecoded);
    if (!path.startsWith(PlayerFolder))
        return false;
    const QString name = path.mid(PlayerFolder.size());
    Data.clear();
    MimeType = QByteArrayLiteral("text/html");
    if (name == QLatin1String("player.htm")) {
        Data = QByteArray(PlayerPage);
    } else if (name.startsWith(MovieFiles)) {
        // A key that was released or never registered gives an empty array.
        Data = Movies().value(name.mid(MovieFiles.size()));
        MimeType = QByteArrayLiteral("application/x-shockwave-flash");
    } else if (name.startsWith(RuffleFiles)) {
        // Only the plain files of Ruffle's own folder.
        const QString file = name.mid(RuffleFiles.size());
        MimeType = TypeOf(file);
        const QString folder = RuffleFolder();
        QFile f(folder + u'/' + file);
        // The name must equal its own last part: "ruffle.js" passes, while "../ruffle.js" has the
        // last part "ruffle.js" and is refused. Without the test for an empty folder the path
        // would start at the root of the file system.
        if (!folder.isEmpty() && !file.isEmpty() && QFileInfo(file).fileName() == file && f.open(QIODevice::ReadOnly))
            Data = f.readAll();
    }
    return true;
}

QUrl RegisterFlashMovie(const QByteArray& Movie)
{
    // Each call makes a new key, so a movie registered twice has two URLs, and each needs its own
    // release.
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".swf");
    Movies().insert(key, Movie);
    return QUrl(QStringLiteral("vellora-ie:") + PlayerFolder + MovieFiles + key);
}

void ReleaseFlashMovie(const QUrl& Url)
{
    // Takes off the prefix that RegisterFlashMovie put on to get the key back. Other URLs and
    // unknown keys change nothing.
    const QString path = Url.path(QUrl::FullyDecoded);
    const QString prefix = PlayerFolder + MovieFiles;
    if (path.startsWith(prefix))
        Movies().remove(path.mid(prefix.size()));
}

TFlashPlayerControl::TFlashPlayerControl(QWidget* Parent) : QWebEngineView(Parent), FPage(new TFlashPlayerPage(this))
{
    new TWebPageBridge(*FPage, *this, true);
    setPage(FPage);
    setContextMenuPolicy(Qt::NoContextMenu);
    FPage->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    FPage->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    // A movie plays its sound without a click first, as Flash Player's did.
    FPage->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // Connected before load() below so that the signal cannot be missed. FLoaded is set first, and
    // the waiting scripts are then taken out of FPending and run in the order they were called; a
    // further loadFinished finds the list empty and repeats none.
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool) {
        FLoaded = true;
        for (const QString& call : std::exchange(FPending, QStringList()))
            FPage->runJavaScript(call);
    });
    FPage->load(FlashPlayerPageURL());
}

// The client is held by pointer and must live until Keep lets go of it. A kept player arrives
// hidden, as Keep and Warm hide it and Qt's setParent does too, so the caller has to show it.
TFlashPlayerControl* TFlashPlayerControl::Take(TWebBridgeClient& Client, QWidget* Parent, const QColor& Fill)
{
    TFlashPlayerControl* player = KeptPlayer().data();
    // Cleared before the player is handed out, so that two objects cannot get the same one.
    KeptPlayer().clear();
    if (player)
        player->setParent(Parent);
    else
        player = new TFlashPlayerControl(Parent);
    player->FClient = &Client;
    player->FPage->setBackgroundColor(Fill);
    return player;
}

void TFlashPlayerControl::Warm(QWidget* Window)
{
    // One spare is enough, and without Ruffle there is nothing to load ahead.
    if (KeptPlayer() || !EnsureFlashPlayer())
        return;
    auto* player = new TFlashPlayerControl(Window);
    player->hide();
    // The page has only begun to load, so this call waits in FPending and runs once loading has
    // finished.
    player->Call(QStringLiteral("warm()"));
    KeptPlayer() = player;
}

void TFlashPlayerControl::Keep(TFlashPlayerControl* Player)
{
    if (!Player)
        return;
    Player->hide();
    // The client goes first: its object may be about to disappear, and messages still under way
    // must not reach it. The close() that follows removes the movie from the page, so that an idle
    // player does not go on playing.
    Player->FClient = nullptr;
    Player->Call(QStringLiteral("close()"));
    if (KeptPlayer()) {
        // Deferred: the request may come from inside one of the page's own events.
        Player->deleteLater();
        return;
    }
    // It waits in the window its object was in, so it never needs a window of its own.
    Player->setParent(Player->window() != Player ? Player->window() : nullptr);
    KeptPlayer() = Player;
}

// Call is script source, such as "go(5, true)", and is joined on as it is, so the caller must
// already have quoted and escaped strings in it. Nothing comes back; Ask is for calls with a
// result.
void TFlashPlayerControl::Call(const QString& Call)
{
    const QString script = QStringLiteral("kavorinFlash.") + Call;
    if (FLoaded)
        FPage->runJavaScript(script);
    else
        FPending.append(script);
}

// Waits for the page's answer while other events go on being handled, so anything may happen
// before it returns, even the end of this control. A null QVariant comes back when the page is not
// loaded yet (the call is not queued then), when three seconds pass, or when the control is
// destroyed meanwhile.
QVariant TFlashPlayerControl::Ask(const QString& Call)
{
    if (!FLoaded)
        return QVariant();
    // Shared with the callback because the answer may arrive after the wait was given up, when the
    // locals of this method are gone. The optional tells "no answer yet" from an answer that is
    // itself null.
    auto answer = std::make_shared<std::optional<QVariant>>();
    FPage->runJavaScript(QStringLiteral("kavorinFlash.") + Call, [answer](const QVariant& V) { *answer = V; });
    QDeadlineTimer deadline(3000);
    // Turns null if an event handled in the loop deletes this control. After the loop only locals
    // are used, so no member of a deleted object is touched.
    QPointer<TFlashPlayerControl> self(this);
    while (!answer->has_value() && self && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return answer->value_or(QVariant());
}

void TFlashPlayerControl::BridgeMessage(const QString& SourceURL, bool IsJSON, const QString& Data)
{
    // Between Keep and the next Take there is no client, and messages from the page are dropped.
    if (FClient)
        FClient->BridgeMessage(SourceURL, IsJSON, Data);
}

