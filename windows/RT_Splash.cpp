/*
 * Runs the one loading window, held in a global pointer that the free functions at the end create,
 * feed with progress and destroy. The constructor picks a picture layout or a label layout and
 * starts a 20 ms poll; the poll and the closing wait both test the same tick-clock deadline. Once
 * it passes, a splash may close, while a please-wait window, which starts hidden and may close
 * from the outset, decides whether to appear.
 */
#include "windows/RT_Splash.h"

#include "library/RT_Lib.h"
#include "objects/VelTimer.h"
#include "script/ScriptHost.h"
#include "windows/UserDialog.h"
#include "objects/VelloraProgressBar.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>

TSplashScreenForm* SplashScreenForm = nullptr;

namespace {

constexpr int BarHeight = 11;
constexpr size_t L_PLEASEWAIT = 34;

} // namespace

TSplashScreenForm::TSplashScreenForm(bool IsSplash, bool ShowProgress, bool ShowBorder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint)
    , FIsSplash(IsSplash)
    , FShowBorder(ShowBorder)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A picture that can't be loaded or decoded leaves FImage null, and the window then falls back
    // to the label layout below.
    if (IsSplash && !SplashFile.isEmpty()) {
        QByteArray data;
        if (LibraryFileToStream(SplashFile, data) == 0)
            FImage = QImage::fromData(data);
    }
    if (ShowProgress) {
        FProgressBar = new TVelloraProgressBar(this);
    }
    const QRect work = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                       : QRect(0, 0, 1024, 768);
    if (!FImage.isNull()) {
        FBorder = ShowBorder ? 3 : 0;
        // A picture larger than the screen is cut to it.
        const QSize picture = FImage.size().boundedTo(work.size());
        // With border and bar there are three gaps of 3: a picture 300 high gives 300 + 11 + 9 =
        // 320 and the bar starts at 306, 3 below the picture. Without a border no room is added
        // and the bar lies over the picture's lower edge.
        const int height = picture.height() + (ShowProgress && ShowBorder ? BarHeight + 3 * FBorder : 2 * FBorder);
        resize(picture.width() + 2 * FBorder, height);
        if (FProgressBar)
            FProgressBar->setGeometry(3, height - 3 - BarHeight, width() - 6, BarHeight);
    } else {
        setFont(InterfaceFont());
        FMsg = new QLabel(ScriptHost().LanguageText(int(L_PLEASEWAIT)), this);
        FMsg->setTextFormat(Qt::PlainText);
        FMsg->move(12, 14);
        FMsg->resize(FMsg->sizeHint().boundedTo(work.size() / 2));
        // Text taller than 13 pushes the bar down by the excess: at 13 the window is 64 high with
        // the bar at 41, at 26 it is 77 with the bar at 54, 14 below the text either way.
        const int panel = 29 + std::max(0, FMsg->height() - 13);
        const int height = panel + 35;
        resize(std::max(150, FMsg->width() + 24), height);
        if (FProgressBar)
            FProgressBar->setGeometry(12, height - 12 - BarHeight, width() - 24, BarHeight);
    }
    move(work.center() - rect().center());
    FInterval = IsSplash ? 1500 : 500;
    if (!IsSplash)
        OkToClose = true;
    FStart = TimerTickCount();
    FTimerRunning = true;
    FPoll = new QTimer(this);
    FPoll->setInterval(20);
    connect(FPoll, &QTimer::timeout, this, &TSplashScreenForm::CheckTimer);
    FPoll->start();
}

void TSplashScreenForm::CheckTimer()
{
    if (FTimerRunning && TimerTickCount() - FStart >= FInterval)
        SplashTimerTimer();
}

void TSplashScreenForm::SplashTimerTimer()
{
    FTimerRunning = false;
    FPoll->stop();
    OkToClose = true;
    // With a Max of 100, position 50 still shows the window and 51 leaves it hidden.
    if (!FIsSplash && !isVisible() && (!FProgressBar || FProgressBar->Position() <= FProgressBar->Max() / 2))
        show();
}

void TSplashScreenForm::WaitToClose()
{
    while (!OkToClose) {
        // Tested directly, so the wait ends on time even when the poll's timeout isn't delivered.
        CheckTimer();
        if (OkToClose)
            break;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    if (isVisible() && FProgressBar)
        FProgressBar->SetPosition(FProgressBar->Max());
}

void TSplashScreenForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (!FImage.isNull())
        p.drawImage(FBorder, FBorder, FImage);
    if (FShowBorder) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ShowSplash(bool IsSplash, bool ShowProgress, bool ShowBorder)
{
    if (SplashScreenForm)
        return;
    SplashScreenForm = new TSplashScreenForm(IsSplash, ShowProgress, ShowBorder);
    if (IsSplash) {
        SplashScreenForm->show();
        // Paints at once instead of waiting for a paint event, which needs the event loop.
        SplashScreenForm->repaint();
    }
}

void CloseSplash()
{
    if (!SplashScreenForm)
        return;
    SplashScreenForm->WaitToClose();
    delete SplashScreenForm;
    SplashScreenForm = nullptr;
}

void SetSplashProgress(int Value)
{
    if (!SplashScreenForm || !SplashScreenForm->ProgressBar())
        return;
    TVelloraProgressBar* bar = SplashScreenForm->ProgressBar();
    const int before = bar->Position();
    bar->SetPosition(Value);
    // The publication is read without the event loop: the bar is painted at each step.
    if (bar->Position() != before && bar->isVisible())
        bar->repaint();
}

void SetSplashProgressMax(int Value)
{
    if (SplashScreenForm && SplashScreenForm->ProgressBar())
        SplashScreenForm->ProgressBar()->SetMax(Value);
}
