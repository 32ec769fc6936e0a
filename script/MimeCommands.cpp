/*
 * Turns a named file into script variables that hold its bytes as Base64 text. The command handler
 * chooses the source by folder: an embedded name goes to the library, or in a test run to a mapped
 * disk file, and any other name is read from disk. A missing file comes back as an empty optional
 * and a failed read as an exception; the handler turns both into "0" in the result variable with a
 * last-error text.
 */
#include "script/MimeCommands.h"

#include "base/Global.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "script/ActionManager.h"
#include "script/FileHelpers.h"
#include "script/MimeStreams.h"
#include "script/Vars.h"

#include <QFileInfo>

#include <stdexcept>

namespace {

// The file's bytes; nothing for a file that does not exist. Raises with the reason for a
// file that cannot be read, is no ordinary file or is too large.
std::optional<QByteArray> ReadDiskFile(const QString& Name)
{
    const QString path = NativePath::ToNative(Name);
    const QFileInfo info(path);
    // A folder counts as a missing file, so the caller gets nothing rather than an exception.
    if (!info.exists() || info.isDir())
        return std::nullopt;
    QByteArray bytes;
    QString reason;
    switch (RegularFile::ReadAll(path, MaxMimeStreamBytes, bytes, &reason)) {
    case RegularFile::TReadStatus::Ok:
        return bytes;
    case RegularFile::TReadStatus::TooLarge:
        throw std::runtime_error(QStringLiteral("The file %1 is too large for a MIME stream.").arg(Name).toStdString());
    case RegularFile::TReadStatus::Failed:
        break;
    }
    throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(Name, reason).toStdString());
}

void DoFileToMimeStream(TActionContext&, const QStringList& Params)
{
    QString file = Params[0];
    // Taken from the parameter as written, before "[PubDir]" is replaced.
    const QString name = PathNamePart(file);
    file.replace(QStringLiteral("[PubDir]"), GetVariable(QStringLiteral("PubDir")));
    try {
        const std::optional<QByteArray> bytes = TextEqualsNoCase(PathFolderPart(file), EmbeddedFolder())
            ? EmbeddedFileBytes(file)
            : ReadDiskFile(ResolvePubPath(file));
        if (!bytes) {
            SetLastErrorVar(LoadNumberedText(204));
            SetVariable(Params[1], QStringLiteral("0"));
            return;
        }
        WriteMimeStream(name, *bytes);
        SetVariable(Params[1], QStringLiteral("1"));
        // Without this, an error left by an earlier command would still stand after a success.
        ClearLastErrorVar();
    } catch (const std::exception& e) {
        SetLastErrorVar(ExceptionText(e));
        SetVariable(Params[1], QStringLiteral("0"));
    }
}

} // namespace

std::optional<QByteArray> EmbeddedFileBytes(const QString& Name)
{
    if (RunMode != 0) {
        QString mapped;
        if (!TestMapLookup(PathNamePart(Name), mapped))
            return std::nullopt;
        return ReadDiskFile(mapped.replace(QStringLiteral("[PubDir]"), GetVariable(QStringLiteral("PubDir"))));
    }
    QByteArray data;
    switch (LibraryFileToStream(Name, data)) {
    case 0:
        return data;
    case 1:
        // Status 1 is an ordinary missing entry; any other nonzero status raises.
        return std::nullopt;
    default:
        throw std::runtime_error(LoadNumberedText(236).toStdString());
    }
}

void InstallMimeCommands()
{
    SetBuiltinHandler(CMD_FileToMimeStream, DoFileToMimeStream);
}
