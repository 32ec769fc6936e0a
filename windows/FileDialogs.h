#pragma once
// The classic open and save dialogs: what the file-dialog commands use when the modern ones
// could not be shown. Filters are "Name|Mask|..." pairs as the modern dialogs read them.

#include <QString>
#include <QStringList>

class TOpenDialog {
public:
    QString Title;
    QString Filter;
    QString InitialDir;
    bool MultiSelect = false;
    // After Execute answered true: the chosen files, in the dialog's order.
    QStringList Files;
    bool Execute();
};

class TSaveDialog {
public:
    QString Title;
    QString Filter;
    QString InitialDir;
    // The proposed name; after Execute answered true, the chosen one.
    QString FileName;
    // Added to a name typed without an extension: the chosen type's extension when its mask
    // has one, else "." and DefaultExt. Empty adds nothing; a name ending in "." keeps its
    // missing extension.
    QString DefaultExt;
    bool Execute();
};
