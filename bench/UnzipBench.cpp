// The player's UnZipToFiles against Python's zipfile on the same archive and the same disk:
// 20,000 small entries in 20 folders, extracted by the player executable from a publication's
// page script (its start-up and close, measured on the same publication without the command,
// are subtracted) and by zipfile's extractall. Prints both times and the ratio. The archive
// and both extractions lie in a folder under the current one (a disk, where /tmp may be memory);
// a folder given as the first argument takes its place. The disk is synced before each timed
// run, of either side.

#include "bench/PlayerRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Entries = 20000;
constexpr int Runs = 3;

// Written by zipfile itself, so the reference reads an archive of its own making.
const char* const MakeArchive = R"(import random, sys, zipfile
random.seed(7)
words = ["alpha", "beta", "gamma", "delta", "page", "object", "script", "picture"]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(int(sys.argv[2])):
        text = " ".join(random.choice(words) for _ in range(random.randint(20, 400)))
        z.writestr("folder%02d/file%05d.txt" % (i % 20, i), text)
)";

const char* const Extract = R"(import sys, time, zipfile
t = time.perf_counter()
with zipfile.ZipFile(sys.argv[1]) as z:
    z.extractall(sys.argv[2])
print(time.perf_counter() - t)
)";

QString WritePublication(const QString& Folder, const QString& Name, const QByteArray& Script)
{
    return bench::WritePlayerPublication(Folder, Name,
        "TITLE=Bench\nSCREENWIDTH=320\nSCREENHEIGHT=240\nNEWPAGE=One\nPGENTERACTION=" + Script + "\n");
}

// Seconds the Python script took by its own clock (or the process's, without one); negative on failure.
double RunPython(const QString& Python, const char* Script, const QStringList& Arguments, bool Timed)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(Python, QStringList { QStringLiteral("-c"), QString::fromLatin1(Script) } + Arguments);
    if (!python.waitForStarted() || !python.waitForFinished(600000) || python.exitCode() != 0)
        return -1;
    if (!Timed)
        return 0;
    bool ok = false;
    const double seconds = QString::fromLatin1(python.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

// Writes out what earlier runs left unwritten on the folder's disk, so that the player's one
// sync at the end of its extraction does not pay for the reference's files or its own last ones.
void SyncDisk(const QString& Folder)
{
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

int CountFiles(const QString& Folder)
{
    int count = 0;
    for (const QString& sub : QDir(Folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += int(QDir(QDir(Folder).filePath(sub)).entryList(QDir::Files).size());
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        std::printf("python3: missing\n");
        return 1;
    }
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir dir(QDir(base).filePath(QStringLiteral("unzipbench-XXXXXX")));
    if (!dir.isValid())
        return 1;
    const QString archive = dir.filePath(QStringLiteral("many.zip"));
    const QString out = dir.filePath(QStringLiteral("out"));
    if (RunPython(python, MakeArchive, { archive, QString::number(Entries) }, false) < 0) {
        std::printf("python3: the archive could not be made\n");
        return 1;
    }
    const QByteArray unzip = "UnZipToFiles \"" + archive.toUtf8() + "\" \"" + out.toUtf8() + "\" \"\" \"\" \"\" \"ok\"";
    const QString withUnzip = WritePublication(dir.path(), QStringLiteral("unzip"), unzip + "\xC2\xB6" "Exit \"\" \"\"");
    const QString without = WritePublication(dir.path(), QStringLiteral("empty"), "Exit \"\" \"\"");
    if (withUnzip.isEmpty() || without.isEmpty())
        return 1;

    // The best of a few runs each, each into an empty folder, so a busy machine disturbs the ratio less.
    double player = 1e9, empty = 1e9, reference = 1e9;
    for (int run = 0; run < Runs; ++run) {
        QDir(out).removeRecursively();
        SyncDisk(dir.path());
        const double a = bench::TimedRun(withUnzip, {}, dir.path());
        if (a < 0 || CountFiles(out) != Entries) {
            std::printf("player: a run failed (%d files of %d)\n", CountFiles(out), Entries);
            return 1;
        }
        const double b = bench::TimedRun(without, {}, dir.path());
        QDir(out).removeRecursively();
        SyncDisk(dir.path());
        const double c = RunPython(python, Extract, { archive, out }, true);
        if (b < 0 || c < 0 || CountFiles(out) != Entries) {
            std::printf("a reference run failed\n");
            return 1;
        }
        player = std::min(player, a);
        empty = std::min(empty, b);
        reference = std::min(reference, c);
    }
    const double unzipSeconds = std::max(0.0, player - empty);
    std::printf("entries:                          %d\n", Entries);
    std::printf("player UnZipToFiles:              %.3f s (run %.3f s, start and close %.3f s)\n", unzipSeconds, player, empty);
    std::printf("python zipfile extractall:        %.3f s\n", reference);
    std::printf("ratio player/zipfile:             %.2f\n", unzipSeconds / reference);
    return 0;
}
