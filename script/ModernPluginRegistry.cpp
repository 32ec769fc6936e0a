/*
 * Turns modern plug-in packages into action groups of the program and answers the calls that
 * plug-ins make back into it. A load asks the manager for the plug-in, builds a group with one
 * command per action, and translates each action's JSON parameter schema into the parameter codes
 * the command table uses. Running such a command sends its parameters to the plug-in as JSON and
 * writes the variables of the reply back. In the other direction the manager's callbacks lead to
 * the bridge, which reads and sets variables, runs scripts and answers queries from the manager
 * and the script host. One manager and one bridge, made at the first package load, serve all of
 * this until shutdown.
 */
#include "script/ModernPluginRegistry.h"

#include "script/ActionEvaluator.h"
#include "script/ModernPluginManager.h"
#include "script/PluginJson.h"
#include "script/ScriptHost.h"
#include "script/VelLocalizationCatalog.h"
#include "script/Vars.h"

#include <QDir>

#include <algorithm>
#include <memory>

namespace {

// Null before the first package load and again after shutdown, so code that can run outside that
// span tests it first.
std::unique_ptr<TModernPluginManager> Manager;
std::unique_ptr<TModernPluginHostBridge> Bridge;

// JSON as the plug-ins get it: every character below 32 and above 127 escaped.
QString JsonText(const TPluginJson& Value)
{
    // No indentation, so the text is one line. Bytes that are not valid UTF-8 are replaced;
    // without that handler dump would throw on them.
    return QString::fromStdString(Value.dump(-1, ' ', true, TPluginJson::error_handler_t::replace));
}

bool LessNoCase(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) < 0;
}

void ShutdownModernPlugIns()
{
    // The manager goes first because its callbacks hold a plain pointer to the bridge. In the
    // other order, a callback made while plug-ins unload would reach a destroyed object.
    Manager.reset();
    Bridge.reset();
}

void CreateManager()
{
    Manager = std::make_unique<TModernPluginManager>();
    Bridge = std::make_unique<TModernPluginHostBridge>();
    // The callbacks capture this plain pointer, not the owner, so the bridge has to outlive the
    // manager. A new callback should follow the same pattern.
    TModernPluginHostBridge* bridge = Bridge.get();
    Manager->FOnGetVariable = [bridge](TModernPlugin* Sender, const QString& Name, QString& Value) {
        return bridge->GetVariable(Sender, Name, Value);
    };
    Manager->FOnSetVariable = [bridge](TModernPlugin* Sender, const QString& Name, const QString& Value) {
        return bridge->SetVariable(Sender, Name, Value);
    };
    Manager->FOnExecuteScript = [bridge](TModernPlugin* Sender, const QString& Script, QString& Result) {
        return bridge->ExecuteScript(Sender, Script, Result);
    };
    Manager->FOnQueryJson = [bridge](TModernPlugin* Sender, const QString& Topic, const QString& Request,
                                QString& Response) { return bridge->QueryJson(Sender, Topic, Request, Response); };
    Manager->FOnRaiseCustomControlEvent = [bridge](TModernPlugin* Sender, const QString& PluginId,
                                              const QString& ObjectName, const QString& EventId,
                                              const QString& EventJson) {
        return bridge->RaiseCustomControlEvent(Sender, PluginId, ObjectName, EventId, EventJson);
    };
    Manager->FOnGetProjectData = [bridge](TModernPlugin* Sender, uint32_t& Version, QString& Document) {
        return bridge->GetProjectData(Sender, Version, Document);
    };
    Manager->FOnSetProjectData = [bridge](TModernPlugin* Sender, uint32_t Version, const QString& Document) {
        return bridge->SetProjectData(Sender, Version, Document);
    };
    Manager->FOnDeleteProjectData = [bridge](TModernPlugin* Sender) { return bridge->DeleteProjectData(Sender); };
}

// A modern group that goes takes its plug-in with it; shutdown takes the manager.
void InstallRegistryHooks()
{
    // Runs when a modern group is freed. The test for the manager matters because the hook stays
    // installed after shutdown, when there is nothing left to unload from.
    UnloadModernPlugInHook = [](ActionGroupPtr Group) {
        if (Manager)
            Manager->UnloadPlugin(Group->ModernPluginObject);
    };
    ShutdownModernPlugInsHook = ShutdownModernPlugIns;
}

