// The modern tabs object: its tab text, selectors, tab changes and their script and variables,
// the membership of its children, the strip's layout, painting and clicks, and the commands.

#include "objects/VelModernTabsObject.h"

#include "base/RuntimeMessages.h"
#include "commands/ModernObjectCommands.h"
#include "script/Vars.h"
#include "tests/objects/ObjectFixtures.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

using objtest::ScriptRecorder;

namespace {

// The cases feed tab text to a tabs object named Tabs and follow the effects into its active tab,
// published variables, change script, child objects and painted strip. SetTabData replaces the
// tabs, settles the active one and publishes variables whose names begin with the object's name.
// SelectTab also shows that tab's members and runs the change script, which the recorder logs.
// Scripts and membership updates can wait in the event queue, so a case must let events in, or
// refresh the tabs itself, before it checks them.
struct ModernTabs : ::testing::Test {
    ModernTabs()
    {
        page.resize(640, 480);
        // The page owns the tabs object as its parent, so the fixture never deletes it.
        tabs = new TVelloraModernTabs(&page);
        tabs->SetName(QStringLiteral("Tabs"));
        tabs->setGeometry(0, 0, 300, 200);
        tabs->ChangeAction = QStringLiteral("SoundBuzzer");
    }
    // Writes each tab as ID:Caption, with "-" added when disabled and "h" when hidden, so one
    // string comparison covers order, text and flags. A hidden, enabled tab y with caption C reads
    // "y:Ch".
    QString Ids() const
    {
        QStringList ids;
        for (int i = 0; i < tabs->TabCount(); ++i)
            ids << tabs->Tab(i)->ID + u':' + tabs->Tab(i)->Caption + (tabs->Tab(i)->Enabled ? "" : "-")
                    + (tabs->Tab(i)->Visible ? "" : "h");
        return ids.join(u' ');
    }
    // Pending events go first so that a queued script reaches the recorder. The list builds up
    // over the whole case, which is why later checks compare totals.
    QStringList Runs()
    {
        QCoreApplication::processEvents();
        return ScriptRecorder::Runs();
    }
    // The new object is a child of the tabs object, which owns it. Its tab is settled by a refresh
    // posted on joining, so callers process events or call RefreshTabs before looking at its
    // visibility.
    TVelloraObj& Member(const QString& Name)
    {
        auto* obj = new TVelloraObj(tabs);
        obj->SetName(Name);
        obj->setGeometry(10, 40, 20, 20);
        return *obj;
    }
    QImage Strip() const { return tabs->Header()->grab().toImage(); }

    // Declared before the page, the recorder is destroyed after it and so outlives the tabs
    // object.
    ScriptRecorder recorder;
    QWidget page;
    TVelloraModernTabs* tabs = nullptr;
};

} // namespace

TEST_F(ModernTabs, TabDataReadsItsPiecesAndSkipsMalformedOnes)
{
    EXPECT_EQ(Ids(), "tab1:Tab 1 tab2:Tab 2");
    EXPECT_EQ(tabs->ActiveTab(), "tab1");
    // The rows run in order on one object, so a row whose text is ignored expects the tabs of the
    // row before. A record holds ID, Base64 caption, enabled flag, visible flag and an optional
    // Base64 picture name. In the fifth row x has an empty caption, is left with three fields and
    // is dropped, and so is the record with a blank ID.
    const struct {
        const char* data;
        const char* tabs;
    } cases[] = {
        { "v2|a~QQ==~1~1~|b~Qg==~0~1~", "a:A b:B-" },
        { "V1|a~QQ==~1~1", "a:A" },
        { "v3|a~QQ==~1~1", "a:A" },                        // another head changes nothing
        { "", "a:A" },
        { "v2|x~~1~1|y~Qw==~1~0|   ~QQ==~1~1|z~!!~1~1", "y:Ch z:z" }, // fields close up; undecodable: the ID
        { "v2||\r\n'p|q'~QQ==~1~1~", "'p|q':A" },         // quotes protect the separator
        { "v2|bad", "tab1:Tab 1 tab2:Tab 2" },              // nothing valid: the default tabs
    };
    for (const auto& c : cases) {
        tabs->SetTabData(QString::fromUtf8(c.data));
        EXPECT_EQ(Ids(), c.tabs) << c.data;
    }
    EXPECT_EQ(tabs->ActiveTab(), "tab1");
    tabs->SetTabData(QStringLiteral("v2|a~QQ==~1~1~|b~w6k=~0~0~") + EncodeTabText("pic.png"));
    EXPECT_EQ(tabs->Tab(1)->Caption, QString::fromUtf8("é"));
    EXPECT_EQ(tabs->Tab(1)->ImageFile, "pic.png");
    // The text is written back with the picture field always present, so the first tab ends in a
    // bare "~".
    EXPECT_EQ(tabs->TabData(), "v2|a~QQ==~1~1~|b~w6k=~0~0~cGljLnBuZw==");
    EXPECT_EQ(tabs->ActiveTab(), "a") << "the old active tab is gone: the first visible one";
}

