// The input controls in the player, driven as a reader drives them: typing and pasting into
// edit fields, choosing list and combo items, dragging a track bar's thumb, waiting for
// timers; checked through the variables and scripts they set, in order.

#include "shell/RT_Main.h"

#include "base/Global.h"
#include "base/RuntimeMessages.h"
#include "objects/VelEdit.h"
#include "objects/VelLists.h"
#include "objects/VelTimer.h"
#include "objects/VelTrackBar.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

QString Var(const char* Name)
{
    return GetVariable(QString::fromLatin1(Name));
}

void RunLine(const QString& Script)
{
    PlayActionScript(Script, QString(), 0, 0);
}

// The player's form on its first page, with object events let through.
struct TControlsFixture : TWorkFormFixture {
    explicit TControlsFixture(const QByteArray& Text) : TWorkFormFixture(Text)
    {
        SetVariable(QStringLiteral("Log"), QString());
        form->show();
        form->Page_Goto(1, true);
        // Active, so that focus changes arrive, with nothing focused yet.
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        ObjectEventsSuppressed = false;
    }
    ~TControlsFixture() { ObjectEventsSuppressed = true; }
    template <typename T> T* obj(const char* Name) { return qobject_cast<T*>(form->FindObj(QString::fromLatin1(Name))); }
};

// A clock the test moves by hand.
struct TFakeClock : TTickClock {
    quint32 Now = 1000;
    quint32 TickCount() const override { return Now; }
};

struct TClockScope {
    TFakeClock Clock;
    TTickClock* Saved = SetTickClock(&Clock);
    ~TClockScope() { SetTickClock(Saved); }
};

const QByteArray Head = "TITLE=Controls\nSCREENWIDTH=400\nSCREENHEIGHT=300\n";

} // namespace

// ---- Timer ----

TEST(TimerObject, StartsWhenShownTicksAndPublishesTheElapsedTimeOfItsClock)
{
    TClockScope clock;
    TControlsFixture f(Head
        + "NEWPAGE=One\nOBJECTTYPE=15\nNAME=Tick\nINTERVAL=30\nVARNAME=Elapsed\n"
          "OBJACTION=SetVar \"[Log]\", \"[Log]t\"\n"
          "NEWPAGE=Two\n");
    auto* timer = f.obj<TVelloraTimer>("Tick");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->TimerRunning());
    EXPECT_EQ(timer->size(), QSize(32, 32));
    clock.Clock.Now = 1250;
    ASSERT_TRUE(WaitUntil([] { return Var("Log") == QLatin1String("ttt"); }));
    EXPECT_EQ(Var("Elapsed"), QStringLiteral("250"));

    // Paused and resumed with 1225; the start tick stays, so the pause counts.
    f.form->Obj_BroadcastMessage(WM_OBJ_TIMERS, QStringLiteral("0"), QString(), false);
    const QString before = Var("Log");
    shelltest::LetEventsIn(150);
    EXPECT_EQ(Var("Log"), before);
    f.form->Obj_BroadcastMessage(WM_OBJ_TIMERS, QStringLiteral("1"), QString(), false);
    clock.Clock.Now = 2000;
    ASSERT_TRUE(WaitUntil([&] { return Var("Log").size() > before.size(); }));
    EXPECT_EQ(Var("Elapsed"), QStringLiteral("1000"));

    // Leaving the page stops it; showing it again starts it from zero.
    f.form->Page_Goto(2, true);
    EXPECT_FALSE(timer->TimerRunning());
    clock.Clock.Now = 5000;
    f.form->Page_Goto(1, true);
    EXPECT_TRUE(timer->TimerRunning());
    EXPECT_EQ(Var("Elapsed"), QStringLiteral("0"));
}

TEST(TimerObject, RunOnceStopsAfterOneTickAndAScriptMayStopItsOwnTimer)
{
    TClockScope clock;
    TControlsFixture f(Head
        + "NEWPAGE=One\nOBJECTTYPE=15\nNAME=Once\nINTERVAL=20\nRUNONCE=Yes\n"
          "OBJACTION=SetVar \"[Log]\", \"[Log]o\"\n"
          "OBJECTTYPE=15\nNAME=Self\nINTERVAL=20\n"
          "OBJACTION=SetVar \"[Log]\", \"[Log]s\"\xC2\xB6TimerStop \"Self\"\n");
    ASSERT_TRUE(WaitUntil([] { return Var("Log").count(u'o') == 1 && Var("Log").count(u's') == 1; }));
    shelltest::LetEventsIn(150);
    EXPECT_EQ(Var("Log").count(u'o'), 1);
    EXPECT_EQ(Var("Log").count(u's'), 1);
    EXPECT_FALSE(f.obj<TVelloraTimer>("Once")->TimerRunning());
    EXPECT_FALSE(f.obj<TVelloraTimer>("Self")->TimerRunning());
}

