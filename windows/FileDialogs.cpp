/*
 * Runs Qt's file dialog for opening or saving with the fields the caller has set, and hands back
 * the chosen names when the dialog was accepted.
 */
#include "windows/FileDialogs.h"

#include "platform/NativePath.h"
#include "objects/DialogAnswerer.h"
#include "windows/VelModernFileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace {

void StartIn(QFileDialog& Dialog, const QString& Folder)
{
    const QString native = NativePath::ToNative(Folder);
    // A folder that does not exist is passed over, and the dialog keeps its own starting place.
    if (!native.isEmpty() && QFileInfo(native).isDir())
        Dialog.setDirectory(native);
}

} // namespace

bool TOpenDialog::Execute()
{
    // Names from an earlier run are dropped first, so a cancelled dialog leaves the list empty.
    Files.clear();
    QFileDialog dialog(QApplication::activeWindow());
    SetUpFileDialog(dialog, Title, ParseFilterPairs(Filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    StartIn(dialog, InitialDir);
    if (ExecDialog(dialog, QStringLiteral("open"), Title) != QDialog::Accepted)
        return false;
    Files = dialog.selectedFiles();
    return !Files.isEmpty();
}

bool TSaveDialog::Execute()
{
    const QList<TFilterPair> pairs = ParseFilterPairs(Filter);
    QFileDialog dialog(QApplication::activeWindow());
    SetUpFileDialog(dialog, Title, pairs);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    StartIn(dialog, InitialDir);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (ExecDialog(dialog, QStringLiteral("save"), Title) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    QString name = dialog.selectedFiles().first();
    // With DefaultExt "txt" and no extension from the chosen type, "report" becomes "report.txt",
    // while "report.doc" and "report." stay as they are. An extension from SelectedTypeExtension
    // has to bring its own dot.
    if (!DefaultExt.isEmpty() && !name.endsWith(u'.') && QFileInfo(name).suffix().isEmpty()) {
        const QString typed = SelectedTypeExtension(dialog, pairs);
        name += typed.isEmpty() ? u'.' + DefaultExt : typed;
    }
    FileName = name;
    return true;
}
