/*
 * Kavorin legacy plug-in binary interface.
 *
 * The one header a legacy plug-in author needs: plain C, nothing but the standard headers. A
 * legacy plug-in is a shared object that a publication carries in its library; the player loads
 * it by absolute path and looks its entries up by name (extern "C", no C++ mangling). Two naming
 * styles are accepted, one calling convention serves both on x86-64:
 *
 *   plain:      vlInitPlugIn, vlRegisterPlugIn, vlExecAction, ...
 *   underscore: _vlInitPlugIn, _vlRegisterPlugIn, ... (undecorated), or the decorated
 *               _vlInitPlugIn@16, _vlRegisterPlugIn@16, ...; the form of the initialisation
 *               entry decides which form every other entry is sought in. The GNU linker reads
 *               "@" in a name as a symbol version, so a plug-in built with it uses the
 *               undecorated names.
 *
 * A plug-in exporting vlInitPlugIn is of the plain style even when it also exports the others.
 * The plain style passes the parameter array of vlExecAction with the index of its last element
 * and the effect rectangle by address; the underscore style passes the array alone and the
 * rectangle by value. Everything else is the same.
 *
 * Texts are zero-terminated texts in the reader's ANSI code page (Windows-1252 unless the locale
 * or KAVORIN_CODEPAGES chooses another); vlSetLocaleUtf8 alone takes UTF-8. A text whose
 * ownership passes between the sides is a block of the host's global memory: allocate it
 * with the TVLPGlobalAlloc function and free it with the TVLPGlobalFree function that the host
 * hands to vlSetGlobalMemory before any other call (both are the process's malloc and free, so a
 * plug-in without that entry may call those). Who frees what:
 *   - vlInitPlugIn's Name, Hint and Third: allocated by the plug-in, freed by the host;
 *   - PlugInGetVar's Value: allocated by the host, freed by the plug-in;
 *   - vlExecAction's parameters: allocated by the host, freed by the host after the call (a
 *     plug-in may free one and store a new block or NULL in its place);
 *   - PlugInInterfaceAccess's Text: the request's argument is freed by the host, the answer it
 *     puts there is freed by the plug-in;
 *   - every other text is borrowed for the call.
 * Texts the host reads are cut at VL_MAX_TEXT bytes; names longer than VL_MAX_NAME bytes are
 * refused.
 *
 * Pictures: where the Windows form passes a bitmap or a device context, a TVLPBitmap stands for
 * it: 32-bit pixels 0xAARRGGBB in native byte order (blue first in memory, as a 32-bit DIB),
 * rows top to bottom, Stride bytes apart. A destination is writable; the renderer shows its
 * progress by calling Present with the changed rectangle, which puts it on the screen at once.
 * Bitmaps handed to a renderer have Present NULL and are read-only.
 *
 * Every call comes on the host's GUI thread; host callbacks may be called only during a call
 * from the host (PlugInPlayAction runs the script to its end before it returns).
 *
 * The layout is the natural x86-64 one; the checks at the end keep it fixed.
 */
#ifndef KAVORIN_LEGACY_PLUGIN_API_H
#define KAVORIN_LEGACY_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VL_MAX_NAME 255
#define VL_MAX_TEXT (16 * 1024 * 1024)
/* Parameter pointers vlExecAction receives; entries past the command's count are NULL. */
#define VL_EXEC_PARAMS 10

typedef uint8_t VLBool; /* 0 False, anything else True */

typedef void* (*TVLPGlobalAlloc)(size_t Size);
typedef void (*TVLPGlobalFree)(void* Block);

/* Left, top, right, bottom. */
typedef struct TVLPRect {
    int32_t Left, Top, Right, Bottom;
} TVLPRect;

typedef struct TVLPBitmap TVLPBitmap;
typedef void (*TVLPPresentProc)(TVLPBitmap* Dest, const TVLPRect* Changed);
struct TVLPBitmap {
    int32_t Width;
    int32_t Height;
    int32_t Stride;             /* bytes from one row to the next */
    int32_t Reserved;           /* 0 */
    uint32_t* Pixels;
    TVLPPresentProc Present;     /* destinations only */
    void* HostContext;          /* the host's; do not touch */
};

/* A publication file in memory, read from position 0; give it back with Release. */
typedef struct TVLPStream TVLPStream;
struct TVLPStream {
    const uint8_t* Data;
    uint64_t Size;
    void (*Release)(TVLPStream* Stream);
    void* HostContext;
};

/* ---- Host callbacks ---- */

/* Registers command IDNum (not 0) with NumParams parameters whose type codes are
 * ParamTypes[0..NumParams-1]; ParamTypesHigh is the index of the array's last element.
 * Commands with more than 10 parameters, or fewer codes than parameters, are refused. */
typedef void (*TVLPAddActionProc)(int32_t IDNum, const char* Name, void* Reserved, const uint8_t* ParamTypes,
    int32_t ParamTypesHigh, uint8_t NumParams);
