// The player on a Wayland desktop: weston's headless compositor, started here, with the X
// server the test runs under beside it (as XWayland stands beside a Wayland session) and
// without one. The player chooses X11 when an X server answers; on Wayland alone the
// commands that need X11 say so in LastError.

#include "platform/DdeServer.h"
#include "platform/XDesktop.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString Socket = QStringLiteral("kavorin-wayland-test");

QByteArray Png()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Weston's headless compositor on its own socket in the runtime folder; ended with the test.
class TCompositor {
public:
    bool Start()
    {
        FProcess.start(QStandardPaths::findExecutable(QStringLiteral("weston")),
            { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + Socket,
                QStringLiteral("--idle-time=0"), QStringLiteral("--no-config") });
        const QString path = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(Socket);
        const QDeadlineTimer deadline(testsupport::HangBoundMs);
        while (!QFile::exists(path)) {
            if (deadline.hasExpired() || FProcess.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    ~TCompositor()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }

private:
    QProcess FProcess;
};

// The publication's player as a Wayland session starts it: no platform chosen, the
// compositor named, and the X server beside it or not.
class TWaylandPlayer {
public:
    TWaylandPlayer(const QString& Pub, bool WithX)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("KAVORIN_TRACE"), QStringLiteral("1"));
        if (!WithX)
            env.remove(QStringLiteral("DISPLAY"));
        FProcess.setProcessEnvironment(env);
        FProcess.start(Pub, {});
    }
    ~TWaylandPlayer()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    bool WaitShown()
    {
        const QDeadlineTimer deadline(testsupport::HangBoundMs);
        while (!FOutput.contains("shown")) {
            if (deadline.hasExpired() || FProcess.state() == QProcess::NotRunning)
                return false;
            FProcess.waitForReadyRead(100);
            FOutput += FProcess.readAllStandardOutput();
        }
        return true;
    }
    // Runs the lines in the player; the answer of its last bracketed line.
    std::string Run(const QString& Macro)
    {
        QString answer, error;
        EXPECT_TRUE(DdeExecute(QStringLiteral("wayland"), QStringLiteral("VELLORADDESERVER"), Macro, answer, error, 10000))
            << error.toStdString();
        return answer.toStdString();
    }
    qint64 Pid() const { return FProcess.processId(); }
    QByteArray Errors() { return FProcess.readAllStandardError(); }

private:
    QProcess FProcess;
    QByteArray FOutput;
};

QString WaylandPublication(const testsupport::TempDir& Dir)
{
    testsupport::PublicationBuilder builder;
    // Errors go to LastError alone: no box waits for a press.
    builder.realPlayer().publication("TITLE=Wayland\nSCREENWIDTH=300\nSCREENHEIGHT=200\nSHOWERRORS=No\nNEWPAGE=One\n"
                                     "OBJECTTYPE=9\nNAME=Field\nX=10\nY=10\nW=200\nH=24\nVARNAME=[Typed]\n");
    builder.addImage(QStringLiteral("pic.png"), Png(), 30, 20, false);
    return builder.writeTo(Dir.file(QStringLiteral("wayland")));
}

} // namespace

TEST(WaylandSession, TheXServerBesideIsChosenAndWaylandAloneSaysWhatNeedsX11)
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        GTEST_SKIP() << "needs weston";
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so")))
        GTEST_SKIP() << "needs Qt's Wayland platform (qt6-wayland)";
    if (!XDesktop::Available())
        GTEST_SKIP() << "needs an X server beside the compositor";
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    const QString pub = WaylandPublication(dir);
    TCompositor compositor;
    ASSERT_TRUE(compositor.Start());

    {
        // With the X server: keys reach the player's own field, a floating window stands at its X, Y.
        TWaylandPlayer player(pub, true);
        ASSERT_TRUE(player.WaitShown()) << player.Errors().constData();
        EXPECT_EQ(player.Run(QStringLiteral("FocusObject \"Field\"\nSendKeys \"\" \"abc\"\n[LastError]")), "");
        const QDeadlineTimer deadline(testsupport::HangBoundMs);
        std::string typed;
        while ((typed = player.Run(QStringLiteral("[Typed]"))) != "abc" && !deadline.hasExpired())
            QThread::msleep(50);
        EXPECT_EQ(typed, "abc");

        // X and Y count from the page's corner, the main window's client corner here.
        player.Run(QStringLiteral("ImageWindow \"Pic\", \"120\", \"80\", \"pic.png\""));
        QRect main, placed;
        const QDeadlineTimer shown(testsupport::HangBoundMs);
        while ((main.isNull() || placed.topLeft() != main.topLeft() + QPoint(120, 80)) && !shown.hasExpired()) {
            for (const TXWindow window : XDesktop::ProcessWindows(player.Pid())) {
                const QString title = XDesktop::WindowTitle(window);
                if (title == u"Pic" && XDesktop::WindowShown(window))
                    XDesktop::WindowRect(window, placed);
                else if (title == u"Wayland" && XDesktop::WindowShown(window))
                    XDesktop::WindowRect(window, main);
            }
            QThread::msleep(50);
        }
        ASSERT_FALSE(main.isNull());
        EXPECT_EQ(placed.topLeft(), main.topLeft() + QPoint(120, 80));
    }
    {
        // Wayland alone: the command says that it needs X11, nothing is typed.
        TWaylandPlayer player(pub, false);
        ASSERT_TRUE(player.WaitShown()) << player.Errors().constData();
        EXPECT_EQ(player.Run(QStringLiteral("FocusObject \"Field\"\nSendKeys \"\" \"abc\"\n[LastError]")),
            "This command needs an X11 session.");
        EXPECT_EQ(player.Run(QStringLiteral("[Typed]")), "");
        EXPECT_EQ(player.Run(QStringLiteral("SetWindowPos \"nosuchprogram\" \"1\" \"2\" \"3\" \"4\"\n[LastError]")),
            "This command needs an X11 session.");
    }
}
