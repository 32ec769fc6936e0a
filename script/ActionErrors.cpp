/*
 * Turns a script error code into its message, records it in LastError and, when a debugger is
 * linked, lets the debugger's answer decide what happens to the run. ReportScriptError is the
 * entry point: without the link it sets the run's ScriptError itself, with it the error passes
 * through SendErrorToDebugger and AskDebugger. The DebugBreakPoint command joins the same path one
 * step later. The run's current line text must be filled in before an error is reported.
 */
#include "script/ActionErrors.h"

#include "base/Global.h"
#include "base/RuntimeMessages.h"
#include "library/RT_Lib.h"
#include "script/ActionEvaluator.h"
#include "script/KRDebugApi.h"
#include "script/RT_Debug.h"
#include "script/ScriptHost.h"

#include <QScopeGuard>

namespace {

constexpr qint32 CMD_ShowErrors = 166;
constexpr qint32 CMD_DebugBreakPoint = 188;

QString Quoted(const QString& Text)
{
    return u'"' + Text + u'"';
}

// The numbered text with its "%s" replaced.
QString Formatted(qint32 Id, const QString& Arg)
{
    QString text = LoadNumberedText(Id);
    return text.replace(QStringLiteral("%s"), Arg);
}

void DoShowErrors(TActionContext&, const QStringList& Params)
{
    // A missing parameter reads as empty text, which is not a true word, so ShowErrors alone turns
    // the box off.
    ScriptHost().SetShowTrappedErrors(IsTrueWord(Params.value(0)));
}

// A breakpoint of a test run goes to the debugger; without one it is a message box.
void DoDebugBreakPoint(TActionContext& Ctx, const QStringList& Params)
{
    if (RunMode == 0)
        return;
    if (DebugLink && Ctx.Eval) {
        // Code 1 is what ScriptError becomes if the debugger answers to stop the script, and any
        // nonzero value ends the line loop.
        SendErrorToDebugger(*Ctx.Eval, 1, Params.value(0), true);
        return;
    }
    const QString ok = ScriptHost().LanguageText(0);
    const QString image = ScriptHost().AlertBoxImage();
    ScriptHost().AskUser(QStringLiteral("BreakPoint"), Params.value(0), ok, image);
}

} // namespace

QString ScriptErrorMessage(int Code, const QString& Text, int Count)
{
    switch (Code) {
    case -1: return LoadNumberedText(241);
    // With Count 2, every "%s" in text 239 becomes "2".
    case -2: return Formatted(239, QString::number(Count));
    case -3: return LoadNumberedText(254);
    case -4: return LoadNumberedText(247);
    case -5: return LoadNumberedText(255);
    case -6: return Quoted(Text) + u'\r' + LoadNumberedText(246);
    case -7: return Formatted(321, Text);
    case -8: return LoadNumberedText(244);
    case -9: return LoadNumberedText(240);
    case -10: return LoadNumberedText(323);
    case -11: return Quoted(Text) + QStringLiteral("\r\r") + LoadNumberedText(232);
    case -12: return Quoted(Text) + u'\r' + LoadNumberedText(245);
    case -13: return LoadNumberedText(336);
    case -14: return LoadNumberedText(337);
    case -15: return Formatted(338, Text);
    case -16: return LoadNumberedText(339);
    case -17: return LoadNumberedText(340);
    case -18: return LoadNumberedText(345);
    case -19: return LoadNumberedText(346);
    // These two codes carry a finished message in Text, as a failed plug-in action does with -21.
    case -20:
    case -21: return Text;
    case ScriptErrorTooDeep: return LoadNumberedText(390);
    default: return LoadNumberedText(242);
    }
}

void ReportScriptError(TActionEval& Run, int Code, const QString& Text, int Count)
{
    const QString message = ScriptErrorMessage(Code, Text, Count);
    if (DebugLink) {
        // ScriptError is left alone here, so the run goes on unless the answer in
        // SendErrorToDebugger sets it.
        SetLastErrorUnshown(message);
        SendErrorToDebugger(Run, Code, message, false);
        return;
    }
    Run.ScriptError = Code;
    SetLastErrorVar(GetCommandWord(Run.CurrAction) + QStringLiteral("\r\r") + message);
}

void SetLastErrorUnshown(const QString& Text)
{
    ReportingScriptError = true;
    // The guard clears the flag on every way out, an exception included.
    const auto done = qScopeGuard([] { ReportingScriptError = false; });
    SetLastErrorVar(Text);
}

int AskDebugger(const QString& Script, const QString& Message, const QString& SourceObj, quint8 SourceScriptID,
    int Line, quint8 Kind)
{
    // The objects' timers wait while the debugger has the error, whatever happens in it.
    ScriptHost().BroadcastToObjects(WM_OBJ_TIMERS, QStringLiteral("0"), QString());
    const auto resume = qScopeGuard([] { ScriptHost().BroadcastToObjects(WM_OBJ_TIMERS, QStringLiteral("1"), QString()); });
    // If the debugger call throws a std::exception, the answer stays 0 and the run is not ended.
    int answer = 0;
    try {
        answer = DebugErrorReport(Script, Message, SourceObj, SourceScriptID, Line, Kind);
    } catch (const std::exception& e) {
        ReportException(&e);
    }
    if (answer == KRDEBUG_ANSWER_STOP_PUBLICATION) {
        SetScriptHalt();
        if (SourceScriptID != SRC_ShutDown)
            ScriptHost().CloseByScript();
    }
    return answer;
}

void SendErrorToDebugger(TActionEval& Run, int Code, const QString& Message, bool BreakPoint)
{
    // The script is joined again from its split lines, so the 1-based ActionCount fits the text
    // whatever line breaks it came with.
    const int answer = AskDebugger(Run.Actions.join(QStringLiteral("\r\n")), Message, Run.FSourceObj,
        Run.FSourceScriptID, Run.ActionCount, BreakPoint ? 1 : 0);
    if (answer == KRDEBUG_ANSWER_STOP_SCRIPT)
        Run.ScriptError = Code;
}

bool IsTrueWord(const QString& Text)
{
    // "Checked+Blue" is tested as "Checked" and is true; "10" is false because whole words are
    // compared.
    const QString word = Text.section(u'+', 0, 0);
    for (const char* yes : { "True", "T", "Yes", "Checked", "OK", "1", "On" })
        if (TextEqualsNoCase(word, QLatin1String(yes)))
            return true;
    return false;
}

void InstallErrorCommands()
{
    SetBuiltinHandler(CMD_ShowErrors, DoShowErrors);
    SetBuiltinHandler(CMD_DebugBreakPoint, DoDebugBreakPoint);
}
