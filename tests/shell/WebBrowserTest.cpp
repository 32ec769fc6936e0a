// The classic web browser object in the player: library pages through the vellora-ie scheme,
// the variables that follow a page, action URLs, the before-navigate script, HTML from a
// text, the control's life with its page, its commands, and pop-ups trapped into floating
// web windows that close when their page closes them.

#include "shell/RT_Main.h"

#include "objects/VelButtons.h"
#include "objects/VelToolBar.h"
#include "objects/VelWebBrowser.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

void RunScript(const QString& Script)
{
    (new TActionEval(Script, QString(), 0, 0, 0))->Execute();
}

QByteArray Page(const QByteArray& Title, const QByteArray& Body = "x")
{
    return "<html><head><title>" + Title + "</title></head><body>" + Body + "</body></html>";
}

testsupport::PublicationBuilder Fixture(const QByteArray& Keys = "")
{
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=My Book\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                        "NEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=14\nNAME=Web\nX=10\nY=10\nW=320\nH=240\nFILENAME=start.htm\n"
                        "URLVARNAME=Url\nTITLEVARNAME=Title\nVARNAME=Status\n"
                        "NAVCOMPACTION=SetVar \"Completed\" \"[Completed]+\"\n"
        + Keys);
    builder.add(QStringLiteral("start.htm"), Page("Start page", "<a id=l href='second.htm'>next</a>"));
    builder.add(QStringLiteral("second.htm"), Page("Second page"));
    builder.add(QStringLiteral("third.htm"), Page("Third page"));
    builder.add(QStringLiteral("form.htm"),
        Page("Form", "<form name=f><input name=who value=Ann>"
                     "<input type=radio name=size value=S><input type=radio name=size value=M checked>"
                     "<input type=checkbox name=opt value=a checked><input type=checkbox name=opt value=b>"
                     "<input type=checkbox name=opt checked>"
                     "<select name=pick multiple><option value=A>A</option><option value=B>B</option>"
                     "<option value=C selected>C</option></select></form>"));
    return builder;
}

TVelloraWebBrowser* Browser(TWorkFormFixture& F)
{
    return qobject_cast<TVelloraWebBrowser*>(F.form->FindObj(QStringLiteral("Web")));
}

// Shows page 2 and waits for the browser's first document.
TVelloraWebBrowser* ShowFirstPage(TWorkFormFixture& F)
{
    F.form->show();
    F.form->Page_Goto(2, true);
    TVelloraWebBrowser* b = Browser(F);
    EXPECT_TRUE(b && WaitUntil([] { return !GetVariable(QStringLiteral("Completed")).isEmpty(); }, 15000));
    return b;
}

void RunInPage(TVelloraWebBrowser& B, const QString& Js)
{
    ASSERT_TRUE(B.Browser());
    B.Browser()->page()->runJavaScript(Js);
}

bool TitleIs(const QString& Title)
{
    return WaitUntil([&Title] { return GetVariable(QStringLiteral("Title")) == Title; }, 15000);
}

} // namespace

TEST(WebBrowser, LibraryPageShowsWithItsVariablesAndTheControlLivesWithItsPage)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = Browser(f);
    ASSERT_TRUE(b);
    // Created without its control; the library name becomes a vellora-ie address.
    EXPECT_EQ(b->Browser(), nullptr);
    EXPECT_EQ(b->URL(), QStringLiteral("vellora-ie:start.htm"));
    ShowFirstPage(f);
    ASSERT_TRUE(b->Browser());
    EXPECT_TRUE(TitleIs(QStringLiteral("Start page")));
    EXPECT_EQ(GetVariable(QStringLiteral("Url")), QStringLiteral("start.htm"));
    EXPECT_EQ(b->URL(), QStringLiteral("vellora-ie:start.htm"));

    // A link followed: the URL variable first, the title and the after-navigate script next.
    RunInPage(*b, QStringLiteral("document.getElementById('l').click()"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Completed")) == QStringLiteral("++"); }));
    EXPECT_EQ(GetVariable(QStringLiteral("Url")), QStringLiteral("second.htm"));

    // Leaving the page frees the control; a new address waits for the next show.
    f.form->Page_Goto(1, true);
    EXPECT_EQ(b->Browser(), nullptr);
    EXPECT_FALSE(b->URLOpen());
    RunScript(QStringLiteral("BrowserGoTo \"Web\", \"third.htm\""));
    EXPECT_EQ(b->URL(), QStringLiteral("vellora-ie:third.htm"));
    f.form->Page_Goto(2, true);
    ASSERT_TRUE(b->Browser());
    EXPECT_TRUE(TitleIs(QStringLiteral("Third page")));
}

TEST(WebBrowser, ObjectFileNameIsTheAddressAndSettingItNavigates)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = Browser(f);
    ASSERT_TRUE(b);
    RunScript(QStringLiteral("GetObjectInfo \"Web\", \"FileName\", \"Answer\""));
    EXPECT_EQ(GetVariable(QStringLiteral("Answer")), QStringLiteral("vellora-ie:start.htm"));
    RunScript(QStringLiteral("SetObjectFileName \"Web\", \"third.htm\"\nGetObjectInfo \"Web\", \"FileName\", \"Answer\""));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    EXPECT_EQ(GetVariable(QStringLiteral("Answer")), QStringLiteral("vellora-ie:third.htm"));
    f.form->show();
    f.form->Page_Goto(2, true);
    EXPECT_TRUE(TitleIs(QStringLiteral("Third page")));
}

