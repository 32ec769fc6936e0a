#include "objects/FlashPlayerControl.h"

#include "objects/WebPageBridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace {

const QString PlayerFolder = QStringLiteral("/kavorin-flash/");
const QString RuffleFiles = QStringLiteral("ruffle/");
const QString MovieFiles = QStringLiteral("movie/");

bool FlashChecked = false;
bool FlashAvailable = false;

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
  var player = null;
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
  var close = function() { if (player) { player.remove(); player = null; } };
  return {
    open: function(o) {
      close();
      document.body.style.background = o.fill;
      if (!window.RufflePlayer || !RufflePlayer.newest) { post({ k: "error", m: "Ruffle did not start." }); return; }
      var mine = player = RufflePlayer.newest().createPlayer();
      document.body.appendChild(mine);
      var api = mine.ruffle();
      api.addFSCommandHandler(function(c, a) { if (mine === player) post({ k: "fs", c: String(c), a: String(a) }); });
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
    play: function() { if (player) player.ruffle().resume(); },
    pause: function() { if (player) player.ruffle().suspend(); },
    // Ruffle goes to no frame: the movie starts again from its first, held unless playing.
    rewind: function(playing) {
      if (!player) return;
      var api = player.ruffle();
      api.reload().then(function() { if (!playing) api.suspend(); });
    },
    close: close
  };
})();
</script>
</head><body></body></html>
)HTML";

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
        return !IsMainFrame || Url == FlashPlayerPageURL();
    }
};

} // namespace

QString RuffleFolder()
{
    const auto holds = [](const QString& Folder) { return QFileInfo::exists(Folder + QStringLiteral("/ruffle.js")); };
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

bool FlashPlayerFile(const QUrl& Url, QByteArray& Data, QByteArray& MimeType)
{
    const QString path = Url.path(QUrl::FullyDecoded);
    if (!path.startsWith(PlayerFolder))
        return false;
    const QString name = path.mid(PlayerFolder.size());
    Data.clear();
    MimeType = QByteArrayLiteral("text/html");
    if (name == QLatin1String("player.htm")) {
        Data = QByteArray(PlayerPage);
    } else if (name.startsWith(MovieFiles)) {
        Data = Movies().value(name.mid(MovieFiles.size()));
        MimeType = QByteArrayLiteral("application/x-shockwave-flash");
    } else if (name.startsWith(RuffleFiles)) {
        // Only the plain files of Ruffle's own folder.
        const QString file = name.mid(RuffleFiles.size());
        MimeType = TypeOf(file);
        const QString folder = RuffleFolder();
        QFile f(folder + u'/' + file);
        if (!folder.isEmpty() && !file.isEmpty() && QFileInfo(file).fileName() == file && f.open(QIODevice::ReadOnly))
            Data = f.readAll();
    }
    return true;
}

QUrl RegisterFlashMovie(const QByteArray& Movie)
{
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".swf");
    Movies().insert(key, Movie);
    return QUrl(QStringLiteral("vellora-ie:") + PlayerFolder + MovieFiles + key);
}

void ReleaseFlashMovie(const QUrl& Url)
{
    const QString path = Url.path(QUrl::FullyDecoded);
    const QString prefix = PlayerFolder + MovieFiles;
    if (path.startsWith(prefix))
        Movies().remove(path.mid(prefix.size()));
}

TFlashPlayerControl::TFlashPlayerControl(TWebBridgeClient& Client, QWidget* Parent)
    : QWebEngineView(Parent), FPage(new TFlashPlayerPage(this))
{
    new TWebPageBridge(*FPage, Client, true);
    setPage(FPage);
    setContextMenuPolicy(Qt::NoContextMenu);
    FPage->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    FPage->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool) {
        FLoaded = true;
        for (const QString& call : std::exchange(FPending, QStringList()))
            FPage->runJavaScript(call);
    });
    FPage->load(FlashPlayerPageURL());
}

void TFlashPlayerControl::Call(const QString& Call)
{
    const QString script = QStringLiteral("kavorinFlash.") + Call;
    if (FLoaded)
        FPage->runJavaScript(script);
    else
        FPending.append(script);
}
