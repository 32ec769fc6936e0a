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
#include <QTemporaryDir>

#include <X11/Xlib.h>

#include <cstdio>
#include <vector>

namespace {

constexpr double FixedWait = 0.150;

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool onX11 = args.removeAll(QStringLiteral("--x11")) > 0;
    Display* desktop = onX11 ? XOpenDisplay(nullptr) : nullptr;
    if (onX11 && !desktop) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int runs = args.isEmpty() ? 15 : std::max(1, args.first().toInt());
    QTemporaryDir dir;
    const QString pub = bench::WritePlayerPublication(dir.path(), QStringLiteral("Empty"), "TITLE=Empty\nNEWPAGE=One\n");
    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_window");
    if (pub.isEmpty())
        return 1;
    bench::TFigures player, reference;
    // One of each first, unmeasured: the file cache holds both afterwards.
    bench::SecondsToLine(pub, {}, "kavorin: shown", dir.filePath(QStringLiteral("home")), onX11);
    bench::SecondsToLine(bare, {}, "painted", dir.filePath(QStringLiteral("home")), onX11);
    for (int i = 0; i < runs; ++i) {
        const QString home = dir.filePath(QStringLiteral("home%1").arg(i));
        const double p = bench::SecondsToLine(pub, {}, "kavorin: shown", home, onX11);
        const double r = bench::SecondsToLine(bare, {}, "painted", home, onX11);
        if (p < 0 || r < 0) {
            std::fprintf(stderr, "a run did not reach its first paint\n");
            return 1;
        }
        player.Values.push_back(p);
        reference.Values.push_back(r);
    }
    std::printf("%d runs each, %s\n", runs, onX11 ? "on X11" : "offscreen");
    player.Print("empty publication");
    reference.Print("bare Qt window");
    const double beyond = player.Median() - FixedWait;
    std::printf("publication beyond the 150 ms wait: %.3f s, %.2fx the bare window (median)\n", beyond,
        beyond / reference.Median());
    if (desktop)
        XCloseDisplay(desktop);
    return 0;
}
