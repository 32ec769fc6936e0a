// The classic web browser object in the player: library pages through the vellora-ie scheme,
// the variables that follow a page, action URLs, the before-navigate script, HTML from a
// text, the control's life with its page, its commands, and pop-ups trapped into floating
// web windows that close when their page closes them; remote pages from a local server that
// reach no file of the disk, no library entry and no other browser's document.

#include "shell/RT_Main.h"

#include "objects/VelButtons.h"
#include "objects/VelToolBar.h"
#include "objects/VelWebBrowser.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/PlayerSession.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/HttpTestServer.h"
#include "windows/WindowManager.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

// Runs a script to its end inside the test process; whatever it yields comes back through
// variables such as LastError. With Options at 0 it counts as the publication's own script, with
// AEO_FromWebPage as one that came from a web page, which is refused several commands.
void RunScript(const QString& Script, quint8 Options = 0)
{
    (new TActionEval(Script, QString(), 0, 0, Options))->Execute();
}

// The document is built without added line breaks or blanks, because some tests compare an
// exported source with this function's result character for character. The title matters most: it
// is what TitleIs waits for.
QByteArray Page(const QByteArray& Title, const QByteArray& Body = "x")
{
    return "<html><head><title>" + Title + "</title></head><body>" + Body + "</body></html>";
}

// Keys go to the browser, PageKeys to its page.
testsupport::PublicationBuilder Fixture(const QByteArray& Keys = "", const QByteArray& PageKeys = "")
{
    // The order of the pieces decides whom a key belongs to: PageKeys follows NEWPAGE=Two and so
    // applies to the second page, while Keys comes last and applies to the browser. A key repeated
    // in Keys takes the place of the one written here, as the test with
    // FILENAME=vellora-ie:[Which].htm relies on. Both texts must end with a line break when they
    // are not empty.
    testsupport::PublicationBuilder builder;
    // NAVCOMPACTION adds one "+" to Completed for each finished navigation, so the variable is a
    // counter: empty before the first document, "+" after it, "++" after a followed link.
    builder.publication("TITLE=My Book\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                        "NEWPAGE=One\nNEWPAGE=Two\n"
        + PageKeys
        + "OBJECTTYPE=14\nNAME=Web\nX=10\nY=10\nW=320\nH=240\nFILENAME=start.htm\n"
                        "URLVARNAME=Url\nTITLEVARNAME=Title\nVARNAME=Status\n"
                        "NAVCOMPACTION=SetVar \"Completed\" \"[Completed]+\"\n"
        + Keys);
    // The link has the id l so that a test can click it from a script. Its address is relative, so
    // it also shows that names resolve within the library.
    builder.add(QStringLiteral("start.htm"), Page("Start page", "<a id=l href='second.htm'>next</a>"));
    builder.add(QStringLiteral("second.htm"), Page("Second page"));
    builder.add(QStringLiteral("third.htm"), Page("Third page"));
    // Line breaks of two characters and a word in angle brackets: an export that went through the
    // engine's own rendering of plain text would change them.
    builder.add(QStringLiteral("notes.txt"), "line one\r\nline <two>\r\n");
    // The starting state the form test reads: M chosen of the two radio buttons, the boxes "a" and
    // the one without a value checked, C selected in a list that allows several.
    builder.add(QStringLiteral("form.htm"),
        Page("Form", "<form name=f><input name=who value=Ann>"
                     "<input type=radio name=size value=S><input type=radio name=size value=M checked>"
                     "<input type=checkbox name=opt value=a checked><input type=checkbox name=opt value=b>"
                     "<input type=checkbox name=opt checked>"
                     "<select name=pick multiple><option value=A>A</option><option value=B>B</option>"
                     "<option value=C selected>C</option></select><input type=file name=upload></form>"));
    return builder;
}

// The cast gives null when the page object is missing or of another class, so callers assert on
// the result. The object is found even before its page is shown; only its web control comes later.
TVelloraWebBrowser* Browser(TWorkFormFixture& F)
{
    return qobject_cast<TVelloraWebBrowser*>(F.form->FindObj(QStringLiteral("Web")));
}

// Shows page 2 and waits for the browser's first document.
TVelloraWebBrowser* ShowFirstPage(TWorkFormFixture& F)
{
    // Waits for the completion script, not for the title, so on return the first navigation is
    // over and Completed is set. The publication must therefore have the browser "Web" on page 2
    // with a NAVCOMPACTION that fills Completed. A timeout only records a failure here; the
    // pointer is still returned, and a null one skips the wait.
    F.form->show();
    F.form->Page_Goto(2, true);
    TVelloraWebBrowser* b = Browser(F);
    EXPECT_TRUE(b && WaitUntil([] { return !GetVariable(QStringLiteral("Completed")).isEmpty(); }));
    return b;
}

// The script runs in the engine later, not before this returns, so a caller must wait for an
// effect it can see, mostly a variable. ASSERT_TRUE leaves only this helper when there is no
// control; the test itself goes on.
void RunInPage(TVelloraWebBrowser& B, const QString& Js)
{
    ASSERT_TRUE(B.Browser());
    B.Browser()->page()->runJavaScript(Js);
}

// Polls the variable that TITLEVARNAME names, and gives false when the title does not come in
// time. A title that is already there passes at once, so each expected page needs a title
// different from the one before.
bool TitleIs(const QString& Title)
{
    return WaitUntil([&Title] { return GetVariable(QStringLiteral("Title")) == Title; });
}

} // namespace

