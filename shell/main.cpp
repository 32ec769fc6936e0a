// The program's entry: the start mode from the executable's name and switches, then either a
// screen-saver service without a main window, or the main window and its message loop.

#include "base/Global.h"
#include "base/VelloraPalette.h"
#include "platform/CodePages.h"
#include "platform/FontSubstitutes.h"
#include "platform/UserFolders.h"
#include "platform/XDesktop.h"
#include "script/ActionManager.h"
#include "shell/RT_Main.h"
#include "shell/RT_SS.h"
#include "windows/MediaTones.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = { -1, -1 };

// Termination requests received and taken up by the message loop; the watchdog wakes on each.
std::atomic<unsigned> TerminationRequests { 0 }, TerminationsTaken { 0 };
sem_t WatchdogWake;

// How long the message loop has to take up a termination request. A loop that does not (a
// plug-in call or a command that never returns holds the GUI thread) cannot close the window,
// so the process ends without it: no exit script or close handling runs, nothing the
// publication had not written yet is saved, and the exit code is 143.
constexpr auto TerminationGrace = std::chrono::seconds(5);

void OnTerminationSignal(int)
{
    // Only async-signal-safe work here: the message loop reads the byte and closes the window.
    // The request is counted before its byte is written, so that the loop that reads the byte
    // has counted it as taken.
    TerminationRequests.fetch_add(1);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(SignalPipe[1], &byte, 1);
    sem_post(&WatchdogWake);
}

[[noreturn]] void Watchdog()
{
    for (;;) {
        while (sem_wait(&WatchdogWake) != 0) {
        }
        const unsigned request = TerminationRequests.load();
        const auto deadline = std::chrono::steady_clock::now() + TerminationGrace;
        while (TerminationsTaken.load() < request) {
            if (std::chrono::steady_clock::now() >= deadline) {
                static const char text[] = "The player did not answer the termination request and ends without closing.\n";
                [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
                _exit(128 + SIGTERM);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

// SIGTERM and SIGINT end the session the way a system shutdown does: through the main
// window's close, so that its close query and destruction run and the exit code holds.
bool InstallTerminationSignals()
{
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0 || sem_init(&WatchdogWake, 0, 0) != 0)
        return false;
    std::thread(Watchdog).detach();
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

// On a Wayland desktop Qt would choose Wayland, where a program can neither place its own
// windows nor send keys: the player runs on X11 through the X server beside it (XWayland)
// whenever one answers, unless the user chose a platform (QT_QPA_PLATFORM).
void ChooseWindowSystem()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && XDesktop::Available())
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace

int main(int argc, char* argv[])
{
    // A write past the file-size limit fails with EFBIG, which the writer reports to the
    // script; the signal's default would end the player instead.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 0; i < argc; ++i)
        ProgramArguments << QString::fromLocal8Bit(argv[i]);
    ChooseWindowSystem();
    // The application object gets the program's name alone: Qt would take its own options
    // (-platform, -style, -reverse, ...) out of the publication's parameters, or abort on them.
    // The reader's code pages are chosen once, before any text is read (a setting that cannot be
    // followed is reported here).
    CodePages::SystemPages();
    int qtArgc = 1;
    char* qtArgv[] = { argv[0], nullptr };
    DetectScreenSaverRun(UserFolders::ExecutablePath(), ProgramArguments.mid(1));
    TraceLine(QStringLiteral("mode=%1 parent=%2").arg(ScreenSaverMode).arg(ScreenSaverParentWindow));

    if (ScreenSaverMode == 5 && ScreenSaverParentWindow != 0) {
        ChangeScreenSaverPassword();
        return 0;
    }
    if (ScreenSaverMode == 4 && ScreenSaverParentWindow != 0) {
        QGuiApplication app(qtArgc, qtArgv);
        RunScreenSaverPreview();
        return 0;
    }

    const bool signalsInstalled = InstallTerminationSignals();
    QApplication app(qtArgc, qtArgv);
    InstallWindowsFontSubstitutes();
    // The main window's close ends the loop, whatever other windows are open.
    QApplication::setQuitOnLastWindowClosed(false);
    InitVelloraPalette();
    InstallMediaTones();
    RegisterBuiltinCommands();
    {
        // Listening starts before the window: its start may wait in a box (a start error, the
        // start password), and the signal must end the player there too.
        TWorkForm* started = nullptr;
        std::unique_ptr<QSocketNotifier> notifier;
        if (signalsInstalled) {
            notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [&started] {
                char bytes[16];
                while (read(SignalPipe[0], bytes, sizeof(bytes)) > 0) {
                }
                TerminationsTaken.store(TerminationRequests.load());
                if (started) {
                    started->EndSession();
                    return;
                }
                ApplicationTerminate();
                if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    box->reject();
            });
        }
        TWorkForm form;
        started = &form;
        if (!ApplicationTerminated()) {
            if (ApplicationShowMainForm)
                form.show();
            RunMessageLoop();
        }
    }
    // A screen saver leaves the focus where it found it.
    if (ScreenSaverMode != 0 && SavedForegroundWindow != 0)
        XDesktop::ActivateWindow(SavedForegroundWindow);
    DoneVelloraPalette();
    return ProcessExitCode;
}
