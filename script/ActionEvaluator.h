#pragma once
// One run of one script: TActionEval executes the lines of a script text on the GUI thread,
// inside the caller's stack. Between lines it lets the event loop run, so the window stays
// live and other runs may start and end inside it. The run looks each command word up in
// the command registry, checks and expands the parameters and calls the command's handler.

#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/Vars.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// Option flags of a run (one byte).
enum TActionEvalOption : quint8 {
    AEO_NoPageChange = 1,  // page-change commands are refused (error -5)
    AEO_FromWebPage = 2,   // from a web page: plug-in and barred built-in commands refused (-7)
    AEO_Suspending = 4,    // no event processing between lines while such a run is active
};

// Skip states of a run.
enum TLookingFor : quint8 {
    LF_None = 0,      // executing
    LF_ElseEndIf = 1, // skip to Else or EndIf
    LF_EndIf = 2,     // skip to EndIf
    LF_EndWhile = 3,
    LF_EndLoop = 4,
};

// Source codes of script runs.
inline constexpr quint8 SRC_PlayAction = 0;
inline constexpr quint8 SRC_PageEnter = 50;
inline constexpr quint8 SRC_PageExit = 51;
inline constexpr quint8 SRC_StartUp = 52;
inline constexpr quint8 SRC_ShutDown = 53;
inline constexpr quint8 SRC_PageChange = 56;
inline constexpr quint8 SRC_Subroutine = 58;
inline constexpr quint8 SRC_FunctionBody = 60;
// A function in a script-engine language, in error reports to the debugger only.
inline constexpr quint8 SRC_EngineFunction = 62;

// Option flags of script runs: the script may not change pages.
inline constexpr quint8 OPT_NoPageChange = 1;

// Object type codes passed on to the debugger link.
inline constexpr quint8 OT_PageScript = 33;
inline constexpr quint8 OT_PublicationScript = 34;
inline constexpr quint8 OT_OutsideText = 35;

class TActionEval {
public:
    TActionEval(const QString& Action, const QString& SourceObj, quint8 ObjType, quint8 SourceScriptID,
        quint8 Options);
    ~TActionEval();
    TActionEval(const TActionEval&) = delete;
    TActionEval& operator=(const TActionEval&) = delete;

    // Runs the script, then frees the run (it must have been created with new).
    void Execute();
    // The line loop.
    void Run();

    // Makes line Number (1-based) the next one fetched.
    void SetNextLine(int Number) { ActionCount = Number - 1; }
    // The command word of line Index (0-based), upper-cased; parsed once per run.
    const QString& LineWord(int Index);

    QString FSourceObj;
    quint8 FOptions = 0;
    quint8 FSourceScriptID = 0;
    bool FSelfVarSetHere = false;
    int OurScriptNum = 0;
    int OurInstanceCode = 0;
    QStringList Actions;
    int DebugStatus = 0;
    int ActionCount = 0; // 1-based number of the line being executed
    int SkipCount = 0;
    // The line a script error is reported on (left-trimmed) and its command word,
    // upper-cased. The loop itself reads its parsed lines, so these are filled when the
    // report is made rather than copied on every line.
    QString CurrAction;
    QString CurrCommand;
    bool Started = false;
    bool CancelScript = false;
    int ScriptError = 0;
    // The number of parameters of the current line; their texts and literal marks are
    // the handler's Params and FContext.Literal.
    quint8 ParamCount = 0;
    int IfCount = 0, WhileCount = 0, LoopCount = 0;
    bool InLoop = false;
    quint8 LookingFor = LF_None;
    ActionGroupPtr ActionGroup = nullptr;
    ActionPtr ActionCommand = nullptr;
    QString ModernPluginErrorText;
    std::unique_ptr<TVarStringList> FSavedLocalVars;
    bool FreeOnTerminate = true;
    int LocalSuspends = 0;

