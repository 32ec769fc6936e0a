// Start-up of an empty publication to its first paint (the moment the player shows its pages,
// after the fixed 150 ms wait), beside a bare Qt window's start-up to its first paint in the
// same run, alternating, with per-user folders of their own; offscreen, or on the X display
// of the environment with --x11 (xvfb-run -a bench_startup --x11). On X the benchmark keeps a
// connection of its own open, as a desktop's window manager and panels do: an X server that
// loses its last client resets itself, and the program started next waits for the reset.
//
//   bench_startup [--x11] [RUNS]   (default 15 runs)

#include "bench/PlayerRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double FixedWait = 0.150;

// Seconds from the start of Program to the first line of its output that begins with Marker;
// the program is then ended. Negative when the line did not come within 30 seconds.
bool OnX11 = false;

double SecondsToLine(const QString& Program, const QByteArray& Marker, const QString& Home)
{
    QProcess process;
    QProcessEnvironment env = bench::IsolatedEnvironment(Home);
    if (OnX11)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KAVORIN_TRACE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(Program, {});
    double seconds = -1;
    QByteArray output;
    while (seconds < 0 && process.waitForReadyRead(30000)) {
        output += process.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith(Marker))
                seconds = double(timer.nsecsElapsed()) / 1e9;
    }
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished();
    return seconds;
}

struct TFigures {
    std::vector<double> Values;
    void Print(const char* Name) const
    {
        std::vector<double> v = Values;
        std::sort(v.begin(), v.end());
        std::printf("%-28s min %.3f s  median %.3f s  max %.3f s\n", Name, v.front(), v[v.size() / 2], v.back());
    }
    double Median() const
    {
        std::vector<double> v = Values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    OnX11 = args.removeAll(QStringLiteral("--x11")) > 0;
    Display* desktop = OnX11 ? XOpenDisplay(nullptr) : nullptr;
    if (OnX11 && !desktop) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int runs = args.isEmpty() ? 15 : std::max(1, args.first().toInt());
    QTemporaryDir dir;
    const QString pub = bench::WritePlayerPublication(dir.path(), QStringLiteral("Empty"), "TITLE=Empty\nNEWPAGE=One\n");
    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_window");
    if (pub.isEmpty())
        return 1;
    TFigures player, reference;
    // One of each first, unmeasured: the file cache holds both afterwards.
    SecondsToLine(pub, "kavorin: shown", dir.filePath(QStringLiteral("home")));
    SecondsToLine(bare, "painted", dir.filePath(QStringLiteral("home")));
    for (int i = 0; i < runs; ++i) {
        const QString home = dir.filePath(QStringLiteral("home%1").arg(i));
        const double p = SecondsToLine(pub, "kavorin: shown", home);
        const double r = SecondsToLine(bare, "painted", home);
        if (p < 0 || r < 0) {
            std::fprintf(stderr, "a run did not reach its first paint\n");
            return 1;
        }
        player.Values.push_back(p);
        reference.Values.push_back(r);
    }
    std::printf("%d runs each, %s\n", runs, OnX11 ? "on X11" : "offscreen");
    player.Print("empty publication");
    reference.Print("bare Qt window");
    const double beyond = player.Median() - FixedWait;
    std::printf("publication beyond the 150 ms wait: %.3f s, %.2fx the bare window (median)\n", beyond,
        beyond / reference.Median());
    if (desktop)
        XCloseDisplay(desktop);
    return 0;
}
