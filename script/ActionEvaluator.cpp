/*
 * Runs script texts line by line on the caller's stack, with nested runs sharing the counters and
 * flags below. A run splits its text once, parses each line on first use and keeps the result, so
 * loops pay only for what changes between passes. Run fetches a line and passes it to a command
 * handler, a plug-in or the block keyword logic; while LookingFor is set, commands are only
 * counted to match nested blocks. Errors end in ScriptError, which Run tests along with the halt
 * flag and the script generation. Runs are created with new and freed by Execute.
 */
#include "script/ActionEvaluator.h"

#include "base/RuntimeMessages.h"
#include "library/RT_Lib.h"
#include "script/ActionErrors.h"
#include "script/ActionFlow.h"
#include "script/ActionParams.h"
#include "script/FileCommands.h"
#include "script/HashCommands.h"
#include "script/HTTPCommands.h"
#include "script/InternetCommands.h"
#include "script/JsonCommands.h"
#include "script/MathCommands.h"
#include "script/MimeCommands.h"
#include "script/RegistryCommands.h"
#include "script/RT_Debug.h"
#include "script/StringCommands.h"
#include "script/TextFileCommands.h"
#include "script/VarCommands.h"
#include "script/VarsFile.h"
#include "script/WebPageReach.h"
#include "script/ZipCommands.h"
#include "script/ScriptHost.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <chrono>

// The hook takes the sender last while PlayActionScript takes it second, and the two codes are
// narrowed to a byte on the way.
std::function<void(const QString& Script, int Source, int Options, const QString& Sender)> PlayActionScriptHook =
    [](const QString& Script, int Source, int Options, const QString& Sender) {
        PlayActionScript(Script, Sender, quint8(Source), quint8(Options));
    };

namespace {

int LiveRuns = 0;
// Each run keeps the value it started with; a difference tells it that scripting was reset
// meanwhile.
int Generation = 0;
bool Halted = false;
// Above zero, no run processes events between lines, except for a pending Escape. Suspending runs
// and AddSuspend both add to it.
int Suspends = 0;
// ResetScripting leaves this alone, because runs still on the stack lower it themselves as Run
// returns.
int RunDepth = 0;

// Between lines the event loop runs at most this often: checking for pending events costs
// a system call, so a tight loop would spend its time there. Even the clock is read only
// every few lines, as reading it costs more than a fast line.
constexpr auto PumpInterval = std::chrono::milliseconds(1);
constexpr int LinesPerClockRead = 16;
std::chrono::steady_clock::time_point LastPump;
int LinesUntilClockRead = 0;

// Called when the line count down has run out (the run loop counts it down).
bool PumpDue()
{
    // The count is renewed even when the pump is not due, so the clock is next read 16 counted
    // lines later.
    LinesUntilClockRead = LinesPerClockRead;
    return std::chrono::steady_clock::now() - LastPump >= PumpInterval;
}

std::vector<void (*)()>& HandlerInstallers()
{
    // A static inside the function exists from the first call on, so an installer can be added
    // even while other files' globals are being set up.
    static std::vector<void (*)()> installers;
    return installers;
}

} // namespace

void AddHandlerInstaller(void (*Install)())
{
    auto& installers = HandlerInstallers();
    // Adding the same function twice has no effect; the second call does not run it again either.
    if (std::find(installers.begin(), installers.end(), Install) != installers.end())
        return;
    installers.push_back(Install);
    Install();
}

void InstallBuiltinHandlers()
{
    // The registry may be filled again (another publication loaded), so the handlers are
    // put back whenever the row of Return has lost its own.
    static ActionHandler returnHandler = nullptr;
    // The handler of Return stands for the whole set: while its row still holds the remembered
    // pointer, the call costs one lookup. On the first call the pointer is null and everything is
    // installed.
    if (returnHandler && BuiltinHandler(CMD_Return) == returnHandler)
        return;
    InstallFlowCommands();
    InstallErrorCommands();
    InstallVarCommands();
    InstallJsonCommands();
    InstallVarsFileCommands();
    InstallStringCommands();
    InstallMathCommands();
    InstallHashCommands();
    InstallRegistryCommands();
    InstallZipCommands();
    InstallMimeCommands();
    InstallFileCommands();
    InstallTextFileCommands();
    InstallHTTPCommands();
    InstallInternetCommands();
    for (void (*install)() : HandlerInstallers())
        install();
    returnHandler = BuiltinHandler(CMD_Return);
}

