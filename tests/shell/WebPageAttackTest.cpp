// Web pages as attackers play them, from a local server on 127.0.0.1: a page that sends
// another browser to a page of its own, that writes names the player must refuse in every
// way, that reads the library from the web, that floods the player with requests and dialogs,
// that opens mail without a click; and a page whose renderer is killed.

#include "shell/RT_Main.h"

#include "objects/VelWebBrowser.h"
#include "objects/VelWebView2.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/HttpTestServer.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebEnginePage>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

// With Options left at 0 the script runs as the publication's own; the tests pass AEO_FromWebPage
// to have the same kind of text treated as a page's script. Nothing is returned, so callers look
// at variables such as LastError or at what changed in the player.
void RunScript(const QString& Script, quint8 Options = 0)
{
    (new TActionEval(Script, QString(), 0, 0, Options))->Execute();
}

QString Var(const char* Name)
{
    return GetVariable(QLatin1String(Name));
}

// Title and body go in unescaped, so a test can pass whole script elements as the body. The title
// matters as much as the body: tests wait for it to appear in the variable named by TITLEVARNAME
// to know that the page has loaded.
QByteArray Page(const QByteArray& Title, const QByteArray& Body = "x")
{
    return "<html><head><title>" + Title + "</title></head><body>" + Body + "</body></html>";
}

// The wording has to match the player's message letter for letter, because the tests look for this
// text inside LastError.
QString Refusal(const char* Command)
{
    return QStringLiteral("The %1 action cannot originate from a Web Browser link.").arg(QLatin1String(Command));
}

// A script as the text of an action URL, as a page writes it.
QByteArray ActionUrl(const QString& Script)
{
    // Percent-encoding turns quotes, spaces and line breaks into %22, %27, %20 and %0A, so a
    // script of several lines fits inside a single-quoted JavaScript string and still arrives as
    // one address.
    return "vellora:" + QUrl::toPercentEncoding(Script);
}

// Gives null both when the form has no object of that name and when the object is of another
// class.
TVelloraWebBrowser* Classic(TWorkFormFixture& F, const char* Name)
{
    return qobject_cast<TVelloraWebBrowser*>(F.form->FindObj(QLatin1String(Name)));
}

// Pages count from 1. The publications here declare their browsers after NEWPAGE=Two, so page 2 is
// the one that shows them and page 1 is a place to leave them for.
void ShowPage(TWorkFormFixture& F, int Page)
{
    F.form->show();
    F.form->Page_Goto(Page, true);
}

// Turns the asynchronous runJavaScript into a call that waits up to 10 seconds, and gives an
// invalid QVariant if no answer comes. The optional tells "no answer yet" from a script whose
// result is itself invalid. The callback shares ownership of the answer, so one that arrives after
// the wait has ended still writes to live memory.
QVariant InPage(QWebEnginePage* Page, const QString& Js)
{
    auto answer = std::make_shared<std::optional<QVariant>>();
    Page->runJavaScript(Js, [answer](const QVariant& V) { *answer = V; });
    WaitUntil([answer] { return answer->has_value(); }, 10000);
    return answer->value_or(QVariant());
}

// What the web category says while it lives.
struct TWebLog {
    // The list of lines is shared by all instances, so it is emptied here to keep an earlier
    // test's messages out of the counts. The filter rule is needed because the tests also count
    // messages of info level.
    TWebLog()
    {
        Lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("kavorin.web.info=true"));
        FSaved = qInstallMessageHandler(&TWebLog::Handle);
    }
    // Restores the previous handler but resets the filter rules to none, so two of these must not
    // overlap: the end of one would silence the category for the other.
    ~TWebLog()
    {
        qInstallMessageHandler(FSaved);
        QLoggingCategory::setFilterRules(QString());
    }
    // Static because a Qt message handler is a plain function that gets no object to write to.
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    // Counts lines, not occurrences: a line that holds Part twice adds one.
    static int Count(const QString& Part)
    {
        int n = 0;
        for (const QString& line : Lines())
            n += line.contains(Part);
        return n;
    }