TEST(WebBrowser, ActionUrlsRunTheirScriptsAndCancelTheNavigation)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    // Any case of the prefix; the script runs as one from a web page.
    RunInPage(*b, QStringLiteral("location.href = 'Vellora:SetVar%20%22Hit%22%20%22one%22'"));
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Hit")) == QStringLiteral("one"); }));
    EXPECT_EQ(b->URLAction, QStringLiteral("SetVar \"Hit\" \"one\""));
    // The publication's title without its blanks is a prefix too.
    RunInPage(*b, QStringLiteral("location.href = 'MYBOOK:SetVar%20%22Hit%22%20%22two%22'"));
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
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    EXPECT_EQ(GetVariable(QStringLiteral("Checked")), QString());

    RunInPage(*b, QStringLiteral("location.href = 'second.htm'"));
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Checked")) == QStringLiteral("+"); }));
    shelltest::LetEventsIn(500);
    EXPECT_EQ(GetVariable(QStringLiteral("Title")), QStringLiteral("Start page"));

    RunInPage(*b, QStringLiteral("location.href = 'third.htm'"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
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
    EXPECT_EQ(GetVariable(QStringLiteral("Handle")), QStringLiteral("0"));

    ShowFirstPage(f);
    RunScript(QStringLiteral("BrowserLoadFromStr \"Web\", \"<html><head><title>From text</title></head>|<body>y</body></html>\""));
    EXPECT_TRUE(TitleIs(QStringLiteral("From text")));
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Url")) == QStringLiteral("about:blank"); }));
    RunScript(QStringLiteral("GetObjectHandle \"Web\", \"Handle\""));
    EXPECT_NE(GetVariable(QStringLiteral("Handle")), QStringLiteral("0"));
    RunScript(QStringLiteral("BrowserGoTo \"Web\", \"second.htm\""));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    RunScript(QStringLiteral("BrowserBack \"Web\""));
    EXPECT_TRUE(TitleIs(QStringLiteral("From text")));
}

TEST(WebBrowser, ToolBarAndStatusBarComeAndGoWithTheirSettings)
{
    TWorkFormFixture f(Fixture("SHOWTOOLBAR=Yes\nSHOWSTATUSBAR=Yes\n"));
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->ToolBar() && b->StatusBar());
    // Pictures the library lacks give 20 x 20 buttons, side by side.
    EXPECT_EQ(b->ToolButton(4)->geometry(), QRect(60, 0, 20, 20));
    EXPECT_EQ(b->Browser()->geometry().top(), b->ToolBar()->geometry().bottom() + 1);
    EXPECT_EQ(b->StatusBar()->height(), 23);
    // Back becomes possible once a second document is shown.
    EXPECT_FALSE(b->ToolButton(1)->EnabledState());
    RunInPage(*b, QStringLiteral("document.getElementById('l').click()"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    EXPECT_TRUE(WaitUntil([b] { return b->ToolButton(1)->EnabledState(); }));

    b->OnStatusTextChange(QStringLiteral("vellora-ie:pic.htm"));
    EXPECT_EQ(GetVariable(QStringLiteral("Status")), QStringLiteral("pic.htm"));
    EXPECT_EQ(b->Txt(), QStringLiteral("vellora-ie:pic.htm"));
    b->OnStatusTextChange(QStringLiteral("vellora:SetVar"));
    EXPECT_EQ(b->StatusText(), QString());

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
    RunInPage(*b, QStringLiteral("window.open('third.htm', '', 'left=30,top=40,width=200,height=150')"));
    TFloatingWindowForm* w = nullptr;
    ASSERT_TRUE(WaitUntil([&w] {
        for (const auto& form : FloatingWindows())
            if (form && form->DataType == wdWeb && form->isVisible())
                w = form;
        return w != nullptr;
    }));
    auto* popup = qobject_cast<TVelloraWebBrowser*>(w->FObj.data());
    ASSERT_TRUE(popup && popup->Browser());
    EXPECT_TRUE(popup->Floating);
    EXPECT_TRUE(popup->ToolBar() && popup->StatusBar());
    // The window takes the page's title; its name is the page's address.
    EXPECT_TRUE(WaitUntil([w] { return w->windowTitle() == QStringLiteral("Third page"); }));
    EXPECT_EQ(w->FName, QStringLiteral("vellora-ie:third.htm"));
    EXPECT_EQ(popup->URLVarName, b->URLVarName);
    // Where and how large the page asked for, the bars added to its height.
    EXPECT_EQ(w->pos(), QPoint(30, 40));
    EXPECT_EQ(w->size(), QSize(200, 150 + popup->ToolBar()->height() + popup->StatusBar()->height()));

    QPointer<TFloatingWindowForm> guard(w);
    popup->Browser()->page()->runJavaScript(QStringLiteral("window.close()"));
    EXPECT_TRUE(WaitUntil([&guard] { return guard.isNull(); }));
}

TEST(WebBrowser, UntrappedPopupInSilentModeFollowsTheLastLinkShown)
{
    TWorkFormFixture f(Fixture("SILENTMODE=Yes\n"));
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    b->OnStatusTextChange(QStringLiteral("vellora-ie:second.htm"));
    RunInPage(*b, QStringLiteral("window.open('third.htm')"));
    EXPECT_TRUE(TitleIs(QStringLiteral("Second page")));
    EXPECT_TRUE(FloatingWindows().isEmpty());
}

TEST(WebBrowser, ScriptsRunInThePageAndItsSourceComesBack)
{
    TWorkFormFixture f(Fixture());
    RunScript(QStringLiteral("BrowserExecScript \"Web\", \"document.title = 'x'\", \"JScript\""));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("Action requires visible object."));
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    RunScript(QStringLiteral("BrowserExecScript \"Web\", \"document.title = 'Changed'\", \"JScript\""));
    EXPECT_TRUE(TitleIs(QStringLiteral("Changed")));
    RunScript(QStringLiteral("BrowserExecScript \"Web\", \"MsgBox 1\", \"VBScript\""));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("The script language VBScript is not available."));
    RunScript(QStringLiteral("BrowserExport \"Web\", \"Source\""));
    EXPECT_TRUE(GetVariable(QStringLiteral("Source")).contains(QStringLiteral("<a id=\"l\" href=\"second.htm\">next</a>")))
        << qPrintable(GetVariable(QStringLiteral("Source")));
}