int CountCommands(ActionGroupPtr Group)
{
    int count = 0;
    for (ActionPtr a = Group->Head; a; a = a->Next)
        ++count;
    return count;
}

// Maps a schema's kind name to a parameter code, ignoring case: "FILE" gives 5, and "number" and
// "integer" share 3. A name outside the table, such as "string", gives 1.
quint8 KindCode(const QString& Kind)
{
    static const std::pair<const char*, quint8> codes[] = {
        { "variable", 6 }, { "file", 5 }, { "fileNoExtract", 10 }, { "dataFile", 7 }, { "object", 8 },
        { "menu", 9 }, { "mixed", 4 }, { "spellcheck", 2 }, { "number", 3 }, { "integer", 3 },
    };
    for (const auto& [name, code] : codes)
        if (Kind.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return code;
    return 1;
}

// A JSON integer, or a float with no fraction, in Low..High.
bool ReadCount(const TPluginJson& Value, int Low, int High, int& Result)
{
    double number = 0;
    if (Value.is_number_integer())
        number = double(Value.get<int64_t>());
    else if (Value.is_number_float())
        number = Value.get<double>();
    else
        return false;
    // The cast drops the fraction, so 2.0 passes as 2 while 2.5 differs from its cast value and is
    // refused. Result is written only on success, so the caller's default survives a failure.
    if (number != double(int64_t(number)) || number < Low || number > High)
        return false;
    Result = int(number);
    return true;
}

// A string member of a request object; empty when missing or not a string.
QString RequestString(const TPluginJson& Request, const char* Name)
{
    if (!Request.is_object())
        return QString();
    const auto it = Request.find(Name);
    return it != Request.end() && it->is_string() ? PluginJsonString(*it) : QString();
}

TPluginJson PluginEntry(const TModernPlugin& Plugin, bool WithPublisher)
{
    TPluginJson entry = TPluginJson::object();
    entry["id"] = ToStdUtf8(Plugin.Manifest().Id());
    entry["name"] = ToStdUtf8(Plugin.Manifest().Name());
    entry["version"] = ToStdUtf8(Plugin.Manifest().Version());
    if (WithPublisher)
        entry["publisher"] = ToStdUtf8(Plugin.Manifest().Publisher());
    // The state goes out as the number of its enumeration value, so renumbering that enumeration
    // would change what plug-ins read.
    entry["state"] = int(Plugin.State());
    return entry;
}

} // namespace

// The registry keeps ownership. The result is null before the first package load and after
// shutdown, and a pointer kept across shutdown dangles.
TModernPluginManager* ModernPluginManager()
{
    return Manager.get();
}

// Returns how many packages succeeded, counting those that were already loaded. A package that
// fails is reported and skipped, and the rest are still tried.
int LoadModernPlugInFolder(const QString& Folder, QStringList* Failures, QStringList* Reasons)
{
    const QDir dir(Folder);
    if (Folder.isEmpty() || !dir.exists())
        return 0;
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.endsWith(QLatin1String(".krplugin"), Qt::CaseInsensitive))
            names << name;
    // Sorting fixes the load order, which decides who wins when two packages claim the same name.
    // It also puts names that differ only in case side by side, which std::unique needs: of
    // "A.krplugin" and "a.krplugin" one remains.
    std::sort(names.begin(), names.end(), LessNoCase);
    names.erase(std::unique(names.begin(), names.end(),
                    [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }),
        names.end());
    int loaded = 0;
    for (const QString& name : names) {
        const QString package = dir.filePath(name);
        ActionGroupPtr group = nullptr;
        QString reason;
        const int result = LoadModernPlugInPackage(package, group, &reason);
        if (result == 0) {
            ++loaded;
            continue;
        }
        // One entry has the form "path=code", for example "plugins/a.krplugin=20". The matching
        // entry in Reasons carries the text instead of the code.
        if (Failures)
            *Failures << package + u'=' + QString::number(result);
        if (Reasons)
            *Reasons << package + QStringLiteral(": ") + reason;
    }
    return loaded;
}

