// The dialog and pop-up commands in the player: the boxes answered through the dialog
// answerer store their answers in variables, the file and folder boxes fall back to their
// classic dialogs, Menu runs only the chosen line with the main window's short-cuts off,
// toasts report how they closed and run their subroutine, and Exit asks before it closes.

#include "shell/RT_Main.h"

#include "objects/VelTimer.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/TestSupport.h"
#include "windows/Popup.h"
#include "windows/VelModernMessages.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using testsupport::DialogAnswers;

namespace {

// An unset or cleared variable is compared with QString() in these tests. Names are plain Latin-1
// literals.
QString Var(const char* Name)
{
    return GetVariable(QString::fromLatin1(Name));
}

// Runs the script with no sender, so no page object counts as its source. The call comes back only
// when the script has ended or stopped, which is why the tests check variables right after it, and
// why answers and hooks must be in place before it.
void RunLines(const QString& Script)
{
    PlayActionScript(Script, QString(), 0, 0);
}

// The L_ texts give the standard buttons captions that differ from the built-in English ones. A
// press on "Fine" or "Never" therefore finds its button only if the publication's own texts
// reached the dialog.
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
    // Answers are used up in the order the boxes open, one for each box: eight answers for the
    // eight boxes below. A box too many or too few would shift all later answers, so the order
    // here must follow the script line by line.
    answers.press(QStringLiteral("Fine"))
        .press(QStringLiteral("Three"))
        .close()
        .type(QStringLiteral("Ann"), QStringLiteral("Fine"))
        .type(QStringLiteral("x"), QStringLiteral("Leave"))
        .type(QStringLiteral("secret"), QStringLiteral("Fine"))
        .type(QStringLiteral("other"), QStringLiteral("Leave"))
        .press(QStringLiteral("No"));
    // The password box shows an asterisk for every character.
    QString masked;
    // Looks only at the first password box, since masked is no longer empty after it. The hook
    // comes before the queued answer is typed, so "abc" is replaced by "secret" and never reaches
    // Pw.
    answers.onQuestion = [&masked](const TDialogQuestion& Q) {
        if (Q.Kind == u"password" && masked.isEmpty())
            if (auto* edit = Q.Dialog->findChild<QLineEdit*>()) {
                edit->setText(QStringLiteral("abc"));
                masked = edit->displayText();
            }
    };
    // Name and Pw start with values that differ from the answers, so a box that stored nothing
    // would show up as "Bob" or "old".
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
    // Buttons count from 1, so "Three" gave 3 above; 0 stands for a box closed without a button.
    EXPECT_EQ(Var("A2"), QStringLiteral("0"));
    EXPECT_EQ(Var("Name"), QStringLiteral("Ann"));
    // Leaving an InputBox empties its variable: "kept" is gone and the typed "x" is not stored. A
    // PasswordBox differs: when left it keeps the old value, here "secret", and reports False in
    // its last variable.
    EXPECT_EQ(Var("Keep"), QString());
    EXPECT_EQ(Var("Pw"), QStringLiteral("secret"));
    // What the reader typed into a password box never goes out in clear.
    EXPECT_EQ(MaskedVariableValue(QStringLiteral("pw"), Var("Pw")), QStringLiteral("********"));
    // Masking goes by variable, not by content: Name was filled by a plain InputBox and stays
    // readable. Above, "pw" finds Pw whatever the case, and the six letters of "secret" become
    // eight asterisks, so their number does not show.
    EXPECT_EQ(MaskedVariableValue(QStringLiteral("Name"), Var("Name")), QStringLiteral("Ann"));
    EXPECT_EQ(Var("Ok1"), QStringLiteral("True"));
    EXPECT_EQ(Var("Ok2"), QStringLiteral("False"));
    EXPECT_EQ(masked, QStringLiteral("***"));
    // ModernMessageBox does not take its caption from L_NO: the button is "No", not "Never", and
    // the variable gets a word instead of a number.
    EXPECT_EQ(Var("Mm"), QStringLiteral("No"));
    ASSERT_EQ(answers.seen.size(), 8u);
    // A bar in the script's text becomes a line break in the box.
    EXPECT_EQ(answers.seen[0].question.Text, QStringLiteral("Hello\nthere"));
    EXPECT_EQ(answers.seen[0].question.Buttons, QStringList { "Fine" });
    EXPECT_EQ(answers.seen[3].question.Buttons, (QStringList { "Fine", "Leave" }));
}

