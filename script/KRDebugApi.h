/*
 * The debugger library's interface: what the player calls in KRDebug.so during a test run and
 * the callbacks it hands over. Plain C, nothing but the standard headers.
 *
 * The player loads KRDebug.so from the folder the publication's test run names, calls
 * Debug_StartV2 (or Debug_Start) once, reports script starts, lines, variable changes, window
 * events and script errors, and calls Debug_Stop when its window closes. Every export is
 * optional except one of the two start entries.
 *
 * Texts: wide texts are zero-terminated UTF-16, ANSI texts zero-terminated in the reader's ANSI
 * code page (Windows-1252 unless the locale or KAVORIN_CODEPAGES chooses another). A text
 * the player passes is borrowed for the call and handed by reference (the address of the
 * player's pointer, which may hold null). A text the player returns through a callback's out
 * parameter is allocated with malloc; the library frees it with free. Calls come on the
 * player's GUI thread, and callbacks may be called again from inside them.
 */
#ifndef KAVORIN_KRDEBUG_API_H
#define KAVORIN_KRDEBUG_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t KRDebugChar;
/* A borrowed wide text by reference: *Text is the text, or null. */
typedef const KRDebugChar* const* KRDebugText;

/* ---- Callbacks handed to the start entry ---- */

/* *Value := a malloc'd copy of the variable's value. */
typedef void (*KRDebugGetVarA)(const char* Name, char** Value);
typedef void (*KRDebugSetVarA)(const char* Name, const char* Value);
/* Runs the script text at once, to its end. */
typedef void (*KRDebugPlayAction)(const char* Script);
/* A request by code; *Text carries its argument (malloc'd by the library, or null) and is
 * freed by the player; a non-zero result leaves a malloc'd answer in *Text. */
typedef uint8_t (*KRDebugInterfaceAccess)(int32_t Code, char** Text);
/* *List := a malloc'd text of the block keywords and every command word, each ended by
 * carriage return and line feed. */
typedef void (*KRDebugKeywordList)(KRDebugChar** List);
typedef void (*KRDebugGetVarW)(const KRDebugChar* Name, KRDebugChar** Value);
typedef void (*KRDebugSetVarW)(const KRDebugChar* Name, const KRDebugChar* Value);

/* ---- Exports ---- */

/* Window handles are the ids scripts see as WinHandle. A non-zero result: the debugger is ready. */
typedef uint8_t (*KRDebugStartV2Fn)(uintptr_t AppWindow, uintptr_t MainWindow, uint8_t RunMode,
    KRDebugGetVarA GetVarA, KRDebugSetVarA SetVarA, KRDebugPlayAction PlayAction,
    KRDebugInterfaceAccess InterfaceAccess, KRDebugKeywordList KeywordList, KRDebugGetVarW GetVarW,
    KRDebugSetVarW SetVarW);
typedef uint8_t (*KRDebugStartFn)(uintptr_t AppWindow, uintptr_t MainWindow, uint8_t RunMode,
    KRDebugGetVarA GetVarA, KRDebugSetVarA SetVarA, KRDebugPlayAction PlayAction,
    KRDebugInterfaceAccess InterfaceAccess, KRDebugKeywordList KeywordList);

/* Code 0 a line skipped in a block, 1 a line about to run, 2 LastError set (Text is it), 3 a
 * comment or label, 4 the first script of a new chain starts (Text null). */
#define KRDEBUG_LINE_SKIPPED 0
#define KRDEBUG_LINE_RUN 1
#define KRDEBUG_LAST_ERROR 2
#define KRDEBUG_LINE_REMARK 3
#define KRDEBUG_CHAIN_START 4
typedef void (*KRDebugAddActionFn)(int32_t ScriptNum, KRDebugText Text, int32_t Code);
/* ObjType: an object type code, 33 page script, 34 publication script, 35 text from outside. */
typedef void (*KRDebugActionStartFn)(int32_t ScriptNum, KRDebugText SourceObj, uint8_t ObjType,
    uint8_t SourceScriptID);
/* Script identifies the run whose line has been handled; it is valid during the call only. */
typedef void (*KRDebugActionCompleteFn)(const void* Script);
/* Code 0 added, 1 deleted (Value null), 2 changed, 3 all cleared (Name and Value null).
 * TypeLetter is one of "USICPBD"; the value of a variable holding a password comes masked. */
typedef void (*KRDebugSetVarFn)(uint8_t Code, KRDebugText Name, KRDebugText Value, uint16_t TypeLetter,
    uint8_t IsLocal);
/* MsgCode 0 page changed (Value: its index), 3 window order set, 4 exclusive floating window
 * shown (Value: its handle) or closed (Value 0). */
typedef void (*KRDebugMessageFn)(int32_t MsgCode, int32_t Value);
/* Kind 0 a script error, 1 a breakpoint. The answer: 1 stops the script, 3 stops the
 * publication, anything else lets the script go on with its next line. */
#define KRDEBUG_ANSWER_STOP_SCRIPT 1
#define KRDEBUG_ANSWER_STOP_PUBLICATION 3
typedef int32_t (*KRDebugErrorReportFn)(KRDebugText Script, KRDebugText ErrorText, KRDebugText SourceObj,
    uint8_t SourceScriptID, int32_t Line, uint8_t Kind);
typedef void (*KRDebugStopFn)(void);

#ifdef __cplusplus
}
#endif

#endif
