/* A debugger library for the tests, in C against the public header alone. It appends one line
 * per call it gets to the file KRDEBUG_RECORD names and answers the n-th error report with
 * the n-th number of KRDEBUG_ANSWERS ("1,0,3"; the last one repeats; 0 when unset).
 * KRDEBUG_GETVAR names a variable whose value it reads through the callback at each error.
 * DEBUG_KIND picks the exports: 0 both start entries, 1 only Debug_Start, 2 a start that
 * declines, 3 no Debug_ErrorReport. */
#include "script/KRDebugApi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

/* Filled by the start entries. Debug_Start leaves the two wide pointers alone, so they are null
   when it alone has run, and users of them test for that first. */
static KRDebugGetVarW GetVarW;
static KRDebugSetVarW SetVarW;
static KRDebugSetVarA SetVarA;
static KRDebugKeywordList KeywordList;

/* Wide text as ASCII, other characters as "?"; "-" for none. */
static void PutWide(FILE* Out, const KRDebugChar* Text)
{
    /* A null text writes "-" while an empty one writes nothing, which keeps the two apart in the
       record. */
    if (!Text) {
        fputc('-', Out);
        return;
    }
    for (; *Text; ++Text) {
        /* Line ends are written as two visible characters so that each call still takes one line
           of the record. */
        if (*Text == '\r')
            fputs("\\r", Out);
        else if (*Text == '\n')
            fputs("\\n", Out);
        else
            fputc(*Text < 128 ? (char)*Text : '?', Out);
    }
}

/* Returns NULL when the variable is unset or the file cannot be opened, and callers then skip
   recording. Each caller closes the file before it returns, so the lines so far can be read while
   the library is still loaded. */
static FILE* Record(void)
{
    const char* path = getenv("KRDEBUG_RECORD");
    return path ? fopen(path, "a") : NULL;
}

/* Out must have room for strlen(Text) + 1 units. The cast through unsigned char stops sign
   extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. */
static KRDebugChar* Widen(const char* Text, KRDebugChar* Out)
{
    size_t i = 0;
    for (; Text[i]; ++i)
        Out[i] = (KRDebugChar)(unsigned char)Text[i];
    Out[i] = 0;
    return Out;
}

/* Shared by both start entries, which must store their callbacks first: this calls KeywordList and
   one of the setters. */
static void Started(const char* Entry, uintptr_t AppWindow, uintptr_t MainWindow, uint8_t RunMode, int Callbacks)
{
    FILE* out = Record();
    if (out) {
        KRDebugChar* list = NULL;
        KeywordList(&list);
        /* The keyword list starts with the block keywords. */
        fprintf(out, "%s run=%u windows=%d callbacks=%d keywords=", Entry, (unsigned)RunMode,
            AppWindow != 0 && MainWindow != 0, Callbacks);
        KRDebugChar first[16] = { 0 };
        /* Copies up to the first carriage return, at most 15 units, so the zeroed 16th always ends
           the text. */
        for (int i = 0; list && i < 15 && list[i] && list[i] != '\r'; ++i)
            first[i] = list[i];
        PutWide(out, first);
        fputc('\n', out);
        /* The list belongs to this library once the callback has returned it, and is released with
           free. */
        free(list);
        fclose(out);
    }
    KRDebugChar name[32], value[32];
    /* The value tells the host's side which setter was used: "wide" when a wide one was given,
       "ansi" otherwise. */
    if (SetVarW)
        SetVarW(Widen("DebuggerStarted", name), Widen("wide", value));
    else
        SetVarA("DebuggerStarted", "ansi");
}

#if DEBUG_KIND != 1
EXPORT uint8_t Debug_StartV2(uintptr_t AppWindow, uintptr_t MainWindow, uint8_t RunMode, KRDebugGetVarA GetA,
    KRDebugSetVarA SetA, KRDebugPlayAction Play, KRDebugInterfaceAccess Access, KRDebugKeywordList Keywords,
    KRDebugGetVarW GetW, KRDebugSetVarW SetW)
{
    (void)GetA;
    (void)Play;
    (void)Access;
    SetVarA = SetA;
    KeywordList = Keywords;
    GetVarW = GetW;
    SetVarW = SetW;
    /* Seven callbacks when both wide ones are present, five when either is missing. */
    Started("startV2", AppWindow, MainWindow, RunMode, GetW && SetW ? 7 : 5);
    /* A declining library still records its start and sets the variable before it returns 0. */
    return DEBUG_KIND != 2;
}
#endif