// Menu claims as many of the following script lines as it has items and runs the one chosen, while
// MenuEx leaves the lines alone and stores the item's number.
TEST(DialogCommands, MenuRunsOnlyTheChosenLineAndMenuExStoresIt)
{
    TDialogFixture f;
    int key = Qt::Key_Down;
    PopUpShownHook = [&key](TPopUpPalette&) {
        // The hook is called while the menu is being shown, so the keys are queued and arrive once
        // the menu waits for input. Sent directly, they would come from inside the showing itself.
        QMetaObject::invokeMethod(qApp, [&key] {
            // The keys go to a widget that is not part of the menu, so the test also demands that
            // an open menu takes keys meant for other widgets.
            QWidget elsewhere;
            // No item is selected at first: one Down reaches A, the second reaches B, and Return
            // chooses it. That gives "b" for Menu and 2 for MenuEx.
            for (int k : { key, key, int(Qt::Key_Return) }) {
                QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
                QApplication::sendEvent(&elsewhere, &press);
            }
        }, Qt::QueuedConnection);
    };
    // The three lines after Menu belong to A, B and C. Choosing B runs only the second, and the
    // "-end" line, the fourth, runs in any case: Log becomes "b-end".
    RunLines(QStringLiteral("SetVar \"Log\", \"\"\r\n"
                       "Menu \"-1\", \"-1\", \"A|B|C\"\r\n"
                       "SetVar \"Log\", \"[Log]a\"\r\nSetVar \"Log\", \"[Log]b\"\r\nSetVar \"Log\", \"[Log]c\"\r\n"
                       "SetVar \"Log\", \"[Log]-end\"\r\n"
                       "MenuEx \"10\", \"10\", \"A|B|C\", \"Chosen\"\r\n"));
    EXPECT_EQ(Var("Log"), QStringLiteral("b-end"));
    EXPECT_EQ(Var("Chosen"), QStringLiteral("2"));
    // The hook holds key by reference, so this change is enough for the next menu. With Escape
    // neither of the two claimed lines runs, and the script goes on after them.
    key = Qt::Key_Escape;
    RunLines(QStringLiteral("SetVar \"Log\", \"\"\r\nMenu \"0\", \"0\", \"A|B\"\r\n"
                       "SetVar \"Log\", \"[Log]a\"\r\nSetVar \"Log\", \"[Log]b\"\r\nSetVar \"Log\", \"[Log]-end\"\r\n"));
    EXPECT_EQ(Var("Log"), QStringLiteral("-end"));
    // The hook is global and refers to a local of this test, so it must be cleared before the test
    // returns.
    PopUpShownHook = nullptr;
}

