/*
 * Unpacks the modern plug-ins embedded in the program's library into a per-user cache folder.
 * DeployModernPlugIns walks the library entries, decodes id, version, digest and path from each
 * name, maps them to a target inside a package folder and copies only files whose size or SHA-256
 * differs. Copies go through a temporary file that is checked and then renamed. The first failure
 * ends the run with Error set and DeployedFolder empty; stale temporary files are removed only
 * after every entry has succeeded.
 */
#include "shell/ModernPluginDeployment.h"

#include "base/VelUnicodeText.h"
#include "library/RT_Lib.h"
#include "platform/UserFolders.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

const QLatin1StringView EntryPrefix("krmodern2:");

bool IsHexDigit(QChar C)
{
    return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
}

// The file time as the DOS date-time integer of the cache key.
qint64 DosDateTime(const QDateTime& Time)
{
    const QDate d = Time.date();
    const QTime t = Time.time();
    // An invalid date has year 0 and so gives -1 too.
    if (d.year() < 1980)
        return -1;
    // Seconds are stored halved: 2024-01-02 03:04:06 gives year 44, month 1, day 2, 3 h, 4 min and
    // 3, together 1478629507. Two times within the same two-second step give the same value.
    const quint32 value = quint32(d.year() - 1980) << 25 | quint32(d.month()) << 21 | quint32(d.day()) << 16
        | quint32(t.hour()) << 11 | quint32(t.minute()) << 5 | quint32(t.second() / 2);
    // From 2044 on the year reaches 64 and sets the top bit, so the result is negative; the cache
    // key uses it with that sign.
    return qint32(value);
}

QString CacheBase()
{
    QString base = UserFolders::LocalAppDataFolder();
    if (base.isEmpty())
        base = UserFolders::TempFolder();
    return base + QLatin1StringView(UserFolders::RuntimeFolderName) + u'/';
}

