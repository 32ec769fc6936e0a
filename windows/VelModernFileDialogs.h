#pragma once
// The open, save and folder dialogs of the file-dialog commands: Qt's file dialogs with the
// filters, default folders, names and extensions the commands give. Each tells whether it
// could be shown (Shown), so that a command falls back to its classic dialog when not.

#include <QString>
#include <QStringList>

class QFileDialog;

// Display name and mask of one file type.
struct TFilterPair {
    QString Name;
    QString Mask;
};

// "Name|Mask|Name|Mask...": pairs while both fields are non-empty; "All files" with "*.*"
// when none.
QList<TFilterPair> ParseFilterPairs(const QString& Filter);
// ".ext" of a mask "*.ext" (its first pattern); empty for "*.*" and masks with wildcards.
QString MaskDefaultExtension(const QString& Mask);

// Path without the separators at its end (a lone one stays).
QString WithoutTrailingSeparator(QString Path);

// What the open and save dialogs share: Qt's name filters of the pairs ("Name (*.a *.b)"),
// and the default extension of the type chosen in Dialog (of the first type when none).
QStringList FileDialogNameFilters(const QList<TFilterPair>& Pairs);
QString SelectedTypeExtension(const QFileDialog& Dialog, const QList<TFilterPair>& Pairs);
// Title, filters, our own dialog (so every desktop shows the same one and tests can answer it).
void SetUpFileDialog(QFileDialog& Dialog, const QString& Title, const QList<TFilterPair>& Pairs);

// Shown stays false when the dialog could not run. Several files come back as the paths
// joined with ";".
bool ModernOpenFileDialog(const QString& Title, const QString& Filter, const QString& InitialFolder,
    bool MultiSelect, QString& FileName, bool& Shown);
bool ModernSaveFileDialog(const QString& Title, const QString& Filter, const QString& InitialPath,
    QString& FileName, bool& Shown);
bool ModernFolderDialog(const QString& Title, const QString& InitialFolder, QString& Folder, bool& Shown);