TEST(TimerObject, IntervalsOfZeroAndBelowAndTheTickWrap)
{
    TClockScope clock;
    TControlsFixture f(Head + "NEWPAGE=One\nOBJECTTYPE=15\nNAME=T\nAUTOSTART=No\nVARNAME=Ms\n"
                              "OBJACTION=SetVar \"[Log]\", \"[Log]t\"\n");
    auto* timer = f.obj<TVelloraTimer>("T");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->TimerRunning());
    RunLine(QStringLiteral("TimerStart \"T\", \"-500\""));
    EXPECT_EQ(timer->Interval(), 500u);
    EXPECT_TRUE(timer->TimerRunning());
    // Not a number: interval 0, running, never ticking.
    RunLine(QStringLiteral("TimerStart \"T\", \"soon\""));
    EXPECT_EQ(timer->Interval(), 0u);
    EXPECT_TRUE(timer->TimerRunning());
    shelltest::LetEventsIn(100);
    EXPECT_EQ(Var("Log"), QString());
    // Across the wrap of the tick count the elapsed time stays right.
    clock.Clock.Now = 0xFFFFFF00u;
    RunLine(QStringLiteral("TimerStart \"T\", \"0\""));
    clock.Clock.Now = 0x100u;
    RunLine(QStringLiteral("TimerStop \"T\""));
    EXPECT_EQ(Var("Ms"), QStringLiteral("512"));
    // The handle of a timer is 0; resizing leaves it 32 x 32.
    RunLine(QStringLiteral("GetObjectHandle \"T\", \"[H]\""));
    EXPECT_EQ(Var("H"), QStringLiteral("0"));
    timer->resize(100, 10);
    EXPECT_EQ(timer->size(), QSize(32, 32));
}

// ---- Track bar ----

TEST(TrackBar, DragRunsChangingAtOnceAndChangeWhenReleasedElsewhere)
{
    TControlsFixture f(Head
        + "NEWPAGE=One\nOBJECTTYPE=16\nNAME=Vol\nX=10\nY=10\nW=110\nH=20\nVARNAME=Volume\n"
          "CHANGINGACTION=SetVar \"[Log]\", \"[Log]g\"\nOBJACTION=SetVar \"[Log]\", \"[Log]c\"\n");
    auto* bar = f.obj<TVelloraTrackBar>("Vol");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Var("Volume"), QStringLiteral("0"));
    bar->grab();
    EXPECT_EQ(bar->ThumbRect(), QRect(0, 0, 10, 20));

    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
    QTest::mouseMove(bar, QPoint(25, 10));
    EXPECT_EQ(bar->Value(), 20);
    EXPECT_EQ(Var("Volume"), QStringLiteral("20"));
    EXPECT_EQ(Var("Log"), QStringLiteral("g")); // at once, not posted
    QTest::mouseMove(bar, QPoint(55, 10));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(55, 10));
    EXPECT_EQ(bar->Value(), 50);
    ASSERT_TRUE(WaitUntil([] { return Var("Log") == QLatin1String("ggc"); })) << Var("Log").toStdString();
    bar->grab();
    EXPECT_EQ(bar->ThumbRect(), QRect(50, 0, 10, 20));

    // A drag back to where it began runs no change script.
    SetVariable(QStringLiteral("Log"), QString());
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(55, 10));
    QTest::mouseMove(bar, QPoint(75, 10));
    QTest::mouseMove(bar, QPoint(55, 10));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(55, 10));
    shelltest::LetEventsIn(50);
    EXPECT_EQ(Var("Log"), QStringLiteral("gg"));

    // A click beside the thumb steps by one and runs the change script once.
    SetVariable(QStringLiteral("Log"), QString());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    EXPECT_EQ(bar->Value(), 51);
    ASSERT_TRUE(WaitUntil([] { return Var("Log") == QLatin1String("c"); }));
}

TEST(TrackBar, VariableRangeCommandsAndTheVerticalLayout)
{
    TControlsFixture f(Head
        + "NEWPAGE=One\nOBJECTTYPE=16\nNAME=V\nX=10\nY=10\nW=20\nH=110\nALIGN=1\nVARNAME=Level\nINITSTATE=20\n"
          "OBJACTION=SetVar \"[Log]\", \"[Log]c\"\n"
          "OBJECTTYPE=16\nNAME=Flat\nX=40\nY=10\nW=50\nH=20\nMIN=5\nMAX=5\n");
    auto* bar = f.obj<TVelloraTrackBar>("V");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Var("Level"), QStringLiteral("20"));
    // A variable outside the range, and one that is no number.
    SetVariable(QStringLiteral("Level"), QStringLiteral("500"));
    EXPECT_EQ(bar->Value(), 100);
    SetVariable(QStringLiteral("Level"), QStringLiteral("loud"));
    EXPECT_EQ(bar->Value(), 100);
    SetVariable(QStringLiteral("Level"), QStringLiteral("-7"));
    EXPECT_EQ(bar->Value(), 0);
    shelltest::LetEventsIn(30);
    EXPECT_EQ(Var("Log"), QString()); // the variable moved it: no script

    // Vertical: the minimum at the bottom; dragging up raises the value; a click below lowers it.
    SetVariable(QStringLiteral("Level"), QStringLiteral("20"));
    bar->grab();
    EXPECT_EQ(bar->ThumbRect(), QRect(0, 80, 20, 10));
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 85));
    QTest::mouseMove(bar, QPoint(10, 45));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 45));
    EXPECT_EQ(bar->Value(), 60);
    bar->grab();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 105));
    EXPECT_EQ(bar->Value(), 59);

    // Narrowing the range moves the value and reports the change.
    shelltest::LetEventsIn(30);
    SetVariable(QStringLiteral("Log"), QString());
    RunLine(QStringLiteral("TrackBarSetMin \"V\", \"70\""));
    EXPECT_EQ(bar->Value(), 70);
    EXPECT_EQ(Var("Level"), QStringLiteral("70"));
    ASSERT_TRUE(WaitUntil([] { return Var("Log") == QLatin1String("c"); }));
    RunLine(QStringLiteral("TrackBarSetMax \"V\", \"x\""));
    EXPECT_EQ(bar->Maximum(), 0);

    // An empty range: the thumb at the minimum end, no division by zero.
    auto* flat = f.obj<TVelloraTrackBar>("Flat");
    ASSERT_NE(flat, nullptr);
    flat->grab();
    EXPECT_EQ(flat->ThumbRect().left(), 0);
}

