// Deployment of modern plug-in packages from the library: the input lists embedded files, each
// a name line, a 16-bit little-endian length and that many bytes of data. A name "id|version|path"
// is written as the library names a package file (its parts in hex, the data's own digest);
// any other name is taken as it stands. The files are deployed from a publication made of them:
// whatever the names say, nothing may land outside the executable's plug-in cache.

#include "library/PublicationWriter.h"
#include "library/RT_Lib.h"
#include "shell/ModernPluginDeployment.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <cstdlib>
#include <stdexcept>

namespace {

QString EntryName(const QByteArray& Line, const QByteArray& Data)
{
    const QList<QByteArray> parts = Line.split('|');
    if (parts.size() != 3)
        return QString::fromUtf8(Line);
    return QStringLiteral("krmodern2:%1:%2:%3:%4")
        .arg(QString::fromLatin1(parts[0].toHex()), QString::fromLatin1(parts[1].toHex()),
            QString::fromLatin1(QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex()),
            QString::fromLatin1(parts[2].toHex()));
}

QSet<QString> FilesUnder(const QString& Folder)
{
    QSet<QString> files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

} // namespace

KV_FUZZ_TARGET(deployment)
{
    PublicationWriter writer;
    qsizetype at = 0;
    const QByteArray input = fuzz::Bytes(Data, Size);
    while (at < input.size() && writer.Files.size() < 64) {
        const qsizetype eol = input.indexOf('\n', at);
        if (eol < 0 || eol + 2 >= input.size())
            break;
        const QByteArray line = input.mid(at, eol - at);
        const qsizetype length = quint8(input[eol + 1]) | quint8(input[eol + 2]) << 8;
        LibraryFile file;
        file.Data = input.mid(eol + 3, length);
        file.Name = EntryName(line, file.Data);
        file.Kind = ftModernPlugInFile;
        file.Compressed = line.startsWith('z');
        writer.Files.push_back(file);
        at = eol + 3 + length;
    }
    const QString exe = fuzz::WorkFolder() + QStringLiteral("deploy/publication");
    QDir().mkpath(fuzz::WorkFolder() + QStringLiteral("deploy"));
    try {
        QFile out(exe);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        out.write(writer.Build(QByteArray(64, 'P')));
    } catch (const std::length_error&) {
        return;
    }
    const QString cache = QDir::cleanPath(RuntimePluginCacheFolder(exe)) + u'/';
    const QSet<QString> before = FilesUnder(fuzz::WorkFolder());
    if (OpenLibrary(exe) == 0) {
        QString error, deployed;
        DeployModernPlugIns(exe, error, deployed);
    }
    CloseLibrary(false);
    for (const QString& file : FilesUnder(fuzz::WorkFolder()))
        if (!before.contains(file) && !QDir::cleanPath(file).startsWith(cache))
            std::abort();
    QDir(cache).removeRecursively();
}
