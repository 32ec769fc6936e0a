// The host functions that every loaded plug-in gets in its TKRHostApiV1, in the table's order.
// Each finds its plug-in through HostContext, checks its inputs, forwards to the manager's
// host services or to the plug-in object and answers with a status; no error leaves.

#include "script/KavorinPluginApiHost.h"
#include "script/ModernPluginManager.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>

namespace {

// The cast is unchecked, so the context must be the address of a TModernPlugin. A null context
// stays null, which the callers test for.
TModernPlugin* PluginOf(void* HostContext)
{
    return static_cast<TModernPlugin*>(HostContext);
}

// The manager of a plug-in, or nullptr for no plug-in or one without a manager.
TModernPluginManager* ManagerOf(void* HostContext)
{
    TModernPlugin* plugin = PluginOf(HostContext);
    return plugin ? plugin->Manager() : nullptr;
}

// The store, the pages and the plug-in objects belong to the GUI thread: a host function
// called from a plug-in's own thread answers "invalid state" and touches nothing.
bool OffGuiThread()
{
    // Before an application object exists there is no GUI thread to compare with, and the call is
    // let through.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

QByteArray Utf8Of(const QString& Text)
{
    return Text.toUtf8();
}

// The block comes from the C heap the host uses, so a plug-in must return it through HostFree and
// not its own runtime's free. Zero bytes gives nullptr explicitly because malloc(0) may return
// either null or a pointer. A null for a nonzero count means that memory ran out.
void* KR_CALL HostAlloc(void*, uint32_t ByteCount)
{
    return ByteCount == 0 ? nullptr : std::malloc(ByteCount);
}

// Accepts null, and takes only blocks from HostAlloc. Neither of the two looks at the context or
// the thread, since they touch no plug-in state.
void KR_CALL HostFree(void*, void* Memory)
{
    std::free(Memory);
}

// There is no status to return, so a call from another thread or without a plug-in is dropped
// silently, as is an exception while logging. Text that is not valid UTF-8 still leaves a
// placeholder entry, so the level and the fact of the message are kept.
void KR_CALL HostLog(void* HostContext, uint32_t Level, const TKRStringView* MessageText)
{
    if (OffGuiThread())
        return;
    TModernPlugin* plugin = PluginOf(HostContext);
    if (!plugin)
        return;
    try {
        QString message;
        if (!TryReadStringView(MessageText, message))
            message = QStringLiteral("[invalid UTF-8 log message]");
        plugin->Log(Level, message);
    } catch (...) {
    }
}

// The locale is the manager's, the same one the registration methods translate into, so a plug-in
// can match its own texts to it.
int32_t KR_CALL HostGetActiveLocale(void* HostContext, TKRBuffer* Output)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPluginManager* manager = ManagerOf(HostContext);
    if (!manager)
        return KR_INVALID_STATE;
    try {
        return WriteUtf8ToBuffer(Utf8Of(manager->ActiveLocale()), Output);
    } catch (...) {
        return KR_FAILED;
    }
}

int32_t KR_CALL HostGetVariable(void* HostContext, const TKRStringView* VariableName, TKRBuffer* Output)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPluginManager* manager = ManagerOf(HostContext);
    // A missing service answers the same status as an unknown variable, so a plug-in needs just
    // one fallback path.
    if (!manager || !manager->FOnGetVariable)
        return KR_NOT_FOUND;
    try {
        QString name, value;
        if (!TryReadStringView(VariableName, name))
            return KR_INVALID_DATA;
        if (!manager->FOnGetVariable(PluginOf(HostContext), name, value))
            return KR_NOT_FOUND;
        return WriteUtf8ToBuffer(Utf8Of(value), Output);
    } catch (...) {
        return KR_FAILED;
    }
}

// Both texts are read before the service is called, so an unreadable value leaves the variable as
// it was. A refusal by the service answers "failed", where the getter would answer "not found".
int32_t KR_CALL HostSetVariable(void* HostContext, const TKRStringView* VariableName, const TKRStringView* Value)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPluginManager* manager = ManagerOf(HostContext);
    if (!manager || !manager->FOnSetVariable)
        return KR_NOT_FOUND;
    try {
        QString name, value;
        if (!TryReadStringView(VariableName, name) || !TryReadStringView(Value, value))
            return KR_INVALID_DATA;
        return manager->FOnSetVariable(PluginOf(HostContext), name, value) ? KR_OK : KR_FAILED;
    } catch (...) {
        return KR_FAILED;
    }
}

