#pragma once
// The commands that act on the publication as a whole or on the desktop: RunVellora,
// Suspend, HelpTopic, SystemInfo, LoadIcon, SetMousePos, GetMousePos, ClickMouse, FontBox
// and ColorBox.

#include <QPoint>
#include <QString>

class QIcon;

// ---- What the main window answers (shell/SystemHost.cpp) ----
// Closes the running publication and starts FileName in the window.
void LoadPublicationIntoWindow(const QString& FileName, bool ClearVars, bool CloseWins);
// The publication's help at Topic, its contents for an empty one.
void ShowPublicationHelp(const QString& Topic);
// The screen position of the page area's client origin.
QPoint PageAreaOrigin();
// Gives the application's icon (Tray false) or the tray icon the picture; false when the
// publication has no tray icon.
bool SetPublicationIcon(bool Tray, const QIcon& Icon);
// The icon the player's executable carries.
QIcon PlayerIcon();

// Installs the handlers.
void InstallSystemCommands();