// The menu is as tall as its items: each lies whole in view, and one click on the last one,
// a separator above it, chooses it.
TEST(DialogCommands, MenuExIsSizedToItsItemsAndAClickChoosesTheLast)
{
    TDialogFixture f;
    QRect view;
    std::vector<QRect> rows;
    PopUpShownHook = [&](TPopUpPalette&) {
        // Queued so that it runs while the menu is open and waiting; only then are the item
        // rectangles measured. They are copied out before the click, because the click closes the
        // menu.
        QMetaObject::invokeMethod(qApp, [&] {
            TPopUpMenuForm* menu = OpenPopUpMenu();
            ASSERT_NE(menu, nullptr);
            QListWidget* list = menu->MenuBox;
            view = list->viewport()->rect();
            for (int i = 0; i < list->count(); ++i)
                rows.push_back(list->visualItemRect(list->item(i)));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rows.back().center());
        }, Qt::QueuedConnection);
    };
    RunLines(QStringLiteral("MenuEx \"10\", \"10\", \"&Open|&Save as...|-|E&xit the demo\", \"Chosen\"\r\n"));
    PopUpShownHook = nullptr;
    // The separator counts as an item: Open is 1, Save as 2, the bar 3 and Exit 4.
    EXPECT_EQ(Var("Chosen"), QStringLiteral("4"));
    ASSERT_EQ(rows.size(), 4u);
    for (const QRect& row : rows)
        EXPECT_TRUE(view.contains(row)) << row.top() << ".." << row.bottom() << " in " << view.height();
    // The rows lying inside the view rule out a menu that is too short; the last row ending
    // exactly at the view's bottom rules out one that is too tall.
    EXPECT_EQ(rows.back().bottom(), view.bottom());
}

TEST(DialogCommands, PopUpsOpenAtTheirPagePlacesAndAMissingPictureIsAnError)
{
    TDialogFixture f;
    std::vector<QRect> places;
    // The place is noted when the pop-up is shown, and the modal result then ends it, so a time
    // limit of 0 does not keep the script waiting.
    PopUpShownHook = [&places](TPopUpPalette& P) {
        places.push_back(P.geometry());
        P.SetModalResult(mrOk);
    };
    RunLines(QStringLiteral("StickyNote \"20\", \"30\", \"Hi|there\", \"0\"\r\n"
                       "Balloon \"Look\", \"100\", \"100\", \"0\"\r\n"
                       "SetVar \"After\", \"yes\"\r\n"));
    PopUpShownHook = nullptr;
    ASSERT_EQ(places.size(), 2u);
    // Script positions count from the page's corner, while window geometry is in screen
    // coordinates, so each expected place is the origin plus the script's numbers.
    const QPoint origin = f.form->PageOrigin();
    EXPECT_EQ(places[0].topLeft(), origin + QPoint(20, 30));
    // The balloon stands above its spot, centred on it.
    EXPECT_EQ(places[1].bottom() + 1, origin.y() + 100);
    // A rectangle's centre is rounded to whole pixels, so an even width can put it one pixel off
    // the spot.
    EXPECT_NEAR(places[1].center().x(), origin.x() + 100, 1);
    EXPECT_EQ(Var("After"), QStringLiteral("yes"));
    // Emptied first, or the "yes" of the first script would remain. The missing picture stops the
    // second script before its SetVar, so After stays empty.
    SetVariable(QStringLiteral("After"), QString());
    RunLines(QStringLiteral("PopUpImage \"0\", \"0\", \"missing.png\", \"0\", \"\", \"\"\r\nSetVar \"After\", \"yes\"\r\n"));
    EXPECT_EQ(Var("After"), QString());
}

// A time limit of -1 shows each pop-up once and the script goes on at once; the pictures
// stay over the page until the page is painted beneath them.
TEST(DialogCommands, PopUpsShownOnceLetTheScriptGoOnAndStayUntilThePageRepaints)
{
    TDialogFixture f;
    int shown = 0;
    PopUpShownHook = [&shown](TPopUpPalette& P) {
        ++shown;
        // Only a hang reaches this: the script would otherwise wait here for ever.
        QTimer::singleShot(20000, &P, [&P] { P.SetModalResult(mrPopupCancel); });
    };
    // The pictures left behind are no longer open pop-ups, so they are recognised by their window
    // traits: visible, top-level, of tool-tip type and letting the mouse through.
    const auto left = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += w->isVisible() && w->testAttribute(Qt::WA_TransparentForMouseEvents) && w->windowType() == Qt::ToolTip;
        return n;
    };
    QElapsedTimer clock;
    clock.start();
    RunLines(QStringLiteral("StickyNote \"20\", \"30\", \"Stays\", \"-1\"\r\n"
                            "Balloon \"Look\", \"200\", \"150\", \"-1\"\r\n"
                            "SetVar \"After\", \"yes\"\r\n"));
    PopUpShownHook = nullptr;
    // The bound lies below the 20 seconds of the rescue timer, so a script that went on only
    // because of the timer still fails.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Var("After"), QStringLiteral("yes"));
    // No pop-up is open for the script any more, yet two pictures remain on the screen.
    EXPECT_EQ(OpenPopUp(), nullptr);
    EXPECT_EQ(left(), 2);
    // repaint paints at once instead of posting a paint event, so the count can be checked on the
    // next line without running the event loop.
    f.form->repaint();
    EXPECT_EQ(left(), 0);
    SetVariable(QStringLiteral("After"), QString());
}

