// The modern web browser object in the player: library pages and their history, the commands
// and their answers without a control, web messages from allowed origins only (a local HTTP
// server on two ports stands for an allowed and a foreign site), messages to the page, and
// the automation object of both browsers' pages with the web-page restrictions; the classic
// browser's keys reaching the publication's hot keys, the page keys turning pages from either
// browser's page, and the designer test-run rules.

#include "shell/RT_Main.h"

#include "library/RT_Lib.h"
#include "objects/VelButtons.h"
#include "objects/VelToolBar.h"
#include "objects/VelWebBrowser.h"
#include "objects/VelWebView2.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/HttpTestServer.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using shelltest::LetEventsIn;
using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

// Runs a script through a new evaluator. With Options left at 0 it runs as the publication's own
// script; with AEO_FromWebPage it runs under the restrictions for a web page's script, which the
// automation test uses to see commands refused.
void RunScript(const QString& Script, quint8 Options = 0)
{
    (new TActionEval(Script, QString(), 0, 0, Options))->Execute();
}

// Gives the variable's present text. The tests read an empty text as "nothing has happened yet",
// so the actions they install write something that is not empty.
QString Var(const char* Name)
{
    return GetVariable(QLatin1String(Name));
}

// The title is what the tests wait for to know that a page has loaded, so each page that must be
// told apart needs its own. Body goes in unescaped and may therefore carry a script.
QByteArray Page(const QByteArray& Title, const QByteArray& Body = "x")
{
    return "<html><head><title>" + Title + "</title></head><body>" + Body + "</body></html>";
}

// The modern browser "Web2" on page 2, beside the classic "Web" when Classic is given.
testsupport::PublicationBuilder Fixture(const QByteArray& Classic = "")
{
    // Web2 is the last object of page 2, so the lines in Classic carry on from there: an
    // OBJECTTYPE adds another object to page 2, and a NEWPAGE starts page 3, as the page-key test
    // does. Web2 has no address of its own; a test sets InitialURL or navigates.
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=My Book\nSCREENWIDTH=700\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=25\nNAME=Web2\nX=10\nY=10\nW=320\nH=240\n"
        + Classic);
    builder.add(QStringLiteral("start.htm"), Page("Start page", "<a id=l href='second.htm'>next</a>"));
    builder.add(QStringLiteral("second.htm"), Page("Second page"));
    return builder;
}

// Null when page 2 has no object of this name or when it is of another class, so callers check the
// result before they use it.
TVelloraWebBrowserV2* Modern(TWorkFormFixture& F)
{
    return qobject_cast<TVelloraWebBrowserV2*>(F.form->FindObj(QStringLiteral("Web2")));
}

// Shows page 2 and waits until the modern browser's view is ready.
TVelloraWebBrowserV2* ShowModern(TWorkFormFixture& F)
{
    // The browser object exists from the start, but its control is made only when page 2 is shown.
    // Settings that must hold from the first navigation are therefore made before this call. A
    // timeout is recorded as a failure and the pointer still comes back, so a caller's ASSERT_TRUE
    // stops only on null.
    F.form->show();
    F.form->Page_Goto(2, true);
    TVelloraWebBrowserV2* b = Modern(F);
    EXPECT_TRUE(b && WaitUntil([b] { return b->Ready(); }));
    return b;
}

// The page's script runs; its value (as the page's engine gives it) comes back.
QVariant InPage(QWebEnginePage* Page, const QString& Js)
{
    // The callback shares ownership of the answer, because it may still run after the wait has
    // given up and this function has returned. The optional keeps "no answer yet" apart from an
    // answer that is itself an invalid QVariant, which a script with no value can give.
    auto answer = std::make_shared<std::optional<QVariant>>();
    Page->runJavaScript(Js, [answer](const QVariant& V) { *answer = V; });
    WaitUntil([answer] { return answer->has_value(); });
    // Without an answer in time the result is an invalid QVariant, which reads as false, 0 or an
    // empty text. Callers that poll this function inside WaitUntil simply try again.
    return answer->value_or(QVariant());
}

// Loads Url in the modern browser and waits for its title.
bool GoTo(TVelloraWebBrowserV2& B, const QString& Url, const QString& Title)
{
    RunScript(QStringLiteral("BrowserV2GoTo \"Web2\" \"%1\"").arg(Url));
    // The script is given the address as an author writes it, while CurrentURL reports the
    // normalized one: "start.htm" is compared as "vellora-ie:start.htm".
    const QString address = QUrl(NormalizeBrowserURL(Url)).toString(QUrl::FullyEncoded);
    // Address and title are both needed. The message test goes from one site to another whose page
    // has the same title "Site", so the title alone would be true before the new page is there.
    return WaitUntil([&] { return B.CurrentURL() == address && B.CurrentTitle() == Title; })
        // The bridge of the new document is there once its channel answers.
        && WaitUntil([&B] { return InPage(B.Browser()->page(), QStringLiteral("!!window.chrome.webview")).toBool(); });
}

void TakeMessages(TVelloraWebBrowserV2& B, const QString& Origins)
{
    // Sets up the browser so that a message leaves its text, origin and type in three variables
    // and then runs a script. Origins is the list of allowed senders.
    B.SetAllowWebMessages(true);
    B.AllowedMessageOrigins = Origins;
    B.MessageVariable = QStringLiteral("Msg");
    B.MessageOriginVariable = QStringLiteral("MsgOrigin");
    B.MessageTypeVariable = QStringLiteral("MsgType");
    // Each message adds "|" and its text to Log, so "a" and then "b" give "|a|b". An empty message
    // still shows as a "|" at the end, and counting the "|" counts the messages.
    B.MessageReceivedAction = QStringLiteral("SetVar \"Log\" \"[Log]|[Msg]\"");
}

} // namespace

