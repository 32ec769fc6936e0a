#include "bench/PlayerRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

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
    if (!process.waitForStarted() || !process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace bench
