#include "script/ActionEvaluator.h"

#include "script/ActionErrors.h"
#include "script/ActionFlow.h"
#include "script/ActionParams.h"
#include "script/PageCommands.h"
#include "script/VarCommands.h"
#include "shell/RT_Lib.h"
#include "shell/RT_Main.h"
#include "shell/RT_SS.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <chrono>

std::function<QString()> SubroutineTextHook = [] { return WorkForm ? WorkForm->SubroutineAction : QString(); };
std::function<bool()> EscapePendingHook;
std::function<void(TActionEval&, ActionGroupPtr, ActionPtr, const QStringList&)> CallPlugInActionHook;
std::function<bool(TActionEval&, ActionGroupPtr, ActionPtr, const QStringList&, QString&)> ExecuteModernActionHook;

namespace {

int LiveRuns = 0;
int Generation = 0;
bool Halted = false;
int Suspends = 0;
int RunDepth = 0;

// Between lines the event loop runs at most this often: checking for pending events costs
// a system call, so a tight loop would spend its time there.
constexpr auto PumpInterval = std::chrono::milliseconds(1);
std::chrono::steady_clock::time_point LastPump;

void InstallHandlers()
{
    // The registry may be filled again (another publication loaded), so the handlers are
    // put back whenever the row of Return has lost its own.
    static ActionHandler returnHandler = nullptr;
    if (returnHandler && BuiltinHandler(CMD_Return) == returnHandler)
        return;
    InstallFlowCommands();
    InstallErrorCommands();
    InstallPageCommands();
    InstallVarCommands();
    returnHandler = BuiltinHandler(CMD_Return);
}

} // namespace

void ResetScripting()
{
    if (!PlayActionScriptHook)
        PlayActionScriptHook = [](const QString& Script, int Source, int Options, const QString& Sender) {
            PlayActionScript(Script, Sender, quint8(Source), quint8(Options));
        };
    ++Generation;
    Halted = false;
    LiveRuns = 0;
    Suspends = 0;
    ForgetFunctionFile();
}

void SetScriptHalt()
{
    Halted = true;
}

bool ScriptHalted()
{
    return Halted;
}

int LiveScriptCount()
{
    return LiveRuns;
}

int ScriptGeneration()
{
    return Generation;
}

int SuspendCounter()
{
    return Suspends;
}

void AddSuspend(int Delta)
{
    Suspends = std::max(0, Suspends + Delta);
}

int ScriptRunDepth()
{
    return RunDepth;
}

TActionEval::TActionEval(const QString& Action, const QString& SourceObj, quint8 ObjType, quint8 SourceScriptID,
    quint8 Options)
{
    InstallHandlers();
    OurScriptNum = ++LiveRuns;
    OurInstanceCode = Generation;
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    Actions = Action.split(breaks);
    FSourceScriptID = SourceScriptID;
    FSourceObj = SourceObj;
    if (SourceScriptID >= 1 && SourceScriptID <= 29 && WorkForm && WorkForm->ActiveObjectName != SourceObj) {
        WorkForm->ActiveObjectName = SourceObj;
        FSelfVarSetHere = true;
    }
    FOptions = Options;
    FSavedLocalVars = DetachLocalVariables();
    if (Options & AEO_Suspending) {
        LocalSuspends = 1;
        ++Suspends;
    }
    FParsed.resize(size_t(Actions.size()));
    BlockStartCache.assign(size_t(Actions.size()), -2);
    FContext.Eval = this;
    FContext.SourceObj = SourceObj;
    FContext.SourceScriptID = SourceScriptID;
    FContext.Options = Options;
    (void)ObjType; // only the debugger link reads it
}

TActionEval::~TActionEval()
{
    RestoreLocalVariables(std::move(FSavedLocalVars));
    if (FSelfVarSetHere && WorkForm)
        WorkForm->ActiveObjectName.clear();
    LiveRuns = std::max(0, LiveRuns - 1);
}

void TActionEval::Execute()
{
    Run();
    if (FreeOnTerminate)
        delete this;
}

TActionEval::TParsedLine& TActionEval::Parsed(int Index)
{
    TParsedLine& line = FParsed[size_t(Index)];
    if (line.Parsed)
        return line;
    line.Parsed = true;
    const QString& raw = Actions[Index];
    qsizetype start = 0;
    while (start < raw.size() && raw.at(start).isSpace())
        ++start;
    line.Text = raw.mid(start);
    if (line.Text.isEmpty()) {
        line.Kind = LK_Empty;
        return line;
    }
    line.WrittenWord = GetCommandWord(line.Text);
    line.Word = line.WrittenWord.toUpper();
    const QString& w = line.Word;
    if (w.isEmpty())
        line.Kind = LK_Nothing;
    else if (w.startsWith(u'.') || w.startsWith(u':'))
        line.Kind = LK_Remark;
    else if (w == u"DEBUGOFF")
        line.Kind = LK_DebugOff;
    else if (w == u"DEBUGON")
        line.Kind = LK_DebugOn;
    else if (w == u"ELSE")
        line.Kind = LK_Else;
    else if (w == u"ENDIF")
        line.Kind = LK_EndIf;
    else if (w == u"ENDWHILE")
        line.Kind = LK_EndWhile;
    else if (w == u"ENDLOOP")
        line.Kind = LK_EndLoop;
    else if (FindCommand(line.WrittenWord, line.Group, line.Action)) {
        line.Kind = LK_Command;
        line.SplitResult = SplitQuotedParams(line.Text, line.Params, line.Count);
    } else
        line.Kind = LK_Unknown;
    return line;
}

