/* A modern plug-in that uses the whole host table, in plain C against the public header. It
 * registers actions, a custom control type with its events and a battery of registrations the
 * host must refuse (their statuses go to the host's log as "reg <case>=<status>"); its actions
 * call the host back (variables, script text, queries, project data, control events) and leave
 * what they got in variables; it writes every host event it hears into variables too.
 *
 * With the variable [LoopHostEvents] set, each host event it hears changes [Who], which its
 * control's properties name, so that the host announces the control again inside the event;
 * [MaxHostEventDepth] tells how deep that went. Its action "thread" calls the host from a
 * thread of its own and leaves the statuses in [ThreadStatuses].
 *
 * HOST_KIND 0 is that plug-in; 1 tries to register 100,000 actions; 2 refuses to start when
 * an action with a bad command name is refused; 3 offers a command named like a built-in one. */
#define _POSIX_C_SOURCE 200809L
#include "script/KavorinPluginApiV1.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Set by Initialize and cleared by Shutdown. The helpers below call through it unchecked, so they
   may run only between the two. */
static const TKRHostApiV1* Host;
/* Its value is unused; its address is the PluginContext given out in KavorinPlugin_GetApiV1, which
   Initialize expects back unchanged. */
static int Context;
static int HostEvents;

/* The view borrows Text, which must outlive it. Length leaves out the terminating zero, and the
   last field stays 0. */
static TKRStringView View(const char* Text)
{
    TKRStringView view = { Text, (uint32_t)strlen(Text), 0 };
    return view;
}

static void Logf(const char* Label, int32_t Status)
{
    char line[128];
    snprintf(line, sizeof line, "reg %s=%d", Label, (int)Status);
    TKRStringView message = View(line);
    Host->Log(Host->HostContext, 1, &message);
}

static int32_t SetVar(const char* Name, const char* Value)
{
    TKRStringView name = View(Name), value = View(Value);
    return Host->SetVariable(Host->HostContext, &name, &value);
}

/* The longest int32_t, -2147483648, takes 11 characters and a zero, so 16 bytes hold any status. */
static void SetVarStatus(const char* Name, int32_t Status)
{
    char text[16];
    snprintf(text, sizeof text, "%d", (int)Status);
    SetVar(Name, text);
}

/* Builds a well-formed descriptor that callers spoil one field at a time. The memset leaves each
   field not named here zero, and Id also serves as the display name. The strings are borrowed from
   the caller. */
static TKRActionDescriptorV1 Action(const char* Id, const char* Command, const char* Category, const char* Schema)
{
    TKRActionDescriptorV1 d;
    memset(&d, 0, sizeof d);
    d.Size = sizeof d;
    d.Id = View(Id);
    d.CommandName = View(Command);
    d.CategoryId = View(Category);
    d.CategoryDisplayName = View("Host");
    d.DisplayName = View(Id);
    d.Description = View("");
    d.ParameterSchemaJson = View(Schema);
    return d;
}

static int32_t RegisterAction(const char* Id, const char* Command, const char* Category, const char* Schema)
{
    TKRActionDescriptorV1 d = Action(Id, Command, Category, Schema);
    return Host->RegisterAction(Host->HostContext, &d);
}

/* The well-formed counterpart of Action for control types; optional fields such as IconPath and
   DesignerSchemaJson stay empty until a caller sets them. */
static TKRCustomControlDescriptorV1 Control(const char* TypeId)
{
    TKRCustomControlDescriptorV1 d;
    memset(&d, 0, sizeof d);
    d.Size = sizeof d;
    d.TypeId = View(TypeId);
    d.DisplayName = View("Gauge");
    d.Description = View("A gauge the plug-in draws.");
    d.PropertySchemaJson = View("{\"type\":\"object\"}");
    d.DefaultWidth = 120;
    d.DefaultHeight = 40;
    return d;
}

static int32_t RegisterEvent(const char* TypeId, const char* EventId)
{
    TKRCustomControlEventDescriptorV1 d;
    memset(&d, 0, sizeof d);
    d.Size = sizeof d;
    d.ControlTypeId = View(TypeId);
    d.EventId = View(EventId);
    d.DisplayName = View(EventId);
    d.Description = View("");
    d.PayloadSchemaJson = View("{}");
    return Host->RegisterCustomControlEvent(Host->HostContext, &d);
}

/* Registrations meant to be refused are logged and passed over, while a failure of ask.echo,
   host.call, gauge or clicked ends the run and becomes Initialize's result. Order matters: the
   duplicate cases need their first registration made, and the events need the gauge type. */
