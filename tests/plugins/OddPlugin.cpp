// Plug-ins that get things wrong, one kind per build (ODD_KIND): an interface version the host
// does not know, a table too short, a failing initialisation, an id that is not UTF-8, and one
// that loads but answers with bad statuses, bad buffers, ill-formed UTF-8 and exceptions.
#include "script/KavorinPluginApiV1.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#define ODD_UNKNOWN_VERSION 1
#define ODD_SHORT_TABLE 2
#define ODD_INIT_FAILS 3
#define ODD_BAD_ID 4
#define ODD_BAD_RESULTS 5

namespace {

const TKRHostApiV1* Host;

TKRStringView View(const char* Text, uint32_t Length)
{
    return TKRStringView { Text, Length, 0 };
}

TKRStringView View(const char* Text)
{
    return View(Text, uint32_t(std::strlen(Text)));
}

void Log(const char* Text)
{
    const TKRStringView message = View(Text);
    Host->Log(Host->HostContext, 1, &message);
}

int32_t KR_CALL Initialize(void*, const TKRHostApiV1* HostApi)
{
    Host = HostApi;
    Log("initialize");
    if (ODD_KIND == ODD_INIT_FAILS)
        return KR_ACCESS_DENIED;
    TKRActionDescriptorV1 action {};
    action.Size = sizeof action;
    action.Flags = KR_ACTION_HAS_EDITOR;
    action.CategoryId = View("odd");
    action.CategoryDisplayName = View("Odd");
    action.DisplayName = View("Odd action");
    action.ParameterSchemaJson = View("{}");
    for (const char* id : { "status", "badutf8", "grow", "liar", "huge", "moved", "throws" }) {
        action.Id = View(id);
        action.CommandName = View(id);
        if (const int32_t status = Host->RegisterAction(Host->HostContext, &action); status != KR_OK)
            return status;
    }
    return KR_OK;
}

void KR_CALL Shutdown(void*)
{
    Log("shutdown");
}

int32_t KR_CALL ExecuteAction(void*, const TKRStringView* ActionId, const TKRStringView* ParametersJson,
    const TKRStringView*, TKRBuffer* Result)
{
    const std::string id(ActionId->Data, ActionId->Length);
    const std::string parameters(ParametersJson->Data ? ParametersJson->Data : "", ParametersJson->Length);
    if (id == "status")
        return int32_t(std::atoi(parameters.c_str()));
    if (id == "badutf8") {
        Result->Length = 2;
        std::memcpy(Result->Data, "\xC0\x80", 2);
        return KR_OK;
    }
    if (id == "grow") { // too small the first time: 5000 bytes of "x" in a JSON string
        Result->Length = 5000;
        if (Result->Capacity < 5000)
            return KR_BUFFER_TOO_SMALL;
        std::memset(Result->Data, 'x', 5000);
        Result->Data[0] = '"';
        Result->Data[4999] = '"';
        return KR_OK;
    }
    if (id == "liar") { // asks for no more than it had
        Result->Length = parameters.empty() ? 100 : uint32_t(std::atol(parameters.c_str()));
        return KR_BUFFER_TOO_SMALL;
    }
    if (id == "huge") {
        Result->Length = 67108865;
        return KR_BUFFER_TOO_SMALL;
    }
    if (id == "moved") { // claims more than the buffer holds
        Result->Length = Result->Capacity + 1;
        return KR_OK;
    }
    throw std::runtime_error("boom");
}

int32_t KR_CALL EditAction(void*, const TKRStringView*, const TKRStringView*, const TKRStringView*, TKRBuffer*)
{
    std::abort(); // the table is too short for the editor: never called
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t KR_CALL KavorinPlugin_GetApiV1(
    uint32_t, uint32_t, TKRPluginApiV1* Api)
{
    Api->Size = sizeof(TKRPluginApiV1);
    Api->ApiMajor = KR_API_MAJOR;
    Api->ApiMinor = KR_API_MINOR;
    Api->PluginId = View(PLUGIN_ID);
    Api->Initialize = Initialize;
    Api->Shutdown = Shutdown;
    Api->ExecuteAction = ExecuteAction;
    Api->EditAction = EditAction;
    switch (ODD_KIND) {
    case ODD_UNKNOWN_VERSION:
        Api->ApiMajor = 2;
        Api->ApiMinor = 0;
        break;
    case ODD_SHORT_TABLE:
        Api->Size = 40;
        break;
    case ODD_BAD_ID:
        Api->PluginId = View("com.example.\xED\xA0\x80", 15);
        break;
    case ODD_BAD_RESULTS:
        Api->Size = KR_PLUGIN_API_MIN_SIZE; // ends before EditAction
        break;
    }
    return KR_OK;
}