// The range commands clamp the value first and compare after, so that a range the wrong
// way round still moves the value; the change script they cause runs before the next line.
TEST(TrackBar, RangeCommandsClampFirstAndTheirScriptRunsBeforeTheNextLine)
{
    TControlsFixture f(Head + "NEWPAGE=One\nOBJECTTYPE=16\nNAME=B\nX=0\nY=0\nW=110\nH=20\nVARNAME=Pos\nINITSTATE=50\n"
                              "OBJACTION=SetVar \"[Log]\", \"[Log]c\"\n");
    auto* bar = f.obj<TVelloraTrackBar>("B");
    ASSERT_NE(bar, nullptr);
    RunLine(QStringLiteral("TrackBarSetMax \"B\", \"20\"\nSetVar \"[Seen]\", \"[Log]\""));
    EXPECT_EQ(bar->Value(), 20);
    EXPECT_EQ(Var("Seen"), QStringLiteral("c"));
    // Minimum 60 above maximum 20: the value stays at the maximum, which it already holds.
    RunLine(QStringLiteral("TrackBarSetMin \"B\", \"60\"\nSetVar \"[Seen]\", \"[Log]\""));
    EXPECT_EQ(bar->Value(), 20);
    EXPECT_EQ(Var("Seen"), QStringLiteral("c"));
    // Maximum 10 below the value 20: clamped it is the minimum 60, a change reported at once.
    RunLine(QStringLiteral("TrackBarSetMax \"B\", \"10\"\nSetVar \"[Seen]\", \"[Log]\""));
    EXPECT_EQ(bar->Value(), 60);
    EXPECT_EQ(Var("Pos"), QStringLiteral("60"));
    EXPECT_EQ(Var("Seen"), QStringLiteral("cc"));
    shelltest::LetEventsIn(30);
    EXPECT_EQ(bar->Value(), 60);
    EXPECT_EQ(Var("Log"), QStringLiteral("cc"));
    // A drag on such a range stays at its ends.
    bar->grab();
    const QPoint thumb = bar->ThumbRect().center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseMove(bar, thumb + QPoint(-30, 0));
    EXPECT_TRUE(bar->Value() == 60 || bar->Value() == 10) << bar->Value();
    QTest::mouseMove(bar, thumb + QPoint(30, 0));
    EXPECT_TRUE(bar->Value() == 60 || bar->Value() == 10) << bar->Value();
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, thumb + QPoint(30, 0));
    // The bound variable follows such a range as the commands do: the minimum first.
    SetVariable(QStringLiteral("Pos"), QStringLiteral("5"));
    EXPECT_EQ(bar->Value(), 60);
}

// A drag across a wide range on a narrow bar stays within the range.
TEST(TrackBar, ADragOverAWideRangeStaysWithinIt)
{
    TControlsFixture f(Head + "NEWPAGE=One\nOBJECTTYPE=16\nNAME=W\nX=0\nY=0\nW=30\nH=20\nMIN=-2000000000\n"
                              "MAX=2000000000\nVARNAME=Wide\n");
    auto* bar = f.obj<TVelloraTrackBar>("W");
    ASSERT_NE(bar, nullptr);
    bar->grab();
    const QPoint thumb = bar->ThumbRect().center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseMove(bar, thumb + QPoint(400, 0));
    EXPECT_EQ(bar->Value(), 2000000000);
    QTest::mouseMove(bar, thumb + QPoint(-400, 0));
    EXPECT_EQ(bar->Value(), -2000000000);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, thumb + QPoint(-400, 0));
    EXPECT_EQ(Var("Wide"), QStringLiteral("-2000000000"));
}

TEST(TrackBar, AnAssignedOnChangeReplacesTheVariableAndTheScript)
{
    TControlsFixture f(Head + "NEWPAGE=One\nOBJECTTYPE=16\nNAME=P\nX=0\nY=0\nW=110\nH=20\nVARNAME=Pos\n"
                              "OBJACTION=SetVar \"[Log]\", \"[Log]c\"\n");
    auto* bar = f.obj<TVelloraTrackBar>("P");
    int calls = 0;
    bar->OnChange = [&calls](TVelloraTrackBar*) { ++calls; };
    bar->SetValue(30);
    EXPECT_EQ(calls, 1);
    shelltest::LetEventsIn(30);
    EXPECT_EQ(Var("Pos"), QStringLiteral("0"));
    EXPECT_EQ(Var("Log"), QString());
}

// ---- Lists ----

namespace {

QRect ItemRect(TVelloraListBox& L, int Row)
{
    return L.ListBox().visualItemRect(L.ListBox().item(Row));
}

void ClickItem(TVelloraListBox& L, int Row, Qt::KeyboardModifiers Mods = Qt::NoModifier)
{
    QTest::mouseClick(L.ListBox().viewport(), Qt::LeftButton, Mods, ItemRect(L, Row).center());
}

QByteArray ListPage()
{
    return Head
    + "NEWPAGE=One\nOBJECTTYPE=10\nNAME=L\nX=10\nY=10\nW=150\nH=120\nTEXT=Red\xC2\xB6Green\xC2\xB6\xC2\xB6" "Blue\n"
      "VARNAME=Colour\nOBJACTION=SetVar \"[Log]\", \"[Log]c\"\n"
      "OBJECTTYPE=10\nNAME=M\nX=170\nY=10\nW=100\nH=120\nTEXT=a\xC2\xB6" "b\xC2\xB6" "a\nMULTISELECT=Yes\nVARNAME=Picks\n"
      "OBJECTTYPE=10\nNAME=N\nX=280\nY=10\nW=100\nH=120\nTEXT=x\xC2\xB6y\xC2\xB6z\nMULTISELECT=Yes\nVARTYPE=1\nVARNAME=Nums\n"
      "OBJECTTYPE=11\nNAME=C\nX=10\nY=150\nW=150\nH=24\nTEXT=One\xC2\xB6Two\xC2\xB6Three\nVARNAME=Choice\nVARTYPE=1\n"
      "OBJACTION=SetVar \"[Log]\", \"[Log]k\"\n"
      "NEWPAGE=Two\nOBJECTTYPE=10\nNAME=Built\nX=10\nY=10\nW=100\nH=100\nTEXT=caption\n";
}

} // namespace