// Follows one browser object through a whole visit to its page: navigation and history, script
// results, failed and stopped navigations, leaving the page, and coming back. The steps build on
// each other's variables and history, so their order matters.
TEST(WebView2, LibraryPagesHistoryScriptsAndTheControlLivingWithItsPage)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowserV2* b = Modern(f);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ObjType(), 25);
    // No control exists before the page has been shown; the object itself can already be given its
    // properties.
    EXPECT_EQ(b->Browser(), nullptr);
    b->URLVariable = QStringLiteral("Url");
    b->TitleVariable = QStringLiteral("Title");
    // Each completed navigation adds one "+", so a later one can be seen as a change of the text
    // and not only as its presence.
    b->NavigationCompletedAction = QStringLiteral("SetVar \"Done\" \"[Done]+\"");
    b->NavigationErrorAction = QStringLiteral("SetVar \"Failed\" \"[Failed]+\"");
    ASSERT_TRUE(ShowModern(f));

    ASSERT_TRUE(GoTo(*b, QStringLiteral("start.htm"), QStringLiteral("Start page")));
    EXPECT_EQ(Var("Url"), QStringLiteral("vellora-ie:start.htm"));
    EXPECT_TRUE(WaitUntil([] { return Var("Title") == QStringLiteral("Start page") && !Var("Done").isEmpty(); }));
    // A step the publication asked for (the engine skips in its history what a page's script
    // did without the reader).
    ASSERT_TRUE(GoTo(*b, QStringLiteral("second.htm"), QStringLiteral("Second page")));

    // The three answers are read straight after the script, without a wait: these commands fill
    // their variables while the script runs.
    RunScript(QStringLiteral("BrowserV2CanGoBack \"Web2\" \"Back\"\nBrowserV2GetURL \"Web2\" \"Where\"\n"
                             "BrowserV2GetTitle \"Web2\" \"What\""));
    EXPECT_EQ(Var("Back"), QStringLiteral("True"));
    EXPECT_EQ(Var("Where"), QStringLiteral("vellora-ie:second.htm"));
    EXPECT_EQ(Var("What"), QStringLiteral("Second page"));
    RunScript(QStringLiteral("BrowserV2Back \"Web2\""));
    // Going back only starts a navigation, so events are let in before the title is checked.
    // Afterwards second.htm lies ahead in the history, which is why going forward must be
    // possible.
    LetEventsIn(2000);
    EXPECT_TRUE(WaitUntil([b] { return b->CurrentTitle() == QStringLiteral("Start page"); }));
    RunScript(QStringLiteral("BrowserV2CanGoForward \"Web2\" \"Fwd\""));
    EXPECT_EQ(Var("Fwd"), QStringLiteral("True"));

    // A script's result arrives as JSON; "|" is a line break; a second call takes the first answer.
    RunScript(QStringLiteral("BrowserV2ExecScript \"Web2\" \"var a = 'x';|a + document.title\" \"R\""));
    // The result is the JSON form of a string, so the quotation marks belong to the expected text.
    EXPECT_TRUE(WaitUntil([] { return Var("R") == QStringLiteral("\"xStart page\""); }));
    // A value set beforehand shows whether R2 was really written, and with which answer.
    SetVariable(QStringLiteral("R2"), QStringLiteral("unset"));
    // Both calls go out in one script, so the second is made before the first has been answered.
    // The first result, 1, then goes to R2 and R1 stays empty.
    RunScript(QStringLiteral("BrowserV2ExecScript \"Web2\" \"1\" \"R1\"\nBrowserV2ExecScript \"Web2\" \"2\" \"R2\""));
    EXPECT_TRUE(WaitUntil([] { return Var("R2") == QStringLiteral("1"); }));
    // Gives the answer to the second call time to arrive; it must not replace the 1 already in R2.
    LetEventsIn(300);
    EXPECT_EQ(Var("R2"), QStringLiteral("1"));
    EXPECT_TRUE(Var("R1").isEmpty());

    RunScript(QStringLiteral("BrowserV2LoadFromStr \"Web2\" \"<title>From|text</title>\""));
    // The "|" in the markup became a line break, and white space inside a title collapses to one
    // blank, hence "From text".
    EXPECT_TRUE(WaitUntil([] { return Var("Title") == QStringLiteral("From text"); }));

    // An unreachable host: the error script; the publication goes on.
    RunScript(QStringLiteral("BrowserV2GoTo \"Web2\" \"http://127.0.0.1:9/\""));
    EXPECT_TRUE(WaitUntil([] { return !Var("Failed").isEmpty(); }));

    // A server that never answers: the publication goes on, and stopping ends the navigation.
    QTcpServer silent;
    // The server listens but never answers a request, so the connection is made and the navigation
    // stays open until something ends it.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The failure before this one has already put a "+" into Failed. Only a change from the saved
    // text shows that stopping this navigation ran the error script as well.
    const QString failed = Var("Failed");
    // Went is set by the next action of the same script and read at once, which shows that
    // BrowserV2GoTo does not wait for the server.
    RunScript(QStringLiteral("BrowserV2GoTo \"Web2\" \"http://127.0.0.1:%1/\"\nSetVar \"Went\" \"on\"").arg(silent.serverPort()));
    EXPECT_EQ(Var("Went"), QStringLiteral("on"));
    // Stopping makes sense only once the navigation is under way, so the test first waits until
    // the browser has connected.
    EXPECT_TRUE(WaitUntil([&silent] { return silent.hasPendingConnections(); }));
    RunScript(QStringLiteral("BrowserV2Stop \"Web2\""));
    EXPECT_TRUE(WaitUntil([&failed] { return Var("Failed") != failed; }));

    // The page left: no control, and the commands answer as without one.
    f.form->Page_Goto(1, true);
    // Leaving the page takes the control away, but b stays valid: the object lives as long as the
    // form and goes on answering commands.
    EXPECT_TRUE(WaitUntil([b] { return !b->Browser(); }));
    // BrowserV2Back stands before the last command on purpose: Folder is filled only if going back
    // without a control lets the script run on.
    RunScript(QStringLiteral("BrowserV2GetURL \"Web2\" \"Where\"\nBrowserV2CanGoBack \"Web2\" \"Back\"\n"
                             "GetObjectHandle \"Web2\" \"Handle\"\nBrowserV2ClearCache \"Web2\" \"Cleared\"\n"
                             "BrowserV2Back \"Web2\"\nBrowserV2GetDataFolder \"Web2\" \"Folder\""));
    EXPECT_EQ(Var("Where"), QString());
    EXPECT_EQ(Var("Back"), QStringLiteral("False"));
    EXPECT_EQ(Var("Handle"), QStringLiteral("0"));
    EXPECT_EQ(Var("Cleared"), QStringLiteral("False"));
    // The data folder is worked out from the object alone, so it is known even without a control.
    EXPECT_TRUE(Var("Folder").contains(QStringLiteral("/KavorinWin/WebView2/"))) << qPrintable(Var("Folder"));
    RunScript(QStringLiteral("BrowserV2SetDataFolder \"Web2\" \"mine\"\nBrowserV2GetDataFolder \"Web2\" \"Folder\""));
    // A relative name goes below the WebView2 folder with exactly one directory between them,
    // whatever that is called: for ".../WebView2/X/mine" the expected end is "/WebView2/X/mine".
    EXPECT_TRUE(Var("Folder").endsWith(QStringLiteral("/WebView2/") + QFileInfo(Var("Folder")).dir().dirName()
                    + QStringLiteral("/mine")));
    // An unknown object name is reported in LastError, unlike an object that merely has no
    // control.
    RunScript(QStringLiteral("BrowserV2Stop \"Nobody\""));
    EXPECT_TRUE(Var("LastError").contains(QStringLiteral("This object does not exist.")));

    // Shown again: a new control with the initial address.
    b->InitialURL = QStringLiteral("second.htm");
    // The new address was set while no control existed; it is read when showing the page makes a
    // new one, so no navigation command is needed here.
    f.form->Page_Goto(2, true);
    EXPECT_TRUE(WaitUntil([b] { return b->Browser() && b->CurrentTitle() == QStringLiteral("Second page"); }));
}