class EDeployError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the entry into Target through a temporary file that is published by renaming.
void PublishCacheFile(const LibRec& Rec, const QString& Target, const QString& Digest, qint64 Size)
{
    if (!UserFolders::MakePrivateFolder(QFileInfo(Target).absolutePath()))
        throw EDeployError("Unable to create the cache folder.");
    // The process id keeps two instances from writing the same temporary file, and
    // TemporaryFileOwner reads it back later.
    const QString temporary = Target + QStringLiteral(".tmp-") + QString::number(getpid());
    // NewOnly refuses an existing file, so a leftover from an earlier process with the same id has
    // to go first.
    QFile::remove(temporary);
    try {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw EDeployError("The embedded file is incomplete.");
        qint64 copied = 0;
        bool complete = false;
        try {
            complete = CopyLibraryEntry(file, Rec, copied);
        } catch (const std::exception&) {
            // A copy that throws is reported like a short one, with the message below.
            complete = false;
        }
        file.close();
        // Checked after close, because buffered data may fail to be written only then.
        if (!complete || copied != Size || file.error() != QFileDevice::NoError)
            throw EDeployError("The embedded file is incomplete.");
        if (!PlugInCacheFileIsCurrent(temporary, Digest, Size))
            throw EDeployError("The embedded file failed its integrity check.");
        // QFile::rename does not overwrite, so an outdated target must be removed before the new
        // file can take its name.
        QFile::remove(Target);
        if (!QFile::rename(temporary, Target)) {
            // Another instance may have published the same file meanwhile.
            if (!PlugInCacheFileIsCurrent(Target, Digest, Size))
                throw EDeployError("Unable to publish the cache file.");
            QFile::remove(temporary);
        }
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

// The temporary name of an interrupted copy ends in ".tmp-" and the copying process's id.
qint64 TemporaryFileOwner(const QString& FileName)
{
    // "a.js.tmp-4711" gives 4711; a name with nothing before the mark, or without a positive
    // number after it, gives -1 and is left alone.
    const qsizetype at = FileName.lastIndexOf(QLatin1StringView(".tmp-"));
    if (at <= 0)
        return -1;
    bool ok = false;
    const qint64 pid = FileName.mid(at + 5).toLongLong(&ok);
    return ok && pid > 0 ? pid : -1;
}

// A copy cut short (the player ended while writing) leaves its temporary file in the package
// folder, where the signature check would count it as a file nobody signed. Those of
// processes that no longer run are removed; another instance's copy in progress stays.
void RemoveStaleTemporaryFiles(const QString& PackageFolder)
{
    QDirIterator files(PackageFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const qint64 owner = TemporaryFileOwner(files.fileName());
        if (owner < 0 || owner == getpid())
            continue;
        // Signal 0 delivers nothing and only tests whether the process exists. ESRCH means it is
        // gone; another error, such as EPERM for a process of another user, keeps the file.
        if (kill(pid_t(owner), 0) != 0 && errno == ESRCH)
            QFile::remove(file);
    }
}

} // namespace

bool HexToUtf8Text(const QString& Hex, QString& Text)
{
    Text.clear();
    // QByteArray::fromHex skips characters that are not hex digits, so they are rejected here.
    // Empty input passes and gives empty text, which lets an entry have no version.
    if (Hex.size() % 2 != 0 || !std::all_of(Hex.begin(), Hex.end(), IsHexDigit))
        return false;
    const QByteArray bytes = QByteArray::fromHex(Hex.toLatin1());
    if (!IsValidUtf8(bytes))
        return false;
    Text = QString::fromUtf8(bytes);
    return true;
}

// The name is the prefix, then id, version, digest and path separated by colons, all but the
// digest being UTF-8 in hex. With 6162, 31, 64 digest digits and 612E6A73 the results are "ab",
// "1", the digest in upper case and "a.js". The outputs stay empty unless the whole name is valid.
bool ParseModernPlugInEntryName(const QString& Name, QString& Id, QString& Version, QString& Digest, QString& Path)
{
    Id.clear();
    Version.clear();
    Digest.clear();
    Path.clear();
    if (!Name.startsWith(EntryPrefix))
        return false;
    const QString rest = Name.mid(EntryPrefix.size());
    const qsizetype first = rest.indexOf(u':');
    const qsizetype second = first < 0 ? -1 : rest.indexOf(u':', first + 1);
    const qsizetype third = second < 0 ? -1 : rest.indexOf(u':', second + 1);
    if (third < 0)
        return false;
    const QString digest = rest.mid(second + 1, third - second - 1);
    if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), IsHexDigit))
        return false;
    QString id, version, path;
    if (!HexToUtf8Text(rest.left(first), id) || !HexToUtf8Text(rest.mid(first + 1, second - first - 1), version)
        || !HexToUtf8Text(rest.mid(third + 1), path))
        return false;
    if (id.trimmed().isEmpty() || path.trimmed().isEmpty())
        return false;
    Id = id;
    Version = version;
    Digest = digest.toUpper();
    Path = path;
    return true;
}

bool IsSafePathSegment(const QString& Text)
{
    return !Text.trimmed().isEmpty() && Text != u"." && Text != u".." && !Text.contains(u'\\') && !Text.contains(u'/')
        && !Text.contains(u':') && !Text.contains(QChar(0));
}

bool ModernPlugInCachePath(const QString& CacheFolder, const QString& Id, const QString& Version, QString& Target,
    const QString& Path)
{
    Target.clear();
    // A blank version becomes "0", as in the package name DeployModernPlugIns builds for its
    // cleanup; the two must stay alike.
    const QString version = Version.trimmed().isEmpty() ? QStringLiteral("0") : Version;
    if (!IsSafePathSegment(Id) || !IsSafePathSegment(version))
        return false;
    QString path = Path;
    path.replace(u'\\', u'/');
    if (path.startsWith(u'/') || path.contains(u':') || path.contains(QChar(0)))
        return false;
    const QString package
        = QDir::cleanPath(QDir(CacheFolder).absoluteFilePath(Id + u'-' + version + QStringLiteral(".krplugin"))) + u'/';
    // cleanPath resolves ".." first, so "lib/../main.js" stays in the package while "../x" fails
    // the prefix test. The closing slash in package keeps a sibling folder whose name merely
    // begins the same from matching.
    const QString target = QDir::cleanPath(package + path);
    if (!target.startsWith(package) || target.size() == package.size())
        return false;
    Target = target;
    return true;
}