static int32_t RegisterEverything(void)
{
    TKRActionDescriptorV1 a = Action("short", "Short", "host", "{}");
    /* Size alone departs from what Action filled in, so a refusal can be put down to it. */
    a.Size = 88;
    Logf("action-size-88", Host->RegisterAction(Host->HostContext, &a));
    Logf("action-null", Host->RegisterAction(Host->HostContext, NULL));
    Logf("action-digit-command", RegisterAction("digit", "1Abc", "host", "{}"));
    Logf("action-array-schema", RegisterAction("array", "ArraySchema", "host", "[]"));
    Logf("action-upper-id", RegisterAction("Upper", "UpperId", "host", "{}"));
    a = Action("bad.utf8", "BadUtf8", "host", "{}");
    /* C0 80 is an overlong form of U+0000, which UTF-8 forbids. */
    a.Description.Data = "\xC0\x80";
    a.Description.Length = 2;
    Logf("action-bad-utf8", Host->RegisterAction(Host->HostContext, &a));
    a = Action("reserved", "Reserved", "host", "{}");
    a.Id.Reserved = 1;
    Logf("action-reserved", Host->RegisterAction(Host->HostContext, &a));
    int32_t status = RegisterAction("ask.echo", "PlugEcho", "m.cat",
        "{\"prefixItems\":[{\"type\":\"string\"},{\"kavorinKind\":\"variable\"}],\"minItems\":1}");
    Logf("action-echo", status);
    if (status != KR_OK)
        return status;
    /* The command name is new, so the id is the one thing that collides with the registration
       above. */
    Logf("action-same-id", RegisterAction("ask.echo", "PlugEchoToo", "m.cat", "{}"));
    /* Three strings at most are described, matching the three slots ExecuteAction parses: the
       operation and up to two arguments. */
    status = RegisterAction("host.call", "PlugHost", "a.cat",
        "{\"prefixItems\":[{\"type\":\"string\"},{\"type\":\"string\"},{\"type\":\"string\"}],\"minItems\":1}");
    if (status != KR_OK)
        return status;

    TKRCustomControlDescriptorV1 c = Control("gauge");
    status = Host->RegisterCustomControl(Host->HostContext, &c);
    Logf("control-gauge", status);
    if (status != KR_OK)
        return status;
    Logf("control-again", Host->RegisterCustomControl(Host->HostContext, &c));
    c = Control("small");
    c.Size = 96;
    Logf("control-size-96", Host->RegisterCustomControl(Host->HostContext, &c));
    c = Control("flat");
    c.DefaultHeight = 0;
    Logf("control-height-0", Host->RegisterCustomControl(Host->HostContext, &c));
    c = Control("outside");
    c.IconPath = View("../icon.png");
    Logf("control-icon-outside", Host->RegisterCustomControl(Host->HostContext, &c));
    c = Control("designer");
    /* Valid JSON, but an array where the property schema in Control is an object. */
    c.DesignerSchemaJson = View("[1]");
    Logf("control-designer-array", Host->RegisterCustomControl(Host->HostContext, &c));

    Logf("event-unknown-type", RegisterEvent("nosuch", "clicked"));
    status = RegisterEvent("gauge", "clicked");
    Logf("event-clicked", status);
    if (status != KR_OK)
        return status;
    Logf("event-same", RegisterEvent("gauge", "clicked"));
    /* Differs from the registered pair in letter case alone. */
    Logf("event-upper", RegisterEvent("GAUGE", "Clicked"));
    char id[8];
    /* Registers e2 to e10, nine ids that make ten with "clicked". Successes are silent; the 1
       logged on failure is a marker and not the host's status. */
    for (int i = 2; i <= 10; ++i) {
        snprintf(id, sizeof id, "e%d", i);
        if (RegisterEvent("gauge", id) != KR_OK)
            Logf("event-nine-more", 1);
    }
    /* Must follow the loop, since it tries one event more than the ten already asked for. */
    Logf("event-eleventh", RegisterEvent("gauge", "e11"));
    return KR_OK;
}

