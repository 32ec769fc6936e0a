/*
 * Kavorin modern plug-in binary interface, version 1.3.
 *
 * The one header a plug-in author needs: plain C, nothing but the standard headers. A plug-in
 * is a shared object inside a signed package; it exports KavorinPlugin_GetApiV1 (extern "C",
 * undecorated), fills the plug-in table there, and talks to the host only through the two
 * tables and the records below. Every text is UTF-8; no exception and no object of either side
 * crosses the boundary, only these records, raw pointers, uint32 numbers and int32 status codes.
 *
 * Ownership: a view is borrowed for one call (copy what you keep); a buffer belongs to the
 * caller, the writer writes at most Capacity bytes, sets Length (bytes written, or with
 * KR_BUFFER_TOO_SMALL the bytes needed) and never changes Data or Capacity; descriptors are read
 * during the registration call only; memory from the host's Alloc goes back through its Free.
 * Calls come on the host's GUI thread, one at a time, and may nest; calls into one plug-in
 * nested deeper than 32 are refused with KR_INVALID_STATE. Call the host on that thread only:
 * from any other thread every host function but Alloc and Free answers KR_INVALID_STATE and
 * does nothing. A plug-in that throws a C++ exception out of a function is disabled for the
 * session. The guide docs/plugins.md shows a whole plug-in, its package and its publication.
 *
 * The layout is the natural x86-64 one; the checks at the end keep it fixed.
 */
#ifndef KAVORIN_PLUGIN_API_V1_H
#define KAVORIN_PLUGIN_API_V1_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KR_API_MAJOR 1u
#define KR_API_MINOR 3u

/* The calling convention of every function that crosses the boundary (one on x86-64). */
#define KR_CALL

/* Status codes, used in both directions. Codes outside this list are passed on unchanged. */
#define KR_OK 0
#define KR_INVALID_ARGUMENT 1    /* a required pointer is null, a descriptor is too short */
#define KR_UNSUPPORTED_VERSION 2 /* unsupported plug-in or interface version */
#define KR_BUFFER_TOO_SMALL 3    /* the buffer's Length tells the size needed */
#define KR_NOT_FOUND 4           /* unknown action, variable or topic; service not available */
#define KR_ACCESS_DENIED 5
#define KR_INVALID_STATE 6       /* not in the state the call needs */
#define KR_INVALID_DATA 7        /* ill-formed UTF-8, Reserved not 0, failed validation */
#define KR_ALREADY_EXISTS 8
#define KR_FAILED 100

/* Bit 0 of an action's Flags: the action has an editor (EditAction may be called for it). */
#define KR_ACTION_HAS_EDITOR 1u

/* A borrowed, read-only UTF-8 text, not terminated by a zero byte. Data may be null when
 * Length is 0; Reserved must be 0. */
typedef struct TKRStringView {
    const char* Data;
    uint32_t Length;
    uint32_t Reserved;
} TKRStringView, *PKRStringView;

/* A caller-owned output area. Data may be null to ask for the size. */
typedef struct TKRBuffer {
    char* Data;
    uint32_t Capacity;
    uint32_t Length;
} TKRBuffer, *PKRBuffer;

/* One script command offered by the plug-in. Size is the record's size as the plug-in knows
 * it, at least sizeof(TKRActionDescriptorV1). */
typedef struct TKRActionDescriptorV1 {
    uint32_t Size;
    uint32_t Flags;
    TKRStringView Id;                  /* stable action id */
    TKRStringView CommandName;         /* script command word */
    TKRStringView CategoryId;          /* stable category id */
    TKRStringView CategoryDisplayName; /* English */
    TKRStringView DisplayName;         /* English */
    TKRStringView Description;         /* English */
    TKRStringView ParameterSchemaJson; /* JSON object describing the parameters */
} TKRActionDescriptorV1, *PKRActionDescriptorV1;

/* One kind of page control that the plug-in draws. */
typedef struct TKRCustomControlDescriptorV1 {
    uint32_t Size;
    uint32_t Flags;
    TKRStringView TypeId;              /* stable control type id */
    TKRStringView DisplayName;         /* English */
    TKRStringView Description;         /* English */
    TKRStringView IconPath;            /* package-relative, may be empty */
    TKRStringView PropertySchemaJson;  /* JSON object */
    TKRStringView DesignerSchemaJson;  /* JSON object, may be empty */
    TKRStringView RuntimeInitTemplate; /* free text, stored unchanged */
    int32_t DefaultWidth;              /* at least 1 */
    int32_t DefaultHeight;             /* at least 1 */
} TKRCustomControlDescriptorV1, *PKRCustomControlDescriptorV1;

