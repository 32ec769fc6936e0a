// Pages, page surfaces, navigation and lookup, in the process: the page container's switch
// and events, broadcasts, the master page relay, the order of a page change, the history,
// and the close query's shut-down script with the exit code.

#include "shell/RT_Main.h"

#include "objects/VelGroups.h"
#include "objects/VelloraObjects.h"
#include "script/Vars.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "tests/shell/PlayerSession.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A page object that writes every runtime message it hears into a shared log and answers
// with a fixed result.
class TRecordingObj : public TVelloraObj {
public:
    // Log is kept by reference, so the list must outlive the object. A non-zero Answer shows where
    // a broadcast stops, and Type sets the object type that some broadcasts select on.
    TRecordingObj(QWidget* Owner, const QString& Name, QStringList& Log, qintptr Answer = 0, quint8 Type = 0)
        : TVelloraObj(Owner), FLog(Log), FAnswer(Answer)
    {
        SetName(Name);
        FObjType = Type;
    }

    bool HearsVarChanges() const override { return FHears; }
    // As the objects' own setters do when what they hear changes.
    void SetHears(bool Value)
    {
        // The flag is set before the notice, so whoever asks HearsVarChanges again because of the
        // notice gets the new value.
        FHears = Value;
        VarListenersChanged();
    }

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override
    {
        // Entries read "name:number". In the expectations below 1226 is a variable change, 1227
        // page leave, 1228 page enter and 1229 page shown.
        FLog << QStringLiteral("%1:%2").arg(Name()).arg(Message.Msg());
        Message.Result = FAnswer;
    }

private:
    QStringList& FLog;
    qintptr FAnswer;
    bool FHears = true;
};

// A page list with three named pages (0 is the master page) and the events it fired.
struct TPageListFixture {
    TVLPageList list;
    QStringList events;
    TPageListFixture()
    {
        list.resize(200, 100);
        // Inserting at the current page count appends, so the names get the indexes 0 to 3 in this
        // order.
        for (const char* name : { "", "One", "Two", "Three" })
            list.InsertPage(QString::fromLatin1(name), list.GetPageCount());
        // The handlers are set after the pages are in, so events holds only what a test itself
        // causes. They capture this, so a copied fixture would still write to the first one.
        list.OnPageChange = [this](int Index, bool& Allow) {
            events << QStringLiteral("change %1").arg(Index);
            Allow = Index != 3;
        };
        list.OnPageChanged = [this](int Index) { events << QStringLiteral("changed %1").arg(Index); };
    }
};

} // namespace

TEST(PageList, InsertKeepsTheCurrentPageAndChecksTheIndex)
{
    TVLPageList list;
    list.InsertPage(QStringLiteral("A"), 0);
    EXPECT_EQ(list.PageIndex(), 1); // the current page (index 0 before) moved along
    // Each insert at 0 pushes the current index up by one, 0 to 1 to 2. With two pages the index
    // then lies past the last page, whose index is 1.
    list.InsertPage(QStringLiteral("B"), 0);
    EXPECT_EQ(list.PageIndex(), 2);
    // With two pages the indexes 0 to 2 are accepted for an insert, 2 meaning append. A refused
    // insert leaves the count as it was.
    EXPECT_THROW(list.InsertPage(QStringLiteral("C"), 5), EInvalidPageIndex);
    EXPECT_THROW(list.InsertPage(QStringLiteral("C"), -1), EInvalidPageIndex);
    EXPECT_EQ(list.GetPageCount(), 2);
    EXPECT_EQ(list.GetPage(2), nullptr);
}

TEST(PageList, NamesAreFoundIgnoringCaseLowestIndexFirst)
{
    TPageListFixture f;
    // The new page differs from "Two" at index 2 only in case, so the lookup has two matches and
    // must answer 2, not 4.
    f.list.InsertPage(QStringLiteral("two"), 4);
    EXPECT_EQ(f.list.PageNameToIndex(QStringLiteral("tWO")), 2);
    EXPECT_EQ(f.list.PageNameToIndex(QStringLiteral("Four")), -1);
    EXPECT_EQ(f.list.PageNameToIndex(QString()), 0); // the master page takes part
}

