#pragma once
// The media player object (type 18): plays an audio or video file inside a page through its
// device control, with a viewport for the video, an optional tool bar (play, pause, stop and
// a position track bar), a variable that may follow the position, and play, end, cancel,
// click and mouse scripts. The device control exists only while the object's page is entered.

#include "objects/MCIDevice.h"
#include "objects/VelPicture.h"
#include "objects/VelloraObjects.h"

#include <QTimer>
#include <QToolButton>

#include <functional>

class TVelloraTrackBar;

// The viewport: filled with the object's colour unless video is drawn into it.
class TVelloraPntBox : public QWidget {
    Q_OBJECT
public:
    explicit TVelloraPntBox(QWidget* Parent);
    bool Busy = false;
    std::function<void()> OnPaint, OnClick, OnMouseEnter, OnMouseLeave;
    QColor Fill;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
};

class TVelloraMediaPlayer : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraMediaPlayer(QWidget* AOwner, bool CreateMPObj = false);
    ~TVelloraMediaPlayer() override;

    void Open();
    void Close(bool RedrawViewport);
    void Play(bool DoPlayAction);
    void Pause();
    void Stop();
    void Rewind();

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& Value);
    QString VarName() const { return FVarName; }
    void SetVarName(const QString& Value);
    bool ShowControls() const { return FShowControls; }
    void SetShowControls(bool Value);
    TPicturePaintModes PaintMode() const { return FPaintMode; }
    void SetPaintMode(TPicturePaintModes Value);
    QString ClickAction() const { return FClickAction; }
    void SetClickAction(const QString& Value);

    bool Loop = false;
    QString PlayAction, EnterAction, ExitAction, DoneAction, CancelAction;
    QStringList FindScripts() const override
    {
        return { ClickAction(), EnterAction, ExitAction, DoneAction, CancelAction, PlayAction };
    }
    bool IsOpen() const { return FOpen; }
    bool Playing() const { return FPlaying; }
    TMediaPlayer* MediaPlayer() const { return FMediaPlayer; }
    TVelloraPntBox* ViewPort() const { return FViewPort; }
    QWidget* ToolBar() const { return FToolBar; }
    TVelloraTrackBar* TrackBar() const { return FTrackBar; }
    QToolButton* PlayBtn() const { return FPlayBtn; }
    QToolButton* PauseBtn() const { return FPauseBtn; }
    QToolButton* StopBtn() const { return FStopBtn; }

    bool HearsVarChanges() const override { return FFileIsVar || !FVarName.isEmpty(); }

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void resizeEvent(QResizeEvent* Event) override;
    void FillChanged() override;
    void BorderChanged() override;

private:
    void CreateMediaControl();
    void FreeMediaControl();
    void CreateToolBar();
    // The built-in glyphs follow the fill so that they stay visible on it.
    void UpdateGlyphs();
    void LayoutVideo();
    void PlayerNotify();
    void UpdateButtons();
    void PollPosition();
    void TrackBarChange();
    void FillViewport();
    void PaintViewport();
    void SetPositionVar(qint64 Value);

    QWidget* FViewPanel = nullptr;
    TVelloraPntBox* FViewPort = nullptr;
    QWidget* FToolBar = nullptr;
    TVelloraTrackBar* FTrackBar = nullptr;
    QToolButton* FPlayBtn = nullptr;
    QToolButton* FPauseBtn = nullptr;
    QToolButton* FStopBtn = nullptr;
    TMediaPlayer* FMediaPlayer = nullptr;
    QTimer* FTimer = nullptr;
    TPicturePaintModes FPaintMode = pStretch;
    bool FFileIsVar = false, FOpen = false, FShowing = false, FPlaying = false, FPainting = false;
    bool FIsWMVVideo = false, FShowControls = true, FMouseInside = false;
    QString FFileName, FPopulatedFile, FVarName, FClickAction;
    QRect FVideoRect;
    qint32 FTrackBarWidth = 100;
};
