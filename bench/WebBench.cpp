// A publication whose first page holds a classic web browser showing a library page, timed
// from its start to its page shown and to the browser's page loaded, beside the same
// publication without the browser and a bare QWebEngineView loading the same page, in the
// same run, alternating, with per-user folders of their own; offscreen, or on the X display of
// the environment with --x11 (xvfb-run -a bench_web --x11).
//
//   bench_web [--x11] [RUNS]   (default 10 runs)

#include "bench/PlayerRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>

namespace {

const QByteArray PageHtml = "<html><head><title>Library page</title></head>"
                            "<body style='background:#c04040'><h1>A page of the library</h1>"
                            "<p>Text, a list and a table, as a publication's pages hold them.</p>"
                            "<ul><li>one</li><li>two</li><li>three</li></ul>"
                            "<table border=1><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"
                            "</body></html>";

QByteArray Publication(bool WithBrowser)
{
    QByteArray text = "TITLE=Web\nSCREENWIDTH=640\nSCREENHEIGHT=480\nNEWPAGE=One\n"
                      "OBJECTTYPE=8\nNAME=Caption\nX=10\nY=400\nW=300\nH=30\nTEXT=Below the browser\n";
    if (WithBrowser)
        text += "OBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=640\nH=380\nFILENAME=page.htm\n";
    return text;
}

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
    const int runs = args.isEmpty() ? 10 : std::max(1, args.first().toInt());
    QTemporaryDir dir;
    LibraryFile page;
    page.Name = QStringLiteral("page.htm");
    page.Kind = ftData;
    page.Data = PageHtml;
    const QString withBrowser = bench::WritePlayerPublication(dir.path(), QStringLiteral("Browser"), Publication(true), { page });
    const QString without = bench::WritePlayerPublication(dir.path(), QStringLiteral("Plain"), Publication(false));
    const QString html = dir.filePath(QStringLiteral("page.htm"));
    QFile file(html);
    if (withBrowser.isEmpty() || without.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(PageHtml) < 0)
        return 1;
    file.close();
    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_webview");

    struct TKind {
        const char* Name;
        QString Program;
        QStringList Args;
        QByteArray Marker;
        bench::TFigures Figures;
    } kinds[] = {
        { "publication without a browser: shown", without, {}, "kavorin: shown", {} },
        { "publication with a browser: shown", withBrowser, {}, "kavorin: shown", {} },
        { "its browser's page loaded", withBrowser, {}, "kavorin: web complete", {} },
        { "bare QWebEngineView: loaded", bare, { html }, "loaded", {} },
    };
    // One of each first, unmeasured: the file cache holds them all afterwards.
    for (TKind& k : kinds)
        bench::SecondsToLine(k.Program, k.Args, k.Marker, dir.filePath(QStringLiteral("home")), onX11);
    for (int i = 0; i < runs; ++i) {
        for (TKind& k : kinds) {
            const double s = bench::SecondsToLine(k.Program, k.Args, k.Marker,
                dir.filePath(QStringLiteral("home%1").arg(i)), onX11);
            if (s < 0) {
                std::fprintf(stderr, "%s: the line did not come\n", k.Name);
                return 1;
            }
            k.Figures.Values.push_back(s);
        }
    }
    std::printf("%d runs each, %s\n", runs, onX11 ? "on X11" : "offscreen");
    for (const TKind& k : kinds)
        k.Figures.Print(k.Name);
    std::printf("page shown with a browser: %.2fx without (median)\n",
        kinds[1].Figures.Median() / kinds[0].Figures.Median());
    std::printf("browser's page loaded: %.2fx the bare QWebEngineView (median)\n",
        kinds[2].Figures.Median() / kinds[3].Figures.Median());
    if (desktop)
        XCloseDisplay(desktop);
    return 0;
}