TEST(ListBox, ReaderChoicesWriteTheVariableAndRunTheChangeScriptOnlyWhenItChanges)
{
    TControlsFixture f(ListPage());
    auto* list = f.obj<TVelloraListBox>("L");
    ASSERT_NE(list, nullptr);
    // Empty lines of the caption are items too.
    EXPECT_EQ(list->Items(), QStringList({ "Red", "Green", "", "Blue" }));
    ClickItem(*list, 1);
    EXPECT_EQ(Var("Colour"), QStringLiteral("Green"));
    ASSERT_TRUE(WaitUntil([] { return Var("Log") == QLatin1String("c"); }));
    ClickItem(*list, 1); // the same item again: no change, no script
    shelltest::LetEventsIn(30);
    EXPECT_EQ(Var("Log"), QStringLiteral("c"));
    // The variable moves the selection (any case), without a script.
    SetVariable(QStringLiteral("Colour"), QStringLiteral("BLUE"));
    EXPECT_TRUE(list->ListBox().item(3)->isSelected());
    shelltest::LetEventsIn(30);
    EXPECT_EQ(Var("Log"), QStringLiteral("c"));
    EXPECT_EQ(f.form->GetObjInfo(QStringLiteral("L"), QStringLiteral("Caption")), QStringLiteral("Red|Green||Blue"));
}

TEST(ListBox, MultipleSelectionsAsTextsAndNumbers)
{
    TControlsFixture f(ListPage());
    auto* nums = f.obj<TVelloraListBox>("N");
    ClickItem(*nums, 0);
    ClickItem(*nums, 2, Qt::ControlModifier);
    EXPECT_EQ(Var("Nums"), QStringLiteral("1\r3"));
    SetVariable(QStringLiteral("Nums"), QStringLiteral("2"));
    EXPECT_FALSE(nums->ListBox().item(0)->isSelected());
    EXPECT_TRUE(nums->ListBox().item(1)->isSelected());
    SetVariable(QStringLiteral("Nums"), QStringLiteral("3|1"));
    EXPECT_TRUE(nums->ListBox().item(0)->isSelected());
    EXPECT_TRUE(nums->ListBox().item(2)->isSelected());
    SetVariable(QStringLiteral("Nums"), QString());
    EXPECT_TRUE(nums->ListBox().selectedItems().isEmpty());
    // Equal items: the second naming of a text takes the next equal item.
    auto* picks = f.obj<TVelloraListBox>("M");
    SetVariable(QStringLiteral("Picks"), QStringLiteral("a\r\na"));
    EXPECT_TRUE(picks->ListBox().item(0)->isSelected());
    EXPECT_FALSE(picks->ListBox().item(1)->isSelected());
    EXPECT_TRUE(picks->ListBox().item(2)->isSelected());
    RunLine(QStringLiteral("ListBoxDeleteItem \"M\", \"selected\""));
    EXPECT_EQ(picks->Items(), QStringList({ "b" }));
}

TEST(ListBox, ListCommands)
{
    TControlsFixture f(ListPage());
    auto* list = f.obj<TVelloraListBox>("Built");
    RunLine(QStringLiteral("ListBoxDeleteItem \"Built\", \"all\""));
    // A line break cannot stand in a script line: it comes through a variable.
    SetVariable(QStringLiteral("Items"), QStringLiteral("B|A\r\nC|"));
    RunLine(QStringLiteral("ListBoxAddItem \"Built\", \"ALL\", \"[Items]\""));
    EXPECT_EQ(list->Items(), QStringList({ "B", "A", "C" }));
    RunLine(QStringLiteral("ListBoxGetItem \"Built\", \"All\", \"[Got]\""));
    EXPECT_EQ(Var("Got"), QStringLiteral("B|A|C|"));
    RunLine(QStringLiteral("ListBoxGetItem \"Built\", \"0\", \"[Got]\""));
    EXPECT_EQ(Var("Got"), QString());
    RunLine(QStringLiteral("ListBoxAddItem \"Built\", \"1\", \"first\""));
    RunLine(QStringLiteral("ListBoxMoveItem \"Built\", \"1\", \"4\""));
    EXPECT_EQ(list->Items(), QStringList({ "B", "A", "C", "first" }));
    RunLine(QStringLiteral("ListBoxChangeItem \"Built\", \"2\", \"a2\""));
    RunLine(QStringLiteral("ListBoxFindItem \"Built\", \"C\", \"[At]\""));
    EXPECT_EQ(Var("At"), QStringLiteral("3"));
    RunLine(QStringLiteral("ListBoxFindItem \"Built\", \"none\", \"[At]\""));
    EXPECT_EQ(Var("At"), QStringLiteral("0"));
    RunLine(QStringLiteral("ListBoxSort \"Built\""));
    EXPECT_EQ(list->Items(), QStringList({ "a2", "B", "C", "first" }));
    RunLine(QStringLiteral("ListBoxAddItem \"Built\", \"\", \"0\""));
    EXPECT_EQ(list->Items().last(), QStringLiteral("0")); // sorted once only
    RunLine(QStringLiteral("ListBoxSort \"Built\", \"True\""));
    RunLine(QStringLiteral("ListBoxAddItem \"Built\", \"\", \"Aa\""));
    EXPECT_EQ(list->Items(), QStringList({ "0", "a2", "Aa", "B", "C", "first" }));
    RunLine(QStringLiteral("ListBoxSize \"Built\", \"[Count]\""));
    EXPECT_EQ(Var("Count"), QStringLiteral("6"));
    RunLine(QStringLiteral("ListBoxDeleteItem \"Built\", \"9\""));
    EXPECT_EQ(list->Items().size(), 6);
    RunLine(QStringLiteral("GetObjectHandle \"Built\", \"[H]\""));
    EXPECT_NE(Var("H"), QStringLiteral("0"));

    // The items the commands built survive the page being left and shown again.
    f.form->Page_Goto(2, true);
    f.form->Page_Goto(1, true);
    f.form->Page_Goto(2, true);
    EXPECT_EQ(list->Items().size(), 6);
    EXPECT_EQ(list->Items().first(), QStringLiteral("0"));
    // "SetObjectCaption" sets the items from "|"-separated text.
    RunLine(QStringLiteral("SetObjectCaption \"Built\", \"p|q|r\""));
    EXPECT_EQ(list->Items(), QStringList({ "p", "q", "r" }));
}

