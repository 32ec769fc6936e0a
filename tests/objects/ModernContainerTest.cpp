// The modern scrolling container: the content size and the bars it calls for, the position and
// its variables, the scroll script, the wheel, the rounded corners, the ensure-visible search
// and the commands.

#include "objects/VelModernContainerObject.h"

#include "base/RuntimeMessages.h"
#include "commands/ModernObjectCommands.h"
#include "commands/ObjectCommands.h"
#include "script/Vars.h"
#include "tests/objects/ObjectFixtures.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

using objtest::ScriptRecorder;

namespace {

// page owns the box and, through it, the objects made by Child, so nothing is deleted by hand.
// recorder is declared before page and so outlives the widgets whose scripts it records.
struct ModernContainer : ::testing::Test {
    ModernContainer()
    {
        page.resize(640, 480);
        box = new TVelloraModernContainer(&page);
        box->SetName(QStringLiteral("Box"));
        // Without a border the client area is the full 200 by 100 until a bar takes room; the
        // sizes in the tests rely on this.
        box->SetLineWidth(0);
        box->setGeometry(0, 0, 200, 100);
        box->ScrollAction = QStringLiteral("SoundBuzzer");
        // Shown, so that the children's moves reach the container at once.
        page.show();
    }
    // Bounds are in the parent widget's coordinates, not the content's, so after a scroll the
    // caller has to take the offset into account.
    TVelloraObj& Child(const QString& Name, const QRect& Bounds, QWidget* Parent = nullptr)
    {
        auto* obj = new TVelloraObj(Parent ? Parent : box);
        obj->SetName(Name);
        obj->setGeometry(Bounds);
        return *obj;
    }
    // Qt counts 120 units to a notch; negative values scroll down or, sideways, to the right.
    void Wheel(int Delta, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, Delta), Qt::NoButton, Modifiers,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(box, &event);
    }
    // Events are processed first so that scripts still in the queue get into the list. The result
    // is a copy, and the recorded list keeps growing until ScriptRecorder::Runs() itself is
    // cleared.
    QStringList Runs()
    {
        QCoreApplication::processEvents();
        return ScriptRecorder::Runs();
    }

    ScriptRecorder recorder;
    QWidget page;
    TVelloraModernContainer* box = nullptr;
};

} // namespace

TEST_F(ModernContainer, AHorizontalBarNeededBringsTheVerticalOneWhenTheHeightWasRaisedToTheClient)
{
    box->SetHorzMargin(5);
    box->SetVertMargin(5);
    Child("Wide", QRect(10, 10, 300, 50));
    // The width is 10 + 300 + margin 5 = 315, more than 200, so the horizontal bar shows. It takes
    // height from the client, the content raised to 100 no longer fits, and the vertical bar
    // follows.
    box->RefreshScrollBars();
    EXPECT_EQ(box->ContentWidth(), 315);
    EXPECT_EQ(box->ContentHeight(), 100) << "the client height, the child's bottom being lower";
    EXPECT_TRUE(box->HorzBarShown());
    EXPECT_TRUE(box->VertBarShown());
    EXPECT_EQ(box->ClientRect().size(), QSize(200 - box->VertBar()->width(), 100 - box->HorzBar()->height()));
    EXPECT_EQ(box->HorzBar()->maximum(), 315 - box->ClientRect().width());

    box->SetVerticalScrollBar(msbmNever);
    EXPECT_FALSE(box->VertBarShown());
    box->SetHorizontalScrollBar(msbmNever);
    EXPECT_FALSE(box->HorzBarShown());
    box->SetVerticalScrollBar(msbmAlways);
    EXPECT_TRUE(box->VertBarShown()) << "always, even with nothing to scroll";
}