// Returns 0 on success, 4 when a group or command name is taken, and 20 for other failures.
// Loading a package whose group already exists succeeds and hands back that group, so repeated
// calls add no second one.
int LoadModernPlugInPackage(const QString& PackageDirectory, ActionGroupPtr& Group, QString* Reason)
{
    Group = nullptr;
    if (!Manager)
        CreateManager();
    InstallRegistryHooks();
    // Set on every call, not only when the manager is made, so a manager from an earlier load also
    // gets the current language.
    Manager->SetActiveLocale(LocalizationLanguage());
    TModernPlugin* plugin = nullptr;
    bool loadedHere = false;
    ActionGroupPtr created = nullptr;
    // Why the package did not load, in the plug-in's log and for the caller.
    const auto tell = [&](const QString& Text) {
        // Has to be called before refuse, which may unload the very plug-in whose log is written
        // here.
        if (Reason)
            *Reason = Text;
        if (plugin && Manager)
            plugin->Log(3, Text);
    };
    // Undoes as much as this call has done. With a group created, freeing it takes the plug-in
    // along; before that, the plug-in is unloaded only if this call loaded it, so one that was
    // already in use stays.
    const auto refuse = [&](int Code) {
        if (created)
            FreeActionGroup(created); // unloads the plug-in with it
        else if (loadedHere && Manager)
            Manager->UnloadPlugin(plugin);
        return Code;
    };
    try {
        plugin = Manager->FindPluginByPackageDirectory(PackageDirectory);
        // A disabled plug-in is resumed rather than loaded again. If that fails it is unloaded and
        // the pointer cleared, which sends control into the fresh load below and keeps tell and
        // refuse off the old object.
        if (plugin && plugin->State() == mpsDisabled && !plugin->Resume()) {
            Manager->UnloadPlugin(plugin);
            plugin = nullptr;
        }
        if (!plugin) {
            QString error;
            if (!Manager->TryLoadPackage(PackageDirectory, plugin, error)) {
                if (Reason)
                    *Reason = error;
                // Returns directly instead of through refuse, as no plug-in was loaded and no
                // group exists yet.
                return 20;
            }
            loadedHere = true;
        }
        const QString name = plugin->Manifest().Name();
        ActionGroupPtr existing = nullptr;
        if (FindGroupByName(name, existing)) {
            // The same name is acceptable only if the group belongs to this very plug-in, which
            // means it was registered before. Any other owner makes it a clash.
            if (existing->Format != AGF_Modern || existing->ModernPluginObject != plugin) {
                tell(QStringLiteral("The plug-in name \"%1\" is already taken.").arg(name));
                return refuse(4);
            }
            existing->Count = CountCommands(existing);
            Group = existing;
            ScriptHost().AnnouncePlugInControls(plugin->Manifest().Id(), true);
            return 0;
        }
        // All command names are checked before the group is created, so a clash cannot leave a
        // group with only some of its commands.
        for (const auto& action : plugin->Actions()) {
            ActionGroupPtr owner = nullptr;
            ActionPtr known = nullptr;
            if (FindCommand(action->FCommandName, owner, known)) {
                tell(QStringLiteral("The command name \"%1\" is already taken.").arg(action->FCommandName));
                return refuse(4);
            }
        }
        created = NewActionGroup(name, plugin->Manifest().ModuleFileName(), 0, AGF_Modern);
        // Set straight after creation because the unload hook reads it: if a later step fails,
        // refuse frees the group and the hook must find the plug-in there.
        created->ModernPluginObject = plugin;
        QStringList categories;
        // Collects each category once, ignoring case and keeping the first spelling met.
        for (const auto& action : plugin->Actions())
            if (std::none_of(categories.begin(), categories.end(),
                    [&](const QString& c) { return c.compare(action->FCategoryId, Qt::CaseInsensitive) == 0; }))
                categories << action->FCategoryId;
        std::sort(categories.begin(), categories.end(), LessNoCase);
        // Ids run on across the sorted categories, and within a category follow the plug-in's own
        // order. With actions a1 in "B", a2 in "A" and a3 in "B", a2 gets 10001, a1 10002 and a3
        // 10003. A new action can therefore shift the ids after it.
        qint32 id = 10001;
        for (const QString& category : categories)
            for (const auto& action : plugin->Actions()) {
                if (action->FCategoryId.compare(category, Qt::CaseInsensitive) != 0)
                    continue;
                TActionParamTypeArray codes {};
                quint8 minParams = 0, maxParams = 0;
                if (!SchemaToParamCodes(action->FParameterSchemaJson, codes, minParams, maxParams)) {
                    tell(QStringLiteral("The parameter schema of action \"%1\" is invalid.").arg(action->FId));
                    return refuse(20);
                }
                ActionPtr row = AddCommand(created, id++, QString(action->FCommandName).remove(u' '),
                    std::span<const quint8>(codes.data(), maxParams), minParams, maxParams);
                // ExecuteModernAction calls the plug-in by this id, not by the command's name or
                // number.
                row->ProviderActionId = action->FId;
            }
        Group = created;
        ScriptHost().AnnouncePlugInControls(plugin->Manifest().Id(), true);
        return 0;
    } catch (const std::exception& e) {
        tell(QString::fromUtf8(e.what()));
        return refuse(20);
    } catch (...) {
        tell(QStringLiteral("The package could not be loaded."));
        return refuse(20);
    }
}