static int32_t KR_CALL Initialize(void* PluginContext, const TKRHostApiV1* HostApi)
{
    /* The size check comes before the table is kept because the plug-in calls entries throughout
       it. A larger table passes. */
    if (PluginContext != &Context || !HostApi || HostApi->Size < sizeof(TKRHostApiV1))
        return KR_INVALID_ARGUMENT;
    /* Has to precede the registrations, which go through Host. */
    Host = HostApi;
    HostEvents = 0;
#if HOST_KIND == 1
    (void)RegisterEverything;
    char command[32];
    for (int i = 0; i < 100000; ++i) {
        snprintf(command, sizeof command, "Flood%d", i);
        /* Skipping the five letters of "Flood" makes the id the bare number: for i = 42 the id is
           "42" and the command "Flood42". The status is dropped, so the loop runs to the end even
           after refusals. */
        RegisterAction(command + 5, command, "flood", "{}");
    }
    return KR_OK;
#elif HOST_KIND == 2
    (void)RegisterEverything;
    /* The host's status is returned as it is, so a refused command name makes the whole
       initialisation fail. */
    return RegisterAction("bad.name", "Bad Name!", "host", "{}");
#elif HOST_KIND == 3
    (void)RegisterEverything;
    return RegisterAction("go.page", "GotoPage", "host", "{}");
#else
    return RegisterEverything();
#endif
}

static void KR_CALL Shutdown(void* PluginContext)
{
    (void)PluginContext;
    Host = 0;
}

/* The strings of a JSON array of strings as the host writes it (ASCII escapes only). */
static int Strings(const TKRStringView* Json, char Out[][512], int Max)
{
    int count = 0;
    const char* at = Json->Data;
    const char* end = Json->Data + Json->Length;
    while (at < end && count < Max) {
        /* Whatever stands outside quotes is skipped, numbers and null included: ["a",5,"b"] yields
           "a" and "b" and a count of 2. */
        if (*at++ != '"')
            continue;
        size_t n = 0;
        while (at < end && *at != '"') {
            char c = *at++;
            if (c == '\\' && at < end) {
                c = *at++;
                if (c == 'u' && end - at >= 4) {
                    char hex[5] = { at[0], at[1], at[2], at[3], 0 };
                    c = (char)strtol(hex, NULL, 16);
                    at += 4;
                } else if (c == 'n') {
                    c = '\n';
                } else if (c == 'r') {
                    c = '\r';
                }
            }
            /* Bytes past 511 are dropped, but the scan goes on to the closing quote so that the
               rest is not read as another string. */
            if (n < 511)
                Out[count][n++] = c;
        }
        Out[count++][n] = 0;
        /* Steps over the closing quote, which would otherwise open a new string. */
        ++at;
    }
    return count;
}

static int32_t Reply(TKRBuffer* Out, const char* Text)
{
    uint32_t length = (uint32_t)strlen(Text);
    /* Set before the capacity check, so that a caller told KR_BUFFER_TOO_SMALL learns the size
       needed. No terminating zero is counted or copied. */
    Out->Length = length;
    if (!Out->Data || Out->Capacity < length)
        return KR_BUFFER_TOO_SMALL;
    memcpy(Out->Data, Text, length);
    return KR_OK;
}

/* Host calls from a thread that is not the host's GUI thread. */
static void* FromThread(void* Out)
{
    TKRStringView name = View("FromThread"), value = View("x"), script = View("SetVar \"[FromThread]\", \"y\"");
    TKRStringView topic = View("variables.list"), request = View("");
    static char memory[256];
    TKRBuffer buffer = { memory, sizeof memory, 0 };
    /* The statuses print in a fixed order, but C leaves open in which order the calls run. They
       share one buffer because its contents are not read. Five statuses of 11 characters, four
       commas and a zero make 60 bytes, within the 64. */
    snprintf((char*)Out, 64, "%d,%d,%d,%d,%d", (int)Host->SetVariable(Host->HostContext, &name, &value),
        (int)Host->GetVariable(Host->HostContext, &name, &buffer),
        (int)Host->ExecuteScript(Host->HostContext, &script, &buffer),
        (int)Host->QueryJson(Host->HostContext, &topic, &request, &buffer),
        (int)Host->GetActiveLocale(Host->HostContext, &buffer));
    Host->Log(Host->HostContext, 1, &value);
    return NULL;
}