TEST(PageList, SwitchFiresEventsVetoesAndRefusesBadIndexes)
{
    TPageListFixture f;
    f.list.SetPageIndex(1);
    f.list.SetPageIndex(1); // unchanged: no events
    EXPECT_EQ(f.events, (QStringList { QStringLiteral("change 1"), QStringLiteral("changed 1") }));
    f.events.clear();
    // The handler clears Allow for index 3. The change event has fired by then, but no changed
    // event follows, and both the index and the visible page stay.
    f.list.SetPageIndex(3); // vetoed
    EXPECT_EQ(f.events, QStringList { QStringLiteral("change 3") });
    EXPECT_EQ(f.list.PageIndex(), 1);
    EXPECT_FALSE(f.list.GetPage(1)->isHidden());
    EXPECT_TRUE(f.list.GetPage(3)->isHidden());
    EXPECT_THROW(f.list.SetPageIndex(9), EInvalidPageIndex);
    EXPECT_EQ(f.list.PageIndex(), 1);
    // After a veto and after an exception the pending target is back at the current page. A
    // leftover 3 or 9 here would mislead code that asks where the list is going.
    EXPECT_EQ(f.list.NextPageIndex(), 1);
}

TEST(PageList, SwitchInsideASwitchIsIgnoredAndTargetIsVisibleMeanwhile)
{
    TPageListFixture f;
    int seenNext = -1;
    // This replaces the fixture's handler and leaves Allow untouched, so the switch goes through
    // on the value the list passes in.
    f.list.OnPageChange = [&](int, bool&) {
        seenNext = f.list.NextPageIndex();
        // The inner call runs while the switch to 1 is under way. It has no effect, now or later,
        // so the list ends on 1 and not on 2.
        f.list.SetPageIndex(2);
    };
    f.list.SetPageIndex(1);
    EXPECT_EQ(seenNext, 1);
    EXPECT_EQ(f.list.PageIndex(), 1);
}

TEST(PageList, DeletingShowsTheNeighbourOrPageZero)
{
    TPageListFixture f;
    f.list.SetPageIndex(2);
    // The current page itself goes. The index stays 2 because a page moved into that place, and
    // that page has to be made visible.
    f.list.DeletePage(2); // "Three" moves into index 2
    EXPECT_EQ(f.list.PageIndex(), 2);
    EXPECT_EQ(f.list.GetPage(2)->Caption(), QStringLiteral("Three"));
    EXPECT_FALSE(f.list.GetPage(2)->isHidden());
    // Removing a page below the current one lowers the index from 2 to 1, while the page shown,
    // "Three", stays the same.
    f.list.DeletePage(1); // a page before the current one
    EXPECT_EQ(f.list.PageIndex(), 1);
    EXPECT_EQ(f.list.GetPage(1)->Caption(), QStringLiteral("Three"));
    // Nothing follows index 1 any more, so no neighbour can move in and the list falls back to
    // page 0.
    f.list.DeletePage(1); // the last page
    EXPECT_EQ(f.list.PageIndex(), 0);
}

TEST(PageSurface, BroadcastStopsAtTheFirstAnswerAndRelaysToTheMasterPage)
{
    TPageListFixture f;
    QStringList log;
    // The order of these locals matters at the end of the test: page goes before the master it
    // points to, and both go before the log their objects write to and the list they sit on.
    TVelloraBackground master(f.list.GetPage(0));
    TVelloraBackground page(f.list.GetPage(1));
    page.SetMasterPage(&master);
    new TRecordingObj(&master, QStringLiteral("m1"), log);
    // Type 5 makes this object the rectangle that still hears "page left" when the master page is
    // hidden.
    new TRecordingObj(&master, QStringLiteral("rect"), log, 0, 5);
    new TRecordingObj(&page, QStringLiteral("a"), log);
    new TRecordingObj(&page, QStringLiteral("b"), log, 7);
    new TRecordingObj(&page, QStringLiteral("c"), log);

    // The 7 from "b" ends the round on the page, so "c" hears nothing. The master page is still
    // told, and its objects' zero answers do not replace the 7.
    EXPECT_EQ(page.BroadcastIntMessage(WM_OBJ_PAGESHOWN, 0, 0, true), 7);
    EXPECT_EQ(log, (QStringList { "a:1229", "b:1229", "m1:1229", "rect:1229" }));

    // With the master page hidden, only "page left" reaches its rectangles.
    page.SetShowMasterPage(false);
    log.clear();
    // Three broadcasts follow: leave gives a, b and rect, enter gives a and b, and the variable
    // change gives a and b. Each time "b" stops the round before "c", and "m1" stays silent.
    page.BroadcastIntMessage(WM_OBJ_PAGELEAVE, 0, 0, true);
    page.BroadcastIntMessage(WM_OBJ_PAGEENTER, 0, 0, true);
    page.BroadcastStrMessage(WM_OBJ_VARCHANGED, QStringLiteral("[X]"), QStringLiteral("1"), true);
    EXPECT_EQ(log, (QStringList { "a:1227", "b:1227", "rect:1227", "a:1228", "b:1228", "a:1226", "b:1226" }));
}

