/* A well-behaved modern plug-in, in plain C against the public header: it registers two
 * actions, echoes its parameters, edits them and hears host events, and tells the host's log
 * what it is called for. */
#include "script/KavorinPluginApiV1.h"

#include <string.h>

/* Set by Initialize and cleared by Shutdown. Log uses it unchecked, so it may be called only
   between the two. */
static const TKRHostApiV1* Host;
/* Only the address matters: it goes out as PluginContext and Initialize checks that the same one
   comes back. */
static int Context;


/* The view borrows Text, which must outlive it; the length leaves out the terminator. */
static TKRStringView View(const char* Text)
{
    TKRStringView view = { Text, (uint32_t)strlen(Text), 0 };
    return view;
}

static void Log(const char* Text)
{
    TKRStringView message = View(Text);
    Host->Log(Host->HostContext, 1, &message);
}

/* Joins the parts into the host's buffer without a terminator. Length is set before the capacity
   check, so a caller with too little room learns the size it needs: "[\"edited\"]" with a capacity
   of 4 gives Length 10, KR_BUFFER_TOO_SMALL and no copied bytes. */
static int32_t Write(TKRBuffer* Out, const char* Parts[], int Count)
{
    uint32_t length = 0;
    for (int i = 0; i < Count; ++i)
        length += (uint32_t)strlen(Parts[i]);
    Out->Length = length;
    if (!Out->Data || Out->Capacity < length)
        return KR_BUFFER_TOO_SMALL;
    char* at = Out->Data;
    for (int i = 0; i < Count; ++i) {
        memcpy(at, Parts[i], strlen(Parts[i]));
        at += strlen(Parts[i]);
    }
    return KR_OK;
}

static int32_t KR_CALL Initialize(void* PluginContext, const TKRHostApiV1* HostApi)
{
    /* A table smaller than this struct would lack some of the functions, so its size is checked
       before Host is stored and used. */
    if (PluginContext != &Context || !HostApi || HostApi->Size < sizeof(TKRHostApiV1))
        return KR_INVALID_ARGUMENT;
    Host = HostApi;
    Log("initialize");
    TKRActionDescriptorV1 echo;
    /* Fields not set below stay zero instead of holding stack contents. */
    memset(&echo, 0, sizeof echo);
    echo.Size = sizeof echo;
    echo.Flags = KR_ACTION_HAS_EDITOR;
    echo.Id = View("text.echo");
    echo.CommandName = View("EchoText");
    echo.CategoryId = View("text");
    echo.CategoryDisplayName = View("Text");
    echo.DisplayName = View("Echo");
    echo.Description = View("Gives its parameters back.");
    echo.ParameterSchemaJson = View("{\"prefixItems\":[{\"type\":\"string\",\"title\":\"Text\"}]}");
    int32_t status = Host->RegisterAction(Host->HostContext, &echo);
    if (status != KR_OK)
        return status;
    /* The same id again is refused. */
    if (Host->RegisterAction(Host->HostContext, &echo) != KR_ALREADY_EXISTS)
        return KR_FAILED;
    /* The copy keeps the category, texts and schema; clearing Flags takes away the editor, and the
       new id avoids the duplicate refusal. */
    TKRActionDescriptorV1 count = echo;
    count.Flags = 0;
    count.Id = View("text.count");
    count.CommandName = View("CountCalls");
    return Host->RegisterAction(Host->HostContext, &count);
}

static void KR_CALL Shutdown(void* PluginContext)
{
    (void)PluginContext;
    /* Must come before Host is cleared, since Log calls through it. */
    Log("shutdown");
    Host = 0;
}

static int32_t KR_CALL ExecuteAction(void* PluginContext, const TKRStringView* ActionId,
    const TKRStringView* ParametersJson, const TKRStringView* ExecutionContextJson, TKRBuffer* ResultJson)
{
    (void)PluginContext;
    (void)ExecutionContextJson;
    char parameters[256];
    /* Write measures its parts with strlen, so the view is copied and terminated here. One byte is
       kept for the zero: 300 bytes of parameters are cut to 255. */
    uint32_t length = ParametersJson->Length < sizeof parameters - 1 ? ParametersJson->Length : sizeof parameters - 1;
    memcpy(parameters, ParametersJson->Data ? ParametersJson->Data : "", length);
    parameters[length] = 0;
    /* The empty second part is replaced by the id below. For text.echo with ["a"] the result is
       {"action":"text.echo","parameters":["a"]}. */
    const char* parts[] = { "{\"action\":\"", "", "\",\"parameters\":", parameters, "}" };
    char id[64];
    uint32_t idLength = ActionId->Length < sizeof id - 1 ? ActionId->Length : sizeof id - 1;
    memcpy(id, ActionId->Data, idLength);
    id[idLength] = 0;
    parts[1] = id;
    return Write(ResultJson, parts, 5);
}

static int32_t KR_CALL OnHostEvent(void* PluginContext, uint32_t EventId, const TKRStringView* EventJson)
{
    (void)PluginContext;
    (void)EventJson;
    /* Only event 7 is named in the log; other events share one message. */
    Log(EventId == 7 ? "host event 7" : "host event");
    return KR_OK;
}

static int32_t KR_CALL EditAction(void* PluginContext, const TKRStringView* ActionId,
    const TKRStringView* ParametersJson, const TKRStringView* EditorContextJson, TKRBuffer* ResultParametersJson)
{
    (void)PluginContext;
    (void)ActionId;
    (void)ParametersJson;
    (void)EditorContextJson;
    const char* parts[] = { "[\"edited\"]" };
    return Write(ResultParametersJson, parts, 1);
}

__attribute__((visibility("default"))) int32_t KR_CALL KavorinPlugin_GetApiV1(
    uint32_t HostApiMajor, uint32_t HostApiMinor, TKRPluginApiV1* Api)
{
    /* The caller must fill in Size beforehand. It is checked before any field is written, so a
       struct too small for this table is left untouched. */
    if (HostApiMajor != KR_API_MAJOR || HostApiMinor < 3 || !Api || Api->Size < sizeof(TKRPluginApiV1))
        return KR_UNSUPPORTED_VERSION;
    Api->Size = sizeof(TKRPluginApiV1);
    Api->ApiMajor = KR_API_MAJOR;
    Api->ApiMinor = KR_API_MINOR;
    Api->PluginId = View(PLUGIN_ID);
    Api->PluginContext = &Context;
    Api->Initialize = Initialize;
    Api->Shutdown = Shutdown;
    Api->ExecuteAction = ExecuteAction;
    Api->OnHostEvent = OnHostEvent;
    Api->EditAction = EditAction;
    return KR_OK;
}
