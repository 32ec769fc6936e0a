// Floating windows in the player: picture and text windows, a page object lent to a custom
// window and given back, the messages the windows relay, the errors of bad requests, a custom
// window's keys and wheel focus, and closing by a test run's embedded names.

#include "shell/RT_Main.h"

#include "library/RT_Lib.h"
#include "objects/VelArticles.h"
#include "objects/VelEdit.h"
#include "objects/VelLists.h"
#include "objects/VelRichText.h"
#include "objects/VelText.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "shell/PubReader.h"
#include "tests/shell/WorkFormFixture.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

using shelltest::LetEventsIn;
using shelltest::WaitUntil;
using shelltest::TWorkFormFixture;

namespace {

// The tests look at variables and windows on the line after this call, so it relies on Execute
// having run the script's steps by then. Where a step only posts its work, as closing custom
// windows by kind does, LetEventsIn must follow.
void RunScript(const QString& Script)
{
    (new TActionEval(Script, QString(), 0, 0, 0))->Execute();
}

// Encodes a one-colour picture in memory. W and H become its natural size, which the picture
// window is later measured against.
QByteArray Png(int W, int H, QColor Color)
{
    // A new QImage holds uninitialised pixels, so fill has to come before save.
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Color);
    QByteArray bytes;
    // The buffer writes straight into bytes and does not own it, so bytes must be declared first
    // and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An entry in the list can test as null, so the list's own size would count too many.
int OpenCount()
{
    int n = 0;
    for (const auto& w : FloatingWindows())
        n += w ? 1 : 0;
    return n;
}

// Page numbers start at 1: the tests go to page 1, Title's page, while Panel and Sticky lie on
// page 2, which is not shown. Before, Panel and After are listed in that order to give Panel a
// neighbour on either side in the stacking. The bytes C2 B6 are the UTF-8 paragraph sign, which
// separates the script lines inside one property. Panel_OnOpen appends an o at each run, so the
// variable also shows how often it ran.
testsupport::PublicationBuilder Fixture()
{
    testsupport::PublicationBuilder builder;
    builder.publication(
        "TITLE=Windows\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
        "SUBROUTINEACTION=:Panel_OnOpen\xC2\xB6SetVar \"Opened\" \"[Opened]o\"\xC2\xB6Return\xC2\xB6"
        ":Panel_OnClose\xC2\xB6SetVar \"Closed\" \"[Panel.WinHandle]c\"\xC2\xB6Return\n"
        "NEWPAGE=One\n"
        "OBJECTTYPE=8\nNAME=Title\nX=10\nY=10\nW=100\nH=20\nTEXT=First page\n"
        "NEWPAGE=Two\n"
        "OBJECTTYPE=5\nNAME=Before\nX=0\nY=0\nW=20\nH=20\n"
        "OBJECTTYPE=20\nNAME=Panel\nX=50\nY=40\nW=160\nH=90\nGROUPBEGIN\n"
        "OBJECTTYPE=8\nNAME=Shown\nX=5\nY=5\nW=150\nH=30\nTEXT=Count [Count]\n"
        "GROUPEND\n"
        "OBJECTTYPE=5\nNAME=After\nX=0\nY=0\nW=20\nH=20\n"
        "OBJECTTYPE=5\nNAME=Sticky\nX=0\nY=200\nW=60\nH=40\n");
    builder.addImage(QStringLiteral("pic.png"), Png(30, 20, Qt::red), 30, 20, false);
    QByteArray text = "{\\rtf1 A short line\\par A second, longer line of the text\\par}";
    builder.add(QStringLiteral("notes.rtf"), text);
    return builder;
}

} // namespace

TEST(FloatingWindows, PictureWindowFitsThePictureAndOpensOnce)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    RunScript(QStringLiteral("ImageWindow \"Pic\", \"-1\", \"-1\", \"pic.png\""));
    // The name is given in capitals on purpose: windows are looked up by file name without regard
    // to case.
    TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("PIC.PNG"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(30, 20));
    // Smaller than the picture, never larger; no maximise box.
    EXPECT_EQ(w->maximumSize(), QSize(30, 20));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Pic"));
    // A second request brings the open window back, caption and all unchanged.
    RunScript(QStringLiteral("ImageWindow \"Other\", \"10\", \"20\", \"pic.png\""));
    EXPECT_EQ(OpenCount(), 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Pic"));
    RunScript(QStringLiteral("CloseWindow \"pic.png\""));
    // Events run before the count, so the check holds whether the window goes at once or through a
    // posted event.
    LetEventsIn(20);
    EXPECT_EQ(OpenCount(), 0);
}

