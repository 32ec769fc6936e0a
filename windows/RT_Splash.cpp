#include "windows/RT_Splash.h"

#include "library/RT_Lib.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

TSplashScreenForm* SplashScreenForm = nullptr;

TSplashScreenForm::TSplashScreenForm(bool ShowProgress, bool ShowBorder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint | (ShowBorder ? Qt::WindowFlags() : Qt::FramelessWindowHint))
    , FPicture(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QByteArray data;
    if (LibraryFileToStream(SplashFile, data) == 0)
        FPicture->setPixmap(QPixmap::fromImage(QImage::fromData(data)));
    layout->addWidget(FPicture);
    if (ShowProgress) {
        FProgressBar = new QProgressBar(this);
        FProgressBar->setTextVisible(false);
        FProgressBar->setRange(0, 100);
        FProgressBar->setValue(0);
        layout->addWidget(FProgressBar);
    }
    if (ShowBorder)
        setStyleSheet(QStringLiteral("TSplashScreenForm { border: 1px solid black; }"));
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void ShowSplash(bool IsSplash, bool ShowProgress, bool ShowBorder)
{
    if (SplashScreenForm)
        return;
    SplashScreenForm = new TSplashScreenForm(ShowProgress, ShowBorder);
    if (IsSplash) {
        SplashScreenForm->show();
        SplashScreenForm->repaint();
    }
}

void CloseSplash()
{
    delete SplashScreenForm;
    SplashScreenForm = nullptr;
}

void SetSplashProgress(int Value)
{
    if (SplashScreenForm && SplashScreenForm->ProgressBar())
        SplashScreenForm->ProgressBar()->setValue(Value);
}

void SetSplashProgressMax(int Value)
{
    if (SplashScreenForm && SplashScreenForm->ProgressBar()) {
        QProgressBar* bar = SplashScreenForm->ProgressBar();
        bar->setMaximum(std::max(Value, bar->minimum()));
    }
}
