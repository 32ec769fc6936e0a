#pragma once
// Script errors: a malformed line, a missing label, a refused command. Unlike a command
// that fails (LastError only), a script error ends the run it happens in; a caller goes on.

#include <QString>

class TActionEval;
struct TActionContext;

// Nested subroutines, functions and PlayAction runs deeper than MaxScriptRunDepth.
inline constexpr int ScriptErrorTooDeep = -22;

// The message of a script error: its text with Text and Count put in (codes -1 to -22,
// "Syntax Error!" for any other).
QString ScriptErrorMessage(int Code, const QString& Text, int Count);
// LastError := the current line's command word, two carriage returns and the message; the
// run ends after the current line.
// With the debugger link the message alone goes to LastError (shown in no box) and the
// debugger's answer decides whether the run ends.
void ReportScriptError(TActionEval& Run, int Code, const QString& Text = QString(), int Count = 0);
// LastError := Text without the trapped-error box.
void SetLastErrorUnshown(const QString& Text);

// Hands an error to the debugger with the object timers paused; answer 3 halts every run and,
// unless the error is the shut-down script's, closes the publication. The answer.
int AskDebugger(const QString& Script, const QString& Message, const QString& SourceObj, quint8 SourceScriptID,
    int Line, quint8 Kind);
// The same for an error of Run (Code, or a breakpoint); answer 1 ends the run with Code.
void SendErrorToDebugger(TActionEval& Run, int Code, const QString& Message, bool BreakPoint);
// True when the text before the first "+" is "True", "T", "Yes", "Checked", "OK", "1" or
// "On" (case ignored).
bool IsTrueWord(const QString& Text);

// Installs DebugBreakPoint and ShowErrors.
void InstallErrorCommands();