TEST(ComboBox, KeyboardChoicesRunTheChangeScriptAndTheCommandsKeepItsLimits)
{
    TControlsFixture f(ListPage());
    auto* combo = f.obj<TVelloraComboBox>("C");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->Items(), QStringList({ "One", "Two", "Three" }));
    EXPECT_EQ(combo->ComboBox().currentIndex(), -1);
    combo->ComboBox().setFocus();
    QTest::keyClick(&combo->ComboBox(), Qt::Key_Down);
    EXPECT_EQ(Var("Choice"), QStringLiteral("1"));
    ASSERT_TRUE(WaitUntil([] { return Var("Log") == QLatin1String("k"); }));
    SetVariable(QStringLiteral("Choice"), QStringLiteral("3"));
    EXPECT_EQ(combo->ComboBox().currentIndex(), 2);
    SetVariable(QStringLiteral("Choice"), QStringLiteral("9"));
    EXPECT_EQ(combo->ComboBox().currentIndex(), -1);
    // No "ALL" form for additions, and 255 characters at most.
    RunLine(QStringLiteral("ListBoxAddItem \"C\", \"ALL\", \"") + QString(300, u'w') + QStringLiteral("|x\""));
    EXPECT_EQ(combo->Count(), 4);
    EXPECT_EQ(combo->Item(3).size(), 255);
    EXPECT_EQ(f.form->GetObjInfo(QStringLiteral("C"), QStringLiteral("Caption")).count(u'|'), 3);
}

// Commands change items, never the reader's choice: no change script runs, and the
// variable keeps naming the chosen item while it is there (by text or by its new number).
TEST(ListBox, CommandsRunNoChangeScriptAndKeepTheChosenItem)
{
    TControlsFixture f(ListPage());
    auto* list = f.obj<TVelloraListBox>("L");
    auto* combo = f.obj<TVelloraComboBox>("C");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(combo, nullptr);
    ClickItem(*list, 1);
    ASSERT_TRUE(WaitUntil([] { return Var("Log") == QLatin1String("c"); }));
    SetVariable(QStringLiteral("Log"), QString());
    SetVariable(QStringLiteral("Choice"), QStringLiteral("2")); // "Two"
    struct {
        const char* line;
        const char* colour; // the list's variable afterwards
        const char* choice; // the combo's
    } const steps[] = {
        { "ListBoxAddItem \"L\", \"1\", \"White\"", "Green", "2" },
        { "ListBoxAddItem \"C\", \"1\", \"Zero\"", "Green", "3" },
        { "ListBoxMoveItem \"L\", \"3\", \"1\"", "Green", "3" },
        { "ListBoxMoveItem \"C\", \"3\", \"1\"", "Green", "1" },
        { "ListBoxSort \"L\"", "Green", "1" },
        { "ListBoxSort \"C\"", "Green", "3" },
        { "ListBoxChangeItem \"L\", \"1\", \"Amber\"", "Green", "3" },
        { "ListBoxDeleteItem \"L\", \"1\"", "Green", "3" },
        { "ListBoxDeleteItem \"C\", \"1\"", "Green", "2" },
        // The chosen item itself goes: nothing is chosen.
        { "ListBoxDeleteItem \"L\", \"2\"", "", "2" },
        { "ListBoxDeleteItem \"C\", \"2\"", "", "" },
        { "ListBoxAddItem \"C\", \"\", \"Again\"", "", "" },
    };
    for (const auto& step : steps) {
        RunLine(QString::fromLatin1(step.line));
        shelltest::LetEventsIn(20);
        EXPECT_EQ(Var("Colour"), QLatin1String(step.colour)) << step.line;
        EXPECT_EQ(Var("Choice"), QLatin1String(step.choice)) << step.line;
    }
    EXPECT_EQ(Var("Log"), QString());
    EXPECT_TRUE(list->ListBox().selectedItems().isEmpty());
    EXPECT_EQ(combo->ComboBox().currentIndex(), -1);
}

