#pragma once
// The legacy plug-in host: loads a plug-in module (script/KavorinLegacyPluginApi.h), gives it
// the host's callbacks, keeps its commands and transition effects in the command registry as
// an AGF_External group, runs its commands, hands it the host events and renders its effects
// for the transition runner. It reaches the player only through the script host. GUI thread.

#include "script/ActionManager.h"
#include "script/ScriptHost.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Results of LoadLegacyPlugIn (6 is the library's digest check, 20 and 21 the modern host's).
enum TLegacyPlugInLoad : int {
    LPL_Loaded = 0,
    LPL_NoFile = 1,
    LPL_NotAPlugIn = 2,
    LPL_AlreadyInstalled = 3,
    LPL_NameConflict = 4,
    LPL_LoadFailed = 5,
    LPL_DigestMismatch = 6,
    LPL_ModernLoadFailed = 20,
    LPL_ModernDuplicate = 21,
};

// Loads the module at FileName (made absolute) as a legacy plug-in; Group is the new group
// when the result is 0, else nil and nothing stays loaded. Every loaded module goes when its
// group is freed.
int LoadLegacyPlugIn(quintptr MainWindow, const QString& FileName, ActionGroupPtr& Group);
// The file name, a carriage return and the text of Code.
QString PlugInLoadErrorText(const QString& FileName, int Code);
// Shows PlugInLoadErrorText in the publication's alert.
void ReportPlugInLoadError(const QString& FileName, int Code);

// Runs a command of a legacy plug-in's group with its expanded parameters.
TPlugInCall CallPlugInAction(ActionGroupPtr Group, ActionPtr Action, const QStringList& Params);
// The interface requests of legacy plug-ins and of the debugger library: Text holds the
// request's argument, freed here, and takes the answer (malloc'd) when the result is true.
uint8_t PlugInInterfaceAccess(int32_t Code, char** Text);
// Host event MsgCode to every legacy plug-in that takes events, in registry order.
void SendPlugInMessage(qint32 MsgCode, qint32 Reserved = 0);
