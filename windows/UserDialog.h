#pragma once
// The query dialog: the runtime's own message box with a title, a prompt, an optional
// picture and a row of buttons whose captions the caller gives.

#include <QFont>
#include <QString>

// The font of the runtime's own dialogs: the publication's interface font, 9 points when it
// gives no size.
QFont InterfaceFont();

// Shows the dialog modally. Prompt uses "|" for line breaks; Buttons is a "|" list of
// captions; ImageFile names a picture in the library or on disk that replaces the icon.
// The result is the 1-based number of the pressed button, 0 when the dialog was closed
// without one. On the offscreen platform nobody can answer: the title and prompt go to
// standard error and the result is the first button (0 without buttons).
quint16 ShowQueryDialog(const QString& Title, const QString& Prompt, const QString& Buttons,
    const QString& ImageFile, bool Flag);
quint16 QueryDialog(const QString& Title, const QString& Prompt, const QString& Buttons, const QString& ImageFile);
// Flag changes nothing.
quint16 QueryDialogEx(const QString& Title, const QString& Prompt, const QString& Buttons,
    const QString& ImageFile, bool Flag);
