// The animation manager on an injected clock: positions at chosen times against the easing
// formulas, replacement, stop, pause, resume, the timer's life and completion reports.

#include "objects/VelAnimationManager.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <cmath>

// A widget that publishes the two integer properties fades and scales animate.
class TFadeable : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Opacity READ Opacity WRITE SetOpacity)
    Q_PROPERTY(int ScalePercent READ ScalePercent WRITE SetScalePercent)
public:
    int Opacity() const { return FOpacity; }
    void SetOpacity(int V) { FOpacity = V; }
    int ScalePercent() const { return FScale; }
    void SetScalePercent(int V) { FScale = V; }
    // The starting values enter the expected numbers: a fade begins at 255 and a scale at 100, so
    // a scale to 300 covers 200 points.
    int FOpacity = 255;
    int FScale = 100;
};

namespace {

struct TReport {
    QString id, object, callback, status;
};

struct AnimationFixture : ::testing::Test {
    TVelAnimationManager m;
    // Times in the tests are offsets from this base: At(500) stands at 1500, and an animation
    // started before the first tick starts at 1000.
    quint64 now = 1000;
    std::vector<TReport> reports;
    QWidget w;
    void SetUp() override
    {
        m.FClock = [this] { return now; };
        m.FOnComplete = [this](const QString& a, const QString& b, const QString& c, const QString& d) {
            reports.push_back({ a, b, c, d });
        };
        w.setObjectName("Box");
        w.setGeometry(0, 0, 50, 20);
    }
    // Sets the clock and ticks the manager by hand with the same value. No test runs the event
    // loop, so the manager's own timer never fires between two calls.
    void At(quint64 t)
    {
        now = 1000 + t;
        m.ProcessAt(now);
    }
};

} // namespace

TEST(AnimationEasing, NamedCurvesFollowTheirFormulas)
{
    // Empty and unknown names give the straight line, names are trimmed and matched without case,
    // and progress is held to 0..1. The bounce has four pieces that meet at 1, 2 and 2.5 over
    // 2.75, so 0.2, 0.5, 0.85 and 0.95 each test another one. easeoutback at 0.5 gives about
    // 1.088, already past its target.
    const struct {
        const char* name;
        double p, value;
    } cases[] = {
        { "linear", 0.3, 0.3 }, { "", 0.3, 0.3 }, { "wobble", 0.3, 0.3 }, { "  EaseInQuad ", 0.5, 0.25 },
        { "easeoutquad", 0.5, 0.75 }, { "easeinoutquad", 0.25, 0.125 }, { "easeinoutquad", 0.75, 0.875 },
        { "easeincubic", 0.5, 0.125 }, { "easeoutcubic", 0.5, 0.875 }, { "easeinoutcubic", 0.25, 0.0625 },
        { "easeinoutcubic", 0.75, 0.9375 }, { "easeoutback", 0.5, 1 + 2.70158 * -0.125 + 1.70158 * 0.25 },
        { "easeoutbounce", 0.2, 7.5625 * 0.04 }, { "easeoutbounce", 0.5, 7.5625 * std::pow(0.5 - 1.5 / 2.75, 2) + 0.75 },
        { "easeoutbounce", 0.85, 7.5625 * std::pow(0.85 - 2.25 / 2.75, 2) + 0.9375 },
        { "easeoutbounce", 0.95, 7.5625 * std::pow(0.95 - 2.625 / 2.75, 2) + 0.984375 }, { "easeoutbounce", 1, 1 },
        { "linear", -1, 0 }, { "linear", 2, 1 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AnimationEasing(c.name, c.p), c.value, 1e-12) << c.name << " at " << c.p;
}

TEST_F(AnimationFixture, MoveFollowsItsCurveThenCompletes)
{
    m.Animate(&w, TVelAnimationKind::nakMove, 100, 40, 1000, 0, "easeInQuad", " m1 ", " Done ");
    EXPECT_TRUE(m.TimerActive());
    At(500);
    EXPECT_EQ(w.pos(), QPoint(25, 10));
    // Going back in time works because a position is computed from the clock and not added up tick
    // by tick: a quarter of the way squared is 0.0625 of 100 and 40.
    At(250);
    EXPECT_EQ(w.pos(), QPoint(6, 2)) << "6.25 and 2.5 round half to even";
    EXPECT_TRUE(reports.empty());
    At(1000);
    EXPECT_EQ(w.pos(), QPoint(100, 40));
    EXPECT_EQ(w.size(), QSize(50, 20));
    // An assertion that ends the test, since the lines below index the first report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, "m1");
    EXPECT_EQ(reports[0].object, "Box");
    EXPECT_EQ(reports[0].callback, "Done");
    EXPECT_EQ(reports[0].status, "Completed");
    EXPECT_FALSE(m.IsRunning("m1"));
    EXPECT_FALSE(m.TimerActive()) << "the timer runs only while animations exist";
}

TEST_F(AnimationFixture, DelayKeepsTheObjectThenStartsFromItsValuesAtTheCommand)
{
    // Runs from 1500 to 1600. At 550 it is half done: 50 grows to 100 and 20 to 70.
    m.Animate(&w, TVelAnimationKind::nakSize, 150, 120, 100, 500, "", "s", "");
    At(499);
    EXPECT_EQ(w.size(), QSize(50, 20));
    At(550);
    EXPECT_EQ(w.size(), QSize(100, 70));
    At(600);
    EXPECT_EQ(w.size(), QSize(150, 120));
}

TEST_F(AnimationFixture, SameKindReplacesOtherKindsRunAlongside)
{
    m.Animate(&w, TVelAnimationKind::nakMove, 100, 0, 1000, 0, "", "first", "A");
    m.Animate(&w, TVelAnimationKind::nakMove, 0, 100, 1000, 0, "", "second", "B");
    m.Animate(&w, TVelAnimationKind::nakSize, 60, 30, 1000, 0, "", "size", "C");
    // The second move took the place of the first on the same widget, and the first never reports.
    EXPECT_EQ(m.Count(), 2);
    At(1000);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].id, "size") << "the most recently added first";
    EXPECT_EQ(reports[1].id, "second");
    EXPECT_EQ(w.geometry(), QRect(0, 100, 60, 30));
}

