/*
 * Answers whether the network is up by calling the network module's entry, which is looked up on
 * the first call and kept, whether or not that succeeded.
 */
#include "platform/NetworkState.h"

#include "platform/EmbeddedModule.h"

// The network module inside the player's file, and its entry when the module is linked in.
extern "C" const char kavorin_network_module_begin[] __attribute__((weak));
extern "C" const char kavorin_network_module_end[] __attribute__((weak));
extern "C" bool KavorinNetworkModule() __attribute__((weak));

bool NetworkConnected(QString& Error)
{
    using TEntry = bool (*)();
    // Keeps the reason for a failed load, since the lookup runs once but every call must report
    // it.
    static QString failure;
    static const TEntry entry = []() -> TEntry {
        QString error;
        const TEntry loaded = EmbeddedModuleEntry<TEntry>(KavorinNetworkModule, "kavorin_network",
            kavorin_network_module_begin, kavorin_network_module_end, "KavorinNetworkModule", error);
        if (!loaded)
            failure = QStringLiteral("The network library cannot be loaded: %1").arg(error);
        return loaded;
    }();
    // Also empties Error after a good load, so false with an empty Error means "not connected".
    Error = failure;
    return entry && entry();
}
