#include "objects/VelloraIEExeProtocol.h"

#include "library/RT_Lib.h"
#include "objects/FlashPlayerControl.h"
#include "platform/NativePath.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

const QByteArray SchemeName = QByteArrayLiteral("vellora-ie");

// Whether a request comes from a document of the web: library content is not for it.
bool FromWebDocument(const QUrl& Initiator)
{
    const QString scheme = Initiator.scheme().toLower();
    return scheme != QLatin1String("vellora-ie") && !scheme.isEmpty() && scheme != QLatin1String("file")
        && scheme != QLatin1String("about") && scheme != QLatin1String("data");
}

// All of an entry's data is there at once; a name the library lacks gives an empty document.
class TVelloraIEProtocol : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* Job) override
    {
        // Library content is for the publication's own documents: a web document may neither
        // show, embed nor read it (no picture for its canvas, no script, no style sheet).
        if (FromWebDocument(Job->initiator())) {
            Job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        QByteArray data, type;
        IEProtocolReply(Job->requestUrl(), data, type);
        auto* buffer = new QBuffer(Job);
        buffer->setData(data);
        Job->reply(type, buffer);
    }
};

// The engine's fetch knows only the web's schemes; in library pages it reads library entries
// the way XMLHttpRequest does. Other pages and addresses keep the engine's own fetch.
const char* const LibraryFetchScript = R"JS((function() {
  if (location.protocol !== 'vellora-ie:' || !window.fetch) return;
  var engineFetch = window.fetch;
  window.fetch = function(input, init) {
    var target;
    try { target = new URL(input instanceof Request ? input.url : String(input), document.baseURI); }
    catch (e) { return engineFetch.apply(this, arguments); }
    if (target.protocol !== 'vellora-ie:') return engineFetch.apply(this, arguments);
    return new Promise(function(resolve, reject) {
      var x = new XMLHttpRequest();
      x.open('GET', target.href);
      x.responseType = 'blob';
      x.onload = function() {
        var type = x.getResponseHeader('Content-Type');
        resolve(new Response(x.response, { status: x.status >= 200 && x.status <= 599 ? x.status : 200,
                                           headers: type ? { 'Content-Type': type } : {} }));
      };
      x.onerror = function() { reject(new TypeError('Failed to fetch')); };
      x.send();
    });
  };
})();)JS";

} // namespace

QString IEProtocolFileName(const QUrl& Url)
{
    // QUrl keeps the query apart already; the path is what follows the scheme's colon.
    QString name = Url.path(QUrl::FullyDecoded).left(2055);
    name = NativePath::ExtractFileName(name);
    return ResolveLibraryFileName(name);
}

bool IEProtocolReply(const QUrl& Url, QByteArray& Data, QByteArray& Type)
{
    // The Flash player's page, Ruffle's files and the movies shown have a folder of their own.
    if (FlashPlayerFile(Url, Data, Type))
        return true;
    Data.clear();
    const QString name = IEProtocolFileName(Url);
    // No library entry has a control character in its name; the type lookup must never see
    // one (it does not survive such names).
    const bool plain = std::none_of(name.begin(), name.end(), [](QChar C) { return C.unicode() < 32 || C.unicode() == 127; });
    const bool found = plain && LibraryFileToStream(name, Data) == 0;
    if (!found)
        Data.clear();
    Type = plain ? QMimeDatabase().mimeTypeForFileNameAndData(name, Data).name().toUtf8()
                 : QByteArrayLiteral("application/octet-stream");
    return found;
}

void InstallIEProtocol(QWebEngineProfile& Profile)
{
    if (Profile.urlSchemeHandler(SchemeName))
        return;
    Profile.installUrlSchemeHandler(SchemeName, new TVelloraIEProtocol(&Profile));
    QWebEngineScript fetch;
    fetch.setName(QStringLiteral("kavorin-library-fetch"));
    fetch.setWorldId(QWebEngineScript::MainWorld);
    fetch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    fetch.setRunsOnSubFrames(true);
    fetch.setSourceCode(QString::fromUtf8(LibraryFetchScript));
    Profile.scripts()->insert(fetch);
}

void DeclareIEScheme()
{
    // The web engine's sandbox refuses to start for root and ends the process without a word;
    // a root session runs the engine without it, and says so.
    const bool unsandboxed = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
        || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox"));
    if (geteuid() == 0 && !unsandboxed) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("KavorinWin: running as root, web pages are shown without the web engine's sandbox\n", stderr);
    }
    if (QWebEngineUrlScheme::schemeByName(SchemeName).name().isEmpty()) {
        QWebEngineUrlScheme scheme(SchemeName);
        // "vellora-ie:name": a bare file name, so relative links resolve to library files too.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        // Secure, not local: library pages keep the web channel and the engine's fetch of the
        // web; the handler refuses the entries to web documents itself.
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    // Once the application object exists, the web module's loader shares them.
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