TEST(FloatingWindows, TextWindowFitsTheTextAndWrapsWhenAsked)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    // The first two numbers are the position, the next two the width and height. Zero for both
    // asks for a window fitted to the text.
    RunScript(QStringLiteral("TextWindow \"Notes\", \"10\", \"20\", \"0\", \"0\", \"notes.rtf\", \"wordwrap\""));
    TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("notes.rtf"));
    ASSERT_NE(w, nullptr);
    auto* article = qobject_cast<TVelloraArticle*>(w->FObj.data());
    ASSERT_NE(article, nullptr);
    ASSERT_NE(article->Article(), nullptr);
    EXPECT_TRUE(article->Article()->document()->toPlainText().contains(QStringLiteral("second, longer")));
    EXPECT_TRUE(article->WordWrap());
    EXPECT_TRUE(article->ScrollBars());
    // Wide enough for the longest line, high enough for both.
    const QFontMetrics metrics(article->Article()->document()->defaultFont());
    EXPECT_GT(w->width(), metrics.horizontalAdvance(QStringLiteral("A second, longer line of the text")));
    EXPECT_GE(w->height(), 2 * metrics.height());
    // Placed from the page's corner.
    EXPECT_EQ(w->pos(), f.form->PageOrigin() + QPoint(10, 20));

    // Width and height given: the window takes them.
    RunScript(QStringLiteral("CloseWindow \"\""));
    // The first window must be gone before the same file is asked for again, or the request would
    // bring the old window back and ignore the new size and options.
    LetEventsIn(20);
    RunScript(QStringLiteral("TextWindow \"Notes\", \"-1\", \"-1\", \"200\", \"50\", \"notes.rtf\", \"\""));
    w = FindFloatingWindow(QStringLiteral("notes.rtf"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(200, 50));
    EXPECT_FALSE(qobject_cast<TVelloraArticle*>(w->FObj.data())->WordWrap());
}