// Sends messages both ways between pages and the publication. Checks that something arrived wait
// for a variable; checks that nothing arrived let a fixed time pass and then look at Log.
TEST(WebView2, MessagesReachThePublicationOnlyFromAllowedOrigins)
{
    // Both servers are on the same host and serve the same page, so the allowed and the foreign
    // origin differ by their port alone.
    testsupport::HttpTestServer allowed, foreign;
    // The page keeps only the last message it got, in window.got, where InPage can read it back.
    const QByteArray page = Page("Site", "<script>chrome.webview.addEventListener('message', function(e) {"
                                         " window.got = e.data; });</script>");
    allowed.route("/page", page);
    foreign.route("/page", page);
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowserV2* b = Modern(f);
    ASSERT_TRUE(b);
    // Written as authors write them: upper case, a path, a trailing slash, a line break.
    TakeMessages(*b, QStringLiteral("HTTP://127.0.0.1:%1/some/path\r\nvellora-ie:").arg(allowed.port()));
    ASSERT_TRUE(ShowModern(f));
    ASSERT_TRUE(GoTo(*b, allowed.url("/page"), QStringLiteral("Site")));
    QWebEnginePage* p = b->Browser()->page();

    // InPage returns when the page's script has run; the message reaches the publication later, so
    // its effect is waited for.
    InPage(p, QStringLiteral("chrome.webview.postMessage('hello')"));
    EXPECT_TRUE(WaitUntil([] { return Var("Msg") == QStringLiteral("hello"); }));
    // The reported origin is scheme, host and port; the path "/page" is left out.
    EXPECT_EQ(Var("MsgOrigin"), QStringLiteral("http://127.0.0.1:%1").arg(allowed.port()));
    EXPECT_EQ(Var("MsgType"), QStringLiteral("String"));
    InPage(p, QStringLiteral("chrome.webview.postMessage({a: [1, 'b']})"));
    // Waiting for the type to change from "String" makes sure that Msg is read for this message
    // and not for the one before.
    EXPECT_TRUE(WaitUntil([] { return Var("MsgType") == QStringLiteral("JSON"); }));
    EXPECT_EQ(Var("Msg"), QStringLiteral("{\"a\":[1,\"b\"]}"));
    // A JSON text the page's own events forge is no JSON: the message is empty.
    InPage(p, QStringLiteral("document.dispatchEvent(new CustomEvent('kavorin-post', "
                             "{ detail: JSON.stringify({ k: 'j', d: '{bad' }) }))"));
    // Before this message Log ended with the JSON text of the previous one. A "|" at its end can
    // only come from a new message with an empty text.
    EXPECT_TRUE(WaitUntil([] { return Var("Log").endsWith(u'|'); }));

    // Ten megabytes arrive whole; ten thousand messages in a row arrive in order.
    InPage(p, QStringLiteral("chrome.webview.postMessage('y'.repeat(10 * 1024 * 1024))"));
    EXPECT_TRUE(WaitUntil([] { return Var("Msg").size() == 10 * 1024 * 1024; }));
    // Empties the log, which now also holds the ten megabytes, so that the count below covers just
    // the next series.
    SetVariable(QStringLiteral("Log"), QString());
    InPage(p, QStringLiteral("for (var i = 0; i < 10000; ++i) chrome.webview.postMessage(String(i))"));
    EXPECT_TRUE(WaitUntil([] { return Var("Log").endsWith(QStringLiteral("|9999")); }));
    // Messages 0 to 9999 add one "|" each. With "|9999" at the end and 10000 separators, none was
    // dropped on the way.
    EXPECT_EQ(Var("Log").count(u'|'), 10000);

    // To the page: a text, a JSON value; JSON that is none is refused and the page goes on.
    RunScript(QStringLiteral("BrowserV2PostMessage \"Web2\" \"ping\""));
    EXPECT_TRUE(WaitUntil([p] { return InPage(p, QStringLiteral("window.got")).toString() == QStringLiteral("ping"); }));
    EXPECT_TRUE(b->PostJSON(QStringLiteral("{\"x\": 5}")));
    // The page receives a value and not a text: got.x can be read and is the number 5. The test
    // for window.got first keeps the script from failing while there is no message.
    EXPECT_TRUE(WaitUntil([p] { return InPage(p, QStringLiteral("window.got && window.got.x")).toInt() == 5; }));
    // The key has no quotation marks and the brace is not closed, so the text does not parse.
    // PostJSON tells its caller with false, and the next message still gets through.
    EXPECT_FALSE(b->PostJSON(QStringLiteral("{x: 5")));
    EXPECT_TRUE(b->PostMessage(QStringLiteral("after")));
    EXPECT_TRUE(WaitUntil([p] { return InPage(p, QStringLiteral("window.got")).toString() == QStringLiteral("after"); }));

    // A foreign origin and the library's own pages.
    SetVariable(QStringLiteral("Log"), QString());
    ASSERT_TRUE(GoTo(*b, foreign.url("/page"), QStringLiteral("Site")));
    // The post comes first, so that it is sent even though the call after it fails in a page that
    // has no external.vlSetVar.
    InPage(b->Browser()->page(), QStringLiteral("chrome.webview.postMessage('evil'); external.vlSetVar('Owned', 'yes')"));
    LetEventsIn(1000);
    EXPECT_TRUE(Var("Log").isEmpty());
    ASSERT_TRUE(GoTo(*b, QStringLiteral("start.htm"), QStringLiteral("Start page")));
    InPage(b->Browser()->page(), QStringLiteral("chrome.webview.postMessage('library')"));
    // Log holds this one message and nothing else, so the foreign page's message did not come late
    // either.
    EXPECT_TRUE(WaitUntil([] { return Var("Log") == QStringLiteral("|library"); }));
    // A library page has neither host nor port; its origin is the bare scheme, just as it is
    // written in the allowed list.
    EXPECT_EQ(Var("MsgOrigin"), QStringLiteral("vellora-ie:"));
    EXPECT_TRUE(Var("Owned").isEmpty());

    // Messages off: nothing arrives, nothing goes.
    b->SetAllowWebMessages(false);
    // The switch works on the page already loaded, with no new navigation. The bridge in the page
    // may still be called, but Log does not change.
    InPage(b->Browser()->page(), QStringLiteral("chrome.webview.postMessage('off')"));
    EXPECT_FALSE(b->PostMessage(QStringLiteral("off")));
    LetEventsIn(500);
    EXPECT_EQ(Var("Log"), QStringLiteral("|library"));
}