static void CallHost(char Params[][512], int Count)
{
    const char* op = Params[0];
    static char memory[65536];
    /* One byte is held back for the terminating zero added after a successful call. */
    TKRBuffer buffer = { memory, sizeof memory - 1, 0 };
    if (strcmp(op, "vars") == 0) {
        TKRStringView name = View("PubIn");
        int32_t status = Host->GetVariable(Host->HostContext, &name, &buffer);
        /* After a failure the text becomes empty, so what an earlier call left in the static
           buffer is not reported. */
        memory[status == KR_OK ? buffer.Length : 0] = 0;
        /* Room for "got:", up to 65535 bytes of value and the zero. */
        static char value[sizeof memory + 8];
        snprintf(value, sizeof value, "got:%s", memory);
        SetVar("PubOut", value);
        /* With no memory at all, the call can report just a status and the length needed. */
        TKRBuffer none = { NULL, 0, 0 };
        SetVarStatus("SizeStatus", Host->GetVariable(Host->HostContext, &name, &none));
        SetVarStatus("SizeNeeded", (int32_t)none.Length);
    } else if (strcmp(op, "script") == 0 && Count > 1) {
        /* Single quotes and braces stand for the double quotes and brackets that a script
         * parameter cannot pass through unexpanded. */
        for (char* c = Params[1]; *c; ++c)
            *c = *c == '\'' ? '"' : *c == '{' ? '[' : *c == '}' ? ']' : *c;
        /* The replacement is one character for one, so SetVar '{A}', '1' has become SetVar "[A]",
           "1" at the same length. */
        TKRStringView script = View(Params[1]);
        TKRBuffer ask = { NULL, 0, 0 };
        SetVarStatus("ScriptFirst", Host->ExecuteScript(Host->HostContext, &script, &ask));
        /* Offers exactly the length the first call reported, with no byte to spare. */
        TKRBuffer exact = { memory, ask.Length, 0 };
        SetVarStatus("ScriptSecond", Host->ExecuteScript(Host->HostContext, &script, &exact));
        memory[exact.Length] = 0;
        SetVar("ScriptResult", memory);
        SetVarStatus("ScriptNull", Host->ExecuteScript(Host->HostContext, &script, NULL));
    } else if (strcmp(op, "query") == 0 && Count > 1) {
        TKRStringView topic = View(Params[1]), request = View(Count > 2 ? Params[2] : "");
        int32_t status = Host->QueryJson(Host->HostContext, &topic, &request, &buffer);
        memory[status == KR_OK ? buffer.Length : 0] = 0;
        SetVarStatus("QueryStatus", status);
        SetVar("QueryResult", memory);
    } else if (strcmp(op, "raise") == 0 && Count > 1) {
        /* A missing or empty third parameter falls back to the "clicked" event. */
        TKRStringView object = View(Params[1]), event = View(Count > 2 && Params[2][0] ? Params[2] : "clicked"),
                      json = View("{\"x\":1}");
        SetVarStatus("RaiseStatus", Host->RaiseCustomControlEvent(Host->HostContext, &object, &event, &json));
    } else if (strcmp(op, "late") == 0) {
        /* Runs inside an action, thus after Initialize has returned, to record how the host
           answers a late registration. */
        SetVarStatus("LateStatus", RegisterAction("late.one", "LateOne", "host", "{}"));
    } else if (strcmp(op, "data") == 0) {
        uint32_t version = 0;
        SetVarStatus("GetDataStatus", Host->GetProjectData(Host->HostContext, &version, &buffer));
        TKRStringView document = View("{}");
        SetVarStatus("SetDataStatus", Host->SetProjectData(Host->HostContext, 1, &document));
        SetVarStatus("DeleteDataStatus", Host->DeleteProjectData(Host->HostContext));
        /* Here the version pointer is NULL while the buffer is good. */
        SetVarStatus("NullDataStatus", Host->GetProjectData(Host->HostContext, NULL, &buffer));
    } else if (strcmp(op, "locale") == 0) {
        int32_t status = Host->GetActiveLocale(Host->HostContext, &buffer);
        memory[status == KR_OK ? buffer.Length : 0] = 0;
        SetVar("Locale", memory);
    } else if (strcmp(op, "thread") == 0) {
        static char statuses[64];
        pthread_t thread;
        if (pthread_create(&thread, NULL, FromThread, statuses) == 0) {
            /* The calling thread waits here, so the host calls in FromThread must finish without
               its help. After the join the statuses are complete. */
            pthread_join(thread, NULL);
            SetVar("ThreadStatuses", statuses);
        }
    } else if (strcmp(op, "memory") == 0) {
        void* block = Host->Alloc(Host->HostContext, 64);
        /* Both results read 0 for the expected outcome: NULL for zero bytes, a block for 64. */
        SetVarStatus("AllocZero", Host->Alloc(Host->HostContext, 0) == NULL ? 0 : 1);
        SetVarStatus("AllocSome", block != NULL ? 0 : 1);
        Host->Free(Host->HostContext, block);
        Host->Free(Host->HostContext, NULL);
        TKRStringView bad = { "\xFF", 1, 0 };
        Host->Log(Host->HostContext, 3, &bad);
    }
}