TEST(FloatingWindows, CustomWindowLendsTheObjectAndGivesItBack)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    TVelloraObj* panel = f.form->FindObj(QStringLiteral("Panel"));
    ASSERT_NE(panel, nullptr);
    // Lending changes the panel's parent, so the page widget and the bounds are noted beforehand,
    // to compare with after the return.
    QWidget* page2 = panel->parentWidget();
    const QRect oldBounds = panel->geometry();
    // Qt keeps a widget's children in stacking order, the lowest first, so an index in that list
    // serves as the height in the stack. The object is looked up by name at each call, so the same
    // lambda works before lending and after the return.
    const auto stackPlace = [&](const char* Name) { return page2->children().indexOf(f.form->FindObj(QLatin1String(Name))); };
    const qsizetype oldPlace = stackPlace("Panel");

    SetVariable(QStringLiteral("Count"), QStringLiteral("1"));
    RunScript(QStringLiteral("CustomWindow \"Panel window\", \"-1\", \"-1\", \"Panel\", \"ToolWindow\""));
    TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("panel"));
    ASSERT_NE(w, nullptr);
    // A custom window's title carries one space before the requested caption, whereas the picture
    // window's title equals its caption exactly.
    EXPECT_EQ(w->windowTitle(), QStringLiteral(" Panel window"));
    // The page's own object is moved into the window, not a copy: the pointer found on the page
    // now has the floating window as its top-level widget.
    EXPECT_EQ(panel->window(), w);
    EXPECT_EQ(w->size(), oldBounds.size());
    // A single o means that the open subroutine ran once; a second run would have made it oo.
    EXPECT_EQ(GetVariable(QStringLiteral("Opened")), QStringLiteral("o"));
    EXPECT_FALSE(GetVariable(QStringLiteral("Panel.WinHandle")).isEmpty());
    // Found through the window, not on its page any more.
    TVelloraObj* obj = nullptr;
    // Starts at 0 so that the -1 expected below can only come from the search, which reports it
    // for an object in a window.
    int pgNum = 0;
    TVelloraBackground* bknd = nullptr;
    ASSERT_TRUE(f.form->FindObjByName(QStringLiteral("Shown"), obj, pgNum, bknd, true));
    EXPECT_EQ(pgNum, -1);
    EXPECT_EQ(bknd, w->Bknd);

    // The lent text still hears its variable.
    auto* shown = qobject_cast<TVelloraText*>(obj);
    ASSERT_NE(shown, nullptr);
    // The text template is "Count [Count]", so with the variable going from 1 to 7 the label must
    // read "Count 7" without being opened anew.
    RunScript(QStringLiteral("SetVar \"[Count]\" \"7\""));
    ASSERT_NE(shown->WPLabel(), nullptr);
    EXPECT_EQ(shown->WPLabel()->document()->toPlainText(), QStringLiteral("Count 7"));

    // Closing empties this variable, so the handle has to be kept now for the check of what the
    // close subroutine saw.
    const QString handle = GetVariable(QStringLiteral("Panel.WinHandle"));
    // Closing by kind is posted; the object goes back to page 2, at its place among the
    // page's objects, and page 2 is not shown, so it hears no page-shown message.
    RunScript(QStringLiteral("CloseCustomWindow \"\""));
    LetEventsIn(50);
    EXPECT_EQ(OpenCount(), 0);
    EXPECT_EQ(panel->parentWidget(), page2);
    EXPECT_EQ(panel->geometry(), oldBounds);
    // Back in its place in the stacking: above the object before it, below the one after.
    EXPECT_EQ(stackPlace("Panel") < stackPlace("After"), oldPlace < stackPlace("After"));
    EXPECT_LT(stackPlace("Before"), stackPlace("Panel"));
    EXPECT_LT(stackPlace("Panel"), stackPlace("After"));
    // The close subroutine runs while the handle is still set.
    EXPECT_EQ(GetVariable(QStringLiteral("Closed")), handle + u'c');
    EXPECT_TRUE(GetVariable(QStringLiteral("Panel.WinHandle")).isEmpty());
    // The same pointer as before: the group's children travel with the panel and are not built
    // again on the return.
    EXPECT_EQ(f.form->FindObj(QStringLiteral("Shown")), shown);

    // Back on its page it still follows the variable.
    f.form->Page_Goto(2, true);
    RunScript(QStringLiteral("SetVar \"[Count]\" \"8\""));
    ASSERT_NE(shown->WPLabel(), nullptr);
    EXPECT_EQ(shown->WPLabel()->document()->toPlainText(), QStringLiteral("Count 8"));
}

TEST(FloatingWindows, LentObjectSizesAndMovesItsWindow)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    // The script leaves its answer in a variable, which is read back as a number. Text that is not
    // a number reads as 0, so a failed query cannot pass for any of the sizes expected here.
    const auto info = [](const char* Key) {
        RunScript(QStringLiteral("GetObjectInfo \"Panel\", \"%1\", \"Answer\"").arg(QLatin1String(Key)));
        return GetVariable(QStringLiteral("Answer")).toInt();
    };
    // Two border kinds go through the same steps, because the results must not depend on the
    // frame: sizes are compared without it, positions with it.
    for (const char* border : { "Sizeable", "Dialog" }) {
        SCOPED_TRACE(border);
        RunScript(QStringLiteral("CustomWindow \"Panel\", \"10\", \"10\", \"Panel\", \"%1\"").arg(QLatin1String(border)));
        TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("Panel"));
        ASSERT_NE(w, nullptr);
        RunScript(QStringLiteral("SizeObject \"Panel\", \"230\", \"140\""));
        // QWidget's size leaves out the frame, so the requested 230 by 140 is the inner area, and
        // the object must fill it exactly.
        EXPECT_EQ(w->size(), QSize(230, 140));
        EXPECT_EQ(w->FObj->size(), QSize(230, 140));
        EXPECT_EQ(info("Width"), 230);
        EXPECT_EQ(info("Height"), 140);
        // A move places the window on the screen; the answer is in the main window's terms.
        RunScript(QStringLiteral("MoveObject \"Panel\", \"70\", \"90\""));
        // frameGeometry includes the frame, so it is the frame's outer corner, not the inner
        // area's, that lands on 70, 90.
        EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(70, 90));
        // The screen point is turned into the main window's coordinates. With that window's inner
        // corner at 20, 30, for instance, Left would be 50 and Top 60.
        EXPECT_EQ(info("Left"), f.form->mapFromGlobal(QPoint(70, 90)).x());
        EXPECT_EQ(info("Top"), f.form->mapFromGlobal(QPoint(70, 90)).y());
        // The move shifts the window only; the object stays in its corner.
        EXPECT_EQ(w->FObj->pos(), QPoint(0, 0));
        RunScript(QStringLiteral("CloseCustomWindow \"\""));
        // The close is posted, so without this the second round would meet the first round's
        // window still open and get it back with the wrong border.
        LetEventsIn(50);
    }
}

