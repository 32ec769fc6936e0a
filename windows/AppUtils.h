#pragma once
// Other programs as scripts name them: the list of program hosts under their ids (8193 and
// up), the resolution of a program reference (a host id, an executable's file name, a
// running process), and the program commands: run, close, ask, stack, enable, move, drop
// files, menu commands.

#include "platform/XDesktop.h"

#include <QRect>
#include <QString>

class TApplicationForm;
class TVelloraObj;

// ---- What the player answers (shell/ProgramHost.cpp) ----
// The page object named Name, floating windows first; nullptr when there is none.
TVelloraObj* ProgramHostObject(const QString& Name);
// Puts the unknown object's name and "This object does not exist." into LastError.
void ReportBadProgramObject(const QString& Name);
// Posts the subroutine Label to the main window (source 58).
void PostProgramCloseSubroutine(const QString& Label);
// Locks or unlocks the page area and shows the busy cursor while a script waits.
void SetProgramWaitState(bool Waiting);
// Whether the script set the current folder itself.
bool CurrentDirSetByScript();
// Folders a program without one is looked for in: the publication's, the extraction folder.
QStringList ProgramSearchFolders();

// ---- Hosts ----
// Registers Host under the next id and answers it.
qint32 RegisterHost(TApplicationForm* Host);
void UnregisterHost(TApplicationForm* Host);
// By id (decimal text), else the last host whose ExeName or AttachedObj equals Key (case
// ignored); nullptr when none.
TApplicationForm* FindHost(const QString& Key);
TApplicationForm* FindHostOfObject(const QString& ObjName);
// Closes every host without results or subroutines: embedded programs end, others go on.
void CloseHostedPrograms();

// ---- The X11 session ----
// Keys, clicks, other programs' windows and embedding go through the X server; the player's
// own windows take keys and clicks only while it runs on X11 itself (OwnWindows). Without
// that (a Wayland session alone, or the player on Wayland) LastError says that the command
// needs an X11 session and the answer is false.
bool X11SessionOrError(bool OwnWindows);

// ---- Starting ----
// Starts FileName (or opens a document or folder with the desktop's handler), inside the
// rectangle ObjName when given; waits with "Wait"; tracks the program under an id when
// AppVar, OnCloseSub or ObjName is given, and then waits (events let in) for its main window.
// With ShellCommand a FileName that names no file is a command line for /bin/sh -c; a
// program file gets its Parameters as separate arguments, nothing expanded, as with Run.
// Answers the id, 0 when nothing is tracked.
qint32 RunProgram(const QString& ObjName, const QString& AppVar, const QString& FileName, const QString& Parameters,
    const QString& Options, const QString& OnCloseSub, bool ShowErrors, bool ShellCommand = false);

// ---- Programs that run ----
struct TProgramRef {
    TApplicationForm* Host = nullptr;
    TXWindow Window = 0;
    std::int64_t ProcessID = 0;
};
// Resolves Program: a host by id or executable name, else a running process of that file
// name with a main window; with StartIfMissing a program that does not run is started
// first. False when nothing was found.
bool ResolveProgram(const QString& Program, TProgramRef& Ref, bool StartIfMissing);
// The same for the keystroke command: just the window.
bool ResolveProgram(const QString& Program, TXWindow& Window, bool StartIfMissing);
// The first process whose executable's file name equals FileName's file part (case ignored).
bool FindProcessByFileName(const QString& FileName, std::int64_t& ProcessID);

// Each clears LastError first and reports through it.
void CloseProgram(const QString& Program, const QString& Options);
bool IsProgramRunning(const QString& Program);
void SendProgramMenuCommand(const QString& Program, const QString& MenuPath);
void DropFilesOnProgram(const QString& Program, const QString& Files);
void SetProgramWindowPos(const QString& Program, qint32 X, qint32 Y, qint32 W, qint32 H);
bool GetProgramWindowPos(const QString& Program, QRect& Rect);
void ProgramToFront(const QString& Program, bool Front);
void EnableProgram(const QString& Program, bool Enable);