TEST(WebBrowser, LibraryPageShowsWithItsVariablesAndTheControlLivesWithItsPage)
{
    TWorkFormFixture f(Fixture());
    // Taken without ShowFirstPage, because the state before the first show is what the next lines
    // check.
    TVelloraWebBrowser* b = Browser(f);
    ASSERT_TRUE(b);
    // Created without its control; the library name becomes a vellora-ie address.
    EXPECT_EQ(b->Browser(), nullptr);
    EXPECT_EQ(b->URL(), QStringLiteral("vellora-ie:start.htm"));
    ShowFirstPage(f);
    ASSERT_TRUE(b->Browser());
    EXPECT_TRUE(TitleIs(QStringLiteral("Start page")));
    // The variable receives the library name without its scheme, while URL() keeps the full
    // address.
    EXPECT_EQ(GetVariable(QStringLiteral("Url")), QStringLiteral("start.htm"));
    EXPECT_EQ(b->URL(), QStringLiteral("vellora-ie:start.htm"));

    // A link followed: the URL variable first, the title and the after-navigate script next.
    RunInPage(*b, QStringLiteral("document.getElementById('l').click()"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    // The first document left "+", the followed link adds the second sign. The completion script
    // may run after the title has arrived, hence a wait of its own.
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Completed")) == QStringLiteral("++"); }));
    EXPECT_EQ(GetVariable(QStringLiteral("Url")), QStringLiteral("second.htm"));

    // Leaving the page frees the control; a new address waits for the next show.
    f.form->Page_Goto(1, true);
    // Only the web control is gone; the object b belongs to the form and stays usable across page
    // changes.
    EXPECT_EQ(b->Browser(), nullptr);
    EXPECT_FALSE(b->URLOpen());
    // With no control to navigate, the command just stores the address. The next show makes a new
    // control and opens third.htm, not the FILENAME of the publication.
    RunScript(QStringLiteral("BrowserGoTo \"Web\", \"third.htm\""));
    EXPECT_EQ(b->URL(), QStringLiteral("vellora-ie:third.htm"));
    f.form->Page_Goto(2, true);
    ASSERT_TRUE(b->Browser());
    EXPECT_TRUE(TitleIs(QStringLiteral("Third page")));
}

TEST(WebBrowser, ActionUrlsRunTheirScriptsAndCancelTheNavigation)
{
    // The links carry their scripts percent-encoded: %20 is a blank and %22 a quotation mark, so
    // what follows the prefix decodes to SetVar "Hit" "one".
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    // Any case of the prefix; the script runs as one from a web page.
    RunInPage(*b, QStringLiteral("location.href = 'Vellora:SetVar%20%22Hit%22%20%22one%22'"));
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Hit")) == QStringLiteral("one"); }));
    // URLAction keeps the decoded script without its prefix.
    EXPECT_EQ(b->URLAction, QStringLiteral("SetVar \"Hit\" \"one\""));
    // The publication's title without its blanks is a prefix too.
    RunInPage(*b, QStringLiteral("location.href = 'MYBOOK:SetVar%20%22Hit%22%20%22two%22'"));
    // "My Book" loses its blank and is compared without regard to case, so MYBOOK: matches. The
    // value differs from the first link's, so that the wait cannot be met by the earlier run.
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Hit")) == QStringLiteral("two"); }));
    // Neither was navigated to.
    QCoreApplication::processEvents();
    EXPECT_EQ(GetVariable(QStringLiteral("Title")), QStringLiteral("Start page"));
    EXPECT_EQ(b->URL(), QStringLiteral("vellora-ie:start.htm"));
}

TEST(WebBrowser, BeforeNavigateScriptCancelsOrRewritesButNotTheFirstNavigation)
{
    // An address naming "second" is refused, one naming "third" taken elsewhere.
    TWorkFormFixture f(Fixture("OBJACTION=SetVar \"Checked\" \"[Checked]+\"\xC2\xB6"
                               "If \"[Url]\" \"=\" \"second.htm\"\xC2\xB6SetVar \"Url\" \"\"\xC2\xB6" "EndIf\xC2\xB6"
                               "If \"[Url]\" \"=\" \"third.htm\"\xC2\xB6SetVar \"Url\" \"second.htm\"\xC2\xB6"
                               "EndIf\n"));
    // In the script above, the bytes C2 B6 are the paragraph sign in UTF-8, which parts the lines
    // of a script held in one key. The literal is broken before EndIf because E is a hexadecimal
    // digit and would otherwise be read as part of the escape \xB6.
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    // The first document is already complete, yet the counter is empty: the before-navigate script
    // was not run for it.
    EXPECT_EQ(GetVariable(QStringLiteral("Checked")), QString());

    RunInPage(*b, QStringLiteral("location.href = 'second.htm'"));
    // The script finds the wanted address in Url. For second.htm it empties the variable, which
    // cancels the navigation; Checked shows that the script did run.
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Checked")) == QStringLiteral("+"); }));
    // That something does not happen cannot be polled for, so the events get a fixed time in which
    // a wrongly allowed page would show its title.
    shelltest::LetEventsIn(500);
    EXPECT_EQ(GetVariable(QStringLiteral("Title")), QStringLiteral("Start page"));

    RunInPage(*b, QStringLiteral("location.href = 'third.htm'"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    // One more sign, not two: the address the script put in place is not checked again. Had
    // second.htm gone through the script as well, its first condition would have emptied Url and
    // cancelled it.
    EXPECT_EQ(GetVariable(QStringLiteral("Checked")), QStringLiteral("++"));
}

TEST(WebBrowser, HtmlFromATextAndTheCommandsThatNeedTheControl)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = Browser(f);
    ASSERT_TRUE(b);
    // Without the control printing asks for a visible object.
    RunScript(QStringLiteral("BrowserPrint \"Web\", \"NoPrompt\""));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("Action requires visible object."));
    RunScript(QStringLiteral("GetObjectHandle \"Web\", \"Handle\""));
    // "0" is the answer while no control exists; after the page is shown the same command must
    // give something else.
    EXPECT_EQ(GetVariable(QStringLiteral("Handle")), QStringLiteral("0"));

    ShowFirstPage(f);
    RunScript(QStringLiteral("BrowserLoadFromStr \"Web\", \"<html><head><title>From text</title></head>|<body>y</body></html>\""));
    EXPECT_TRUE(TitleIs(QStringLiteral("From text")));
    // A document made from a text has no address of its own, so the variable shows the blank
    // page's. It may be set after the title, so it is waited for.
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Url")) == QStringLiteral("about:blank"); }));
    RunScript(QStringLiteral("GetObjectHandle \"Web\", \"Handle\""));
    EXPECT_NE(GetVariable(QStringLiteral("Handle")), QStringLiteral("0"));
    RunScript(QStringLiteral("BrowserGoTo \"Web\", \"second.htm\""));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    RunScript(QStringLiteral("BrowserBack \"Web\""));
    // The document made from the text is an entry of the history like any other, so going back
    // from second.htm brings it up again with its title.
    EXPECT_TRUE(TitleIs(QStringLiteral("From text")));
}

TEST(WebBrowser, ToolBarAndStatusBarComeAndGoWithTheirSettings)
{
    TWorkFormFixture f(Fixture("SHOWTOOLBAR=Yes\nSHOWSTATUSBAR=Yes\n"));
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    // Both bars are asserted before use, since the lines below reach through their pointers.
    ASSERT_TRUE(b->ToolBar() && b->StatusBar());
    // Pictures the library lacks give 20 x 20 buttons, side by side.
    EXPECT_EQ(b->ToolButton(4)->geometry(), QRect(60, 0, 20, 20));
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the control must
    // begin one row below it to touch the bar without overlapping.
    EXPECT_EQ(b->Browser()->geometry().top(), b->ToolBar()->geometry().bottom() + 1);
    EXPECT_EQ(b->StatusBar()->height(), 23);
    // Back becomes possible once a second document is shown.
    EXPECT_FALSE(b->ToolButton(1)->EnabledState());
    RunInPage(*b, QStringLiteral("document.getElementById('l').click()"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    // The button's state follows the engine's history, which may change only after the title is
    // known.
    EXPECT_TRUE(WaitUntil([b] { return b->ToolButton(1)->EnabledState(); }));

    // Calls the handler directly, as if the engine had reported a link under the mouse. The
    // variable loses the scheme of a library address, while Txt() keeps the text as it came.
    b->OnStatusTextChange(QStringLiteral("vellora-ie:pic.htm"));
    EXPECT_EQ(GetVariable(QStringLiteral("Status")), QStringLiteral("pic.htm"));
    EXPECT_EQ(b->Txt(), QStringLiteral("vellora-ie:pic.htm"));
    b->OnStatusTextChange(QStringLiteral("vellora:SetVar"));
    // The address of an action link is not shown to the reader: the status text becomes empty
    // instead of keeping the previous link.
    EXPECT_EQ(b->StatusText(), QString());

    // Twice, so that a bar made after a removal can itself be removed and made again. Without the
    // bar the control moves up to row 1; ToolBar() must be null meanwhile, not a pointer to the
    // old bar.
    for (int i = 0; i < 2; ++i) {
        b->SetShowToolBar(false);
        EXPECT_EQ(b->ToolBar(), nullptr);
        EXPECT_EQ(b->Browser()->geometry().top(), 1);
        b->SetShowToolBar(true);
        ASSERT_TRUE(b->ToolBar());
    }
}

TEST(WebBrowser, TrappedPopupOpensAFloatingWebWindowThatClosesWithItsPage)
{
    TWorkFormFixture f(Fixture("TRAPPOPUPS=Yes\n"));
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    // The address is relative and the size is that of the page's area alone; both are checked in
    // the window that results.
    RunInPage(*b, QStringLiteral("window.open('third.htm', '', 'left=30,top=40,width=200,height=150')"));
    TFloatingWindowForm* w = nullptr;
    ASSERT_TRUE(WaitUntil([&w] {
        // The list may hold empty entries, hence the test for null. Only a visible web window
        // counts, so w is set once the pop-up has really been shown.
        for (const auto& form : FloatingWindows())
            if (form && form->DataType == wdWeb && form->isVisible())
                w = form;
        return w != nullptr;
    }));
    // The floating window holds its object in FObj; the cast makes sure that it is a browser and
    // not another kind of floating content.
    auto* popup = qobject_cast<TVelloraWebBrowser*>(w->FObj.data());
    ASSERT_TRUE(popup && popup->Browser());
    EXPECT_TRUE(popup->Floating);
    EXPECT_TRUE(popup->ToolBar() && popup->StatusBar());
    // The window takes the page's title; its name is the page's address.
    EXPECT_TRUE(WaitUntil([w] { return w->windowTitle() == QStringLiteral("Third page"); }));
    // The name is the full address with its scheme, so a window opened for a library page can be
    // told by it.
    EXPECT_EQ(w->FName, QStringLiteral("vellora-ie:third.htm"));
    // The pop-up takes over the variable name of the browser that opened it.
    EXPECT_EQ(popup->URLVarName, b->URLVarName);
    // Where and how large the page asked for, the bars added to its height.
    EXPECT_EQ(w->pos(), QPoint(30, 40));
    // The height asked for, 150, is left to the page whole: the window grows by the two bars
    // instead of taking them from it.
    EXPECT_EQ(w->size(), QSize(200, 150 + popup->ToolBar()->height() + popup->StatusBar()->height()));

    // The window is destroyed while WaitUntil lets events in, which would leave w dangling.
    // QPointer turns null when its object dies, so the guard alone may be looked at after the
    // close.
    QPointer<TFloatingWindowForm> guard(w);
    popup->Browser()->page()->runJavaScript(QStringLiteral("window.close()"));
    EXPECT_TRUE(WaitUntil([&guard] { return guard.isNull(); }));
}

TEST(WebBrowser, UntrappedPopupInSilentModeFollowsTheLastLinkShown)
{
    TWorkFormFixture f(Fixture("SILENTMODE=Yes\n"));
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    // Makes second.htm the last link shown, while the script below asks for third.htm. The two
    // differ on purpose: the title tells which address the browser followed.
    b->OnStatusTextChange(QStringLiteral("vellora-ie:second.htm"));
    RunInPage(*b, QStringLiteral("window.open('third.htm')"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    // The pop-up was turned into a navigation of the same browser, so no window may have been made
    // for it.
    EXPECT_TRUE(FloatingWindows().isEmpty());
}

TEST(WebBrowser, ScriptsRunInThePageAndItsSourceComesBack)
{
    TWorkFormFixture f(Fixture());
    // Run before the page is shown: there is no control yet, so the command can only fail with the
    // same message as printing does.
    RunScript(QStringLiteral("BrowserExecScript \"Web\", \"document.title = 'x'\", \"JScript\""));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("Action requires visible object."));
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    RunScript(QStringLiteral("BrowserExecScript \"Web\", \"document.title = 'Changed'\", \"JScript\""));
    EXPECT_TRUE(TitleIs(QStringLiteral("Changed")));
    RunScript(QStringLiteral("BrowserExecScript \"Web\", \"MsgBox 1\", \"VBScript\""));
    // The language name is looked at before anything runs: only the script of a known language
    // reaches the page, the other leaves this error.
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("The script language VBScript is not available."));
    RunScript(QStringLiteral("BrowserExport \"Web\", \"Source\""));
    // Read straight after the command with no wait, so the export must have its text when the
    // script ends. The quotes around the address are as the page was written.
    EXPECT_TRUE(GetVariable(QStringLiteral("Source")).contains(QStringLiteral("<a id=l href='second.htm'>next</a>")))
        << qPrintable(GetVariable(QStringLiteral("Source")));
}

TEST(WebBrowser, FormFieldsAreReadAndWrittenByName)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    RunScript(QStringLiteral("BrowserGoTo \"Web\", \"form.htm\""));
    // An assertion, because every later check reads a field of this form and would fail without
    // saying why.
    ASSERT_TRUE(TitleIs(QStringLiteral("Form")));
    // Reads one field through the variable Got. Each call overwrites it, and a field that does not
    // exist leaves it empty, as the read of "g:who" shows right after a successful one.
    const auto get = [](const QString& Name) {
        RunScript(QStringLiteral("BrowserGetElement \"Web\", \"%1\", \"Got\"").arg(Name));
        return GetVariable(QStringLiteral("Got"));
    };
    EXPECT_EQ(get(QStringLiteral("who")), QStringLiteral("Ann"));
    // A form's name may stand before the field's, parted by a colon. The form here is called f;
    // without a prefix the field is found by its own name.
    EXPECT_EQ(get(QStringLiteral("f:size")), QStringLiteral("M"));
    // Checked boxes joined by "+", "Checked" for the one without a value.
    EXPECT_EQ(get(QStringLiteral("opt")), QStringLiteral("a+Checked"));
    EXPECT_EQ(get(QStringLiteral("pick")), QStringLiteral("C"));

    RunScript(QStringLiteral("BrowserSetElement \"Web\", \"who\", \"Bob\""));
    // For radio buttons the value says which one to choose; choosing S clears M, since both share
    // the name size.
    RunScript(QStringLiteral("BrowserSetElement \"Web\", \"size\", \"S\""));
    // Box b becomes checked, and the two that were checked before, a and the one without a value,
    // are cleared. The read below therefore gives "b" alone.
    RunScript(QStringLiteral("BrowserSetElement \"Web\", \"opt\", \"b No\""));
    // "AB" holds no option's value followed by a line break but B's.
    RunScript(QStringLiteral("BrowserSetElement \"Web\", \"pick\", \"a|AB\""));
    EXPECT_EQ(get(QStringLiteral("who")), QStringLiteral("Bob"));
    EXPECT_EQ(get(QStringLiteral("size")), QStringLiteral("S"));
    EXPECT_EQ(get(QStringLiteral("opt")), QStringLiteral("b"));
    // From "a|AB" the lower-case a selects A, so case does not count, and the end of AB selects B.
    // C matches nothing and loses its selection. Several selected values come back parted by a
    // carriage return.
    EXPECT_EQ(get(QStringLiteral("pick")), QStringLiteral("A\rB"));

    // There is no form g, so the field is not found although a field who exists in f: the prefix
    // is not ignored.
    EXPECT_EQ(get(QStringLiteral("g:who")), QString());
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("\"g:who\"||This element does not exist."));

    // A file field is the reader's to fill: writing it fails and says why.
    ClearLastErrorVar();
    RunScript(QStringLiteral("BrowserSetElement \"Web\", \"upload\", \"/etc/passwd\""));
    // The error names the field first and gives the reason after it; the read below confirms that
    // the field stayed empty.
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")),
        QStringLiteral("\"upload\"||The web engine does not allow a script to write a file field: the reader chooses the file."));
    EXPECT_EQ(get(QStringLiteral("upload")), QString());
}

namespace {

QString LastError()
{
    return GetVariable(QStringLiteral("LastError"));
}

// The message a command leaves when a script from a web page may not use it. Callers look for it
// within LastError, so text around it does no harm.
QString Refusal(const char* Command)
{
    return QStringLiteral("The %1 action cannot originate from a Web Browser link.").arg(QLatin1String(Command));
}

// The page's own script follows an action URL, as a link would.
void FollowFromPage(TVelloraWebBrowser& B, const QString& Script)
{
    // Turns the script into a JavaScript string literal by way of JSON. A JSON document here needs
    // an array around the string, so SetVar "A" "1" becomes ["SetVar \"A\" \"1\""], and mid(1)
    // with chopped(1) takes the two brackets off again. The page then percent-encodes the text, so
    // quotes, blanks and line breaks reach the action URL whole.
    RunInPage(B, QStringLiteral("location.href = 'vellora:' + encodeURIComponent(%1)")
                     .arg(QString::fromUtf8(QJsonDocument(QJsonArray { Script }).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
}

} // namespace

TEST(WebBrowser, ScriptsFromAWebPageReachNoOtherDocumentAndNoFile)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    const QString secret = f.dir.write(QStringLiteral("secret.txt"), "TOPSECRET");
    // The same file in its second spelling: the cases below try both the file: address and the
    // bare path.
    const QString fileUrl = QUrl::fromLocalFile(secret).toString();
    struct Case {
        QString Line;
        const char* Command;
    };
    // Two kinds of refusal: commands that read or change a document, whatever their arguments, and
    // commands that take an address, refused only for a file of the disk or a name the library
    // does not have.
    for (const Case& c : { Case { QStringLiteral("BrowserExecScript \"Web\" \"document.title = 'x'\" \"JScript\""), "BrowserExecScript" },
             Case { QStringLiteral("BrowserSetElement \"Web\" \"who\" \"x\""), "BrowserSetElement" },
             Case { QStringLiteral("BrowserGetElement \"Web\" \"who\" \"Got\""), "BrowserGetElement" },
             Case { QStringLiteral("BrowserLoadFromStr \"Web\" \"<b>x</b>\""), "BrowserLoadFromStr" },
             Case { QStringLiteral("BrowserExport \"Web\" \"Source\""), "BrowserExport" },
             Case { QStringLiteral("BrowserGoTo \"Web\" \"%1\"").arg(fileUrl), "BrowserGoTo" },
             Case { QStringLiteral("BrowserGoTo \"Web\" \"%1\"").arg(secret), "BrowserGoTo" },
             Case { QStringLiteral("BrowserGoTo \"Web\" \"nosuch.htm\""), "BrowserGoTo" },
             Case { QStringLiteral("SetObjectFileName \"Web\" \"%1\"").arg(fileUrl), "SetObjectFileName" } }) {
        // Emptied before each case, so that a message found afterwards belongs to this command and
        // not to the one before.
        SetVariable(QStringLiteral("LastError"), QString());
        // The second line shows whether the script went on: a refusal has to end it, so After must
        // not be set.
        RunScript(c.Line + QStringLiteral("\nSetVar \"After\" \"ran\""), AEO_FromWebPage);
        EXPECT_TRUE(LastError().contains(Refusal(c.Command))) << qPrintable(c.Line) << " " << qPrintable(LastError());
        EXPECT_NE(GetVariable(QStringLiteral("After")), QStringLiteral("ran")) << qPrintable(c.Line);
    }
    // After all the refused commands the browser still stands at its first page.
    EXPECT_EQ(b->URL(), QStringLiteral("vellora-ie:start.htm"));
    // Web and library addresses stay open to it.
    RunScript(QStringLiteral("BrowserGoTo \"Web\" \"second.htm\""), AEO_FromWebPage);
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    RunScript(QStringLiteral("SetObjectFileName \"Web\" \"vellora-ie:third.htm\""), AEO_FromWebPage);
    EXPECT_TRUE(TitleIs(QStringLiteral("Third page")));
    // The publication's own scripts may show a file of the disk.
    RunScript(QStringLiteral("BrowserGoTo \"Web\" \"%1\"").arg(fileUrl));
    // The very address refused above is accepted here, since this script runs with no option set:
    // what counts is where the script comes from. For a file the variable holds the whole address.
    EXPECT_TRUE(WaitUntil([&fileUrl] { return GetVariable(QStringLiteral("Url")) == fileUrl; }));
}

TEST(WebBrowser, ARemotePageSendsNoLocalFileAndNoLibraryEntryToItsServer)
{
    testsupport::HttpTestServer server;
    server.route("/page.htm", Page("Remote", "<a id=l href='/other.htm'>x</a>"));
    server.route("/other.htm", Page("Other remote"));
    testsupport::TempDir disk;
    const QString secret = disk.write(QStringLiteral("secret.txt"), "TOPSECRET on disk");
    const QString fileUrl = QUrl::fromLocalFile(secret).toString();
    // An address that looks like the page's own server but sends the browser on to the file; it is
    // used near the end of the test.
    server.redirect("/redirect", fileUrl.toUtf8());

    testsupport::PublicationBuilder builder;
    // Two browsers on one page: Web shows the remote page, Other a library page the remote one
    // must not reach. Only Web has a completion script, so ShowFirstPage waits for the remote
    // document and Other needs its own wait further down.
    builder.publication("TITLE=My Book\nSCREENWIDTH=700\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=320\nH=240\nSILENTMODE=Yes\nFILENAME="
        + server.url("/page.htm").toUtf8()
        + "\nURLVARNAME=Url\nTITLEVARNAME=Title\nNAVCOMPACTION=SetVar \"Completed\" \"[Completed]+\"\n"
          "OBJECTTYPE=14\nNAME=Other\nX=330\nY=0\nW=320\nH=240\nFILENAME=start.htm\nTITLEVARNAME=OtherTitle\n");
    builder.add(QStringLiteral("start.htm"), Page("Start page", "LIBSECRET in the library"));
    TWorkFormFixture f(builder);
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    ASSERT_TRUE(TitleIs(QStringLiteral("Remote")));
    // The publication exports the web document as its server sent it.
    RunScript(QStringLiteral("BrowserExport \"Web\" \"Mine\""));
    // The whole source is compared, so the export may not give the engine's rewritten form of the
    // document, in which the quotes or the structure could differ.
    EXPECT_EQ(GetVariable(QStringLiteral("Mine")), QString::fromUtf8(Page("Remote", "<a id=l href='/other.htm'>x</a>")));
    auto* other = qobject_cast<TVelloraWebBrowser*>(f.form->FindObj(QStringLiteral("Other")));
    ASSERT_TRUE(other);
    // Other must be showing its page before the links are tried; otherwise its unchanged title at
    // the end would prove nothing.
    ASSERT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("OtherTitle")) == QStringLiteral("Start page"); }));

    // Action links: the other browser sent to the file, read, changed or given a text.
    struct Case {
        QString Script;
        const char* Command;
    };
    // Each script aims at Other and is followed as a link from the page in Web, so the whole path
    // is covered: the navigation, the decoding, and the evaluation as a web page's script.
    for (const Case& c : { Case { QStringLiteral("BrowserGoTo \"Other\" \"%1\"").arg(fileUrl), "BrowserGoTo" },
             Case { QStringLiteral("SetObjectFileName \"Other\" \"%1\"").arg(secret), "SetObjectFileName" },
             Case { QStringLiteral("BrowserExport \"Other\" \"Leak\""), "BrowserExport" },
             Case { QStringLiteral("BrowserGetElement \"Other\" \"x\" \"Leak\""), "BrowserGetElement" },
             Case { QStringLiteral("BrowserExecScript \"Other\" \"location.href = '%1'\" \"JScript\"").arg(fileUrl), "BrowserExecScript" },
             Case { QStringLiteral("BrowserLoadFromStr \"Other\" \"<iframe src='%1'></iframe>\"").arg(fileUrl), "BrowserLoadFromStr" } }) {
        SetVariable(QStringLiteral("LastError"), QString());
        // The navigation starts only after this call returns, so the refusal is waited for.
        // LastError was emptied just before, which keeps an earlier message from ending the wait.
        FollowFromPage(*b, c.Script);
        EXPECT_TRUE(WaitUntil([&c] { return LastError().contains(Refusal(c.Command)); })) << qPrintable(c.Script);
    }
    // fetch and XMLHttpRequest for the file and for a library entry; each refusal calls home.
    RunInPage(*b, QStringLiteral(
        "const home = (what, t) => fetch('/' + what + '?' + encodeURIComponent(t));"
        "const get = (url, tag) => fetch(url).then(r => r.text()).then(t => home('leak', t), () => home('refused', tag));"
        "get('%1', 'fetch'); get('vellora-ie:start.htm', 'library');"
        "const x = new XMLHttpRequest();"
        "x.onload = () => home('leak', x.responseText); x.onerror = () => home('refused', 'xhr');"
        "try { x.open('GET', '%1'); x.send(); } catch (e) { home('refused', 'xhr'); }").arg(fileUrl));
    // Three attempts, three reports: fetch of the file, fetch of the library entry and the
    // XMLHttpRequest. An attempt that succeeded would report to /leak instead and leave this count
    // short.
    EXPECT_TRUE(WaitUntil([&server] { return server.hits("/refused") == 3; })) << server.hits("/refused");
    // Checked after the three reports are in, when no attempt is still under way, so a count of
    // zero is final.
    EXPECT_EQ(server.hits("/leak"), 0);
    EXPECT_EQ(GetVariable(QStringLiteral("OtherTitle")), QStringLiteral("Start page"));
    // The log would show the contents even if they had come in a request's query: the
    // percent-encoding leaves capital letters as they are.
    EXPECT_FALSE(server.log().contains("TOPSECRET"));
    EXPECT_FALSE(server.log().contains("LIBSECRET"));
    // Last, the page itself (a refused redirect leaves an error page): a redirect, a link, a script, a pop-up following the last link shown.
    RunInPage(*b, QStringLiteral("location.href = '/redirect'"));
    // Nothing is expected to come of this, so there is no state to wait for; the fixed time lets a
    // wrong navigation show itself before the next one starts.
    shelltest::LetEventsIn(500);
    RunInPage(*b, QStringLiteral("location.href = '%1'").arg(fileUrl));
    shelltest::LetEventsIn(300);
    // Makes the file the last link shown. Web is in silent mode, where a pop-up follows that link
    // instead of its own address, so the window.open below would lead to the file.
    b->OnStatusTextChange(fileUrl);
    RunInPage(*b, QStringLiteral("window.open('/other.htm')"));
    shelltest::LetEventsIn(500);
    // The file is called secret.txt, so a title made from its name would contain the word.
    EXPECT_FALSE(GetVariable(QStringLiteral("Title")).contains(QStringLiteral("secret")));
    EXPECT_FALSE(GetVariable(QStringLiteral("Url")).startsWith(QStringLiteral("file:")));
    EXPECT_FALSE(server.log().contains("TOPSECRET"));
}