TEST(FloatingWindows, BadRequestsLeaveErrorsAndThePublicationAsItWas)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    // Each error is the name in quotes, two bars and the message. The last case must stay last:
    // its first command succeeds and leaves a window open, which the count after the loop expects.
    struct Case {
        const char* Script;
        const char* Error;
    } cases[] = {
        { "ImageWindow \"P\", \"0\", \"0\", \"missing.png\"", "\"missing.png\"||This file does not exist!" },
        { "TextWindow \"T\", \"0\", \"0\", \"0\", \"0\", \"missing.txt\", \"\"", "\"missing.txt\"||This file does not exist!" },
        { "CustomWindow \"C\", \"0\", \"0\", \"Nobody\", \"\"", "\"Nobody\"||This object does not exist." },
        // An object that is already in a window is on no page.
        { "CustomWindow \"C\", \"0\", \"0\", \"Panel\", \"\"¶CustomWindow \"C\", \"0\", \"0\", \"Shown\", \"\"",
            "\"Shown\"||This object does not exist." },
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that an error left by the one before cannot satisfy the
        // comparison.
        ClearLastErrorVar();
        // The paragraph sign takes two bytes in the source string, so the script is decoded from
        // UTF-8 before the sign is replaced by a line break.
        RunScript(QString::fromUtf8(c.Script).replace(u'¶', u'\n'));
        EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString::fromUtf8(c.Error)) << c.Script;
    }
    // The one window is Panel's, from the last case; the failed requests opened none.
    EXPECT_EQ(OpenCount(), 1);
    EXPECT_EQ(f.page(), 1);
    EXPECT_NE(f.form->FindObj(QStringLiteral("Title")), nullptr);
}

TEST(FloatingWindows, WindowThatCannotBeClosedStaysUntilThePublicationEnds)
{
    // Held by pointer so that the publication can be ended in mid-test and the windows counted
    // afterwards.
    auto f = std::make_unique<TWorkFormFixture>(Fixture());
    f->form->show();
    f->form->Page_Goto(1, true);
    // The @ among the options is what sets NoClose; NoBorder gives the frameless flag.
    RunScript(QStringLiteral("CustomWindow \"S\", \"5\", \"5\", \"Sticky\", \"NoBorder @\""));
    TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("Sticky"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->NoClose);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // Tries three ways in one script: custom windows by kind, this one by name, and CloseWindow
    // with no name.
    RunScript(QStringLiteral("CloseCustomWindow \"\"\nCloseCustomWindow \"Sticky\"\nCloseWindow \"\""));
    LetEventsIn(30);
    EXPECT_EQ(FindFloatingWindow(QStringLiteral("Sticky")), w);
    // Nor can the user close it.
    EXPECT_FALSE(w->close());
    // Ending the publication overrides NoClose. The pointer w must not be used from here on, so
    // only the count is checked.
    f.reset();
    LetEventsIn(20);
    EXPECT_EQ(OpenCount(), 0);
}

TEST(FloatingWindows, FixedWindowIgnoresTheOtherOptionsAndLiesInTheMainWindow)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    // The options mix FIXEDPOS with others that would each change the window by themselves, and
    // put it in capitals to show that case does not matter.
    RunScript(QStringLiteral("CustomWindow \"F\", \"12\", \"14\", \"Sticky\", \"FIXEDPOS Exclusive NoCloseBtn @ Sizeable\""));
    TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("Sticky"));
    ASSERT_NE(w, nullptr);
    // Compared for equality rather than tested as a bit, so any further option left set would fail
    // here.
    EXPECT_EQ(w->WindowOptions, FWO_FixedPos);
    EXPECT_FALSE(w->IsExclusive);
    EXPECT_FALSE(w->NoClose);
    // As a child of the main window it is placed in that window's coordinates, so 12, 14 needs no
    // conversion from the screen or the page's corner.
    EXPECT_EQ(w->parentWidget(), f.form.get());
    EXPECT_EQ(w->pos(), QPoint(12, 14));
    RunScript(QStringLiteral("CloseCustomWindow \"Sticky\""));
    // No events are let in first: closing this window by name takes effect before the script call
    // returns.
    EXPECT_EQ(OpenCount(), 0);
}