TEST_F(ModernTabs, SelectorsTakeAnIndexBeforeAnIdAndCaptionsAsGiven)
{
    tabs->SetTabData(QStringLiteral("v2|1~") + EncodeTabText("One") + "~1~1|x~" + EncodeTabText(" Sp ") + "~1~1");
    EXPECT_EQ(tabs->TabIndexBySelector("1"), 1) << "an index, though a tab has the ID 1";
    EXPECT_EQ(tabs->TabIndexBySelector(" X "), 1) << "IDs are found trimmed";
    EXPECT_EQ(tabs->TabIndexBySelector(" sp "), 1);
    EXPECT_EQ(tabs->TabIndexBySelector("Sp"), -1) << "captions only as given";
    // Index 2 is past the last tab, and no ID or caption matches it either.
    EXPECT_EQ(tabs->TabIndexBySelector("2"), -1);
    EXPECT_EQ(tabs->TabIndexBySelector("one"), 0);
}

TEST_F(ModernTabs, TabChangesRunTheScriptOnceAndPublishTheVariables)
{
    tabs->SetTabData("v2|a~QQ==~1~1|b~Qg==~1~1|c~Qw==~1~1");
    EXPECT_EQ(GetVariable("TabsTabID"), "a");
    EXPECT_EQ(GetVariable("TabsTabCount"), "3");
    ModernObjectCommand(*tabs, CMD_ModernTabsSelect, "c", QString());
    EXPECT_EQ(GetVariable("TabsTab"), "2");
    EXPECT_EQ(GetVariable("TabsTabCaption"), "C");
    // One entry in total: loading the tab text published the variables but ran no script.
    EXPECT_EQ(Runs(), QStringList { "Tabs/29/0" });

    // A wrong value is planted so that the next check can tell republishing from a variable that
    // was left alone.
    SetVariable("TabsTabID", "stale");
    ModernObjectCommand(*tabs, CMD_ModernTabsSelect, "C", QString());
    EXPECT_EQ(GetVariable("TabsTabID"), "c") << "the active tab again republishes";
    EXPECT_EQ(Runs().size(), 1) << "but runs no script";

    ModernObjectCommand(*tabs, CMD_ModernTabsNext, QString(), QString());
    EXPECT_EQ(tabs->ActiveTab(), "c") << "the last tab without wrapping";
    ModernObjectCommand(*tabs, CMD_ModernTabsNext, "Yes", QString());
    EXPECT_EQ(tabs->ActiveTab(), "a");
    ModernObjectCommand(*tabs, CMD_ModernTabsEnableTab, "b", "0");
    ModernObjectCommand(*tabs, CMD_ModernTabsPrevious, "1", QString());
    EXPECT_EQ(tabs->ActiveTab(), "c") << "backward, wrapping, past the disabled tab";
    EXPECT_FALSE(tabs->SelectTab("b")) << "a disabled tab is not selected";
    // Both parameters are names of variables, which receive the active tab's index and ID.
    ModernObjectCommand(*tabs, CMD_ModernTabsGetSelected, "Index", "Id");
    EXPECT_EQ(GetVariable("Index"), "2");
    EXPECT_EQ(GetVariable("Id"), "c");
    // The three runs are the changes to c, to a and back to c. The Next that could not move and
    // the refused disabled tab added none.
    EXPECT_EQ(Runs().size(), 3);

    // Disabling the active tab keeps it; hiding it moves on without the script.
    ModernObjectCommand(*tabs, CMD_ModernTabsEnableTab, "c", "False");
    EXPECT_EQ(tabs->ActiveTab(), "c");
    ModernObjectCommand(*tabs, CMD_ModernTabsShowTab, "c", "no");
    EXPECT_EQ(tabs->ActiveTab(), "a");
    EXPECT_EQ(GetVariable("TabsTabID"), "a");
    EXPECT_EQ(Runs().size(), 3);
    ModernObjectCommand(*tabs, CMD_ModernTabsSelect, "nothing", QString());
    EXPECT_EQ(tabs->ActiveTab(), "a");
    // Tab b is still disabled from the earlier command: the property accepts it where SelectTab
    // refused.
    tabs->SetActiveTab("b");
    EXPECT_EQ(tabs->ActiveTab(), "b") << "the property selects without the script";
    EXPECT_EQ(Runs().size(), 3);
}

