/*
 * Gives the interpreter a host to talk to whether or not a main window exists. ScriptHost()
 * returns the installed host or a static plain TScriptHost, so callers get a usable reference and
 * need no null test. The base class answers kept here are those that need shared state or other
 * modules, such as the internet flags and the plug-in calls.
 */
#include "script/ScriptHost.h"

#include "base/StringTable.h"
#include "platform/KeyState.h"
#include "script/LegacyPlugIns.h"
#include "script/ModernPluginRegistry.h"
#include "script/SpecialVars.h"
#include "script/Vars.h"
#include "platform/UserFolders.h"

#include <QWidget>

namespace {

TScriptHost* Installed = nullptr;

// The state of internet actions without a main window.
struct TLocalInternetState {
    bool HTTPBusy = false, HTTPShowProgress = false, SendingEMail = false, SMTPServerSetManually = false;
    QString SMTPServerName;
} LocalInternet;

} // namespace

bool TScriptHost::EscapePending()
{
    return EscapeKeyIsDown();
}

TInternetState TScriptHost::InternetState()
{
    // The pointers lead to static storage, so what one caller writes through them is seen by the
    // next.
    return { &LocalInternet.HTTPBusy, &LocalInternet.HTTPShowProgress, &LocalInternet.SendingEMail,
        &LocalInternet.SMTPServerName, &LocalInternet.SMTPServerSetManually };
}

QString TScriptHost::CommandLine()
{
    return UserFolders::ExecutablePath();
}

void TScriptHost::ResizeMainWindow(QSize ClientSize)
{
    if (QWidget* window = MainWindow())
        window->resize(ClientSize);
}

TPlugInCall TScriptHost::CallPlugInAction(TActionEval& Run, ActionGroupPtr Group, ActionPtr Action,
    const QStringList& Params)
{
    // The leading "::" picks the free function; without it the member would call itself.
    return ::CallPlugInAction(Group, Action, Params);
}

TPlugInCall TScriptHost::ExecuteModernAction(TActionEval& Run, ActionGroupPtr Group, ActionPtr Action,
    const QStringList& Params, QString& ErrorText)
{
    // A group without a modern plug-in object is reported as not available, which callers can tell
    // from a command that ran and failed.
    if (!Group || !Group->ModernPluginObject)
        return TPlugInCall::NotAvailable;
    return ::ExecuteModernAction(Group, Action, Params, ErrorText) ? TPlugInCall::Done : TPlugInCall::Failed;
}

void ShowPubAlert(const QString& Text)
{
    TScriptHost& host = ScriptHost();
    // A publication without its own texts gets the application title and the numbered standard
    // text.
    const QString title = host.LanguageText(5).isEmpty() ? ApplicationTitle : host.LanguageText(5);
    const QString ok = host.LanguageText(LE_Ok).isEmpty() ? LoadNumberedText(202) : host.LanguageText(LE_Ok);
    host.AskUser(title, Text, ok, host.AlertBoxImage());
}

TScriptHost& ScriptHost()
{
    static TScriptHost none;
    return Installed ? *Installed : none;
}

void SetScriptHost(TScriptHost* Host)
{
    Installed = Host;
    // Another host has other listeners (and may sit where a freed one was).
    VarListenersChanged();
}