EXPORT uint8_t Debug_Start(uintptr_t AppWindow, uintptr_t MainWindow, uint8_t RunMode, KRDebugGetVarA GetA,
    KRDebugSetVarA SetA, KRDebugPlayAction Play, KRDebugInterfaceAccess Access, KRDebugKeywordList Keywords)
{
    (void)GetA;
    (void)Play;
    (void)Access;
    SetVarA = SetA;
    KeywordList = Keywords;
    Started("start", AppWindow, MainWindow, RunMode, 5);
    return DEBUG_KIND != 2;
}

EXPORT void Debug_AddAction(int32_t ScriptNum, KRDebugText Text, int32_t Code)
{
    FILE* out = Record();
    if (!out)
        return;
    fprintf(out, "add %d %d ", (int)ScriptNum, (int)Code);
    /* KRDebugText points to a text pointer: the outer pointer must be valid, the inner one may be
       null and is then written as "-". */
    PutWide(out, *Text);
    fputc('\n', out);
    fclose(out);
}

EXPORT void Debug_ActionStart(int32_t ScriptNum, KRDebugText SourceObj, uint8_t ObjType, uint8_t SourceScriptID)
{
    FILE* out = Record();
    if (!out)
        return;
    fprintf(out, "script %d ", (int)ScriptNum);
    PutWide(out, *SourceObj);
    fprintf(out, " %u %u\n", (unsigned)ObjType, (unsigned)SourceScriptID);
    fclose(out);
}

EXPORT void Debug_ActionComplete(const void* Script)
{
    FILE* out = Record();
    if (!out)
        return;
    /* The address differs between runs, so only its presence is written, as 0 or 1. */
    fprintf(out, "complete %d\n", Script != NULL);
    fclose(out);
}

EXPORT void Debug_SetVar(uint8_t Code, KRDebugText Name, KRDebugText Value, uint16_t TypeLetter, uint8_t IsLocal)
{
    FILE* out = Record();
    if (!out)
        return;
    fprintf(out, "var %u ", (unsigned)Code);
    PutWide(out, *Name);
    fputc(' ', out);
    PutWide(out, *Value);
    fprintf(out, " %c %u\n", (char)TypeLetter, (unsigned)IsLocal);
    fclose(out);
}

EXPORT void Debug_Message(int32_t MsgCode, int32_t Value)
{
    FILE* out = Record();
    if (!out)
        return;
    /* A window handle differs from run to run: only whether there is one is kept. */
    fprintf(out, "message %d %d\n", (int)MsgCode, MsgCode == 4 ? Value != 0 : (int)Value);
    fclose(out);
}

#if DEBUG_KIND != 3
/* Nothing resets this, so the numbering of answers runs on across a stop and a new start while the
   library stays loaded. */
static int Errors;

static int32_t Answer(int Index)
{
    const char* answers = getenv("KRDEBUG_ANSWERS");
    int32_t answer = 0;
    /* With "1,0,3", index 1 reads 1, steps past the comma, reads 0 and stops; index 5 reaches 3,
       finds no further comma and keeps it. strtol stops at the comma by itself. */
    for (int i = 0; answers && *answers; ++i) {
        answer = (int32_t)strtol(answers, NULL, 10);
        if (i == Index)
            break;
        const char* comma = strchr(answers, ',');
        if (!comma)
            break;
        answers = comma + 1;
    }
    return answer;
}

EXPORT int32_t Debug_ErrorReport(KRDebugText Script, KRDebugText ErrorText, KRDebugText SourceObj,
    uint8_t SourceScriptID, int32_t Line, uint8_t Kind)
{
    /* Taken before the record is opened, so the count advances even when nothing is recorded. */
    const int32_t answer = Answer(Errors++);
    FILE* out = Record();
    if (!out)
        return answer;
    fprintf(out, "error %u line=%d source=", (unsigned)Kind, (int)Line);
    PutWide(out, *SourceObj);
    fprintf(out, " %u text=", (unsigned)SourceScriptID);
    PutWide(out, *ErrorText);
    fputs(" script=", out);
    PutWide(out, *Script);
    const char* name = getenv("KRDEBUG_GETVAR");
    /* The variable is left out of the line when the host gave no wide getter. Its name must fit 63
       characters and the terminator. */
    if (name && GetVarW) {
        KRDebugChar wide[64];
        KRDebugChar* value = NULL;
        GetVarW(Widen(name, wide), &value);
        fprintf(out, " %s=", name);
        PutWide(out, value);
        free(value);
    }
    fprintf(out, " answer=%d\n", (int)answer);
    fclose(out);
    return answer;
}
#endif

EXPORT void Debug_Stop(void)
{
    FILE* out = Record();
    if (!out)
        return;
    fputs("stop\n", out);
    fclose(out);
}
