/*
 * Runs page navigation and slide show scripts against a fake page host and compares what the host
 * was asked to do. The fake writes each request to a log as a line of text, so a test can check
 * which page was chosen, in what order, and how far the script had got. The fixture registers the
 * commands and installs the host before a script runs, and removes the host afterwards. Current
 * page and history live in the fake, and a test sets them to choose its starting point.
 */
#include "tests/script/ScriptTestRun.h"

#include "library/RT_Lib.h"
#include "commands/PageCommands.h"
#include "commands/PlayerCommands.h"

using scripttest::ScriptTest;

namespace {

// Pages "Master", "One", "Two", "Three"; changes are recorded, with the variable "after"
// as it was at the moment of the change.
class FakePages : public TPageHost {
public:
    // The count includes the master page at index 0, so the pages a script can go to are 1 to 3.
    int PageCount() override { return 4; }
    int CurrentPage() override { return Current; }
    int PageNameToIndex(const QString& Name) override
    {
        const QStringList names { "Master", "One", "Two", "Three" };
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(Name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // The variable is read before the move, so an empty "after" shows that no later command had
    // run yet. The page being left goes into the history before Current is overwritten, and only
    // while history is enabled.
    void GotoPage(int Page) override
    {
        Log << QStringLiteral("goto %1 after=%2").arg(Page).arg(GetVariable("after"));
        if (HistoryEnabled)
            Items << QString::number(Current);
        Current = Page;
    }
    // Only logs the request: Current stays as it was, so a deferred change does not move the fake.
    void PostPageChange(int Page) override { Log << QStringLiteral("post %1").arg(Page); }
    // Returned by reference, so a command that walks back can take entries out of the fake's own
    // list.
    QStringList& History() override { return Items; }
    void SetHistoryEnabled(bool Enabled) override { HistoryEnabled = Enabled; }
    void SlideShowStart(const QString& Pages, int DelayMs, bool Loop, const QString& Sub, quint8 Options) override
    {
        Log << QStringLiteral("slides %1 %2 %3 %4 %5").arg(Pages).arg(DelayMs).arg(Loop).arg(Sub).arg(Options);
    }
    void SlideShowStop() override { Log << "stop"; }
    void SlideShowPause() override { Log << "pause"; }
    void SetPageProp(int Kind, int Page, const QStringList& Params) override
    {
        Log << QStringLiteral("prop %1 %2 %3").arg(Kind).arg(Page).arg(Params.join(','));
    }

    int Current = 1;
    QStringList Items;
    bool HistoryEnabled = true;
    QStringList Log;
};

class PageCommandTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        InstallPlayerCommands();
        SetPageHost(&Pages);
    }
    void TearDown() override
    {
        // The host is a member of the fixture, so the pointer is cleared before the member goes
        // away.
        SetPageHost(nullptr);
        RunMode = 0;
        ScriptTest::TearDown();
    }
    FakePages Pages;
};

TEST_F(PageCommandTest, EachCommandMeansItsPage)
{
    struct Case {
        const char* Script;
        int From;
        const char* Log;
    };
    // An empty log means that the host was not asked to move. The page number may be an
    // expression: "1+2" goes to page 3.
    const Case cases[] = {
        { "GotoPage \"two\"", 1, "goto 2 after=" },
        { "GotoPageNum \"1+2\"", 1, "goto 3 after=" },
        { "GotoFirstPage", 3, "goto 1 after=" },
        { "GotoLastPage", 1, "goto 3 after=" },
        { "GotoPrevPage", 2, "goto 1 after=" },
        { "GotoNextPage", 2, "goto 3 after=" },
        { "GotoPrevPage", 1, "" }, // no page before page 1
        { "GotoNextPage", 3, "" }, // nor after the last
        { "GotoPage \"One\"", 1, "" }, // already there
    };
    for (const Case& c : cases) {
        Pages.Current = c.From;
        Pages.Log.clear();
        EXPECT_EQ(Run(QString::fromUtf8(c.Script)), QString()) << c.Script;
        EXPECT_EQ(Pages.Log.join(';'), QString::fromUtf8(c.Log)) << c.Script;
    }
}

TEST_F(PageCommandTest, PagesThatDoNotExistStopTheScript)
{
    // "Master" is a known name with index 0, yet it is refused as a target just like the number 0.
    // Number 4 is one past the last page.
    for (const char* script : { "GotoPage \"Nope\"", "GotoPage \"Master\"", "GotoPageNum \"0\"", "GotoPageNum \"4\"",
             "ShowMasterPage \"Nope\"" }) {
        ResetVariables();
        // The second line would set "after" if the script went on, so an empty value shows that it
        // stopped at the failing command.
        const QString lastError = Run(QString::fromUtf8(script) + "\nSetVar \"after\" \"1\"");
        EXPECT_TRUE(lastError.endsWith("\"\rThis page does not exist.")) << script;
        EXPECT_EQ(Var("after"), QString()) << script;
    }
    EXPECT_TRUE(Pages.Log.isEmpty());
}

TEST_F(PageCommandTest, RefusedNavigation)
{
    EXPECT_EQ(Run("GotoNextPage", AEO_NoPageChange), "GotoNextPage\r\rPage change actions are not allowed here.");
    RunMode = 1;
    EXPECT_EQ(Run("StopSlideShow"), "StopSlideShow\r\rPage navigation is not allowed in single page test mode.");
    ResetVariables();
    // The page-property commands are never refused.
    EXPECT_EQ(Run("HideMasterPage \"Two\"", AEO_NoPageChange), QString());
    // One line in the log shows that the two refused commands never reached the host. Page 2 is
    // the index of "Two".
    EXPECT_EQ(Pages.Log, QStringList { "prop 3 2 " });
}

TEST_F(PageCommandTest, EnterScriptEndingWithAPageChangeDefersIt)
{
    // The comment, the blank line and the label do not count as commands, so the page change is
    // still the last one and is posted instead of made at once.
    Run("GotoNextPage\n. a comment\n\n:label\n", 0, SRC_PageEnter);
    EXPECT_EQ(Pages.Log, QStringList { "post 2" });
    EXPECT_EQ(SuspendCounter(), 0);

    Pages.Log.clear();
    Run("GotoNextPage\nSetVar \"after\" \"1\"", 0, SRC_PageEnter);
    EXPECT_EQ(Pages.Log, QStringList { "goto 2 after=" }); // at once, before the next command
}

TEST_F(PageCommandTest, ReturnToPageWalksBackThroughTheHistory)
{
    // The newest entry is last, so the way back from page 2 leads to 3 and then to 1.
    Pages.Items = { "1", "3" };
    Pages.Current = 2;
    Run("ReturnToPage\nReturnToPage");
    EXPECT_EQ(Pages.Log, (QStringList { "goto 3 after=", "goto 1 after=" }));
    // With history left on, the fake would have added "2" on leaving page 2; the empty list shows
    // that it was off during the moves.
    EXPECT_TRUE(Pages.Items.isEmpty());
    EXPECT_TRUE(Pages.HistoryEnabled);
    Run("ReturnToPage"); // empty history: nothing
    EXPECT_EQ(Pages.Log.size(), 2);
}

TEST_F(PageCommandTest, SlideShowDelay)
{
    // A delay of "50" is raised to 100 ms, and "soon", which is no number, becomes 2000 ms.
    Run("StartSlideShow \"All\" \"50\" \"loop\" \"sub\"\nStartSlideShow \"One|Two\" \"soon\" \"\" \"\"\nPauseSlideShow\nStopSlideShow");
    EXPECT_EQ(Pages.Log, (QStringList { "slides All 100 1 sub 0", "slides One|Two 2000 0  0", "pause", "stop" }));
    // A web page's show passes the flag on to its subroutine.
    Pages.Log.clear();
    Run("StartSlideShow \"All\" \"50\" \"\" \"sub\"", AEO_FromWebPage);
    EXPECT_EQ(Pages.Log, (QStringList { "slides All 100 0 sub 2" }));
}

} // namespace