TEST(ComboBox, ThemedByTheStyleOrDrawnInTheObjectsColours)
{
    TControlsFixture f(Head
        + "NEWPAGE=One\nOBJECTTYPE=11\nNAME=Plain\nX=10\nY=10\nW=150\nH=24\nTEXT=One\nFILLCOLOR=255\n"
          "OBJECTTYPE=11\nNAME=Themed\nX=10\nY=50\nW=150\nH=24\nTEXT=One\nFILLCOLOR=255\nXPTHEME=Yes\n");
    const auto fieldColour = [&f](const char* Name) {
        QComboBox& box = f.obj<TVelloraComboBox>(Name)->ComboBox();
        QStyleOptionComboBox option;
        option.initFrom(&box);
        const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
        return box.grab().toImage().pixelColor(field.right() - 2, field.center().y());
    };
    EXPECT_EQ(fieldColour("Plain"), QColor(255, 0, 0));
    EXPECT_NE(fieldColour("Themed"), QColor(255, 0, 0));
    // Without the theme it takes the object's colours again.
    f.obj<TVelloraComboBox>("Themed")->SetUseXPTheme(false);
    EXPECT_EQ(fieldColour("Themed"), QColor(255, 0, 0));
}

// ---- Hot keys ----

TEST(HotKeys, FocusAnEditFieldListOrComboAndLeaveEnterToAMultiLineField)
{
    TControlsFixture f(Head
        + "NEWPAGE=One\nOBJECTTYPE=9\nNAME=E\nX=10\nY=10\nW=100\nH=24\nKEY=16453\n" // Ctrl+E
          "OBJECTTYPE=10\nNAME=L\nX=10\nY=40\nW=100\nH=60\nTEXT=a\xC2\xB6" "b\nKEY=16460\n" // Ctrl+L
          "OBJECTTYPE=11\nNAME=C\nX=10\nY=110\nW=100\nH=24\nTEXT=x\nKEY=16459\n" // Ctrl+K
          "OBJECTTYPE=9\nNAME=Memo\nX=150\nY=10\nW=100\nH=60\nEDITMULTILINE=Yes\nVARNAME=Notes\n"
          "OBJECTTYPE=3\nNAME=Ok\nX=150\nY=100\nW=60\nH=24\nTEXT=OK\nKEY=13\n"
          "OBJACTION=SetVar \"[Log]\", \"[Log]b\"\n");
    const auto press = [](Qt::Key Key, Qt::KeyboardModifiers Mods = Qt::ControlModifier) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : WorkForm, Key, Mods);
    };
    press(Qt::Key_E);
    EXPECT_EQ(QApplication::focusWidget(), f.obj<TVelloraEditField>("E")->Edit().Control());
    press(Qt::Key_L);
    EXPECT_EQ(QApplication::focusWidget(), &f.obj<TVelloraListBox>("L")->ListBox());
    press(Qt::Key_K);
    EXPECT_EQ(QApplication::focusWidget(), &f.obj<TVelloraComboBox>("C")->ComboBox());

    // Enter in the multi-line field is a line break there, not the button's hot key.
    QWidget* memo = f.obj<TVelloraEditField>("Memo")->Edit().Control();
    memo->setFocus();
    press(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(Var("Notes"), QStringLiteral("\r\n"));
    shelltest::LetEventsIn(250);
    EXPECT_EQ(Var("Log"), QString());
    // Anywhere else Enter clicks the button.
    f.obj<TVelloraEditField>("E")->Edit().Control()->setFocus();
    press(Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(WaitUntil([] { return Var("Log") == QLatin1String("b"); }));
}

// ---- Edit field ----

namespace {

QLineEdit* LineOf(TVelloraEditField* Field)
{
    return Field ? qobject_cast<QLineEdit*>(Field->Edit().Control()) : nullptr;
}

// A drop as the window system delivers it: entered, then let go.
void DragAndDrop(QWidget* Target, QPointF At, QMimeData& Data)
{
    QDragEnterEvent enter(At.toPoint(), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    QDropEvent drop(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &drop);
}

void Paste(QWidget* Control, const QString& Text)
{
    QGuiApplication::clipboard()->setText(Text);
    QTest::keyClick(Control, Qt::Key_V, Qt::ControlModifier);
}

QByteArray EditPage()
{
    return Head
    + "NEWPAGE=One\nOBJECTTYPE=9\nNAME=Name\nX=10\nY=10\nW=150\nH=24\nVARNAME=Who\n"
      "OBJACTION=SetVar \"[Log]\", \"[Log]c\"\n"
      "OBJSETFOCUSACTION=SetVar \"[Log]\", \"[Log]F\"\nOBJLOSEFOCUSACTION=SetVar \"[Log]\", \"[Log]L\"\n"
      "OBJENTERACTION=SetVar \"[Log]\", \"[Log]E\"\nOBJEXITACTION=SetVar \"[Log]\", \"[Log]X\"\n"
      "OBJECTTYPE=9\nNAME=Date\nX=10\nY=40\nW=150\nH=24\nEDITMASK=00-00;0;_\nVARNAME=When\n"
      "OBJECTTYPE=9\nNAME=Digits\nX=10\nY=70\nW=150\nH=24\nEDITCHARS=0123456789-\n"
      "OBJECTTYPE=9\nNAME=Upper\nX=10\nY=100\nW=150\nH=24\nEDITCHARS=abc\nEDITCASE=1\n"
      "OBJECTTYPE=9\nNAME=Number\nX=10\nY=130\nW=150\nH=24\nEDITNUMBER=Yes\n"
      "OBJECTTYPE=9\nNAME=Short\nX=10\nY=160\nW=150\nH=24\nEDITMASK=000-000;1;_\nEDITLEN=5\nVARNAME=Code\n"
      "OBJECTTYPE=9\nNAME=Memo\nX=170\nY=10\nW=200\nH=100\nEDITMULTILINE=Yes\nVARNAME=Notes\n"
      "OBJACTION=SetVar \"[Log]\", \"[Log]m\"\n";
}

} // namespace

TEST(EditField, TypingKeepsTheVariableInStepAndRunsTheScriptsInOrder)
{
    TControlsFixture f(EditPage());
    auto* field = f.obj<TVelloraEditField>("Name");
    QLineEdit* line = LineOf(field);
    ASSERT_NE(line, nullptr);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), line->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(line, &enter);
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("Ann"));
    EXPECT_EQ(Var("Who"), QStringLiteral("Ann"));
    ASSERT_TRUE(WaitUntil([] { return Var("Log").endsWith(QLatin1String("ccc")); })) << Var("Log").toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(line, &leave);
    // Enter and focus run at once (suspending), the changes are posted after them.
    EXPECT_TRUE(Var("Log").startsWith(QLatin1String("EF"))) << Var("Log").toStdString();
    EXPECT_TRUE(Var("Log").endsWith(QLatin1String("cccX"))) << Var("Log").toStdString();

    // The variable moves the text without a script and is not written back.
    SetVariable(QStringLiteral("Log"), QString());
    SetVariable(QStringLiteral("Who"), QStringLiteral("Bob"));
    EXPECT_EQ(line->text(), QStringLiteral("Bob"));
    shelltest::LetEventsIn(30);
    EXPECT_EQ(Var("Log"), QString());
    EXPECT_EQ(f.form->GetObjInfo(QStringLiteral("Name"), QStringLiteral("Caption")), QStringLiteral("Bob"));
    EXPECT_EQ(f.form->GetObjInfo(QStringLiteral("Name"), QStringLiteral("CursorPosition")), QStringLiteral("4"));
    line->setSelection(1, 2);
    EXPECT_EQ(f.form->GetObjInfo(QStringLiteral("Name"), QStringLiteral("SelectedText")), QStringLiteral("ob"));

    // A caption set by script goes through the change path.
    RunLine(QStringLiteral("SetObjectCaption \"Name\", \"Cy\""));
    EXPECT_EQ(Var("Who"), QStringLiteral("Cy"));
    ASSERT_TRUE(WaitUntil([] { return Var("Log") == QLatin1String("c"); }));
}