// Checks the service, the script text and the output buffer, in that order, and then leaves the
// run and the handling of its result to the plug-in object, which keeps a pending result between
// calls.
int32_t KR_CALL HostExecuteScript(void* HostContext, const TKRStringView* ScriptUtf8, TKRBuffer* ResultJson)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPlugin* plugin = PluginOf(HostContext);
    TModernPluginManager* manager = ManagerOf(HostContext);
    if (!manager || !manager->FOnExecuteScript)
        return KR_NOT_FOUND;
    QString script;
    if (!TryReadStringView(ScriptUtf8, script))
        return KR_INVALID_DATA;
    // Tested before the script runs, because a script may change things and its result would have
    // nowhere to go.
    if (!ResultJson)
        return KR_INVALID_ARGUMENT;
    // The plug-in cannot be null here: ManagerOf gives a manager only for a non-null plug-in.
    return plugin->ExecuteScript(script, *ResultJson);
}

int32_t KR_CALL HostQueryJson(void* HostContext, const TKRStringView* Topic, const TKRStringView* RequestJson,
    TKRBuffer* ResponseJson)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPluginManager* manager = ManagerOf(HostContext);
    if (!manager)
        return KR_NOT_FOUND;
    try {
        QString topic, request, response;
        if (!TryReadStringView(Topic, topic) || !TryReadStringView(RequestJson, request))
            return KR_INVALID_DATA;
        // Tested after the texts are read, so unreadable input answers "invalid data" even when no
        // query service is set.
        if (!manager->FOnQueryJson)
            return KR_NOT_FOUND;
        if (!manager->FOnQueryJson(PluginOf(HostContext), topic, request, response))
            return KR_NOT_FOUND;
        return WriteUtf8ToBuffer(Utf8Of(response), ResponseJson);
    } catch (...) {
        return KR_FAILED;
    }
}

// Only the context is checked here. The plug-in object checks the descriptor pointer and its own
// state, and the catch turns a failure such as exhausted memory into a status, since an exception
// must not cross the C interface.
int32_t KR_CALL HostRegisterAction(void* HostContext, const TKRActionDescriptorV1* Descriptor)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPlugin* plugin = PluginOf(HostContext);
    if (!plugin)
        return KR_INVALID_STATE;
    try {
        return plugin->RegisterAction(Descriptor);
    } catch (...) {
        return KR_FAILED;
    }
}

int32_t KR_CALL HostRegisterCustomControl(void* HostContext, const TKRCustomControlDescriptorV1* Descriptor)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPlugin* plugin = PluginOf(HostContext);
    if (!plugin)
        return KR_INVALID_STATE;
    try {
        return plugin->RegisterCustomControl(Descriptor);
    } catch (...) {
        return KR_FAILED;
    }
}

// Must follow the registration of the control type it names, or the plug-in object answers "not
// found".
int32_t KR_CALL HostRegisterCustomControlEvent(void* HostContext, const TKRCustomControlEventDescriptorV1* Descriptor)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPlugin* plugin = PluginOf(HostContext);
    if (!plugin)
        return KR_INVALID_STATE;
    try {
        return plugin->RegisterCustomControlEvent(Descriptor);
    } catch (...) {
        return KR_FAILED;
    }
}

// All three texts must be readable before the plug-in object is asked to raise anything, so one
// bad text means no event at all.
int32_t KR_CALL HostRaiseCustomControlEvent(void* HostContext, const TKRStringView* ObjectName,
    const TKRStringView* EventId, const TKRStringView* EventJson)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPlugin* plugin = PluginOf(HostContext);
    if (!plugin)
        return KR_INVALID_STATE;
    try {
        QString object, event, json;
        if (!TryReadStringView(ObjectName, object) || !TryReadStringView(EventId, event)
            || !TryReadStringView(EventJson, json))
            return KR_INVALID_DATA;
        return plugin->RaiseCustomControlEvent(object, event, json);
    } catch (...) {
        return KR_FAILED;
    }
}

