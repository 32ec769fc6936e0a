// The progress bar's limits and both looks, the splash window's timing under a clock the test
// moves, the mail progress dialog's cancelling, and the tray icon's tooltip.

#include "windows/MailProgress.h"
#include "windows/RT_Splash.h"
#include "windows/VelTray.h"
#include "objects/VelloraProgressBar.h"

#include "objects/VelTimer.h"

#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

TEST(VelloraProgressBar, SettersKeepMinPositionMax)
{
    TVelloraProgressBar bar;
    EXPECT_EQ(bar.size(), QSize(150, 16));
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    bar.SetPosition(150);
    EXPECT_EQ(bar.Position(), 100);
    bar.SetPosition(-5);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetMin(10);
    bar.SetMax(20);
    bar.SetPosition(15);
    bar.SetMax(5);
    EXPECT_EQ(bar.Max(), 10);
    EXPECT_EQ(bar.Position(), 10);
    bar.SetMin(50);
    EXPECT_EQ(bar.Min(), 10);
}

TEST(VelloraProgressBar, DrawsAGreenGradientOrNothingBelowOne)
{
    TVelloraProgressBar bar;
    bar.SetPosition(50);
    const QImage half = bar.grab().toImage();
    EXPECT_EQ(half.pixelColor(1, 1), QColor(0, 255, 0));
    EXPECT_EQ(half.pixelColor(1, 14), QColor(0, 128, 0));
    EXPECT_EQ(half.pixelColor(140, 8), QColor(Qt::white));
    EXPECT_EQ(bar.FillRect().width(), 74);
    bar.SetMin(-10);
    bar.SetPosition(-5);
    EXPECT_EQ(bar.grab().toImage().pixelColor(1, 8), QColor(Qt::white));
    // An empty range draws without dividing by zero.
    bar.SetMax(-10);
    EXPECT_EQ(bar.FillRect().width(), 0);
    bar.UseTheme = true;
    EXPECT_FALSE(bar.grab().toImage().isNull());
}

namespace {

struct TFakeClock : TTickClock {
    quint32 Now = 1000;
    quint32 TickCount() const override { return Now; }
};

} // namespace

TEST(Splash, PleaseWaitShowsOnlyForLoadsAtMostHalfDoneAfterHalfASecond)
{
    TFakeClock clock;
    TTickClock* saved = SetTickClock(&clock);
    for (const int reached : { 60, 40 }) {
        ShowSplash(false, true, true);
        ASSERT_TRUE(SplashScreenForm);
        SetSplashProgressMax(100);
        SetSplashProgress(reached);
        clock.Now += 499;
        QCoreApplication::processEvents();
        QThread::msleep(30);
        QCoreApplication::processEvents();
        EXPECT_FALSE(SplashScreenForm->isVisible());
        clock.Now += 1;
        QThread::msleep(30);
        QCoreApplication::processEvents();
        EXPECT_EQ(SplashScreenForm->isVisible(), reached == 40) << reached;
        EXPECT_TRUE(SplashScreenForm->Msg());
        CloseSplash();
    }
    // Splash mode: the window stays until its 1.5 s are over.
    ShowSplash(true, true, false);
    EXPECT_FALSE(SplashScreenForm->OkToClose);
    clock.Now += 1500;
    CloseSplash();
    EXPECT_EQ(SplashScreenForm, nullptr);
    SetTickClock(saved);
}

TEST(MailProgress, CancelCloseAndEscapeMakeTheNextUpdateAnswerFalse)
{
    EXPECT_TRUE(UpdateMailProgress(5));
    for (int way = 0; way < 3; ++way) {
        ShowMailProgress(QStringLiteral("Mail"), QStringLiteral("Sending|now"), QStringLiteral("Stop"), 100, true);
        TMailProgressForm* form = MailProgressForm();
        ASSERT_TRUE(form);
        EXPECT_TRUE(UpdateMailProgress(30));
        EXPECT_EQ(form->ProgressBar->Position(), 30);
        if (way == 0)
            form->CancelBtn->click();
        else if (way == 1)
            form->close();
        else
            form->reject();
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(UpdateMailProgress(40));
        CloseMailProgress();
        EXPECT_EQ(MailProgressForm(), nullptr);
    }
    ShowMailProgress(QStringLiteral("Get"), QStringLiteral("File"), QStringLiteral("Stop"), 100, false);
    EXPECT_TRUE(UpdateMailProgress(-1234567));
    EXPECT_EQ(MailProgressForm()->ByteCount->text(), QStringLiteral("1,234,567 bytes"));
    EXPECT_FALSE(MailProgressForm()->ProgressBar->isVisibleTo(MailProgressForm()));
    CloseMailProgress();
}

TEST(TrayIcon, TooltipIsTheHintsShortPartCut)
{
    TVelTrayIcon tray(nullptr);
    tray.SetHint(QStringLiteral("Title|A longer description"));
    EXPECT_EQ(tray.ToolTip(), QStringLiteral("Title"));
    EXPECT_EQ(tray.Hint(), QStringLiteral("Title|A longer description"));
    tray.SetHint(QString(200, u'h'));
    EXPECT_EQ(tray.ToolTip(), QString(127, u'h'));
    // Without a tray on the desktop it is active but shows nothing.
    tray.SetActive(true);
    EXPECT_TRUE(tray.Active());
}

TEST(TrayIcon, IconChangesAtOnceAndClicksReachTheirHandlers)
{
    TVelTrayIcon tray(nullptr);
    EXPECT_FALSE(tray.Icon().isNull());
    QPixmap red(16, 16);
    red.fill(Qt::red);
    tray.SetIcon(QIcon(red));
    tray.SetActive(true);
    ASSERT_NE(tray.SystemIcon(), nullptr);
    EXPECT_EQ(tray.SystemIcon()->icon().pixmap(16, 16).toImage().pixel(8, 8), qRgb(255, 0, 0));
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    tray.SetIcon(QIcon(blue));
    EXPECT_EQ(tray.SystemIcon()->icon().pixmap(16, 16).toImage().pixel(8, 8), qRgb(0, 0, 255));

    QStringList log;
    tray.OnClick = [&log] { log << QStringLiteral("click"); };
    tray.OnDblClick = [&log] { log << QStringLiteral("double"); };
    for (auto reason : { QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick })
        emit tray.SystemIcon()->activated(reason);
    EXPECT_EQ(log, (QStringList { "click", "double" }));
    tray.SetActive(false);
    EXPECT_EQ(tray.SystemIcon(), nullptr);

    // There is no task list to leave: the setting is only kept.
    EXPECT_TRUE(tray.VisibleInTaskList());
    tray.SetVisibleInTaskList(false);
    EXPECT_FALSE(tray.VisibleInTaskList());
}