    // The jump target cached for a block-end line (the matching start, 0-based; -1 none).
    std::vector<int> BlockStartCache;

private:
    enum TLineKind : quint8 {
        LK_Empty,      // blank line
        LK_Nothing,    // empty command word (the line starts with a quote)
        LK_Remark,     // comment or label
        LK_DebugOff,
        LK_DebugOn,
        LK_Else,
        LK_EndIf,
        LK_EndWhile,
        LK_EndLoop,
        LK_Unknown,    // a word the registry does not know
        LK_Command,
    };
    struct TParsedLine {
        bool Parsed = false;
        TLineKind Kind = LK_Empty;
        QString Text;   // left-trimmed
        QString Word;   // command word, upper-cased
        QString WrittenWord;
        ActionGroupPtr Group = nullptr;
        ActionPtr Action = nullptr;
        int SplitResult = 0;
        quint8 Count = 0;
        // The line passed the checks whose outcome holds for the whole run (web-page
        // flag, quotes, parameter count); page navigation is checked every time.
        bool Checked = false;
        TActionParamStrArray Params;
        std::array<TLineParam, MaxActionParams> ParamCache; // the same, references read once
        // What the handler gets: the raw texts for a raw command, else the expansions.
        // Expansions that come out the same on every pass are made once.
        QStringList Values;
        std::array<bool, MaxActionParams> Constant{};
        std::array<bool, MaxActionParams> ConstantLiteral{};
        bool ValuesReady = false;
        bool AllConstant = false; // every expansion is made once (never for a raw command)
        // The built-in handler as looked up at BuiltinHandlerStamp (0: not yet).
        ActionHandler Handler = nullptr;
        quint64 HandlerStamp = 0;
        // If or While of a bracketed variable against a whole number written on the line:
        // while the variable holds a number the store wrote, the condition is that number
        // compared, with nothing expanded (operator code and number read once).
        quint8 CounterOperator = 0;
        qint64 CounterBound = 0;
        // Else: the index of its EndIf when every line in between is skipped without a
        // trace (no unknown command, no DebugOff or DebugOn); -1 none, -2 not looked for.
        int ElseEnd = -2;
    };

    // The line, parsed on its first use.
    TParsedLine& Parsed(int Index)
    {
        TParsedLine& line = FParsed[size_t(Index)];
        if (!line.Parsed)
            ParseLine(line, Index);
        return line;
    }
    void ParseLine(TParsedLine& Line, int Index);
    void PumpMessages();
    void ExecuteLine(TParsedLine& Line);
    // The line with the debugger told before and after it.
    void ExecuteDebuggedLine(TParsedLine& Line);
    void RunLine(TParsedLine& Line);
    void HandleBlockKeyword(TLineKind Kind);
    void CountSkippedBlock(const TParsedLine& Line);
    bool CompareCounter(const TParsedLine& Line);
    int FindElseEnd(int From);
    void ExecuteCommand(TParsedLine& Line);
    void CallPlugInCommand(TParsedLine& Line);
    // The checks before a command runs; false when one failed (and was reported).
    bool CommandMayRun(TParsedLine& Line);
    void ExpandParams(TParsedLine& Line);
    void Report(const TParsedLine& Line, int Code, const QString& Text = QString(), int Count = 0);

    std::vector<TParsedLine> FParsed;
    // The line being run has lines to jump over after it (SkipCount was set).
    bool FSkipAfterLine = false;
    TActionContext FContext;
};

// ---- Module state shared by all runs ----

// Puts the built-in commands' handlers into their rows of the registry; every run does it
// first, so code that swaps a handler (tests) does it before the swap.
void InstallBuiltinHandlers();
// The families above the interpreter (the player's commands, the menus) hand in the function
// that puts their handlers into their rows; it runs now and with every installation after.
void AddHandlerInstaller(void (*Install)());

// Advances the script generation (older runs stop at their next line), clears the halt flag,
// the live run count and the suspend counter, and forgets the cached function file.
void ResetScripting();
// Set when the publication closes: every run stops at its next line.
void SetScriptHalt();
bool ScriptHalted();
int LiveScriptCount();
int ScriptGeneration();
int SuspendCounter();
// Adds to the suspend counter (a deferred page change keeps the rest of its script from
// processing events).
void AddSuspend(int Delta);
// The number of runs nested on the stack right now.
int ScriptRunDepth();
// The deepest nesting GoSub, Call and PlayAction may reach.
inline constexpr int MaxScriptRunDepth = 200;

// How the player starts a publication-level script at once (Script, source code, option
// flags, sender name): PlayActionScript; tests record the calls through it.
extern std::function<void(const QString& Script, int Source, int Options, const QString& Sender)>
    PlayActionScriptHook;

// The runtime's way of starting a publication-level script at once.
void PlayActionScript(const QString& Action, const QString& SenderInfo, quint8 SourceScriptID, quint8 Options);
// Runs the subroutine Label of the main window's subroutine script with the given options.
// False when the subroutine script has no such label.
bool RunSubroutine(const QString& Label, quint8 Options);
// A deferred script (message 1234): source 58 names a subroutine label, any other source
// is a script text.
void RunQueuedAction(const QString& Action, quint8 SourceScriptID, quint8 Options);

