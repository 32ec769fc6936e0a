// The callbacks the player hands to legacy plug-ins and to the debugger library: a test plug-in
// (tests/plugins/FuzzCallbacks.c), loaded as both, calls them with the values of the input
// (variable names and values, interface requests, file names, wide texts) and reports the
// input's rectangles from inside an effect. What the player shows of a reported rectangle must
// lie in the frame.

#include "pictures/ImageEffects.h"
#include "script/ActionManager.h"
#include "script/LegacyPlugIns.h"
#include "script/RT_Debug.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QFileInfo>

#include <cstdlib>

#include <dlfcn.h>

namespace {

using TFeed = void (*)(const uint8_t*, size_t);
using TReplay = void (*)();

struct TModule {
    TFeed Feed = nullptr;
    TReplay Replay = nullptr;
};

// Loaded once: the target's own handle keeps the module, and what it was given, for the process.
const TModule& Module()
{
    static const TModule module = [] {
        TModule m;
        const QString path = QStringLiteral(KAVORIN_FUZZ_CALLBACKS_MODULE);
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            std::abort();
        m.Feed = reinterpret_cast<TFeed>(dlsym(handle, "FuzzFeed"));
        m.Replay = reinterpret_cast<TReplay>(dlsym(handle, "FuzzReplay"));
        ActionGroupPtr group = nullptr;
        if (!m.Feed || !m.Replay || LoadLegacyPlugIn(0, path, group) != LPL_Loaded
            || !StartDebugger(0, 0, 1, QFileInfo(path).absolutePath()))
            std::abort();
        return m;
    }();
    return module;
}

class TCheckedTarget : public TEffectTarget {
public:
    using TEffectTarget::TEffectTarget;
    void Present(const QRect& Changed) override
    {
        if (!Changed.isEmpty() && !Frame().rect().contains(Changed))
            std::abort();
    }
};

} // namespace

KV_FUZZ_TARGET(callbacks)
{
    const TModule& module = Module();
    module.Feed(Data, Size);
    QImage screen(48, 32, QImage::Format_RGB32), page(40, 20, QImage::Format_RGB32);
    screen.fill(Qt::red);
    page.fill(Qt::green);
    TCheckedTarget target(screen);
    RunTransitionEffect(target, QRect(4, 6, 40, 20), nullptr, &page, nullptr, nullptr, QStringLiteral("Fz Replay"),
        QString(), 0);
    module.Replay();
    module.Feed(nullptr, 0);
    fuzz::Settle();
}