TEST_F(ModernTabs, OnlyTheActiveTabsMembersShow)
{
    tabs->SetTabData("v2|a~QQ==~1~1|b~Qg==~1~1");
    // The list names objects that do not exist yet. The entry without a name and Gone, which never
    // appears, drop out, while Two keeps its unknown tab.
    tabs->SetTabMembers("One=b;=a;Gone=b;Two=nowhere;Three=a");
    TVelloraObj& one = Member("One");
    TVelloraObj& two = Member("Two");
    TVelloraObj& three = Member("Three");
    TVelloraObj& four = Member("Four");
    QCoreApplication::processEvents(); // the refresh posted when they joined
    EXPECT_TRUE(one.isHidden());
    EXPECT_TRUE(two.isHidden()) << "a tab that does not exist keeps its member hidden";
    EXPECT_FALSE(three.isHidden());
    EXPECT_FALSE(four.isHidden()) << "an object not listed joins the active tab";
    EXPECT_EQ(tabs->TabMembers(), "One=b;Two=nowhere;Three=a;Four=a");

    tabs->SelectTab("b");
    EXPECT_FALSE(one.isHidden());
    EXPECT_TRUE(three.isHidden());
    EXPECT_TRUE(four.isHidden());
    // The tabs hide the widget without touching the object's own visibility state, so the two can
    // differ and the state is there to apply when the tab returns.
    EXPECT_TRUE(one.VisibleState() && three.VisibleState()) << "the scripted visibility stays";

    // Membership follows the object and not its name, so the list picks up the new name on the
    // refresh.
    one.SetName("Uno");
    one.SetVisibleState(false);
    tabs->RefreshTabs();
    EXPECT_EQ(tabs->TabMembers(), "Uno=b;Two=nowhere;Three=a;Four=a") << "a renamed member keeps its tab";
    EXPECT_TRUE(one.isHidden()) << "a hidden member stays hidden on its tab";
    delete &three;
    // Deleting a member takes it off the list with no refresh call in between.
    EXPECT_EQ(tabs->TabMembers(), "Uno=b;Two=nowhere;Four=a");
}

TEST_F(ModernTabs, TheStripSharesItsLengthAndTakesItsSideOffTheChildren)
{
    // Without a border the strip and the client area use the full 100 x 80, which keeps the
    // expected rectangles simple.
    tabs->SetLineWidth(0);
    tabs->resize(100, 80);
    tabs->SetTabData("v2|a~QQ==~1~1|h~SA==~1~0|b~Qg==~1~1|c~Qw==~1~1");
    EXPECT_EQ(tabs->Header()->geometry(), QRect(0, 0, 100, 32));
    // Three visible tabs: 33, 33 and 34 pixels wide.
    EXPECT_EQ(tabs->TabIndexAt(QPoint(32, 5)), 0);
    // The hidden tab takes no room but keeps its place in the numbering, so the second visible tab
    // answers with index 2.
    EXPECT_EQ(tabs->TabIndexAt(QPoint(33, 5)), 2);
    EXPECT_EQ(tabs->TabIndexAt(QPoint(99, 5)), 3);
    EXPECT_EQ(tabs->AdjustClientRect(tabs->rect()), QRect(0, 32, 100, 48));

    // Strip sizes are held between 22 and 160 pixels.
    tabs->SetTabStripSize(10);
    EXPECT_EQ(tabs->TabStripSize(), 22);
    tabs->SetTabStripSize(500);
    EXPECT_EQ(tabs->TabStripSize(), 160);
    tabs->SetTabStripSize(30);
    const struct {
        TVelModernTabPosition position;
        QRect header, client;
    } sides[] = {
        { mtpBottom, QRect(0, 50, 100, 30), QRect(0, 0, 100, 50) },
        { mtpLeft, QRect(0, 0, 30, 80), QRect(30, 0, 70, 80) },
        { mtpRight, QRect(70, 0, 30, 80), QRect(0, 0, 70, 80) },
    };
    for (const auto& s : sides) {
        tabs->SetTabPosition(s.position);
        EXPECT_EQ(tabs->Header()->geometry(), s.header) << int(s.position);
        EXPECT_EQ(tabs->AdjustClientRect(tabs->rect()), s.client) << int(s.position);
    }
    // The strip is still on the right, 80 pixels high. Three visible tabs get about 26.7 each, so
    // y = 27 falls in the second of them, index 2.
    EXPECT_EQ(tabs->TabIndexAt(QPoint(5, 27)), 2) << "side strips count along their height";
}

