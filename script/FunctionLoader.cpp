#include "script/FunctionLoader.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "platform/EmbeddedModule.h"
#include "script/ActionErrors.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/Browser2Vellora.h"
#include "script/FileHelpers.h"
#include "script/JavaScriptEngine.h"
#include "script/KRDebugApi.h"
#include "script/RT_Debug.h"
#include "script/Vars.h"

#include <memory>

// The script engine's module inside the player's file, and its entry when the module is linked in.
extern "C" const char kavorin_javascript_module_begin[] __attribute__((weak));
extern "C" const char kavorin_javascript_module_end[] __attribute__((weak));
extern "C" TJavaScriptOutcome KavorinJavaScriptModule(const TJavaScriptRun& Run) __attribute__((weak));

namespace {

std::unique_ptr<TFunctionLoader> Loader;

const QString& ActionLanguage()
{
    static const QString name = QStringLiteral("Vellora");
    return name;
}

// The engine starts with the first JavaScript body; Error says why it cannot.
TRunJavaScript JavaScriptModule(QString& Error)
{
    static QString failure;
    static const TRunJavaScript entry = []() -> TRunJavaScript {
        return EmbeddedModuleEntry<TRunJavaScript>(KavorinJavaScriptModule, "kavorin_javascript",
            kavorin_javascript_module_begin, kavorin_javascript_module_end, "KavorinJavaScriptModule", failure);
    }();
    Error = failure;
    return entry;
}

// A script-engine failure: LastError holds the engine's description and the calling run
// ends (error -20); with the debugger link the debugger has the error first and decides.
void ReportScriptEngineError(TActionContext& Ctx, const QString& Body, const QString& Description,
    const QString& FileName, int Line)
{
    if (DebugLink) {
        SetLastErrorUnshown(Description);
        if (AskDebugger(Body, Description, FileName, SRC_EngineFunction, Line, 0) == KRDEBUG_ANSWER_STOP_SCRIPT
            && Ctx.Eval)
            Ctx.Eval->ScriptError = -20;
        return;
    }
    SetLastErrorVar(Description);
    if (Ctx.Eval)
        Ctx.Eval->ScriptError = -20;
}

struct TFunctionArg {
    QString Alias;
    QString Value;
};

// Runs an engine-language body. The arguments reach it as global variables named by their
// aliases, never as text pasted into its code.
void RunEngineBody(TActionContext& Ctx, const QString& Language, const QString& Body, const QString& FileName,
    const std::vector<TFunctionArg>& Args)
{
    if (!IsJavaScript(Language)) {
        SetLastErrorVar(QStringLiteral("The script language %1 is not available.").arg(Language));
        return;
    }
    int timeout = DefaultScriptTimeout;
    const QString limit = GetVariable(QStringLiteral("WSHTimeOut"));
    if (!limit.isEmpty())
        timeout = TextToInt(limit, timeout);
    // 0 or below (the script control's "no timeout" is -1) sets no limit.

    QString error;
    const TRunJavaScript run = JavaScriptModule(error);
    if (!run) {
        SetLastErrorVar(QStringLiteral("The script engine for %1 cannot be loaded: %2").arg(Language, error));
        return;
    }
    // The body sees the publication as "Publication"; what it runs runs at once, and a
    // function started from a web page keeps the web-page restrictions for it.
    TBrowserToVLW host(nullptr, Language, quint8(Ctx.Options & AEO_FromWebPage));
    TJavaScriptRun script { Body, FileName, &host, {}, timeout };
    for (const TFunctionArg& arg : Args)
        if (!arg.Alias.isEmpty())
            script.Globals.emplace_back(arg.Alias, arg.Value);
    const TJavaScriptOutcome outcome = run(script);
    if (outcome.Failed)
        ReportScriptEngineError(Ctx, Body,
            outcome.TimedOut ? QStringLiteral("The script did not end within %1 ms.").arg(timeout)
                             : outcome.Description,
            FileName, outcome.Line);
}

} // namespace

bool IsJavaScript(const QString& Language)
{
    for (const char* name : { "JScript", "JavaScript", "ECMAScript" })
        if (TextEqualsNoCase(Language, QLatin1String(name)))
            return true;
    return false;
}


quint8 ParamTypeFromName(const QString& Word)
{
    const QString w = Word.trimmed();
    if (TextEqualsNoCase(w, QStringLiteral("Number")))
        return PT_Number;
    if (TextEqualsNoCase(w, QStringLiteral("Mixed")))
        return PT_Operand;
    if (TextEqualsNoCase(w, QStringLiteral("FileName")))
        return PT_File;
    if (TextEqualsNoCase(w, QStringLiteral("Variable")))
        return PT_Variable;
    if (TextEqualsNoCase(w, QStringLiteral("DataFile")))
        return PT_DataFile;
    return PT_Text;
}

