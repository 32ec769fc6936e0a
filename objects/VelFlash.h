#pragma once
// The Flash movie object (type 22): a movie from the library or the disk played inside a page
// by Ruffle (FlashPlayerControl), its FSCommand calls bridged to scripts. The player exists
// only while the object's page is entered; the properties stay in the object meanwhile.

#include "objects/FlashPlayerControl.h"
#include "objects/VelloraObjects.h"
#include "objects/WebPageBridge.h"
#include "script/Browser2Vellora.h"

#include <QPointer>
#include <QUrl>

class TVelloraFlash : public TVelloraObj, public TWebBridgeClient {
    Q_OBJECT
public:
    // With CreateFlashObj the player is made at once.
    explicit TVelloraFlash(QWidget* AOwner, bool CreateFlashObj = false);
    ~TVelloraFlash() override;

    TFlashPlayerControl* Flash() const { return FFlash; }
    bool IsOpen() const { return FOpen; }
    bool Playing() const { return FPlaying; }
    // The movie's frames as the player counts them; -1 until it has loaded.
    qint32 TotalFrames() const { return FTotalFrames; }

    void CreateFlash();
    void Open();
    void Close();
    // A movie whose scripts are ActionScript 3 loops as its timeline does, whatever ALoop asks.
    void Play(bool ALoop);
    void Pause();
    void Stop();
    void Rewind();
    // Frames count from 0. An ActionScript 3 movie or one older than Flash 8 cannot be moved or
    // reached: LastError says so (without a player the commands do nothing).
    void GotoFrame(qint32 Frame);
    void Forward();
    void Back();
    // The movie variable's value into VarName (emptied when there is none).
    void GetMovieVariable(const QString& Name, const QString& VarName);
    void SetMovieVariable(const QString& Name, const QString& Value);

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& Value);
    qint32 ScaleMode() const { return FScaleMode; }
    void SetScaleMode(qint32 Value);
    bool UseBackgroundColor() const { return FUseBackgroundColor; }
    void SetUseBackgroundColor(bool Value);

    QString LoadedAction, DoneAction, CancelAction;
    bool AutoStart = true;
    bool AutoRewind = true;
    bool Loop = false;
    bool UseFlashLoopSettings = false;
    bool AllowContextMenu = false;
    bool AllowScriptAccess = true;

    bool HearsVarChanges() const override { return FFileIsVar; }
    QStringList FindScripts() const override { return { LoadedAction, DoneAction, CancelAction }; }

    // The player page's messages: the movie loaded, failed or sent an FSCommand.
    void BridgeMessage(const QString& SourceURL, bool IsJSON, const QString& Data) override;

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void DrawShape(QPainter& Canvas) override;
    void FillChanged() override;
    void BorderChanged() override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void OnFSCommand(const QString& Command, const QString& Args);
    // What Ruffle cannot do: Error into LastError while there is a player.
    void Cannot(const QString& Error) const;
    void ReleaseMovie();
    // The player gone; kept for the next movie unless the object itself goes.
    void ReleasePlayer(bool KeepIt);
    // The movie stood still at its end or at a stop of its own while the object played it.
    void MovieStopped();
    void Step(int By);
    // The movie's settings for the player, as a JSON object text.
    QString PlayerOptions(const QUrl& Movie, const QString& WebAddress) const;
    void LayoutPlayer();

    QPointer<TFlashPlayerControl> FFlash;
    QString FFileName, FPopulatedFile;
    QUrl FMovieURL;
    qint32 FScaleMode = 0;
    qint32 FTotalFrames = -1;
    bool FOpen = false, FShowing = false, FPaused = false, FPlaying = false;
    bool FFileIsVar = false, FUseBackgroundColor = false;
    // The movie came from the web: its scripts run with the web-page restrictions.
    bool FWebMovie = false;
    bool FLoadedReported = false;
    // The movie carries our watch of its timeline and its stop at the end (ActionScript 1 and
    // 2), and from Flash 8 on our callbacks to move it and reach its variables.
    bool FControlled = false, FReachable = false;
    bool FLooping = false;
    // The end-of-movie watch: on while the object plays the movie.
    bool FWatching = false;
};