TEST(DialogCommands, ToastReportsItsCloseAndRunsItsSubroutine)
{
    TDialogFixture f;
    // The subroutine copies the status when it runs. Ran can hold "Timeout" only if
    // ModernToastStatus was set before the call. The list is rebuilt afterwards so that the label
    // Closed can be found.
    f.form->SubroutineAction = QStringLiteral(":Closed\r\nSetVar \"Ran\", \"[ModernToastStatus]\"\r\nReturn");
    f.form->InitSubroutineList();
    // Time stands still unless the test moves it, so the toast's life does not depend on the speed
    // of the machine.
    struct TClock : TTickClock {
        quint32 now = 100;
        quint32 TickCount() const override { return now; }
    } clock;
    TTickClock* saved = SetTickClock(&clock);
    // The odd arguments are deliberate input: the duration "-5" gives 4000 and the identifier " t1
    // " loses its blanks.
    RunLines(QStringLiteral("ModernToast \"T\", \"M\", \"success\", \"TopLeft\", \"-5\", \"\", \"-1\", \" t1 \", \"\", \"Closed\"\r\n"));
    ASSERT_EQ(OpenToasts().size(), 1);
    TVelToastForm* toast = OpenToasts().front();
    // Keeps the real pointer's position out of the test.
    toast->MouseOver = [] { return false; };
    EXPECT_EQ(toast->Duration(), 4000u);
    // The clock reads 100, 320, 4320 and 4540 at the four ticks; the third step is as long as the
    // toast's duration. After the last tick the toast has closed and its subroutine has run.
    for (quint32 step : { 0u, 220u, 4000u, 220u }) {
        clock.now += step;
        toast->TimerTick();
    }
    EXPECT_EQ(Var("ModernToastID"), QStringLiteral("t1"));
    EXPECT_EQ(Var("ModernToastStatus"), QStringLiteral("Timeout"));
    EXPECT_EQ(Var("Ran"), QStringLiteral("Timeout"));
    // The clock is a local object, so the saved one must be back before it goes out of scope.
    SetTickClock(saved);
}

TEST(DialogCommands, ExitAsksThroughTheQueryDialog)
{
    TDialogFixture f;
    DialogAnswers answers;
    // The same Exit line runs twice: "Never" leaves the window open, "Sure" closes it.
    answers.press(QStringLiteral("Never")).press(QStringLiteral("Sure"));
    RunLines(QStringLiteral("Exit \"Leave?\", \"Really\"\r\n"));
    EXPECT_TRUE(f.form->isVisible());
    RunLines(QStringLiteral("Exit \"Leave?\", \"Really\"\r\n"));
    EXPECT_FALSE(f.form->isVisible());
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].question.Buttons, (QStringList { "Sure", "Never" }));
}