const QString& TActionEval::LineWord(int Index)
{
    return Parsed(Index).Word;
}

void TActionEval::PumpMessages()
{
    if (!Started) {
        Started = true;
        return;
    }
    if (Suspends > 0) {
        const bool escapeMayClose = (WorkForm && WorkForm->AllowESCToExit) || ScreenSaverMode != 0;
        if (escapeMayClose && EscapePendingHook && EscapePendingHook())
            QCoreApplication::processEvents();
        return;
    }
    // The pass after the last line always lets pending events through.
    const auto now = std::chrono::steady_clock::now();
    if (ActionCount < Actions.size() && now - LastPump < PumpInterval)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    LastPump = std::chrono::steady_clock::now();
}

void TActionEval::Run()
{
    ++RunDepth;
    const int lineCount = int(Actions.size());
    do {
        PumpMessages();
        ++ActionCount;
        if (SkipCount > 0) {
            ActionCount += SkipCount;
            SkipCount = 0;
        }
        if (ActionCount < 1 || ActionCount > lineCount) {
            CurrAction.clear();
            continue;
        }
        ExecuteLine(Parsed(ActionCount - 1));
    } while (ActionCount <= lineCount && !CancelScript && ScriptError == 0 && !Halted
        && OurInstanceCode == Generation);
    --RunDepth;
    if (LocalSuspends > 0) {
        Suspends = std::max(0, Suspends - LocalSuspends);
        LocalSuspends = 0;
    }
}

void TActionEval::ExecuteLine(TParsedLine& Line)
{
    CurrAction = Line.Text;
    CurrCommand = Line.Word;
    switch (Line.Kind) {
    case LK_Empty:
    case LK_Nothing:
    case LK_Remark:
        return;
    case LK_DebugOff:
        ++DebugStatus;
        return;
    case LK_DebugOn:
        --DebugStatus;
        return;
    case LK_Else:
    case LK_EndIf:
    case LK_EndWhile:
    case LK_EndLoop:
        HandleBlockKeyword(Line.Kind);
        return;
    case LK_Unknown:
        ReportScriptError(*this, -4);
        return;
    case LK_Command:
        if (LookingFor != LF_None)
            CountSkippedBlock(Line);
        else
            ExecuteCommand(Line);
        return;
    }
}

void TActionEval::HandleBlockKeyword(TLineKind Kind)
{
    switch (Kind) {
    case LK_Else:
        if (LookingFor == LF_None)
            LookingFor = LF_EndIf;
        else if (LookingFor == LF_ElseEndIf && IfCount == 0)
            LookingFor = LF_None;
        break;
    case LK_EndIf:
        if (LookingFor == LF_ElseEndIf || LookingFor == LF_EndIf) {
            if (IfCount == 0)
                LookingFor = LF_None;
            else
                --IfCount;
        }
        break;
    case LK_EndWhile:
        if (LookingFor == LF_None)
            JumpToBlockStart(*this, BlockWhile);
        else if (LookingFor == LF_EndWhile) {
            if (WhileCount == 0)
                LookingFor = LF_None;
            else
                --WhileCount;
        }
        break;
    case LK_EndLoop:
        if (LookingFor == LF_None) {
            if (JumpToBlockStart(*this, BlockLoop))
                InLoop = true;
        } else if (LookingFor == LF_EndLoop) {
            if (LoopCount == 0)
                LookingFor = LF_None;
            else
                --LoopCount;
        }
        break;
    default:
        break;
    }
}

void TActionEval::CountSkippedBlock(const TParsedLine& Line)
{
    if (Line.Group->Format != AGF_Internal)
        return;
    switch (Line.Action->IDNum) {
    case CMD_If:
    case CMD_IfEx:
    case CMD_IfMatch:
        if (LookingFor == LF_ElseEndIf || LookingFor == LF_EndIf)
            ++IfCount;
        break;
    case CMD_While:
    case CMD_WhileEx:
        if (LookingFor == LF_EndWhile)
            ++WhileCount;
        break;
    case CMD_Loop:
        if (LookingFor == LF_EndLoop)
            ++LoopCount;
        break;
    default:
        break;
    }
}