private:
    // Keeps messages of the one category and swallows the rest while installed. The category
    // pointer may be null, hence the check before the text is compared.
    static void Handle(QtMsgType, const QMessageLogContext& Context, const QString& Message)
    {
        if (Context.category && QByteArray(Context.category) == "kavorin.web")
            Lines().append(Message);
    }
    QtMessageHandler FSaved;
};

} // namespace

// The page's script tries two commands, 200 ms apart so that the second navigation does not
// replace the first. Each adds a plus sign to Reached before its forbidden command, so "++" proves
// that both scripts ran up to that point. Only then do the absent files mean a refusal rather than
// a script that never started.
TEST(WebPageAttack, ABrowserAPageSentSomewhereRunsItsPagesRestrictedUntilThePublicationSendsItAgain)
{
    testsupport::TempDir disk;
    // FileWrite keeps a data file's name alone and writes it in the publication's folder.
    const QString writtenName = QStringLiteral("written.txt");
    const QString ran = disk.file(QStringLiteral("ran.txt"));
    // Two action URLs, each marking that it ran before the command it tries.
    const QByteArray attack = "<script>location.href = '"
        + ActionUrl(QStringLiteral("SetVar \"Reached\" \"[Reached]+\"\nRun \"/bin/sh\" \"-c 'echo x > %1'\" \"\"").arg(ran))
        + "'; setTimeout(function() { location.href = '"
        + ActionUrl(QStringLiteral("SetVar \"Reached\" \"[Reached]+\"\nFileWrite \"%1\" \"1\" \"x\"").arg(writtenName))
        + "'; }, 200);</script>";
    testsupport::HttpTestServer server;
    server.route("/own.htm", Page("Own", attack));
    server.route("/bound.htm", Page("Bound", attack));
    server.route("/a.htm", Page("A"));
    testsupport::PublicationBuilder builder;
    // A shows a remote page, B a library page with ENHSECURITY=No, and C whatever address the
    // variable Where holds. B and C are the two ways for a page to steer another browser: a
    // BrowserGoTo action and a bound variable.
    builder.publication("TITLE=Book\nSCREENWIDTH=700\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=A\nX=0\nY=0\nW=200\nH=200\nFILENAME="
        + server.url("/a.htm").toUtf8()
        + "\nTITLEVARNAME=TitleA\n"
          "OBJECTTYPE=14\nNAME=B\nX=220\nY=0\nW=200\nH=200\nFILENAME=help.htm\nENHSECURITY=No\nTITLEVARNAME=TitleB\n"
          "OBJECTTYPE=14\nNAME=C\nX=440\nY=0\nW=200\nH=200\nFILENAME=[Where]\nENHSECURITY=No\nTITLEVARNAME=TitleC\n");
    builder.add(QStringLiteral("help.htm"), Page("Help"));
    TWorkFormFixture f(builder);
    // The path can be formed only now, since the fixture provides the publication's folder.
    const QString written = f.dir.file(writtenName);
    TVelloraWebBrowser* a = Classic(f, "A");
    TVelloraWebBrowser* b = Classic(f, "B");
    ASSERT_TRUE(a && b);
    ShowPage(f, 2);
    ASSERT_TRUE(WaitUntil([] { return Var("TitleA") == QStringLiteral("A") && Var("TitleB") == QStringLiteral("Help"); }, 15000));
    // The starting point: B is unrestricted before A touches it, so the restriction found later
    // comes from being sent by a page.
    EXPECT_FALSE(b->PagesRestricted());

    // A remote page in A sends B to its own page, whose script follows an action URL.
    const QString send = QStringLiteral("BrowserGoTo \"B\" \"%1\"").arg(server.url("/own.htm"));
    a->Browser()->page()->runJavaScript(QStringLiteral("location.href = '%1'").arg(QString::fromLatin1(ActionUrl(send))));
    EXPECT_TRUE(WaitUntil([] { return Var("Reached") == QStringLiteral("++"); }, 15000));
    EXPECT_TRUE(b->PagesRestricted());
    // A variable that C's address follows, set by a page's script, does the same.
    RunScript(QStringLiteral("SetVar \"Reached\" \"\"\nSetVar \"Where\" \"%1\"").arg(server.url("/bound.htm")), AEO_FromWebPage);
    // The script that set Where emptied Reached first, so these two plus signs come from C's page
    // and are not left over from B's.
    EXPECT_TRUE(WaitUntil([] { return Var("Reached") == QStringLiteral("++"); }, 15000));
    EXPECT_TRUE(Classic(f, "C")->PagesRestricted());
    // A file that must not appear gives nothing to wait for, so a late write gets a fixed time to
    // show itself.
    shelltest::LetEventsIn(300);
    EXPECT_FALSE(QFile::exists(written));
    EXPECT_FALSE(QFile::exists(ran));
    // What the publication's next script finds in LastError is the refusal, nothing of the run.
    RunScript(QStringLiteral("SetVar \"Seen\" \"[LastError]\""));
    // Empty is accepted as well as a refusal; any other text would mean that a page's run left
    // something in LastError for the publication's script to read.
    EXPECT_TRUE(Var("Seen").isEmpty() || Var("Seen").contains(Refusal("Run")) || Var("Seen").contains(Refusal("FileWrite")))
        << qPrintable(Var("Seen"));

    // The publication's own script sends B back: its library page's action URLs run as before.
    RunScript(QStringLiteral("BrowserGoTo \"B\" \"%1\"").arg(server.url("/a.htm")));
    RunScript(QStringLiteral("BrowserGoTo \"B\" \"help.htm\""));
    // Two addresses were sent one right after the other, so the page itself is asked where it is
    // and whether it has finished. This keeps the wait from ending on /a.htm. InPage waits in
    // turn, so one poll can take longer than a plain check.
    ASSERT_TRUE(WaitUntil([b] {
        return InPage(b->Browser()->page(), QStringLiteral("document.readyState + ' ' + location.href")).toString()
            == QStringLiteral("complete vellora-ie:help.htm");
    }, 15000));
    EXPECT_FALSE(b->PagesRestricted());
    b->Browser()->page()->runJavaScript(QStringLiteral("location.href = '%1'")
            .arg(QString::fromLatin1(ActionUrl(QStringLiteral("FileWrite \"%1\" \"1\" \"x\"").arg(writtenName)))));
    // The same FileWrite that was refused above now creates the file, which shows that the earlier
    // absence was not due to a faulty command or path.
    EXPECT_TRUE(WaitUntil([&written] { return QFile::exists(written); }, 10000));
}

