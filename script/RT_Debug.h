#pragma once
// The debugger link of a test run: the authoring tool's debugger library (KRDebug.so in the
// folder the library header names) hears every script start, line, variable change, a few
// window events and every script error, and its answer to an error decides whether the
// script or the publication stops. The interface the library implements is
// script/KRDebugApi.h.

#include <QString>

class TActionEval;
struct TDebugEntries;

// The entries of the started library; null while no debugger runs. Callers on hot paths
// test it before calling a notification, so a normal run pays one check per line.
extern const TDebugEntries* DebugLink;

// The library's file for Folder: "KRDebug.so" in it, an absolute path (a Windows path is
// translated, a relative folder taken from the current one, an empty folder is the player's
// own). Empty when no regular file lies there.
QString DebuggerLibraryPath(const QString& Folder);
// Loads the library from Folder and starts it with the two window handles and the run mode;
// true when the library answered that it is ready. Folder is the current directory for the
// time of the start. A failed start leaves nothing loaded.
bool StartDebugger(quintptr AppWindow, quintptr MainWindow, quint8 RunMode, const QString& Folder);
// Tells the library to stop and unloads it (nothing when none is loaded).
void StopDebugger();

// ---- Notifications: each does nothing without a started library or without its export ----

// Code 0 skipped, 1 about to run, 3 comment or label (Text is the line); 4 a new chain of
// scripts starts (no text).
void DebugAddAction(int ScriptNum, const QString& Text, int Code);
// LastError was set to a non-empty text (code 2 with the number of running scripts).
void DebugLastError(const QString& Text);
void DebugActionStart(int ScriptNum, const QString& SourceObj, quint8 ObjType, quint8 SourceScriptID);
void DebugActionComplete(const TActionEval& Script);
// Code 0 added, 1 deleted, 2 changed, 3 all cleared. TypeLetter is one of "USICPBD". The value
// of a secret variable goes masked.
enum TDebugVarCode : quint8 { DV_Added = 0, DV_Deleted = 1, DV_Changed = 2, DV_Cleared = 3 };
void DebugSetVar(TDebugVarCode Code, const QString& Name, const QString& Value, char TypeLetter, bool IsLocal);
// 0 page changed (Value the new index), 3 window order set, 4 exclusive window shown (its
// handle) or closed (0).
void DebuggerMessage(int MsgCode, qint32 Value);
// The library's answer to a script error (Kind 0) or breakpoint (Kind 1); 0 without the export.
int DebugErrorReport(const QString& Script, const QString& ErrorText, const QString& SourceObj,
    quint8 SourceScriptID, int Line, quint8 Kind);