int32_t KR_CALL HostGetProjectData(void* HostContext, uint32_t* SchemaVersion, TKRBuffer* DocumentJson)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPluginManager* manager = ManagerOf(HostContext);
    if (!manager || !manager->FOnGetProjectData)
        return KR_INVALID_STATE;
    // Both outputs are required even for a size query; a plug-in asking for the size passes a
    // buffer structure, not a null pointer to one.
    if (!SchemaVersion || !DocumentJson)
        return KR_INVALID_ARGUMENT;
    try {
        uint32_t version = 0;
        QString document;
        const int32_t status = manager->FOnGetProjectData(PluginOf(HostContext), version, document);
        // The service's own status goes back unchanged, and neither the version nor the buffer is
        // written.
        if (status != KR_OK)
            return status;
        // Stored first, so a plug-in that learns the size from status 3 has the version too.
        *SchemaVersion = version;
        return WriteUtf8ToBuffer(Utf8Of(document), DocumentJson);
    } catch (...) {
        return KR_FAILED;
    }
}

// The schema version is passed on unexamined; judging it is left to the service, whose status is
// returned as it is.
int32_t KR_CALL HostSetProjectData(void* HostContext, uint32_t SchemaVersion, const TKRStringView* DocumentJson)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPluginManager* manager = ManagerOf(HostContext);
    if (!manager || !manager->FOnSetProjectData)
        return KR_INVALID_STATE;
    try {
        QString document;
        if (!TryReadStringView(DocumentJson, document))
            return KR_INVALID_DATA;
        return manager->FOnSetProjectData(PluginOf(HostContext), SchemaVersion, document);
    } catch (const EConvertError&) {
        // A conversion error means the document is at fault, so it is told apart from the general
        // failure that the catch-all below would report.
        return KR_INVALID_DATA;
    } catch (...) {
        return KR_FAILED;
    }
}

int32_t KR_CALL HostDeleteProjectData(void* HostContext)
{
    if (OffGuiThread())
        return KR_INVALID_STATE;
    TModernPluginManager* manager = ManagerOf(HostContext);
    if (!manager || !manager->FOnDeleteProjectData)
        return KR_INVALID_STATE;
    try {
        return manager->FOnDeleteProjectData(PluginOf(HostContext));
    } catch (...) {
        return KR_FAILED;
    }
}

} // namespace

// Sets the function pointers and nothing else, so the caller must fill any other field of the
// table itself.
void FillHostApiFunctions(TKRHostApiV1& Table)
{
    Table.Alloc = HostAlloc;
    Table.Free = HostFree;
    Table.Log = HostLog;
    Table.GetActiveLocale = HostGetActiveLocale;
    Table.GetVariable = HostGetVariable;
    Table.SetVariable = HostSetVariable;
    Table.ExecuteScript = HostExecuteScript;
    Table.QueryJson = HostQueryJson;
    Table.RegisterAction = HostRegisterAction;
    Table.RegisterCustomControl = HostRegisterCustomControl;
    Table.RegisterCustomControlEvent = HostRegisterCustomControlEvent;
    Table.RaiseCustomControlEvent = HostRaiseCustomControlEvent;
    Table.GetProjectData = HostGetProjectData;
    Table.SetProjectData = HostSetProjectData;
    Table.DeleteProjectData = HostDeleteProjectData;
}

// Lets a plug-in fetch a result of unknown size in two calls without running the script twice. Say
// the response takes 500 bytes: a first call with too small a buffer runs the script, gets "buffer
// too small" and leaves the response pending. A second call with the same script and 500 bytes is
// served from the pending copy, which is then dropped, so a third call runs the script again.
int32_t TModernPlugin::ExecuteScript(const QString& Script, TKRBuffer& ResultJson)
{
    try {
        // A null data pointer never reuses the pending response, so asking for the size twice runs
        // the script twice. The script text must match exactly, including case.
        const bool reuse = ResultJson.Data && FPendingScriptReady && FPendingScriptText == Script;
        if (!reuse) {
            // Dropped before the run, so a script that fails cannot leave an older response behind
            // to be served later.
            FPendingScriptText.clear();
            FPendingScriptResponse.clear();
            FPendingScriptReady = false;
            QString response;
            if (!FManager->FOnExecuteScript(this, Script, response))
                return KR_FAILED;
            FPendingScriptText = Script;
            FPendingScriptResponse = response;
            FPendingScriptReady = true;
        }
        const int32_t status = WriteUtf8ToBuffer(Utf8Of(FPendingScriptResponse), &ResultJson);
        // A result that did not fit waits for the call with a buffer of its size.
        if (status != KR_BUFFER_TOO_SMALL) {
            FPendingScriptText.clear();
            FPendingScriptResponse.clear();
            FPendingScriptReady = false;
        }
        return status;
    } catch (...) {
        // An exception may come after the response was stored, so the pending state is dropped
        // here too.
        FPendingScriptText.clear();
        FPendingScriptResponse.clear();
        FPendingScriptReady = false;
        return KR_FAILED;
    }
}