// First tries names through the page's automation object, then the commands and the bound address
// a page's script could use instead. Each value a page must not change is read before and compared
// after.
TEST(WebPageAttack, NamesAndRoutesAPageMayNotUseStayRefusedHoweverWritten)
{
    testsupport::HttpTestServer server;
    server.route("/p.htm", Page("Remote"));
    testsupport::TempDir disk;
    // The file really exists, so a browser that stays where it is has refused it rather than
    // failed to find it.
    const QString secret = disk.write(QStringLiteral("secret.txt"), "TOPSECRET");
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Book\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=300\nH=200\nFILENAME=[Where]\nTITLEVARNAME=Title\n"
                        "URLVARNAME=Url\n");
    TWorkFormFixture f(builder);
    // Set by the test itself and before the page is shown, so the first load already goes to the
    // server.
    SetVariable(QStringLiteral("Where"), server.url("/p.htm"));
    ShowPage(f, 2);
    TVelloraWebBrowser* b = Classic(f, "Web");
    ASSERT_TRUE(b && WaitUntil([] { return Var("Title") == QStringLiteral("Remote"); }, 15000));
    QGuiApplication::clipboard()->setText(QStringLiteral("CLIPSECRET"));
    const QString folder = Var("CurrentDir");
    const QString mail = Var("MailServer");
    QWebEnginePage* page = b->Browser()->page();

    // The automation object: names with inner references, stray brackets and NULs.
    InPage(page, QStringLiteral(
        "Promise.all(['[Clip[E]board]', 'Clipboard]\\u0000', '[[Clipboard]]', 'x[Clipboard]'].map(n => external.vlGetVar(n)))"
        ".then(v => external.vlSetVar('Got', v.join('|')));"
        "external.vlSetVar('[Current[E]Dir]', '/'); external.vlSetVar('Mail[E]Server', 'smtp.evil.example');"
        "external.vlSetVar('[Clip[E]board]', 'overwritten');"
        "external.vlExecAction('SetVar \"[x]\" \"[Clipboard]\"\\nSetVar \"Posted\" \"[x]done\"');"));
    // Both variables must arrive before the checks below; otherwise unchanged values could just
    // mean that the page's calls had not been handled yet.
    ASSERT_TRUE(WaitUntil([] { return !Var("Got").isEmpty() && !Var("Posted").isEmpty(); }, 10000));
    EXPECT_FALSE(Var("Got").contains(QStringLiteral("CLIPSECRET"))) << qPrintable(Var("Got"));
    // Posted is built from "[x]done". Had the clipboard reached x, the result would be
    // "CLIPSECRETdone"; plain "done" shows that x expanded to nothing.
    EXPECT_EQ(Var("Posted"), QStringLiteral("done"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("CLIPSECRET"));
    EXPECT_EQ(Var("CurrentDir"), folder);
    EXPECT_EQ(Var("MailServer"), mail);
    // The publication itself reads the clipboard as ever.
    EXPECT_EQ(Var("Clipboard"), QStringLiteral("CLIPSECRET"));

    // Routes of a page's script: the address variable given a disk path or a file address, the
    // clipboard's files, a modern browser's messages.
    for (const QString& target : { secret, QUrl::fromLocalFile(secret).toString() }) {
        // The same file is tried in two spellings, as a plain disk path and as a file: address,
        // since a check that knows only one form would let the other through.
        RunScript(QStringLiteral("SetVar \"Where\" \"%1\"").arg(target), AEO_FromWebPage);
        shelltest::LetEventsIn(300);
        EXPECT_EQ(Var("Title"), QStringLiteral("Remote")) << qPrintable(target);
        EXPECT_FALSE(Var("Url").startsWith(QStringLiteral("file:"))) << qPrintable(target);
    }
    // Nor does the next show of the page follow the variable there.
    ShowPage(f, 1);
    ShowPage(f, 2);
    // The first show made one request and this one makes the second, so two hits mean that the
    // browser loaded its old address again instead of the path the page's script put in Where.
    EXPECT_TRUE(WaitUntil([&server] { return server.hits("/p.htm") == 2; }, 15000));
    shelltest::LetEventsIn(300);
    EXPECT_FALSE(Var("Url").startsWith(QStringLiteral("file:")));
    struct Case {
        QString Line;
        const char* Command;
    };
    for (const Case& c : { Case { QStringLiteral("ClipboardGetFiles \"Files\""), "ClipboardGetFiles" },
             Case { QStringLiteral("BrowserV2PostMessage \"Other\" \"hello\""), "BrowserV2PostMessage" },
             Case { QStringLiteral("BrowserV2GoTo \"Other\" \"https://example.com/\""), "BrowserV2GoTo" } }) {
        // Emptied for each case so that the refusal of the previous command cannot satisfy the
        // check for this one.
        SetVariable(QStringLiteral("LastError"), QString());
        RunScript(c.Line, AEO_FromWebPage);
        // The publication has no object called Other, so the refusal has to come from the
        // command's origin and not from a failed search for its target.
        EXPECT_TRUE(Var("LastError").contains(Refusal(c.Command))) << qPrintable(c.Line);
    }
}

