// The object mover on a real page of the real main window: where a movement ends, restoring,
// looping and stopping, the end subroutine, and movements that outlive their object.

#include "objects/ObjMoveThread.h"

#include "objects/VelloraObjects.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

const QByteArray MoverPub = "TITLE=Mover\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                            "NEWPAGE=One\n"
                            "OBJECTTYPE=5\nNAME=Box\nX=20\nY=30\nW=100\nH=50\n"
                            "OBJECTTYPE=5\nNAME=Dot\nX=0\nY=0\nW=10\nH=10\n"
                            "OBJECTTYPE=7\nNAME=Ln\nX1=50\nY1=80\nX2=10\nY2=20\nLINEWIDTH=3\n"
                            "NEWPAGE=Two\n"
                            "SUBROUTINEACTION=:Done\xC2\xB6SetVar \"Ended\" \"[Ended]x\"\xC2\xB6Return\xC2\xB6"
                            ":Web\xC2\xB6SetVar \"Ended\" \"web\"\xC2\xB6" "FileErase \"x\"\xC2\xB6SetVar \"Ended\" \"erased\"\n";

struct TMoverFixture : TWorkFormFixture {
    TMoverFixture() : TWorkFormFixture(MoverPub)
    {
        form->Page_Goto(1, false);
        SetVariable(QStringLiteral("Ended"), QString());
    }
    ~TMoverFixture() { StopAllObjMovers(); }
    QPoint pos(const char* Name) const { return form->FindObj(QLatin1String(Name))->pos(); }
    void move(const char* Name, const char* Path, TPlayBackModes Mode, bool Restore, bool Center, qint32 Speed = 0,
        const char* Subroutine = "")
    {
        form->MoveObjPath(QLatin1String(Name), QLatin1String(Path), Speed, Mode, Restore, Center,
            QLatin1String(Subroutine));
    }
    static QString ended() { return GetVariable(QStringLiteral("Ended")); }
};

// True once the mover has freed itself.
bool Gone(const QPointer<TVelloraObjMover>& Mover)
{
    return WaitUntil([&Mover] { return Mover.isNull(); });
}

} // namespace

TEST(ObjMover, WaitModeEndsAtTheLastPoint)
{
    struct TCase {
        const char* Path;
        bool Center;
        QPoint End;
    } const cases[] = {
        { "0,0,10,0,10,6", false, { 10, 6 } },
        // The centre of the 100 x 50 box follows the path.
        { "0,0,10,0,10,6", true, { -40, -19 } },
        // An expression, an unreadable coordinate (0) and a trailing X without Y.
        { "5+10,abc,7", false, { 15, 0 } },
        // 0.13 pixels in Y per step, still exactly at the end.
        { "300,20", false, { 300, 20 } },
    };
    for (const TCase& c : cases) {
        TMoverFixture f;
        f.move("Box", c.Path, PB_Wait, false, c.Center);
        EXPECT_EQ(f.pos("Box"), c.End) << c.Path;
        EXPECT_EQ(FindObjMover(QStringLiteral("Box")), nullptr) << c.Path;
    }
}

TEST(ObjMover, RestorePutsTheObjectBackAndTheSubroutineRunsOnce)
{
    TMoverFixture f;
    const QPoint start = f.pos("Box");
    f.move("Box", "0,0,10,0,10,6", PB_Wait, true, false, 0, "Done");
    EXPECT_EQ(f.pos("Box"), start);
    // A line's window lies around the line; it comes back to the same place too.
    const QPoint lineStart = f.pos("Ln");
    f.move("Ln", "0,0,10,0", PB_Wait, true, true);
    EXPECT_EQ(f.pos("Ln"), lineStart);
    ASSERT_TRUE(WaitUntil([] { return !TMoverFixture::ended().isEmpty(); }));
    shelltest::LetEventsIn(50);
    EXPECT_EQ(TMoverFixture::ended(), QStringLiteral("x"));

    // No complete pair: no leg, the end steps at once.
    f.move("Box", "7", PB_Normal, false, false, 0, "Done");
    ASSERT_TRUE(WaitUntil([] { return TMoverFixture::ended() == QStringLiteral("xx"); }));
    EXPECT_EQ(f.pos("Box"), start);
}

