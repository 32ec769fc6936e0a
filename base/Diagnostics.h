#pragma once
// The diagnostic log: one line per exception the runtime reports, in the per-user data
// folder, so that an author can find out afterwards what went wrong on a user's machine.
// Logging is best effort: nothing that goes wrong while logging reaches the caller.

#include <QString>

#include <exception>

// KavorinWin/Logs/KavorinWin.log under the per-user data folder ($XDG_DATA_HOME, else
// ~/.local/share), else under the temporary folder ($TMPDIR, else /tmp).
QString DiagnosticLogPath();
// Moves a log larger than 1 MiB aside to "KavorinWin.old.log", replacing an older copy.
void RotateDiagnosticLog(const QString& Path);
// Appends one line for E (nullptr when there is no exception object). Never raises.
void WriteDiagnosticLine(const std::exception* E, const QString& Version);
// Appends one line for something the runtime refused that was no exception (a plug-in it did
// not load): "Refused=" Subject and "Message=" Reason. Never raises.
void WriteDiagnosticRefusal(const QString& Subject, const QString& Reason, const QString& Version);
// Appends one line for a problem that raised no exception (a script error the reader saw, a
// record the reader skipped): Kind stands where an exception's class name would. Never raises.
void WriteDiagnosticMessage(const QString& Kind, const QString& Message, const QString& Version);
