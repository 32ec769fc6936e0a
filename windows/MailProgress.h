#pragma once
// The progress and cancel dialog of e-mail sending and of file downloads; one at a time.

#include <QDialog>

class QLabel;
class QPushButton;
class TVelloraProgressBar;

class TMailProgressForm : public QDialog {
    Q_OBJECT
public:
    TMailProgressForm(const QString& Caption, const QString& Prompt, const QString& CancelCaption, int Max, bool ShowBar);

    QLabel* Prompt = nullptr;
    QLabel* ByteCount = nullptr;
    QPushButton* CancelBtn = nullptr;
    TVelloraProgressBar* ProgressBar = nullptr;
    // The user asked to cancel; never goes back to false.
    bool Abort = false;
    // While true the window refuses to close (a close counts as cancelling).
    bool GuardClose = true;

    // Escape: counts as cancelling while the dialog is guarded.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
};

// Creates and shows the dialog; nothing when one exists.
void ShowMailProgress(const QString& Caption, const QString& Prompt, const QString& CancelCaption, int Max, bool ShowBar);
// Shows Value (a negative value is a byte count without a total); false when the user asked to
// cancel or the publication is stopping; true without a dialog.
bool UpdateMailProgress(qint64 Value);
void CloseMailProgress();
TMailProgressForm* MailProgressForm();
