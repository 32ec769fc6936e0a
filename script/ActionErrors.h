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
void ReportScriptError(TActionEval& Run, int Code, const QString& Text = QString(), int Count = 0);
// True when the text before the first "+" is "True", "T", "Yes", "Checked", "OK", "1" or
// "On" (case ignored).
bool IsTrueWord(const QString& Text);

// Installs DebugBreakPoint and ShowErrors.
void InstallErrorCommands();
