/* A legacy plug-in built against the public header alone, in either naming style
 * (LEGACY_UNDERSCORE 0 plain, 1 undecorated underscore). LEGACY_KIND selects a way of getting the
 * interface wrong. Its commands, all with the prefix PREFIX:
 *   Echo(var, text)      var := text, and [NilTail] := the count of NULL parameter pointers
 *   Play(script)         runs the script through the host
 *   Ask(code, argument)  [Answer] := the interface answer or "(none)", [AnswerOk] := 1 or 0
 *   Stream(file)         [StreamText] := the file's bytes
 *   GetVar(name)         [GotVar] := the variable's value
 *   File(path)           [FilePath] := the path it received (a file-path parameter)
 *   Events()             [Events] := the host events so far, and [Locale] := the locale
 *   Frames()             [Frames] := the last effect's Present calls, options and direction
 * Its effects: PREFIX " Bands" draws the new page in four bands (options above 10: milliseconds
 * to wait after each band, to watch it), PREFIX " Refuse" answers 0. */
#define _POSIX_C_SOURCE 199309L
#include "script/KavorinLegacyPluginApi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define KIND_GOOD 0
#define KIND_NO_INIT 1
#define KIND_EMPTY_NAME 2
#define KIND_HUGE_NAME 3
#define KIND_NULL_TEXTS 4

#define EXPORT __attribute__((visibility("default")))

static TVLPGlobalAlloc Alloc = malloc;
static TVLPGlobalFree Free = free;
static TVLPAddActionProc AddAction;
static TVLPGetVarProc GetVar;
static TVLPSetVarProc SetVar;
static TVLPPlayActionProc PlayAction;
static TVLPInterfaceAccessProc InterfaceAccess;
static TVLPStreamAccessProc StreamAccess;
static char Events[256];
static char Locale[16];
static char FramesText[128];

static char* Copy(const char* Text)
{
    char* p = Alloc(strlen(Text) + 1);
    strcpy(p, Text);
    return p;
}

EXPORT void vlSetGlobalMemory(TVLPGlobalAlloc A, TVLPGlobalFree F)
{
    Alloc = A;
    Free = F;
}

EXPORT void vlSetLocaleUtf8(const char* L)
{
    snprintf(Locale, sizeof Locale, "%s", L);
}

#if LEGACY_UNDERSCORE
#define ENTRY(name) _##name
#else
#define ENTRY(name) name
#endif

#if LEGACY_KIND != KIND_NO_INIT
EXPORT void ENTRY(vlInitPlugIn)(uintptr_t MainWindow, char** Name, char** Hint, char** Third)
{
    (void)MainWindow;
#if LEGACY_KIND == KIND_NULL_TEXTS
    *Name = Copy(PREFIX);
    *Hint = NULL;
    *Third = NULL;
#elif LEGACY_KIND == KIND_EMPTY_NAME
    *Name = Copy("");
    *Hint = Copy("no name");
    *Third = NULL;
#elif LEGACY_KIND == KIND_HUGE_NAME
    *Name = Alloc(100001);
    memset(*Name, 'N', 100000);
    (*Name)[100000] = 0;
    *Hint = NULL;
    *Third = NULL;
#else
    *Name = Copy(PREFIX);
    *Hint = Copy(PREFIX " hint");
    *Third = Copy("third");
#endif
}
#endif

/* The plain style's plug-in also exports the other style's entry, which must not be taken. */
#if !LEGACY_UNDERSCORE && LEGACY_KIND == KIND_GOOD
EXPORT void _vlInitPlugIn(uintptr_t MainWindow, char** Name, char** Hint, char** Third)
{
    (void)MainWindow;
    *Name = Copy("wrong style");
    *Hint = NULL;
    *Third = NULL;
}
#endif

static void Register(int32_t Id, const char* Name, uint8_t Count, const uint8_t* Codes)
{
    char name[64];
    snprintf(name, sizeof name, "%s%s", PREFIX, Name);
    AddAction(Id, name, NULL, Codes, Count ? Count - 1 : 0, Count);
}

EXPORT void ENTRY(vlRegisterPlugIn)(TVLPAddActionProc Add, TVLPSecondProc Second, TVLPGetVarProc Get, TVLPSetVarProc Set)
{
    static const uint8_t text[2] = { 0, 0 }, path[1] = { 5 };
    static uint8_t many[300];
    AddAction = Add;
    GetVar = Get;
    SetVar = Set;
    Second(NULL, 0);
    Register(1, "Echo", 2, text);
    Register(2, "Play", 1, text);
    Register(3, "Ask", 2, text);
    Register(4, "Stream", 1, text);
    Register(5, "GetVar", 1, text);
    Register(6, "File", 1, path);
    Register(7, "Events", 0, NULL);
    Register(8, "Frames", 0, NULL);
    Register(0, "Zero", 0, NULL);
    /* 300 codes; the count a byte holds of 300 is 44. */
    Add(9, PREFIX "Many", NULL, many, 299, (uint8_t)300);
    /* Three parameters but a single code. */
    Add(10, PREFIX "Short", NULL, text, 0, 3);
    Add(11, NULL, NULL, text, 0, 1);
}