TEST(PageSurface, VariableChangesReachOnlyTheObjectsThatHearThem)
{
    TPageListFixture f;
    QStringList log;
    TVelloraBackground page(f.list.GetPage(1));
    auto* deaf = new TRecordingObj(&page, QStringLiteral("deaf"), log);
    deaf->SetHears(false);
    new TRecordingObj(&page, QStringLiteral("a"), log);
    // The group writes nothing to the log itself. It shows only through its members, which it
    // passes messages on to.
    auto* group = new TVelloraGroup(&page);
    auto* inner = new TRecordingObj(group, QStringLiteral("inner"), log);
    (new TRecordingObj(group, QStringLiteral("innerDeaf"), log))->SetHears(false);
    // The log is returned by value, so each result stands on its own although the next call clears
    // the shared list.
    const auto announce = [&page, &log] {
        log.clear();
        page.BroadcastStrMessage(WM_OBJ_VARCHANGED, QStringLiteral("[X]"), QStringLiteral("1"), false);
        return log;
    };
    EXPECT_EQ(announce(), (QStringList { "a:1226", "inner:1226" }));
    // Hearing follows the objects' setup, and the group hears while a member does.
    deaf->SetHears(true);
    // With "inner" deaf as well, no member of the group hears, so the change no longer goes into
    // the group.
    inner->SetHears(false);
    EXPECT_EQ(announce(), (QStringList { "deaf:1226", "a:1226" }));
    // Deleting a listener and creating one must both refresh who hears, without a call to
    // SetHears. A stale list would still hold the deleted object or miss "late".
    delete deaf;
    new TRecordingObj(&page, QStringLiteral("late"), log);
    EXPECT_EQ(announce(), (QStringList { "a:1226", "late:1226" }));
    // Other messages still reach every object.
    log.clear();
    page.BroadcastIntMessage(WM_OBJ_PAGESHOWN, 0, 0, false);
    EXPECT_EQ(log, (QStringList { "a:1229", "inner:1229", "innerDeaf:1229", "late:1229" }));
}

TEST(PageSurface, FindsObjectsDepthFirstInCreationOrder)
{
    TPageListFixture f;
    QStringList log;
    TVelloraBackground page(f.list.GetPage(1));
    // The tree is Group, then Box, then Deep, with a second "deep" directly on the page. Depth
    // first reaches the nested one before the page's own, although that one lies nearer the root.
    auto* group = new TRecordingObj(&page, QStringLiteral("Group"), log);
    auto* box = new TRecordingObj(group, QStringLiteral("Box"), log);
    auto* deep = new TRecordingObj(box, QStringLiteral("Deep"), log);
    auto* later = new TRecordingObj(&page, QStringLiteral("deep"), log);
    // In Qt raise() moves a widget to the end of its parent's child list. A search that walked
    // that list would now meet the page's own "deep" first.
    group->raise(); // stacking changes nothing in the search order
    EXPECT_EQ(page.FindObjByName(QStringLiteral("DEEP")), deep);
    EXPECT_EQ(page.FindObjByName(QStringLiteral("group")), group);
    EXPECT_EQ(page.FindObjByName(QStringLiteral("none")), nullptr);
    // The deleted object has to leave the lookup too, or the next search would return a dangling
    // pointer instead of the second match.
    delete deep;
    EXPECT_EQ(page.FindObjByName(QStringLiteral("deep")), later);
}

