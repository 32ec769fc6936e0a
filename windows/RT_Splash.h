#pragma once
// The splash window: the header's SplashFile picture from the library, optionally with a
// progress bar (driven by the publication reader) and a border. One at a time.

#include <QWidget>

class QLabel;
class QProgressBar;

class TSplashScreenForm : public QWidget {
    Q_OBJECT
public:
    TSplashScreenForm(bool ShowProgress, bool ShowBorder);

    QProgressBar* ProgressBar() const { return FProgressBar; }

private:
    QLabel* FPicture;
    QProgressBar* FProgressBar = nullptr;
};

// The splash window while it exists.
extern TSplashScreenForm* SplashScreenForm;

// Creates the splash window when none exists; in splash mode it is shown at once.
void ShowSplash(bool IsSplash, bool ShowProgress, bool ShowBorder);
// Closes and frees the splash window when it exists.
void CloseSplash();
// Sets the progress bar when the window exists and shows progress.
void SetSplashProgress(int Value);
// Sets the progress bar's maximum (kept at or above its minimum).
void SetSplashProgressMax(int Value);