EXPORT void ENTRY(vlRegisterScriptProcessor)(TVLPPlayActionProc Play)
{
    PlayAction = Play;
}

EXPORT void ENTRY(vlRegisterInterfaceAccess)(TVLPInterfaceAccessProc Access)
{
    InterfaceAccess = Access;
}

EXPORT void ENTRY(vlRegisterStreamAccess)(TVLPStreamAccessProc Access)
{
    StreamAccess = Access;
}

EXPORT void ENTRY(vlRegisterEffect)(TVLPAddEffectProc AddEffect)
{
    AddEffect(1, PREFIX " Bands");
    AddEffect(2, PREFIX " Refuse");
}

static void Exec(int32_t Id, char** P)
{
    switch (Id) {
    case 1: {
        char count[12];
        int nil = 0;
        for (int i = 0; i < VL_EXEC_PARAMS; ++i)
            nil += P[i] == NULL;
        snprintf(count, sizeof count, "%d", nil);
        SetVar("NilTail", count);
        SetVar(P[0], P[1]);
        /* A parameter replaced by the plug-in is freed by the host. */
        Free(P[1]);
        P[1] = Copy("replaced");
        break;
    }
    case 2:
        PlayAction(P[0]);
        break;
    case 3: {
        char* text = Copy(P[1]);
        const VLBool ok = InterfaceAccess(atoi(P[0]), &text);
        SetVar("AnswerOk", ok ? "1" : "0");
        SetVar("Answer", text ? text : "(none)");
        if (text)
            Free(text);
        break;
    }
    case 4: {
        TVLPStream* stream = NULL;
        if (StreamAccess(P[0], &stream) && stream) {
            char* text = Alloc(stream->Size + 1);
            memcpy(text, stream->Data, stream->Size);
            text[stream->Size] = 0;
            SetVar("StreamText", text);
            Free(text);
            stream->Release(stream);
        } else {
            SetVar("StreamText", "(none)");
        }
        break;
    }
    case 5: {
        char* value = NULL;
        GetVar(P[0], &value);
        SetVar("GotVar", value);
        Free(value);
        break;
    }
    case 6:
        SetVar("FilePath", P[0]);
        break;
    case 7:
        SetVar("Events", Events);
        SetVar("Locale", Locale);
        break;
    case 8:
        SetVar("Frames", FramesText);
        break;
    }
}

#if LEGACY_UNDERSCORE
EXPORT VLBool _vlExecAction(int32_t Id, char** P)
{
    Exec(Id, P);
    return 1;
}
#else
EXPORT VLBool vlExecAction(int32_t Id, char** P, int32_t High)
{
    if (High != VL_EXEC_PARAMS - 1)
        return 0;
    Exec(Id, P);
    return 1;
}
#endif

EXPORT void ENTRY(vlMessage)(int32_t Code, int32_t Reserved)
{
    const size_t used = strlen(Events);
    if (used + 16 < sizeof Events)
        snprintf(Events + used, sizeof Events - used, Code == 6 ? "%d:%d," : "%d,", Code, Reserved);
}

/* Copies the new page into the destination band by band, showing each band. */
static VLBool Render(int32_t Effect, const TVLPBitmap* Old, const TVLPBitmap* New, TVLPBitmap* Dest, const TVLPRect* R,
    int32_t Direction, const char* Options)
{
    if (Effect != 1 || !New || !Dest || !Dest->Present)
        return 0;
    const int width = R->Right - R->Left;
    const long wait = Options ? atol(Options) : 0;
    const struct timespec pause = { wait / 1000, (wait % 1000) * 1000000L };
    int presents = 0;
    for (int band = 0; band < 4; ++band) {
        TVLPRect part = { R->Left + band * width / 4, R->Top, R->Left + (band + 1) * width / 4, R->Bottom };
        for (int y = part.Top; y < part.Bottom && y - R->Top < New->Height && y < Dest->Height; ++y)
            for (int x = part.Left; x < part.Right && x - R->Left < New->Width && x < Dest->Width; ++x)
                Dest->Pixels[(size_t)y * (size_t)Dest->Stride / 4 + (size_t)x]
                    = New->Pixels[(size_t)(y - R->Top) * (size_t)New->Stride / 4 + (size_t)(x - R->Left)];
        Dest->Present(Dest, &part);
        ++presents;
        if (wait > 10)
            nanosleep(&pause, NULL);
    }
    snprintf(FramesText, sizeof FramesText, "%d %s %d %s", presents, Options ? Options : "(null)", (int)Direction,
        Old ? "old" : "no old");
    return 1;
}

#if LEGACY_UNDERSCORE
EXPORT VLBool _vlRenderEffectEx(int32_t Effect, const TVLPBitmap* Old, const TVLPBitmap* New, TVLPBitmap* Dest,
    TVLPRect R, int32_t Direction, const char* Options)
{
    return Render(Effect, Old, New, Dest, &R, Direction, Options);
}
#else
EXPORT VLBool vlRenderEffectEx(int32_t Effect, const TVLPBitmap* Old, const TVLPBitmap* New, TVLPBitmap* Dest,
    const TVLPRect* R, int32_t Direction, const char* Options)
{
    return Render(Effect, Old, New, Dest, R, Direction, Options);
}
#endif
