// Replays fuzz targets over stored inputs without fuzzing: the seeds and the regression
// inputs, in the normal and the sanitizer build, so that a reader breaking on a known input
// fails the test run. Built with any compiler; a crash or a sanitizer report ends the process.
//
//   fuzz_replay [--known-failing FILE] [--time-limit-ms N] TARGET PATH...
//   fuzz_replay --list
//
// Each PATH is an input file or a folder of them (read recursively, in name order). An input
// whose "<target>/<file name>" is listed in the known-failing file is not run (it waits for a
// mend that has not landed). An input that takes longer than the time limit fails the replay.

#include "tests/fuzz/FuzzTarget.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

namespace {

QStringList InputFiles(const QString& Path)
{
    const QFileInfo info(Path);
    if (info.isFile())
        return { Path };
    QStringList files;
    QDirIterator it(Path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QSet<QString> KnownFailing(const QString& Path)
{
    QSet<QString> names;
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(Path));
        std::exit(2);
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#'))
            names.insert(line);
    }
    return names;
}

int Usage()
{
    std::fprintf(stderr, "usage: fuzz_replay [--known-failing FILE] [--time-limit-ms N] TARGET PATH...\n"
                         "       fuzz_replay --list\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.value(0) == QLatin1String("--list")) {
        for (const QString& name : fuzz::TargetNames())
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    QSet<QString> knownFailing;
    // The limit catches inputs that make a reader hang or go quadratic; the sanitizers run the
    // same work about four times slower.
#if defined(__SANITIZE_ADDRESS__)
    qint64 timeLimitMs = 12000;
#else
    qint64 timeLimitMs = 3000;
#endif
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (args.isEmpty())
            return Usage();
        if (option == QLatin1String("--known-failing"))
            knownFailing = KnownFailing(args.takeFirst());
        else if (option == QLatin1String("--time-limit-ms"))
            timeLimitMs = args.takeFirst().toLongLong();
        else
            return Usage();
    }
    if (args.size() < 2)
        return Usage();
    const QString target = args.takeFirst();
    const fuzz::TargetFunction run = fuzz::FindTarget(target);
    if (!run) {
        std::fprintf(stderr, "no fuzz target %s\n", qPrintable(target));
        return 2;
    }
    fuzz::InitProcess();

    int replayed = 0, skipped = 0, slow = 0;
    qint64 slowestMs = 0;
    for (const QString& path : args) {
        for (const QString& file : InputFiles(path)) {
            if (knownFailing.contains(target + u'/' + QFileInfo(file).fileName())) {
                std::printf("skipped (known failing): %s\n", qPrintable(file));
                ++skipped;
                continue;
            }
            QFile input(file);
            if (!input.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
                return 2;
            }
            const QByteArray data = input.readAll();
            std::printf("%s\n", qPrintable(file));
            std::fflush(stdout);
            QElapsedTimer timer;
            timer.start();
            run(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
            const qint64 ms = timer.elapsed();
            slowestMs = std::max(slowestMs, ms);
            if (ms > timeLimitMs) {
                std::fprintf(stderr, "too slow: %s took %lld ms\n", qPrintable(file), static_cast<long long>(ms));
                ++slow;
            }
            ++replayed;
        }
    }
    std::printf("%s: %d inputs replayed, %d known failing skipped, slowest %lld ms\n", qPrintable(target), replayed,
        skipped, static_cast<long long>(slowestMs));
    if (replayed == 0) {
        std::fprintf(stderr, "no inputs for %s\n", qPrintable(target));
        return 1;
    }
    return slow ? 1 : 0;
}
