// What the publication and desktop commands ask of the main window.

#include "commands/SystemCommands.h"

#include "shell/RT_Main.h"
#include "windows/VelTray.h"

#include <QApplication>
#include <QIcon>

void LoadPublicationIntoWindow(const QString& FileName, bool ClearVars, bool CloseWins)
{
    if (WorkForm)
        WorkForm->LoadExternalPub(FileName, ClearVars, CloseWins);
}

void ShowPublicationHelp(const QString& Topic)
{
    if (WorkForm)
        WorkForm->ShowPubHelp(Topic);
}

QPoint PageAreaOrigin()
{
    return WorkForm ? WorkForm->PageOrigin() : QPoint();
}

QIcon PlayerIcon()
{
    // The icon the player started with, before any script changed it.
    static const QIcon original = QApplication::windowIcon();
    return original;
}

bool SetPublicationIcon(bool Tray, const QIcon& Icon)
{
    if (Tray) {
        if (!WorkForm || !WorkForm->TrayIcon)
            return false;
        WorkForm->TrayIcon->SetIcon(Icon);
        return true;
    }
    PlayerIcon();
    QApplication::setWindowIcon(Icon);
    if (WorkForm)
        WorkForm->setWindowIcon(Icon);
    return true;
}