TEST(FloatingWindows, OrderAndMinimiseReachTheWindows)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    RunScript(QStringLiteral("ImageWindow \"Pic\", \"-1\", \"-1\", \"pic.png\""));
    TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("pic.png"));
    ASSERT_NE(w, nullptr);
    // Another order keeps them above the other windows.
    RunScript(QStringLiteral("SetVar \"[WindowOrder]\" \"ONTOP\"\nSetVar \"[WindowOrder]\" \"NORMAL\""));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    // Minimising hides them only while the main window stays on top.
    BroadcastToFloatingWindows(71, QStringLiteral("M"), QString());
    EXPECT_TRUE(w->isVisible());
    // Set directly, without the script variable, so that the order is the only thing changed
    // between the two identical minimise messages.
    f.form->PubWindowOrder = WO_OnTop;
    BroadcastToFloatingWindows(71, QStringLiteral("M"), QString());
    EXPECT_FALSE(w->isVisible());
    BroadcastToFloatingWindows(71, QStringLiteral("R"), QString());
    EXPECT_TRUE(w->isVisible());
}

TEST(FloatingWindows, ExclusiveWindowHoldsTheScriptUntilItCloses)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    bool wasOpen = false;
    bool wasModal = false;
    // The timer has to be armed before the script starts, because RunScript does not return while
    // the exclusive window is open. It fires inside that wait and closes the window; without it
    // the test would hang. The captured locals are still alive then.
    QTimer::singleShot(50, [&] {
        TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("Sticky"));
        wasOpen = w != nullptr;
        // The pointer is tested first, so a missing window gives false here instead of a crash
        // inside the callback.
        wasModal = w && w->IsExclusive && w->isModal();
        // The script that opened it has not gone on yet.
        wasOpen = wasOpen && GetVariable(QStringLiteral("After")).isEmpty();
        CloseFloatingWindow(QStringLiteral("Sticky"));
    });
    RunScript(QStringLiteral("CustomWindow \"E\", \"-1\", \"-1\", \"Sticky\", \"Exclusive\"\nSetVar \"After\" \"yes\""));
    EXPECT_TRUE(wasOpen);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(GetVariable(QStringLiteral("After")), QStringLiteral("yes"));
    EXPECT_EQ(OpenCount(), 0);
    EXPECT_NE(f.form->FindObj(QStringLiteral("Sticky")), nullptr);
}

