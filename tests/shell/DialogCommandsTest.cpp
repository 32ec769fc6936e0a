// The dialog and pop-up commands in the player: the boxes answered through the dialog
// answerer store their answers in variables, Menu runs only the chosen line, toasts report
// how they closed and run their subroutine, and Exit asks before it closes.

#include "shell/RT_Main.h"

#include "objects/VelTimer.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "windows/Popup.h"
#include "windows/VelModernMessages.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using testsupport::DialogAnswers;

namespace {

QString Var(const char* Name)
{
    return GetVariable(QString::fromLatin1(Name));
}

void RunLines(const QString& Script)
{
    PlayActionScript(Script, QString(), 0, 0);
}

struct TDialogFixture : TWorkFormFixture {
    TDialogFixture()
        : TWorkFormFixture("TITLE=Ask\nSCREENWIDTH=320\nSCREENHEIGHT=200\nNEWPAGE=One\n"
                           "L_OK=Fine\nL_CANCEL=Leave\nL_YES=Sure\nL_NO=Never\n")
    {
        form->show();
        form->Page_Goto(1, true);
    }
};

} // namespace

TEST(DialogCommands, BoxesStoreTheirAnswers)
{
    TDialogFixture f;
    DialogAnswers answers;
    answers.press(QStringLiteral("Fine"))
        .press(QStringLiteral("Three"))
        .close()
        .type(QStringLiteral("Ann"), QStringLiteral("Fine"))
        .type(QStringLiteral("x"), QStringLiteral("Leave"))
        .type(QStringLiteral("secret"), QStringLiteral("Fine"))
        .type(QStringLiteral("other"), QStringLiteral("Leave"))
        .press(QStringLiteral("No"));
    SetVariable(QStringLiteral("Name"), QStringLiteral("Bob"));
    SetVariable(QStringLiteral("Pw"), QStringLiteral("old"));
    RunLines(QStringLiteral("AlertBox \"Note\", \"Hello|there\"\r\n"
                       "MessageBox \"T\", \"Pick\", \"One|Two|Three\", \"A1\"\r\n"
                       "MessageBox \"T\", \"Pick\", \"One|Two|Three\", \"A2\"\r\n"
                       "InputBox \"Who\", \"Name?\", \"Name\"\r\n"
                       "SetVar \"Keep\", \"kept\"\r\nInputBox \"Who\", \"Name?\", \"Keep\"\r\n"
                       "PasswordBox \"Pw\", \"Word?\", \"Pw\", \"Ok1\"\r\n"
                       "PasswordBox \"Pw\", \"Word?\", \"Pw\", \"Ok2\"\r\n"
                       "ModernMessageBox \"Title\", \"Text\", \"pregunta\", \"sino\", \"no\", \"Mm\", \"\"\r\n"));
    EXPECT_EQ(Var("A1"), QStringLiteral("3"));
    EXPECT_EQ(Var("A2"), QStringLiteral("0"));
    EXPECT_EQ(Var("Name"), QStringLiteral("Ann"));
    EXPECT_EQ(Var("Keep"), QString());
    EXPECT_EQ(Var("Pw"), QStringLiteral("secret"));
    EXPECT_EQ(Var("Ok1"), QStringLiteral("True"));
    EXPECT_EQ(Var("Ok2"), QStringLiteral("False"));
    EXPECT_EQ(Var("Mm"), QStringLiteral("No"));
    ASSERT_EQ(answers.seen.size(), 8u);
    EXPECT_EQ(answers.seen[0].question.Text, QStringLiteral("Hello\nthere"));
    EXPECT_EQ(answers.seen[0].question.Buttons, QStringList { "Fine" });
    EXPECT_EQ(answers.seen[3].question.Buttons, (QStringList { "Fine", "Leave" }));
}