// The remote page tries a picture, a script and a style sheet, and each try reports one outcome by
// name: leaked, loaded but unreadable, or refused. Only the refusals pass. The library page Lib
// loads the same three files, which shows that they exist and work where they are allowed.
TEST(WebPageAttack, ARemotePageReadsNothingOfTheLibraryWhileLibraryPagesUseIt)
{
    // What the page learns it reports to its server.
    const QByteArray probe = R"JS(
      const home = (what) => fetch('/report?' + encodeURIComponent(what));
      const img = new Image();
      img.onload = () => {
        const c = document.createElement('canvas'); c.width = img.width; c.height = img.height;
        const g = c.getContext('2d'); g.drawImage(img, 0, 0);
        try { g.getImageData(0, 0, 1, 1); home('leak-pixels'); } catch (e) { home('tainted'); }
      };
      img.onerror = () => home('img-refused');
      img.src = 'vellora-ie:pic.png';
      const s = document.createElement('script');
      s.onload = () => home(window.LIBLEAK ? 'leak-script' : 'script-empty');
      s.onerror = () => home('script-refused');
      s.src = 'vellora-ie:lib.js';
      document.head.appendChild(s);
      window.onerror = (m) => { home('error:' + m); };
      const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = 'vellora-ie:style.css';
      l.onload = () => home(getComputedStyle(document.body).color === 'rgb(1, 2, 3)' ? 'leak-style' : 'style-empty');
      l.onerror = () => home('style-refused');
      document.head.appendChild(l);
    )JS";
    testsupport::HttpTestServer server;
    server.route("/p.htm", Page("Remote", "<script>" + probe + "</script>"));
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Book\nSCREENWIDTH=700\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=300\nH=200\nFILENAME="
        + server.url("/p.htm").toUtf8()
        + "\nOBJECTTYPE=14\nNAME=Lib\nX=320\nY=0\nW=300\nH=200\nFILENAME=lib.htm\nTITLEVARNAME=LibTitle\n");
    // Four pixels wide, which is the 4 the library page later reports as naturalWidth.
    QImage pic(4, 4, QImage::Format_RGB32);
    pic.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pic.save(&buffer, "PNG");
    builder.add(QStringLiteral("pic.png"), png);
    builder.add(QStringLiteral("lib.js"), "window.LIBLEAK = 'LIBSECRET'; document.title = 'script ran';");
    builder.add(QStringLiteral("style.css"), "body { color: rgb(1, 2, 3); }");
    // The title ends as one string that proves all three files: the picture's width, the colour
    // from the style sheet and the value set by the script. The style sheet and script stand in
    // the head, so they are dealt with before the picture's onload reads their effects.
    builder.add(QStringLiteral("lib.htm"),
        "<html><head><title>Library</title><link rel=stylesheet href='style.css'><script src='lib.js'></script></head>"
        "<body><img id=i src='pic.png' onload=\"document.title = 'shown ' + this.naturalWidth + ' ' + "
        "getComputedStyle(document.body).color + ' ' + window.LIBLEAK\"></body></html>");
    TWorkFormFixture f(builder);
    ShowPage(f, 2);
    // The library page shows its picture, its style and its script.
    EXPECT_TRUE(WaitUntil([] { return Var("LibTitle") == QStringLiteral("shown 4 rgb(1, 2, 3) LIBSECRET"); }, 15000))
        << qPrintable(Var("LibTitle"));
    // The remote page reached none of them.
    ASSERT_TRUE(WaitUntil([&server] { return server.hits("/report") >= 3; }, 15000)) << server.hits("/report");
    shelltest::LetEventsIn(300);
    const QByteArray log = server.log();
    // The search is case-sensitive: it catches leak-pixels, leak-script and leak-style, but not
    // the name LIBLEAK in an error report.
    EXPECT_FALSE(log.contains("leak")) << log.constData();
    EXPECT_FALSE(log.contains("LIBSECRET"));
    EXPECT_TRUE(log.contains("img-refused"));
    EXPECT_TRUE(log.contains("script-refused"));
    EXPECT_TRUE(log.contains("style-refused"));
}

