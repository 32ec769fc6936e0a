#pragma once
// What the internet commands need of the running player: the owner window of their posted
// scripts, the main window's busy flags and mail server, input locking, interface texts, the
// progress window and the mail-server question. The shell answers them (shell/InternetHost.cpp),
// the one place where they reach the window; without a main window (the interpreter's own
// tests) the state lives there.

#include <QString>

class QObject;

// The window that receives the posted scripts of background jobs; nullptr without one.
QObject* InternetOwnerWindow();
// Posts Script to Owner as a deferred script (message 1234) with no option flags.
void PostInternetScript(QObject* Owner, const QString& Script, quint8 Source);

// The main window's state of internet actions.
struct TInternetState {
    bool* HTTPBusy;          // an internet action (mail or classic transfer) runs
    bool* HTTPShowProgress;  // it shows the progress window
    bool* SendingEMail;
    QString* SMTPServerName;
    bool* SMTPServerSetManually;
};
TInternetState InternetState();

QString PublicationTitle();
// The publication's interface text of that element (L_OK is 0).
QString InterfaceText(int Element);
inline constexpr int LE_Ok = 0, LE_Cancel = 1, LE_InternetError = 16, LE_SendEMail = 29, LE_MailServer = 30,
                     LE_DownloadFile = 33;

// Nested lock of the user's input to the publication.
void LockInternetInput(bool Lock);
void ShowBusyCursor(bool Busy);

// The progress window shared by mail and downloads.
bool InternetProgressShown();
void ShowInternetProgress(const QString& Prompt, bool ShowBar);
// False when the user asked to cancel (or the publication stops); true without a window.
bool UpdateInternetProgress(qint64 Value);
void CloseInternetProgress();

// Asks the user for the mail server, offering Current; empty when cancelled. Tests answer it.
QString AskMailServer(const QString& Current);
