#include "script/ScriptHost.h"

#include "platform/KeyState.h"
#include "platform/UserFolders.h"

namespace {

TScriptHost* Installed = nullptr;

} // namespace

bool TScriptHost::EscapePending()
{
    return EscapeKeyIsDown();
}

QString TScriptHost::CommandLine()
{
    return UserFolders::ExecutablePath();
}

TScriptHost& ScriptHost()
{
    static TScriptHost none;
    return Installed ? *Installed : none;
}

void SetScriptHost(TScriptHost* Host)
{
    Installed = Host;
}