TEST_F(ModernContainer, ScrollingMovesTheChildrenWritesTheVariablesAndRunsTheScriptOnChangeOnly)
{
    TVelloraObj& tall = Child("Tall", QRect(10, 10, 50, 400));
    box->ScrollTo(0, 0);
    EXPECT_EQ(GetVariable("BoxScrollY"), "0") << "an unchanged position still writes the variables";
    EXPECT_TRUE(Runs().isEmpty()) << "but runs no script";

    box->ScrollTo(50, 120);
    // The content width was raised to the client width before the vertical bar took its room.
    EXPECT_EQ(box->ScrollX(), box->ContentWidth() - box->ClientRect().width());
    EXPECT_EQ(box->ScrollY(), 120);
    EXPECT_EQ(tall.pos(), QPoint(10 - box->ScrollX(), -110));
    EXPECT_EQ(GetVariable("BoxScrollY"), "120");
    EXPECT_EQ(box->VertBar()->value(), 120);
    // Both axes have moved, yet the script runs once for the whole scroll.
    EXPECT_EQ(Runs(), QStringList { "Box/28/0" });

    box->ScrollBy(0, 10000);
    EXPECT_EQ(box->ScrollY(), box->ContentHeight() - box->ClientRect().height()) << "clamped to the content";
    box->SetHorizontalScrollBar(msbmNever);
    Child("Wider", QRect(0, 0, 900, 10));
    box->ScrollTo(50, box->ScrollY());
    EXPECT_EQ(box->ScrollX(), 0) << "a bar that never shows keeps the position 0";

    // The user's drag on the bar scrolls and runs the script.
    Runs();
    // Runs() above has let the scripts of the earlier scrolls through. Cleared without it, the
    // list could still receive them and count them with the drag's.
    ScriptRecorder::Runs().clear();
    box->VertBar()->setValue(30);
    EXPECT_EQ(box->ScrollY(), 30);
    EXPECT_EQ(tall.y(), 10 - 30);
    EXPECT_EQ(Runs(), QStringList { "Box/28/0" });
    box->SetEnabledState(false);
    box->ScrollTo(0, 0);
    EXPECT_EQ(Runs().size(), 1) << "a disabled container scrolls silently";
}

TEST_F(ModernContainer, TheWheelScrollsByWholeNotches)
{
    Child("Tall", QRect(0, 0, 50, 400));
    Child("Wide", QRect(0, 0, 900, 10));
    box->RefreshScrollBars();
    Wheel(-120);
    EXPECT_EQ(box->ScrollY(), 48);
    // The half notch is not saved up either: the later Wheel(120) goes a full step from 48 to 38,
    // where a kept -60 would have left only half a notch.
    Wheel(-60);
    EXPECT_EQ(box->ScrollY(), 48) << "half a notch scrolls nothing";
    box->SetWheelStep(5000);
    EXPECT_EQ(box->WheelStep(), 1000);
    box->SetWheelStep(10);
    Wheel(-240, Qt::ShiftModifier);
    EXPECT_EQ(box->ScrollX(), 20) << "Shift turns the wheel sideways";
    Wheel(120);
    EXPECT_EQ(box->ScrollY(), 38);
    box->SetVerticalScrollBar(msbmNever);
    Wheel(-120);
    EXPECT_EQ(box->ScrollX(), 30) << "without a vertical bar the wheel scrolls sideways";
}

TEST_F(ModernContainer, RoundedCornersOnlyWhileNoBarShows)
{
    box->SetCornerRadius(12);
    box->RefreshScrollBars();
    EXPECT_EQ(box->EffectiveCornerRadius(), 12);
    EXPECT_FALSE(box->mask().contains(QPoint(0, 0)));
    // No RefreshScrollBars follows: the child's geometry alone brings the bar. The radius that was
    // set then has no effect, and the mask is removed so that it cannot cut the bar's corners.
    Child("Tall", QRect(0, 0, 50, 400));
    EXPECT_TRUE(box->VertBarShown());
    EXPECT_EQ(box->EffectiveCornerRadius(), 0);
    EXPECT_TRUE(box->mask().isEmpty());
}