// A publication that sets no language texts still gets dialogs a reader can answer.
TEST(DialogCommands, DialogsWithoutLanguageTextsShowTheEnglishButtons)
{
    TWorkFormFixture f("TITLE=Plain\nSCREENWIDTH=320\nSCREENHEIGHT=200\nNEWPAGE=One\n");
    f.form->show();
    f.form->Page_Goto(1, true);
    DialogAnswers answers;
    answers.press(QStringLiteral("OK"))
        .press(QStringLiteral("OK"))
        .type(QStringLiteral("x"), QStringLiteral("Cancel"))
        .press(QStringLiteral("No"));
    RunLines(QStringLiteral("AlertBox \"Note\", \"Hello\"\r\n"
                       "MessageBox \"T\", \"No captions\", \"\", \"A\"\r\n"
                       "InputBox \"Who\", \"Name?\", \"Name\"\r\n"
                       "Exit \"Leave?\", \"Really\"\r\n"));
    // With an empty caption list the box gets a single OK, which counts as button 1.
    EXPECT_EQ(Var("A"), QStringLiteral("1"));
    EXPECT_TRUE(f.form->isVisible());
    ASSERT_EQ(answers.seen.size(), 4u);
    EXPECT_EQ(answers.seen[0].question.Buttons, QStringList { "OK" });
    EXPECT_EQ(answers.seen[1].question.Buttons, QStringList { "OK" });
    EXPECT_EQ(answers.seen[2].question.Buttons, (QStringList { "OK", "Cancel" }));
    EXPECT_EQ(answers.seen[3].question.Buttons, (QStringList { "Yes", "No" }));
}

TEST(DialogCommands, FileAndFolderBoxesStoreTheChoiceOrNothing)
{
    TDialogFixture f;
    testsupport::TempDir dir;
    const QString a = dir.write(QStringLiteral("a.txt"), "a");
    const QString b = dir.write(QStringLiteral("b.txt"), "b");
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    SetVariable(QStringLiteral("Dir"), dir.path() + u'/');
    // The folder goes in with a slash at its end and comes back without one, so the expected value
    // shows that the box wrote it.
    SetVariable(QStringLiteral("Folder"), dir.file(QStringLiteral("sub")) + u'/');
    SetVariable(QStringLiteral("Folder2"), dir.path());
    DialogAnswers answers;
    // Bare names are taken relative to the folder the script passes. Two quoted names in one
    // answer make a multiple choice, stored as full paths joined by a semicolon.
    answers.type(QStringLiteral("a.txt"), QStringLiteral("Open"))
        .type(QStringLiteral("\"a.txt\" \"b.txt\""), QStringLiteral("Open"))
        .press(QStringLiteral("Cancel"))
        .type(QStringLiteral("report."), QStringLiteral("Save"))
        .press(QStringLiteral("Cancel"))
        .press(QStringLiteral("Choose"))
        .press(QStringLiteral("Cancel"));
    RunLines(QStringLiteral("FileOpenBox \"Pick\", \"Texts|*.txt\", \"[Dir]\", \"One\", \"\"\r\n"
                            "FileOpenBox \"Pick\", \"\", \"[Dir]\", \"Two\", \"multiple\"\r\n"
                            "SetVar \"None\", \"x\"\r\nFileOpenBox \"Pick\", \"\", \"[Dir]\", \"None\", \"\"\r\n"
                            "FileSaveBox \"Keep\", \"Texts|*.txt\", \"[Dir]first.txt\", \"Saved\"\r\n"
                            "SetVar \"NoSave\", \"x\"\r\nFileSaveBox \"Keep\", \"\", \"[Dir]\", \"NoSave\"\r\n"
                            "FolderBox \"Where\", \"Folder\"\r\n"
                            "FolderBox \"Where\", \"Folder2\"\r\n"));
    EXPECT_EQ(Var("One"), a);
    EXPECT_EQ(Var("Two"), a + u';' + b);
    EXPECT_EQ(Var("None"), QString());
    // The dot at the end of "report." goes and the filter's extension is added.
    EXPECT_EQ(Var("Saved"), dir.file(QStringLiteral("report.txt")));
    EXPECT_EQ(Var("NoSave"), QString());
    EXPECT_EQ(Var("Folder"), dir.file(QStringLiteral("sub")));
    // Cancelling clears the variable, even the one that supplied the starting folder.
    EXPECT_EQ(Var("Folder2"), QString());
    ASSERT_EQ(answers.seen.size(), 7u);
    EXPECT_EQ(answers.seen[0].question.Kind, QStringLiteral("open"));
    EXPECT_EQ(answers.seen[0].question.Title, QStringLiteral("Pick"));
    EXPECT_EQ(answers.seen[3].question.Kind, QStringLiteral("save"));
    EXPECT_EQ(answers.seen[5].question.Kind, QStringLiteral("folder"));
}