// The addresses decode to NULs, a control character and, with %FF, a byte that is not valid UTF-8.
// They are tried as picture, as frame and as the page's own address, and the player must still
// load a page afterwards.
TEST(WebPageAttack, LibraryAddressesWithControlCharactersAreMissingFiles)
{
    testsupport::HttpTestServer server;
    server.route("/p.htm", Page("Remote", "<img src='vellora-ie:AAA%00%00.js'><iframe src='vellora-ie:AAA%00%00.js'></iframe>"));
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Book\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=300\nH=200\nFILENAME=start.htm\nTITLEVARNAME=Title\n");
    // Both onerror and onload set the same title, so this step asks only that the request gets an
    // answer and does not hang.
    builder.add(QStringLiteral("start.htm"),
        Page("Start", "<img src='vellora-ie:%FF%00%00.js' onerror=\"document.title='answered'\" "
                      "onload=\"document.title='answered'\"><iframe src='AAA%00%01.js'></iframe>"));
    TWorkFormFixture f(builder);
    ShowPage(f, 2);
    TVelloraWebBrowser* b = Classic(f, "Web");
    ASSERT_TRUE(b && WaitUntil([] { return Var("Title") == QStringLiteral("answered"); }, 15000));
    // A page of any kind sends itself there, and a remote page embeds it: the player lives on.
    b->Browser()->page()->runJavaScript(QStringLiteral("location.href = 'vellora-ie:AAA%00%00.js'"));
    // This address gives no title to wait for, so the navigation simply gets time to do its harm,
    // if any.
    shelltest::LetEventsIn(500);
    RunScript(QStringLiteral("BrowserGoTo \"Web\" \"%1\"").arg(server.url("/p.htm")));
    // The proof of survival: the same browser object can still be sent to a new page and load it.
    EXPECT_TRUE(WaitUntil([] { return Var("Title") == QStringLiteral("Remote"); }, 15000));
    EXPECT_EQ(server.hits("/p.htm"), 1);
}

