// The player's HTTP against curl's command-line tool on the same local server in the same
// run: 1,000 small requests (HTTPRequest in a loop, and InternetGet in a loop beside it), one
// 100 MB download (DownloadFile) and one 100 MB HTTPRequest into a variable (with the
// player's peak memory beside the body's size), each run by the player executable on a small
// publication (its start-up and close, measured on the same publication without the
// transfers, are subtracted). curl fetches the 1,000 URLs in one process on one kept
// connection, as the script's loop does. Prints the times and ratios.

#include "bench/PlayerRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int Requests = 1000;
constexpr qint64 BigBytes = 100LL * 1024 * 1024;

QByteArray PublicationText(const QStringList& Lines)
{
    // Script lines are separated by pilcrows in the publication text.
    return "TITLE=NetBench\nSCREENWIDTH=320\nSCREENHEIGHT=200\nNEWPAGE=One\nPGENTERACTION="
        + (Lines + QStringList { QStringLiteral("Exit \"\" \"\"") }).join(QChar(0xB6)).toUtf8() + "\n";
}

double Best(int Runs, const std::function<double()>& Run)
{
    double best = 1e9;
    for (int i = 0; i < Runs; ++i) {
        const double t = Run();
        if (t < 0)
            return -1;
        best = std::min(best, t);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess server;
    server.start(QStringLiteral("python3"),
        { QStringLiteral(KAVORIN_SOURCE_DIR "/tests/support/test_servers.py"), QStringLiteral("http") });
    while (!server.canReadLine() && server.waitForReadyRead(20000)) {
    }
    const QByteArray portLine = server.readLine().trimmed();
    if (!portLine.startsWith("PORT ")) {
        std::printf("the local server did not start\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(portLine.mid(5)));
    const QString small = base + QStringLiteral("/bytes?n=100");
    const QString big = base + QStringLiteral("/bytes?n=%1").arg(BigBytes);
    const QString target = dir.filePath(QStringLiteral("big.bin"));
    const QString failedMark = dir.filePath(QStringLiteral("failed.txt"));

    const QString empty = bench::WritePlayerPublication(dir.path(), QStringLiteral("empty"), PublicationText({}));
    const QString many = bench::WritePlayerPublication(dir.path(), QStringLiteral("many"),
        PublicationText({ QStringLiteral("Loop \"1\" \"%1\" \"[i]\"").arg(Requests),
            QStringLiteral("HTTPRequest \"GET\" \"%1\" \"\" \"\" \"\" \"\" \"\" \"\" \"r\"").arg(small),
            QStringLiteral("EndLoop") }));
    const QString download = bench::WritePlayerPublication(dir.path(), QStringLiteral("download"),
        PublicationText({ QStringLiteral("DownloadFile \"%1\" \"%2\" \"HideProgress\"").arg(big, target) }));
    const QString manyGets = bench::WritePlayerPublication(dir.path(), QStringLiteral("manygets"),
        PublicationText({ QStringLiteral("Loop \"1\" \"%1\" \"[i]\"").arg(Requests),
            QStringLiteral("InternetGet \"%1\" \"[r]\" \"HideProgress\"").arg(small), QStringLiteral("EndLoop") }));
    const QString intoVariable = bench::WritePlayerPublication(dir.path(), QStringLiteral("intovariable"),
        PublicationText({ QStringLiteral("HTTPRequest \"GET\" \"%1\" \"\" \"\" \"\" \"\" \"\" \"%2\" \"r\"")
                              .arg(big)
                              .arg(2 * BigBytes),
            // A failed request leaves a mark for the check below.
            QStringLiteral("If \"[rSuccess]\" \"<>\" \"True\""),
            QStringLiteral("DownloadFile \"%1/bytes?n=1\" \"%2\" \"HideProgress\"").arg(base, failedMark),
            QStringLiteral("EndIf") }));
    if (empty.isEmpty() || many.isEmpty() || download.isEmpty() || manyGets.isEmpty() || intoVariable.isEmpty())
        return 1;

    constexpr int Runs = 2;
    const double start = Best(Runs, [&] { return bench::TimedRun(empty, {}, dir.path()); });
    const double player1 = Best(Runs, [&] { return bench::TimedRun(many, {}, dir.path()); }) - start;
    const double player2 = Best(Runs, [&] { return bench::TimedRun(download, {}, dir.path()); }) - start;
    const bool complete = QFileInfo(target).size() == BigBytes;
    if (start < 0 || player1 < 0 || player2 < 0 || !complete) {
        std::printf("player: a run failed\n");
        return 1;
    }
    const double playerGets = Best(Runs, [&] { return bench::TimedRun(manyGets, {}, dir.path()); }) - start;
    // The largest child so far is the one that held the body: the peak is read after it.
    const double player3 = bench::TimedRun(intoVariable, {}, dir.path()) - start;
    rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    const double peakMB = double(children.ru_maxrss) / 1024;
    if (playerGets < 0 || player3 < 0 || QFile::exists(failedMark)) {
        std::printf("player: a run failed\n");
        return 1;
    }
    std::printf("player, %d small requests:  %.3f s\n", Requests, player1);
    std::printf("player, %d InternetGet:     %.3f s\n", Requests, playerGets);
    std::printf("player, 100 MB download:     %.3f s\n", player2);
    std::printf("player, 100 MB into a variable: %.3f s, peak memory %.0f MB\n", player3, peakMB);
    std::printf("ratio InternetGet/HTTPRequest, %d small requests: %.2f\n", Requests, playerGets / player1);
    std::printf("ratio peak memory/body, 100 MB into a variable: %.2f\n", peakMB * 1024 * 1024 / double(BigBytes));

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::printf("curl: missing (install the Debian package curl)\n");
        return 0;
    }
    const double curl1 = Best(Runs, [&] {
        return bench::TimedRun(curl, { QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                               small + QStringLiteral("&i=[1-%1]").arg(Requests) }, dir.path());
    });
    const double curl2 = Best(Runs, [&] {
        return bench::TimedRun(curl, { QStringLiteral("-sf"), QStringLiteral("-o"), target, big }, dir.path());
    });
    // The player's download is durable (synced before it takes its name); curl's is not, so
    // the download is also measured with curl's file synced after it.
    const double curl2Synced = Best(Runs, [&] {
        return bench::TimedRun(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("\"$0\" -sf -o \"$1\" \"$2\" && sync \"$1\""), curl, target, big }, dir.path());
    });
    if (curl1 < 0 || curl2 < 0 || curl2Synced < 0) {
        std::printf("curl: a run failed\n");
        return 1;
    }
    std::printf("curl, %d small requests:    %.3f s\n", Requests, curl1);
    std::printf("curl, 100 MB download:       %.3f s\n", curl2);
    std::printf("curl, 100 MB download, sync: %.3f s\n", curl2Synced);
    std::printf("ratio small requests player/curl: %.2f\n", player1 / curl1);
    std::printf("ratio 100 MB download player/curl: %.2f\n", player2 / curl2);
    std::printf("ratio 100 MB download player/(curl and sync): %.2f\n", player2 / curl2Synced);
    std::printf("ratio 100 MB into a variable player/curl to a file: %.2f\n", player3 / curl2);
    server.kill();
    server.waitForFinished();
    return 0;
}
