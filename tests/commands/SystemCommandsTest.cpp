// The publication and desktop commands without a main window: environment and special
// values, the suspend counter, the font and colour dialogs answered through the dialog seam.

#include "tests/script/ScriptTestRun.h"

#include "commands/PlayerCommands.h"
#include "tests/support/DialogAnswers.h"

#include <QColorDialog>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontDialog>

using scripttest::ScriptTest;

namespace {

// Scripts hand their results back in script variables, which the tests read with Var after the
// run.
class SystemCommandTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        InstallPlayerCommands();
    }
};

TEST_F(SystemCommandTest, SystemInfoReadsTheEnvironmentAndSpecialValues)
{
    qputenv("KAVORIN_PROBE", "from env");
    // A name between percent signs is looked up in the environment and gives an empty value when
    // it is not set. A plain name reads the script variable, so "Mine" gives 7.
    Run("SystemInfo \"%KAVORIN_PROBE%\" \"E\"\nSystemInfo \"%KAVORIN_UNSET_HERE%\" \"U\"\n"
        "SetVar \"Mine\" \"7\"\nSystemInfo \"Mine\" \"M\"");
    EXPECT_EQ(Var("E"), "from env");
    EXPECT_EQ(Var("U"), QString());
    EXPECT_EQ(Var("M"), "7");
    qunsetenv("KAVORIN_PROBE");
}

TEST_F(SystemCommandTest, SuspendCountsAndARunGivesBackWhatItLeft)
{
    // The counter is compared with its value before the run, so the test does not depend on where
    // it starts.
    const int before = SuspendCounter();
    // "True" and "Yes" each open a suspend and "False" closes one, which leaves 2 - 1 = 1 open at
    // the end. Commands still run while suspended, as "Inside" shows.
    Run("Suspend \"True\"\nSuspend \"Yes\"\nSuspend \"False\"\nSetVar \"Inside\" \"x\"");
    EXPECT_EQ(Var("Inside"), "x");
    // The run ended with one suspend open: it is given back.
    EXPECT_EQ(SuspendCounter(), before);
    Run("Suspend \"Off+NOBUFFER\"");
    EXPECT_EQ(SuspendCounter(), before);
}

TEST_F(SystemCommandTest, ColorBoxAnswersNamesOrComponents)
{
    struct Case {
        QColor Chosen;
        const char* Text;
    };
    // Red has a name and is answered with it; 1,2,3 has none and comes back as its components.
    for (const Case& c : { Case { QColor(255, 0, 0), "Red" }, Case { QColor(1, 2, 3), "1,2,3" } }) {
        testsupport::DialogAnswers answers;
        answers.press("OK");
        QColor started;
        // Runs while the dialog is open. The starting colour has to be read before the new one is
        // set, or the check below would see the chosen colour.
        answers.onQuestion = [&](const TDialogQuestion& Q) {
            auto* dialog = qobject_cast<QColorDialog*>(Q.Dialog);
            ASSERT_NE(dialog, nullptr);
            started = dialog->currentColor();
            dialog->setCurrentColor(c.Chosen);
        };
        // Set again in each round, because the round before left its answer in C.
        SetVariable(QStringLiteral("C"), QStringLiteral("Lime"));
        Run("ColorBox \"C\" \"Ok\"");
        EXPECT_EQ(started, QColor(0, 255, 0));
        EXPECT_EQ(Var("C"), c.Text);
        EXPECT_EQ(Var("Ok"), "True");
    }
    // Cancelling leaves C at the answer of the last round and only turns Ok to False.
    testsupport::DialogAnswers cancelled;
    cancelled.close();
    Run("ColorBox \"C\" \"Ok\"");
    EXPECT_EQ(Var("C"), "1,2,3");
    EXPECT_EQ(Var("Ok"), "False");
}

