#include "windows/VelModernFileDialogs.h"

#include "windows/DialogAnswerer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

QString WithoutTrailingSeparator(QString Path)
{
    while (Path.size() > 1 && (Path.endsWith(u'/') || Path.endsWith(u'\\')))
        Path.chop(1);
    return Path;
}

bool IsFolder(const QString& Path)
{
    return !Path.isEmpty() && QFileInfo(Path).isDir();
}

// Qt's name filter for a pair: "Name (*.a *.b)".
QStringList NameFilters(const QList<TFilterPair>& Pairs)
{
    QStringList filters;
    for (const TFilterPair& p : Pairs) {
        QStringList patterns;
        for (const QString& pattern : p.Mask.split(u';'))
            if (!pattern.trimmed().isEmpty())
                patterns << (pattern.trimmed() == u"*.*" ? QStringLiteral("*") : pattern.trimmed());
        filters << QStringLiteral("%1 (%2)").arg(p.Name, patterns.join(u' '));
    }
    return filters;
}

// A dialog of ours, so every desktop shows the same one and tests can answer it.
void SetUp(QFileDialog& Dialog, const QString& Title)
{
    Dialog.setWindowTitle(Title);
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
}

} // namespace

QList<TFilterPair> ParseFilterPairs(const QString& Filter)
{
    QList<TFilterPair> pairs;
    const QStringList fields = Filter.split(u'|');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].isEmpty() || fields[i + 1].isEmpty())
            break;
        pairs << TFilterPair { fields[i], fields[i + 1] };
    }
    if (pairs.isEmpty())
        pairs << TFilterPair { QStringLiteral("All files"), QStringLiteral("*.*") };
    return pairs;
}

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
    FileName.clear();
    Shown = false;
    QFileDialog dialog;
    SetUp(dialog, Title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFilters(ParseFilterPairs(Filter)));
    if (IsFolder(InitialFolder))
        dialog.setDirectory(WithoutTrailingSeparator(InitialFolder));
    Shown = true;
    if (ExecDialog(dialog, QStringLiteral("open"), Title) != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    FileName = MultiSelect ? files.join(u';') : files.first();
    return true;
}

bool ModernSaveFileDialog(const QString& Title, const QString& Filter, const QString& InitialPath,
    QString& FileName, bool& Shown)
{
    FileName.clear();
    Shown = false;
    const QList<TFilterPair> pairs = ParseFilterPairs(Filter);
    QFileDialog dialog;
    SetUp(dialog, Title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = NameFilters(pairs);
    dialog.setNameFilters(filters);
    if (IsFolder(InitialPath)) {
        dialog.setDirectory(WithoutTrailingSeparator(InitialPath));
    } else if (!InitialPath.isEmpty()) {
        const QFileInfo info(InitialPath);
        if (IsFolder(info.path()))
            dialog.setDirectory(info.path());
        dialog.selectFile(info.fileName());
    }
    // The extension of the chosen type is added below, after any trailing dots are gone.
    Shown = true;
    if (ExecDialog(dialog, QStringLiteral("save"), Title) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    QString name = dialog.selectedFiles().first();
    while (name.endsWith(u'.'))
        name.chop(1);
    if (QFileInfo(name).suffix().isEmpty()) {
        qsizetype index = filters.indexOf(dialog.selectedNameFilter());
        if (index < 0 || index >= pairs.size())
            index = 0;
        name += MaskDefaultExtension(pairs[index].Mask);
    }
    FileName = name;
    return true;
}

bool ModernFolderDialog(const QString& Title, const QString& InitialFolder, QString& Folder, bool& Shown)
{
    Folder.clear();
    Shown = false;
    QFileDialog dialog;
    SetUp(dialog, Title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (IsFolder(InitialFolder)) {
        const QString folder = WithoutTrailingSeparator(InitialFolder);
        dialog.setDirectory(folder);
        dialog.selectFile(folder);
    }
    Shown = true;
    if (ExecDialog(dialog, QStringLiteral("folder"), Title) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    Folder = WithoutTrailingSeparator(dialog.selectedFiles().first());
    return true;
}
