#include "objects/ObjectEvents.h"
#include "objects/VelloraObjects.h"
#include "tests/objects/ObjectFixtures.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace objtest;

namespace {

class ObjectEvents : public ::testing::Test {
protected:
    ScriptRecorder recorder;
};

} // namespace

TEST_F(ObjectEvents, PostedScriptRunsLaterUnderTheNameAtDelivery)
{
    QWidget host;
    TVelloraObj obj(&host);
    obj.SetName(QStringLiteral("Button1"));
    obj.FObjType = 9;
    obj.RunAction(QStringLiteral("SoundBuzzer"), 1, 0);
    EXPECT_TRUE(ScriptRecorder::Runs().isEmpty()); // the handler that raised it returns first
    obj.SetName(QStringLiteral("Renamed"));
    QCoreApplication::processEvents();
    EXPECT_EQ(ScriptRecorder::Runs(), QStringList { QStringLiteral("Renamed/1/0") });
}

TEST_F(ObjectEvents, SuspendingScriptRunsAtOnce)
{
    QWidget host;
    TVelloraObj obj(&host);
    obj.SetName(QStringLiteral("Box"));
    obj.RunAction(QStringLiteral("SoundBuzzer"), 3, 4);
    EXPECT_EQ(ScriptRecorder::Runs(), QStringList { QStringLiteral("Box/3/4") });
}

TEST_F(ObjectEvents, NothingRunsForAnEmptyScriptOrAGoneObject)
{
    QWidget host;
    auto* obj = new TVelloraObj(&host);
    obj->RunAction(QString(), 1, 0);
    obj->RunAction(QStringLiteral("SoundBuzzer"), 1, 0);
    delete obj; // the queued record goes with the object's pending events
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScriptRecorder::Runs().isEmpty());

    // A receiver that does not understand 1234 ignores it.
    QObject plain;
    PostAction(&plain, QStringLiteral("SoundBuzzer"), 1, 0);
    PostAction(nullptr, QStringLiteral("SoundBuzzer"), 1, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScriptRecorder::Runs().isEmpty());
}

TEST_F(ObjectEvents, ScriptMayFreeItsObject)
{
    QWidget host;
    auto* obj = new TVelloraObj(&host);
    obj->SetName(QStringLiteral("Gone"));
    // What the script does to the object happens outside the object's own handler.
    QObject::connect(obj, &QObject::destroyed, [] { ScriptRecorder::Runs() << QStringLiteral("freed"); });
    PostAction(obj, QStringLiteral("SoundBuzzer"), 1, 0);
    QCoreApplication::processEvents();
    delete obj;
    EXPECT_EQ(ScriptRecorder::Runs(), (QStringList { QStringLiteral("Gone/1/0"), QStringLiteral("freed") }));
}

TEST(QueuedAction, RecordTravelsWithTheMessage)
{
    TRuntimeMessageEvent message(WM_RUNACTION,
        QVariant::fromValue(TQueuedActionRec { QStringLiteral("Goto \"Two\""), 1, 4 }));
    TQueuedActionRec rec;
    ASSERT_TRUE(QueuedActionOf(message, rec));
    EXPECT_EQ(rec.Action, QStringLiteral("Goto \"Two\""));
    EXPECT_EQ(rec.SourceScriptID, 1);
    EXPECT_EQ(rec.Options, 4);
    EXPECT_FALSE(QueuedActionOf(TRuntimeMessageEvent(WM_RUNACTION), rec));
    EXPECT_FALSE(QueuedActionOf(TRuntimeMessageEvent(WM_OBJ_INIT, message.WParam), rec));
}
