// The program's entry: the start mode from the executable's name and switches, then either a
// screen-saver service without a main window, or the main window and its message loop.

#include "base/Global.h"
#include "base/VelloraPalette.h"
#include "platform/FontSubstitutes.h"
#include "platform/UserFolders.h"
#include "script/ActionManager.h"
#include "shell/RT_Main.h"
#include "shell/RT_SS.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = { -1, -1 };

void OnTerminationSignal(int)
{
    // Only async-signal-safe work here: the message loop reads the byte and closes the window.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(SignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the session the way a system shutdown does: through the main
// window's close, so that its close query and destruction run and the exit code holds.
bool InstallTerminationSignals()
{
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A write past the file-size limit fails with EFBIG, which the writer reports to the
    // script; the signal's default would end the player instead.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 0; i < argc; ++i)
        ProgramArguments << QString::fromLocal8Bit(argv[i]);
    // The application object gets the program's name alone: Qt would take its own options
    // (-platform, -style, -reverse, ...) out of the publication's parameters, or abort on them.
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
    RegisterBuiltinCommands();
    {
        TWorkForm form;
        std::unique_ptr<QSocketNotifier> notifier;
        if (signalsInstalled) {
            notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &form, [&form] {
                char bytes[16];
                while (read(SignalPipe[0], bytes, sizeof(bytes)) > 0) {
                }
                form.close();
            });
        }
        if (!ApplicationTerminated()) {
            if (ApplicationShowMainForm)
                form.show();
            QApplication::exec();
        }
    }
    DoneVelloraPalette();
    return ProcessExitCode;
}
