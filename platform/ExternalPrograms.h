#pragma once
// Processes of other programs: started from an argument list with posix_spawn (never through
// a shell), watched until they end, terminated, and found among the running processes by the
// file name of their executable (/proc).

#include <QString>
#include <QStringList>

#include <cstdint>

namespace ExternalPrograms {

// Starts Program (a path, or a name looked up in PATH) with Args, in Folder when not empty.
// Answers the process id, or 0 with the reason in Error.
std::int64_t Start(const QString& Program, const QStringList& Args, const QString& Folder, QString& Error);

// Whether the process still runs. For a process this one started, its end is collected and
// its exit code kept for ExitCode.
bool IsRunning(std::int64_t Pid);
// The exit code of a started process that ended (a signal's end reads 128 + its number); 0
// for a process this one did not start or that still runs.
std::int32_t ExitCode(std::int64_t Pid);
// Ends the process (SIGTERM, then SIGKILL after a moment); false when it cannot be ended.
bool Terminate(std::int64_t Pid);
// Stops watching a started process: its end is collected in the background.
void Release(std::int64_t Pid);

// Whether the process has a shared library whose file name starts with Name mapped.
bool LoadsLibrary(std::int64_t Pid, const char* Name);

// The file name part of the process's executable, empty when it cannot be read.
QString ProcessFileName(std::int64_t Pid);
// The running processes in creation order (ascending ids), with their file names.
struct TProcessEntry {
    QString FileName;
    std::int64_t ProcessID = 0;
};
QList<TProcessEntry> ProcessList();

// The arguments a program receives from a parameters text, as Windows programs split their
// command line: blanks separate, double quotes group (an empty pair is an empty argument),
// two quotes inside quotes are one, a backslash escapes only a quote; nothing is expanded.
QStringList SplitParameters(const QString& Text);

// The full path of Name: itself when it holds a "/", else the first match in PATH; empty when
// there is no such executable file.
QString FindInPath(const QString& Name);

} // namespace ExternalPrograms
