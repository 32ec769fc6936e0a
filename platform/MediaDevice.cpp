#include "platform/MediaDevice.h"

#include "platform/EmbeddedModule.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <atomic>
#include <cstdio>

#include <unistd.h>

// The media module inside the player's file, and its entry when the module is linked in.
extern "C" const char kavorin_media_module_begin[] __attribute__((weak));
extern "C" const char kavorin_media_module_end[] __attribute__((weak));
extern "C" TMediaDevice* KavorinMediaModule() __attribute__((weak));

namespace {

std::atomic<int> LiveDevices { 0 };

using TNewDevice = TMediaDevice* (*)();

// A PulseAudio or PipeWire server where their clients look for one, or a PCM playback
// device of a sound card.
bool FindAudioOutput()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    QStringList runtimeDirs { QStringLiteral("/run/user/%1").arg(getuid()) };
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        runtimeDirs.prepend(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    for (const QString& dir : runtimeDirs)
        if (QFileInfo::exists(dir + QLatin1String("/pulse/native")) || QFileInfo::exists(dir + QLatin1String("/pipewire-0")))
            return true;
    if (QFileInfo::exists(QStringLiteral("/var/run/pulse/native")))
        return true;
    return !QDir(QStringLiteral("/dev/snd")).entryList({ QStringLiteral("pcmC*p") }, QDir::System).isEmpty();
}

// Without an output GStreamer's automatic sink tries each real one for each sound, and each
// warns; ranked out, the first choice is its silent sink, which keeps the sound's time. The
// user's own ranks follow ours and so win.
void RankOutRealAudioSinks()
{
    QByteArray ranks("pulsesink:NONE,pipewiresink:NONE,alsasink:NONE,openalsink:NONE,oss4sink:NONE,osssink:NONE,"
                     "jackaudiosink:NONE,fakeaudiosink:PRIMARY");
    const QByteArray own = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (!own.isEmpty())
        ranks += ',' + own;
    qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
}

// Qt Multimedia starts with the first device; a module that does not load is said once.
TNewDevice MediaModule()
{
    static const TNewDevice entry = []() -> TNewDevice {
        AudioOutputPresent();
        QString error;
        const TNewDevice loaded = EmbeddedModuleEntry<TNewDevice>(KavorinMediaModule, "kavorin_media",
            kavorin_media_module_begin, kavorin_media_module_end, "KavorinMediaModule", error);
        if (!loaded)
            std::fprintf(stderr, "KavorinWin: media cannot be played: %s\n", qPrintable(error));
        return loaded;
    }();
    return entry;
}

} // namespace

std::function<std::unique_ptr<TMediaDevice>()> MediaDeviceFactory;

bool AudioOutputPresent()
{
    static const bool present = [] {
        const bool found = FindAudioOutput();
        if (!found) {
            std::fprintf(stderr, "KavorinWin: there is no audio output (no sound server and no sound card): "
                                 "sounds and videos play silently\n");
            RankOutRealAudioSinks();
        }
        return found;
    }();
    return present;
}

TMediaDevice::TMediaDevice()
{
    LiveDevices.fetch_add(1);
}

TMediaDevice::~TMediaDevice()
{
    LiveDevices.fetch_sub(1);
}

int LiveMediaDevices()
{
    return LiveDevices.load();
}

std::unique_ptr<TMediaDevice> CreateMediaDevice()
{
    if (MediaDeviceFactory)
        return MediaDeviceFactory();
    const TNewDevice create = MediaModule();
    return std::unique_ptr<TMediaDevice>(create ? create() : nullptr);
}

QWidget* OpenOwnVideoWindow(TMediaDevice& Device, const QString& Title)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(Title);
    window->setAutoFillBackground(true);
    window->setPalette(QPalette(Qt::black));
    const QSize natural = Device.NaturalSize();
    window->resize(natural.isEmpty() ? QSize(320, 240) : natural);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    Device.SetDisplayRect(QRect());
    Device.SetDisplay(window);
    window->show();
    return window;
}
