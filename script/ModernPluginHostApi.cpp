// The host functions that every loaded plug-in gets in its TKRHostApiV1. Each finds its
// plug-in through HostContext, checks its inputs and answers with a status; no error leaves.

#include "script/KavorinPluginApiHost.h"
#include "script/ModernPluginManager.h"

#include <cstdlib>

namespace {

TModernPlugin* PluginOf(void* HostContext)
{
    return static_cast<TModernPlugin*>(HostContext);
}

void* KR_CALL HostAlloc(void*, uint32_t ByteCount)
{
    return ByteCount == 0 ? nullptr : std::malloc(ByteCount);
}

void KR_CALL HostFree(void*, void* Memory)
{
    std::free(Memory);
}

void KR_CALL HostLog(void* HostContext, uint32_t Level, const TKRStringView* MessageText)
{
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

int32_t KR_CALL HostGetActiveLocale(void* HostContext, TKRBuffer* Output)
{
    TModernPlugin* plugin = PluginOf(HostContext);
    if (!plugin || !plugin->Manager())
        return KR_INVALID_STATE;
    try {
        return WriteUtf8ToBuffer(plugin->Manager()->ActiveLocale().toUtf8(), Output);
    } catch (...) {
        return KR_FAILED;
    }
}

int32_t KR_CALL HostRegisterAction(void* HostContext, const TKRActionDescriptorV1* Descriptor)
{
    TModernPlugin* plugin = PluginOf(HostContext);
    if (!plugin)
        return KR_INVALID_STATE;
    try {
        return plugin->RegisterAction(Descriptor);
    } catch (...) {
        return KR_FAILED;
    }
}

} // namespace

void FillHostApiFunctions(TKRHostApiV1& Table)
{
    Table.Alloc = HostAlloc;
    Table.Free = HostFree;
    Table.Log = HostLog;
    Table.GetActiveLocale = HostGetActiveLocale;
    Table.RegisterAction = HostRegisterAction;
}

int32_t TModernPlugin::RegisterAction(const TKRActionDescriptorV1* Descriptor)
{
    if (FState != mpsInitializing)
        return KR_INVALID_STATE;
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
    const QString locale = FManager ? FManager->ActiveLocale() : QStringLiteral("en");
    action->FCategoryDisplayName = FManifest->TranslateText(locale, action->FCategoryDisplayName);
    action->FDisplayName = FManifest->TranslateText(locale, action->FDisplayName);
    action->FDescription = FManifest->TranslateText(locale, action->FDescription);
    action->FParameterSchemaJson = FManifest->TranslatePresentationSchema(locale, action->FParameterSchemaJson);
    if (!IsStableId(action->FId) || !IsIdentifier(action->FCommandName) || !IsStableId(action->FCategoryId)
        || action->FDisplayName.isEmpty() || action->FCategoryDisplayName.isEmpty()
        || !IsJsonObjectText(action->FParameterSchemaJson, false))
        return KR_INVALID_DATA;
    if (FindAction(action->FId))
        return KR_ALREADY_EXISTS;
    FActions.push_back(std::move(action));
    return KR_OK;
}
