#pragma once
// The splash window: the header's SplashFile picture from the library while the publication
// loads (kept at least 1.5 s), or a small please-wait window for long loads that shows only
// when the load is at most half done after half a second. Optionally with a progress bar and
// a border. One at a time; its times come from the tick clock.

#include <QImage>
#include <QWidget>

class QLabel;
class QTimer;
class TVelloraProgressBar;

class TSplashScreenForm : public QWidget {
    Q_OBJECT
public:
    TSplashScreenForm(bool IsSplash, bool ShowProgress, bool ShowBorder);

    TVelloraProgressBar* ProgressBar() const { return FProgressBar; }
    QLabel* Msg() const { return FMsg; }
    bool IsSplash() const { return FIsSplash; }
    bool OkToClose = false;
    // Runs once the timer's time has passed on the tick clock (the poll calls it).
    void SplashTimerTimer();
    // Waits, letting events in, until OkToClose; then fills the bar.
    void WaitToClose();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void CheckTimer();
    QImage FImage;
    QLabel* FMsg = nullptr;
    TVelloraProgressBar* FProgressBar = nullptr;
    QTimer* FPoll = nullptr;
    bool FIsSplash = true;
    bool FShowBorder = false;
    bool FTimerRunning = false;
    int FBorder = 0;
    quint32 FStart = 0;
    quint32 FInterval = 1500;
};

// The splash window while it exists.
extern TSplashScreenForm* SplashScreenForm;

// Creates the splash window when none exists; in splash mode it is shown at once.
void ShowSplash(bool IsSplash, bool ShowProgress, bool ShowBorder);
// Closes and frees the splash window when it exists, once its time is up.
void CloseSplash();
// Sets the progress bar when the window exists and shows progress.
void SetSplashProgress(int Value);
// Sets the progress bar's maximum (kept at or above its minimum).
void SetSplashProgressMax(int Value);
