/*
 * Gives the script's file and folder commands their behaviour. Handlers take their operands from a
 * positional parameter list and answer through a script variable, the last-error variable, or
 * both. Names under the embedded pseudo-folder take a route of their own, which RunMode splits
 * again: at 0 the publication's library answers, otherwise the entries of TestRunFileMap lead to
 * files on disk. Copying, erasing, mask matching and path handling are left to the shared helpers.
 * The commands work only once InstallFileCommands has registered the handlers.
 */
#include "script/FileCommands.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "script/ActionManager.h"
#include "script/FileHelpers.h"
#include "script/Vars.h"
#include "library/PubRecords.h"

#include <QDir>

#include <algorithm>

namespace {

const QString CR = QStringLiteral("\r");

QString BoolResult(bool Value)
{
    return QString::fromLatin1(BoolText[Value]);
}

// The whole folder part has to equal the pseudo-folder, ignoring case, so a name in a deeper
// folder below it is treated as a disk path.
bool IsEmbeddedName(const QString& Name)
{
    return TextEqualsNoCase(PathFolderPart(Name), EmbeddedFolder());
}

// The "|"-separated masks; a single empty mask also lets "*.*" through.
QStringList SplitMasks(const QString& Text)
{
    QStringList masks = Text.split(u'|');
    // An empty text splits into one empty mask, which matches nothing, so the added mask is what
    // lets names through. It covers names without a dot too, because MatchesFileMask tries again
    // without the ".*".
    if (masks.size() == 1 && masks.front().isEmpty())
        masks.append(QStringLiteral("*.*"));
    return masks;
}

bool MatchesAnyMask(const QString& Name, const QStringList& Masks)
{
    return std::any_of(Masks.begin(), Masks.end(), [&](const QString& m) { return MatchesFileMask(Name, m); });
}

void DoFileCopy(TActionContext&, const QStringList& Params)
{
    CopyFileCommand(Params[0], Params[1]);
}

void DoFileErase(TActionContext&, const QStringList& Params)
{
    EraseFileCommand(Params[0]);
}

void DoFileExists(TActionContext&, const QStringList& Params)
{
    const QString& name = Params[0];
    // For an embedded name in a test run two things must hold: the map has an entry for the bare
    // name, and the disk file it points to is really there.
    bool exists = false;
    if (IsEmbeddedName(name)) {
        QString mapped;
        if (RunMode == 0)
            exists = FindLibraryFile(name) != nullptr;
        else
            exists = TestMapLookup(PathNamePart(name), mapped) && FileExistsPlain(ToExtendedLengthPath(mapped));
    } else {
        exists = FileExistsPlain(ResolvePubPath(name));
    }
    SetVariable(Params[1], BoolResult(exists));
}

void DoFileSize(TActionContext&, const QStringList& Params)
{
    const QString& name = Params[0];
    // A size still at -1 becomes an empty text in the variable, so a script can tell a failed
    // query from an empty file, which gives "0".
    qint64 size = -1;
    int code = WinError::Success;
    if (!IsEmbeddedName(name)) {
        code = GetFileSize64(ResolvePubPath(name), size);
    } else if (RunMode == 0) {
        // OrigSize is preferred when it is above zero and Len stands in otherwise: 900 and 400
        // give 900, while 0 and 400 give 400.
        if (const LibPtr rec = FindLibraryFile(name))
            size = rec->OrigSize > 0 ? rec->OrigSize : rec->Len;
        else
            code = WinError::FileNotFound;
    } else if (!TestRunFileMap.isEmpty()) {
        QString mapped;
        code = TestMapLookup(PathNamePart(name), mapped) ? GetFileSize64(ToExtendedLengthPath(mapped), size)
                                                         : WinError::FileNotFound;
    }
    SetVariable(Params[1], size >= 0 ? QString::number(size) : QString());
    SetLastErrorCode(code);
}

void DoFileRename(TActionContext&, const QStringList& Params)
{
    // Both names are used as the script gave them. They do not go through ResolvePubPath, so a
    // bare name is not placed in the executable's folder.
    SetLastErrorCode(MoveFileCode(ToExtendedLengthPath(Params[0]), ToExtendedLengthPath(Params[1])));
}

void DoFolderExists(TActionContext&, const QStringList& Params)
{
    const QString name = Params[0].trimmed();
    // The blank test has to come first: ResolvePubPath would complete an empty name with the
    // executable's folder, and the answer would then be about that folder.
    SetVariable(Params[1], BoolResult(!name.isEmpty() && DirectoryExistsEx(ResolvePubPath(name))));
}

void DoCreateFolder(TActionContext&, const QStringList& Params)
{
    // Whatever the reason for a failure, an empty name included, the script sees the one code
    // PathNotFound.
    const bool ok = !Params[0].isEmpty() && ForceDirectoriesCode(ToExtendedLengthPath(Params[0])) == WinError::Success;
    SetLastErrorCode(ok ? WinError::Success : WinError::PathNotFound);
}

void DoRemoveFolder(TActionContext&, const QStringList& Params)
{
    const QString native = NativePath::ToNative(ToExtendedLengthPath(Params[0]));
    // rmdir removes a folder only when it is empty; one that still has contents stays and is
    // reported with its quoted name and text 316.
    if (!native.isEmpty() && QDir().rmdir(native))
        ClearLastErrorVar();
    else
        SetLastErrorVar(u'"' + Params[0] + QStringLiteral("\"||") + LoadNumberedText(316));
}

// Library entries under their names without the pseudo-folder, in directory order; the
// publication itself and entries named by a disk path of the publication's drive left out.
QStringList EmbeddedNames(const QStringList& Masks)
{
    // Three characters cover a drive with its separator, such as "C:\". With PubDir empty the
    // drive test must be skipped, because every name starts with an empty text and the whole list
    // would vanish.
    const QString drive = GetVariable(QStringLiteral("PubDir")).left(3);
    QStringList names;
    std::vector<LibPtr> entries = LibraryEntries();
    std::reverse(entries.begin(), entries.end());
    for (const LibPtr rec : entries) {
        const QString name = ReplaceAllText(rec->FileName, EmbeddedFolder(), QString());
        if (TextEqualsNoCase(name, QStringLiteral("RUNTIME.PUB"))
            || (!drive.isEmpty() && name.startsWith(drive, Qt::CaseInsensitive)))
            continue;
        if (MatchesAnyMask(name, Masks))
            names.append(name);
    }
    return names;
}

// The test run's mapped files whose names match the masks, in map order.
QStringList MappedNames(const QStringList& Masks)
{
    QStringList names;
    for (const QString& entry : TestRunFileMap) {
        const qsizetype eq = entry.indexOf(u'=');
        // An entry without "=" gives -1 here, and left(-1) returns the whole text, so the entire
        // entry counts as the name.
        const QString name = entry.left(eq);
        if (!HasWildcards(name)) {
            if (MatchesAnyMask(name, Masks))
                names.append(name);
            continue;
        }
        // A left side with wildcards stands for many files: the folder on the right is listed with
        // that mask, and each file found must then also pass the script's own masks.
        const QString folder = TestMapFolder(entry.mid(eq + 1));
        for (const QString& file : FileListText(folder, name).split(CR, Qt::SkipEmptyParts)) {
            if (MatchesAnyMask(file, Masks))
                names.append(file);
        }
    }
    return names;
}

void DoFileList(TActionContext&, const QStringList& Params)
{
    const QString& spec = Params[0];
    if (spec.startsWith(EmbeddedFolder())) {
        const QStringList masks = SplitMasks(spec.mid(EmbeddedFolder().size()));
        if (RunMode == 0)
            SetVariable(Params[2], EmbeddedNames(masks).join(CR));
        else if (!TestRunFileMap.isEmpty())
            SetVariable(Params[2], MappedNames(masks).join(CR));
        return;
    }
    // The text is cut after its last separator: "C:\docs\*.txt|*.doc" gives the folder "C:\docs\"
    // and two masks. A separator inside a later mask would move the cut.
    const QString folder = PathFolderPart(spec);
    const QStringList masks = SplitMasks(spec.mid(folder.size()));
    const QString& options = Params[1];
    const bool folders = ContainsTextNoCase(QStringLiteral("FOLDERS"), options);
    // Files are the default: no option lists files, FOLDERS alone lists folders, and FOLDERS
    // together with FILES lists both.
    const bool files = !folders || ContainsTextNoCase(QStringLiteral("FILES"), options);
    const bool noExt = ContainsTextNoCase(QStringLiteral("NOEXT"), options);
    QStringList names;
    const int code = FolderEntries(folder, files, folders, names);
    if (code != WinError::Success) {
        SetVariable(Params[2], QString());
        SetLastErrorCode(code);
        return;
    }
    QStringList taken;
    for (const QString& name : names) {
        // The extension is dropped only after matching, so "*.txt" still selects "a.txt" when
        // NOEXT turns it into "a".
        if (MatchesAnyMask(name, masks))
            taken.append(noExt ? PathChangeExt(name, QString()) : name);
    }
    SetVariable(Params[2], taken.join(CR));
    ClearLastErrorVar();
}

// In a test run the library's files lie on disk, and the parameter already names the disk file.
void DoExtractFile(TActionContext&, const QStringList& Params)
{
    if (RunMode == 0)
        ExtractFileCommand(Params[0], Params[1]);
    else
        CopyFileCommand(Params[0], Params[1]);
}

void DoExtractFilePath(TActionContext&, const QStringList& Params)
{
    SetVariable(Params[1], PathFolderPart(Params[0]));
}

void DoExtractFileName(TActionContext&, const QStringList& Params)
{
    SetVariable(Params[1], PathNamePart(Params[0]));
}

void DoExtractFileExt(TActionContext&, const QStringList& Params)
{
    SetVariable(Params[1], PathExtPart(Params[0]));
}

void DoExtractFileDrive(TActionContext&, const QStringList& Params)
{
    SetVariable(Params[1], PathDrivePart(Params[0]));
}

void DoChangeFileExt(TActionContext&, const QStringList& Params)
{
    SetVariable(Params[2], PathChangeExt(Params[0], Params[1]));
}

} // namespace