void ResetScripting()
{
    // Only an emptied hook is given its default back; a replacement that is still set survives the
    // reset.
    if (!PlayActionScriptHook)
        PlayActionScriptHook = [](const QString& Script, int Source, int Options, const QString& Sender) {
            PlayActionScript(Script, Sender, quint8(Source), quint8(Options));
        };
    // Runs still on the stack see the new number after their current line and leave their loop.
    ++Generation;
    Halted = false;
    // Older runs may still be alive and will count themselves out later, which is why the
    // destructor stops at zero.
    LiveRuns = 0;
    Suspends = 0;
    ForgetFunctionFile();
    ScriptHost().ScriptingReset();
}

void SetScriptHalt()
{
    // Run tests the flag after each line and PlayActionScript starts nothing while it is set. In
    // this code only ResetScripting clears it.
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
    // Stops at zero, since a reset may have cleared the counter before a matching decrease
    // arrives.
    Suspends = std::max(0, Suspends + Delta);
}

int ScriptRunDepth()
{
    return RunDepth;
}

TActionEval::TActionEval(const QString& Action, const QString& SourceObj, quint8 ObjType, quint8 SourceScriptID,
    quint8 Options)
{
    InstallBuiltinHandlers();
    // The number is the count of live runs, so a run started inside run 1 gets number 2, and
    // numbers are used again after runs end.
    OurScriptNum = ++LiveRuns;
    OurInstanceCode = Generation;
    // The pair is tried before the single characters, so "A\r\nB" gives two lines, not three with
    // a blank one between.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    Actions = Action.split(breaks);
    FSourceScriptID = SourceScriptID;
    FSourceObj = SourceObj;
    if (DebugLink) {
        if (LiveRuns == 1)
            DebugAddAction(OurScriptNum, QString(), 4);
        if (!Action.startsWith(QStringLiteral("DebugOff"), Qt::CaseInsensitive))
            DebugActionStart(OurScriptNum, SourceObj, ObjType, SourceScriptID);
    }
    // The flag is set only when this run changed the name. A nested run for the same object
    // therefore does not clear the name under the outer run when it ends.
    if (SourceScriptID >= 1 && SourceScriptID <= 29 && ScriptHost().ActiveObjectName() != SourceObj) {
        ScriptHost().SetActiveObjectName(SourceObj);
        FSelfVarSetHere = true;
    }
    FOptions = Options;
    // The caller's local variables are put aside here and handed back by the destructor, so nested
    // runs must be destroyed in the reverse order of their creation.
    FSavedLocalVars = DetachLocalVariables();
    if (Options & AEO_Suspending) {
        // LocalSuspends is this run's own share of the shared counter, which Run gives back at its
        // end.
        LocalSuspends = 1;
        ++Suspends;
    }
    // One slot per line, sized once. Run holds a reference to a slot while a handler may work on
    // this same run, so the vector must not grow or shrink later.
    FParsed.resize(size_t(Actions.size()));
    BlockStartCache.assign(size_t(Actions.size()), -2);
    FContext.Eval = this;
    FContext.SourceObj = SourceObj;
    FContext.SourceScriptID = SourceScriptID;
    FContext.Options = Options;
}

TActionEval::~TActionEval()
{
    RestoreLocalVariables(std::move(FSavedLocalVars));
    // An empty name is set, not the earlier one, and only by the run that changed it.
    if (FSelfVarSetHere)
        ScriptHost().SetActiveObjectName(QString());
    LiveRuns = std::max(0, LiveRuns - 1);
}

void TActionEval::Execute()
{
    Run();
    // Nothing may touch the run after this, neither here nor in the caller.
    if (FreeOnTerminate)
        delete this;
}