TEST_F(ModernTabs, ClicksOnTheStripChangeToEnabledTabs)
{
    tabs->SetTabData("v2|a~QQ==~1~1|b~Qg==~0~1|c~Qw==~1~1");
    // Three tabs share 300 pixels, so x = 150 is the middle of b and x = 250 the middle of c.
    QTest::mouseClick(tabs->Header(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
    EXPECT_EQ(tabs->ActiveTab(), "a") << "a disabled tab";
    QTest::mouseClick(tabs->Header(), Qt::RightButton, Qt::NoModifier, QPoint(250, 10));
    EXPECT_EQ(tabs->ActiveTab(), "a") << "only the left button";
    QTest::mouseClick(tabs->Header(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 10));
    EXPECT_EQ(tabs->ActiveTab(), "c");
    EXPECT_EQ(Runs(), QStringList { "Tabs/29/0" });
    tabs->SetEnabledState(false);
    tabs->SelectTab("a");
    EXPECT_EQ(Runs().size(), 1) << "a disabled object changes tabs silently";
}

TEST_F(ModernTabs, PaintsRoundedTabsTheirPicturesAndTurnedText)
{
    testsupport::TempDir dir;
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString red = dir.file("red.png");
    ASSERT_TRUE(picture.save(red));
    const QString bad = dir.write("bad.png", "not a picture");
    tabs->resize(200, 100);
    // Bgr takes red, green and blue in the same order as qRgb, so this blue is the one compared
    // below.
    tabs->SetActiveTabColor(objtest::Bgr(0, 0, 255));
    tabs->SetInactiveTabColor(objtest::Bgr(0, 255, 0));
    tabs->SetTabBorderColor(objtest::Bgr(0, 0, 0));
    tabs->SetTabData(QStringLiteral("v2|a~QQ==~1~1~") + EncodeTabText(red) + "|b~Qg==~1~1~" + EncodeTabText(bad));
    QImage strip = Strip();
    EXPECT_EQ(strip.pixel(20, 29), qRgb(0, 0, 255)) << "the active tab";
    // The area outside the rounded corner has the inactive tab colour, even beside the active tab.
    EXPECT_EQ(strip.pixel(1, 1), qRgb(0, 255, 0)) << "its rounded corner shows the strip";
    EXPECT_EQ(strip.pixel(0, 31), qRgb(0, 0, 0)) << "the border, square toward the content";
    EXPECT_EQ(strip.pixel(50, 0), qRgb(0, 0, 0));
    // The middle row is searched because the picture's exact place depends on the text beside it.
    // Each of the two tabs is 100 pixels wide, so x below 100 belongs to the first.
    bool pictured = false;
    for (int x = 0; x < 100 && !pictured; ++x)
        pictured = strip.pixel(x, 16) == qRgb(255, 0, 0);
    EXPECT_TRUE(pictured) << "the first tab's picture";
    for (int x = 100; x < 200; ++x)
        ASSERT_NE(strip.pixel(x, 16), qRgb(255, 0, 0)) << "a picture that does not decode is not drawn";

    // A side strip turns its text: the ink runs along the tab's height.
    tabs->SetTabData("v2|a~" + EncodeTabText("MMMMMMMM") + "~1~1");
    tabs->SetTabPosition(mtpLeft);
    strip = Strip();
    // The bounds start inverted, so bottom stays at -1 when no ink is found and the assertion
    // below stops the case before the sizes are compared.
    int top = strip.height(), bottom = -1, left = strip.width(), right = -1;
    // The margins leave out the border and the rounded corners. Inside them, any pixel that is not
    // the active tab's blue counts as ink.
    for (int y = 8; y < strip.height() - 8; ++y)
        for (int x = 4; x < strip.width() - 4; ++x)
            if (strip.pixel(x, y) != qRgb(0, 0, 255)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(bottom, 0);
    EXPECT_GT(bottom - top, 2 * (right - left)) << "taller than wide";
}

TEST(ModernTabsReader, RecordsSetTheTabsAndMembershipWaitsForTheObjects)
{
    // TABMEMBERS comes before the objects it names, so the names have to be kept until the
    // children have been read. Third is left out of the list on purpose.
    const QByteArray text = "NEWPAGE=One\nOBJECTTYPE=28\nNAME=Book\nX=10\nY=10\nW=300\nH=200\n"
                            "TABDATA=v2|p1~UGljcw==~1~1|p2~UTI=~1~1\nTABMEMBERS=First=p2;Second=p1\n"
                            "TABPOSITION=4\nTABSTRIPSIZE=40\nTABSHOWBORDER=No\nTABACTIVECOLOR=255\nVMARGIN=3\n"
                            "TABCHANGEACTION=Beep\nCONTAINERBEGIN\n"
                            "OBJECTTYPE=5\nNAME=First\nX=0\nY=0\nW=40\nH=40\n"
                            "OBJECTTYPE=5\nNAME=Second\nX=0\nY=0\nW=40\nH=40\n"
                            "OBJECTTYPE=5\nNAME=Third\nX=0\nY=0\nW=40\nH=40\nCONTAINEREND\n";
    std::unique_ptr<TWorkForm> form = objtest::ReadPublication(text);
    auto* t = qobject_cast<TVelloraModernTabs*>(form->FindObj("Book"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ObjType(), 28);
    EXPECT_EQ(t->TabPosition(), mtpTop) << "position 4 is ignored";
    EXPECT_EQ(t->TabStripSize(), 40);
    EXPECT_FALSE(t->ShowTabBorder());
    EXPECT_EQ(t->ActiveTabColor(), 255u);
    EXPECT_EQ(t->VertMargin(), 3);
    EXPECT_EQ(t->ChangeAction, "Beep");
    EXPECT_EQ(t->Tab(0)->Caption, "Pics");
    // The init message settles the membership. With p1 active, First belongs to p2 and is hidden,
    // and the unlisted Third is given p1, so it disappears later when p2 is selected.
    SendRuntimeMessage(t, WM_OBJ_INIT);
    EXPECT_TRUE(form->FindObj("First")->isHidden());
    EXPECT_FALSE(form->FindObj("Second")->isHidden());
    EXPECT_FALSE(form->FindObj("Third")->isHidden()) << "joins the tab active when it was resolved";
    EXPECT_EQ(GetVariable("BookTabCaption"), "Pics");
    t->SelectTab("p2");
    EXPECT_FALSE(form->FindObj("First")->isHidden());
    EXPECT_TRUE(form->FindObj("Second")->isHidden());
    EXPECT_TRUE(form->FindObj("Third")->isHidden());
}

TEST_F(ModernTabs, HostileTabTextsEndInTabsOrChangeNothing)
{
    QString many = QStringLiteral("v2");
    for (int i = 0; i < 100000; ++i)
        many += QStringLiteral("|t%1~QQ==~1~1").arg(i);
    tabs->SetTabData(many);
    EXPECT_EQ(tabs->TabCount(), 100000);
    EXPECT_FALSE(Strip().isNull()) << "a strip of more tabs than pixels paints the ones it can show";
    // An equal share of 300 pixels among 100000 tabs would be less than one each. Every tab shown
    // gets a whole pixel instead, so pixel 299 is tab 299.
    EXPECT_EQ(tabs->TabIndexAt(QPoint(299, 5)), 299);
    const QString hostile[] = {
        QStringLiteral("v2|\"a~QQ==~1~1|b~Qg==~1~1"),      // an unmatched quote takes the rest
        QStringLiteral("v2|a~QQ==~1~1~\xD800\xFFFF"),       // a picture name that is no Base64
        QStringLiteral("v2|a~////~1~1"),                    // Base64 of bytes that are no UTF-8
        QString(70000, u'|').prepend("v1"),
        QString(70000, u'~').prepend("v2|"),
    };
    // The exact tabs do not matter here. Whatever the text, at least one tab must remain and the
    // active index must be valid.
    for (const QString& data : hostile) {
        tabs->SetTabData(data);
        EXPECT_GE(tabs->TabCount(), 1);
        EXPECT_GE(tabs->ActiveTabIndex(), 0);
    }
    // The last text is nothing but field separators, so no record is valid and the default tabs
    // return.
    EXPECT_EQ(Ids(), "tab1:Tab 1 tab2:Tab 2");
    tabs->SetTabMembers(QString(70000, u';') + "==;'x=;" + QString(70000, u'='));
    Member("x");
    tabs->RefreshTabs();
    // The malformed list yields no entry for x, so x joins the active tab like any unlisted
    // object.
    EXPECT_EQ(tabs->TabMembers(), "x=tab1");
}