// Builds a browser directly from pairs of property number and text, without a form or a
// publication, and reads the values back through its members.
TEST(WebView2, TheModelsPropertiesAreTakenByTheirNumbers)
{
    QWidget parent;
    TVelloraWebBrowserV2* b = CreateWebBrowserV2(&parent,
        { { 1, QStringLiteral("5") }, { 2, QStringLiteral("6") }, { 10, QStringLiteral("start.htm") },
            { 11, QStringLiteral("U") }, { 20, QStringLiteral("0") }, { 23, QStringLiteral("1") },
            { 24, QStringLiteral("https://a.org") }, { 25, QStringLiteral("M") }, { 28, QStringLiteral("1") },
            { 34, QStringLiteral("SetVar \"A\" \"1\"\u00b6SetVar \"B\" \"2\"") }, { 36, QStringLiteral("1") },
            { 38, QStringLiteral("/data/here") }, { 40, QStringLiteral("0") } });
    // Only the position is among the pairs; 320 by 180 is the size a browser gets when the model
    // gives none.
    EXPECT_EQ(b->geometry(), QRect(5, 6, 320, 180));
    EXPECT_EQ(b->InitialURL, QStringLiteral("start.htm"));
    EXPECT_EQ(b->URLVariable, QStringLiteral("U"));
    EXPECT_FALSE(b->AllowContextMenu);
    // Not among the pairs, so this is the default, and it must survive the settings around it.
    EXPECT_TRUE(b->AllowJavaScript);
    EXPECT_TRUE(b->AllowWebMessages());
    EXPECT_TRUE(b->SilentMode());
    EXPECT_TRUE(b->ShowToolBar());
    EXPECT_EQ(b->AllowedMessageOrigins, QStringLiteral("https://a.org"));
    EXPECT_EQ(b->MessageVariable, QStringLiteral("M"));
    // In a stored script the sign U+00B6 stands for a line break and becomes CR LF, so the two
    // actions end up on separate lines.
    EXPECT_EQ(b->MessageReceivedAction, QStringLiteral("SetVar \"A\" \"1\"\r\nSetVar \"B\" \"2\""));
    // An absolute folder is taken as it stands, unlike a relative name, which is placed below the
    // WebView2 folder.
    EXPECT_EQ(b->ResolvedUserDataFolder(), QStringLiteral("/data/here"));
    EXPECT_FALSE(b->VisibleState());
    EXPECT_EQ(b->ObjType(), 25);
}

// Checks the origin rules as plain functions, without a browser, together with the address helpers
// that the browsers use.
TEST(WebView2, OriginsAreComparedBySchemeHostAndPort)
{
    struct Case {
        const char* Source;
        const char* List;
        bool Allowed;
    };
    // Origins are compared whole and without regard to case: "example.com.evil.org" does not match
    // "example.com". A port must be written on both sides, so ":80" is not taken as the default of
    // http. Paths and enclosing quotation marks in the list do not count, and entries may be
    // parted by CR, LF or semicolons with empty ones between. "*" lets web origins in but not
    // about:blank, and an empty list lets in nothing.
    for (const Case& c : {
             Case { "http://EXAMPLE.com:8080/x", "http://example.com", false },
             Case { "http://EXAMPLE.com:8080/x", "http://example.com:8080/any/path", true },
             Case { "http://example.com/", "http://example.com:80", false },
             Case { "https://example.com/a?b#c", "\"https://Example.com/\"", true },
             Case { "http://example.com/", "https://example.com", false },
             Case { "http://a.example.com/", "  *  ", true },
             Case { "http://a.example.com/", "", false },
             Case { "http://example.com.evil.org/", "http://example.com", false },
             Case { "http://example.com@evil.org/", "http://example.com", false },
             Case { "file:///C:/x.htm", "file:///D:/y.htm", true },
             Case { "vellora-ie:start.htm", "vellora-ie:other.htm", true },
             Case { "about:blank", "*", false },
             Case { "http://b.org/", "http://a.org\rhttp://b.org", true },
             Case { "http://b.org/", "http://a.org\nhttp://c.org;;http://b.org", true },
         })
        EXPECT_EQ(IsOriginAllowed(QLatin1String(c.Source), QLatin1String(c.List)), c.Allowed)
            << c.Source << " in " << c.List;
    EXPECT_EQ(URLOrigin(QStringLiteral(" HTTPS://User@Host:1/p")), QStringLiteral("https://user@host:1"));
    // Characters outside ASCII are written as their UTF-8 bytes: the umlaut becomes %C3%A4, the
    // blank %20.
    EXPECT_EQ(FileNameToFileURL(QStringLiteral("/tmp/a b\u00e4.htm")), QStringLiteral("file:///tmp/a%20b%C3%A4.htm"));
    // For a network path the server becomes the host of the address, so there are two slashes
    // before it and not three.
    EXPECT_EQ(FileNameToFileURL(QStringLiteral("\\\\server\\share\\x")), QStringLiteral("file://server/share/x"));
    EXPECT_EQ(NormalizeBrowserURL(QString()), QStringLiteral("about:blank"));
    // A name the library does not hold comes back unchanged; a packed page such as second.htm gets
    // the "vellora-ie:" prefix.
    EXPECT_EQ(NormalizeBrowserURL(QStringLiteral("no-such-thing.htm")), QStringLiteral("no-such-thing.htm"));
}

