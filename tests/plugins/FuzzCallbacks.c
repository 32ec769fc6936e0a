/* A plug-in that is both a legacy plug-in and a debugger library, for the fuzz target of the
 * player's callbacks: it hands the player whatever values its input holds. The fuzz target
 * gives it the input (FuzzFeed); the input is a list of calls, each a byte and its operands:
 *   byte & 7: 0 set a variable (text name, text value), 1 get a variable (text name),
 *             2 present a changed rectangle (four 32-bit little-endian edges: left, top, right,
 *             bottom; made only inside the effect "Fz Replay"), 3 an interface request (32-bit
 *             code, text argument), 4 a stream of a publication file (text name), 5 the command
 *             words (debugger), 6 set a variable in wide texts (debugger; two wide texts),
 *             7 get a variable in wide texts (debugger; wide text)
 *   byte & 8: the calls 0, 1 and 3 go through the debugger's callbacks instead.
 * A text is a length byte and that many bytes (a wide text: that many 16-bit units); the player
 * receives it zero-terminated, so a zero byte inside ends it early. Operands cut short by the
 * input's end read as zeros. FuzzReplay makes the calls but the presents; the effect makes only
 * those. */
#include "script/KRDebugApi.h"
#include "script/KavorinLegacyPluginApi.h"

#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static const uint8_t* Input;
static size_t InputSize;

static TVLPGlobalAlloc Alloc = malloc;
static TVLPGlobalFree Free = free;
static TVLPGetVarProc GetVar;
static TVLPSetVarProc SetVar;
static TVLPInterfaceAccessProc InterfaceAccess;
static TVLPStreamAccessProc StreamAccess;

static KRDebugGetVarA DebugGetVar;
static KRDebugSetVarA DebugSetVar;
static KRDebugInterfaceAccess DebugInterfaceAccess;
static KRDebugKeywordList DebugKeywordList;
static KRDebugGetVarW DebugGetVarW;
static KRDebugSetVarW DebugSetVarW;

EXPORT void FuzzFeed(const uint8_t* Data, size_t Size)
{
    Input = Data;
    InputSize = Size;
}

typedef struct {
    const uint8_t* P;
    size_t Left;
} TReader;

static uint8_t Byte(TReader* R)
{
    if (!R->Left)
        return 0;
    --R->Left;
    return *R->P++;
}

static int32_t Int(TReader* R)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint32_t)Byte(R) << (8 * i);
    return (int32_t)v;
}

/* A text of the input in a block of the given allocator, zero-terminated. */
static char* Text(TReader* R, void* (*Allocate)(size_t))
{
    size_t n = Byte(R);
    if (n > R->Left)
        n = R->Left;
    char* t = Allocate(n + 1);
    if (t) {
        memcpy(t, R->P, n);
        t[n] = 0;
    }
    R->P += n;
    R->Left -= n;
    return t;
}

static KRDebugChar* WideText(TReader* R)
{
    size_t n = Byte(R);
    KRDebugChar* t = malloc((n + 1) * sizeof(KRDebugChar));
    if (!t)
        return NULL;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t low = Byte(R);
        t[i] = (KRDebugChar)(low | Byte(R) << 8);
    }
    t[n] = 0;
    return t;
}