// The handlers index their parameters without checking the count, so the caller must supply enough
// of them: three for CMD_FileList and CMD_ChangeFileExt, one for CMD_FileErase, CMD_CreateFolder
// and CMD_RemoveFolder, and two for the others.
void InstallFileCommands()
{
    SetBuiltinHandler(CMD_FileCopy, DoFileCopy);
    SetBuiltinHandler(CMD_FileErase, DoFileErase);
    SetBuiltinHandler(CMD_FileExists, DoFileExists);
    SetBuiltinHandler(CMD_FileSize, DoFileSize);
    SetBuiltinHandler(CMD_FileRename, DoFileRename);
    SetBuiltinHandler(CMD_FolderExists, DoFolderExists);
    SetBuiltinHandler(CMD_CreateFolder, DoCreateFolder);
    SetBuiltinHandler(CMD_RemoveFolder, DoRemoveFolder);
    SetBuiltinHandler(CMD_FileList, DoFileList);
    SetBuiltinHandler(CMD_ExtractFile, DoExtractFile);
    SetBuiltinHandler(CMD_ExtractFilePath, DoExtractFilePath);
    SetBuiltinHandler(CMD_ExtractFileName, DoExtractFileName);
    SetBuiltinHandler(CMD_ExtractFileExt, DoExtractFileExt);
    SetBuiltinHandler(CMD_ExtractFileDrive, DoExtractFileDrive);
    SetBuiltinHandler(CMD_ChangeFileExt, DoChangeFileExt);
}