static int32_t KR_CALL ExecuteAction(void* PluginContext, const TKRStringView* ActionId,
    const TKRStringView* ParametersJson, const TKRStringView* ExecutionContextJson, TKRBuffer* ResultJson)
{
    (void)PluginContext;
    (void)ExecutionContextJson;
    static char params[3][512];
    int count = Strings(ParametersJson, params, 3);
    /* The length is compared first, so memcmp stays within the id, which need not end in a zero. */
    if (ActionId->Length == 8 && memcmp(ActionId->Data, "ask.echo", 8) == 0) {
        /* Two parameters of at most 511 bytes and the fixed text stay below 1200. */
        static char reply[1200];
        if (count > 0 && strcmp(params[0], "fail") == 0)
            return KR_ACCESS_DENIED;
        snprintf(reply, sizeof reply,
            "{\"variables\":{\"Echo\":\"%s\",\"Count\":%d,\"Ok\":true,\"Nothing\":null,\"List\":[1],"
            "\"Target\":\"%s\"}}",
            count > 0 ? params[0] : "", count, count > 1 ? params[1] : "");
        return Reply(ResultJson, reply);
    }
    if (count > 0)
        CallHost(params, count);
    /* The answer is the same whatever CallHost met; its outcomes are in the variables. */
    return Reply(ResultJson, "{}");
}

static int32_t KR_CALL OnHostEvent(void* PluginContext, uint32_t EventId, const TKRStringView* EventJson)
{
    (void)PluginContext;
    char name[32];
    static char json[8192];
    /* Longer events are cut to 8191 bytes to leave room for the zero. */
    uint32_t length = EventJson->Length < sizeof json - 1 ? EventJson->Length : sizeof json - 1;
    memcpy(json, EventJson->Data ? EventJson->Data : "", length);
    json[length] = 0;
    snprintf(name, sizeof name, "HostEvent%u", (unsigned)EventId);
    SetVar(name, json);
    char events[16];
    snprintf(events, sizeof events, "%d", ++HostEvents);
    SetVar("HostEventCount", events);
    /* The control's own variable changed inside the event: announced again, nested. */
    static int Depth, MaxDepth;
    static char loop[8];
    TKRStringView loopName = View("LoopHostEvents");
    TKRBuffer loopBuffer = { loop, sizeof loop - 1, 0 };
    if (Host->GetVariable(Host->HostContext, &loopName, &loopBuffer) == KR_OK && loopBuffer.Length > 0) {
        char who[16];
        /* Raised before [Who] is set, because that call can re-enter this function through the
           host. */
        if (++Depth > MaxDepth)
            MaxDepth = Depth;
        /* Each level writes another value, w1 outside and w2 one level in, so each write is a real
           change. Nothing here bounds the nesting; it ends when the host stops announcing. */
        snprintf(who, sizeof who, "w%d", Depth);
        SetVar("Who", who);
        /* Just the outermost event reports: with three levels, the two inner ones return with
           Depth at 2 and 1, then the outer one writes 3 and resets the maximum. */
        if (--Depth == 0) {
            SetVarStatus("MaxHostEventDepth", MaxDepth);
            MaxDepth = 0;
        }
    }
    /* A publication can make the plug-in refuse a new control once. */
    TKRStringView refuse = View("RefuseCreate");
    static char answer[8];
    TKRBuffer buffer = { answer, sizeof answer - 1, 0 };
    if (EventId == 100 && Host->GetVariable(Host->HostContext, &refuse, &buffer) == KR_OK && buffer.Length == 1
        && answer[0] == '1') {
        /* Cleared before refusing, so the next creation goes through. */
        SetVar("RefuseCreate", "");
        return KR_FAILED;
    }
    return KR_OK;
}

__attribute__((visibility("default"))) int32_t KR_CALL KavorinPlugin_GetApiV1(
    uint32_t HostApiMajor, uint32_t HostApiMinor, TKRPluginApiV1* Api)
{
    /* The major version must match exactly and the minor be at least 3. Size is read here as the
       room the host offers, and a refusal leaves the table untouched. */
    if (HostApiMajor != KR_API_MAJOR || HostApiMinor < 3 || !Api || Api->Size < sizeof(TKRPluginApiV1))
        return KR_UNSUPPORTED_VERSION;
    /* From here on Size states what the plug-in provides. Fields not assigned below keep what the
       host put in them. */
    Api->Size = sizeof(TKRPluginApiV1);
    Api->ApiMajor = KR_API_MAJOR;
    Api->ApiMinor = KR_API_MINOR;
    Api->PluginId = View(PLUGIN_ID);
    Api->PluginContext = &Context;
    Api->Initialize = Initialize;
    Api->Shutdown = Shutdown;
    Api->ExecuteAction = ExecuteAction;
    Api->OnHostEvent = OnHostEvent;
    return KR_OK;
}
