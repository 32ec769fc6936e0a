#include "objects/VelloraIEExeProtocol.h"

#include "library/RT_Lib.h"
#include "platform/NativePath.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside the web engine frees some objects through a base class of another size;
// those reports are not ours. This file is linked into every program that declares the
// scheme, so the setting reaches each process that can host a browser control.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

const QByteArray SchemeName = QByteArrayLiteral("vellora-ie");

// All of an entry's data is there at once; a name the library lacks gives an empty document.
class TVelloraIEProtocol : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* Job) override
    {
        const QString name = IEProtocolFileName(Job->requestUrl());
        QByteArray data;
        if (LibraryFileToStream(name, data) != 0)
            data.clear();
        auto* buffer = new QBuffer(Job);
        buffer->setData(data);
        const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(name, data);
        Job->reply(type.name().toUtf8(), buffer);
    }
};

} // namespace

QString IEProtocolFileName(const QUrl& Url)
{
    // QUrl keeps the query apart already; the path is what follows the scheme's colon.
    QString name = Url.path(QUrl::FullyDecoded).left(2055);
    name = NativePath::ExtractFileName(name);
    return ResolveLibraryFileName(name);
}

void RegisterIEProtocol()
{
    static bool registered = false;
    if (registered)
        return;
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    profile->installUrlSchemeHandler(SchemeName, new TVelloraIEProtocol(profile));
    registered = true;
}

void DeclareIEScheme()
{
    QWebEngineUrlScheme scheme(SchemeName);
    // "vellora-ie:name": a bare file name, so relative links resolve to library files too.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
