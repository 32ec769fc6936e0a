// The running main window's messages, keys and timers, in the process: posted scripts,
// activation scripts and page changes, the page keys and Escape, the mouse-exit rule, a
// second instance's command line, the idle and update timers, the interaction lock and the
// DDE macro lines.

#include "shell/RT_Main.h"

#include "base/RuntimeMessages.h"
#include "objects/VelEdit.h"
#include "pictures/Cache.h"
#include "platform/ClockChange.h"
#include "platform/SingleInstance.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "shell/RT_SS.h"
#include "tests/shell/PlayerSession.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTime>

#include <gtest/gtest.h>

namespace {

// The main window on a three-page publication, shown and started, with its publication-level
// script runs and its variable announcements recorded.
struct TRunningWindow {
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    // The test executable holds no publication: the window's start shows its start error,
    // which on X, unlike offscreen, waits for a press.
    testsupport::DialogAnswers startError;
    QStringList runs;
    QStringList announced;
    decltype(PlayActionScriptHook) savedHook = PlayActionScriptHook;
    decltype(VariableChangedHook) savedAnnounce = VariableChangedHook;
    std::unique_ptr<TWorkForm> form;

    explicit TRunningWindow(const QByteArray& Extra = {})
    {
        PlayActionScriptHook = [this](const QString& Script, int Source, int Options, const QString&) {
            runs << QStringLiteral("%1 %2 %3").arg(Script).arg(Source).arg(Options);
        };
        VariableChangedHook = [this](const QString& Name, const QString&) { announced << Name; };
        form = std::make_unique<TWorkForm>();
        const QString pub = shelltest::WritePublication(
            dir, QStringLiteral("pub"), "TITLE=Messages\nNEWPAGE=One\nNEWPAGE=Two\nNEWPAGE=Three\n" + Extra);
        form->LoadExternalPub(pub, true, true);
        form->show();
        // Keys go to the active window: offscreen a shown window is one, on X (with no window
        // manager to do it) only once activated.
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->FormPaint();
        QCoreApplication::processEvents();
        runs.clear();
        announced.clear();
    }
    ~TRunningWindow()
    {
        form.reset();
        PlayActionScriptHook = savedHook;
        VariableChangedHook = savedAnnounce;
    }
    int page() const { return form->PageList->PageIndex(); }
};

void SendKey(Qt::Key Key)
{
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : WorkForm, Key);
    QCoreApplication::processEvents();
}