bool TFunctionLoader::LoadFunction(const QString& FileName)
{
    if (!FLoadedFunction.isEmpty() && TextEqualsNoCase(FileName, FLoadedFunction))
        return true;
    FLoadedFunction.clear();
    Parse({});
    if (FileName.isEmpty())
        return false;
    QStringList lines;
    if (!(FindLibraryFile(FileName) && LoadLibraryText(FileName, lines) == 0)) {
        // A test run keeps its functions in a folder of its own; a normal run takes the name
        // as given, so a relative one lies in the current folder.
        const bool inTestFolder = RunMode != 0 && !TestFunctionFolder.isEmpty()
            && PathDrivePart(FileName).isEmpty() && !FileName.startsWith(u'/');
        const QString path = inTestFolder ? JoinPath(TestFunctionFolder, FileName) : FileName;
        try {
            lines = SplitTextLines(ReadTextFile(path));
        } catch (const std::exception&) {
            return false;
        }
    }
    FLoadedFunction = FileName;
    Parse(lines);
    return true;
}

void TFunctionLoader::Parse(const QStringList& Lines)
{
    Body.clear();
    FParamCount = 0;
    FLanguage = ActionLanguage();
    if (Lines.isEmpty() || !TextEqualsNoCase(Lines.first(), QStringLiteral("{Vellora Function}"))) {
        Body = Lines;
        return;
    }
    const QString endMark = QStringLiteral("{End}");
    qsizetype i = 1;
    for (; i < Lines.size(); ++i) {
        const QString& line = Lines[i];
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            if (TextEqualsNoCase(line.trimmed(), endMark))
                break;
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (TextEqualsNoCase(value, endMark))
            break;
        if (TextEqualsNoCase(key, QStringLiteral("Language")))
            FLanguage = value;
        else if (TextEqualsNoCase(key, QStringLiteral("Param")) && FParamCount < MaxParams) {
            FParamAlias[size_t(FParamCount)] = value.section(u'|', 0, 0).trimmed();
            FParamType[size_t(FParamCount)] = ParamTypeFromName(value.section(u'|', 1, 1));
            ++FParamCount;
        }
    }
    Body = i < Lines.size() ? Lines.mid(i + 1) : QStringList();
}

QString TFunctionLoader::GetAlias(int Index) const
{
    return Index >= 1 && Index <= MaxParams ? FParamAlias[size_t(Index - 1)] : QString();
}

quint8 TFunctionLoader::GetType(int Index) const
{
    return Index >= 1 && Index <= MaxParams ? FParamType[size_t(Index - 1)] : quint8(PT_Text);
}

void CallFunction(TActionContext& Ctx, const QStringList& Params)
{
    bool literal = false;
    QString name = Params.value(0);
    ExpandActionParam(name, PT_File, false, false, literal);
    if (!Loader)
        Loader = std::make_unique<TFunctionLoader>();
    if (!Loader->LoadFunction(name)) {
        Ctx.Fail(-12, name);
        return;
    }
    // A copy: the body may call other functions, which replaces the cached one.
    const TFunctionLoader f = *Loader;
    const int given = int(Ctx.ParamCount) - 1;
    if (f.FParamCount > 0 && given != f.FParamCount) {
        Ctx.Fail(-2, QString(), f.FParamCount);
        return;
    }
    const bool actionLanguage = TextEqualsNoCase(f.FLanguage, ActionLanguage());
    QString body = f.Body.join(QStringLiteral("\r\n"));
    std::vector<TFunctionArg> args;
    for (int i = 1; i <= f.FParamCount; ++i) {
        const quint8 type = f.GetType(i);
        QString value = Params.value(i);
        ExpandActionParam(value, type, false, true, literal);
        // A Variable argument names the caller's variable; the action-language body works
        // on it through the alias written in its place.
        if (type == PT_Variable) {
            value = NormalizeVarName(value);
            if (actionLanguage && !f.GetAlias(i).isEmpty())
                body.replace(f.GetAlias(i), value, Qt::CaseInsensitive);
        }
        args.push_back({ f.GetAlias(i), value });
    }
    if (!actionLanguage) {
        RunEngineBody(Ctx, f.FLanguage, body, name, args);
        return;
    }
    // Creating the run sets the caller's locals aside; the parameters become the body's.
    auto* run = new TActionEval(body, name, OT_PublicationScript, SRC_FunctionBody, Ctx.Options);
    for (int i = 1; i <= f.FParamCount; ++i) {
        if (f.GetType(i) == PT_Variable)
            continue;
        DefineVariable(args[size_t(i - 1)].Alias, QStringLiteral("Undefined"), QString(), true);
        SetVariable(args[size_t(i - 1)].Alias, args[size_t(i - 1)].Value);
    }
    run->Execute();
}

void ForgetFunctionFile()
{
    Loader.reset();
}