bool TActionEval::ExpandParams(const TParsedLine& Line)
{
    FExpanded.resize(Line.Count);
    for (int i = 0; i < Line.Count; ++i) {
        QString& text = FExpanded[i];
        text = Line.Params[size_t(i)];
        bool literal = false;
        ExpandActionParam(text, Line.Action->Params[size_t(i)], false, true, literal);
        FContext.Literal[size_t(i)] = literal;
        ParamFlags[size_t(i)] = literal;
        ParamList[size_t(i)] = text;
    }
    return true;
}

void TActionEval::ExecuteCommand(TParsedLine& Line)
{
    ActionGroup = Line.Group;
    ActionCommand = Line.Action;
    const ActionRec& row = *Line.Action;
    const bool builtin = Line.Group->Format == AGF_Internal;

    if ((FOptions & AEO_FromWebPage) && (!builtin || (row.Flags & CF_WebBarred))) {
        ReportScriptError(*this, -7, row.Name);
        return;
    }
    if (Line.SplitResult != 0) {
        ReportScriptError(*this, -1);
        return;
    }
    const bool moreAllowed = (row.Flags & CF_ExtraParams) != 0;
    if (Line.Count < row.MinParams || (Line.Count > row.MaxParams && !moreAllowed)) {
        ReportScriptError(*this, -2, QString(), row.MinParams);
        return;
    }
    for (int i = Line.Count; i < ParamCount; ++i) {
        ParamList[size_t(i)].clear();
        ParamFlags[size_t(i)] = false;
    }
    ParamCount = Line.Count;

    FContext.Action = Line.Action;
    FContext.Line = Line.Text;
    FContext.ParamCount = Line.Count;
    // Only the slots in use are copied: a line runs many times in a loop.
    for (int i = 0; i < MaxActionParams; ++i) {
        if (i < Line.Count)
            FContext.RawParams[size_t(i)] = Line.Params[size_t(i)];
        else if (!FContext.RawParams[size_t(i)].isEmpty())
            FContext.RawParams[size_t(i)].clear();
    }
    FContext.Literal.fill(false);
    FContext.ScriptError = 0;
    FContext.Options = FOptions;

    if (!builtin) {
        ExpandParams(Line);
        if (Line.Group->Format == AGF_External) {
            if (CallPlugInActionHook)
                CallPlugInActionHook(*this, Line.Group, Line.Action, FExpanded);
            else
                SetLastErrorVar(NotAvailableText(row.Name));
        } else {
            ModernPluginErrorText.clear();
            if (!ExecuteModernActionHook)
                SetLastErrorVar(NotAvailableText(row.Name));
            else if (!ExecuteModernActionHook(*this, Line.Group, Line.Action, FExpanded, ModernPluginErrorText))
                ReportScriptError(*this, -21, ModernPluginErrorText);
        }
        return;
    }

    if (row.Flags & CF_PageNavigation) {
        if (RunMode == 1) {
            ReportScriptError(*this, -18);
            return;
        }
        if (FOptions & AEO_NoPageChange) {
            ReportScriptError(*this, -5);
            return;
        }
    }
    if (row.Flags & CF_RawParams) {
        FExpanded.resize(Line.Count);
        for (int i = 0; i < Line.Count; ++i) {
            FExpanded[i] = Line.Params[size_t(i)];
            ParamList[size_t(i)] = FExpanded[i];
        }
    } else
        ExpandParams(Line);

    if (const ActionHandler handler = BuiltinHandler(row.IDNum))
        handler(FContext, FExpanded);
    if (FContext.ScriptError != 0)
        ReportScriptError(*this, FContext.ScriptError, FContext.ScriptErrorText, FContext.ScriptErrorCount);
}

void PlayActionScript(const QString& Action, const QString& SenderInfo, quint8 SourceScriptID, quint8 Options)
{
    if (Halted)
        return;
    const quint8 objType = (SourceScriptID == 50 || SourceScriptID == 51) ? OT_PageScript : OT_PublicationScript;
    (new TActionEval(Action, SenderInfo, objType, SourceScriptID, Options))->Execute();
}

bool RunSubroutine(const QString& Label, quint8 Options)
{
    auto* run = new TActionEval(SubroutineTextHook ? SubroutineTextHook() : QString(), Label, OT_PublicationScript,
        SRC_Subroutine, Options);
    if (!FindLabel(*run, Label)) {
        delete run;
        return false;
    }
    run->Execute();
    return true;
}

void RunQueuedAction(const QString& Action, quint8 SourceScriptID, quint8 Options)
{
    if (SourceScriptID == SRC_Subroutine)
        RunSubroutine(Action, Options);
    else
        (new TActionEval(Action, QString(), OT_PublicationScript, SourceScriptID, Options))->Execute();
}
