#pragma once
// The command registry: every command word the action language knows, in groups (the
// built-in group "_VLK" first, then one group per legacy plug-in DLL and per modern plug-in
// package), plus the two text routines every script line passes through. GUI thread only.

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <span>

class TActionEval;    // one script run (ActionEvaluator)
class TLineParam;     // one parameter as split once per run (ActionParams)
class TModernPlugin;  // one loaded modern plug-in package

enum TActionGroupFormat : quint8 {
    AGF_Internal = 0,  // built-in commands
    AGF_External = 1,  // legacy plug-in DLL
    AGF_Modern = 2,    // modern plug-in package
};

enum TActionCommandType : quint8 {
    ACT_Command = 0,
    ACT_Category = 1,  // never created; lookups and listings skip it
};

inline constexpr int MaxActionParams = 10;

// One parameter type code per parameter position (ActionParams has the codes).
using TActionParamTypeArray = std::array<quint8, MaxActionParams>;
// The parameter texts of one script line.
using TActionParamStrArray = std::array<QString, MaxActionParams>;

struct ActionRec;

// What a built-in command handler sees of the line it runs for. The run fills it per line;
// the handler reads its parameters from here and asks for a script error through Fail.
struct TActionContext {
    TActionEval* Eval = nullptr;       // the running script; nullptr outside a run
    const ActionRec* Action = nullptr; // the command's row
    QString Line;                      // the line ParseActionParams splits (outside a run)
    QString SourceObj;                 // name of what started the run
    quint8 SourceScriptID = 0;         // source code of the run
    quint8 Options = 0;                // option flags of the run (1 no page change, 2 web page, 4 suspending)
    quint8 ParamCount = 0;
    TActionParamStrArray RawParams;    // as split from the line (ParseActionParams, outside a run)
    const TLineParam* LineParams = nullptr; // in a run: the same, parsed once per run (ParamCount of them)
    std::array<bool, MaxActionParams> Literal{}; // parameter began with "!" (set by expansion)

    int ScriptError = 0;               // script error code (-1...); the run reports it and ends
    QString ScriptErrorText;           // extra text of the error (a name, an operator...)
    int ScriptErrorCount = 0;          // number the error message carries (-2: parameter count)

    void Fail(int Code, const QString& Text = QString(), int Count = 0)
    {
        ScriptError = Code;
        ScriptErrorText = Text;
        ScriptErrorCount = Count;
    }
};

// Params are the expanded texts (ParamCount of them); raw commands get them as split.
using ActionHandler = void (*)(TActionContext& Ctx, const QStringList& Params);

// Per-row facts of the built-in table that the run's dispatch needs.
enum TBuiltinCommandFlag : quint8 {
    CF_WebBarred = 1,       // refused (error -7) in a script from a web page (option flag 2)
    CF_RawParams = 2,       // the handler expands its own parameters
    CF_PageNavigation = 4,  // refused in a single-page test run (-18) and under option flag 1 (-5)
    CF_ObjectCommand = 8,   // handed to the main window's object commands
    CF_ExtraParams = 16,    // may take more than MaxParams (Call: the function's arguments)
};

struct ActionRec {
    QString Name;                  // the command word, every blank removed
    qint32 IDNum = 0;
    TActionParamTypeArray Params{};// the first MaxParams entries are meaningful, the rest 0
    quint8 MinParams = 0;
    quint8 MaxParams = 0;
    TActionCommandType CommandType = ACT_Command;
    QString ProviderActionId;      // a modern plug-in's own action id
    ActionRec* Next = nullptr;     // next command of the same group
    quint8 Flags = 0;              // TBuiltinCommandFlag bits; 0 in plug-in groups
};
using ActionPtr = ActionRec*;

struct EffectRec {
    QString Name;                  // as the plug-in passes it, blanks included
    qint32 IDNum = 0;
    EffectRec* Next = nullptr;
};
using EffectPtr = EffectRec*;

// Entry points of a legacy plug-in DLL; their signatures belong to the plug-in host, so
// the registry keeps them untyped.
using TPlugInEntry = void*;

