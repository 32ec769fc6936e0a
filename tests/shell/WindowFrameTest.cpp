// The main window's frame as the X server and a window manager see it (under Xvfb, with and
// without openbox): the size and Motif hints of a window without a sizing frame, a start
// position reckoned with the frame the window manager adds, and the window hidden out of the
// screen's corner off the task bar.

#include "shell/RT_Main.h"

#include "platform/XDesktop.h"
#include "tests/shell/PlayerSession.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct TFramedWindow {
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    // The test executable holds no publication: the window's start shows its start error,
    // which on X waits for a press.
    testsupport::DialogAnswers startError;
    std::unique_ptr<TWorkForm> form;

    explicit TFramedWindow(const QByteArray& Text, bool Show = true)
    {
        testsupport::PublicationBuilder builder;
        builder.realPlayer().publication("TITLE=Framed\nNEWPAGE=One\n" + Text);
        form = std::make_unique<TWorkForm>();
        form->LoadExternalPub(builder.writeTo(dir.file(QStringLiteral("pub"))), true, true);
        if (Show)
            ShowStarted();
    }
    void ShowStarted()
    {
        form->show();
        form->FormPaint();
    }
    TXWindow Window() const { return TXWindow(form->winId()); }
};

// A connection of the test's own, for reading what the window asks of the window manager.
struct TX {
    Display* display = XOpenDisplay(nullptr);
    ~TX() { XCloseDisplay(display); }

    std::vector<long> Property(TXWindow Window, const char* Name, Atom Type)
    {
        std::vector<long> out;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, Window, XInternAtom(display, Name, False), 0, 64, False, Type, &actual, &format,
                &count, &after, &data)
                == Success
            && data && format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data)
            XFree(data);
        return out;
    }
    // The smallest and largest size of the window's size hints.
    std::pair<QSize, QSize> SizeLimits(TXWindow Window)
    {
        XSizeHints hints {};
        long supplied = 0;
        XGetWMNormalHints(display, Window, &hints, &supplied);
        return { (hints.flags & PMinSize) ? QSize(hints.min_width, hints.min_height) : QSize(),
            (hints.flags & PMaxSize) ? QSize(hints.max_width, hints.max_height) : QSize() };
    }
};

bool WaitFor(const std::function<bool()>& Done)
{
    const QDeadlineTimer deadline(testsupport::HangBoundMs);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Motif's resize function and resize-handle decoration bits.
constexpr long MotifResize = 2;
constexpr long MotifResizeHandle = 4;

class WindowFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb" || !XDesktop::Available())
            GTEST_SKIP() << "needs an X server";
    }
    // Starts openbox; false when it is missing or another window manager runs.
    bool StartWindowManager()
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty() || XDesktop::WindowManagerRuns())
            return false;
        FManager.start(openbox, { QStringLiteral("--sm-disable") });
        return WaitFor([] { return XDesktop::WindowManagerRuns(); });
    }
    void TearDown() override
    {
        if (FManager.state() == QProcess::NotRunning)
            return;
        FManager.terminate();
        FManager.waitForFinished(5000);
        WaitFor([] { return !XDesktop::WindowManagerRuns(); });
    }
    QProcess FManager;
};

} // namespace

TEST_F(WindowFrame, WithoutASizingFrameTheWindowAsksForOneSizeAndNoResizing)
{
    TX x;
    const struct {
        int props;
        bool fixed, motif;
    } cases[] = {
        { 1 + 4 + 8 + 16, true, true },   // a title and buttons, no sizing frame
        { 1 + 4 + 8 + 32, false, true },  // a maximise box: one may maximise it, not size it
        { 1 + 2 + 4 + 8 + 16, false, false },
    };
    for (const auto& c : cases) {
        TFramedWindow w("SCREENWIDTH=200\nSCREENHEIGHT=100\nWINDOWPROPS=" + QByteArray::number(c.props) + "\n");
        ASSERT_TRUE(WaitFor([&] { return XDesktop::WindowShown(w.Window()); }));
        const auto [minimum, maximum] = x.SizeLimits(w.Window());
        EXPECT_EQ(minimum == QSize(200, 100) && maximum == QSize(200, 100), c.fixed) << c.props;
        const std::vector<long> motif = x.Property(w.Window(), "_MOTIF_WM_HINTS", AnyPropertyType);
        ASSERT_GE(motif.size(), 3u) << c.props;
        EXPECT_EQ(!(motif[1] & MotifResize) && !(motif[2] & MotifResizeHandle), c.motif) << c.props;
    }
}