/* Runs the calls of the input: the presents when Dest is given, every other one otherwise. */
static void Replay(TVLPBitmap* Dest)
{
    TReader r = { Input, InputSize };
    while (r.Left) {
        const uint8_t call = Byte(&r);
        const int debugger = (call & 8) != 0;
        switch (call & 7) {
        case 0: {
            char* name = Text(&r, malloc);
            char* value = Text(&r, malloc);
            if (!Dest && name && value) {
                if (debugger && DebugSetVar)
                    DebugSetVar(name, value);
                else if (!debugger && SetVar)
                    SetVar(name, value);
            }
            free(name);
            free(value);
            break;
        }
        case 1: {
            char* name = Text(&r, malloc);
            char* value = NULL;
            if (!Dest && name) {
                if (debugger && DebugGetVar) {
                    DebugGetVar(name, &value);
                    free(value);
                } else if (!debugger && GetVar) {
                    GetVar(name, &value);
                    Free(value);
                }
            }
            free(name);
            break;
        }
        case 2: {
            TVLPRect rect;
            rect.Left = Int(&r);
            rect.Top = Int(&r);
            rect.Right = Int(&r);
            rect.Bottom = Int(&r);
            if (Dest && Dest->Present)
                Dest->Present(Dest, &rect);
            break;
        }
        case 3: {
            const int32_t code = Int(&r);
            if (Dest) {
                free(Text(&r, malloc));
            } else if (debugger && DebugInterfaceAccess) {
                char* text = Text(&r, malloc);
                if (DebugInterfaceAccess(code, &text))
                    free(text);
            } else if (!debugger && InterfaceAccess) {
                char* text = Text(&r, Alloc);
                if (InterfaceAccess(code, &text))
                    Free(text);
            } else {
                free(Text(&r, malloc));
            }
            break;
        }
        case 4: {
            char* name = Text(&r, malloc);
            TVLPStream* stream = NULL;
            if (!Dest && name && StreamAccess && StreamAccess(name, &stream) && stream)
                stream->Release(stream);
            free(name);
            break;
        }
        case 5:
            if (!Dest && DebugKeywordList) {
                KRDebugChar* list = NULL;
                DebugKeywordList(&list);
                free(list);
            }
            break;
        case 6: {
            KRDebugChar* name = WideText(&r);
            KRDebugChar* value = WideText(&r);
            if (!Dest && name && value && DebugSetVarW)
                DebugSetVarW(name, value);
            free(name);
            free(value);
            break;
        }
        case 7: {
            KRDebugChar* name = WideText(&r);
            if (!Dest && name && DebugGetVarW) {
                KRDebugChar* value = NULL;
                DebugGetVarW(name, &value);
                free(value);
            }
            free(name);
            break;
        }
        }
    }
}

EXPORT void FuzzReplay(void)
{
    Replay(NULL);
}

/* ---- The legacy plug-in ---- */

EXPORT void vlSetGlobalMemory(TVLPGlobalAlloc A, TVLPGlobalFree F)
{
    Alloc = A;
    Free = F;
}

static char* Copy(const char* Text)
{
    char* p = Alloc(strlen(Text) + 1);
    if (p)
        strcpy(p, Text);
    return p;
}

EXPORT void vlInitPlugIn(uintptr_t MainWindow, char** Name, char** Hint, char** Third)
{
    (void)MainWindow;
    *Name = Copy("Fz");
    *Hint = Copy("fuzz");
    *Third = NULL;
}

EXPORT void vlRegisterPlugIn(TVLPAddActionProc Add, TVLPSecondProc Second, TVLPGetVarProc Get, TVLPSetVarProc Set)
{
    (void)Add;
    (void)Second;
    GetVar = Get;
    SetVar = Set;
}

EXPORT void vlRegisterInterfaceAccess(TVLPInterfaceAccessProc Access)
{
    InterfaceAccess = Access;
}

EXPORT void vlRegisterStreamAccess(TVLPStreamAccessProc Access)
{
    StreamAccess = Access;
}

EXPORT void vlRegisterEffect(TVLPAddEffectProc AddEffect)
{
    AddEffect(1, "Fz Replay");
}

EXPORT VLBool vlRenderEffectEx(int32_t Effect, const TVLPBitmap* Old, const TVLPBitmap* New, TVLPBitmap* Dest,
    const TVLPRect* R, int32_t Direction, const char* Options)
{
    (void)Old;
    (void)New;
    (void)R;
    (void)Direction;
    (void)Options;
    if (Effect != 1 || !Dest)
        return 0;
    Replay(Dest);
    return 1;
}

/* ---- The debugger library ---- */

EXPORT uint8_t Debug_StartV2(uintptr_t AppWindow, uintptr_t MainWindow, uint8_t RunMode, KRDebugGetVarA GetVarA,
    KRDebugSetVarA SetVarA, KRDebugPlayAction PlayAction, KRDebugInterfaceAccess Access, KRDebugKeywordList Keywords,
    KRDebugGetVarW GetVarW, KRDebugSetVarW SetVarW)
{
    (void)AppWindow;
    (void)MainWindow;
    (void)RunMode;
    (void)PlayAction;
    DebugGetVar = GetVarA;
    DebugSetVar = SetVarA;
    DebugInterfaceAccess = Access;
    DebugKeywordList = Keywords;
    DebugGetVarW = GetVarW;
    DebugSetVarW = SetVarW;
    return 1;
}