// A modern dialog that cannot run says it was not shown; the classic one asks instead.
TEST(DialogCommands, FileAndFolderBoxesFallBackToTheClassicDialogs)
{
    TDialogFixture f;
    testsupport::TempDir dir;
    const QString a = dir.write(QStringLiteral("a.txt"), "a");
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    SetVariable(QStringLiteral("Dir"), dir.path() + u'/');
    SetVariable(QStringLiteral("Folder"), dir.file(QStringLiteral("sub")));
    DialogAnswers answers;
    int asked = 0;
    QStringList folders, proposed;
    // Each box asks twice: the odd questions are the modern dialog, which the exception makes
    // fail, and the even ones the classic dialog. A failed question uses up no answer, so six
    // answers serve twelve questions.
    answers.onQuestion = [&](const TDialogQuestion& Q) {
        if (++asked % 2 == 1)
            throw std::runtime_error("no modern dialog here");
        if (auto* dialog = qobject_cast<QFileDialog*>(Q.Dialog)) {
            folders << dialog->directory().absolutePath();
            proposed << (dialog->selectedFiles().isEmpty() ? QString() : dialog->selectedFiles().first());
        }
    };
    answers.type(QStringLiteral("a.txt"), QStringLiteral("Open"))
        .type(QStringLiteral("notes"), QStringLiteral("Save"))
        .type(QStringLiteral("plain"), QStringLiteral("Save"))
        .type(QStringLiteral("dotted."), QStringLiteral("Save"))
        .press(QStringLiteral("Cancel"))
        .press(QStringLiteral("Choose"));
    RunLines(QStringLiteral("FileOpenBox \"Pick\", \"Texts|*.txt\", \"[Dir]\", \"One\", \"\"\r\n"
                            "FileSaveBox \"Keep\", \"Texts|*.txt\", \"[Dir]first.txt\", \"Typed\"\r\n"
                            "FileSaveBox \"Keep\", \"All|*.*\", \"[Dir]\", \"Plain\"\r\n"
                            "FileSaveBox \"Keep\", \"Texts|*.txt\", \"[Dir]\", \"Dotted\"\r\n"
                            "SetVar \"None\", \"x\"\r\nFileSaveBox \"Keep\", \"\", \"[Dir]\", \"None\"\r\n"
                            "FolderBox \"Where\", \"Folder\"\r\n"));
    EXPECT_EQ(asked, 12);
    EXPECT_EQ(Var("One"), a);
    // The chosen type's extension for a bare name, nothing for "*.*"; trailing dots go.
    EXPECT_EQ(Var("Typed"), dir.file(QStringLiteral("notes.txt")));
    EXPECT_EQ(Var("Plain"), dir.file(QStringLiteral("plain")));
    // Here a typed dot at the end keeps the filter's extension away, whereas the modern dialog
    // turned "report." into "report.txt".
    EXPECT_EQ(Var("Dotted"), dir.file(QStringLiteral("dotted")));
    EXPECT_EQ(Var("None"), QString());
    EXPECT_EQ(Var("Folder"), dir.file(QStringLiteral("sub")));
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders[0], QDir(dir.path()).absolutePath());
    EXPECT_EQ(folders[1], QDir(dir.path()).absolutePath());
    // The second box was given a file, not a folder: the dialog opens in the file's folder and
    // proposes its name.
    EXPECT_EQ(proposed[1], dir.file(QStringLiteral("first.txt")));
}