void SendMouse(QEvent::Type Type, const QPoint& Global)
{
    QWidget* target = WorkForm->PageList;
    const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(Type, target->mapFromGlobal(QPointF(Global)), QPointF(Global), button,
        Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(MainWindowMessages, PostedScriptsSubroutinesActivationAndPageChanges)
{
    TRunningWindow w;
    w.form->SubroutineAction = QStringLiteral(":Later\r\nSetVar \"FromSub\" \"yes\"\r\nReturn");
    w.form->ActivateAction = QStringLiteral("activate");
    w.form->DeactivateAction = QStringLiteral("deactivate");
    PostMainWindowAction(QStringLiteral("SetVar \"Posted\" \"1\""), SRC_PlayAction, 0);
    PostMainWindowAction(QStringLiteral("Later"), SRC_Subroutine, 0);
    PostMainWindowAction(QString(), SRC_PlayAction, 0); // nothing to post
    // Nothing runs before the current message is handled.
    EXPECT_EQ(GetVariable(QStringLiteral("Posted")), QString());
    PostRuntimeMessage(w.form.get(), WM_ACTIVATEACTION, 0);
    PostRuntimeMessage(w.form.get(), WM_ACTIVATEACTION, 1);
    PostRuntimeMessage(w.form.get(), WM_GOTOPAGE, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(GetVariable(QStringLiteral("Posted")), QStringLiteral("1"));
    EXPECT_EQ(GetVariable(QStringLiteral("FromSub")), QStringLiteral("yes"));
    EXPECT_EQ(w.runs, (QStringList { "activate 54 0", "deactivate 55 0" }));
    EXPECT_EQ(w.page(), 3);
}

TEST(MainWindowMessages, PageKeysAndEscape)
{
    TRunningWindow w;
    const struct {
        Qt::Key key;
        int from;
        int to;
    } cases[] = {
        { Qt::Key_PageUp, 1, 1 }, { Qt::Key_PageDown, 1, 2 }, { Qt::Key_PageUp, 2, 1 }, { Qt::Key_End, 1, 3 },
        { Qt::Key_End, 3, 3 }, { Qt::Key_PageDown, 3, 3 }, { Qt::Key_Home, 3, 1 }, { Qt::Key_Home, 1, 1 },
    };
    for (const auto& c : cases) {
        w.form->Page_Goto(c.from, false);
        SendKey(c.key);
        EXPECT_EQ(w.page(), c.to) << c.key << " from " << c.from;
    }
    w.form->AllowPageUpDown = false;
    SendKey(Qt::Key_PageDown);
    EXPECT_EQ(w.page(), 1);

    // Escape closes only when allowed, or in a screen-saver run.
    w.form->AllowESCToExit = false;
    SendKey(Qt::Key_Escape);
    EXPECT_TRUE(w.form->isVisible());
    const quint8 savedMode = ScreenSaverMode;
    ScreenSaverMode = 3;
    w.form->TouchExit.Active = false;
    SendKey(Qt::Key_Escape);
    ScreenSaverMode = savedMode;
    EXPECT_FALSE(w.form->isVisible());
}

TEST(MainWindowMessages, HomeAndEndMoveTheCaretOfAFocusedEditField)
{
    TRunningWindow w("OBJECTTYPE=9\nNAME=Field\nX=10\nY=10\nW=100\nH=24\nTEXT=abcdef\n");
    w.form->Page_Goto(3, false);
    QCoreApplication::processEvents();
    auto* field = qobject_cast<TVelloraEditField*>(w.form->FindObj(QStringLiteral("Field")));
    ASSERT_NE(field, nullptr);
    field->Edit().Control()->setFocus();
    QCoreApplication::processEvents();
    SendKey(Qt::Key_Home);
    EXPECT_EQ(w.page(), 3);
    EXPECT_EQ(field->Edit().SelStart(), 0);
    SendKey(Qt::Key_End);
    EXPECT_EQ(w.page(), 3);
    EXPECT_EQ(field->Edit().SelStart(), 6);
    SendKey(Qt::Key_Home);
    EXPECT_EQ(w.page(), 3);
    EXPECT_EQ(field->Edit().SelStart(), 0);
    // Page Up and Page Down still turn the pages.
    SendKey(Qt::Key_PageUp);
    EXPECT_EQ(w.page(), 2);
}

TEST(MainWindowMessages, MouseExitRecordsTheFirstMoveAndClosesOnTheNext)
{
    const struct {
        QEvent::Type second;
        QPoint at;
        bool closes;
    } cases[] = {
        { QEvent::MouseMove, { 99, 99 }, false },       // inside the rectangle around the first position
        { QEvent::MouseMove, { 101, 100 }, true },      // one pixel to the right
        { QEvent::MouseMove, { 100, 101 }, true },      // one pixel down
        { QEvent::MouseButtonPress, { 100, 100 }, true }, // any click
    };
    for (const auto& c : cases) {
        TRunningWindow w;
        w.form->TouchExit.Active = true;
        SendMouse(QEvent::MouseMove, { 100, 100 });
        EXPECT_TRUE(w.form->isVisible());
        EXPECT_TRUE(w.form->TouchExit.RectSet);
        SendMouse(c.second, c.at);
        EXPECT_EQ(!w.form->isVisible(), c.closes) << c.at.x() << "," << c.at.y();
    }
    TRunningWindow w;
    w.form->TouchExit.Active = true;
    SendKey(Qt::Key_A);
    EXPECT_FALSE(w.form->isVisible());
}

TEST(MainWindowMessages, SecondInstanceCommandLine)
{
    TRunningWindow w;
    const auto utf16 = [](const QString& Text) {
        return QByteArray(reinterpret_cast<const char*>(Text.utf16()), (Text.size() + 1) * 2);
    };
    // Without the subroutine: the parameters and the announcement only.
    w.form->WMCopyData(CD_NEWCOMMANDLINE, utf16(QStringLiteral("one\rtwo")));
    QCoreApplication::processEvents();
    EXPECT_EQ(PublicationParameters, QStringLiteral("one\rtwo"));
    EXPECT_TRUE(w.announced.contains(QStringLiteral("[COMMANDLINE]")));
    EXPECT_TRUE(CommandLineText().endsWith(QStringLiteral("\rone\rtwo")));

    w.form->SubroutineAction =
        QStringLiteral(":CommandLine_OnChange\r\nSetVar \"Seen\" \"[CommandLine]\"\r\nReturn");
    w.form->InitSubroutineList();
    w.form->WMCopyData(CD_NEWCOMMANDLINE, utf16(QStringLiteral("three")));
    // The subroutine runs once the message has returned.
    EXPECT_EQ(GetVariable(QStringLiteral("Seen")), QString());
    QCoreApplication::processEvents();
    EXPECT_TRUE(GetVariable(QStringLiteral("Seen")).endsWith(QStringLiteral("\rthree")));

    // Another tag is not a command line.
    w.form->WMCopyData(CD_NEWCOMMANDLINE + 1, utf16(QStringLiteral("other")));
    EXPECT_EQ(PublicationParameters, QStringLiteral("three"));
}

TEST(MainWindowMessages, IdleScriptWaitsWhileInputIsLockedAndLocksNest)
{
    TRunningWindow w;
    w.form->IdleAction = QStringLiteral("idle");
    w.form->IdleTimerTimer();
    EXPECT_EQ(w.runs, QStringList { "idle 57 0" });

    w.form->EnableInteraction(false);
    w.form->EnableInteraction(false);
    w.form->EnableInteraction(true);
    EXPECT_FALSE(w.form->PageList->isEnabled());
    w.form->IdleTimerTimer();
    EXPECT_EQ(w.runs.size(), 1);
    w.form->EnableInteraction(true);
    EXPECT_TRUE(w.form->PageList->isEnabled());
    EXPECT_TRUE(w.form->IdleEventsOk);
    // An unlock without its lock does not unbalance the next pair.
    w.form->EnableInteraction(true);
    w.form->EnableInteraction(false);
    EXPECT_FALSE(w.form->PageList->isEnabled());
    w.form->EnableInteraction(true);
    EXPECT_TRUE(w.form->PageList->isEnabled());
}

TEST(MainWindowMessages, UpdateTimerAnnouncesTimeAndTheDateAfterMidnight)
{
    TRunningWindow w;
    const QStringList time = { "[TIME]", "[TIME24]", "[HOUR]", "[MINUTE]", "[SECOND]" };
    const QStringList date = { "[DATESHORT]", "[DATELONG]", "[MONTH]", "[MONTHNUM]", "[DAY]", "[DAYNUM]", "[YEAR]" };
    w.form->UpdateTimerTimer(QTime(12, 0));
    w.announced.clear();
    w.form->UpdateTimerTimer(QTime(23, 59, 59));
    EXPECT_EQ(w.announced, time);
    w.announced.clear();
    w.form->UpdateTimerTimer(QTime(0, 0, 1));
    EXPECT_EQ(w.announced, time + date);
    w.announced.clear();
    w.form->UpdateTimerTimer(QTime(0, 0, 2));
    EXPECT_EQ(w.announced, time);
}

TEST(MainWindowMessages, EndOfASizeDragAndMaximiseRunTheResizeScript)
{
    TRunningWindow w("WINDOWPROPS=63\n");
    w.form->ResizedAction = QStringLiteral("resized");
    // A move after a resize is no size drag.
    w.form->resize(300, 200);
    w.form->move(w.form->pos() + QPoint(5, 0));
    w.form->WMEndSize();
    EXPECT_TRUE(w.runs.isEmpty());
    w.form->resize(310, 210);
    w.form->WMEndSize();
    w.form->WMEndSize();
    EXPECT_EQ(w.runs, QStringList { "resized 63 0" });
    EXPECT_TRUE(w.announced.contains(QStringLiteral("[CLIENTWIDTH]")));
    w.runs.clear();
    w.form->showMaximized();
    QCoreApplication::processEvents();
    w.form->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.runs, (QStringList { "resized 63 0", "resized 63 0" }));
}

TEST(MainWindowMessages, DdeMacroLines)
{
    TRunningWindow w;
    SetVariable(QStringLiteral("Answer"), QStringLiteral("42"));
    w.form->VELLORADDESERVERExecuteMacro(QStringLiteral("[Answer]\r\n\r\nBeep \"\" \"\"\nPlayAction \"x\""));
    EXPECT_EQ(w.form->DdeItemText(), QStringLiteral("42"));
    EXPECT_EQ(w.runs, (QStringList { "Beep \"\" \"\" 59 0", "PlayAction \"x\" 59 0" }));
}

// The publication's CACHESIZE reaches the picture cache at the start; the cache is emptied when
// the publication ends and when another one is loaded into the window.
TEST(MainWindowCache, TakesTheCacheSizeAndIsClearedAtTheEnd)
{
    const auto cacheOnePicture = [](const testsupport::TempDir& Dir) {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString file = Dir.file(QStringLiteral("red.png"));
        ASSERT_TRUE(picture.save(file));
        TVLImageView* image = nullptr;
        QRegion mask;
        ASSERT_TRUE(GetCachedImage(file, image, clNone, -1, -1, mask));
        ReleaseCachedImage(image);
        EXPECT_EQ(ImageCacheCount(), 1);
    };
    {
        TRunningWindow w("CACHESIZE=7\n");
        EXPECT_EQ(ImageCacheCapacity(), 7);
        cacheOnePicture(w.dir);
        // The same size again: only the load itself empties the cache.
        w.form->LoadExternalPub(shelltest::WritePublication(w.dir, QStringLiteral("next"), "CACHESIZE=7\nNEWPAGE=A\n"),
            true, true);
        EXPECT_EQ(ImageCacheCapacity(), 7);
        EXPECT_EQ(ImageCacheCount(), 0);
        cacheOnePicture(w.dir);
    }
    EXPECT_EQ(ImageCacheCount(), 0);
    SetImageCacheSize(30);
}

// A turn of the wheel gives the focus to what lies under the pointer, and the wheel still
// reaches it.
TEST(MainWindowMessages, WheelFocusesTheWindowUnderThePointer)
{
    TRunningWindow w;
    TVelloraBackground* surface = w.form->PageList->GetPage(w.page())->Surface();
    auto* first = new QLineEdit(surface);
    auto* second = new QLineEdit(surface);
    first->setGeometry(10, 10, 80, 20);
    second->setGeometry(10, 50, 80, 20);
    first->show();
    second->show();
    w.form->activateWindow();
    first->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), first);
    int wheels = 0;
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) { }
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::Wheel;
            return false;
        }
    } counter(wheels);
    second->installEventFilter(&counter);
    const QPoint local(5, 5);
    const QPointF global = second->mapToGlobal(QPointF(local));
    ASSERT_EQ(QApplication::widgetAt(global.toPoint()), second);
    QWheelEvent wheel(QPointF(local), global, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(second, &wheel);
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(wheels, 1);
}

// A setting of the system clock announces the date variables at once.
TEST(MainWindowMessages, ClockChangeAnnouncesTheDate)
{
    TRunningWindow w;
    auto* watch = w.form->findChild<TClockChangeWatch*>();
    ASSERT_NE(watch, nullptr);
    emit watch->ClockChanged();
    EXPECT_EQ(w.announced,
        (QStringList { "[DATESHORT]", "[DATELONG]", "[MONTH]", "[MONTHNUM]", "[DAY]", "[DAYNUM]", "[YEAR]" }));
}
