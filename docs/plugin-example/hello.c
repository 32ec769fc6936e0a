/* The example plug-in of docs/plugins.md: one action and one custom control, in plain C
 * against script/KavorinPluginApiV1.h alone.
 *
 *   HelloGreet "Ann", "[Answer]"   sets [Answer] to "Hello, Ann, from <the publication's title>!"
 *   HelloClick "Badge1"            raises the event "clicked" of the badge control Badge1
 *
 * The control type "badge" accepts every control the host announces and counts them. */
#include "KavorinPluginApiV1.h"

#include <stdio.h>
#include <string.h>

static const TKRHostApiV1* Host;
static int Context;
static int Clicks;

static TKRStringView View(const char* Text)
{
    TKRStringView view = { Text, (uint32_t)strlen(Text), 0 };
    return view;
}

/* Writes Text into a buffer the host owns: KR_BUFFER_TOO_SMALL asks for a larger one. */
static int32_t Reply(TKRBuffer* Out, const char* Text)
{
    uint32_t length = (uint32_t)strlen(Text);
    Out->Length = length;
    if (!Out->Data || Out->Capacity < length)
        return KR_BUFFER_TOO_SMALL;
    memcpy(Out->Data, Text, length);
    return KR_OK;
}

/* The Index-th string of the parameter array ["...", "..."]. The host escapes every character
 * outside printable ASCII as \uXXXX; this example keeps ASCII ones and drops the rest. */
static void Parameter(const TKRStringView* Json, int Index, char* Out, size_t Size)
{
    const char* at = Json->Data;
    const char* end = at + Json->Length;
    size_t n = 0;
    Out[0] = 0;
    for (int string = 0; at < end; ++string) {
        while (at < end && *at != '"')
            ++at;
        if (at++ >= end)
            return;
        n = 0;
        while (at < end && *at != '"') {
            char c = *at++;
            if (c == '\\' && at < end) {
                c = *at++;
                if (c == 'u') {
                    unsigned code = 0;
                    if (end - at < 4 || sscanf(at, "%4x", &code) != 1)
                        return;
                    at += 4;
                    c = code < 128 ? (char)code : '?';
                }
            }
            if (string == Index && n + 1 < Size)
                Out[n++] = c;
        }
        ++at;
        if (string == Index) {
            Out[n] = 0;
            return;
        }
    }
}

static int32_t KR_CALL Initialize(void* PluginContext, const TKRHostApiV1* HostApi)
{
    (void)PluginContext;
    Host = HostApi;
    /* Registrations are accepted only now, inside Initialize. */
    TKRActionDescriptorV1 greet;
    memset(&greet, 0, sizeof greet);
    greet.Size = sizeof greet;
    greet.Id = View("hello.greet");
    greet.CommandName = View("HelloGreet");
    greet.CategoryId = View("hello");
    greet.CategoryDisplayName = View("Hello");
    greet.DisplayName = View("Greet");
    greet.Description = View("Greets someone into a variable.");
    greet.ParameterSchemaJson = View("{\"prefixItems\":[{\"type\":\"string\",\"title\":\"Name\"},"
                                     "{\"kavorinKind\":\"variable\",\"title\":\"Answer\"}]}");
    int32_t status = Host->RegisterAction(Host->HostContext, &greet);
    if (status != KR_OK)
        return status;

    TKRActionDescriptorV1 click = greet;
    click.Id = View("hello.click");
    click.CommandName = View("HelloClick");
    click.DisplayName = View("Click");
    click.Description = View("Raises the clicked event of a badge.");
    click.ParameterSchemaJson = View("{\"prefixItems\":[{\"kavorinKind\":\"object\",\"title\":\"Badge\"}]}");
    if ((status = Host->RegisterAction(Host->HostContext, &click)) != KR_OK)
        return status;

    TKRCustomControlDescriptorV1 badge;
    memset(&badge, 0, sizeof badge);
    badge.Size = sizeof badge;
    badge.TypeId = View("badge");
    badge.DisplayName = View("Badge");
    badge.Description = View("A badge the plug-in draws.");
    badge.PropertySchemaJson = View("{\"type\":\"object\",\"properties\":{\"caption\":{\"type\":\"string\"}}}");
    badge.DefaultWidth = 120;
    badge.DefaultHeight = 40;
    if ((status = Host->RegisterCustomControl(Host->HostContext, &badge)) != KR_OK)
        return status;

    TKRCustomControlEventDescriptorV1 clicked;
    memset(&clicked, 0, sizeof clicked);
    clicked.Size = sizeof clicked;
    clicked.ControlTypeId = View("badge");
    clicked.EventId = View("clicked");
    clicked.DisplayName = View("Clicked");
    clicked.Description = View("The badge was clicked.");
    clicked.PayloadSchemaJson = View("{\"type\":\"object\",\"properties\":{\"count\":{\"type\":\"integer\"}}}");
    return Host->RegisterCustomControlEvent(Host->HostContext, &clicked);
}