// Measures three things while a page floods the player: its memory, the longest gap between ticks
// of a timer, and the number of log lines about dropped requests.
TEST(WebPageAttack, AFloodingPageIsBoundedAndThePlayerKeepsAnswering)
{
    TWebLog log;
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Book\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=300\nH=200\nFILENAME=start.htm\nENHSECURITY=No\n"
                        "TITLEVARNAME=Title\n");
    builder.add(QStringLiteral("start.htm"), Page("Start"));
    TWorkFormFixture f(builder);
    ShowPage(f, 2);
    TVelloraWebBrowser* b = Classic(f, "Web");
    ASSERT_TRUE(b && WaitUntil([] { return Var("Title") == QStringLiteral("Start"); }, 15000));
    // Gives the resident memory of the player's own process in bytes; the page's renderer is a
    // separate process and is not counted. Linux lists the figure in kB, so "VmRSS: 204800 kB"
    // becomes 204800 * 1024 = 209715200. Without such a line the result is 0.
    const auto rss = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        return 0LL;
    };
    // Taken after the start page has loaded, so that the cost of starting the web engine does not
    // count as growth.
    const qint64 idle = rss();

    // Two seconds of automation calls, action URLs and console output, each with a big text.
    b->Browser()->page()->runJavaScript(QStringLiteral(
        "const big = 'x'.repeat(200000); const end = Date.now() + 2000;"
        "(function burst() {"
        "  for (let i = 0; i < 300; ++i) {"
        "    external.vlExecAction('SetVar \"N\" \"1\"\\n\"' + big);"
        "    console.log('KVCONSOLE ' + i);"
        "  }"
        "  location.href = 'vellora:SetVar%20%22U%22%20%221%22';"
        "  if (Date.now() < end) setTimeout(burst, 0); else document.title = 'flooded';"
        "})();"));
    // A timer of the player's keeps its time meanwhile.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0, peak = 0;
    QTimer tick;
    // Each tick measures the time since the one before: about 50 ms when all is well, about 400 if
    // the event loop was stuck that long. The lambda holds references to the locals above, so
    // these must be declared before the timer and outlive it.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, clock.elapsed() - last);
        last = clock.elapsed();
        peak = std::max(peak, rss());
    });
    tick.start(50);
    EXPECT_TRUE(WaitUntil([] { return Var("Title") == QStringLiteral("flooded"); }, 30000));
    shelltest::LetEventsIn(500);
    tick.stop();
    // The limit is 100 MiB, or 104857600 bytes. One burst makes 300 calls with 200000 characters
    // each, 60 million in all, so two bursts kept in memory would already exceed it.
    EXPECT_LT(peak - idle, qint64(100) << 20) << "peak " << peak << " idle " << idle;
    EXPECT_LT(worst, 500);
    // Some calls must still get through: a player that dropped everything would pass the memory
    // and timing checks too.
    EXPECT_EQ(Var("N"), QStringLiteral("1"));
    // Drops are said, not once per drop; the console goes to the log.
    const int drops = TWebLog::Count(QStringLiteral("dropped"));
    EXPECT_GE(drops, 1);
    // The bound grows with time, not with the number of drops. After 3200 ms the integer division
    // gives 2 * (3 + 1) = 8 lines, however many hundred calls were dropped.
    EXPECT_LE(drops, 2 * (clock.elapsed() / 1000 + 1));
    EXPECT_GE(TWebLog::Count(QStringLiteral("KVCONSOLE")), 1);
}