void TActionEval::ParseLine(TParsedLine& line, int Index)
{
    line.Parsed = true;
    const QString& raw = Actions[Index];
    qsizetype start = 0;
    while (start < raw.size() && raw.at(start).isSpace())
        ++start;
    // Only leading space goes; space at the end of the line stays part of the text.
    line.Text = raw.mid(start);
    if (line.Text.isEmpty()) {
        line.Kind = LK_Empty;
        return;
    }
    line.WrittenWord = GetCommandWord(line.Text);
    line.Word = line.WrittenWord.toUpper();
    const QString& w = line.Word;
    // The order matters: remarks, labels and block keywords are recognized before the registry is
    // asked, so a registered command with a keyword's name would not be reached.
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
        // A bad split is only remembered here. CommandMayRun reports it when the line is about to
        // run, so a malformed command in a skipped block raises no error.
        line.SplitResult = SplitQuotedParams(line.Text, line.Params, line.Count);
        const bool raw = line.Group->Format == AGF_Internal && (line.Action->Flags & CF_RawParams);
        line.Values.resize(line.Count);
        // Starts true for a line that is not raw and falls at the first parameter whose expansion
        // can change, so a command without parameters counts as constant.
        line.AllConstant = !raw;
        for (int i = 0; i < line.Count; ++i) {
            const size_t n = size_t(i);
            line.ParamCache[n].Assign(line.Params[n]);
            if (raw)
                line.Values[i] = line.Params[n];
            else
                line.Constant[n] = line.ParamCache[n].Constant(line.Action->Params[n]);
            line.AllConstant = line.AllConstant && line.Constant[n];
        }
        const qint32 id = line.Action->IDNum;
        // Only If and While with exactly three cleanly split parameters qualify, such as a
        // variable, "<" and 10. For other lines CounterOperator stays 0 and ExecuteCommand takes
        // the ordinary way.
        if (line.Group->Format == AGF_Internal && (id == CMD_If || id == CMD_While) && line.SplitResult == 0
            && line.Count == 3)
            ReadCounterCondition(line.ParamCache[0], line.Params[1], line.Params[2], line.CounterOperator,
                line.CounterBound);
    } else
        line.Kind = LK_Unknown;
}

const QString& TActionEval::LineWord(int Index)
{
    return Parsed(Index).Word;
}

