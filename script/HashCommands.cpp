/*
 * Hashes text, files and MIME streams and makes GUIDs for scripts, one handler for each command
 * id. A handler reads its parameters by position and puts the result into the variable that one of
 * them names. When it reports a failure in LastError it returns without setting that variable, and
 * a success leaves LastError as it was.
 */
#include "script/HashCommands.h"

#include "base/Global.h"
#include "platform/CryptoLibrary.h"
#include "platform/NativePath.h"
#include "script/ActionManager.h"
#include "script/CryptoAPI.h"
#include "script/MimeStreams.h"
#include "script/Vars.h"

#include <QFileInfo>
#include <QUuid>

namespace {

// The hash id of an algorithm name (case matters); 0, which hashes nothing, for others.
int AlgorithmId(const QString& Name)
{
    if (Name == u"MD5")
        return HASH_MD5;
    if (Name == u"SHA256")
        return HASH_SHA256;
    if (Name == u"SHA512")
        return HASH_SHA512;
    return 0;
}

// Says in LastError why the cryptography library cannot be loaded.
void ReportNoLibrary()
{
    QString error;
    CryptoLibrary(error);
    SetLastErrorVar(error);
}

void DoHashString(TActionContext&, const QStringList& Params)
{
    QString hex;
    if (HashText(AlgorithmId(Params[0]), Params[1], hex) == HASH_NOLIBRARY) {
        ReportNoLibrary();
        return;
    }
    SetVariable(Params[2], hex);
}

void DoHashFile(TActionContext&, const QStringList& Params)
{
    const int id = AlgorithmId(Params[0]);
    const QString& fileName = Params[1];
    QString hex;
    const QString stream = MimeStreamName(fileName);
    // A name that belongs to a MIME stream is hashed from memory; only other names are turned into
    // a native path and opened.
    if (!stream.isEmpty()) {
        QByteArray bytes;
        if (!ReadMimeStreamContent(stream, bytes)) {
            SetLastErrorVar(QStringLiteral("MimeStreamContent of %1 does not exits!").arg(stream));
            return;
        }
        if (HashBuffer(id, bytes, hex) == HASH_NOLIBRARY) {
            ReportNoLibrary();
            return;
        }
        SetVariable(Params[2], hex);
        return;
    }
    const QString path = NativePath::ToNative(fileName);
    switch (HashFileContents(id, path, hex)) {
    case HASH_NOFILE:
        // The path is tested after the failed open to choose the error text: 5 when the file is
        // there but would not open, 2 when it does not exist.
        SetLastErrorVar(QStringLiteral("Cannot open file \"%1\". %2")
                .arg(fileName, IoErrorText(QFileInfo::exists(path) ? 5 : 2)));
        return;
    case HASH_READERROR:
        SetLastErrorVar(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, IoErrorText(HASH_READERROR)));
        return;
    case HASH_FAILED:
        SetLastErrorVar(QStringLiteral("Hashing \"%1\" failed.").arg(fileName));
        return;
    case HASH_NOLIBRARY:
        ReportNoLibrary();
        return;
    default: // an unknown algorithm gives the empty digest
        SetVariable(Params[2], hex);
    }
}

void DoGUID(TActionContext&, const QStringList& Params)
{
    const QUuid id = QUuid::createUuid();
    // A null id gives an empty text; otherwise the braces stay and the hex digits become upper
    // case.
    SetVariable(Params[0], id.isNull() ? QString() : id.toString(QUuid::WithBraces).toUpper());
}

} // namespace

void InstallHashCommands()
{
    SetBuiltinHandler(CMD_HashString, DoHashString);
    SetBuiltinHandler(CMD_HashFile, DoHashFile);
    SetBuiltinHandler(CMD_GUID, DoGUID);
}