// Reads "prefixItems" as the parameter list, with "minItems" and "maxItems" as limits. Three items
// with "minItems" 1 give 1 to 3 parameters; without "minItems" all three are required. On failure
// both counts stay 0, but Params may be partly filled.
bool SchemaToParamCodes(const QString& SchemaJson, TActionParamTypeArray& Params, quint8& MinParams,
    quint8& MaxParams)
{
    Params.fill(0);
    MinParams = 0;
    MaxParams = 0;
    TPluginJson schema;
    if (!ParsePluginJsonText(SchemaJson, schema) || !schema.is_object())
        return false;
    const auto items = schema.find("prefixItems");
    if (items == schema.end() || !items->is_array() || items->size() > size_t(MaxActionParams))
        return false;
    const int n = int(items->size());
    int minimum = n, maximum = n;
    if (const auto it = schema.find("minItems"); it != schema.end() && !ReadCount(*it, 0, n, minimum))
        return false;
    // The lower bound is the minimum just found. Three items with "maxItems" 2 and no "minItems"
    // are thus refused, since the minimum is still 3.
    if (const auto it = schema.find("maxItems"); it != schema.end() && !ReadCount(*it, minimum, n, maximum))
        return false;
    // Items beyond the maximum get no code and are not checked.
    for (int i = 0; i < maximum; ++i) {
        const TPluginJson& item = (*items)[size_t(i)];
        if (!item.is_object())
            return false;
        QString kind;
        if (const auto k = item.find("kavorinKind"); k != item.end() && k->is_string())
            kind = PluginJsonString(*k);
        // The program's own kind takes precedence, and the standard "type" is the fallback. If
        // neither is a non-empty string, for example when "type" is a list, the code is 1.
        if (kind.isEmpty())
            if (const auto t = item.find("type"); t != item.end() && t->is_string())
                kind = PluginJsonString(*t);
        Params[size_t(i)] = kind.isEmpty() ? 1 : KindCode(kind);
    }
    MinParams = quint8(minimum);
    MaxParams = quint8(maximum);
    return true;
}

