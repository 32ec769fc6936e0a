#pragma once
// TCartoonPlayer: one animated picture (a strip of equal frames) played over a window while
// its centre moves in equal steps from a start to an end point. The worker thread only
// sleeps and computes positions; every step that touches pixels runs on the GUI thread: the
// background of the path box is saved off screen, each frame is composed over the saved
// pixels under it and shown by a presenter widget that moves with it, so the window's own
// pixels come back behind it.

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QThread>
#include <QWaitCondition>
#include <QWidget>

#include <atomic>
#include <functional>

class TVLImageView;

class TCartoonPresenter : public QWidget {
public:
    explicit TCartoonPresenter(QWidget* Parent);
    QImage Frame;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

class TCartoonPlayer : public QThread {
public:
    // Created suspended (Resume starts it). Raises when the strip has no frames.
    TCartoonPlayer(const QString& FName, QWidget* DestWin, const QRect& WindowRect, int X1, int Y1, int X2, int Y2,
        int NumOfLoops, int DelayNum, bool Loop);
    ~TCartoonPlayer() override;

    qint32 ErrorCode = 0; // 106: the strip cannot be loaded
    QString FileName;
    std::atomic<bool> RefreshBknd { false };

    // Lives on the GUI thread with the player; the thread's GUI steps run in its context.
    QObject* Context() { return &FContext; }
    // No more drawing; the window's pixels come back at once.
    void Shutdown();
    void Pause();
    void Resume();
    bool Paused() const { return FPaused; }
    bool Started() const { return FStarted; }
    // Lets a paused thread see that it is to end.
    void WakeUp();
    // The rectangle of the current frame in the window.
    QRect GetCartoonRect() const;
    // The presenter showing the frames (tests look at it).
    QWidget* Presenter() const { return FPresenter; }

protected:
    void run() override;

private:
    // Runs Step on the GUI thread and waits for it; false when the thread is to end first.
    bool Synchronize(const std::function<void()>& Step);
    void WaitWhilePaused();
    bool InBox() const;
    void SaveBackground();
    void DrawFrame();
    void RestoreBackground();

    QObject FContext;
    QImage FStrip;
    QImage FBkBmp;
    QRegion FMask;
    TVLImageView* FImage = nullptr;
    QPointer<QWidget> FDestWin;
    QPointer<TCartoonPresenter> FPresenter;
    std::atomic<bool> FShutDown { false };
    bool FLoop = false;
    QRect FWindowRect;
    int IW = 0, IH = 0, I = 0;
    int X1 = 0, Y1 = 0;
    int FX1 = 0, FY1 = 0, FX2 = 0, FY2 = 0;
    int FDelayNum = 0;
    int FNumLoops = 1;
    int Frames = 0;
    int LoopCount = 0;
    double ImageX = 0, ImageY = 0, DeltaX = 0, DeltaY = 0;
    // Written by the thread, read on the GUI thread inside synchronised steps.
    double FDrawX = 0, FDrawY = 0;
    QMutex FPauseLock;
    QWaitCondition FPauseWake;
    std::atomic<bool> FPaused { true };
    bool FStarted = false;
};
