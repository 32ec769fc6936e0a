/*
 * Holds one unowned host pointer; a default-constructed static host answers while it is null.
 */
#include "commands/CommandHost.h"

namespace {

TCommandHost* Installed = nullptr;

} // namespace

TCommandHost& CommandHost()
{
    static TCommandHost none;
    return Installed ? *Installed : none;
}

void SetCommandHost(TCommandHost* Host)
{
    Installed = Host;
}