// Runs the same file-writing script from a library page with enhanced security, from that page
// without it, and from a remote page. Only the second may write. The end turns to the modern
// browser, whose pages have no automation object.
TEST(WebView2, PagesReachThePublicationThroughTheAutomationObjectWithinTheirRestrictions)
{
    testsupport::HttpTestServer server;
    server.route("/page", Page("Remote"));
    TWorkFormFixture f(Fixture("OBJECTTYPE=14\nNAME=Web\nX=340\nY=10\nW=320\nH=240\nFILENAME=start.htm\n"
                               "TITLEVARNAME=Title\nENHSECURITY=Yes\n"));
    auto* classic = qobject_cast<TVelloraWebBrowser*>(f.form->FindObj(QStringLiteral("Web")));
    ASSERT_TRUE(classic);
    ASSERT_TRUE(ShowModern(f));
    ASSERT_TRUE(WaitUntil([] { return Var("Title") == QStringLiteral("Start page"); }));
    QWebEnginePage* page = classic->Browser()->page();
    const QString target = f.dir.file(QStringLiteral("written.txt"));
    // The page passes two actions on two lines. Ran shows whether the script went on after
    // FileWrite, and the file itself shows whether the write took place.
    const QString write = QStringLiteral("external.vlExecAction('FileWrite \"%1\" \"1\" \"x\"\\nSetVar \"Ran\" \"[Ran]+\"')")
                              .arg(target);

    // A variable set and read back; with enhanced security the page writes no file.
    SetVariable(QStringLiteral("Asked"), QStringLiteral("42"));
    // vlGetVar gives a promise, so the value is passed on in then(). Echo is set last; once it
    // holds 42, both directions have worked.
    InPage(page, QStringLiteral("external.vlSetVar('FromPage', 'yes'); "
                                "external.vlGetVar('Asked').then(function(v) { external.vlSetVar('Echo', v); })"));
    EXPECT_TRUE(WaitUntil([] { return Var("Echo") == QStringLiteral("42"); }));
    EXPECT_EQ(Var("FromPage"), QStringLiteral("yes"));
    InPage(page, write);
    EXPECT_TRUE(WaitUntil([] { return Var("LastError").contains(QStringLiteral("FileWrite")); }));
    EXPECT_FALSE(QFile::exists(target));
    // The refused write ended the script: its second line did not run.
    EXPECT_TRUE(Var("Ran").isEmpty());

    // Without it a library page may; a remote page never does.
    classic->EnhancedSecurity = false;
    // The changed setting counts for the page already loaded; the same text is sent again without
    // a reload.
    InPage(page, write);
    EXPECT_TRUE(WaitUntil([&target] { return QFile::exists(target); }));
    // The file must be gone before the remote page tries, or the later check for its absence would
    // fail because of this write.
    QFile::remove(target);
    RunScript(QStringLiteral("BrowserGoTo \"Web\" \"%1\"").arg(server.url("/page")));
    ASSERT_TRUE(WaitUntil([] { return Var("Title") == QStringLiteral("Remote"); }));
    // The title can be known before the automation object is in place, so the test waits until its
    // method is there to be called.
    ASSERT_TRUE(WaitUntil([classic] {
        return InPage(classic->Browser()->page(), QStringLiteral("typeof external.vlSetVar")).toString()
            == QStringLiteral("function");
    }));
    // LastError still names FileWrite from the first refusal and would satisfy the check below at
    // once.
    SetVariable(QStringLiteral("LastError"), QString());
    const QString folder = Var("CurrentDir");
    // The three calls are made in order and Remote is set last, so when it arrives the attempt on
    // CurrentDir has been dealt with. A remote page may set an ordinary variable but not this one.
    InPage(classic->Browser()->page(), write + QStringLiteral("; external.vlSetVar('CurrentDir', '/');"
                                                              "external.vlSetVar('Remote', 'set')"));
    EXPECT_TRUE(WaitUntil([] { return Var("Remote") == QStringLiteral("set"); }));
    EXPECT_EQ(Var("CurrentDir"), folder);
    EXPECT_TRUE(WaitUntil([] { return Var("LastError").contains(QStringLiteral("FileWrite")); }));
    EXPECT_FALSE(QFile::exists(target));

    // The modern browser's pages have none, even where messages are taken from: they reach
    // the publication by web messages alone.
    TVelloraWebBrowserV2* b = Modern(f);
    TakeMessages(*b, QStringLiteral("vellora-ie:"));
    ASSERT_TRUE(GoTo(*b, QStringLiteral("start.htm"), QStringLiteral("Start page")));
    // The expression gives "undefined" both when window.external is missing and when it merely
    // lacks the method.
    EXPECT_EQ(InPage(b->Browser()->page(), QStringLiteral("typeof (window.external && window.external.vlExecAction)"))
                  .toString(), QStringLiteral("undefined"));
    // The page forges a call event that asks for vlSetVar and then posts an ordinary message. That
    // message is the marker: when it is in Log, the forged call has had its chance.
    InPage(b->Browser()->page(), QStringLiteral("document.dispatchEvent(new CustomEvent('kavorin-call', { detail: "
                                                "JSON.stringify({ id: 1, m: 'vlSetVar', a: ['Modern', 'set'] }) }));"
                                                "chrome.webview.postMessage('library')"));
    EXPECT_TRUE(WaitUntil([] { return Var("Log").endsWith(QStringLiteral("|library")); }));
    EXPECT_TRUE(Var("Modern").isEmpty());
    // Refused to a web page's script: running script in another page, showing a file of the disk.
    SetVariable(QStringLiteral("LastError"), QString());
    // Run with the web-page option, the command is refused and named in LastError.
    RunScript(QStringLiteral("BrowserV2ExecScript \"Web2\" \"1\" \"R\""), AEO_FromWebPage);
    EXPECT_TRUE(Var("LastError").contains(QStringLiteral("BrowserV2ExecScript")));
    RunScript(QStringLiteral("BrowserV2GoTo \"Web2\" \"%1\"").arg(target), AEO_FromWebPage);
    // LastError is not cleared between the two commands; that is no matter, as the name looked for
    // here does not occur in the first refusal.
    EXPECT_TRUE(Var("LastError").contains(QStringLiteral("BrowserV2GoTo")));
}