typedef void (*TVLPSecondProc)(void* Reserved, uint8_t Reserved2); /* does nothing */
/* *Value becomes a new block with the variable's value; the plug-in frees it. */
typedef void (*TVLPGetVarProc)(const char* Name, char** Value);
typedef void (*TVLPSetVarProc)(const char* Name, const char* Value);
/* Runs Script at once, to its end. */
typedef void (*TVLPPlayActionProc)(const char* Script);
/* Request Code with *Text as its argument (or NULL); True with the answer in *Text. Codes: 3 page
 * names, 5 subroutine names, 6 host version, 7 an object's window id, 9 show a message, 11 an
 * off-screen rendering of a page (answers the decimal address of a TVLPBitmap valid until the next
 * request), 17 language code. */
typedef VLBool (*TVLPInterfaceAccessProc)(int32_t Code, char** Text);
/* A publication file as a stream; False leaves *Stream NULL. */
typedef VLBool (*TVLPStreamAccessProc)(const char* FileName, TVLPStream** Stream);
typedef void (*TVLPAddEffectProc)(int32_t IDNum, const char* Name);

/* ---- Plug-in entries (plain style; the underscore style below differs where noted) ---- */

typedef void (*TVLPSetGlobalMemoryProc)(TVLPGlobalAlloc Alloc, TVLPGlobalFree Free); /* "vlSetGlobalMemory" */
typedef void (*TVLPSetLocaleUtf8Proc)(const char* Locale);                          /* "vlSetLocaleUtf8" */
typedef void (*TVLPInitPlugInProc)(uintptr_t MainWindow, char** Name, char** Hint, char** Third);
typedef void (*TVLPRegisterPlugInProc)(TVLPAddActionProc AddAction, TVLPSecondProc Second, TVLPGetVarProc GetVar,
    TVLPSetVarProc SetVar);
typedef void (*TVLPRegisterScriptProcessorProc)(TVLPPlayActionProc PlayAction);
typedef void (*TVLPRegisterInterfaceAccessProc)(TVLPInterfaceAccessProc InterfaceAccess);
typedef void (*TVLPRegisterStreamAccessProc)(TVLPStreamAccessProc StreamAccess);
typedef void (*TVLPRegisterEffectProc)(TVLPAddEffectProc AddEffect);

typedef VLBool (*TPlugInExportFunc)(int32_t IDNum, char** Params, int32_t ParamsHigh);
typedef void (*TPlugInNotifyProc)(int32_t MsgCode, int32_t Reserved);
typedef VLBool (*TPlugInRenderProcEx)(int32_t EffectNum, const TVLPBitmap* CurrentPage, const TVLPBitmap* NewPage,
    TVLPBitmap* DestDC, const TVLPRect* DestRect, int32_t Direction, const char* Options);
typedef VLBool (*TPlugInRenderProc)(int32_t EffectNum, const TVLPBitmap* SourceBitmap, TVLPBitmap* DestDC,
    const TVLPRect* DestRect, const char* Options);
typedef VLBool (*TPlugInEditEffectProc)(int32_t EffectNum, char** Options);
typedef void (*TPlugInAboutProc)(void);

/* Underscore style: the parameter array without its last index, the rectangle by value. */
typedef VLBool (*CPlugInExportFunc)(int32_t IDNum, char** Params);
typedef TPlugInNotifyProc CPlugInNotifyProc;
typedef VLBool (*CPlugInRenderProcEx)(int32_t EffectNum, const TVLPBitmap* CurrentPage, const TVLPBitmap* NewPage,
    TVLPBitmap* DestDC, TVLPRect DestRect, int32_t Direction, const char* Options);
typedef VLBool (*CPlugInRenderProc)(int32_t EffectNum, const TVLPBitmap* SourceBitmap, TVLPBitmap* DestDC,
    TVLPRect DestRect, const char* Options);
typedef VLBool (*CPlugInEditEffectProc)(int32_t EffectNum, char* Options);
typedef TPlugInAboutProc CPlugInAboutProc;

/* Host events of vlMessage. */
#define VL_MSG_STARTED 1
#define VL_MSG_CLOSING 2
#define VL_MSG_DEACTIVATED 3
#define VL_MSG_ACTIVATED 4
#define VL_MSG_MOVED 5
#define VL_MSG_PAGE_CHANGING 6 /* Reserved: the new page's index */
#define VL_MSG_MINIMISED 7
#define VL_MSG_RESTORED 8
#define VL_MSG_LOADED 9

#ifdef __cplusplus
#define VL_LAYOUT_CHECK(cond, text) static_assert(cond, text)
#else
#define VL_LAYOUT_CHECK(cond, text) _Static_assert(cond, text)
#endif
VL_LAYOUT_CHECK(sizeof(TVLPRect) == 16 && offsetof(TVLPRect, Bottom) == 12, "TVLPRect layout");
VL_LAYOUT_CHECK(sizeof(TVLPBitmap) == 40 && offsetof(TVLPBitmap, Stride) == 8 && offsetof(TVLPBitmap, Pixels) == 16
        && offsetof(TVLPBitmap, Present) == 24 && offsetof(TVLPBitmap, HostContext) == 32, "TVLPBitmap layout");
VL_LAYOUT_CHECK(sizeof(TVLPStream) == 32 && offsetof(TVLPStream, Size) == 8 && offsetof(TVLPStream, Release) == 16,
    "TVLPStream layout");
#undef VL_LAYOUT_CHECK

#ifdef __cplusplus
}
#endif

#endif /* KAVORIN_LEGACY_PLUGIN_API_H */
