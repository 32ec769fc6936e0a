#pragma once
// The player of the Flash movie object: Ruffle's web build in a web-engine page of our own.
// The page, Ruffle's files and the movies the objects open are served through the library
// scheme under "vellora-ie:/kavorin-flash/", so nothing is fetched from elsewhere. Flash's own
// control is never loaded: there is nothing to register, only Ruffle to find.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

class QWebEnginePage;
class TWebBridgeClient;

// Ruffle's folder: "ruffle/" beside the executable, else the build's copy; empty when neither
// holds Ruffle's script.
QString RuffleFolder();
// Once per run: whether Ruffle is there.
bool EnsureFlashPlayer();

// The address of the player page; its documents alone speak for the movies.
QUrl FlashPlayerPageURL();
// A file of the player for a library-scheme address under "/kavorin-flash/"; false for any
// other address. A name that is not there gives an empty document.
bool FlashPlayerFile(const QUrl& Url, QByteArray& Data, QByteArray& MimeType);
// Serves Movie to the player page until released; answers its address.
QUrl RegisterFlashMovie(const QByteArray& Movie);
void ReleaseFlashMovie(const QUrl& Url);

// The view of one movie: the player page with the web bridge to its object.
class TFlashPlayerControl : public QWebEngineView {
    Q_OBJECT
public:
    TFlashPlayerControl(TWebBridgeClient& Client, QWidget* Parent);
    // Runs Call (a call of the page's "kavorinFlash" object) once the page is there.
    void Call(const QString& Call);

private:
    QWebEnginePage* FPage;
    bool FLoaded = false;
    QStringList FPending;
};