// Sends key events to the widget inside the web view that has the focus and counts the clicks of a
// button with a hot key, first in the main window and then with the browser in a custom window.
// The end switches to a designer test run.
TEST(WebView2, KeysOfAWebPageReachTheHotKeysAndTestRunsShowFilesFromTheDisk)
{
    TWorkFormFixture f(Fixture("OBJECTTYPE=14\nNAME=Web\nX=340\nY=10\nW=320\nH=240\nFILENAME=start.htm\n"
                               "TITLEVARNAME=Title\n"));
    auto* classic = qobject_cast<TVelloraWebBrowser*>(f.form->FindObj(QStringLiteral("Web")));
    ASSERT_TRUE(classic);
    auto* button = new TVelloraPushBtn(classic->parentWidget());
    // The browsers end at y = 250, so the button at y = 260 is not covered by them.
    button->setGeometry(0, 260, 40, 20);
    button->SetHotKey(0x4000 | 'K'); // Ctrl+K
    button->show();
    int clicks = 0;
    button->SetStandAlone(true);
    button->OnClick = [&clicks](TVelloraButton*) { ++clicks; };
    ASSERT_TRUE(ShowModern(f));
    ASSERT_TRUE(WaitUntil([] { return Var("Title") == QStringLiteral("Start page"); }));
    classic->activateWindow();
    classic->FocusDocument();
    // Focus settles only after events have run. The keys must go to a widget inside the view,
    // since only then do they take the way a reader's keys take through a web page.
    ASSERT_TRUE(WaitUntil([classic] { return classic->Browser()->isAncestorOf(QApplication::focusWidget()); }));
    QWidget* focus = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and be sent a second time below.
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier);
    QApplication::sendEvent(focus, &release);
    EXPECT_TRUE(WaitUntil([&clicks] { return clicks == 1; }));

    // Lent to a custom window, the page passes on to the main window what that window does not take.
    RunScript(QStringLiteral("CustomWindow \"Lent\", \"-1\", \"-1\", \"Web\", \"\""));
    ASSERT_TRUE(WaitUntil([classic] { return classic->Browser() && classic->window() != classic->parentWidget(); }));
    classic->window()->activateWindow();
    classic->FocusDocument();
    ASSERT_TRUE(WaitUntil([classic] {
        return classic->Browser() && classic->Browser()->isAncestorOf(QApplication::focusWidget());
    }));
    // The widget is asked for again, since the one found before the browser moved need not be the
    // one that has the focus now.
    focus = QApplication::focusWidget();
    QApplication::sendEvent(focus, &press);
    QApplication::sendEvent(focus, &release);
    // The button stayed behind in the main window, so a second click means that the key was passed
    // on from the custom window.
    EXPECT_TRUE(WaitUntil([&clicks] { return clicks == 2; }));
    RunScript(QStringLiteral("CloseCustomWindow \"\""));

    // A designer test run: library names stay as written, tool-bar pictures come from its folder.
    const quint8 savedMode = RunMode;
    // RunMode and TestFileFolder are global and outlive this test, so both are saved here and put
    // back before it ends.
    const QString savedFolder = TestFileFolder;
    RunMode = 2;
    TestFileFolder = QStringLiteral("/designer/res/");
    classic->SetURL(QStringLiteral("second.htm"));
    EXPECT_EQ(classic->URL(), QStringLiteral("second.htm"));
    EXPECT_EQ(ToolBarImageName(QStringLiteral("BrowserPrevBtn.png")), QStringLiteral("/designer/res/BrowserPrevBtn.png"));
    EXPECT_EQ(NormalizeBrowserURL(QStringLiteral("second.htm")), QStringLiteral("second.htm"));
    RunMode = savedMode;
    TestFileFolder = savedFolder;
    // The same name gets its prefix again: the run mode is looked at on each call and not
    // remembered.
    EXPECT_EQ(NormalizeBrowserURL(QStringLiteral("second.htm")), QStringLiteral("vellora-ie:second.htm"));
}