TEST(PageSurface, PaintsSolidAndGradientInsideThePageRect)
{
    TPageListFixture f;
    TVelloraBackground page(f.list.GetPage(1));
    page.resize(40, 20);
    // The rectangle covers the columns 10 to 29 of the 40 wide surface, so the probes at x = 15
    // and x = 5 lie inside and outside it.
    page.SetPageRect(QRect(10, 0, 20, 20));
    // The image starts black, so a pixel the surface does not paint can be told from a painted
    // one.
    const auto render = [&page] {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        page.PaintTo(painter, 0, 0);
        return image;
    };
    page.Color = 0x0000FF; // red as 0x00BBGGRR
    QImage image = render();
    EXPECT_EQ(image.pixelColor(15, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black)); // outside the page rectangle

    page.BackgroundStyle = pbGradient;
    page.GradientColor1 = 0x000000;
    page.GradientColor2 = 0xFFFFFF;
    image = render();
    // Only the direction is checked: the first colour is at the top and the second at the bottom.
    // The exact steps between them are left open.
    EXPECT_LT(image.pixelColor(15, 0).lightness(), image.pixelColor(15, 19).lightness());
}

namespace {

// The main window with its script runs recorded through the hook. The test executable has no
// library, so the window loads the fixture publication as another publication.
struct TNavigationFixture {
    // Members are destroyed in reverse order, so the folders and the log declared here are still
    // there while the window goes away.
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    QStringList log;
    std::function<void(const QString& Script)> onScript;
    // The initialiser reads the hook before the constructor body replaces it, so the destructor
    // can put the earlier one back for the tests that follow.
    decltype(PlayActionScriptHook) savedHook = PlayActionScriptHook;
    std::unique_ptr<TWorkForm> form;

    TNavigationFixture()
    {
        // The hook is replaced before the window is created, so scripts started while it is built
        // or loaded are recorded too.
        PlayActionScriptHook = [this](const QString& Script, int Source, int Options, const QString& Sender) {
            // The fields are script, source, options and sender. Sources seen below are 50 enter,
            // 51 exit, 52 start-up, 53 shut-down and 56 page change. An empty sender leaves the
            // blank at the end of an entry.
            log << QStringLiteral("run %1 %2 %3 %4").arg(Script).arg(Source).arg(Options).arg(Sender);
            if (onScript)
                onScript(Script);
        };
        form = std::make_unique<TWorkForm>();
        const QString pub = shelltest::WritePublication(
            dir, QStringLiteral("pub"), "TITLE=Nav\nNEWPAGE=One\nNEWPAGE=Two\nNEWPAGE=Three\n");
        form->LoadExternalPub(pub, true, true);
        // Whatever loading the publication wrote is dropped, so a test's expected log starts with
        // its own first step.
        log.clear();
    }
    ~TNavigationFixture()
    {
        // The window goes first, while the hook still leads to this fixture. Scripts it may run on
        // its way out are then recorded and not played.
        form.reset();
        PlayActionScriptHook = savedHook;
    }
    // Index must name an existing page, 0 being the master page. GetPage answers nullptr past the
    // end, and the result is used here unchecked.
    TVelloraBackground* surface(int Index) { return form->PageList->GetPage(Index)->Surface(); }
};

} // namespace