bool PlugInCacheFileIsCurrent(const QString& FileName, const QString& Digest, qint64 Size)
{
    QFile file(FileName);
    const QFileInfo info(FileName);
    // The cheap checks come first, so the file is hashed only when its size already fits. A
    // symbolic link never counts as current, even if its content would match.
    if (!info.isFile() || info.isSymLink() || info.size() != Size || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    return QString::fromLatin1(hash.result().toHex()).compare(Digest, Qt::CaseInsensitive) == 0;
}

uint64_t Fnv1a64(const QString& Text)
{
    // FNV-1a: each UTF-8 byte is XORed in before the multiplication, which wraps modulo 2^64.
    // Changing the order or the constants would move every cache folder.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char byte : Text.toUtf8()) {
        hash ^= uint8_t(byte);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

QString RuntimePluginCacheFolder(const QString& ExeName)
{
    const QFileInfo info(ExeName);
    const qint64 size = info.exists() ? info.size() : 0;
    const qint64 time = info.exists() ? DosDateTime(info.lastModified()) : -1;
    // A program with another path, size or file time gets its own cache folder. A missing file
    // counts as size 0 and time -1.
    const QString key = info.absoluteFilePath().toLower() + u'|' + QString::number(size) + u'|' + QString::number(time);
    return CacheBase() + QStringLiteral("RuntimePluginCache/")
        + QStringLiteral("%1").arg(Fnv1a64(key), 16, 16, QLatin1Char('0')).toUpper() + u'/';
}

QString ModernPluginUserFolder()
{
    return CacheBase() + QStringLiteral("PlugIns/Modern/");
}

void DeployModernPlugIns(const QString& ExeName, QString& Error, QString& DeployedFolder)
{
    Error.clear();
    DeployedFolder.clear();
    const QString cache = RuntimePluginCacheFolder(ExeName);
    int handled = 0;
    QSet<QString> packages;
    for (LibPtr rec : LibraryEntries()) {
        if (rec->FileType != ftModernPlugInFile)
            continue;
        QString id, version, digest, path, target;
        if (!ParseModernPlugInEntryName(rec->OrigName, id, version, digest, path)) {
            Error = QStringLiteral("Invalid embedded modern plug-in file name.");
            return;
        }
        if (!ModernPlugInCachePath(cache, id, version, target, path)) {
            Error = QStringLiteral("Unsafe embedded modern plug-in path: ") + path;
            return;
        }
        ++handled;
        packages.insert(cache + id + u'-' + (version.trimmed().isEmpty() ? QStringLiteral("0") : version)
            + QStringLiteral(".krplugin"));
        // Len stands in when the entry records no original size; the copied byte count must equal
        // this value.
        const qint64 size = rec->OrigSize > 0 ? rec->OrigSize : rec->Len;
        if (PlugInCacheFileIsCurrent(target, digest, size))
            continue;
        try {
            // The cache is the user's alone: made 0700 before anything is written into it.
            if (!UserFolders::EnsurePrivateFolder(cache))
                throw EDeployError("The plug-in cache folder is not private.");
            PublishCacheFile(*rec, target, digest, size);
        } catch (const std::exception& e) {
            Error = QStringLiteral("Unable to extract modern plug-in ") + id + QStringLiteral(": ") + QString::fromUtf8(e.what());
            return;
        }
    }
    for (const QString& package : std::as_const(packages))
        RemoveStaleTemporaryFiles(package);
    // Set even when every file was already current; it stays empty when the library holds no
    // modern plug-ins.
    if (handled > 0)
        DeployedFolder = cache;
}