// What the reader types into a password field is the variable's value for scripts, and masked
// wherever the value is shown outside the store (the debugger link, the diagnostic log).
TEST(EditField, APasswordFieldsVariableIsASecret)
{
    TControlsFixture f(Head
        + "NEWPAGE=One\nOBJECTTYPE=9\nNAME=Pin\nX=10\nY=10\nW=150\nH=24\nVARNAME=Code\nEDITPASSWORD=Yes\n"
          "OBJECTTYPE=9\nNAME=Plain\nX=10\nY=40\nW=150\nH=24\nVARNAME=Shown\n");
    for (const char* name : { "Pin", "Plain" }) {
        QLineEdit* line = LineOf(f.obj<TVelloraEditField>(name));
        ASSERT_NE(line, nullptr);
        line->setFocus();
        QTest::keyClicks(line, QStringLiteral("4711"));
    }
    EXPECT_EQ(Var("Code"), QStringLiteral("4711"));
    EXPECT_EQ(MaskedVariableValue(QStringLiteral("Code"), Var("Code")), QStringLiteral("********"));
    EXPECT_EQ(MaskedVariableValue(QStringLiteral("[code]"), Var("Code")), QStringLiteral("********"));
    EXPECT_EQ(MaskedVariableValue(QStringLiteral("Shown"), Var("Shown")), QStringLiteral("4711"));
}

// Re-creating the inner control or its mask keeps the text: nothing the reader did, so no
// change script and the variable stays.
TEST(EditField, ReshapingTheControlIsNoChange)
{
    TControlsFixture f(EditPage());
    auto* field = f.obj<TVelloraEditField>("Name");
    ASSERT_NE(field, nullptr);
    SetVariable(QStringLiteral("Who"), QStringLiteral("Ann"));
    field->Edit().SetMultiLine(true);
    field->Edit().SetMultiLine(false);
    field->Edit().SetEditMask(QString());
    shelltest::LetEventsIn(30);
    EXPECT_EQ(field->Edit().Text(), QStringLiteral("Ann"));
    EXPECT_EQ(Var("Who"), QStringLiteral("Ann"));
    EXPECT_EQ(Var("Log"), QString());
}

TEST(EditField, EditMaskTypingValidationAndEscape)
{
    TControlsFixture f(EditPage());
    QLineEdit* line = LineOf(f.obj<TVelloraEditField>("Date"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("__-__"));
    EXPECT_EQ(f.form->GetObjInfo(QStringLiteral("Date"), QStringLiteral("CursorPosition")), QStringLiteral("1"));
    line->setFocus();
    line->setCursorPosition(0);
    QTest::keyClicks(line, QStringLiteral("1a2b3"));
    EXPECT_EQ(line->text(), QStringLiteral("12-3_"));
    EXPECT_EQ(Var("When"), QStringLiteral("123"));
    TSpecialEdit& edit = f.obj<TVelloraEditField>("Date")->Edit();
    EXPECT_FALSE(edit.InputIsValid());
    // Leaving an unfinished field reports it and keeps the focus there.
    ClearLastErrorVar();
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(line, &out);
    EXPECT_EQ(Var("LastError"), LoadNumberedText(320));
    // Escape brings back the text from before the editing, and is used up.
    EXPECT_TRUE(ResetInvalidEdit(line));
    EXPECT_EQ(line->text(), QStringLiteral("__-__"));
    EXPECT_TRUE(edit.InputIsValid());
    EXPECT_FALSE(ResetInvalidEdit(line));
    // Backspace clears the place before the caret, over the literal.
    line->setCursorPosition(0);
    QTest::keyClicks(line, QStringLiteral("1234"));
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClick(line, Qt::Key_Backspace);
    EXPECT_EQ(line->text(), QStringLiteral("12-__"));
    QTest::keyClick(line, Qt::Key_Backspace);
    EXPECT_EQ(line->text(), QStringLiteral("1_-__"));
}

// A reader clicks into a masked field right of its blanks and types: the caret goes to the
// first free place and every key fills the next one.
TEST(EditField, AClickRightOfTheBlanksTypesIntoTheFirstFreePlace)
{
    TControlsFixture f(EditPage());
    QLineEdit* line = LineOf(f.obj<TVelloraEditField>("Date"));
    ASSERT_NE(line, nullptr);
    const QPoint rightOfText(line->width() - 3, line->height() / 2);
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, rightOfText);
    EXPECT_EQ(line->cursorPosition(), 0);
    QTest::keyClicks(line, QStringLiteral("12"));
    EXPECT_EQ(line->text(), QStringLiteral("12-__"));
    // Again right of the rest: the next free place, past the literal.
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, rightOfText);
    QTest::keyClicks(line, QStringLiteral("34"));
    EXPECT_EQ(line->text(), QStringLiteral("12-34"));
    EXPECT_EQ(Var("When"), QStringLiteral("1234"));
}