// False with an empty ErrorText means the arguments do not describe a modern action; false with a
// text means the plug-in reported a failure.
bool ExecuteModernAction(ActionGroupPtr Group, ActionPtr Action, const QStringList& Params, QString& ErrorText)
{
    ErrorText.clear();
    if (!Group || Group->Format != AGF_Modern || !Group->ModernPluginObject || !Action)
        return false;
    TPluginJson parameters = TPluginJson::array();
    // The plug-in gets exactly MaxParams strings: missing ones are empty and surplus ones are
    // dropped. With MaxParams 3 and only "a" given, it receives ["a","",""].
    for (int i = 0; i < Action->MaxParams; ++i)
        parameters.push_back(ToStdUtf8(i < Params.size() ? Params[i] : QString()));
    const QString context = JsonText(TPluginJson { { "mode", "runtime" } });
    QString result;
    const int32_t status
        = Group->ModernPluginObject->ExecuteAction(Action->ProviderActionId, JsonText(parameters), context, result);
    if (status != KR_OK) {
        QString text = LocalizeText(QStringLiteral("error.modern_plugin.action_failed"),
            QStringLiteral("The modern plug-in action \"%s\" failed: %s (code %d)."));
        const qsizetype first = text.indexOf(QLatin1String("%s"));
        if (first >= 0)
            text.replace(first, 2, Action->Name);
        // The search resumes behind the inserted name, so a "%s" inside the name is not taken for
        // the second placeholder. A translation lacking a placeholder simply goes without that
        // part.
        const qsizetype second = text.indexOf(QLatin1String("%s"), first >= 0 ? first + Action->Name.size() : 0);
        if (second >= 0)
            text.replace(second, 2, ModernPlugInErrorText(status));
        ErrorText = text.replace(QLatin1String("%d"), QString::number(status));
        return false;
    }
    TPluginJson value;
    // The action itself has succeeded by now, so an empty or unreadable result, or one without
    // "variables", still counts as success and sets nothing.
    if (result.isEmpty() || !ParsePluginJsonText(result, value) || !value.is_object())
        return true;
    const auto variables = value.find("variables");
    if (variables == value.end() || !variables->is_object())
        return true;
    for (const auto& [name, member] : variables->items()) {
        QString text;
        if (member.is_string())
            text = PluginJsonString(member);
        else if (!member.is_object() && !member.is_array())
            text = JsonText(member);
        SetVariable(QString::fromStdString(name), text);
    }
    return true;
}

QString ModernPlugInErrorText(int Status)
{
    // Each row pairs a status with its translation key and the English default. A status not
    // listed here ends at the general text below.
    static const struct {
        int Status;
        const char* Key;
        const char* English;
    } texts[] = {
        { 1, "error.modern_plugin.invalid_argument", "Invalid argument" },
        { 2, "error.modern_plugin.unsupported_version", "Unsupported plug-in or API version" },
        { 3, "error.modern_plugin.buffer_too_small", "The plug-in returned an invalid result buffer" },
        { 4, "error.modern_plugin.not_found", "The requested object or value was not found" },
        { 5, "error.modern_plugin.access_denied", "Access was denied" },
        { 6, "error.modern_plugin.invalid_state", "The plug-in or control is not in a valid state for this action" },
        { 7, "error.modern_plugin.invalid_data", "The supplied data is invalid" },
        { 8, "error.modern_plugin.already_exists", "The requested item already exists" },
        { 100, "error.modern_plugin.failed", "The plug-in could not complete the action" },
    };
    for (const auto& t : texts)
        if (t.Status == Status)
            return LocalizeText(QLatin1String(t.Key), QString::fromUtf8(t.English));
    return LocalizeText(QStringLiteral("error.modern_plugin.unknown"), QStringLiteral("Unknown plug-in error"));
}

// ---- The host bridge ----

bool TModernPluginHostBridge::GetVariable(TModernPlugin*, const QString& VariableName, QString& Value)
{
    // Reports success for every name, so a plug-in cannot tell an unset variable from an empty one
    // by the return value.
    Value = ::GetVariable(VariableName);
    return true;
}

bool TModernPluginHostBridge::SetVariable(TModernPlugin*, const QString& VariableName, const QString& Value)
{
    ::SetVariable(VariableName, Value);
    return true;
}

bool TModernPluginHostBridge::ExecuteScript(TModernPlugin*, const QString& Script, QString& ResultJson)
{
    try {
        (new TActionEval(Script, QString(), OT_OutsideText, 61, 0))->Execute();
        ResultJson = QStringLiteral("{\"ok\":true}");
        return true;
    } catch (const std::exception& e) {
        // A std::exception from the script becomes a JSON answer with its message, and the return
        // value says the same. On success only "ok" is reported, not a value from the script.
        ResultJson = JsonText(TPluginJson { { "ok", false }, { "error", e.what() } });
        return false;
    }
}