TEST(PageNavigation, PageChangeRunsScriptsAndMessagesInOrder)
{
    TNavigationFixture f;
    ASSERT_EQ(f.form->PageList->GetPageCount(), 4);
    for (int i = 1; i <= 3; ++i) {
        f.surface(i)->ExitAction = QStringLiteral("exit%1").arg(i);
        f.surface(i)->EnterAction = QStringLiteral("enter%1").arg(i);
        // The page objects write into the same log as the script hook, so one list shows how
        // messages and script runs interleave.
        new TRecordingObj(f.surface(i), QStringLiteral("p%1").arg(i), f.log);
    }
    new TRecordingObj(f.surface(0), QStringLiteral("m"), f.log);
    // Page 3 hides the master page. So "m" hears page 1 being left but neither the enter nor the
    // shown message of page 3.
    f.surface(3)->SetShowMasterPage(false);
    f.form->PageChangeAction = QStringLiteral("change");
    // The page-change script sends the change for "Two" to "Three".
    f.onScript = [&f](const QString& Script) {
        f.log << QStringLiteral("PageChangeName=") + GetVariable(QStringLiteral("PageChangeName"));
        // The new name is written in lower case, which also shows that the redirect finds the page
        // ignoring case.
        if (Script == u"change" && GetVariable(QStringLiteral("PageChangeName")) == u"Two")
            SetVariable(QStringLiteral("PageChangeName"), QStringLiteral("three"));
    };
    f.form->Page_Goto(2, true);
    EXPECT_EQ(f.form->PageList->PageIndex(), 3);
    // Variable announcements (1226) are not part of the change.
    f.log.removeIf([](const QString& Entry) { return Entry.endsWith(u":1226"); });
    // The page-change script comes first because it can still alter the target. Then follow the
    // old page's exit script, leave, enter, shown and the new page's enter script. PageChangeName
    // is filled only for the first script, and page 2 never appears.
    EXPECT_EQ(f.log, (QStringList {
                         "run change 56 1 ", "PageChangeName=Two",
                         "run exit1 51 1 One", "PageChangeName=",
                         "p1:1227", "m:1227", "p3:1228",
                         "p3:1229",
                         "run enter3 50 0 Three", "PageChangeName=",
                     }));
    EXPECT_EQ(GetVariable(QStringLiteral("PageChangeName")), QString());
    EXPECT_EQ(f.form->ActiveParent, f.surface(3));
}

// A variable change reaches the objects of every page, the master page's once, whichever page
// is shown; the store keeps its answer to "does anybody hear" between assignments, and an
// object that comes or stops hearing makes it ask again.
TEST(PageNavigation, VariableChangesReachTheObjectsOfEveryPage)
{
    TNavigationFixture f;
    // "p2" is created before "m", yet "m" is expected first: the order follows the page indexes,
    // not creation across pages.
    new TRecordingObj(f.surface(2), QStringLiteral("p2"), f.log);
    new TRecordingObj(f.surface(0), QStringLiteral("m"), f.log);
    // Hiding the master page stops the relay from page 1, but a variable change must still reach
    // "m" while page 1 is shown.
    f.surface(1)->SetShowMasterPage(false);
    const auto heard = [&f](const char* Value) {
        f.log.clear();
        SetVariable(QStringLiteral("x"), QLatin1String(Value));
        f.log.removeIf([](const QString& Entry) { return !Entry.endsWith(u":1226"); });
        return f.log;
    };
    f.form->Page_Goto(1, true);
    EXPECT_EQ(heard("1"), (QStringList { "m:1226", "p2:1226" }));
    f.form->Page_Goto(2, true);
    EXPECT_EQ(heard("2"), (QStringList { "m:1226", "p2:1226" }));
    // A new object on page 1 belongs between the master page and page 2. It is heard at once only
    // if its creation makes the store ask again.
    auto* late = new TRecordingObj(f.surface(1), QStringLiteral("late"), f.log);
    EXPECT_EQ(heard("3"), (QStringList { "m:1226", "late:1226", "p2:1226" }));
    late->SetHears(false);
    EXPECT_EQ(heard("4"), (QStringList { "m:1226", "p2:1226" }));
}

