/*
 * Works out the per-user folders from the environment, with the password database as a last resort
 * for the home folder, and creates them where asked. The lookups build on each other: home folder,
 * data folder, the runtime's own folder, then the private folders for sockets and extracted files.
 * An empty string means "not known" and is passed up through these steps. The private folders also
 * go through a check of type, owner and mode before their path is returned.
 */
#include "platform/UserFolders.h"

#include "platform/NativePath.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserFolders {

namespace {

// The home folder: $HOME, else the user's entry in the password database.
QString HomeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    // getpwuid gives null for a user without an entry, and an entry may hold an empty folder; both
    // end in the empty result.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return QString();
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are
// ignored, as the XDG rules say), else the fallback under the home folder.
QString XdgFolder(const char* variable, const char* homeRelative)
{
    const QString value = qEnvironmentVariable(variable);
    if (value.startsWith(u'/'))
        return NativePath::IncludeTrailingSeparator(value);
    const QString home = HomeFolder();
    if (home.isEmpty())
        return QString();
    return NativePath::IncludeTrailingSeparator(home) + QLatin1StringView(homeRelative);
}

QByteArray WithoutTrailingSlash(const QString& path)
{
    // The slash has to go before lstat, which would follow a symlink named as "link/" and so miss
    // it. A lone "/" is kept.
    QByteArray native = QFile::encodeName(path);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    return native;
}

} // namespace

QString LocalAppDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share/");
}

QString ConfigFolder()
{
    return XdgFolder("XDG_CONFIG_HOME", ".config/");
}

QString TempFolder()
{
    const QString value = qEnvironmentVariable("TMPDIR");
    return NativePath::IncludeTrailingSeparator(value.isEmpty() ? QStringLiteral("/tmp") : value);
}

QString RuntimeDataFolder(bool create)
{
    const QString base = LocalAppDataFolder();
    if (base.isEmpty())
        return QString();
    const QString folder = base + QLatin1StringView(RuntimeFolderName) + u'/';
    if (create)
        MakePrivateFolder(folder);
    return folder;
}

QString PrivateRuntimeFolder()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder;
    if (runtimeDir.startsWith(u'/'))
        folder = NativePath::IncludeTrailingSeparator(runtimeDir) + QLatin1StringView(RuntimeFolderName) + u'/';
    else if (const QString data = RuntimeDataFolder(); !data.isEmpty())
        folder = data + QStringLiteral("run/");
    // With neither base known, folder is still empty here; EnsurePrivateFolder refuses that, so
    // the result is empty too.
    return EnsurePrivateFolder(folder) ? folder : QString();
}

QString PrivateExtractionFolder(const QString& subFolder)
{
    // The name is one folder name; anything that would climb out of the folder is refused.
    if (subFolder == u"." || subFolder == u".." || subFolder.contains(u'/') || subFolder.contains(u'\\')
        || subFolder.contains(QChar(0)))
        return QString();
    const QString data = RuntimeDataFolder();
    if (data.isEmpty())
        return QString();
    const QString folder = NativePath::IncludeTrailingSeparator(data + QStringLiteral("extract/") + subFolder);
    return EnsurePrivateFolder(folder) ? folder : QString();
}

QString ExecutablePath()
{
    // The link's text is the executable's absolute path already; it never changes in a run.
    static const QString path = [] {
        std::vector<char> buffer(4096);
        for (;;) {
            // readlink adds no terminating zero and cuts a long target without an error. A
            // completely filled buffer may thus hold a cut path, and the read is repeated with
            // twice the size: 4096, then 8192 bytes.
            const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0)
                return QString();
            if (size_t(n) < buffer.size())
                return QFile::decodeName(QByteArray(buffer.data(), n));
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path;
}

QString ExecutableFolder()
{
    const QString path = ExecutablePath();
    return path.isEmpty() ? QString() : NativePath::ExtractFilePath(path);
}

bool EnsurePrivateFolder(const QString& path)
{
    if (path.isEmpty() || !MakePrivateFolder(path))
        return false;
    const QByteArray native = WithoutTrailingSlash(path);
    struct stat info {};
    // lstat looks at the last name itself, so a symlink to a folder fails the S_ISDIR test.
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    // Mode 0755 leaves 055 here and is set to 0700; a folder that is 0700 already is not touched.
    if ((info.st_mode & 077) != 0 && chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

bool MakePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = WithoutTrailingSlash(path);
    // Starts behind the leading slash and makes one level per round: "/a/b" gives "/a", then
    // "/a/b" once no slash is left.
    for (qsizetype cut = native.indexOf('/', 1); ; cut = native.indexOf('/', cut + 1)) {
        const QByteArray prefix = cut < 0 ? native : native.left(cut);
        // An existing name is accepted whatever it is; an ordinary file in the way shows up at the
        // next mkdir or in the isDir test at the end.
        if (mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (cut < 0)
            break;
    }
    return QFileInfo(path).isDir();
}

} // namespace UserFolders
