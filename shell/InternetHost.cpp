/*
 * Answers the internet commands' requests for shell services: the owner window, script posting,
 * shared busy flags, interface texts, the wait cursor, the progress window and the mail server
 * prompt. Whatever depends on the main window reads WorkForm at each call and falls back to local
 * state, empty text or no action when it is null.
 */
#include "script/InternetHost.h"

#include "objects/ObjectEvents.h"
#include "shell/RT_Main.h"
#include "windows/InputBox.h"
#include "windows/MailProgress.h"

#include <QGuiApplication>

namespace {

// The state of a run without a main window.
struct TLocalState {
    bool HTTPBusy = false, HTTPShowProgress = false, SendingEMail = false, SMTPServerSetManually = false;
    QString SMTPServerName;
} Local;

} // namespace

QObject* InternetOwnerWindow()
{
    return WorkForm;
}

void PostInternetScript(QObject* Owner, const QString& Script, quint8 Source)
{
    PostAction(Owner, Script, Source, 0);
}

TInternetState InternetState()
{
    // The caller gets pointers, so its writes land directly in the main window's fields or in
    // Local. Values set in Local are not carried over to a main window created later.
    if (WorkForm)
        return { &WorkForm->HTTPBusy, &WorkForm->HTTPShowProgress, &WorkForm->FSendingEMail,
            &WorkForm->SMTPServerName, &WorkForm->SMTPServerSetManually };
    return { &Local.HTTPBusy, &Local.HTTPShowProgress, &Local.SendingEMail, &Local.SMTPServerName,
        &Local.SMTPServerSetManually };
}

QString PublicationTitle()
{
    return WorkForm ? WorkForm->PubTitle : QString();
}

QString InterfaceText(int Element)
{
    return WorkForm ? WorkForm->LanguageElements[size_t(Element)] : QString();
}

void LockInternetInput(bool Lock)
{
    if (WorkForm)
        WorkForm->EnableInteraction(!Lock);
}

void ShowBusyCursor(bool Busy)
{
    // Qt stacks override cursors, so each call with true needs its own call with false.
    if (Busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

bool InternetProgressShown()
{
    return MailProgressForm() != nullptr;
}

void ShowInternetProgress(const QString& Prompt, bool ShowBar)
{
    ShowMailProgress(PublicationTitle(), Prompt, InterfaceText(LE_Cancel), 100, ShowBar);
}

bool UpdateInternetProgress(qint64 Value)
{
    return UpdateMailProgress(Value);
}

void CloseInternetProgress()
{
    CloseMailProgress();
}

QString AskMailServer(const QString& Current)
{
    QString answer;
    ShowInputBox(InterfaceText(LE_SendEMail), InterfaceText(LE_MailServer), Current, InterfaceText(LE_Ok),
        InterfaceText(LE_Cancel), answer);
    return answer;
}
