/*
 * Keeps the one installed host pointer and, while none is set, answers with a shared default that
 * does nothing.
 */
#include "objects/ObjectHost.h"

namespace {

TObjectHost* Installed = nullptr;

} // namespace

QPrinter* TObjectHost::PrinterToUse(QString& Error)
{
    Error = QStringLiteral("No printer is installed.");
    return nullptr;
}

TObjectHost& ObjectHost()
{
    static TObjectHost none;
    return Installed ? *Installed : none;
}

void SetObjectHost(TObjectHost* Host)
{
    Installed = Host;
}
