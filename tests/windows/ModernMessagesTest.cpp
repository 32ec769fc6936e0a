// The modern message box (keywords in English and Spanish, default buttons, details, the
// answer's English name) and the toasts under a clock the test moves: slide in, stacking,
// staying while hovered, closing by time, click or close mark.

#include "windows/VelModernMessages.h"

#include "objects/VelTimer.h"
#include "tests/support/DialogAnswers.h"

#include <QGuiApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

using testsupport::DialogAnswers;

// Keywords are matched without regard to case or outer spaces, and an unknown set gives a lone OK.
// A default that is not in the set falls back to the first button: "no" with OK and Cancel chooses
// OK.
TEST(ModernMessageBox, KeywordsChooseButtonsDefaultsAndIcons)
{
    struct Case {
        const char* buttons;
        const char* def;
        QStringList set;
        const char* chosen;
    } cases[] = {
        { "sinocancelar", "cancelar", { "Yes", "No", "Cancel" }, "Cancel" },
        { " OKCancel ", "no", { "OK", "Cancel" }, "OK" },
        { "", "", { "OK" }, "OK" },
        { "reintentarcancelar", "", { "Retry", "Cancel" }, "Retry" },
        { "cerrar", "cerrar", { "Close" }, "Close" },
        { "yesno", "si", { "Yes", "No" }, "Yes" },
        { "whatever", "cancel", { "OK" }, "OK" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ButtonSetNames(QLatin1String(c.buttons)), c.set) << c.buttons;
        // Takes the expected set, not the parsed one, so a parsing failure does not also upset
        // this check.
        EXPECT_EQ(DefaultButtonName(QLatin1String(c.def), c.set), QLatin1String(c.chosen)) << c.buttons;
    }
    EXPECT_EQ(KindIconName(QStringLiteral("exito")), QStringLiteral("success"));
    // These two characters are the UTF-8 bytes of U+00E9 read as Latin-1. That spelling counts as
    // success, while the single character U+00E9 gets the information icon and, further down, the
    // information accent.
    EXPECT_EQ(KindIconName(QStringLiteral("\u00C3\u00A9xito")), QStringLiteral("success"));
    EXPECT_EQ(KindIconName(QStringLiteral("\u00E9xito")), QStringLiteral("information"));
    EXPECT_EQ(KindIconName(QStringLiteral(" Pregunta")), QStringLiteral("question"));
    EXPECT_EQ(KindIconName(QString()), QStringLiteral("information"));
    EXPECT_EQ(KindAccentColor(QStringLiteral("exito")), QColor(16, 137, 62));
    EXPECT_EQ(KindAccentColor(QStringLiteral("\u00E9xito")), QColor(0, 120, 212));
    EXPECT_EQ(KindAccentColor(QStringLiteral("ERROR")), QColor(196, 43, 28));
}

TEST(ModernMessageBox, AnswersTheEnglishNameOrCancel)
{
    DialogAnswers answers;
    // Answers are used in order: No for the first box, closing the window for the second.
    answers.press(QStringLiteral("No")).close();
    std::vector<std::array<bool, 3>> facts; // Cancel is default, instruction is the title, icon shown
    int height = 0;
    // The second box has no Cancel button, hence the null test. The two labels are used without
    // one, so the box must create both even when the icon is hidden. The height is overwritten
    // each time and ends as that of the second box.
    answers.onQuestion = [&](const TDialogQuestion& Q) {
        auto* cancel = Q.Dialog->findChild<QPushButton*>(QStringLiteral("Cancel"));
        facts.push_back({ cancel && cancel->isDefault(),
            Q.Dialog->findChild<QLabel*>(QStringLiteral("Instruction"))->text() == u"Title",
            Q.Dialog->findChild<QLabel*>(QStringLiteral("Icon"))->isVisibleTo(Q.Dialog) });
        height = Q.Dialog->frameGeometry().height();
    };
    QString result;
    ShowModernMessageBox(nullptr, QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("warning"),
        QStringLiteral("sinocancelar"), QStringLiteral("cancelar"), QStringLiteral("  more text "), result);
    EXPECT_EQ(result, QStringLiteral("No"));
    ShowModernMessageBox(nullptr, QStringLiteral("Title"), QString(100000, u'm'), QStringLiteral("none"),
        QStringLiteral("ok"), QString(), QString(), result);
    // Closing the window answers "Cancel" even though OK is the only button.
    EXPECT_EQ(result, QStringLiteral("Cancel"));
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].question.Buttons, (QStringList { "Details", "Yes", "No", "Cancel" }));
    EXPECT_EQ(facts[0], (std::array<bool, 3> { true, true, true }));
    EXPECT_EQ(answers.seen[1].question.Buttons, QStringList { "OK" });
    EXPECT_EQ(facts[1], (std::array<bool, 3> { false, true, false }));
    // The message of 100000 characters must not make the box taller than the usable screen.
    EXPECT_LE(height, QGuiApplication::primaryScreen()->availableGeometry().height());
}