/* One event that a custom control can raise. */
typedef struct TKRCustomControlEventDescriptorV1 {
    uint32_t Size;
    uint32_t Flags;
    TKRStringView ControlTypeId; /* registered before by the same plug-in */
    TKRStringView EventId;       /* stable event id */
    TKRStringView DisplayName;   /* English */
    TKRStringView Description;   /* English */
    TKRStringView PayloadSchemaJson;
} TKRCustomControlEventDescriptorV1, *PKRCustomControlEventDescriptorV1;

/* Host functions; the first argument is always the table's HostContext. */
typedef void* (KR_CALL *TKRHostAllocFn)(void* HostContext, uint32_t ByteCount);
typedef void (KR_CALL *TKRHostFreeFn)(void* HostContext, void* Memory);
typedef void (KR_CALL *TKRHostLogFn)(void* HostContext, uint32_t Level, const TKRStringView* MessageText);
typedef int32_t (KR_CALL *TKRHostGetTextFn)(void* HostContext, TKRBuffer* Output);
typedef int32_t (KR_CALL *TKRHostGetVariableFn)(void* HostContext, const TKRStringView* VariableName,
    TKRBuffer* Output);
typedef int32_t (KR_CALL *TKRHostSetVariableFn)(void* HostContext, const TKRStringView* VariableName,
    const TKRStringView* Value);
typedef int32_t (KR_CALL *TKRHostExecuteScriptFn)(void* HostContext, const TKRStringView* ScriptUtf8,
    TKRBuffer* ResultJson);
typedef int32_t (KR_CALL *TKRHostQueryJsonFn)(void* HostContext, const TKRStringView* Topic,
    const TKRStringView* RequestJson, TKRBuffer* ResponseJson);
typedef int32_t (KR_CALL *TKRHostRegisterActionFn)(void* HostContext, const TKRActionDescriptorV1* Descriptor);
typedef int32_t (KR_CALL *TKRHostRegisterCustomControlFn)(void* HostContext,
    const TKRCustomControlDescriptorV1* Descriptor);
typedef int32_t (KR_CALL *TKRHostRegisterCustomControlEventFn)(void* HostContext,
    const TKRCustomControlEventDescriptorV1* Descriptor);
typedef int32_t (KR_CALL *TKRHostRaiseCustomControlEventFn)(void* HostContext, const TKRStringView* ObjectName,
    const TKRStringView* EventId, const TKRStringView* EventJson);
typedef int32_t (KR_CALL *TKRHostGetProjectDataFn)(void* HostContext, uint32_t* SchemaVersion,
    TKRBuffer* DocumentJson);
typedef int32_t (KR_CALL *TKRHostSetProjectDataFn)(void* HostContext, uint32_t SchemaVersion,
    const TKRStringView* DocumentJson);
typedef int32_t (KR_CALL *TKRHostDeleteProjectDataFn)(void* HostContext);

/* Filled by the host for each loaded plug-in (Size, ApiMajor 1, ApiMinor 3, Flags 0); valid
 * from just before Initialize until Shutdown has returned. HostContext is opaque. */
typedef struct TKRHostApiV1 {
    uint32_t Size;
    uint32_t ApiMajor;
    uint32_t ApiMinor;
    uint32_t Flags;
    void* HostContext;
    TKRHostAllocFn Alloc;
    TKRHostFreeFn Free;
    TKRHostLogFn Log;
    TKRHostGetTextFn GetActiveLocale;
    TKRHostGetVariableFn GetVariable;
    TKRHostSetVariableFn SetVariable;
    TKRHostExecuteScriptFn ExecuteScript;
    TKRHostQueryJsonFn QueryJson;
    TKRHostRegisterActionFn RegisterAction;
    TKRHostRegisterCustomControlFn RegisterCustomControl;
    TKRHostRegisterCustomControlEventFn RegisterCustomControlEvent;
    TKRHostRaiseCustomControlEventFn RaiseCustomControlEvent;
    TKRHostGetProjectDataFn GetProjectData;
    TKRHostSetProjectDataFn SetProjectData;
    TKRHostDeleteProjectDataFn DeleteProjectData;
} TKRHostApiV1, *PKRHostApiV1;

/* Plug-in functions; the first argument is always the table's PluginContext. */
typedef int32_t (KR_CALL *TKRPluginInitializeFn)(void* PluginContext, const TKRHostApiV1* HostApi);
typedef void (KR_CALL *TKRPluginShutdownFn)(void* PluginContext);
typedef int32_t (KR_CALL *TKRPluginExecuteActionFn)(void* PluginContext, const TKRStringView* ActionId,
    const TKRStringView* ParametersJson, const TKRStringView* ExecutionContextJson, TKRBuffer* ResultJson);
