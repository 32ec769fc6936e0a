// The classic web browser object over the web engine: pages from HTML texts and local files,
// the variables that follow them, action URLs, the before-navigate script and the pop-ups it
// traps into floating web windows.

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < TimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return Done();
}

} // namespace

TEST(WebEngine, ViewLoadsHtmlAndReadsItsTitle)
{
    QWebEngineView view;
    view.resize(200, 120);
    view.show();
    bool finished = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&finished](bool) { finished = true; });
    view.setHtml(QStringLiteral("<html><head><title>Ground</title></head><body>x</body></html>"));
    ASSERT_TRUE(WaitUntil([&finished] { return finished; }));
    EXPECT_EQ(view.title(), QStringLiteral("Ground"));
}