TEST(WebBrowser, FormFieldsAreReadAndWrittenByName)
{
    TWorkFormFixture f(Fixture());
    TVelloraWebBrowser* b = ShowFirstPage(f);
    ASSERT_TRUE(b);
    RunScript(QStringLiteral("BrowserGoTo \"Web\", \"form.htm\""));
    ASSERT_TRUE(TitleIs(QStringLiteral("Form")));
    const auto get = [](const QString& Name) {
        RunScript(QStringLiteral("BrowserGetElement \"Web\", \"%1\", \"Got\"").arg(Name));
        return GetVariable(QStringLiteral("Got"));
    };
    EXPECT_EQ(get(QStringLiteral("who")), QStringLiteral("Ann"));
    EXPECT_EQ(get(QStringLiteral("f:size")), QStringLiteral("M"));
    // Checked boxes joined by "+", "Checked" for the one without a value.
    EXPECT_EQ(get(QStringLiteral("opt")), QStringLiteral("a+Checked"));
    EXPECT_EQ(get(QStringLiteral("pick")), QStringLiteral("C"));

    RunScript(QStringLiteral("BrowserSetElement \"Web\", \"who\", \"Bob\""));
    RunScript(QStringLiteral("BrowserSetElement \"Web\", \"size\", \"S\""));
    RunScript(QStringLiteral("BrowserSetElement \"Web\", \"opt\", \"b No\""));
    // "AB" holds no option's value followed by a line break but B's.
    RunScript(QStringLiteral("BrowserSetElement \"Web\", \"pick\", \"a|AB\""));
    EXPECT_EQ(get(QStringLiteral("who")), QStringLiteral("Bob"));
    EXPECT_EQ(get(QStringLiteral("size")), QStringLiteral("S"));
    EXPECT_EQ(get(QStringLiteral("opt")), QStringLiteral("b"));
    EXPECT_EQ(get(QStringLiteral("pick")), QStringLiteral("A\rB"));

    EXPECT_EQ(get(QStringLiteral("g:who")), QString());
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("\"g:who\"||This element does not exist."));
}
