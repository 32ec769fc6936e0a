/*
 * Drives the container and the group as real widgets under a plain host and reads back state,
 * geometry, pixels and script runs. Members are created with their holder as parent, and messages
 * enter at the holder through SendRuntimeMessage, which returns the answer a member left. A
 * listening object logs what reaches it in a list owned by the test. The switch that suppresses
 * object events is global, so it is set through a guard that puts the former value back.
 */
#include "objects/VelGroups.h"
#include "tests/objects/ObjectFixtures.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace objtest;

namespace {

// Logs the runtime messages it hears.
class TListeningObj : public TVelloraObj {
public:
    TListeningObj(QWidget* Owner, QStringList& Log, qintptr Answer = 0)
        : TVelloraObj(Owner), FLog(Log), FAnswer(Answer)
    {
    }

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override
    {
        FLog << QStringLiteral("%1:%2").arg(Name()).arg(Message.Msg());
        // A result of 0 lets the message travel on to the next object; anything else is an answer
        // and ends the round.
        Message.Result = FAnswer;
    }

private:
    // Refers to the test's own list, which therefore has to be declared before the listeners and
    // outlive them.
    QStringList& FLog;
    qintptr FAnswer;
};

struct Suppressed {
    explicit Suppressed(bool Value) : FSaved(ObjectEventsSuppressed) { ObjectEventsSuppressed = Value; }
    ~Suppressed() { ObjectEventsSuppressed = FSaved; }
    bool FSaved;
};

} // namespace

TEST(VelGroups, DisablingAHolderDisablesItsMembers)
{
    QWidget host;
    TVelloraContainer box(&host);
    TVelloraGroup group(&box);
    // Children on the stack are declared after their parents, so they are destroyed first and no
    // parent tries to delete them.
    TVelloraObj member(&group), other(&box);
    box.SetEnabledState(false);
    EXPECT_FALSE(group.EnabledState());
    EXPECT_FALSE(member.EnabledState());
    EXPECT_FALSE(other.EnabledState());
    box.SetEnabledState(true);
    EXPECT_TRUE(member.EnabledState());
    EXPECT_TRUE(member.isEnabled());
}

TEST(VelGroups, MessagesReachNestedObjectsAndStopAtAnAnswer)
{
    QWidget host;
    QStringList log;
    TVelloraContainer box(&host);
    TVelloraGroup group(&box);
    TListeningObj inner(&group, log);
    inner.SetName(QStringLiteral("Inner"));
    TListeningObj answering(&box, log, 1);
    answering.SetName(QStringLiteral("Answering"));
    TListeningObj last(&box, log);
    last.SetName(QStringLiteral("Last"));

    // Inner answers 0 and the round goes on into the box; Answering returns 1, which becomes the
    // result, and Last hears nothing.
    EXPECT_EQ(SendRuntimeMessage(&box, WM_OBJ_PAGESHOWN, 0), 1);
    EXPECT_EQ(log, (QStringList { QStringLiteral("Inner:1229"), QStringLiteral("Answering:1229") }));
    log.clear();
    // Messages that are not theirs to pass stay with the holder.
    SendRuntimeMessage(&box, WM_OBJ_TIMERS, QStringLiteral("0"));
    EXPECT_TRUE(log.isEmpty());
}

TEST(VelGroups, ContainerSnapAreaKeepsOutlineAndMargins)
{
    QWidget host;
    host.resize(400, 300);
    TVelloraContainer box(&host);
    box.setGeometry(0, 0, 300, 200);
    box.SetLineWidth(2);
    box.SetVertMargin(10);
    box.SetHorzMargin(5);
    // Left is outline 2 plus margin 5, top is 2 plus 10.
    EXPECT_EQ(box.GetChildSnapRect(), QRect(QPoint(7, 12), QPoint(292, 187))); // right 293, bottom 188 exclusive
    TVelloraObj child(&box);
    child.resize(50, 20);
    host.show();
    child.SetSnapPosition(nspLowerRight);
    // 293 - 50 = 243 and 188 - 20 = 168. Changing a margin or the outline below moves the snapped
    // child at once.
    EXPECT_EQ(child.pos(), QPoint(243, 168));
    box.SetHorzMargin(0);
    EXPECT_EQ(child.pos(), QPoint(248, 168));
    box.SetLineWidth(0);
    EXPECT_EQ(child.pos(), QPoint(250, 170));
}

TEST(VelGroups, SizeScriptRunsOnlyForANewSizeAfterTheFirstPaint)
{
    ScriptRecorder recorder;
    QWidget host;
    host.resize(400, 300);
    TVelloraContainer box(&host);
    box.SetName(QStringLiteral("Box"));
    box.SizeAction = QStringLiteral("SoundBuzzer");
    box.setGeometry(0, 0, 100, 50);
    host.show();
    SendRuntimeMessage(&box, WM_OBJ_INIT);
    {
        Suppressed suppressed(true);
        box.resize(120, 50);
        QCoreApplication::processEvents();
        EXPECT_TRUE(ScriptRecorder::Runs().isEmpty());
    }
    Suppressed live(false);
    // The box already has this size from the suppressed resize, so lifting the suppression does
    // not make up for the script that was skipped.
    box.resize(120, 50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScriptRecorder::Runs().isEmpty());
    box.resize(130, 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(ScriptRecorder::Runs(), QStringList { QStringLiteral("Box/5/0") });
}

TEST(VelGroups, RealignLaysOutAlignedChildren)
{
    QWidget host;
    TVelloraGroup group(&host);
    group.setGeometry(0, 0, 80, 60);
    group.SetLineWidth(0);
    TVelloraObj bar(&group);
    bar.resize(10, 12);
    bar.SetSnapPosition(nspBottom);
    bar.setGeometry(0, 0, 10, 12); // moved while nothing realigns
    SendRuntimeMessage(&group, WM_OBJ_REALIGN);
    // The bar keeps its height of 12 and takes the full width: 60 - 12 = 48.
    EXPECT_EQ(bar.geometry(), QRect(0, 48, 80, 12));
}

TEST(VelGroups, GroupPaintsNothingContainerPaintsItsBox)
{
    QWidget host;
    TVelloraGroup group(&host);
    group.setGeometry(0, 0, 20, 20);
    group.SetFillColor(Bgr(255, 0, 0));
    const QImage image = Render(group);
    EXPECT_EQ(image.pixel(0, 0), PageColour);
    EXPECT_EQ(image.pixel(10, 10), PageColour);
    EXPECT_TRUE(group.GetIsTransparent());

    TVelloraContainer box(&host);
    box.setGeometry(0, 0, 20, 20);
    box.SetFillColor(Bgr(255, 0, 0));
    EXPECT_EQ(Render(box).pixel(10, 10), qRgb(255, 0, 0));
}