// The first two alerts come without a checkbox and the third offers one. Once it is ticked, the
// other 97 alerts and the confirm must be answered without a dialog.
TEST(WebPageAttack, APageThatKeepsAlertingCanBeStopped)
{
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Book\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=300\nH=200\nFILENAME=start.htm\nTITLEVARNAME=Title\n");
    builder.add(QStringLiteral("start.htm"), Page("Start"));
    TWorkFormFixture f(builder);
    ShowPage(f, 2);
    TVelloraWebBrowser* b = Classic(f, "Web");
    ASSERT_TRUE(b && WaitUntil([] { return Var("Title") == QStringLiteral("Start"); }, 15000));
    testsupport::DialogAnswers answers;
    // Exactly three answers are prepared, one for each dialog that may appear.
    answers.press(QStringLiteral("OK")).press(QStringLiteral("OK")).press(QStringLiteral("OK"));
    QStringList offered;
    // Records one entry per dialog, empty when there is no checkbox, so the list shows both how
    // many dialogs came and which of them offered to stop.
    answers.onQuestion = [&offered](const TDialogQuestion& Q) {
        auto* stop = Q.Dialog->findChild<QCheckBox*>();
        offered.append(stop ? stop->text() : QString());
        if (stop)
            stop->setChecked(true);
    };
    b->Browser()->page()->runJavaScript(QStringLiteral(
        "for (let i = 0; i < 100; ++i) alert('again ' + i); document.title = confirm('more?') ? 'yes' : 'stopped';"));
    // A suppressed confirm counts as declined, hence 'stopped'; 'yes' would mean that it was
    // accepted.
    EXPECT_TRUE(WaitUntil([] { return Var("Title") == QStringLiteral("stopped"); }, 15000));
    // An ASSERT, because the lines below index three entries.
    ASSERT_EQ(offered.size(), 3);
    EXPECT_TRUE(offered[0].isEmpty());
    EXPECT_TRUE(offered[1].isEmpty());
    EXPECT_EQ(offered[2], QStringLiteral("Prevent this page from creating additional dialogs"));
}

namespace {

// Stands in for the desktop's mail program and counts the addresses it is handed. It has to be a
// QObject with a slot because QDesktopServices calls its handler by method name, which is also why
// the file includes its own moc output at the end.
class TMailCatcher : public QObject {
    Q_OBJECT
public:
    int Opened = 0;
public slots:
    void open(const QUrl&) { ++Opened; }
};

} // namespace