// Copies the descriptor into an object of its own, translates the visible texts, checks the
// outcome and appends it last. Each early return frees the unfinished object, so a rejected action
// leaves the list as it was. Registration is open only while the plug-in is initializing; later
// calls answer "invalid state".
int32_t TModernPlugin::RegisterAction(const TKRActionDescriptorV1* Descriptor)
{
    if (FState != mpsInitializing)
        return KR_INVALID_STATE;
    // A shorter structure would be read past its end, so it is refused. A larger one is accepted,
    // and the fields known here are read from its start.
    if (!Descriptor || Descriptor->Size < sizeof(TKRActionDescriptorV1))
        return KR_INVALID_ARGUMENT;
    auto action = std::make_unique<TModernActionRegistration>();
    if (!TryStringViewToString(Descriptor->Id, action->FId)
        || !TryStringViewToString(Descriptor->CommandName, action->FCommandName)
        || !TryStringViewToString(Descriptor->CategoryId, action->FCategoryId)
        || !TryStringViewToString(Descriptor->CategoryDisplayName, action->FCategoryDisplayName)
        || !TryStringViewToString(Descriptor->DisplayName, action->FDisplayName)
        || !TryStringViewToString(Descriptor->Description, action->FDescription)
        || !TryStringViewToString(Descriptor->ParameterSchemaJson, action->FParameterSchemaJson))
        return KR_INVALID_DATA;
    action->FFlags = Descriptor->Flags;
    const QString& locale = FManager->ActiveLocale();
    // Only texts for people are translated. The ids and the command name stay as given, so they
    // are the same in every language.
    action->FCategoryDisplayName = FManifest->TranslateText(locale, action->FCategoryDisplayName);
    action->FDisplayName = FManifest->TranslateText(locale, action->FDisplayName);
    action->FDescription = FManifest->TranslateText(locale, action->FDescription);
    action->FParameterSchemaJson = FManifest->TranslatePresentationSchema(locale, action->FParameterSchemaJson);
    // Runs after the translation, so the names and the schema are judged in the form that will be
    // stored. An empty description is allowed.
    if (!IsStableId(action->FId) || !IsIdentifier(action->FCommandName) || !IsStableId(action->FCategoryId)
        || action->FDisplayName.isEmpty() || action->FCategoryDisplayName.isEmpty()
        || !IsJsonObjectText(action->FParameterSchemaJson, false))
        return KR_INVALID_DATA;
    // Comes before the limit, so a repeated id answers "already exists" even when the list is
    // full.
    if (FindAction(action->FId))
        return KR_ALREADY_EXISTS;
    if (FActions.size() >= MaxPluginActions) {
        // The status is the same as for a malformed descriptor, so this flag is what records that
        // the limit was hit.
        FRegistrationOverflow = true;
        return KR_INVALID_DATA;
    }
    FActions.push_back(std::move(action));
    return KR_OK;
}