TEST_F(SystemCommandTest, FontBoxStartsFromTheVariablesAndAnswersInThem)
{
    testsupport::DialogAnswers answers;
    answers.press("OK");
    QFont started;
    answers.onQuestion = [&](const TDialogQuestion& Q) {
        auto* dialog = qobject_cast<QFontDialog*>(Q.Dialog);
        ASSERT_NE(dialog, nullptr);
        started = dialog->currentFont();
        // The chosen font is a copy of the starting one, so only size, underline and italic differ
        // from what the script passed in.
        QFont chosen = started;
        chosen.setPointSize(14);
        chosen.setUnderline(true);
        chosen.setItalic(false);
        dialog->setCurrentFont(chosen);
    };
    // The empty name and the size "abc" are no usable values, yet the dialog must still open and
    // take over the italic style.
    Run("SetVar \"N\" \"\"\nSetVar \"S\" \"abc\"\nSetVar \"St\" \"Italic\"\nSetVar \"Col\" \"Blue\"\n"
        "SetVar \"Cs\" \"0\"\nFontBox \"N\" \"S\" \"St\" \"Col\" \"Cs\" \"Ok\"");
    EXPECT_TRUE(started.italic());
    EXPECT_EQ(Var("Ok"), "True");
    EXPECT_EQ(Var("S"), "14");
    // Italic was switched off and underline on, so the old style word is replaced and not added
    // to.
    EXPECT_EQ(Var("St"), "Underline");
    EXPECT_EQ(Var("Col"), "Blue");
    EXPECT_EQ(Var("Cs"), "0");
    // The name went in empty, so any text here came from the dialog's font.
    EXPECT_FALSE(Var("N").isEmpty());

    testsupport::DialogAnswers cancelled;
    cancelled.close();
    Run("FontBox \"N\" \"S\" \"St\" \"Col\" \"Cs\" \"Ok\"");
    EXPECT_EQ(Var("Ok"), "False");
    // The size is still the 14 from the confirmed dialog, so cancelling wrote nothing back to it.
    EXPECT_EQ(Var("S"), "14");
}

TEST_F(SystemCommandTest, FontBoxConfirmedUnchangedGivesBackTheFontItWasGiven)
{
    struct Case {
        const char* Style;
        const char* Answer;
    } cases[] = { { "Normal", "Normal" }, { "Bold", "Bold" }, { "Italic", "Italic" }, { "Bold+Italic", "Bold+Italic" } };
    // Nothing is changed in the dialog, so a difference in name, size or style would come from
    // turning the variables into a font and back. The combined style also checks that both words
    // return in the same order.
    for (const Case& c : cases) {
        testsupport::DialogAnswers answers;
        answers.press("OK");
        Run(QStringLiteral("SetVar \"N\" \"DejaVu Sans\"\nSetVar \"S\" \"11\"\nSetVar \"St\" \"%1\"\n"
                           "FontBox \"N\" \"S\" \"St\" \"Col\" \"Cs\" \"Ok\"")
                .arg(QLatin1String(c.Style)));
        EXPECT_EQ(Var("Ok"), "True") << c.Style;
        EXPECT_EQ(Var("N"), "DejaVu Sans") << c.Style;
        EXPECT_EQ(Var("S"), "11") << c.Style;
        EXPECT_EQ(Var("St"), c.Answer);
    }
}

TEST_F(SystemCommandTest, SetMousePosGlidesEightPixelsAStep)
{
    QCursor::setPos(10, 10);
    // Some platforms ignore requests to move the pointer, and the positions and times below would
    // then mean nothing.
    if (QCursor::pos() != QPoint(10, 10))
        GTEST_SKIP() << "the platform does not move the pointer";
    QElapsedTimer clock;
    clock.start();
    Run("SetMousePos \"110\" \"10\"\nGetMousePos \"X\" \"Y\"");
    // 100 pixels: 13 steps of 15 ms.
    EXPECT_GE(clock.elapsed(), 13 * 15);
    EXPECT_EQ(Var("X"), "110");
    EXPECT_EQ(Var("Y"), "10");
    // The pointer is already at the target, so there is no step to wait for and the run must end
    // in less than the time of one.
    clock.restart();
    Run("SetMousePos \"110\" \"10\"");
    EXPECT_LT(clock.elapsed(), 15);
}

TEST_F(SystemCommandTest, WebPagesMayNotStartProgramsOrTypeKeys)
{
    // Run returns the error text, so a result that is not empty means the command was refused. The
    // flag for web pages is the only thing that sets these runs apart from ordinary ones.
    for (const char* line : { "Run \"true\" \"\" \"\"", "DOSCommand \"true\" \"\" \"\"", "SendKeys \"\" \"a\"",
             "ExecuteAddOn \"true\" \"\"", "RunInRectangle \"R\" \"true\" \"\" \"\" \"\" \"\"", "CloseApp \"x\" \"\"" }) {
        ResetVariables();
        EXPECT_FALSE(Run(QString::fromUtf8(line), AEO_FromWebPage).isEmpty()) << line;
    }
}

} // namespace
