/*
 * Isolates a test from the machine it runs on and runs child processes with bounded waits. The
 * guard classes save a piece of process-wide state, change it, and put it back on destruction, so
 * guards over the same state have to end in the reverse order of their creation, as locals do.
 * UserFolders builds on two of the helpers: a temporary folder, and environment guards that point
 * this process and its children into it. runPlayer() adds a display default and hands over to
 * runProcess(), which folds the ways a child can end into one ProcessResult.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>

namespace testsupport {

TempDir::TempDir()
{
    m_dir.setAutoRemove(true);
}

QString TempDir::file(const QString& name) const
{
    return m_dir.filePath(name);
}

// A null string reports a failure, a short write included. The file is closed on return, so the
// caller can open or run it at once.
QString TempDir::write(const QString& name, const QByteArray& bytes) const
{
    const QString target = file(name);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return QString();
    return target;
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name)
    , m_old(qgetenv(name))
    , m_hadOld(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::ScopedEnv(const char* name)
    : m_name(name)
    , m_old(qgetenv(name))
    , m_hadOld(qEnvironmentVariableIsSet(name))
{
    qunsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    // An empty variable and an unset one both read as empty bytes, so the flag decides whether to
    // set or unset.
    if (m_hadOld)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

// The two environment guards are declared before m_saved, so the variables are already changed
// when the body derives the new pages from them.
ScopedLocale::ScopedLocale(const QByteArray& locale)
    : m_setting(CodePages::PagesVariable), m_locale("LC_ALL", locale), m_saved(CodePages::SystemPages())
{
    CodePages::UseSystemPages(CodePages::PagesFromEnvironment());
}

ScopedLocale::~ScopedLocale()
{
    // The environment is still the changed one here, since the member guards end after this body.
    // The saved pages are therefore set directly instead of being derived again.
    CodePages::UseSystemPages(m_saved);
}

// By default SIGXFSZ ends the process; with it ignored, the write returns an error that the code
// under test can handle.
FileSizeLimit::FileSizeLimit(quint64 bytes)
    : m_savedHandler(std::signal(SIGXFSZ, SIG_IGN))
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_saved = limit.rlim_cur;
    // Only the soft limit moves. The hard limit stays, which lets the destructor raise the soft
    // one again without privileges.
    limit.rlim_cur = rlim_t(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        qFatal("The file-size limit cannot be set");
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    // The limit goes back before the signal handler, so no write can meet the low limit with the
    // default action in force.
    limit.rlim_cur = rlim_t(m_saved);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_savedHandler);
}

CurrentFolder::CurrentFolder(const QString& path)
    : m_old(QDir::currentPath())
{
    if (!QDir::setCurrent(path))
        qFatal("Cannot change to the folder %s", qPrintable(path));
}

CurrentFolder::~CurrentFolder()
{
    QDir::setCurrent(m_old);
}

UserFolders::UserFolders()
{
    for (const char* sub : { "data", "config", "runtime", "cache", "tmp" }) {
        QDir().mkpath(m_dir.file(QString::fromLatin1(sub)));
    }
    // The XDG rules ask for a runtime folder that its owner alone can use, mode 0700.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto env = environment();
    // m_env is declared after m_dir and so is destroyed first: the variables are restored before
    // the folder they name is removed.
    for (auto it = env.begin(); it != env.end(); ++it)
        m_env.push_back(std::make_unique<ScopedEnv>(it.key().toLatin1().constData(), it.value().toLocal8Bit()));
}

QString UserFolders::dataHome() const { return m_dir.file(QStringLiteral("data")); }
QString UserFolders::configHome() const { return m_dir.file(QStringLiteral("config")); }
QString UserFolders::runtimeDir() const { return m_dir.file(QStringLiteral("runtime")); }
QString UserFolders::cacheHome() const { return m_dir.file(QStringLiteral("cache")); }

QMap<QString, QString> UserFolders::environment() const
{
    return {
        { QStringLiteral("XDG_DATA_HOME"), dataHome() },
        { QStringLiteral("XDG_CONFIG_HOME"), configHome() },
        { QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir() },
        { QStringLiteral("XDG_CACHE_HOME"), cacheHome() },
        { QStringLiteral("TMPDIR"), m_dir.file(QStringLiteral("tmp")) },
    };
}

ProcessResult runProcess(const QString& program, const QStringList& arguments,
    const QMap<QString, QString>& environment, int timeoutMs)
{
    ProcessResult result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        // A program that could not be started is reported as crashed, with the exit code left at
        // its initial -1.
        result.crashed = true;
        return result;
    }
    // A child that reads its input sees the end of it instead of waiting for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    // The kill after a timeout also shows up as a crash exit, so a timeout is excluded to keep the
    // two flags apart.
    result.crashed = !result.timedOut && process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.timedOut || result.crashed ? -1 : process.exitCode();
    return result;
}

QString playerPath()
{
    return QStringLiteral(KAVORIN_PLAYER_PATH);
}

ProcessResult runPlayer(const QStringList& arguments, const QMap<QString, QString>& environment,
    int timeoutMs, const QString& executable)
{
    QMap<QString, QString> env = environment;
    // Just the caller's map is looked at. A platform set in the test's own environment is
    // overridden by "offscreen".
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return runProcess(executable.isEmpty() ? playerPath() : executable, arguments, env, timeoutMs);
}

} // namespace testsupport