typedef int32_t (KR_CALL *TKRPluginHostEventFn)(void* PluginContext, uint32_t EventId,
    const TKRStringView* EventJson);
typedef int32_t (KR_CALL *TKRPluginEditActionFn)(void* PluginContext, const TKRStringView* ActionId,
    const TKRStringView* ParametersJson, const TKRStringView* EditorContextJson,
    TKRBuffer* ResultParametersJson);

/* Filled by the plug-in during negotiation. Initialize, Shutdown and ExecuteAction are
 * required; OnHostEvent is optional; EditAction is used only from minor 2 on with a table of
 * the full size. A table may end before EditAction (Size KR_PLUGIN_API_MIN_SIZE). */
typedef struct TKRPluginApiV1 {
    uint32_t Size;
    uint32_t ApiMajor;
    uint32_t ApiMinor;
    uint32_t Flags;
    TKRStringView PluginId; /* the manifest's id */
    void* PluginContext;
    TKRPluginInitializeFn Initialize;
    TKRPluginShutdownFn Shutdown;
    TKRPluginExecuteActionFn ExecuteAction;
    TKRPluginHostEventFn OnHostEvent;
    TKRPluginEditActionFn EditAction;
} TKRPluginApiV1, *PKRPluginApiV1;

#define KR_PLUGIN_API_MIN_SIZE ((uint32_t)offsetof(TKRPluginApiV1, EditAction))

/* The export: called with 1, 3 and a zeroed table whose Size is sizeof(TKRPluginApiV1);
 * fills the table (it may announce an older minor) and returns KR_OK. */
#define KR_GET_API_EXPORT_NAME "KavorinPlugin_GetApiV1"
typedef int32_t (KR_CALL *TKRGetApiV1Fn)(uint32_t HostApiMajor, uint32_t HostApiMinor, TKRPluginApiV1* Api);

/* The natural x86-64 layout, fixed. */
#if !defined(__x86_64__) && !defined(_M_X64)
#error "The Kavorin plug-in interface is defined for x86-64."
#endif
#ifdef __cplusplus
#define KR_LAYOUT_CHECK(cond, text) static_assert(cond, text)
#else
#define KR_LAYOUT_CHECK(cond, text) _Static_assert(cond, text)
#endif
KR_LAYOUT_CHECK(sizeof(TKRStringView) == 16 && offsetof(TKRStringView, Length) == 8
        && offsetof(TKRStringView, Reserved) == 12, "TKRStringView layout");
KR_LAYOUT_CHECK(sizeof(TKRBuffer) == 16 && offsetof(TKRBuffer, Capacity) == 8
        && offsetof(TKRBuffer, Length) == 12, "TKRBuffer layout");
KR_LAYOUT_CHECK(sizeof(TKRActionDescriptorV1) == 120 && offsetof(TKRActionDescriptorV1, Id) == 8
        && offsetof(TKRActionDescriptorV1, ParameterSchemaJson) == 104, "TKRActionDescriptorV1 layout");
KR_LAYOUT_CHECK(sizeof(TKRCustomControlDescriptorV1) == 128
        && offsetof(TKRCustomControlDescriptorV1, RuntimeInitTemplate) == 104
        && offsetof(TKRCustomControlDescriptorV1, DefaultWidth) == 120
        && offsetof(TKRCustomControlDescriptorV1, DefaultHeight) == 124, "TKRCustomControlDescriptorV1 layout");
KR_LAYOUT_CHECK(sizeof(TKRCustomControlEventDescriptorV1) == 88
        && offsetof(TKRCustomControlEventDescriptorV1, PayloadSchemaJson) == 72,
    "TKRCustomControlEventDescriptorV1 layout");
KR_LAYOUT_CHECK(sizeof(TKRHostApiV1) == 144 && offsetof(TKRHostApiV1, HostContext) == 16
        && offsetof(TKRHostApiV1, Alloc) == 24 && offsetof(TKRHostApiV1, RegisterAction) == 88
        && offsetof(TKRHostApiV1, DeleteProjectData) == 136, "TKRHostApiV1 layout");
KR_LAYOUT_CHECK(sizeof(TKRPluginApiV1) == 80 && offsetof(TKRPluginApiV1, PluginId) == 16
        && offsetof(TKRPluginApiV1, PluginContext) == 32 && offsetof(TKRPluginApiV1, Initialize) == 40
        && offsetof(TKRPluginApiV1, ExecuteAction) == 56 && offsetof(TKRPluginApiV1, EditAction) == 72,
    "TKRPluginApiV1 layout");
#undef KR_LAYOUT_CHECK

#ifdef __cplusplus
}
#endif

#endif /* KAVORIN_PLUGIN_API_V1_H */