// Packs a publication with the kvpack tool, its browser described in a JSON model, then opens the
// result and lets page and publication talk. A faulty model must leave no file behind.
TEST(WebView2, KvpacksModelOptionPacksAModernBrowserThatTalksWithItsLibraryPage)
{
    testsupport::TempDir src;
    const QString text = src.write(QStringLiteral("pub.txt"), "TITLE=Packed\nSCREENWIDTH=700\nSCREENHEIGHT=300\n"
                                                              "NEWPAGE=One\nNEWPAGE=Talk\n");
    const QString page = src.write(QStringLiteral("talk.htm"),
        Page("Talk", "<script>chrome.webview.addEventListener('message', function(e) { window.got = e.data; });</script>"));
    // The raw string leaves the escapes to the JSON reader: "web\\talk.htm" becomes web\talk.htm,
    // the name under which the page is packed, and \r\n becomes the line break between the two
    // actions.
    const QString model = src.write(QStringLiteral("model.json"), R"({"objects": [
        {"type": "WEB2", "name": "Web2", "page": "Talk", "properties": {
            "Left": 12, "Top": 14, "Width": 300, "Height": 200, "InitialURL": "web\\talk.htm",
            "AllowWebMessages": true, "AllowedMessageOrigins": "vellora-ie:", "MessageVariable": "Msg",
            "MessageTypeVariable": "MsgType",
            "MessageReceivedAction": "SetVar \"Note\", \"got [Msg]\"\r\nBrowserV2PostMessage \"Web2\", \"back: [Msg]\""}}]})");
    const QString kvpack = QStringLiteral(KAVORIN_TOOLS_DIR "/kvpack");
    // The tool needs a file to use as the player; 500 bytes of 'P' are enough, as the test reads
    // the packed file and does not start it.
    const QString player = src.write(QStringLiteral("player"), QByteArray(500, 'P'));
    const auto pack = [&](const QString& Model, const QString& Out) {
        return testsupport::runProcess(kvpack, { QStringLiteral("--player"), player, QStringLiteral("--out"), Out,
            QStringLiteral("--pub"), text, QStringLiteral("--model"), Model, QStringLiteral("--compress"),
            QStringLiteral("--file"), QStringLiteral("web\\talk.htm=") + page });
    };

    // The fixture hands over the path where it expects the publication, and kvpack writes it
    // there. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
    // returns a value.
    TWorkFormFixture f([&](const QString& Path) {
        const testsupport::ProcessResult packed = pack(model, Path);
        EXPECT_EQ(packed.exitCode, 0) << packed.standardError.constData();
        return Path;
    });
    TVelloraWebBrowserV2* b = Modern(f);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->geometry(), QRect(12, 14, 300, 200));
    EXPECT_TRUE(b->AllowWebMessages());
    f.form->show();
    f.form->Page_Goto(2, true);
    // No navigation is asked for: the page comes from InitialURL in the model.
    ASSERT_TRUE(WaitUntil([b] { return b->Ready() && b->CurrentTitle() == QStringLiteral("Talk"); }));
    ASSERT_TRUE(WaitUntil([b] { return InPage(b->Browser()->page(), QStringLiteral("!!window.chrome.webview")).toBool(); }));

    // The page posts, the publication's script takes the text and posts an answer back.
    InPage(b->Browser()->page(), QStringLiteral("chrome.webview.postMessage('hi')"));
    // The text goes round in full: "hi" is put in Msg, the script sets Note to "got hi" and posts
    // "back: hi", which the page keeps in window.got.
    EXPECT_TRUE(WaitUntil([] { return Var("Note") == QStringLiteral("got hi"); }));
    EXPECT_EQ(Var("MsgType"), QStringLiteral("String"));
    EXPECT_TRUE(WaitUntil([b] {
        return InPage(b->Browser()->page(), QStringLiteral("window.got")).toString() == QStringLiteral("back: hi");
    }));

    // A description at fault packs nothing and says where.
    const QString bad = src.write(QStringLiteral("bad.json"), R"({"objects": [{"type": "WEB2", "name": "W", "page": "Nowhere"}]})");
    const testsupport::ProcessResult refused = pack(bad, src.file(QStringLiteral("bad")));
    EXPECT_NE(refused.exitCode, 0);
    // The message names the model file, the object by its place counted from 1 and by its name,
    // and the page that could not be found.
    EXPECT_TRUE(refused.standardError.contains("bad.json: object 1 (\"W\"): the publication has no page \"Nowhere\""))
        << refused.standardError.constData();
    EXPECT_FALSE(QFileInfo::exists(src.file(QStringLiteral("bad"))));
}