namespace {

// Time stands still until a test changes Now, so animation steps can be checked to the
// millisecond.
struct TFakeClock : TTickClock {
    quint32 Now = 5000;
    quint32 TickCount() const override { return Now; }
};

// Installs the fake clock and records each closing as "id callback status". The clock is declared
// before the saved pointer because that pointer's initializer installs it and keeps the previous
// clock for the destructor.
struct TToastFixture : testing::Test {
    TFakeClock clock;
    TTickClock* saved = SetTickClock(&clock);
    QStringList closed;
    QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    TToastFixture()
    {
        SetToastClosedHandler([this](const QString& Id, const QString& Callback, const QString& Status) {
            closed << Id + u' ' + Callback + u' ' + Status;
        });
    }
    ~TToastFixture() override
    {
        // Toasts are closed first, while the clock and handler they may use still exist. The
        // handler captures this fixture and the installed clock is its member, so both must be
        // taken out before the fixture is gone.
        CloseAllToasts();
        SetToastClosedHandler({});
        SetTickClock(saved);
    }
    TVelToastForm* toast(const QString& Id, const QString& Position, const QString& Message = QStringLiteral("m"),
        quint32 Duration = 0, quint32 Delay = 0)
    {
        // The spaces around the click callback are deliberate input: the reports show it as
        // "onClick".
        auto* t = ShowToast(nullptr, QStringLiteral("Title"), Message, QStringLiteral("error"), Position, Duration,
            Delay, QStringLiteral("linear"), Id, QStringLiteral(" onClick "), QStringLiteral("onClose"));
        // Replaces the hover test, so the real pointer cannot hold a toast open; the flag is read
        // anew at each call.
        t->MouseOver = [this] { return hovered; };
        return t;
    }
    // Moves the clock and ticks every open toast.
    void advance(quint32 Ms)
    {
        clock.Now += Ms;
        // Loops over a copy, because a tick can end a toast and take it out of the open list.
        for (TVelToastForm* t : QList<TVelToastForm*>(OpenToasts()))
            t->TimerTick();
    }
    bool hovered = false;
};

} // namespace

TEST_F(TToastFixture, SlidesInFromTheRightStaysItsTimeAndReportsTimeout)
{
    TVelToastForm* t = toast(QStringLiteral("a"), QString(), QStringLiteral("m"), 0, 100);
    EXPECT_EQ(t->Duration(), 4000u);
    EXPECT_EQ(t->PositionName(), QStringLiteral("BottomRight"));
    // QRect's right() and bottom() are the last pixel inside, so 1 is added to get the edge. With
    // a right edge of 1920 the target x is 1920 - 400 - 16 = 1504, and the toast starts 40 further
    // right, at 1544.
    const QPoint target(work.right() + 1 - 400 - 16, work.bottom() + 1 - t->height() - 16);
    EXPECT_EQ(t->Target(), target);
    EXPECT_EQ(t->pos(), target + QPoint(40, 0));
    advance(50);
    EXPECT_EQ(t->State(), vtsWaiting);
    advance(50);
    EXPECT_EQ(t->State(), vtsEntering);
    advance(110);
    EXPECT_EQ(t->x(), target.x() + 20); // linear, half way
    advance(110);
    EXPECT_EQ(t->State(), vtsVisible);
    EXPECT_EQ(t->pos(), target);
    hovered = true;
    // Far beyond the 4000 ms stay, yet the toast remains. The full 4000 ms then count from this
    // last hovered tick, as the 3999 and 1 below show.
    advance(10000);
    EXPECT_EQ(t->State(), vtsVisible);
    hovered = false;
    advance(3999);
    EXPECT_EQ(t->State(), vtsVisible);
    advance(1);
    EXPECT_EQ(t->State(), vtsLeaving);
    advance(220);
    EXPECT_EQ(closed, QStringList { "a onClose Timeout" });
    EXPECT_TRUE(OpenToasts().isEmpty());
}

TEST_F(TToastFixture, StackByOwnHeightAndCloseTheGap)
{
    TVelToastForm* a = toast(QStringLiteral("a"), QStringLiteral("bottomright"));
    TVelToastForm* b = toast(QStringLiteral("b"), QStringLiteral("BottomRight"));
    TVelToastForm* c = toast(QStringLiteral("c"), QStringLiteral("BottomRight"), QStringLiteral("long words ").repeated(30));
    TVelToastForm* top = toast(QStringLiteral("t"), QStringLiteral("TopCenter"));
    TVelToastForm* top2 = toast(QStringLiteral("t2"), QStringLiteral("TopCenter"));
    TVelToastForm* left = toast(QStringLiteral("l"), QStringLiteral("CenterLeft"));
    EXPECT_GT(c->height(), a->height());
    // The offset uses the toast's own height for both places below it, not the heights of a and b.
    // With a bottom edge of 1040 and a height of 200, y is 1040 - 200 - 16 - 2 * 210 = 404.
    EXPECT_EQ(c->Target().y(), work.bottom() + 1 - c->height() - 16 - 2 * (c->height() + 10));
    EXPECT_EQ(b->Target().y(), work.bottom() + 1 - b->height() - 16 - (b->height() + 10));
    EXPECT_EQ(top->Target(), QPoint(work.left() + (work.width() - 400) / 2, work.top() + 16));
    // Toasts at the top stack downwards, and those at other positions do not count.
    EXPECT_EQ(top2->Target().y(), work.top() + 16 + top2->height() + 10);
    EXPECT_EQ(left->Target(), QPoint(work.left() + 16, work.bottom() + 1 - left->height() - 16));
    // A toast on the left starts 40 to the left of its target, the mirror of the right side.
    EXPECT_EQ(left->pos().x(), work.left() + 16 - 40);
    // A tick without moving the clock starts the slide of toasts with no delay; the next 220 ms
    // complete it.
    advance(0);
    advance(220);
    // A click closes the first; the others at its position move down at once.
    a->ToastClick();
    advance(220);
    EXPECT_EQ(closed, QStringList { "a onClick Clicked" });
    EXPECT_EQ(b->Target().y(), work.bottom() + 1 - b->height() - 16);
    EXPECT_EQ(b->pos(), b->Target());
    b->CloseClick();
    b->ToastClick(); // already leaving: ignored
    advance(220);
    // The later click does not replace the reason: the first closing action decides both callback
    // and status.
    EXPECT_EQ(closed.last(), QStringLiteral("b onClose Closed"));
}