// The configuration of a screen saver belongs to the window it was opened from: that window
// takes no input while it is open, and has the focus again when the player ends.
TEST_F(WindowFrame, TheScreenSaverConfigurationKeepsAndGivesBackTheWindowInFront)
{
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    QProcess probe;
    probe.start(QStringLiteral(KAVORIN_XPROBE_PATH), { dir.file(QStringLiteral("probe.log")) });
    TXWindow front = 0;
    ASSERT_TRUE(WaitFor([&] {
        const QList<TXWindow> windows = XDesktop::ProcessWindows(probe.processId());
        front = windows.isEmpty() ? 0 : windows.first();
        return front && XDesktop::WindowShown(front) && XDesktop::ActivateWindow(front);
    })) << "probe window " << front << " state " << int(probe.state());
    TX x;
    const auto input = [&x, front] {
        XWMHints* hints = XGetWMHints(x.display, front);
        const bool takes = !hints || !(hints->flags & InputHint) || hints->input;
        if (hints)
            XFree(hints);
        return takes;
    };

    const QString saver = shelltest::WritePublication(dir, QStringLiteral("saver.scr"), "TITLE=Saver\nNEWPAGE=Config\n");
    QMap<QString, QString> env = shelltest::TraceEnvironment(folders);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    {
        shelltest::PlayerSession player(saver, { QStringLiteral("/c") }, env);
        ASSERT_TRUE(player.WaitForOutput("shown"));
        EXPECT_TRUE(WaitFor([&] { return !input(); })) << "the window in front waits for the configuration";
        const testsupport::ProcessResult result = player.Terminate();
        EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
    }
    EXPECT_TRUE(input());
    EXPECT_EQ(XDesktop::ActiveWindow(), front);
    probe.kill();
    probe.waitForFinished(5000);
}

TEST_F(WindowFrame, UnderAWindowManagerTheFrameStaysInsideTheWorkAreaAndKeepsItsSize)
{
    if (!StartWindowManager())
        GTEST_SKIP() << "needs openbox and no other window manager";
    const QRect area = XDesktop::WorkArea();
    // Placed before it is first shown, as at the start (another publication loaded into the
    // window keeps the window's place).
    TFramedWindow w("SCREENWIDTH=200\nSCREENHEIGHT=100\nWINDOWPROPS=13\n", false);
    w.form->PubWindowStartPos = WP_LowerRight;
    w.form->SetScreenSize(200, 100);
    w.ShowStarted();
    QRect outer;
    ASSERT_TRUE(WaitFor([&] {
        return XDesktop::WindowShown(w.Window()) && XDesktop::OuterRect(w.Window(), outer) && outer.size() != QSize(200, 100);
    }));
    // The lower right corner: the frame's corner is the work area's.
    EXPECT_EQ(outer.bottomRight(), area.bottomRight()) << outer.x() << "," << outer.y();

    // The window manager keeps the size another client asks for.
    QRect inner;
    ASSERT_TRUE(XDesktop::WindowRect(w.Window(), inner));
    XDesktop::MoveOuter(w.Window(), QRect(outer.topLeft(), outer.size() + QSize(80, 60)));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    QRect after;
    ASSERT_TRUE(XDesktop::WindowRect(w.Window(), after));
    EXPECT_EQ(after.size(), inner.size());
    EXPECT_EQ(w.form->size(), QSize(200, 100));

    // Hidden out of the corner: off the task bar and the pager.
    TFramedWindow hidden("SCREENWIDTH=200\nSCREENHEIGHT=100\n", false);
    hidden.form->PubWindowStartPos = WP_OutLeftHidden;
    hidden.form->SetScreenSize(200, 100);
    hidden.ShowStarted();
    TX x;
    const Atom skip = XInternAtom(x.display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<long> state = x.Property(hidden.Window(), "_NET_WM_STATE", XA_ATOM);
        return std::find(state.begin(), state.end(), long(skip)) != state.end();
    }));
}
