// The ground the classic web browser object stands on: the web engine shows a page in this
// process, and the browser's address helpers read what pages and publications write.

#include "objects/VelWebBrowser.h"
#include "objects/VelloraIEExeProtocol.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = testsupport::HangBoundMs)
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

TEST(WebBrowserText, AddressesAndActionTextsAreReadAsPublicationsWriteThem)
{
    struct Case {
        const char* Text;
        bool Web;
    };
    // The searches are case-sensitive: "FILE://" in capitals is a library name, "file://" not.
    for (const Case& c : { Case { "http://x.org/a", true }, Case { "HTTP:/x", true }, Case { "HTTPS:\\\\x", true },
             Case { "WWW.x.org", true }, Case { "www.x.org", false }, Case { "file:///tmp/a.htm", true },
             Case { "FILE://a.htm", false }, Case { "page.htm", false }, Case { "about:blank", false } })
        EXPECT_EQ(IsWebAddress(QString::fromUtf8(c.Text)), c.Web) << c.Text;

    EXPECT_EQ(DecodePercentText(QStringLiteral("do%20it")), QStringLiteral("do it"));
    EXPECT_EQ(DecodePercentText(QStringLiteral("SetVar%20%22a%22%20%22%C3%A9%22")), QStringLiteral("SetVar \"a\" \"\u00E9\""));
    // A "%" without two hexadecimal digits stays as it is.
    EXPECT_EQ(DecodePercentText(QStringLiteral("100%")), QStringLiteral("100%"));
    EXPECT_EQ(DecodePercentText(QStringLiteral("%4g%41")), QStringLiteral("%4gA"));
    // Bytes that are no UTF-8 keep their codes.
    EXPECT_EQ(DecodePercentText(QStringLiteral("%E9t%E9")), QStringLiteral("\u00E9t\u00E9"));

    EXPECT_EQ(StripLibraryScheme(QStringLiteral("vellora-ie:pic.htm")), QStringLiteral("pic.htm"));
    EXPECT_EQ(StripLibraryScheme(QStringLiteral("http://x.org/")), QStringLiteral("http://x.org/"));

    // Library addresses drop their query and folders.
    EXPECT_EQ(IEProtocolFileName(QUrl(QStringLiteral("vellora-ie:pic.png?v=2"))), QStringLiteral("pic.png"));
    EXPECT_EQ(IEProtocolFileName(QUrl(QStringLiteral("vellora-ie:sub/dir/pic.png"))), QStringLiteral("pic.png"));
    EXPECT_EQ(IEProtocolFileName(QUrl(QStringLiteral("vellora-ie:my%20pic.png"))), QStringLiteral("my pic.png"));
}