// While a menu is up, a key that reaches the main window clicks no hot key; afterwards it does.
TEST(DialogCommands, MenusDetachTheMainWindowsShortCutsWhileTheyAreUp)
{
    TWorkFormFixture f("TITLE=Keys\nSCREENWIDTH=320\nSCREENHEIGHT=200\nNEWPAGE=One\n"
                       "OBJECTTYPE=3\nNAME=Ok\nX=150\nY=100\nW=60\nH=24\nTEXT=OK\nKEY=16459\n" // Ctrl+K
                       "OBJACTION=SetVar \"[Log]\", \"[Log]k\"\n");
    f.form->show();
    f.form->Page_Goto(1, true);
    // Hands the key straight to the main window's filter, through QObject, where eventFilter is
    // public. The result tells whether the window took the key as a short-cut.
    const auto ctrlK = [&f] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : f.form.get();
        return static_cast<QObject*>(f.form.get())->eventFilter(target, &press);
    };
    std::vector<bool> handledWhileUp;
    PopUpShownHook = [&](TPopUpPalette& P) {
        handledWhileUp.push_back(ctrlK());
        P.SetModalResult(mrPopupCancel);
    };
    RunLines(QStringLiteral("Menu \"-1\", \"-1\", \"A|B\"\r\nSetVar \"X\", \"a\"\r\nSetVar \"X\", \"b\"\r\n"
                            "MenuEx \"0\", \"0\", \"A|B\", \"Chosen\"\r\n"));
    PopUpShownHook = nullptr;
    EXPECT_EQ(handledWhileUp, (std::vector<bool> { false, false }));
    // A cancelled MenuEx stores 0, and a cancelled Menu runs neither of its two lines.
    EXPECT_EQ(Var("Chosen"), QStringLiteral("0"));
    // A hot key's script runs later, not within the key press. The wait gives a wrongly accepted
    // key time to write to Log before it is checked.
    shelltest::LetEventsIn(250);
    EXPECT_EQ(Var("Log"), QString());
    EXPECT_TRUE(ctrlK());
    EXPECT_TRUE(shelltest::WaitUntil([] { return Var("Log") == QLatin1String("k"); }));
}

// The object whose script opens a pop-up is told that the mouse left it, so its exit script
// runs and it drops its hot look before the pop-up takes the mouse.
TEST(DialogCommands, PopUpsTakeTheMouseFromTheObjectWhoseScriptOpensThem)
{
    TWorkFormFixture f("TITLE=Mouse\nSCREENWIDTH=320\nSCREENHEIGHT=200\nNEWPAGE=One\n"
                       "OBJECTTYPE=3\nNAME=Btn\nX=10\nY=10\nW=60\nH=24\nTEXT=Go\n"
                       "OBJEXITACTION=SetVar \"[Log]\", \"[Log]X\"\n");
    f.form->show();
    f.form->Page_Goto(1, true);
    QWidget* button = f.form->FindObj(QStringLiteral("Btn"));
    ASSERT_NE(button, nullptr);
    PopUpShownHook = [](TPopUpPalette& P) { P.SetModalResult(mrOk); };
    // The three commands cover a note, a menu and a balloon; the hook closes each as soon as it is
    // shown.
    for (const char* script : { "StickyNote \"0\", \"0\", \"Hi\", \"0\"", "MenuEx \"0\", \"0\", \"A|B\", \"C\"",
             "Balloon \"Hi\", \"5\", \"5\", \"0\"" }) {
        // The exit script appends to Log, so it is emptied each round: exactly "X" means the
        // script ran once, and "XX" would mean twice.
        SetVariable(QStringLiteral("Log"), QString());
        // The button must first believe the mouse is over it, or there would be nothing to leave.
        // The event is sent directly, without moving the real pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
        // The sender's name ties the script to the button; RunLines passes none and would leave no
        // object to tell. Log is checked without running events, so the exit script must have
        // finished within this call.
        PlayActionScript(QString::fromLatin1(script), QStringLiteral("Btn"), 1, 0);
        EXPECT_EQ(Var("Log"), QStringLiteral("X")) << script;
    }
    PopUpShownHook = nullptr;
}
