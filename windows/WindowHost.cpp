#include "windows/WindowHost.h"

namespace {

TWindowHost* Installed = nullptr;

} // namespace

TWindowHost& WindowHost()
{
    static TWindowHost none;
    return Installed ? *Installed : none;
}

void SetWindowHost(TWindowHost* Host)
{
    Installed = Host;
}
