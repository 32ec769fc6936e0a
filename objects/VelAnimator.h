#pragma once
// The animator (type 19): an animated GIF on a page, played endlessly or a given number of
// loops, started by itself when its page is shown, stopping on its first frame (rewind) or
// frozen where it is, and running its done script when a counted playback ends. Decoding and
// frame timing are QMovie's.

#include "objects/VelloraObjects.h"

#include <QBuffer>
#include <QMovie>

#include <memory>

class TVelloraAnimator : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraAnimator(QWidget* AOwner);
    ~TVelloraAnimator() override;

    // Count 0 plays endlessly; a negative count counts as its absolute value.
    void Play(qint32 Count);
    void Stop();
    void RefreshImage();

    QString ImageFile() const { return FImageFile; }
    void SetImageFile(const QString& Value);
    bool AutoSizing() const { return FAutoSizing; }
    void SetAutoSizing(bool Value);
    QString ClickAction() const { return FClickAction; }
    void SetClickAction(const QString& Value);

    bool AutoStart = true;
    bool AutoRewind = true;
    qint32 LoopCount = 0;
    QString EnterAction, ExitAction, DoneAction;
    QStringList FindScripts() const override { return { ClickAction(), EnterAction, ExitAction }; }
    bool Playing() const { return FPlaying; }
    bool HasGIF() const { return FMovie && FMovie->isValid(); }
    int CurrentFrame() const { return FMovie ? FMovie->currentFrameNumber() : -1; }
    int FrameCount() const { return FMovie ? FMovie->frameCount() : 0; }
    QImage CurrentImage() const { return FMovie ? FMovie->currentImage() : QImage(); }

    bool HearsVarChanges() const override { return FFileIsVar; }

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void VisibleChanged() override;
    void Paint(QPainter& Canvas) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void StopPainting(bool Full);
    void ClearGIF();
    void ApplySize();
    void FrameChanged(int Frame);

    std::unique_ptr<QMovie> FMovie;
    QByteArray FData;
    QBuffer FBuffer;
    QString FImageFile, FPopulatedFile, FClickAction;
    bool FShowing = false, FAutoSizing = true, FFileIsVar = false, FPlaying = false, FAnimating = false;
    int FLastFrame = 0;
    int FNumLoops = 0;
};
