#include "platform/MediaDevice.h"

#include "platform/EmbeddedModule.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <atomic>
#include <cstdio>

// The media module inside the player's file, and its entry when the module is linked in.
extern "C" const char kavorin_media_module_begin[] __attribute__((weak));
extern "C" const char kavorin_media_module_end[] __attribute__((weak));
extern "C" TMediaDevice* KavorinMediaModule() __attribute__((weak));

namespace {

std::atomic<int> LiveDevices { 0 };

using TNewDevice = TMediaDevice* (*)();

// Qt Multimedia starts with the first device; a module that does not load is said once.
TNewDevice MediaModule()
{
    static const TNewDevice entry = []() -> TNewDevice {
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
