#pragma once
// The command registry's side of modern plug-ins: every package of a folder loaded, each
// plug-in's registered actions turned into the commands of an AGF_Modern group that scripts
// call like built-in ones, plug-in status codes turned into texts, and the host bridge that
// answers the manager's host services (variables, script text, project data, JSON queries,
// control events). The manager and the bridge are made on the first package load and freed
// when the plug-in hosts shut down.

#include "script/ActionManager.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TModernPlugin;
class TModernPluginManager;

// The manager, nullptr before the first package load and after shutdown.
TModernPluginManager* ModernPluginManager();

// Loads every "*.krplugin" folder of Folder in name order, case ignored; how many loaded. A
// package that fails adds "<package folder>=<code>" to Failures and "<package folder>: <why>"
// to Reasons when given.
int LoadModernPlugInFolder(const QString& Folder, QStringList* Failures = nullptr, QStringList* Reasons = nullptr);
// 0 loaded (or already loaded and registered); 4 its name or a command name is taken; 20 it
// could not be loaded or registered; Reason, when given, gets why it did not load.
int LoadModernPlugInPackage(const QString& PackageDirectory, ActionGroupPtr& Group, QString* Reason = nullptr);
// The parameter codes of an action's parameter schema ({"prefixItems": [...], "minItems",
// "maxItems"}); false for a schema that cannot describe a command's parameters.
bool SchemaToParamCodes(const QString& SchemaJson, TActionParamTypeArray& Params, quint8& MinParams,
    quint8& MaxParams);
// Runs a command of an AGF_Modern group with its expanded parameters; false with the text of
// the script error when the plug-in did not complete it. Variables the result names are set.
bool ExecuteModernAction(ActionGroupPtr Group, ActionPtr Action, const QStringList& Params, QString& ErrorText);
// The text of a plug-in status code.
QString ModernPlugInErrorText(int Status);

// The host services as the runtime answers them; Sender is the asking plug-in.
class TModernPluginHostBridge {
public:
    bool GetVariable(TModernPlugin* Sender, const QString& VariableName, QString& Value);
    bool SetVariable(TModernPlugin* Sender, const QString& VariableName, const QString& Value);
    // Runs Script at once as a script of the publication; {"ok":true}, or false with the error.
    bool ExecuteScript(TModernPlugin* Sender, const QString& Script, QString& ResultJson);
    bool QueryJson(TModernPlugin* Sender, const QString& Topic, const QString& RequestJson, QString& ResponseJson);
    bool RaiseCustomControlEvent(TModernPlugin* Sender, const QString& PluginId, const QString& ObjectName,
        const QString& EventId, const QString& EventJson);
    int32_t GetProjectData(TModernPlugin* Sender, uint32_t& SchemaVersion, QString& DocumentJson);
    // Project data is read-only at run time: both answer 5.
    int32_t SetProjectData(TModernPlugin* Sender, uint32_t SchemaVersion, const QString& DocumentJson);
    int32_t DeleteProjectData(TModernPlugin* Sender);
};