TEST(DialogCommands, MenuRunsOnlyTheChosenLineAndMenuExStoresIt)
{
    TDialogFixture f;
    int key = Qt::Key_Down;
    PopUpShownHook = [&key](TPopUpPalette&) {
        QMetaObject::invokeMethod(qApp, [&key] {
            QWidget elsewhere;
            for (int k : { key, key, int(Qt::Key_Return) }) {
                QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
                QApplication::sendEvent(&elsewhere, &press);
            }
        }, Qt::QueuedConnection);
    };
    RunLines(QStringLiteral("SetVar \"Log\", \"\"\r\n"
                       "Menu \"-1\", \"-1\", \"A|B|C\"\r\n"
                       "SetVar \"Log\", \"[Log]a\"\r\nSetVar \"Log\", \"[Log]b\"\r\nSetVar \"Log\", \"[Log]c\"\r\n"
                       "SetVar \"Log\", \"[Log]-end\"\r\n"
                       "MenuEx \"10\", \"10\", \"A|B|C\", \"Chosen\"\r\n"));
    EXPECT_EQ(Var("Log"), QStringLiteral("b-end"));
    EXPECT_EQ(Var("Chosen"), QStringLiteral("2"));
    key = Qt::Key_Escape;
    RunLines(QStringLiteral("SetVar \"Log\", \"\"\r\nMenu \"0\", \"0\", \"A|B\"\r\n"
                       "SetVar \"Log\", \"[Log]a\"\r\nSetVar \"Log\", \"[Log]b\"\r\nSetVar \"Log\", \"[Log]-end\"\r\n"));
    EXPECT_EQ(Var("Log"), QStringLiteral("-end"));
    PopUpShownHook = nullptr;
}

TEST(DialogCommands, PopUpsOpenAtTheirPagePlacesAndAMissingPictureIsAnError)
{
    TDialogFixture f;
    std::vector<QRect> places;
    PopUpShownHook = [&places](TPopUpPalette& P) {
        places.push_back(P.geometry());
        P.SetModalResult(mrOk);
    };
    RunLines(QStringLiteral("StickyNote \"20\", \"30\", \"Hi|there\", \"0\"\r\n"
                       "Balloon \"Look\", \"100\", \"100\", \"0\"\r\n"
                       "SetVar \"After\", \"yes\"\r\n"));
    PopUpShownHook = nullptr;
    ASSERT_EQ(places.size(), 2u);
    const QPoint origin = f.form->PageOrigin();
    EXPECT_EQ(places[0].topLeft(), origin + QPoint(20, 30));
    // The balloon stands above its spot, centred on it.
    EXPECT_EQ(places[1].bottom() + 1, origin.y() + 100);
    EXPECT_NEAR(places[1].center().x(), origin.x() + 100, 1);
    EXPECT_EQ(Var("After"), QStringLiteral("yes"));
    SetVariable(QStringLiteral("After"), QString());
    RunLines(QStringLiteral("PopUpImage \"0\", \"0\", \"missing.png\", \"0\", \"\", \"\"\r\nSetVar \"After\", \"yes\"\r\n"));
    EXPECT_EQ(Var("After"), QString());
}

TEST(DialogCommands, ToastReportsItsCloseAndRunsItsSubroutine)
{
    TDialogFixture f;
    f.form->SubroutineAction = QStringLiteral(":Closed\r\nSetVar \"Ran\", \"[ModernToastStatus]\"\r\nReturn");
    f.form->InitSubroutineList();
    struct TClock : TTickClock {
        quint32 now = 100;
        quint32 TickCount() const override { return now; }
    } clock;
    TTickClock* saved = SetTickClock(&clock);
    RunLines(QStringLiteral("ModernToast \"T\", \"M\", \"success\", \"TopLeft\", \"-5\", \"\", \"-1\", \" t1 \", \"\", \"Closed\"\r\n"));
    ASSERT_EQ(OpenToasts().size(), 1);
    TVelToastForm* toast = OpenToasts().front();
    toast->MouseOver = [] { return false; };
    EXPECT_EQ(toast->Duration(), 4000u);
    for (quint32 step : { 0u, 220u, 4000u, 220u }) {
        clock.now += step;
        toast->TimerTick();
    }
    EXPECT_EQ(Var("ModernToastID"), QStringLiteral("t1"));
    EXPECT_EQ(Var("ModernToastStatus"), QStringLiteral("Timeout"));
    EXPECT_EQ(Var("Ran"), QStringLiteral("Timeout"));
    SetTickClock(saved);
}

TEST(DialogCommands, ExitAsksThroughTheQueryDialog)
{
    TDialogFixture f;
    DialogAnswers answers;
    answers.press(QStringLiteral("Never")).press(QStringLiteral("Sure"));
    RunLines(QStringLiteral("Exit \"Leave?\", \"Really\"\r\n"));
    EXPECT_TRUE(f.form->isVisible());
    RunLines(QStringLiteral("Exit \"Leave?\", \"Really\"\r\n"));
    EXPECT_FALSE(f.form->isVisible());
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].question.Buttons, (QStringList { "Sure", "Never" }));
}
