/*
 * Plays a picture strip over a window from a worker thread that counts frames and positions while
 * the GUI thread does the drawing. The constructor loads the strip and saves the background; the
 * first Resume starts run, which hands saving, drawing and restoring to Synchronize one at a time.
 * ImageX and ImageY belong to the worker, and FDrawX and FDrawY are the copy that the drawing
 * reads. The destructor ends the thread before it gives up the picture and the presenter.
 */
#include "windows/CartoonThread.h"

#include "pictures/Cache.h"
#include "pictures/VL_ImageLib.h"

#include <QPainter>
#include <QSemaphore>

#include <cmath>
#include <memory>
#include <stdexcept>

TCartoonPresenter::TCartoonPresenter(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("CartoonPresenter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void TCartoonPresenter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Frame);
}

TCartoonPlayer::TCartoonPlayer(const QString& FName, QWidget* DestWin, const QRect& WindowRect, int AX1, int AY1,
    int AX2, int AY2, int NumOfLoops, int DelayNum, bool Loop)
    : FileName(FName), FDestWin(DestWin), FLoop(Loop), FWindowRect(WindowRect), FDelayNum(DelayNum),
      FNumLoops(qMax(1, NumOfLoops))
{
    quint16 frames = 0;
    if (!LoadCartoonImage(FName, FImage, frames, FMask)) {
        FImage = nullptr;
        ErrorCode = 106;
        return;
    }
    FStrip = FImage->Bitmap().Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (frames == 0)
        throw std::runtime_error("cartoon without frames");
    Frames = frames;
    const int w = FWindowRect.width();
    const int half = w / 2;
    // A coordinate given as -1 is placed by the window: with a width of 400 half is 200, so the
    // path runs from x 100 to x 300 at middle height.
    if (AX1 == -1)
        AX1 = half - half / 2;
    if (AY1 == -1)
        AY1 = FWindowRect.height() / 2;
    if (AX2 == -1)
        AX2 = AX1 + half;
    if (AY2 == -1)
        AY2 = AY1;
    IW = FStrip.width() / Frames;
    IH = FStrip.height();
    if (IW <= 0 || IH <= 0)
        throw std::runtime_error("cartoon frames without pixels");
    // The path is cut into one step for each frame of each loop: 2 loops of 5 frames from x 100 to
    // x 300 make 10 steps of 20. FNumLoops is at least 1 and Frames is not 0 here, so steps cannot
    // be 0.
    const double steps = double(FNumLoops) * Frames;
    DeltaX = AX2 == AX1 ? 0 : (AX2 - AX1) / steps;
    DeltaY = AY2 == AY1 ? 0 : (AY2 - AY1) / steps;
    ImageX = AX1;
    ImageY = AY1;
    FX1 = qMin(AX1, AX2);
    FY1 = qMin(AY1, AY2);
    FX2 = qMax(AX1, AX2);
    FY2 = qMax(AY1, AY2);
    X1 = AX1;
    Y1 = AY1;
    LoopCount = FNumLoops;
    FDrawX = ImageX;
    FDrawY = ImageY;
    if (FDestWin)
        FPresenter = new TCartoonPresenter(FDestWin);
    SaveBackground();
}

TCartoonPlayer::~TCartoonPlayer()
{
    // The thread has to end before the image and presenter go, as its queued steps use them. The
    // wait blocks the GUI thread, so Synchronize gives up on the interruption instead of waiting
    // for a step that cannot run.
    requestInterruption();
    WakeUp();
    wait();
    if (FImage)
        ReleaseCachedImage(FImage);
    delete FPresenter;
}

bool TCartoonPlayer::InBox() const
{
    const int x = int(std::trunc(ImageX));
    const int y = int(std::trunc(ImageY));
    return FX1 <= x && x <= FX2 && FY1 <= y && y <= FY2;
}

QRect TCartoonPlayer::GetCartoonRect() const
{
    return QRect(int(std::trunc(FDrawX)) + FWindowRect.left() - IW / 2,
        int(std::trunc(FDrawY)) + FWindowRect.top() - IH / 2, IW, IH);
}

void TCartoonPlayer::SaveBackground()
{
    if (!FDestWin)
        return;
    const bool shown = FPresenter && FPresenter->isVisible();
    if (FPresenter)
        FPresenter->hide();
    // The box holds the frame at both ends of the path, so its corner lies half a frame up and
    // left of FX1, FY1. DrawFrame counts on that offset when it copies from px - FX1, py - FY1.
    const QRect box(FWindowRect.left() + FX1 - IW / 2, FWindowRect.top() + FY1 - IH / 2, (FX2 - FX1) + IW + 2,
        (FY2 - FY1) + IH + 2);
    // What the window shows there, composed off screen (the presenter kept out of it).
    FBkBmp = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
    FBkBmp.fill(Qt::black);
    {
        QPainter painter(&FBkBmp);
        FDestWin->render(&painter, QPoint(), QRegion(box), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    if (shown)
        FPresenter->show();
}

void TCartoonPlayer::DrawFrame()
{
    if (!FPresenter || FShutDown || FPaused)
        return;
    const int px = int(std::trunc(FDrawX)), py = int(std::trunc(FDrawY));
    QImage temp = FBkBmp.copy(px - FX1, py - FY1, IW, IH);
    {
        QPainter painter(&temp);
        const QRegion frame(0, 0, IW, IH);
        // The mask covers the whole strip, so it is shifted left to the current frame: with IW 40
        // and I 2 by 80 pixels. An empty mask lets the whole frame through.
        painter.setClipRegion(FMask.isEmpty() ? frame : FMask.translated(-I * IW, 0) & frame);
        painter.drawImage(0, 0, FStrip, I * IW, 0, IW, IH);
    }
    FPresenter->Frame = temp;
    FPresenter->setGeometry(GetCartoonRect());
    FPresenter->show();
    FPresenter->raise();
    FPresenter->repaint();
}

void TCartoonPlayer::RestoreBackground()
{
    // Without the presenter the window's own pixels show again.
    if (FPresenter)
        FPresenter->hide();
}

void TCartoonPlayer::Shutdown()
{
    FShutDown = true;
    RestoreBackground();
}

void TCartoonPlayer::Pause()
{
    FPaused = true;
    // The frame's rectangle is redrawn by the window at once.
    if (FPresenter && FPresenter->isVisible()) {
        FPresenter->hide();
        if (FDestWin)
            FDestWin->repaint(FPresenter->geometry());
    }
}

void TCartoonPlayer::Resume()
{
    // The first call clears FPaused before start, since the player is created paused and run would
    // wait at once.
    if (!FStarted) {
        FStarted = true;
        FPaused = false;
        start();
        return;
    }
    QMutexLocker lock(&FPauseLock);
    FPaused = false;
    FPauseWake.wakeAll();
}

void TCartoonPlayer::WakeUp()
{
    QMutexLocker lock(&FPauseLock);
    FPauseWake.wakeAll();
}

void TCartoonPlayer::WaitWhilePaused()
{
    QMutexLocker lock(&FPauseLock);
    while (FPaused && !isInterruptionRequested())
        FPauseWake.wait(&FPauseLock, 50);
}

bool TCartoonPlayer::Synchronize(const std::function<void()>& Step)
{
    if (isInterruptionRequested())
        return false;
    // The semaphore is shared because this thread may give up and return while the step is still
    // queued.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(&FContext, [Step, done] {
        Step();
        done->release();
    }, Qt::QueuedConnection);
    // The GUI thread may be waiting for this thread to end: never block it for good.
    while (!done->tryAcquire(1, 10))
        if (isInterruptionRequested())
            return false;
    return true;
}

void TCartoonPlayer::run()
{
    if (ErrorCode != 0)
        return;
    try {
        while (!isInterruptionRequested() && (FLoop || InBox())) {
            WaitWhilePaused();
            if (isInterruptionRequested())
                break;
            if (RefreshBknd && !FShutDown) {
                // Cleared before the saving, so a request that arrives meanwhile is kept for the
                // next round.
                RefreshBknd = false;
                Synchronize([this] { SaveBackground(); });
            }
            if (!FShutDown && InBox()) {
                FDrawX = ImageX;
                FDrawY = ImageY;
                Synchronize([this] { DrawFrame(); });
            }
            if (!FShutDown)
                QThread::msleep(ulong(FDelayNum));
            ++I;
            // A standing picture does not leave the box by moving, so LoopCount counts its rounds.
            // After the last one ImageX is put one pixel outside, which ends the loop or, with
            // FLoop, leads to the restart below.
            if (DeltaX == 0 && DeltaY == 0) {
                if (I >= Frames)
                    --LoopCount;
                if (LoopCount <= 0) {
                    ImageX = FX1 - 1;
                    LoopCount = FNumLoops;
                }
            }
            if (I >= Frames)
                I = 0;
            // The restart passes over the move at the end, so the new round is drawn from the
            // start point itself.
            if (!isInterruptionRequested() && !FShutDown && FLoop && !InBox()) {
                ImageX = X1;
                ImageY = Y1;
                continue;
            }
            if (DeltaX != 0 || DeltaY != 0) {
                ImageX += DeltaX;
                ImageY += DeltaY;
            }
        }
        if (!FShutDown)
            Synchronize([this] { RestoreBackground(); });
    } catch (...) {
    }
}