TEST(EditField, AFieldShorterThanItsMaskKeepsThePartThatFitsAndCanBeLeftFilled)
{
    TControlsFixture f(EditPage());
    auto* field = f.obj<TVelloraEditField>("Short");
    QLineEdit* line = LineOf(field);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("___-_"));
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("123456"));
    EXPECT_EQ(line->text(), QStringLiteral("123-4"));
    EXPECT_EQ(Var("Code"), QStringLiteral("123-4"));
    EXPECT_TRUE(field->Edit().InputIsValid());
    // A longer maximum later gives the mask its places back.
    field->Edit().SetMaxLength(0);
    EXPECT_EQ(line->text(), QStringLiteral("123-4__"));
}

TEST(EditField, CharacterSetsNumbersAndThePasteFilter)
{
    std::vector<quint32> beeps;
    static std::vector<quint32>* sink = nullptr;
    sink = &beeps;
    const TMessageBeepProc saved = MessageBeepHook;
    MessageBeepHook = [](quint32 Type) { sink->push_back(Type); };
    TControlsFixture f(EditPage());

    QLineEdit* digits = LineOf(f.obj<TVelloraEditField>("Digits"));
    digits->setFocus();
    QTest::keyClicks(digits, QStringLiteral("1a-2"));
    EXPECT_EQ(digits->text(), QStringLiteral("1-2"));
    QTest::keyClick(digits, Qt::Key_Backspace);
    EXPECT_EQ(digits->text(), QStringLiteral("1-"));
    digits->clear();
    Paste(digits, QStringLiteral("12ab-3"));
    EXPECT_EQ(digits->text(), QStringLiteral("12-3"));
    EXPECT_EQ(digits->selectedText(), QStringLiteral("12-3"));

    QLineEdit* upper = LineOf(f.obj<TVelloraEditField>("Upper"));
    upper->setFocus();
    QTest::keyClicks(upper, QStringLiteral("bxa"));
    EXPECT_EQ(upper->text(), QStringLiteral("BA"));

    QLineEdit* number = LineOf(f.obj<TVelloraEditField>("Number"));
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("4x"));
    EXPECT_EQ(number->text(), QStringLiteral("4"));
    number->clear();
    Paste(number, QStringLiteral(" 42"));
    EXPECT_EQ(number->text(), QStringLiteral("42"));
    number->clear();
    Paste(number, QStringLiteral("+042"));
    EXPECT_EQ(number->text(), QStringLiteral("42"));
    Paste(number, QStringLiteral("4x2"));
    EXPECT_EQ(number->text(), QStringLiteral("42"));
    EXPECT_EQ(beeps, std::vector<quint32>({ 0x30 }));
    MessageBeepHook = saved;
}

TEST(EditField, MultiLineVariablesDropsAndLongTexts)
{
    TControlsFixture f(EditPage());
    auto* memo = f.obj<TVelloraEditField>("Memo");
    ASSERT_NE(memo, nullptr);
    QWidget* control = memo->Edit().Control();
    // Line breaks reach the variable as CR LF.
    SetVariable(QStringLiteral("Notes"), QStringLiteral("a\nb"));
    EXPECT_EQ(memo->Edit().Text(), QStringLiteral("a\r\nb"));
    // A long value is cut for the field; the variable keeps it; no script runs.
    const QString big(70000, u'q');
    SetVariable(QStringLiteral("Notes"), big);
    EXPECT_EQ(memo->Edit().Text().size(), 60000);
    EXPECT_EQ(Var("Notes").size(), 70000);
    shelltest::LetEventsIn(30);
    EXPECT_EQ(Var("Log"), QString());

    // Two dropped files replace the text by their paths, one a line.
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")) });
    QWidget* target = qobject_cast<QAbstractScrollArea*>(control)->viewport();
    DragAndDrop(target, QPointF(5, 5), files);
    EXPECT_EQ(Var("Notes"), QStringLiteral("/tmp/a.txt\r\n/tmp/b.txt"));
    // Dropped text goes in where it was let go.
    auto* name = f.obj<TVelloraEditField>("Name");
    SetVariable(QStringLiteral("Who"), QStringLiteral("ab"));
    QMimeData text;
    text.setText(QStringLiteral("XY"));
    QLineEdit* line = LineOf(name);
    // Let go past the end of the text.
    DragAndDrop(line, QPointF(line->width() - 2, line->height() / 2), text);
    EXPECT_EQ(Var("Who"), QStringLiteral("abXY"));
}