// Follows the same path as RegisterAction: read, translate, check, look for duplicates, test the
// limit, append. It adds the manifest's metadata for the type, a default size and an icon path.
int32_t TModernPlugin::RegisterCustomControl(const TKRCustomControlDescriptorV1* Descriptor)
{
    if (FState != mpsInitializing)
        return KR_INVALID_STATE;
    if (!Descriptor || Descriptor->Size < sizeof(TKRCustomControlDescriptorV1))
        return KR_INVALID_ARGUMENT;
    auto control = std::make_unique<TModernCustomControlRegistration>();
    if (!TryStringViewToString(Descriptor->TypeId, control->FTypeId)
        || !TryStringViewToString(Descriptor->DisplayName, control->FDisplayName)
        || !TryStringViewToString(Descriptor->Description, control->FDescription)
        || !TryStringViewToString(Descriptor->IconPath, control->FIconPath)
        || !TryStringViewToString(Descriptor->PropertySchemaJson, control->FPropertySchemaJson)
        || !TryStringViewToString(Descriptor->DesignerSchemaJson, control->FDesignerSchemaJson)
        || !TryStringViewToString(Descriptor->RuntimeInitTemplate, control->FRuntimeInitTemplate))
        return KR_INVALID_DATA;
    control->FDefaultWidth = Descriptor->DefaultWidth;
    control->FDefaultHeight = Descriptor->DefaultHeight;
    control->FFlags = Descriptor->Flags;
    const QString& locale = FManager->ActiveLocale();
    // Runs before the translation and the checks, so whatever the manifest puts into these fields
    // goes through both.
    FManifest->ApplyCustomControlMetadata(
        control->FTypeId, locale, control->FDisplayName, control->FDescription, control->FIconPath);
    control->FDisplayName = FManifest->TranslateText(locale, control->FDisplayName);
    control->FDescription = FManifest->TranslateText(locale, control->FDescription);
    control->FPropertySchemaJson = FManifest->TranslatePresentationSchema(locale, control->FPropertySchemaJson);
    // Width and height must each be at least 1, so a descriptor that leaves them zero is refused.
    // The icon is tested against the package directory, which keeps a control from naming a file
    // elsewhere.
    if (!IsStableId(control->FTypeId) || control->FDisplayName.isEmpty() || control->FDefaultWidth < 1
        || control->FDefaultHeight < 1 || !IsJsonObjectText(control->FPropertySchemaJson, false)
        || !IsJsonObjectText(control->FDesignerSchemaJson, true)
        || !IsInsidePackage(FManifest->PackageDirectory(), control->FIconPath))
        return KR_INVALID_DATA;
    // Case is ignored, so "demo.chart" is refused once "Demo.Chart" is known.
    for (const auto& known : FCustomControls)
        if (known->FTypeId.compare(control->FTypeId, Qt::CaseInsensitive) == 0)
            return KR_ALREADY_EXISTS;
    if (FCustomControls.size() >= MaxPluginControlTypes) {
        FRegistrationOverflow = true;
        return KR_INVALID_DATA;
    }
    FCustomControls.push_back(std::move(control));
    return KR_OK;
}

// Attaches an event to a control type that this plug-in has already registered, so a plug-in must
// register its controls first. An event is identified by its type and event id together: two types
// may both have a "click", but one type may not have it twice.
int32_t TModernPlugin::RegisterCustomControlEvent(const TKRCustomControlEventDescriptorV1* Descriptor)
{
    if (FState != mpsInitializing)
        return KR_INVALID_STATE;
    if (!Descriptor || Descriptor->Size < sizeof(TKRCustomControlEventDescriptorV1))
        return KR_INVALID_ARGUMENT;
    auto event = std::make_unique<TModernCustomControlEventRegistration>();
    if (!TryStringViewToString(Descriptor->ControlTypeId, event->FControlTypeId)
        || !TryStringViewToString(Descriptor->EventId, event->FEventId)
        || !TryStringViewToString(Descriptor->DisplayName, event->FDisplayName)
        || !TryStringViewToString(Descriptor->Description, event->FDescription)
        || !TryStringViewToString(Descriptor->PayloadSchemaJson, event->FPayloadSchemaJson))
        return KR_INVALID_DATA;
    event->FFlags = Descriptor->Flags;
    const QString& locale = FManager->ActiveLocale();
    event->FDisplayName = FManifest->TranslateText(locale, event->FDisplayName);
    event->FDescription = FManifest->TranslateText(locale, event->FDescription);
    event->FPayloadSchemaJson = FManifest->TranslatePresentationSchema(locale, event->FPayloadSchemaJson);
    if (!IsStableId(event->FControlTypeId) || !IsStableId(event->FEventId) || event->FDisplayName.isEmpty()
        || !IsJsonObjectText(event->FPayloadSchemaJson, false))
        return KR_INVALID_DATA;
    // Ids are ASCII by their rule, so a case-insensitive compare is an ASCII one.
    const auto same = [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; };
    // The type is searched for in this plug-in's own list, so an event cannot be added to another
    // plug-in's control.
    if (std::none_of(FCustomControls.begin(), FCustomControls.end(),
            [&](const auto& control) { return same(control->FTypeId, event->FControlTypeId); }))
        return KR_NOT_FOUND;
    // One pass does both jobs: it finds a duplicate and counts the events of this type, skipping
    // those of other types.
    int ofType = 0;
    for (const auto& known : FCustomControlEvents) {
        if (!same(known->FControlTypeId, event->FControlTypeId))
            continue;
        if (same(known->FEventId, event->FEventId))
            return KR_ALREADY_EXISTS;
        ++ofType;
    }
    // The limit applies to each type separately. With one place left the count is one below the
    // limit and the event is added; the next new one is refused.
    if (ofType >= MaxControlTypeEvents)
        return KR_INVALID_DATA;
    FCustomControlEvents.push_back(std::move(event));
    return KR_OK;
}
