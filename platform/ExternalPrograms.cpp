/*
 * Starts child processes with posix_spawn and follows them, and other processes, through waitpid,
 * signals and /proc. A started id goes into a table behind a mutex. IsRunning reaps a watched
 * child and stores its exit code there, so ExitCode has a code to give only after IsRunning has
 * seen the end. Release moves a child not yet reaped to a second list, which later calls of Start,
 * IsRunning and Release empty without blocking. The process listing and the parameter splitting
 * use none of this shared state.
 */
#include "platform/ExternalPrograms.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ExternalPrograms {

namespace {

// The processes this one started: their exit code once they ended (nothing while they run),
// and those nobody watches any more, collected whenever the module is used.
struct TChildren {
    // Held during waitpid as well, so that two threads cannot both try to reap the same child.
    QMutex Lock;
    QHash<std::int64_t, std::optional<std::int32_t>> Watched;
    QList<std::int64_t> Released;
};
TChildren& Children()
{
    static TChildren children;
    return children;
}

// Folds both kinds of ending into one number: a normal exit with 3 gives 3, an end by SIGKILL (9)
// gives 137.
std::int32_t CodeOfStatus(int Status)
{
    if (WIFEXITED(Status))
        return std::int32_t(WEXITSTATUS(Status));
    if (WIFSIGNALED(Status))
        return 128 + WTERMSIG(Status);
    return 0;
}

// The caller holds C.Lock. The loop runs backwards so that removeAt shifts only entries already
// looked at.
void CollectReleased(TChildren& C)
{
    for (qsizetype i = C.Released.size(); i-- > 0;) {
        int status = 0;
        const pid_t r = waitpid(pid_t(C.Released[i]), &status, WNOHANG);
        // Zero means still running. An error drops the id too, as there is no child left to
        // collect under it.
        if (r != 0)
            C.Released.removeAt(i);
    }
}

QByteArray ProcFile(std::int64_t Pid, const char* Name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(Pid).arg(QLatin1String(Name)));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    // Command lines and stat lines are short; a fixed budget keeps a strange one small.
    return f.read(4096);
}

} // namespace