TEST(FloatingWindows, CustomWindowTakesItsHotKeysHelpKeyAndWheelFocus)
{
    // Go's KEY is the hot key that the Ctrl+G press below sets off. The list's text is split into
    // adjacent literals because a hex escape takes in every hex digit after it: b and c would
    // otherwise become part of the escape for the paragraph sign.
    TWorkFormFixture f(TWorkFormFixture::Builder(
        "TITLE=Keys\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
        "NEWPAGE=One\n"
        "OBJECTTYPE=20\nNAME=Keys\nX=10\nY=40\nW=200\nH=150\nGROUPBEGIN\n"
        "OBJECTTYPE=3\nNAME=Go\nX=5\nY=5\nW=80\nH=24\nTEXT=Go\nKEY=16455\nOBJACTION=SetVar \"Went\" \"yes\"\n"
        "OBJECTTYPE=9\nNAME=Field\nX=90\nY=5\nW=100\nH=24\n"
        "OBJECTTYPE=10\nNAME=List\nX=5\nY=40\nW=150\nH=80\nTEXT=a\xC2\xB6" "b\xC2\xB6" "c\n"
        "GROUPEND\n"));
    f.form->show();
    f.form->Page_Goto(1, true);
    RunScript(QStringLiteral("CustomWindow \"K\", \"-1\", \"-1\", \"Keys\", \"\""));
    TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("Keys"));
    ASSERT_NE(w, nullptr);
    auto* field = qobject_cast<TVelloraEditField*>(f.form->FindObj(QStringLiteral("Field")));
    auto* list = qobject_cast<TVelloraListBox*>(f.form->FindObj(QStringLiteral("List")));
    ASSERT_TRUE(field && list);
    // Qt reports a focus widget only in the active window, so the window is activated and events
    // are processed before the focus is relied on. The field gets it first, so that the list's
    // gain below is a real change.
    w->activateWindow();
    field->Edit().Control()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field->Edit().Control());

    // The wheel over the list gives it the focus.
    QWidget* viewport = list->ListBox().viewport();
    const QPoint local(5, 5);
    const QPointF global = viewport->mapToGlobal(QPointF(local));
    // The pointer position sent with the wheel must truly lie over the list; if another window
    // covered it, the focus check would prove nothing.
    ASSERT_EQ(QApplication::widgetAt(global.toPoint()), viewport);
    // An angle of -120 is one notch of an ordinary wheel, turned towards the user.
    QWheelEvent wheel(QPointF(local), global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    // The event goes to the viewport, but the focus belongs to the list box around it.
    EXPECT_EQ(QApplication::focusWidget(), &list->ListBox());

    // A hot key of the window's objects clicks its button.
    QKeyEvent ctrlG(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
    QApplication::sendEvent(QApplication::focusWidget(), &ctrlG);
    // Waits for the variable, since the button's action need not have run by the time sendEvent
    // returns.
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("Went")) == QLatin1String("yes"); }));

    // F1 shows the publication's help.
    QList<QUrl> opened;
    // The hook is global and the replacement refers to a local list, so the old one is put back
    // right after the key press, before that list can go out of scope.
    const auto saved = OpenHelpUrlHook;
    OpenHelpUrlHook = [&opened](const QUrl& Url) {
        opened << Url;
        return true;
    };
    SetVariable(QStringLiteral("HelpDir"), f.dir.path());
    // The path names a variable set just above, so the help file is given the way a publication
    // would give it. The check counts the calls and does not look at the address.
    f.form->PubHelpFile = QStringLiteral("[HelpDir]/manual.html");
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &f1);
    OpenHelpUrlHook = saved;
    EXPECT_EQ(opened.size(), 1);
    CloseFloatingWindowsNow();
}

TEST(FloatingWindows, TestRunClosesEmbeddedNamesThroughItsFileMap)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    const QString path = f.dir.file(QStringLiteral("pic.png"));
    {
        // The inner block closes the file at its end, so the whole picture is on disk before the
        // window reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Png(20, 10, Qt::blue));
    }
    const quint8 savedMode = RunMode;
    const QStringList savedMap = TestRunFileMap;
    // Made after the fixture, so it runs before the fixture is destroyed, and also when a failed
    // ASSERT leaves the test early. Otherwise the changed mode and map would carry over into later
    // tests.
    const auto restore = qScopeGuard([&] {
        RunMode = savedMode;
        TestRunFileMap = savedMap;
        CloseFloatingWindowsNow();
    });
    // The window is opened under the file's full path, so the embedded name can reach it only by
    // way of the map.
    ASSERT_NE(OpenFloatingWindow(QStringLiteral("P"), path, 0, 0, -1, -1, 0, fbsNone, wdImage), nullptr);
    // With the C++ escapes resolved, the prefix is followed by three backslashes.
    const QString embedded = QStringLiteral("embedded:\\\\\\pic.png");
    // Outside a test run the name is searched as it stands.
    EXPECT_FALSE(CloseFloatingWindow(embedded));
    RunMode = 2;
    // Each entry reads name=path. The wanted one comes second and in capitals, so the search must
    // go past the first entry and ignore case.
    TestRunFileMap = QStringList { QStringLiteral("other.png=/nowhere/other.png"), QStringLiteral("PIC.PNG=") + path };
    // An embedded name the map does not hold finds nothing, not even a window of that name.
    EXPECT_FALSE(CloseFloatingWindow(QStringLiteral("embedded:\\\\\\missing.png")));
    // The prefix is dropped, pic.png matches the entry PIC.PNG, and that entry's path is the name
    // the open window bears.
    EXPECT_TRUE(CloseFloatingWindow(embedded));
    EXPECT_EQ(OpenCount(), 0);
}