static void KR_CALL Shutdown(void* PluginContext)
{
    (void)PluginContext;
    Host = NULL;
}

static int32_t KR_CALL ExecuteAction(void* PluginContext, const TKRStringView* ActionId,
    const TKRStringView* ParametersJson, const TKRStringView* ExecutionContextJson, TKRBuffer* ResultJson)
{
    (void)PluginContext;
    (void)ExecutionContextJson; /* {"mode":"runtime"} */
    char first[128], second[128];
    Parameter(ParametersJson, 0, first, sizeof first);
    Parameter(ParametersJson, 1, second, sizeof second);
    if (ActionId->Length == 11 && memcmp(ActionId->Data, "hello.greet", 11) == 0) {
        /* A host service: the publication's title from its variable. */
        char title[128];
        TKRStringView name = View("PubTitle");
        TKRBuffer buffer = { title, sizeof title - 1, 0 };
        if (Host->GetVariable(Host->HostContext, &name, &buffer) != KR_OK)
            buffer.Length = 0;
        title[buffer.Length] = 0;
        /* The result's "variables" are set by the host; the second parameter is a variable
         * parameter, so it arrives as the variable's name. */
        static char reply[512];
        snprintf(reply, sizeof reply, "{\"variables\":{\"%s\":\"Hello, %s, from %s!\"}}", second, first, title);
        return Reply(ResultJson, reply);
    }
    if (ActionId->Length == 11 && memcmp(ActionId->Data, "hello.click", 11) == 0) {
        char payload[64];
        snprintf(payload, sizeof payload, "{\"count\":%d}", ++Clicks);
        TKRStringView object = View(first), event = View("clicked"), json = View(payload);
        int32_t status = Host->RaiseCustomControlEvent(Host->HostContext, &object, &event, &json);
        return status != KR_OK ? status : Reply(ResultJson, "{}");
    }
    return KR_NOT_FOUND;
}

static int32_t KR_CALL OnHostEvent(void* PluginContext, uint32_t EventId, const TKRStringView* EventJson)
{
    (void)PluginContext;
    (void)EventJson; /* "parentHwnd" there is the X11 window to draw into */
    /* 100 created, 101 destroyed, 102 updated: 0 accepts (the host then leaves the area to us). */
    return EventId >= 100 && EventId <= 102 ? KR_OK : KR_NOT_FOUND;
}

__attribute__((visibility("default"))) int32_t KR_CALL KavorinPlugin_GetApiV1(
    uint32_t HostApiMajor, uint32_t HostApiMinor, TKRPluginApiV1* Api)
{
    if (HostApiMajor != KR_API_MAJOR || HostApiMinor < 3 || !Api || Api->Size < sizeof(TKRPluginApiV1))
        return KR_UNSUPPORTED_VERSION;
    Api->Size = sizeof(TKRPluginApiV1);
    Api->ApiMajor = KR_API_MAJOR;
    Api->ApiMinor = KR_API_MINOR;
    Api->PluginId = View("com.example.hello"); /* the manifest's "id" */
    Api->PluginContext = &Context;
    Api->Initialize = Initialize;
    Api->Shutdown = Shutdown;
    Api->ExecuteAction = ExecuteAction;
    Api->OnHostEvent = OnHostEvent;
    return KR_OK;
}