TEST_F(ModernContainer, ContentSizeRules)
{
    box->SetAutoExpandContent(false);
    box->SetContentWidth(-5);
    EXPECT_EQ(box->ContentWidth(), 1);
    box->SetAutoExpandContent(true);
    EXPECT_EQ(box->ContentWidth(), 200) << "auto expansion reaches the client width";
    box->SetAutoExpandContent(false);
    // The width of 0 is raised to 1, while 500 is taken as it is and exceeds the client height.
    box->SetVirtualSize(0, 500);
    EXPECT_EQ(box->ContentWidth(), 1);
    EXPECT_EQ(box->ContentHeight(), 500);
    EXPECT_TRUE(box->VertBarShown());
    box->SetInitialScrollY(-3);
    EXPECT_EQ(box->InitialScrollY(), 0);
    box->SetInitialScrollY(70);
    // 70 lies within the 500 of content less the client height, so it is reached without clamping.
    // This scroll runs no script.
    SendRuntimeMessage(box, WM_OBJ_INIT);
    EXPECT_EQ(box->ScrollY(), 70) << "the initial position at publication load";
    EXPECT_TRUE(Runs().isEmpty());

    // Moving a child past the edge grows the content; a corner-snapped child keeps to its corner.
    box->SetAutoExpandContent(true);
    TVelloraObj& far = Child("Far", QRect(0, 0, 10, 10));
    far.move(400, 0);
    EXPECT_EQ(box->ContentWidth(), 410);
    TVelloraObj& corner = Child("Corner", QRect(0, 0, 20, 20));
    // QRect::bottomRight() names the last pixel inside the rectangle, so one is added on each axis
    // to compare with the content's edge at 410, 500.
    corner.SetSnapPosition(nspLowerRight);
    EXPECT_EQ(corner.geometry().bottomRight() + QPoint(1, 1), QPoint(410, 500) - QPoint(box->ScrollX(), box->ScrollY()))
        << "the content area's corner, not the visible one";
    // raise() moves a widget to the end of its parent's children, which is the front, so the
    // container has to bring its bars back behind it in the list.
    corner.raise();
    EXPECT_LT(box->children().indexOf(&corner), box->children().indexOf(box->VertBar())) << "the bars stay in front";
}

TEST_F(ModernContainer, EnsureVisibleFindsObjectsInNestedContainers)
{
    auto* inner = new TVelloraModernContainer(box);
    inner->setGeometry(20, 300, 150, 80);
    Child("Deep", QRect(100, 30, 20, 20), inner);
    box->RefreshScrollBars();
    // The search has to go down into inner, ignore the case of the name and add up the offsets of
    // both levels, since Deep's own position is relative to inner.
    box->EnsureObjectVisible("deep", 8);
    // The inner object's bottom (300 + 30 + 20) plus the margin meets the client's bottom.
    EXPECT_EQ(box->ScrollY(), 300 + 30 + 20 + 8 - box->ClientRect().height());
    const qint32 y = box->ScrollY();
    box->EnsureObjectVisible("Nobody", 8);
    EXPECT_EQ(box->ScrollY(), y);
    box->EnsureObjectVisible("deep", 0);
    EXPECT_EQ(box->ScrollY(), y) << "already visible: no scroll";
    Child("Top", QRect(0, -y, 10, 10)); // the content's top
    // The top less the margin would be -4, which is held at 0.
    box->EnsureObjectVisible("Top", 4);
    EXPECT_EQ(box->ScrollY(), 0);
}

TEST_F(ModernContainer, Commands)
{
    Child("Tall", QRect(0, 0, 50, 400));
    Child("Wide", QRect(0, 0, 900, 10));
    ASSERT_TRUE(ModernObjectCommand(*box, CMD_ModernContainerScrollTo, "30", "x"));
    EXPECT_EQ(box->ScrollX(), 30);
    EXPECT_EQ(box->ScrollY(), 0) << "a parameter that is no number keeps the current offset";
    ModernObjectCommand(*box, CMD_ModernContainerScrollBy, "-10", "25");
    ModernObjectCommand(*box, CMD_ModernContainerGetPosition, "PX", "PY");
    EXPECT_EQ(GetVariable("PX"), "20");
    EXPECT_EQ(GetVariable("PY"), "25");
    // The x leaves the width at the 900 that Wide calls for, while 2000 replaces the height of 400
    // from Tall.
    ModernObjectCommand(*box, CMD_ModernContainerSetContentSize, "x", "2000");
    EXPECT_EQ(box->ContentWidth(), 900);
    EXPECT_EQ(box->ContentHeight(), 2000);
    // Tall starts at x 0, so its left edge less the margin lies before the content, and the offset
    // goes from 20 to 0.
    ModernObjectCommand(*box, CMD_ModernContainerEnsureVisible, "Tall", "");
    EXPECT_EQ(box->ScrollX(), 0) << "margin 8 by default";
    ModernObjectCommand(*box, CMD_GetObjectHandle, "Handle", QString());
    EXPECT_NE(GetVariable("Handle").toUInt(), 0u);
}