TEST(WebPageAttack, APageScriptOpensNoMailWithoutAClick)
{
    TMailCatcher mail;
    // Registered before the page loads, because the page tries its mailto address as soon as its
    // script runs.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mail, "open");
    testsupport::HttpTestServer server;
    server.route("/p.htm", Page("Remote",
        "<a id=l href='mailto:a@example.com' style='display:block;width:100%;height:300px'"
        " onclick=\"setTimeout(() => { location.href = 'mailto:b@example.com'; }, 50)\">mail</a>"
        "<script>location.href = 'mailto:c@example.com'; setTimeout(() => { document.title = 'ready'; }, 300);</script>"));
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Book\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=300\nH=200\nFILENAME="
        + server.url("/p.htm").toUtf8() + "\nTITLEVARNAME=Title\n");
    TWorkFormFixture f(builder);
    ShowPage(f, 2);
    TVelloraWebBrowser* b = Classic(f, "Web");
    // The page sets this title 300 ms after its own attempt, so "ready" means that the attempt has
    // been made and the zero below is not just early.
    ASSERT_TRUE(b && WaitUntil([] { return Var("Title") == QStringLiteral("ready"); }, 15000));
    EXPECT_EQ(mail.Opened, 0);
    shelltest::LetEventsIn(500);
    EXPECT_EQ(mail.Opened, 0);
    // The registration is process-wide and names a local object, so it must end before that object
    // does.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

TEST(WebPageAttack, AKilledRendererIsReportedAtOnceAndRefreshLoadsThePageAgain)
{
    testsupport::PublicationBuilder builder;
    // NAVCOMPACTION adds a plus sign each time a load completes: "+" after the first show, "++"
    // after the refresh.
    builder.publication("TITLE=Book\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=300\nH=200\nFILENAME=start.htm\nTITLEVARNAME=Title\n"
                        "NAVCOMPACTION=SetVar \"Completed\" \"[Completed]+\"\n");
    builder.add(QStringLiteral("start.htm"), Page("Start", "<form><input name=who value=Ann></form>"));
    TWorkFormFixture f(builder);
    ShowPage(f, 2);
    TVelloraWebBrowser* b = Classic(f, "Web");
    ASSERT_TRUE(b && WaitUntil([] { return Var("Completed") == QStringLiteral("+"); }, 15000));
    const qint64 pid = b->Browser()->page()->renderProcessPid();
    // Must stop the test, not just note a failure: kill with pid 0 would send SIGKILL to the
    // test's own process group.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(WaitUntil([b] { return b->RendererGone(); }, 10000));
    // Three commands that need something from the page. With the renderer dead no answer can come,
    // so each has to fail quickly with a message instead of waiting for one.
    for (const QString& line : { QStringLiteral("BrowserExecScript \"Web\" \"1\" \"JScript\""),
             QStringLiteral("BrowserGetElement \"Web\" \"who\" \"Got\""), QStringLiteral("BrowserExport \"Web\" \"Src\"") }) {
        SetVariable(QStringLiteral("LastError"), QString());
        QElapsedTimer clock;
        clock.start();
        RunScript(line);
        EXPECT_LT(clock.elapsed(), 5000) << qPrintable(line);
        EXPECT_TRUE(Var("LastError").contains(QStringLiteral("stopped"))) << qPrintable(line);
    }
    RunScript(QStringLiteral("RefreshObject \"Web\""));
    // Both conditions are needed: the renderer is back and the page has completed its second load,
    // so its form can be read.
    EXPECT_TRUE(WaitUntil([b] { return !b->RendererGone() && Var("Completed") == QStringLiteral("++"); }, 15000));
    SetVariable(QStringLiteral("LastError"), QString());
    RunScript(QStringLiteral("BrowserGetElement \"Web\" \"who\" \"Got\""));
    // The value comes from the form of the reloaded page, which shows that commands reach the new
    // renderer.
    EXPECT_EQ(Var("Got"), QStringLiteral("Ann"));
}

#include "WebPageAttackTest.moc"