// Puts two modern browsers and a classic one on the same page, all showing listen.htm, and checks
// that page state, incoming messages and outgoing messages stay with the browser they belong to.
TEST(WebView2, TwoBrowsersKeepTheirMessagesVariablesScriptsAndPagesApart)
{
    // Every page records what reaches it, through the modern bridge or as a window message.
    const QByteArray listen = Page("Listen", "<script>window.got = [];"
                                             "if (window.chrome && chrome.webview) chrome.webview.addEventListener("
                                             "'message', function(e) { window.got.push(e.data); });"
                                             "window.addEventListener('message', function(e) { window.got.push(e.data); });"
                                             "</script>");
    testsupport::PublicationBuilder builder = Fixture("OBJECTTYPE=25\nNAME=Web3\nX=340\nY=10\nW=300\nH=120\n"
                                                      "OBJECTTYPE=14\nNAME=Web\nX=340\nY=140\nW=300\nH=120\n"
                                                      "FILENAME=listen.htm\nTITLEVARNAME=ClassicTitle\n");
    builder.add(QStringLiteral("listen.htm"), listen);
    TWorkFormFixture f(builder);
    TVelloraWebBrowserV2* two = Modern(f);
    auto* three = qobject_cast<TVelloraWebBrowserV2*>(f.form->FindObj(QStringLiteral("Web3")));
    auto* classic = qobject_cast<TVelloraWebBrowser*>(f.form->FindObj(QStringLiteral("Web")));
    ASSERT_TRUE(two && three && classic);
    // Gives both browsers the same settings but variables of their own. For "2" the script reads
    // SetVar "Log2" "[Log2]|[Msg2]", so a message taken by the wrong browser would show in the
    // other log.
    for (auto [b, n] : { std::pair { two, "2" }, std::pair { three, "3" } }) {
        b->InitialURL = QStringLiteral("listen.htm");
        b->SetAllowWebMessages(true);
        b->AllowedMessageOrigins = QStringLiteral("vellora-ie:");
        b->MessageVariable = QStringLiteral("Msg") + QLatin1String(n);
        b->MessageReceivedAction = QStringLiteral("SetVar \"Log%1\" \"[Log%1]|[Msg%1]\"").arg(QLatin1String(n));
    }
    ASSERT_TRUE(ShowModern(f));
    const auto loaded = [](QWebEnginePage* P) {
        // window.got is an array as soon as the page's own script has run; before that, a message
        // sent to the page would find no listener.
        return WaitUntil([P] { return InPage(P, QStringLiteral("Array.isArray(window.got)")).toBool(); });
    };
    // ShowModern waited for Web2 only, so the other two browsers need waits of their own.
    ASSERT_TRUE(WaitUntil([three] { return three->Ready(); }));
    ASSERT_TRUE(WaitUntil([] { return Var("ClassicTitle") == QStringLiteral("Listen"); }));
    QWebEnginePage* p2 = two->Browser()->page();
    QWebEnginePage* p3 = three->Browser()->page();
    QWebEnginePage* pc = classic->Browser()->page();
    ASSERT_TRUE(loaded(p2) && loaded(p3) && loaded(pc));
    ASSERT_TRUE(WaitUntil([p3] { return InPage(p3, QStringLiteral("!!window.chrome.webview")).toBool(); }));
    // Reads the whole list as one text, so that an extra message shows as well as a missing one.
    const auto got = [](QWebEnginePage* P) { return InPage(P, QStringLiteral("JSON.stringify(window.got)")).toString(); };

    // Page state: what one page's script sets stays in that page.
    InPage(p2, QStringLiteral("window.mine = 'two'"));
    EXPECT_EQ(InPage(p3, QStringLiteral("typeof window.mine")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(InPage(pc, QStringLiteral("typeof window.mine")).toString(), QStringLiteral("undefined"));
    RunScript(QStringLiteral("BrowserV2ExecScript \"Web3\" \"typeof window.mine\" \"R3\""));
    // Here the page's answer is the string undefined, written as JSON and therefore in quotation
    // marks.
    EXPECT_TRUE(WaitUntil([] { return Var("R3") == QStringLiteral("\"undefined\""); }));

    // From a page: only its own browser's variables and script.
    InPage(p2, QStringLiteral("chrome.webview.postMessage('from two')"));
    EXPECT_TRUE(WaitUntil([] { return Var("Log2") == QStringLiteral("|from two"); }));
    InPage(p3, QStringLiteral("chrome.webview.postMessage('from three')"));
    EXPECT_TRUE(WaitUntil([] { return Var("Log3") == QStringLiteral("|from three"); }));
    // window.postMessage speaks to the page's own listener and not to the publication. FromClassic
    // is set after it and tells when the script's calls have come through.
    InPage(pc, QStringLiteral("window.postMessage('classic', '*'); external.vlSetVar('FromClassic', 'yes')"));
    EXPECT_TRUE(WaitUntil([] { return Var("FromClassic") == QStringLiteral("yes"); }));
    // Leaves time for a message that went astray to show up before both logs are compared in full.
    LetEventsIn(300);
    EXPECT_EQ(Var("Log2"), QStringLiteral("|from two"));
    EXPECT_EQ(Var("Log3"), QStringLiteral("|from three"));
    EXPECT_EQ(Var("Msg2"), QStringLiteral("from two"));
    EXPECT_EQ(Var("Msg3"), QStringLiteral("from three"));

    // To a page: only that page hears it.
    RunScript(QStringLiteral("BrowserV2PostMessage \"Web2\" \"to two\"\nBrowserV2PostJSON \"Web3\" \"[3]\""));
    EXPECT_TRUE(WaitUntil([&] { return got(p2) == QStringLiteral("[\"to two\"]"); }));
    // The JSON arrives as an array and is pushed as one entry, hence the double brackets; the text
    // for Web2 is an entry in quotation marks.
    EXPECT_TRUE(WaitUntil([&] { return got(p3) == QStringLiteral("[[3]]"); }));
    LetEventsIn(300);
    EXPECT_EQ(got(p2), QStringLiteral("[\"to two\"]"));
    // The classic page holds just the message it sent to itself, so neither of the two sent to the
    // modern browsers reached it.
    EXPECT_EQ(got(pc), QStringLiteral("[\"classic\"]"));
}

// The page keys turn the publication's pages while a page of either browser has the focus:
// the window sees them before the page does.
TEST(WebView2, PageKeysTurnPagesFromAFocusedWebPage)
{
    // The third page gives Page Down somewhere to go from page 2, as page 1 does for Page Up.
    TWorkFormFixture f(Fixture("OBJECTTYPE=14\nNAME=Web\nX=340\nY=10\nW=320\nH=240\nFILENAME=start.htm\n"
                               "NEWPAGE=Three\n"));
    auto* classic = qobject_cast<TVelloraWebBrowser*>(f.form->FindObj(QStringLiteral("Web")));
    ASSERT_TRUE(classic);
    TVelloraWebBrowserV2* modern = ShowModern(f);
    ASSERT_TRUE(modern);
    f.form->PageList->show();
    f.form->activateWindow();
    // Without an active window no widget has the keyboard focus, and the keys below would have no
    // receiver.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.form.get()));
    // Both helpers ask for Browser() anew on each call, because turning the page takes the control
    // away and coming back makes another.
    const auto focusClassic = [classic]() -> QWidget* {
        classic->FocusDocument();
        return classic->Browser();
    };
    const auto focusModern = [modern]() -> QWidget* {
        modern->FocusBrowser();
        return modern->Browser();
    };
    for (const std::function<QWidget*()>& focusPage : { std::function<QWidget*()>(focusClassic),
             std::function<QWidget*()>(focusModern) })
        for (const Qt::Key key : { Qt::Key_PageDown, Qt::Key_PageUp }) {
            // Each round ends on page 3 or page 1, so the next must first return to page 2, where
            // the browsers are.
            if (f.page() != 2)
                f.form->Page_Goto(2, true);
            ASSERT_TRUE(WaitUntil([&] { return classic->Browser() && modern->Ready(); }));
            // The focus is asked for again on every try until it has landed inside the view, as a
            // single request may come too early.
            ASSERT_TRUE(WaitUntil([&] { return focusPage()->isAncestorOf(QApplication::focusWidget()); })) << key;
            QTest::keyClick(QApplication::focusWidget(), key);
            // From page 2, Page Down must lead to page 3 and Page Up to page 1.
            EXPECT_TRUE(WaitUntil([&] { return f.page() == (key == Qt::Key_PageDown ? 3 : 1); })) << key;
        }
}

// Checks that going to the blank page sets the URL variable and runs the script before navigation
// exactly once, whatever the browser showed before.
TEST(WebView2, TheBlankPageIsANavigationLikeAnyOther)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowserV2* b = Modern(f);
    ASSERT_TRUE(b);
    b->URLVariable = QStringLiteral("Url");
    b->BeforeNavigateAction = QStringLiteral("SetVar \"Before\" \"[Before]+\"");
    ASSERT_TRUE(ShowModern(f));
    // The order matters: the second address asks for the blank page while it is already shown, and
    // the last one comes to it from a library page.
    for (const char* blank : { "", "about:blank", "start.htm", "about:blank" }) {
        // Both variables are emptied in every round, so the values waited for cannot be left over
        // from the round before.
        SetVariable(QStringLiteral("Before"), QString());
        SetVariable(QStringLiteral("Url"), QString());
        RunScript(QStringLiteral("BrowserV2GoTo \"Web2\" \"%1\"").arg(QLatin1String(blank)));
        // An empty address also stands for the blank page, so only start.htm expects a library
        // address.
        const QString expected = *blank && qstrcmp(blank, "about:blank") != 0 ? QStringLiteral("vellora-ie:start.htm")
                                                                               : QStringLiteral("about:blank");
        EXPECT_TRUE(WaitUntil([&expected] { return Var("Url") == expected; }, 15000)) << blank;
        EXPECT_TRUE(WaitUntil([b] { return b->CurrentURL() == QStringLiteral("about:blank")
                                       || b->CurrentURL().startsWith(QStringLiteral("vellora-ie:")); }));
        // A second run of the script could come late, so time passes before the "+" are counted;
        // two runs would give "++".
        LetEventsIn(500);
        EXPECT_EQ(Var("Before"), QStringLiteral("+")) << blank;
    }
}
