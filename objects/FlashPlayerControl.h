#pragma once
// The player of the Flash movie object: Ruffle's web build in a web-engine page of our own.
// The page, Ruffle's files and the movies the objects open are served through the library
// scheme under "vellora-ie:/kavorin-flash/", so nothing is fetched from elsewhere. Flash's own
// control is never loaded: there is nothing to register, only Ruffle to find.

#include "objects/WebPageBridge.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineView>

class QWebEnginePage;

// Ruffle's folder: "ruffle/" beside the executable, else the build's copy; empty when neither
// holds Ruffle's script and its engine (a wasm file).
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

// The view of one movie: the player page with the web bridge to the object it serves. Ruffle's
// engine is large and slow to start, so one player is kept when its object goes and serves the
// next movie: the engine is loaded once per run.
class TFlashPlayerControl : public QWebEngineView, private TWebBridgeClient {
    Q_OBJECT
public:
    // The kept player, else a new one, for Client on Parent with Fill until its movie shows.
    static TFlashPlayerControl* Take(TWebBridgeClient& Client, QWidget* Parent, const QColor& Fill);
    // A kept player made in Window ahead of the first movie, its engine loading meanwhile.
    static void Warm(QWidget* Window);
    // Player's movie closed and Player kept for the next object (at most one is kept).
    static void Keep(TFlashPlayerControl* Player);

    // Runs Call (a call of the page's "kavorinFlash" object) once the page is there.
    void Call(const QString& Call);
    // Runs Call and waits for its value, at most a few seconds; invalid when none came.
    QVariant Ask(const QString& Call);

private:
    explicit TFlashPlayerControl(QWidget* Parent);
    void BridgeMessage(const QString& SourceURL, bool IsJSON, const QString& Data) override;

    QWebEnginePage* FPage;
    TWebBridgeClient* FClient = nullptr;
    bool FLoaded = false;
    QStringList FPending;
};
