/*
 * Runs Qt's open, save and folder dialogs for the file-dialog commands and turns their answers
 * into plain path strings. The three entry points pass their work to RunDialog as a lambda, which
 * resets the outputs first and catches exceptions. The lambda sets Shown just before running the
 * dialog, so a false result with Shown true means the user cancelled, and with Shown false that
 * the dialog failed. Filter strings are parsed into pairs, which supply the dialog's filters and,
 * when saving, the extension to add.
 */
#include "windows/VelModernFileDialogs.h"

#include "platform/NativePath.h"
#include "objects/DialogAnswerer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

bool IsFolder(const QString& Path)
{
    return !Path.isEmpty() && QFileInfo(Path).isDir();
}

// A dialog that fails to run only says it was not shown, so that the caller falls back.
template <typename Run>
bool RunDialog(QString& Name, bool& Shown, Run&& Body)
{
    Name.clear();
    Shown = false;
    try {
        return Body();
    } catch (const std::exception&) {
        // Body may already have set Shown when the dialog throws. Without this reset the caller
        // would take the failure for a cancel and not fall back.
        Name.clear();
        Shown = false;
        return false;
    }
}

} // namespace

QString WithoutTrailingSeparator(QString Path)
{
    // "/home/u//" becomes "/home/u", while "/" keeps its one character and so remains the root.
    while (Path.size() > 1 && NativePath::IsSeparator(Path.back()))
        Path.chop(1);
    return Path;
}

QStringList FileDialogNameFilters(const QList<TFilterPair>& Pairs)
{
    QStringList filters;
    for (const TFilterPair& p : Pairs) {
        QStringList patterns;
        // "*.*" is turned into "*", because Qt matches it literally and would hide names without a
        // dot. "Images" with "*.png; *.jpg" becomes "Images (*.png *.jpg)".
        for (const QString& pattern : p.Mask.split(u';'))
            if (!pattern.trimmed().isEmpty())
                patterns << (pattern.trimmed() == u"*.*" ? QStringLiteral("*") : pattern.trimmed());
        // One filter is made for each pair, in the same order; SelectedTypeExtension relies on
        // this to use a filter's index as the pair's index.
        filters << QStringLiteral("%1 (%2)").arg(p.Name, patterns.join(u' '));
    }
    return filters;
}

QString SelectedTypeExtension(const QFileDialog& Dialog, const QList<TFilterPair>& Pairs)
{
    qsizetype index = Dialog.nameFilters().indexOf(Dialog.selectedNameFilter());
    // A chosen filter that is not found, or an index beyond the pairs, falls back to the first
    // type.
    if (index < 0 || index >= Pairs.size())
        index = 0;
    return Pairs.isEmpty() ? QString() : MaskDefaultExtension(Pairs[index].Mask);
}

void SetUpFileDialog(QFileDialog& Dialog, const QString& Title, const QList<TFilterPair>& Pairs)
{
    Dialog.setWindowTitle(Title);
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    Dialog.setNameFilters(FileDialogNameFilters(Pairs));
}

QList<TFilterPair> ParseFilterPairs(const QString& Filter)
{
    QList<TFilterPair> pairs;
    const QStringList fields = Filter.split(u'|');
    // Steps through two fields at a time and stops at the first incomplete pair: "Text|*.txt|All|"
    // gives just the Text pair, and a single field left at the end is ignored.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].isEmpty() || fields[i + 1].isEmpty())
            break;
        pairs << TFilterPair { fields[i], fields[i + 1] };
    }
    // Never returns an empty list, so a dialog has at least one type to show.
    if (pairs.isEmpty())
        pairs << TFilterPair { QStringLiteral("All files"), QStringLiteral("*.*") };
    return pairs;
}

// "*.txt;*.log" gives ".txt" and "*.tar.gz" gives ".tar.gz", while "*.*" and "*.t?t" give an empty
// string, because a wildcard cannot be part of a real extension.
QString MaskDefaultExtension(const QString& Mask)
{
    QString first = Mask.trimmed();
    const qsizetype semicolon = first.indexOf(u';');
    if (semicolon >= 0)
        first = first.left(semicolon).trimmed();
    if (!first.startsWith(QStringLiteral("*."), Qt::CaseInsensitive) || first.mid(2).contains(u'*')
        || first.contains(u'?'))
        return QString();
    return first.mid(1);
}

bool ModernOpenFileDialog(const QString& Title, const QString& Filter, const QString& InitialFolder,
    bool MultiSelect, QString& FileName, bool& Shown)
{
    return RunDialog(FileName, Shown, [&] {
        QFileDialog dialog;
        SetUpFileDialog(dialog, Title, ParseFilterPairs(Filter));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        const QString folder = NativePath::ToNative(InitialFolder);
        // A missing start folder is no error; the dialog then opens where Qt puts it.
        if (IsFolder(folder))
            dialog.setDirectory(WithoutTrailingSeparator(folder));
        Shown = true;
        if (ExecDialog(dialog, QStringLiteral("open"), Title) != QDialog::Accepted)
            return false;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty())
            return false;
        // In multiple mode a single file comes back as its bare path, since the join adds a
        // separator between items alone.
        FileName = MultiSelect ? files.join(u';') : files.first();
        return true;
    });
}

bool ModernSaveFileDialog(const QString& Title, const QString& Filter, const QString& InitialPath,
    QString& FileName, bool& Shown)
{
    return RunDialog(FileName, Shown, [&] {
        const QList<TFilterPair> pairs = ParseFilterPairs(Filter);
        QFileDialog dialog;
        SetUpFileDialog(dialog, Title, pairs);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        const QString path = NativePath::ToNative(InitialPath);
        if (IsFolder(path)) {
            dialog.setDirectory(WithoutTrailingSeparator(path));
        } else if (!path.isEmpty()) {
            // The start path names a file here: its folder is opened if it exists, and its name is
            // filled in either way, so a suggestion survives a missing folder.
            const QFileInfo info(path);
            if (IsFolder(info.path()))
                dialog.setDirectory(info.path());
            dialog.selectFile(info.fileName());
        }
        // The extension of the chosen type is added below, after any trailing dots are gone.
        Shown = true;
        if (ExecDialog(dialog, QStringLiteral("save"), Title) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        QString name = dialog.selectedFiles().first();
        // Trailing dots go first, so that "report..." becomes "report" and then, with the type
        // "*.txt", "report.txt". A name such as "report.md" keeps its extension, and a type
        // without a fixed one adds nothing.
        while (name.endsWith(u'.'))
            name.chop(1);
        if (QFileInfo(name).suffix().isEmpty())
            name += SelectedTypeExtension(dialog, pairs);
        FileName = name;
        return true;
    });
}

bool ModernFolderDialog(const QString& Title, const QString& InitialFolder, QString& Folder, bool& Shown)
{
    return RunDialog(Folder, Shown, [&] {
        QFileDialog dialog;
        dialog.setWindowTitle(Title);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        const QString initial = NativePath::ToNative(InitialFolder);
        if (IsFolder(initial)) {
            const QString folder = WithoutTrailingSeparator(initial);
            // The folder is both opened and selected, so accepting at once can return the start
            // folder itself.
            dialog.setDirectory(folder);
            dialog.selectFile(folder);
        }
        Shown = true;
        if (ExecDialog(dialog, QStringLiteral("folder"), Title) != QDialog::Accepted
            || dialog.selectedFiles().isEmpty())
            return false;
        Folder = WithoutTrailingSeparator(dialog.selectedFiles().first());
        return true;
    });
}