std::int64_t Start(const QString& Program, const QStringList& Args, const QString& Folder, QString& Error)
{
    TChildren& c = Children();
    {
        QMutexLocker lock(&c.Lock);
        CollectReleased(c);
    }
    const QString path = FindInPath(Program);
    if (path.isEmpty()) {
        Error = QString::fromLocal8Bit(std::strerror(ENOENT));
        return 0;
    }
    // The program sees the name as the caller gave it in argv[0], while the resolved path is what
    // gets executed.
    QList<QByteArray> argv8 { QFile::encodeName(Program) };
    for (const QString& a : Args)
        argv8 << a.toLocal8Bit();
    std::vector<char*> argv;
    // These pointers lead into the arrays of argv8, which must stay unchanged until the spawn is
    // done.
    for (QByteArray& a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray folder = QFile::encodeName(Folder);
    if (!Folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A signal mask and ignored signals survive an exec, so the child is given an empty mask and
    // the default SIGPIPE and SIGCHLD.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // In a session of its own the child is not reached by signals meant for this process's group,
    // such as a terminal's Ctrl+C.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const QByteArray file = QFile::encodeName(path);
    // posix_spawn returns its error number, so the message below is made from rc and not from
    // errno.
    const int rc = posix_spawn(&pid, file.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        Error = QString::fromLocal8Bit(std::strerror(rc));
        return 0;
    }
    QMutexLocker lock(&c.Lock);
    // If the system has reused an id, this also replaces the exit code of the earlier child.
    c.Watched.insert(pid, std::nullopt);
    return pid;
}

bool IsRunning(std::int64_t Pid)
{
    if (Pid <= 0)
        return false;
    TChildren& c = Children();
    {
        QMutexLocker lock(&c.Lock);
        CollectReleased(c);
        const auto it = c.Watched.find(Pid);
        if (it != c.Watched.end()) {
            // This child is reaped already; its id may belong to another process by now, so
            // waitpid is not asked again.
            if (it->has_value())
                return false;
            int status = 0;
            const pid_t r = waitpid(pid_t(Pid), &status, WNOHANG);
            // Otherwise the child was reaped just now and its code is kept, or waitpid failed,
            // which counts as ended with code 0.
            if (r == 0)
                return true;
            *it = r == pid_t(Pid) ? CodeOfStatus(status) : 0;
            return false;
        }
    }
    // Signal 0 only tests whether the process exists; EPERM says that it does, under another user.
    if (kill(pid_t(Pid), 0) != 0 && errno != EPERM)
        return false;
    // A zombie has ended already.
    const QByteArray stat = ProcFile(Pid, "stat");
    // The state letter stands two characters after the name's closing parenthesis. The name may
    // hold one itself, so the last counts: "42 (a) b) Z 1" gives Z.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// Does not poll: a child that ended unnoticed still reads 0 until IsRunning is called, and after
// Release its code is gone.
std::int32_t ExitCode(std::int64_t Pid)
{
    TChildren& c = Children();
    QMutexLocker lock(&c.Lock);
    const auto it = c.Watched.constFind(Pid);
    return it != c.Watched.constEnd() && it->has_value() ? **it : 0;
}

// Both waits poll through IsRunning, which also reaps a watched child. Each takes about half a
// second at most, so the caller can be held for about one second.
bool Terminate(std::int64_t Pid)
{
    // For kill, zero and negative ids mean whole groups of processes.
    if (Pid <= 0 || Pid == getpid())
        return false;
    if (kill(pid_t(Pid), SIGTERM) != 0)
        return false;
    for (int i = 0; i < 50 && IsRunning(Pid); ++i)
        QThread::msleep(10);
    if (IsRunning(Pid))
        kill(pid_t(Pid), SIGKILL);
    for (int i = 0; i < 50 && IsRunning(Pid); ++i)
        QThread::msleep(10);
    return !IsRunning(Pid);
}

void Release(std::int64_t Pid)
{
    TChildren& c = Children();
    QMutexLocker lock(&c.Lock);
    const auto it = c.Watched.find(Pid);
    if (it == c.Watched.end())
        return;
    // A child whose code is known has been reaped and must not be waited for again.
    if (!it->has_value())
        c.Released << Pid;
    c.Watched.erase(it);
    CollectReleased(c);
}

bool LoadsLibrary(std::int64_t Pid, const char* Name)
{
    QFile f(QStringLiteral("/proc/%1/maps").arg(Pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The slash ties the match to the start of a name in the path: "/libfoo" is found in
    // "/usr/lib/libfoo.so.1" but not in "/usr/lib/mylibfoo.so".
    const QByteArray wanted = QByteArray("/") + Name;
    // Libraries come early in the map; a fixed budget keeps a huge one cheap.
    for (int lines = 0; lines < 4096 && !f.atEnd(); ++lines)
        if (f.readLine(4096).contains(wanted))
            return true;
    return false;
}

QString ProcessFileName(std::int64_t Pid)
{
    QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(Pid)).symLinkTarget();
    // Linux adds these ten characters to the link's target when the executable was removed while
    // it runs.
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    if (exe.isEmpty()) {
        const QByteArray cmdline = ProcFile(Pid, "cmdline");
        exe = QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')));
    }
    return QFileInfo(exe).fileName();
}

QList<TProcessEntry> ProcessList()
{
    QList<TProcessEntry> out;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<std::int64_t> ids;
    for (const QString& name : names) {
        bool number = false;
        const std::int64_t pid = name.toLongLong(&number);
        if (number && pid > 0)
            ids << pid;
    }
    // The folder listing is ordered as text, where "10" comes before "9".
    std::sort(ids.begin(), ids.end());
    for (std::int64_t pid : ids) {
        const QString file = ProcessFileName(pid);
        if (!file.isEmpty())
            out << TProcessEntry { file, pid };
    }
    return out;
}

QStringList SplitParameters(const QString& Text)
{
    QStringList args;
    QString arg;
    // Kept apart from arg being empty, so that "" yields an empty argument and a run of blanks
    // yields none.
    bool inArg = false;
    bool quoted = false;
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = Text[i];
        if (!quoted && (c == u' ' || c == u'\t')) {
            if (inArg)
                args << std::exchange(arg, QString());
            inArg = false;
            ++i;
            continue;
        }
        inArg = true;
        if (c == u'\\') {
            qsizetype end = i;
            while (end < n && Text[end] == u'\\')
                ++end;
            const qsizetype count = end - i;
            if (end < n && Text[end] == u'"') {
                // Backslashes before a quote: each pair is one, an odd one makes the quote plain.
                arg += QString(count / 2, u'\\');
                // Three backslashes and a quote give one backslash and a plain quote. Two give one
                // backslash, and the quote is left for the next pass to open or close a group.
                if (count % 2) {
                    arg += u'"';
                    ++end;
                }
            } else {
                arg += QString(count, u'\\');
            }
            i = end;
        } else if (c == u'"') {
            // The group stays open after such a pair: "a""b" is the single argument a"b.
            if (quoted && i + 1 < n && Text[i + 1] == u'"') {
                arg += u'"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            arg += c;
            ++i;
        }
    }
    // The end of the text closes the last argument, even inside an open quote.
    if (inArg)
        args << arg;
    return args;
}

QString FindInPath(const QString& Name)
{
    if (Name.isEmpty())
        return QString();
    const auto runnable = [](const QString& Path) {
        const QFileInfo info(Path);
        // Folders usually carry the execute permission too, hence the test for a file.
        return info.isFile() && info.isExecutable();
    };
    if (Name.contains(u'/'))
        return runnable(Name) ? Name : QString();
    const QStringList folders = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(Name);
        if (runnable(path))
            return path;
    }
    return QString();
}

} // namespace ExternalPrograms