TEST(WebBrowser, CommandsRightAfterGoToActOnTheNewDocument)
{
    // The before-navigate script cancels second.htm and lets the other addresses through; the
    // second half of the test needs one navigation that never brings a document.
    TWorkFormFixture f(Fixture("OBJACTION=If \"[Url]\" \"=\" \"second.htm\"\xC2\xB6SetVar \"Url\" \"\"\xC2\xB6" "EndIf\n"));
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    // All four commands stand in one script, with no wait between them. start.htm has no field
    // who, so the read can only succeed if it waits for form.htm; the last command puts the
    // written value into the title, which shows that the order was kept.
    RunScript(QStringLiteral("BrowserGoTo \"Web\" \"form.htm\"\nBrowserGetElement \"Web\" \"who\" \"Got\"\n"
                             "BrowserSetElement \"Web\" \"who\" \"Zed\"\n"
                             "BrowserExecScript \"Web\" \"document.title = document.forms[0].who.value\" \"JScript\""));
    EXPECT_EQ(GetVariable(QStringLiteral("Got")), QStringLiteral("Ann"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Zed")));
    // A navigation the before-navigate script cancels brings no document: nothing waits for one.
    QElapsedTimer clock;
    clock.start();
    RunScript(QStringLiteral("BrowserGoTo \"Web\" \"second.htm\"\nBrowserGetElement \"Web\" \"who\" \"Got\""));
    // The limit is far above what the two commands take, and is there to catch a read that waits
    // for a document that will not come.
    EXPECT_LT(clock.elapsed(), 5000);
    // The value comes from form.htm, which is still shown because the navigation was cancelled;
    // Got held "Ann" before, so the read did take place.
    EXPECT_EQ(GetVariable(QStringLiteral("Got")), QStringLiteral("Zed"));
}

TEST(WebBrowser, FileNameIsTheCurrentAddressAndSettingItNavigates)
{
    TWorkFormFixture f(Fixture());
    // Before the first show the answer is already the full address made from the library name.
    RunScript(QStringLiteral("GetObjectInfo \"Web\" \"FileName\" \"Name\""));
    EXPECT_EQ(GetVariable(QStringLiteral("Name")), QStringLiteral("vellora-ie:start.htm"));
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    RunScript(QStringLiteral("SetObjectFileName \"Web\" \"second.htm\""));
    // The command must succeed without an error, besides changing the page as the next line
    // checks.
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    // A link followed: the address the page shows now.
    RunInPage(*b, QStringLiteral("location.href = 'third.htm'"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Third page")));
    // The question is asked anew at each poll, since Name is only filled when the command runs and
    // does not follow the page by itself.
    EXPECT_TRUE(WaitUntil([] {
        RunScript(QStringLiteral("GetObjectInfo \"Web\" \"FileName\" \"Name\""));
        return GetVariable(QStringLiteral("Name")) == QStringLiteral("vellora-ie:third.htm");
    }));
}

TEST(WebBrowser, AnAddressWithAVariableIsExpandedAtTheFirstShowAndFollowsIt)
{
    // The page's enter script sets the variable once the page is shown.
    TWorkFormFixture f(Fixture("FILENAME=vellora-ie:[Which].htm\n", "PGENTERACTION=SetVar \"Which\" \"second\"\n"));
    // The fixture hands scripts of the form to this hook; running them here lets the page's enter
    // script set Which, on which the address depends.
    f.onScript = [](const QString& Script) { RunScript(Script); };
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    // No command is sent to the browser: changing the variable is enough to make it navigate.
    RunScript(QStringLiteral("SetVar \"Which\" \"third\""));
    EXPECT_TRUE(TitleIs(QStringLiteral("Third page")));
}

// The control's own blank page is still loading when the script sends it to a web page:
// the engine reports no start and no end of that navigation, yet the variables and the
// complete script follow it, not the blank page.
TEST(WebBrowser, TheUrlVariableFollowsANavigationAskedForWhileTheBlankPageLoads)
{
    testsupport::HttpTestServer server;
    server.route("/remote.htm", Page("Remote"));
    // Kept as bytes for the publication's text below, and turned back into a string wherever a
    // variable is compared with it.
    const QByteArray remote = server.url("/remote.htm").toUtf8();
    testsupport::PublicationBuilder builder;
    // There is no FILENAME, so the control starts with its blank page, and the object's enter
    // script sends it on at once. Asked makes that happen a single time. Completed gathers the
    // addresses here instead of plus signs, so the test can see which document each completion
    // belonged to.
    builder.publication("TITLE=My Book\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=10\nY=10\nW=320\nH=240\nURLVARNAME=Url\nTITLEVARNAME=Title\n"
                        "OBJENTERACTION=If \"[Asked]\" \"=\" \"\"\xC2\xB6SetVar \"Asked\" \"1\"\xC2\xB6"
                        "BrowserGoTo \"Web\" \"" + remote + "\"\xC2\xB6" "EndIf\n"
                        "NAVCOMPACTION=SetVar \"Completed\" \"[Completed] [Url]\"\n");
    TWorkFormFixture f(builder);
    // Not ShowFirstPage: it would be content with any completion, while this test has to wait for
    // the remote page in particular.
    f.form->show();
    f.form->Page_Goto(2, true);
    ASSERT_TRUE(TitleIs(QStringLiteral("Remote")));
    EXPECT_TRUE(WaitUntil([&remote] { return GetVariable(QStringLiteral("Url")) == QString::fromUtf8(remote); }))
        << qPrintable(GetVariable(QStringLiteral("Url")));
    // Only the last address counts; whether the blank page left an entry before it does not
    // matter.
    EXPECT_TRUE(WaitUntil([&remote] { return GetVariable(QStringLiteral("Completed")).endsWith(QString::fromUtf8(remote)); }))
        << qPrintable(GetVariable(QStringLiteral("Completed")));
    // One request in all: the variables have to be brought up to date without loading the page a
    // second time.
    EXPECT_EQ(server.hits("/remote.htm"), 1);
}

TEST(WebBrowser, ActionUrlsCompleteNothingAndDecodeAroundAStrayPercent)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    // The count after the first document, against which the end of the test shows that two action
    // links added nothing.
    EXPECT_EQ(GetVariable(QStringLiteral("Completed")), QStringLiteral("+"));
    // One "%" without digits: the other escapes still decode.
    RunInPage(*b, QStringLiteral("location.href = 'vellora:SetVar%20%22Hit%22%20%22100%%20%C3%A9%22'"));
    EXPECT_TRUE(WaitUntil([] { return !GetVariable(QStringLiteral("Hit")).isEmpty(); }));
    // In 100%%20%C3%A9 the first percent sign is followed by another one, not by two digits, so it
    // stays as it is. %20 then gives the blank, and %C3%A9 are the two UTF-8 bytes of U+00E9.
    EXPECT_EQ(GetVariable(QStringLiteral("Hit")), QStringLiteral("100% \u00E9"));
    // A refused command's error stays for the next script: no completion script runs after it.
    RunInPage(*b, QStringLiteral("location.href = 'vellora:FileErase%20%22x%22'"));
    EXPECT_TRUE(WaitUntil([] { return LastError().contains(Refusal("FileErase")); }));
    // Gives a completion script the time to run if one were wrongly started. It would add a sign
    // to Completed and could take away the error that is checked next.
    shelltest::LetEventsIn(500);
    EXPECT_TRUE(LastError().contains(Refusal("FileErase")));
    EXPECT_EQ(GetVariable(QStringLiteral("Completed")), QStringLiteral("+"));
}

TEST(WebBrowser, LibraryPagesFetchLibraryEntriesAndTheSourceComesBackAsLoaded)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    // The relative name resolves against the page's vellora-ie address. The result is put into the
    // title, because a title change is something the test can wait for; a failure would show its
    // reason there.
    RunInPage(*b, QStringLiteral("fetch('second.htm').then(r => r.text())"
                                 ".then(t => document.title = 'fetched ' + t.includes('Second page'), e => document.title = 'failed ' + e)"));
    EXPECT_TRUE(TitleIs(QStringLiteral("fetched true"))) << qPrintable(GetVariable(QStringLiteral("Title")));
    RunInPage(*b, QStringLiteral("const x = new XMLHttpRequest(); x.open('GET', 'third.htm');"
                                 "x.onload = () => document.title = 'read ' + x.responseText.includes('Third page'); x.send()"));
    EXPECT_TRUE(TitleIs(QStringLiteral("read true")));

    // The export follows the navigation in the same script, so it has to wait for notes.txt and
    // not give the source of start.htm.
    RunScript(QStringLiteral("BrowserGoTo \"Web\" \"notes.txt\"\nBrowserExport \"Web\" \"Source\""));
    // The text comes back with its line breaks and its angle brackets, without the markup an
    // engine puts around plain text to show it.
    EXPECT_EQ(GetVariable(QStringLiteral("Source")), QStringLiteral("line one\r\nline <two>\r\n"));
    RunScript(QStringLiteral("BrowserGoTo \"Web\" \"start.htm\"\nBrowserExport \"Web\" \"Source\""));
    // The page's script changed the title twice before, but the export gives the document as it
    // was loaded, with its first title.
    EXPECT_EQ(GetVariable(QStringLiteral("Source")), QString::fromUtf8(Page("Start page", "<a id=l href='second.htm'>next</a>")));
}

TEST(WebBrowser, AsRootThePlayerShowsAWebPageWithoutTheSandboxAndSaysSo)
{
    // Only root meets the case this test is about, so for other users it is skipped rather than
    // passed.
    if (geteuid() != 0)
        GTEST_SKIP() << "the sandbox refuses only root";
    testsupport::HttpTestServer server;
    // The page calls /alive from a script, so a hit there proves that the web page was loaded and
    // its scripts run, which a request for the page alone would not.
    server.route("/page.htm", Page("Remote", "<script>fetch('/alive')</script>"));
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    testsupport::PublicationBuilder builder;
    // The player runs as a process of its own here, since its error output and exit code are what
    // is checked.
    builder.realPlayer().publication("TITLE=Root\nNEWPAGE=One\nOBJECTTYPE=14\nNAME=Web\nX=0\nY=0\nW=200\nH=100\nFILENAME="
        + server.url("/page.htm").toUtf8() + "\n");
    const QString pub = builder.writeTo(dir.file(QStringLiteral("rootpub")));
    testsupport::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX");
    shelltest::PlayerSession player(pub, {}, shelltest::TraceEnvironment(folders));
    // Waits before ending the player, so that it is not stopped while the page is still on its
    // way.
    EXPECT_TRUE(WaitUntil([&server] { return server.hits("/alive") > 0; }));
    // The process has to end first: its error output and exit code are read from the result. The
    // code 0 shows that the player closed in order when asked to.
    const testsupport::ProcessResult result = player.Terminate();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
    EXPECT_TRUE(result.standardError.contains("without the web engine's sandbox")) << result.standardError.constData();
}
