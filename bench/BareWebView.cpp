// The reference of the web benchmark: a bare QWebEngineView that shows the HTML file it is
// given, says "loaded" when its page has loaded, and ends.

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_bare_webview FILE.htm\n");
        return 2;
    }
    QWebEngineView view;
    view.resize(640, 480);
    QObject::connect(&view, &QWebEngineView::loadFinished, &app, [](bool Ok) {
        std::puts(Ok ? "loaded" : "failed");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    view.show();
    return QApplication::exec();
}