TEST(ModernContainerReader, RecordsSetTheContainerAndItsEndRefreshesTheBars)
{
    // Objects between CONTAINERBEGIN and CONTAINEREND belong to the object before them, here
    // Scroller. The 400 of Inside and the margin of 4 give a content width of 404, past the
    // container's 200.
    const QByteArray text = "NEWPAGE=One\nOBJECTTYPE=27\nNAME=Scroller\nX=10\nY=10\nW=200\nH=100\nHMARGIN=4\n"
                            "SCROLLHMODE=3\nSCROLLVMODE=2\nWHEELSTEP=7\nINITIALSCROLLY=-1\nSCROLLACTION=Beep\n"
                            "CONTAINERBEGIN\nOBJECTTYPE=5\nNAME=Inside\nX=0\nY=0\nW=400\nH=20\nCONTAINEREND\n";
    std::unique_ptr<TWorkForm> form = objtest::ReadPublication(text);
    auto* c = qobject_cast<TVelloraModernContainer*>(form->FindObj("Scroller"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ObjType(), 27);
    EXPECT_EQ(c->HorzMargin(), 4);
    EXPECT_EQ(c->HorizontalScrollBar(), msbmAuto) << "mode 3 is ignored";
    EXPECT_EQ(c->VerticalScrollBar(), msbmAlways);
    EXPECT_EQ(c->WheelStep(), 7);
    EXPECT_EQ(c->InitialScrollY(), 0);
    EXPECT_EQ(c->ScrollAction, "Beep");
    EXPECT_EQ(form->FindObj("Inside")->parentWidget(), c);
    EXPECT_EQ(c->ContentWidth(), 404);
    EXPECT_TRUE(c->HorzBarShown());
}

TEST(ModernContainerReader, ExtremeRecordsAreClampedNotOverflowed)
{
    // There is one CONTAINEREND more than there are begins, and the reader has to get past it.
    const QByteArray text = "NEWPAGE=One\nOBJECTTYPE=27\nNAME=Scroller\nX=0\nY=0\nW=200\nH=100\n"
                            "CONTENTWIDTH=-2147483648\nCONTENTHEIGHT=2147483647\nINITIALSCROLLX=2147483647\n"
                            "INITIALSCROLLY=2147483647\nWHEELSTEP=-5\nSCROLLHMODE=-1\nHMARGIN=100000000\n"
                            "CONTAINERBEGIN\nOBJECTTYPE=5\nNAME=Far\nX=2147483000\nY=0\nW=2000\nH=20\n"
                            "CONTAINERBEGIN\nCONTAINEREND\nCONTAINEREND\nCONTAINEREND\n";
    std::unique_ptr<TWorkForm> form = objtest::ReadPublication(text);
    auto* c = qobject_cast<TVelloraModernContainer*>(form->FindObj("Scroller"));
    ASSERT_NE(c, nullptr);
    // 2147483000 + 2000 would pass INT32_MAX, which is 2147483647. Less Qt's widget limit of
    // 16777215, the largest position is 2130706432. The right edge plus the margin of 100000000
    // would pass 32 bits again, so the content width is held at INT32_MAX.
    QWidget* far = form->FindObj("Far");
    EXPECT_EQ(far->x(), INT32_MAX - QWIDGETSIZE_MAX) << "a position that leaves Qt room for the widget's edge";
    const int farRight = far->x() + far->width();
    EXPECT_EQ(c->ContentWidth(), INT32_MAX) << "the far child's edge and margin, kept within 32 bits";
    EXPECT_EQ(c->ContentHeight(), INT32_MAX);
    EXPECT_EQ(c->WheelStep(), 1);
    EXPECT_EQ(c->HorizontalScrollBar(), msbmAuto);
    SendRuntimeMessage(c, WM_OBJ_INIT);
    EXPECT_EQ(c->ScrollY(), INT32_MAX - c->ClientRect().height());
    // The first step adds INT32_MAX to offsets that may already be near it. The sum has to be
    // clamped and not wrap, and the step back by INT32_MIN then ends at 0.
    c->ScrollBy(INT32_MAX, INT32_MAX);
    c->ScrollBy(INT32_MIN, INT32_MIN);
    EXPECT_EQ(c->ScrollX(), 0);
    c->EnsureObjectVisible("Far", 8);
    EXPECT_EQ(c->ScrollX(), farRight + 8 - c->ClientRect().width()) << "the far edge and its margin";
    // The left edge at 2130706432 less this margin is negative, so the offset is held at 0.
    c->EnsureObjectVisible("Far", INT32_MAX);
    EXPECT_EQ(c->ScrollX(), 0) << "a margin wider than any offset: the left rule";
}