TEST(PageNavigation, PageChangeScriptCancelsSilentlyOrWithText246)
{
    TNavigationFixture f;
    f.surface(1)->ExitAction = QStringLiteral("exit1");
    f.form->PageChangeAction = QStringLiteral("change");
    const struct {
        const char* newName;
        const char* lastError;
    } cases[] = { { "", "" }, { "Nowhere", "This page does not exist." }, { "", "" } };
    for (const auto& c : cases) {
        f.onScript = [&c](const QString&) { SetVariable(QStringLiteral("PageChangeName"), QString::fromUtf8(c.newName)); };
        // LastError is emptied before each case, so a text found afterwards comes from this page
        // change and not from the case before.
        SetVariable(QStringLiteral("LastError"), QString());
        f.log.clear();
        // The count is taken before the attempt, since a cancelled change must not add the page
        // that was never left.
        const int history = int(f.form->PageHistory.Items.size());
        f.form->Page_Goto(2, true);
        EXPECT_EQ(f.form->PageList->PageIndex(), 1) << c.newName;
        EXPECT_EQ(f.log, QStringList { "run change 56 1 " }) << c.newName; // no exit script
        EXPECT_EQ(f.form->PageHistory.Items.size(), history);
        EXPECT_TRUE(GetVariable(QStringLiteral("LastError")).contains(QString::fromUtf8(c.lastError)));
    }
    // The master page's name cancels too.
    f.onScript = [](const QString&) { SetVariable(QStringLiteral("PageChangeName"), QString()); };
    f.form->PageList->GetPage(0)->SetCaption(QStringLiteral("Master"));
    // "master" now names an existing page, index 0, but that page cannot be a target, so the
    // answer is the same as for an unknown name.
    f.onScript = [](const QString&) { SetVariable(QStringLiteral("PageChangeName"), QStringLiteral("master")); };
    f.form->Page_Goto(2, true);
    EXPECT_EQ(f.form->PageList->PageIndex(), 1);
    EXPECT_TRUE(GetVariable(QStringLiteral("LastError")).contains(QStringLiteral("This page does not exist.")));
}

TEST(PageNavigation, StartUpScriptOnceAndItsPageChangeWins)
{
    TNavigationFixture f;
    // A fresh publication: the start-up script runs at the first show and moves to page 3.
    f.form->ExecutedStartupAction = false;
    f.form->StartUpAction = QStringLiteral("startup");
    f.surface(2)->EnterAction = QStringLiteral("enter2");
    f.surface(3)->EnterAction = QStringLiteral("enter3");
    // The hook also passes the enter scripts through here, so the name is checked to start the
    // page change from the start-up script alone.
    f.onScript = [&f](const QString& Script) {
        if (Script == u"startup")
            f.form->Page_Goto(3, false);
    };
    f.form->Page_Show(2);
    // The start-up script moves to page 3 inside Page_Show(2). The outer call then gives way, so
    // "enter2" does not run and page 3 is entered once.
    EXPECT_EQ(f.log, (QStringList { "run startup 52 0 ", "run enter3 50 0 Three" }));
    f.log.clear();
    f.form->Page_Show(2);
    EXPECT_EQ(f.log, QStringList { "run enter2 50 0 Two" });
}

TEST(PageNavigation, HistoryKeepsTheLast25Pages)
{
    TNavigationFixture f;
    // Entries from loading the publication are removed, so the loop alone decides what the history
    // holds.
    f.form->PageHistory.Items.clear();
    // Step i shows page 1 + i % 3. The 25 entries kept come from i = 5 to 29: step 5 leaves page 2
    // shown by step 4, and step 29 leaves page 2 shown by step 28.
    for (int i = 0; i < 30; ++i)
        f.form->Page_Show(1 + i % 3);
    ASSERT_EQ(f.form->PageHistory.Items.size(), 25);
    // The entries hold the page left by each show: the last show left page 2 (show 29 of page 2).
    EXPECT_EQ(f.form->PageHistory.Items.last(), QStringLiteral("2"));
    EXPECT_EQ(f.form->PageHistory.Items.first(), QStringLiteral("2")); // show 5 left page 2
    f.form->PageHistory.Enabled = false;
    f.form->Page_Show(1);
    EXPECT_EQ(f.form->PageHistory.Items.size(), 25);
}