void TActionEval::PumpMessages()
{
    // The first call only marks the run as started, so no event gets in before the first line.
    if (!Started) {
        Started = true;
        return;
    }
    // The pass after the last line always looks.
    const bool windowSystemDue = ActionCount >= Actions.size() || (LinesUntilClockRead <= 0 && PumpDue());
    if (!windowSystemDue) {
        // The runtime's own posted messages (queued scripts, deferred page changes) come
        // before the next line; the window system's events wait for their turn.
        if (Suspends == 0 && PendingRuntimeMessages.load(std::memory_order_relaxed) > 0)
            QCoreApplication::sendPostedEvents();
        return;
    }
    ScriptHost().ScriptPumped();
    // While suspended, events are processed only if Escape is pending and may interrupt; otherwise
    // they wait.
    if (Suspends > 0) {
        if (ScriptHost().EscapeMayInterrupt() && ScriptHost().EscapePending())
            QCoreApplication::processEvents();
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Taken after the events were handled, so time spent in them does not count towards the next
    // interval.
    LastPump = std::chrono::steady_clock::now();
}

// RunLine and ExecuteLine are inlined into the line loop: a call per line would cost more
// than most lines.
[[gnu::always_inline]] inline void TActionEval::RunLine(TParsedLine& Line)
{
    // Everything the line reads or sets, its conditions included, is within its run's reach.
    const TWebPageReach reach((FOptions & AEO_FromWebPage) != 0);
    // Commands and block keywords are told apart by plain tests, not by the jump table of
    // the switch: a loop's lines take turns among a few kinds, which conditional branches
    // predict better than one indirect jump.
    if (Line.Kind == LK_Command) {
        // In a skipped block a command is not checked, expanded or run; it can only raise a
        // nesting count.
        if (LookingFor != LF_None)
            CountSkippedBlock(Line);
        else
            ExecuteCommand(Line);
        return;
    }
    // Relies on the block keywords standing together in TLineKind, from LK_Else to LK_EndLoop; a
    // new kind between them would be sent here too.
    if (Line.Kind >= LK_Else && Line.Kind <= LK_EndLoop) {
        HandleBlockKeyword(Line.Kind);
        return;
    }
    switch (Line.Kind) {
    case LK_DebugOff:
        // A count, not a switch: two DebugOff lines need two DebugOn lines. It changes in skipped
        // blocks as well.
        ++DebugStatus;
        return;
    case LK_DebugOn:
        --DebugStatus;
        return;
    case LK_Unknown:
        Report(Line, -4);
        return;
    default: // blank lines, remarks and labels
        return;
    }
}

[[gnu::always_inline]] inline void TActionEval::ExecuteLine(TParsedLine& Line)
{
    if (DebugLink && Line.Kind != LK_Empty) [[unlikely]]
        ExecuteDebuggedLine(Line);
    else
        RunLine(Line);
}

void TActionEval::Run()
{
    // The loop tests its end conditions after a line, so one pass is made in any case. After the
    // last line comes one more pass, which pumps events and then finds no line to run.
    ++RunDepth;
    const int lineCount = int(Actions.size());
    do {
        // Most lines pass on the count down alone, without a call.
        if (!Started || ActionCount >= lineCount || --LinesUntilClockRead <= 0
            || PendingRuntimeMessages.load(std::memory_order_relaxed) > 0)
            PumpMessages();
        // Jumps store the number before the wanted line: SetNextLine(5) sets 4, this makes it 5,
        // and Parsed(4) is run.
        ++ActionCount;
        // The line just fetched still runs; the lines to jump over come after it.
        const int skip = std::exchange(SkipCount, 0);
        FSkipAfterLine = skip != 0;
        // In this kind of loop, continue goes to the condition below: past the end the loop stops,
        // below 1 it counts on up to the first line.
        if (ActionCount < 1 || ActionCount > lineCount) {
            CurrAction.clear();
            continue;
        }
        ExecuteLine(Parsed(ActionCount - 1));
        ActionCount += skip;
        // The lines of a block being skipped run no command: they are walked here at once,
        // without the loop's per-line work (an unknown command still stops the run).
        while (LookingFor != LF_None && ActionCount < lineCount && ScriptError == 0)
            ExecuteLine(Parsed(ActionCount++));
    } while (ActionCount <= lineCount && !CancelScript && ScriptError == 0 && !Halted
        && OurInstanceCode == Generation);
    --RunDepth;
    // Only the run's own share is returned, so suspensions by others stay in force. The limit at
    // zero covers a reset during the run.
    if (LocalSuspends > 0) {
        Suspends = std::max(0, Suspends - LocalSuspends);
        LocalSuspends = 0;
    }
}

void TActionEval::Report(const TParsedLine& Line, int Code, const QString& Text, int Count)
{
    // Must come before the report, which reads the command word for LastError out of CurrAction.
    CurrAction = Line.Text;
    CurrCommand = Line.Word;
    ReportScriptError(*this, Code, Text, Count);
}

void TActionEval::ExecuteDebuggedLine(TParsedLine& Line)
{
    // The last argument tells the debugger how the line fares: 3 for a remark or label, 0 for a
    // command being skipped, 1 for a command to be run or an unknown word.
    if (DebugStatus == 0) {
        if (Line.Kind == LK_Remark)
            DebugAddAction(OurScriptNum, Line.Text, 3);
        else if (Line.Kind == LK_Unknown)
            DebugAddAction(OurScriptNum, Line.Text, 1);
        else if (Line.Kind == LK_Command)
            DebugAddAction(OurScriptNum, Line.Text, LookingFor != LF_None ? 0 : 1);
    }
    RunLine(Line);
    // Tested again because the line may have changed it: a DebugOff going from 0 to 1 gets no
    // completion call, while the DebugOn that returns to 0 does.
    if (DebugStatus == 0)
        DebugActionComplete(*this);
}

void TActionEval::HandleBlockKeyword(TLineKind Kind)
{
    switch (Kind) {
    case LK_Else:
        // Reaching Else while executing means the branch before it has run, so the rest up to
        // EndIf is passed over.
        if (LookingFor == LF_None) {
            // Where nothing in between leaves a trace, the skip goes straight to EndIf.
            TParsedLine& line = FParsed[size_t(ActionCount - 1)];
            if (line.ElseEnd == -2)
                line.ElseEnd = FindElseEnd(ActionCount);
            if (line.ElseEnd >= 0 && IfCount == 0 && !FSkipAfterLine && !DebugLink)
                ActionCount = line.ElseEnd + 1;
            else
                LookingFor = LF_EndIf;
        } else if (LookingFor == LF_ElseEndIf && IfCount == 0)
            LookingFor = LF_None;
        break;
    case LK_EndIf:
        // For an If nested in the skipped block, CountSkippedBlock raised IfCount to 1; its EndIf
        // brings it back to 0, and only the next EndIf ends the skip.
        if (LookingFor == LF_ElseEndIf || LookingFor == LF_EndIf) {
            if (IfCount == 0)
                LookingFor = LF_None;
            else
                --IfCount;
        }
        break;
    case LK_EndWhile:
        // Reached while executing, EndWhile goes back to its While line, where the condition is
        // decided afresh.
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
            // InLoop is set only if the jump back was made.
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

int TActionEval::FindElseEnd(int From)
{
    // The walk the skip to EndIf makes, without running it.
    int depth = 0;
    // From is the 1-based number of the Else line, which as a 0-based index is the line after it.
    for (int i = From; i < int(FParsed.size()); ++i) {
        const TParsedLine& line = Parsed(i);
        switch (line.Kind) {
        case LK_DebugOff:
        case LK_DebugOn:
        case LK_Unknown:
            // These lines act even while skipped, by ending the run or changing DebugStatus, so a
            // jump over them would lose their effect.
            return -1;
        case LK_EndIf:
            if (depth == 0)
                return i;
            --depth;
            break;
        case LK_Command:
            // Must name the same commands as the If group in CountSkippedBlock, or the jump and
            // the line-by-line skip would stop at different EndIf lines.
            if (line.Group->Format == AGF_Internal
                && (line.Action->IDNum == CMD_If || line.Action->IDNum == CMD_IfEx
                    || line.Action->IDNum == CMD_IfMatch))
                ++depth;
            break;
        default:
            break;
        }
    }
    // Without an EndIf the caller falls back to LF_EndIf, and the skip runs to the end of the
    // script.
    return -1;
}

bool TActionEval::CompareCounter(const TParsedLine& Line)
{
    qint64 counter = 0;
    // False means undecided, not that the condition failed: the caller then expands the parameters
    // and calls the handler as usual.
    if (!StoredWholeNumber(*Line.ParamCache[0].Variable(), counter))
        return false;
    // With the variable at 10, "< 10" fails: an If skips to its Else or EndIf, a While to its
    // EndWhile. When the comparison holds, the next line simply runs.
    if (!CompareNumbers(counter, Line.CounterBound, Line.CounterOperator))
        LookingFor = Line.Action->IDNum == CMD_If ? LF_ElseEndIf : LF_EndWhile;
    return true;
}

void TActionEval::CountSkippedBlock(const TParsedLine& Line)
{
    // Command numbers are compared only within the built-in group; a plug-in command does not open
    // a block.
    if (Line.Group->Format != AGF_Internal)
        return;
    switch (Line.Action->IDNum) {
    case CMD_If:
    case CMD_IfEx:
    case CMD_IfMatch:
        // Only the kind of block being skipped is counted. An If inside a skipped While needs no
        // count, as its EndIf is ignored there too.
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

void TActionEval::ExpandParams(TParsedLine& Line)
{
    // The marks past the line's parameters are clear in both.
    if (Line.ValuesReady && Line.AllConstant) {
        FContext.Literal = Line.ConstantLiteral;
        return;
    }
    for (int i = 0; i < Line.Count; ++i) {
        const size_t n = size_t(i);
        // On the first pass every parameter is expanded, later only those that can change: of a
        // fixed text and a variable, just the variable is read again.
        if (!Line.ValuesReady || !Line.Constant[n]) {
            bool literal = false;
            Line.Values[i] = Line.ParamCache[n].Expand(Line.Action->Params[n], false, true, literal);
            Line.ConstantLiteral[n] = literal;
        }
        FContext.Literal[n] = Line.ConstantLiteral[n];
    }
    Line.ValuesReady = true;
}

bool TActionEval::CommandMayRun(TParsedLine& Line)
{
    const ActionRec& row = *Line.Action;
    const bool builtin = Line.Group->Format == AGF_Internal;
    if (!Line.Checked) {
        // Comes first, so a command barred to web pages is refused with -7 even if its quotes or
        // parameter count are wrong as well.
        if ((FOptions & AEO_FromWebPage) && (!builtin || (row.Flags & CF_WebBarred))) {
            Report(Line, -7, row.Name);
            return false;
        }
        if (Line.SplitResult != 0) {
            Report(Line, -1);
            return false;
        }
        const bool moreAllowed = (row.Flags & CF_ExtraParams) != 0;
        // With a minimum of 2, one parameter gives error -2 with 2 in its message. CF_ExtraParams
        // lifts the upper limit only.
        if (Line.Count < row.MinParams || (Line.Count > row.MaxParams && !moreAllowed)) {
            Report(Line, -2, QString(), row.MinParams);
            return false;
        }
        // Set only after all three checks passed; a line that failed is checked again if it is
        // reached again.
        Line.Checked = true;
    }
    ParamCount = Line.Count;
    if (builtin && (row.Flags & CF_PageNavigation)) {
        if (RunMode == 1) {
            Report(Line, -18);
            return false;
        }
        if (FOptions & AEO_NoPageChange) {
            Report(Line, -5);
            return false;
        }
    }
    return true;
}

void TActionEval::ExecuteCommand(TParsedLine& Line)
{
    ActionGroup = Line.Group;
    ActionCommand = Line.Action;
    const ActionRec& row = *Line.Action;
    // A checked line goes straight on, except page navigation, whose refusal also depends on the
    // current RunMode.
    if ((!Line.Checked || (row.Flags & CF_PageNavigation)) && !CommandMayRun(Line))
        return;

    FContext.Action = Line.Action;
    FContext.ParamCount = Line.Count;
    FContext.LineParams = Line.ParamCache.data();
    // The context is shared by all lines of the run, so marks left by an earlier line must go. A
    // raw command, which skips ExpandParams, sees them all clear.
    FContext.Literal.fill(false);
    FContext.ScriptError = 0;
    FContext.Options = FOptions;

    if (Line.Group->Format != AGF_Internal) [[unlikely]] {
        CallPlugInCommand(Line);
        return;
    }

    // A counter compared needs no expansion (the debugger is told of the line as ever).
    if (Line.CounterOperator != 0 && CompareCounter(Line))
        return;
    const bool raw = row.Flags & CF_RawParams;
    if (!raw)
        ExpandParams(Line);

    // The handler is looked up again only when the stamp differs from the one it was found under,
    // so a loop normally reuses the pointer.
    if (Line.HandlerStamp != BuiltinHandlerStamp) [[unlikely]] {
        Line.Handler = BuiltinHandler(row.IDNum);
        Line.HandlerStamp = BuiltinHandlerStamp;
    }
    // A registered command without a handler does nothing and raises no error.
    if (Line.Handler)
        Line.Handler(FContext, Line.Values);
    // Expansions made for this pass are let go, so the store holds its texts alone again
    // (a counter is then rewritten in place).
    if (!raw && !Line.AllConstant)
        for (int i = 0; i < Line.Count; ++i)
            if (!Line.Constant[size_t(i)])
                Line.Values[i] = QString();
    // Handlers report a script error through the context; Report turns it into a message and the
    // state of the run.
    if (FContext.ScriptError != 0)
        Report(Line, FContext.ScriptError, FContext.ScriptErrorText, FContext.ScriptErrorCount);
}

void TActionEval::CallPlugInCommand(TParsedLine& Line)
{
    ExpandParams(Line);
    const ActionRec& row = *Line.Action;
    if (Line.Group->Format == AGF_External) {
        // A plug-in that is not available only sets LastError, and the script goes on with its
        // next line.
        if (ScriptHost().CallPlugInAction(*this, Line.Group, Line.Action, Line.Values) == TPlugInCall::NotAvailable)
            SetLastErrorVar(NotAvailableText(row.Name));
        return;
    }
    // Cleared first, so a failure without a text of its own does not show that of an earlier call.
    ModernPluginErrorText.clear();
    const TPlugInCall call
        = ScriptHost().ExecuteModernAction(*this, Line.Group, Line.Action, Line.Values, ModernPluginErrorText);
    if (call == TPlugInCall::NotAvailable)
        SetLastErrorVar(NotAvailableText(row.Name));
    else if (call == TPlugInCall::Failed)
        Report(Line, -21, ModernPluginErrorText);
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
    auto* run = new TActionEval(ScriptHost().SubroutineText(), Label, OT_PublicationScript,
        SRC_Subroutine, Options);
    // Deleting the unused run matters beyond memory: its destructor gives the caller's local
    // variables back and lowers the live count.
    if (!FindLabel(*run, Label)) {
        delete run;
        return false;
    }
    // The run starts at the line after the label: the label line is never its first line.
    run->SetNextLine(run->ActionCount + 2);
    run->Execute();
    return true;
}

void RunQueuedAction(const QString& Action, quint8 SourceScriptID, quint8 Options)
{
    // For a subroutine Action is a label, not a script, and a label that is not found is passed
    // over silently.
    if (SourceScriptID == SRC_Subroutine)
        RunSubroutine(Action, Options);
    else
        (new TActionEval(Action, QString(), OT_PublicationScript, SourceScriptID, Options))->Execute();
}
