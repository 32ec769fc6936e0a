#pragma once
// Shared harness of the test executables: temporary folders, per-user folders
// pointed at them, and running the player binary as a child process.

#include "platform/CodePages.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// How long a test waits for something that must happen (a process's end, a line, a file, a
// signal): only a hang reaches it, even with a CPU-bound process on every core. A wait for
// something that must not happen takes its own short time instead.
inline constexpr int HangBoundMs = 120000;

// A temporary folder removed with the object; path() ends without a separator.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    // Path of a name inside the folder.
    QString file(const QString& name) const;
    // Writes bytes to a file inside the folder (parents created) and returns its path.
    QString write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
};

// Sets an environment variable for the lifetime of the object and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    // Unsets the variable for the lifetime of the object.
    explicit ScopedEnv(const char* name);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_hadOld;
};

// The ANSI and OEM pages of a locale (LC_ALL, with the code-page setting unset) for the
// lifetime of the object, in this process and the players it starts; the test programs
// otherwise run with Windows-1252 and 437 whatever the machine's locale.
class ScopedLocale {
public:
    explicit ScopedLocale(const QByteArray& locale);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    ScopedEnv m_setting;
    ScopedEnv m_locale;
    CodePages::PagePair m_saved;
};

// Points XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME and TMPDIR
// at fresh folders inside one temporary folder, for the lifetime of the object.
class UserFolders {
public:
    UserFolders();
    QString root() const { return m_dir.path(); }
    QString dataHome() const;
    QString configHome() const;
    QString runtimeDir() const;
    QString cacheHome() const;
    // The environment a child process needs to see the same folders.
    QMap<QString, QString> environment() const;

private:
    TempDir m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

// Makes this process's writes past Bytes fail (EFBIG, with SIGXFSZ ignored) for the
// lifetime of the object, as a full disk would; file permissions cannot stand in for that
// because the tests may run as root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(quint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    quint64 m_saved;
    void (*m_savedHandler)(int);
};

// Makes path the current folder for the lifetime of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& path);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString m_old;
};

struct ProcessResult {
    int exitCode = -1;
    bool timedOut = false;
    bool crashed = false;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program with arguments and extra environment (added to the current one),
// waiting at most timeoutMs; a program still running then is killed.
ProcessResult runProcess(const QString& program, const QStringList& arguments,
    const QMap<QString, QString>& environment = {}, int timeoutMs = HangBoundMs);

// The player binary that the build produced.
QString playerPath();

// Runs the player binary (or a copy of it, such as a fixture publication) the same way.
ProcessResult runPlayer(const QStringList& arguments,
    const QMap<QString, QString>& environment = {}, int timeoutMs = HangBoundMs,
    const QString& executable = QString());

} // namespace testsupport