TEST_F(AnimationFixture, StopPauseResumeAndQueryByIdentifier)
{
    QWidget other;
    m.Animate(&w, TVelAnimationKind::nakMove, 100, 0, 1000, 0, "", "One", "");
    m.Animate(&other, TVelAnimationKind::nakMove, 100, 0, 1000, 0, "", "Two", "");
    EXPECT_TRUE(m.IsRunning("ONE"));
    EXPECT_TRUE(m.IsRunning(""));
    m.Pause("one");
    At(500);
    EXPECT_EQ(w.x(), 0);
    EXPECT_EQ(other.x(), 50);
    // Moves the clock without a tick, so that Resume sees 2500. The pause came at 0, so by 2600
    // only 100 of the 1000 milliseconds have run, which is 10 pixels.
    now = 1000 + 2500;
    m.Resume("");
    At(2600);
    EXPECT_EQ(w.x(), 10) << "resumed where it was paused";
    EXPECT_TRUE(m.IsRunning("one")) << "paused ones count as running";
    // The tick at 2600 has ended this one, so the stop finds nothing to do.
    m.Stop("two", false);
    EXPECT_EQ(other.x(), 100) << "completed already";
    m.Stop("One", true);
    EXPECT_EQ(w.x(), 100) << "Finish puts it at the end value";
    EXPECT_FALSE(m.IsRunning(""));
    EXPECT_FALSE(m.TimerActive());
    // The one report is from "Two"; a stop with Finish moves the widget but reports nothing.
    EXPECT_EQ(reports.size(), 1u) << "only the natural end reports";

    // The clock still stands at offset 2600, so 3100 is the middle of both moves, 100 down to 50.
    m.Animate(&w, TVelAnimationKind::nakMove, 0, 0, 1000, 0, "", "x", "");
    m.Animate(&other, TVelAnimationKind::nakMove, 0, 0, 1000, 0, "", "y", "");
    At(3100);
    m.Stop("", false);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(w.x(), 50) << "a plain stop leaves it where it is";
}

