// The network state from Qt Network: the network module of the player (platform/NetworkState.h).

#include <QNetworkInformation>
#include <QNetworkInterface>

namespace {

// Without a network-state service, any interface that is up with an address counts.
bool AnyInterfaceUp()
{
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning)
            && !(flags & QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty())
            return true;
    }
    return false;
}

} // namespace

extern "C" bool KavorinNetworkModule()
{
    // Looked for once: on a machine without a network-state service every search for one
    // scans Qt's plug-ins again, which a loop of transfers would pay for each time.
    static const bool searched = [] {
        if (!QNetworkInformation::instance())
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        return true;
    }();
    Q_UNUSED(searched);
    if (QNetworkInformation* info = QNetworkInformation::instance()) {
        switch (info->reachability()) {
        case QNetworkInformation::Reachability::Disconnected: return false;
        case QNetworkInformation::Reachability::Unknown: break;
        default: return true;
        }
    }
    return AnyInterfaceUp();
}