bool TModernPluginHostBridge::QueryJson(TModernPlugin*, const QString& Topic, const QString& RequestJson,
    QString& ResponseJson)
{
    ResponseJson.clear();
    TPluginJson request = TPluginJson::object();
    // A blank request counts as an empty object. Anything else must parse to an object, even for
    // topics that read nothing from it.
    if (!RequestJson.trimmed().isEmpty() && (!ParsePluginJsonText(RequestJson, request) || !request.is_object()))
        return false;
    TPluginJson response = TPluginJson::object();
    response["schema"] = "kavorin.query-response/1";
    // Topics match regardless of case. An unknown topic, a missing name or id, or an item not
    // found returns false with ResponseJson still empty.
    const auto is = [&](const char* Name) { return Topic.compare(QLatin1String(Name), Qt::CaseInsensitive) == 0; };
    if (is("variables.get")) {
        const QString name = RequestString(request, "name");
        if (name.isEmpty())
            return false;
        response["name"] = ToStdUtf8(name);
        response["value"] = ToStdUtf8(::GetVariable(name));
    } else if (is("variables.list")) {
        response["variables"] = TPluginJson::array();
    } else if (is("plugins.list")) {
        TPluginJson plugins = TPluginJson::array();
        if (Manager)
            for (const auto& plugin : Manager->Plugins())
                plugins.push_back(PluginEntry(*plugin, false));
        response["plugins"] = plugins;
    } else if (is("plugins.get")) {
        const QString id = RequestString(request, "id");
        TModernPlugin* plugin = Manager && !id.isEmpty() ? Manager->FindPlugin(id) : nullptr;
        if (!plugin)
            return false;
        response["plugin"] = PluginEntry(*plugin, true);
    } else if (is("customControls.list")) {
        TPluginJson controls = TPluginJson::array();
        if (Manager)
            for (const auto& plugin : Manager->Plugins())
                for (const auto& control : plugin->CustomControls())
                    controls.push_back({ { "pluginId", ToStdUtf8(plugin->Manifest().Id()) },
                        { "typeId", ToStdUtf8(control->FTypeId) }, { "displayName", ToStdUtf8(control->FDisplayName) },
                        { "description", ToStdUtf8(control->FDescription) }, { "defaultWidth", control->FDefaultWidth },
                        { "defaultHeight", control->FDefaultHeight } });
        response["customControls"] = controls;
    } else if (is("objects.list") || is("objects.get")) {
        // Both topics share this path: the list passes an empty name, while "objects.get" requires
        // one and answers with the first description returned.
        const bool one = is("objects.get");
        const QString name = one ? RequestString(request, "name") : QString();
        if (one && name.isEmpty())
            return false;
        TPluginJson objects = TPluginJson::array();
        for (const QString& text : ScriptHost().PlugInObjectDescriptions(name)) {
            TPluginJson object;
            // A description that does not parse to an object is left out, so one bad entry does
            // not spoil the whole answer.
            if (ParsePluginJsonText(text, object) && object.is_object())
                objects.push_back(object);
        }
        if (one) {
            if (objects.empty())
                return false;
            response["object"] = objects.front();
        } else {
            response["objects"] = objects;
        }
    } else {
        return false;
    }
    ResponseJson = JsonText(response);
    return true;
}

bool TModernPluginHostBridge::RaiseCustomControlEvent(TModernPlugin*, const QString& PluginId,
    const QString& ObjectName, const QString& EventId, const QString& EventJson)
{
    return ScriptHost().RaisePlugInControlEvent(PluginId, ObjectName, EventId, EventJson);
}

int32_t TModernPluginHostBridge::GetProjectData(TModernPlugin* Sender, uint32_t& SchemaVersion, QString& DocumentJson)
{
    SchemaVersion = 0;
    DocumentJson.clear();
    if (!Sender)
        return KR_INVALID_ARGUMENT;
    quint32 version = 0;
    QString document;
    // The id comes from the calling plug-in's own manifest, not from an argument, so a plug-in
    // cannot ask for another's data here. The outputs are filled only on KR_OK and otherwise stay
    // 0 and empty.
    const int32_t status = ScriptHost().PlugInProjectData(Sender->Manifest().Id(), version, document);
    if (status == KR_OK) {
        SchemaVersion = version;
        DocumentJson = document;
    }
    return status;
}

int32_t TModernPluginHostBridge::SetProjectData(TModernPlugin*, uint32_t, const QString&)
{
    // Refused whatever the sender, version or document, as is deletion below, so project data can
    // only be read through the bridge.
    return KR_ACCESS_DENIED;
}

int32_t TModernPluginHostBridge::DeleteProjectData(TModernPlugin*)
{
    return KR_ACCESS_DENIED;
}