TEST_F(AnimationFixture, OpacityAndScaleGoThroughTheNamedProperties)
{
    TFadeable f;
    m.Animate(&f, TVelAnimationKind::nakOpacity, 0, 0, 0, 0, "", "o", "");
    m.Animate(&f, TVelAnimationKind::nakScale, 300, 0, 100, 0, "easeoutback", "s", "");
    At(0);
    EXPECT_EQ(f.FOpacity, 0) << "duration 0 ends at the next tick";
    ASSERT_EQ(reports.size(), 1u);
    At(50);
    const double e = AnimationEasing("easeoutback", 0.5);
    // Rounded as the manager rounds: 100 + 200 * 1.0877 is 317.54, so 318.
    EXPECT_EQ(f.FScale, int(std::nearbyint(100 + 200 * e)));
    At(80);
    EXPECT_GT(f.FScale, 300) << "easeoutback passes the target";
    At(100);
    EXPECT_EQ(f.FScale, 300);

    // Starts at offset 100 from opacity 0. At 180 the curve asks for about 942, far above the 255
    // an opacity can hold.
    m.Animate(&f, TVelAnimationKind::nakOpacity, 900, 0, 100, 0, "easeoutback", "o", "");
    At(180);
    EXPECT_EQ(f.FOpacity, 255) << "clamped";
    m.Animate(&w, TVelAnimationKind::nakOpacity, 10, 0, 100, 0, "", "plain", "");
    EXPECT_FALSE(m.IsRunning("plain")) << "an object without the property is not animated";
}

TEST_F(AnimationFixture, FreedObjectsAndCancelEndSilently)
{
    auto* gone = new QWidget;
    m.Animate(gone, TVelAnimationKind::nakMove, 10, 10, 100, 0, "", "g", "");
    m.Animate(&w, TVelAnimationKind::nakMove, 10, 10, 100, 0, "", "w", "");
    // Freed before any tick: the manager must forget the widget by itself, or the tick below would
    // move freed memory.
    delete gone;
    EXPECT_FALSE(m.IsRunning("g"));
    m.CancelAll();
    // Well past the end at 100, so an animation that survived the cancel would report here.
    At(200);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(m.TimerActive());
}

TEST_F(AnimationFixture, HandlersMayStartAnimationsAndTenThousandRunAtOnce)
{
    std::vector<std::unique_ptr<QWidget>> widgets;
    for (int i = 0; i < 10000; ++i) {
        widgets.push_back(std::make_unique<QWidget>());
        // All share one identifier and one kind, yet none replaces another, because each belongs
        // to a different widget.
        m.Animate(widgets.back().get(), TVelAnimationKind::nakMove, i, 0, 100, 0, "easeoutbounce", "a", "");
    }
    EXPECT_EQ(m.Count(), 10000);
    At(50);
    int restarted = 0;
    m.FOnComplete = [&](const QString&, const QString&, const QString&, const QString&) {
        // Only the first report starts a new animation, while the manager is still working through
        // the other 9999.
        if (restarted++ == 0)
            m.Animate(&w, TVelAnimationKind::nakMove, 5, 5, 0, 0, "", "again", "");
    };
    At(100);
    // The new animation has duration 0 but waits for the next tick. Had this tick taken it too,
    // there would be 10001 reports and nothing left running.
    EXPECT_EQ(restarted, 10000);
    EXPECT_EQ(widgets[9999]->x(), 9999);
    EXPECT_TRUE(m.IsRunning("again"));
    EXPECT_EQ(m.Count(), 1);
}

TEST_F(AnimationFixture, MoveFromJumpsThenReturns)
{
    w.move(40, 30);
    // The jump happens inside the call, before any tick, and 0.5 and 1.5 round half to even, to 0
    // and 2. The widget then travels back to where it stood, (40, 30).
    m.AnimateMoveFrom(&w, 0.5, 1.5, 100, 0, "", "back", "");
    EXPECT_EQ(w.pos(), QPoint(0, 2));
    At(50);
    EXPECT_EQ(w.pos(), QPoint(20, 16));
    At(100);
    EXPECT_EQ(w.pos(), QPoint(40, 30));
}

#include "AnimationManagerTest.moc"