TEST(PageNavigation, UniqueNamesFactoryAndLookup)
{
    TNavigationFixture f;
    const struct {
        const char* root;
        const char* expected;
    } cases[] = { { "New", "New" }, { "One", "One1" }, { "Page 1", "Page 1" }, { "", "1" } };
    // A free name comes back unchanged and a taken one gets a number, "One" giving "One1". The
    // empty root gives "1" because the master page already has the empty name.
    for (const auto& c : cases)
        EXPECT_EQ(f.form->Page_GetUniqueName(QString::fromUtf8(c.root)), QString::fromUtf8(c.expected)) << c.root;
    // A number at the end of a taken name is counted up, so the result is "My Page 2" and not "My
    // Page 11".
    f.form->PageList->GetPage(2)->SetCaption(QStringLiteral("My Page 1"));
    EXPECT_EQ(f.form->Page_GetUniqueName(QStringLiteral("My Page 1")), QStringLiteral("My Page 2"));
    // "Page 1" alone is an exception to the counting: the result is "Page1" without the blank,
    // although "Page 2" is free as well.
    f.form->PageList->GetPage(3)->SetCaption(QStringLiteral("Page 1"));
    EXPECT_EQ(f.form->Page_GetUniqueName(QStringLiteral("Page 1")), QStringLiteral("Page1"));

    // For these type codes the factory creates nothing and answers nullptr, so a caller has to
    // check the result.
    for (int code : { 0, 1, 30, 33, 255 })
        EXPECT_EQ(f.form->Obj_Add(quint8(code), f.surface(1)), nullptr) << code;

    // The current page first, then every page from the master page up.
    auto* onCurrent = new TRecordingObj(f.surface(1), QStringLiteral("Same"), f.log);
    new TRecordingObj(f.surface(2), QStringLiteral("same"), f.log);
    auto* onMaster = new TRecordingObj(f.surface(0), QStringLiteral("Logo"), f.log);
    TVelloraObj* obj = nullptr;
    // -2 is no page index, so the checks below prove that the lookup filled in the number.
    int pgNum = -2;
    TVelloraBackground* bknd = nullptr;
    ASSERT_TRUE(f.form->FindObjByName(QStringLiteral("SAME"), obj, pgNum, bknd, true));
    EXPECT_EQ(obj, onCurrent);
    EXPECT_EQ(pgNum, 1);
    // Page 1, the current one, has no such object, so the search goes on to the other pages and
    // finds it on page 0.
    ASSERT_TRUE(f.form->FindObjByName(QStringLiteral("logo"), obj, pgNum, bknd, false));
    EXPECT_EQ(obj, onMaster);
    EXPECT_EQ(pgNum, 0);
    EXPECT_EQ(bknd, f.surface(0));
    EXPECT_EQ(f.form->FindObj(QStringLiteral("missing")), nullptr);
    f.form->BadObjectName(QStringLiteral("missing"));
    // The name stands in quotes, then "||", then the message.
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("\"missing\"||This object does not exist."));
    // The object lies on the master page, which cannot be gone to, so the current page stays.
    f.form->GotoPageContainingObj(QStringLiteral("Logo"));
    EXPECT_EQ(f.form->PageList->PageIndex(), 1);
}

TEST(MainWindowClose, ShutdownScriptKeepsTheWindowOpenAndSetsTheExitCode)
{
    TNavigationFixture f;
    f.form->ShutDownAction = QStringLiteral("shutdown");
    int calls = 0;
    f.onScript = [&](const QString&) {
        f.log << GetVariable(QStringLiteral("ShutdownSource"));
        // The first run refuses the close and the second allows it, so one handler covers both
        // outcomes.
        SetVariable(QStringLiteral("ShutdownStatus"), ++calls == 1 ? QStringLiteral("false") : QStringLiteral("true"));
        SetVariable(QStringLiteral("AppExitCode"), QStringLiteral("7"));
    };
    f.form->CloseCommandSource = SDS_CloseBtn;
    EXPECT_FALSE(f.form->FormCloseQuery());
    // The source goes back to SDS_Windows after each query, which is why the second run logs
    // "Windows" without setting it again.
    EXPECT_EQ(f.form->CloseCommandSource, SDS_Windows);
    // The status is emptied after the query, so the "false" of this run cannot decide a later one.
    EXPECT_EQ(GetVariable(QStringLiteral("ShutdownStatus")), QString());
    EXPECT_TRUE(f.form->FormCloseQuery());
    EXPECT_EQ(f.log, (QStringList { "run shutdown 53 0 ", "CloseButton", "run shutdown 53 0 ", "Windows" }));
    f.form.reset();
    EXPECT_EQ(ProcessExitCode, 7);
}