struct ActionGroupRec {
    QString Name;
    QString DLLFileName;
    quintptr ModuleID = 0;
    TModernPlugin* ModernPluginObject = nullptr;
    TActionGroupFormat Format = AGF_Internal;
    qint32 Count = 0;
    ActionPtr Head = nullptr;
    ActionPtr Tail = nullptr;
    EffectPtr EHead = nullptr;
    EffectPtr ETail = nullptr;
    ActionGroupRec* Next = nullptr;
    TPlugInEntry pPlugInEditAction = nullptr, pPlugInExecAction = nullptr, pPlugInMessage = nullptr,
                 pRenderEffect = nullptr, pRenderEffectEx = nullptr, pEditEffect = nullptr,
                 pAboutBox = nullptr;
    TPlugInEntry cPlugInEditAction = nullptr, cPlugInExecAction = nullptr, cPlugInMessage = nullptr,
                 cRenderEffect = nullptr, cRenderEffectEx = nullptr, cEditEffect = nullptr,
                 cAboutBox = nullptr;
};
using ActionGroupPtr = ActionGroupRec*;

// ---- Groups and commands ----

ActionGroupPtr NewActionGroup(const QString& Name, const QString& DLLFileName, quintptr ModuleID,
                              TActionGroupFormat Format);
// Appends a command; nil group: nothing. Codes past MaxParams (or past 10) are not stored;
// MaxParams above 10 is cut to 10.
// Returns the new row (nil for a nil group).
ActionPtr AddCommand(ActionGroupPtr Group, qint32 IDNum, const QString& Name,
                     std::span<const quint8> Params, quint8 MinParams, quint8 MaxParams);
void AddEffect(ActionGroupPtr Group, qint32 IDNum, const QString& Name);

// Cursors: nil gives the first item; False at the end.
bool NextGroup(ActionGroupPtr& Group);
bool NextCommand(ActionGroupPtr Group, ActionPtr& Action);

bool FindGroupByName(const QString& Name, ActionGroupPtr& Group);
bool FindGroupByFile(const QString& FileName, ActionGroupPtr& Group);
bool FindCommandInGroup(ActionGroupPtr Group, const QString& Name, ActionPtr& Action);
// Every group in list order; both outputs nil on a miss.
bool FindCommand(const QString& Name, ActionGroupPtr& Group, ActionPtr& Action);
bool FindEffectInGroup(ActionGroupPtr Group, const QString& Name, EffectPtr& Effect);
bool FindEffect(const QString& Name, ActionGroupPtr& Group, EffectPtr& Effect);

// Unlinks and frees the group (unloading its plug-in through the hooks below).
void FreeActionGroup(ActionGroupPtr Group);
void FreeAllGroups();

// Unloads a legacy plug-in's module / a modern group's plug-in object when its group is
// freed; installed by the plug-in hosts.
extern std::function<void(ActionGroupPtr Group)> UnloadLegacyPlugInHook;
extern std::function<void(ActionGroupPtr Group)> UnloadModernPlugInHook;
// Frees the modern plug-in manager and host bridge at shutdown; installed by the bridge.
extern std::function<void()> ShutdownModernPlugInsHook;
// Switches the plug-in custom-control hook on (RegisterBuiltinCommands) and off
// (ShutdownPlugIns); installed by the plug-in control host.
extern std::function<void(bool Install)> SetCustomControlHook;

// ---- Script-line texts ----

// The trimmed line cut before its first blank or double quote.
QString GetCommandWord(const QString& Line);
// The texts between pairs of double quotes, at most 10; 0, or -1 when a quote is left open.
int SplitQuotedParams(const QString& Line, TActionParamStrArray& Params, quint8& Count);

// ---- Keyword list (for the debugger library) ----

void RegisterBlockKeywords(QStringList& List);

// ---- Registry life ----

// A new group list holding the built-in group "_VLK" (rows in ActionTable).
void RegisterBuiltinCommands();
// Frees every group, the built-in one included, and the plug-in hosts.
void ShutdownPlugIns();

// ---- Built-in handlers (ActionTable) ----

// The handler of built-in command Id; the "not available" handler for rows whose own
// module has not installed one, nullptr for an id that is no row.
ActionHandler BuiltinHandler(qint32 Id);
// Installs the handler of a built-in row; False for an id that is no row.
bool SetBuiltinHandler(qint32 Id, ActionHandler Handler);
// Advanced by every installation: a handler looked up before holds while it is the same.
inline quint64 BuiltinHandlerStamp = 1;
// The handler of rows whose behaviour this build does not have: sets LastError to
// NotAvailableText(command name).
void CommandNotAvailable(TActionContext& Ctx, const QStringList& Params);
QString NotAvailableText(const QString& CommandName);
