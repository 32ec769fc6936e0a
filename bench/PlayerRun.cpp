/*
 * Writes publications that can be run and times programs as child processes. Both timing functions
 * start the program in the isolated environment, with the clock started just before, so process
 * creation counts. TimedRun waits for the program to exit by itself, while SecondsToLine watches
 * its output and then ends it. TFigures sums up the collected timings.
 */
#include "bench/PlayerRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace bench {

QString WritePlayerPublication(const QString& Folder, const QString& Name, const QByteArray& Text,
    const std::vector<LibraryFile>& Files)
{
    PublicationWriter writer;
    LibraryFile pub;
    pub.Name = QStringLiteral("RUNTIME.PUB");
    pub.Kind = ftPub;
    pub.Data = Text;
    writer.Files.push_back(pub);
    writer.Files.insert(writer.Files.end(), Files.begin(), Files.end());
    const QString path = QDir(Folder).filePath(Name);
    QString error;
    if (!writer.Write(QStringLiteral(KAVORIN_PLAYER_PATH), path, error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        return QString();
    }
    return path;
}

QProcessEnvironment IsolatedEnvironment(const QString& Home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const struct {
        const char* folder;
        const char* variable;
    } folders[] = { { "data", "XDG_DATA_HOME" }, { "config", "XDG_CONFIG_HOME" }, { "runtime", "XDG_RUNTIME_DIR" },
        { "cache", "XDG_CACHE_HOME" } };
    for (const auto& f : folders) {
        const QString folder = QDir(Home).filePath(QLatin1String(f.folder));
        // An existing folder is kept, so runs with the same Home find what earlier ones left
        // there.
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QLatin1String(f.variable), folder);
    }
    return env;
}

double TimedRun(const QString& Program, const QStringList& Args, const QString& Home)
{
    QProcess process;
    process.setProcessEnvironment(IsolatedEnvironment(Home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(Program, Args);
    // The tests run in order: the exit code means something only after a normal exit.
    if (!process.waitForStarted() || !process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

double SecondsToLine(const QString& Program, const QStringList& Args, const QByteArray& Marker, const QString& Home,
    bool OnX11)
{
    QProcess process;
    QProcessEnvironment env = IsolatedEnvironment(Home);
    // Replaces the offscreen platform that IsolatedEnvironment has just set.
    if (OnX11)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KAVORIN_TRACE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(Program, Args);
    double seconds = -1;
    QByteArray output;
    // The 30 s count for each wait, so they start again whenever output arrives; the loop also
    // ends when the program exits.
    while (seconds < 0 && process.waitForReadyRead(30000)) {
        output += process.readAllStandardOutput();
        // All output so far is split again, so a marker arriving in two pieces, "sho" then "wn",
        // is still found.
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith(Marker))
                seconds = double(timer.nsecsElapsed()) / 1e9;
    }
    process.terminate();
    // A program that ignores the polite request for ten seconds is killed; the last wait collects
    // it.
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished();
    return seconds;
}

void TFigures::Print(const char* Name) const
{
    // Sorting a copy leaves Values in the order of the runs. At least one value is needed.
    std::vector<double> v = Values;
    std::sort(v.begin(), v.end());
    std::printf("%-36s min %.3f s  median %.3f s  max %.3f s\n", Name, v.front(), v[v.size() / 2], v.back());
}

double TFigures::Median() const
{
    std::vector<double> v = Values;
    std::sort(v.begin(), v.end());
    // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
    return v[v.size() / 2];
}

} // namespace bench