TEST(ObjMover, LoopRunsBackAndForthUntilStoppedAndIgnoresASecondMove)
{
    TMoverFixture f;
    f.move("Box", "0,0,100,0", PB_Loop, true, false, 1, "Done");
    const QPointer<TVelloraObjMover> mover = FindObjMover(QStringLiteral("box"));
    ASSERT_FALSE(mover.isNull());
    ASSERT_TRUE(WaitUntil([&f] { return f.pos("Box").x() == 100; }));
    ASSERT_TRUE(WaitUntil([&f] { return f.pos("Box").x() < 90; }));
    ASSERT_TRUE(WaitUntil([&f] { return f.pos("Box").x() == 0; }));
    ASSERT_TRUE(WaitUntil([&f] { return f.pos("Box").x() > 10; }));

    // Already moving: a waiting move returns at once and starts nothing.
    QElapsedTimer clock;
    clock.start();
    f.move("Box", "300,300", PB_Wait, false, false, 50);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(FindObjMover(QStringLiteral("Box")), mover.data());
    EXPECT_TRUE(mover->Running());

    StopMovingObject(QStringLiteral("BOX"));
    EXPECT_FALSE(mover->Running());
    ASSERT_TRUE(Gone(mover));
    EXPECT_EQ(f.pos("Box"), QPoint(20, 30));
    ASSERT_TRUE(WaitUntil([] { return !TMoverFixture::ended().isEmpty(); }));
    shelltest::LetEventsIn(50);
    EXPECT_EQ(TMoverFixture::ended(), QStringLiteral("x"));
}

TEST(ObjMover, StopAllAndPageShowEndSleepingAndStillMovementsPromptly)
{
    TMoverFixture f;
    // A step sleeps for a very long time; the other loop never has a step to make.
    f.move("Box", "0,0,100,0", PB_Loop, false, false, 100000000);
    f.move("Dot", "0,0", PB_Loop, false, false, 0);
    QPointer<TVelloraObjMover> box = FindObjMover(QStringLiteral("Box"));
    QPointer<TVelloraObjMover> dot = FindObjMover(QStringLiteral("Dot"));
    ASSERT_TRUE(box && dot);
    shelltest::LetEventsIn(30);
    EXPECT_TRUE(box->Running() && dot->Running());

    QElapsedTimer clock;
    clock.start();
    StopMovingObject(QString());
    EXPECT_EQ(FindObjMover(QStringLiteral("Box")), nullptr);
    EXPECT_TRUE(Gone(box) && Gone(dot));
    EXPECT_LT(clock.elapsed(), testsupport::HangBoundMs) << "the stop waited for the sleeping step";

    f.move("Box", "0,0,100,0", PB_Loop, false, false, 100000000);
    box = FindObjMover(QStringLiteral("Box"));
    ASSERT_TRUE(box);
    f.form->Page_Goto(2, false);
    EXPECT_TRUE(Gone(box));
}

TEST(ObjMover, HugeCoordinatesKeepTheWindowAnsweringAndStop)
{
    TMoverFixture f;
    f.move("Box", "-2000000000,2000000000", PB_Normal, false, false, 0);
    const QPointer<TVelloraObjMover> mover = FindObjMover(QStringLiteral("Box"));
    ASSERT_TRUE(mover);
    // The window keeps serving other work while the steps come in.
    bool served = false;
    QTimer::singleShot(20, [&served] { served = true; });
    EXPECT_TRUE(WaitUntil([&served] { return served; }));
    EXPECT_TRUE(mover->Running());
    StopAllObjMovers();
    EXPECT_TRUE(Gone(mover));
}

TEST(ObjMover, AMovementOutlivingItsWindowEndsWithoutTouchingIt)
{
    auto f = std::make_unique<TMoverFixture>();
    f->move("Box", "0,0,100,0", PB_Loop, true, false, 1, "Done");
    const QPointer<TVelloraObjMover> mover = FindObjMover(QStringLiteral("Box"));
    ASSERT_TRUE(mover);
    shelltest::LetEventsIn(20);
    f.reset();
    EXPECT_TRUE(Gone(mover));
}

// A movement a web-page script starts ends with a subroutine that keeps the script's flag.
TEST(ObjMover, TheEndSubroutineOfAWebPageScriptKeepsItsFlag)
{
    TMoverFixture f;
    (new TActionEval(QStringLiteral("MoveObjectAlongPath \"Box\" \"0,0,5,0\" \"0\" \"\" \"Web\""), QString(),
         OT_OutsideText, SRC_PlayAction, AEO_FromWebPage))
        ->Execute();
    ASSERT_TRUE(WaitUntil([] { return !TMoverFixture::ended().isEmpty(); }));
    shelltest::LetEventsIn(50);
    EXPECT_EQ(TMoverFixture::ended(), QStringLiteral("web"));
    EXPECT_TRUE(GetVariable(QStringLiteral("LastError")).endsWith(u"cannot originate from a Web Browser link."));
}
