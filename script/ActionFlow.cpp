#include "script/ActionFlow.h"

#include "platform/CodePages.h"
#include "platform/NativePath.h"
#include "script/ActionErrors.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/FloatFormat.h"
#include "script/Vars.h"
#include "shell/Global.h"
#include "shell/RT_Lib.h"
#include "shell/RT_Main.h"
#include "windows/UserDialog.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

constexpr qint32 CMD_Exit = 7;

std::unique_ptr<TFunctionLoader> Loader;

// Text file bytes: UTF-8 or UTF-16 by their byte-order mark, else ANSI.
QString DecodeTextWithBom(const QByteArray& Data)
{
    const auto encoding = QStringConverter::encodingForData(Data);
    if (encoding && *encoding != QStringConverter::System && *encoding != QStringConverter::Latin1) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(Data);
    }
    return CodePages::DecodeAnsi(Data);
}

QStringList SplitLines(const QString& Text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return Text.split(breaks);
}

bool ReadsAsNumber(const QString& Text, long double& Value)
{
    const QChar sep = DecimalSeparator();
    if (sep == u'.')
        return TryTextToFloat(Text, Value);
    QString t = Text;
    t.replace(u'.', sep);
    return TryTextToFloat(t, Value);
}

// A run nested in Ctx's run is refused beyond the depth limit.
bool MayNest(TActionContext& Ctx)
{
    if (ScriptRunDepth() < MaxScriptRunDepth)
        return true;
    Ctx.Fail(ScriptErrorTooDeep);
    return false;
}

// ---- Conditions of IfEx and WhileEx ----

enum TTokenKind : quint8 { TK_Operand, TK_Open, TK_Close, TK_Operator };
struct TToken {
    TTokenKind Kind;
    QString Text;
};

bool IsOperatorChar(QChar C)
{
    return C == u'<' || C == u'=' || C == u'>';
}

std::vector<TToken> Tokenize(const QString& Text)
{
    std::vector<TToken> tokens;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Text.at(i);
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            ++i;
        } else if (c == u'"') {
            QString quoted;
            for (++i; i < n && Text.at(i) != u'"'; ++i)
                if (Text.at(i) != u'\r' && Text.at(i) != u'\n')
                    quoted += Text.at(i);
            ++i; // the closing quote (or the end)
            tokens.push_back({ TK_Operand, quoted });
        } else if (c == u'(') {
            tokens.push_back({ TK_Open, QString(c) });
            ++i;
        } else if (c == u')') {
            tokens.push_back({ TK_Close, QString(c) });
            ++i;
        } else if (IsOperatorChar(c)) {
            const qsizetype start = i;
            while (i < n && IsOperatorChar(Text.at(i)))
                ++i;
            tokens.push_back({ TK_Operator, Text.mid(start, i - start) });
        } else {
            const qsizetype start = i;
            while (i < n) {
                const QChar d = Text.at(i);
                if (d == u' ' || d == u'\t' || d == u'\r' || d == u'\n' || d == u'"' || d == u'(' || d == u')'
                    || IsOperatorChar(d))
                    break;
                ++i;
            }
            tokens.push_back({ TK_Operand, Text.mid(start, i - start) });
        }
    }
    return tokens;
}

QString ExpandOperand(const QString& Text)
{
    QString value = Text;
    bool literal = false;
    ExpandActionParam(value, PT_Operand, false, true, literal);
    return literal ? value : value.toUpper();
}

class TConditionParser {
public:
    TConditionParser(TActionContext& Ctx, std::vector<TToken> Tokens) : FCtx(Ctx), FTokens(std::move(Tokens)) {}

    // One group up to its ")" or the end; a script error ends the evaluation.
    bool Group()
    {
        bool result = false;
        bool first = true;
        while (FPos < FTokens.size() && !Failed()) {
            if (FTokens[FPos].Kind == TK_Close) {
                ++FPos;
                break;
            }
            bool isAnd = true;
            if (!first) {
                const TToken& conn = FTokens[FPos];
                if (conn.Kind == TK_Operand && TextEqualsNoCaseAscii(conn.Text, QStringLiteral("AND")))
                    isAnd = true;
                else if (conn.Kind == TK_Operand && TextEqualsNoCaseAscii(conn.Text, QStringLiteral("OR")))
                    isAnd = false;
                else {
                    FCtx.Fail(-15, conn.Text);
                    return false;
                }
                ++FPos;
            }
            const bool value = Condition();
            if (Failed())
                return false;
            result = first ? value : (isAnd ? (result && value) : (result || value));
            first = false;
        }
        return result;
    }

private:
    bool Failed() const { return FCtx.ScriptError != 0; }

    bool Condition()
    {
        if (FPos >= FTokens.size()) {
            FCtx.Fail(-17);
            return false;
        }
        if (FTokens[FPos].Kind == TK_Open) {
            ++FPos;
            return Group();
        }
        if (FTokens[FPos].Kind != TK_Operand) {
            FCtx.Fail(-17);
            return false;
        }
        const QString a = FTokens[FPos++].Text;
        if (FPos >= FTokens.size() || FTokens[FPos].Kind != TK_Operator) {
            FCtx.Fail(-16);
            return false;
        }
        const QString op = FTokens[FPos++].Text;
        const int code = OperatorCode(op);
        if (code == 0) {
            FCtx.Fail(-15, op);
            return false;
        }
        if (FPos >= FTokens.size() || FTokens[FPos].Kind != TK_Operand) {
            FCtx.Fail(-17);
            return false;
        }
        const QString b = FTokens[FPos++].Text;
        return CompareOperands(ExpandOperand(a), ExpandOperand(b), code, true);
    }

    TActionContext& FCtx;
    std::vector<TToken> FTokens;
    size_t FPos = 0;
};

// ---- IfMatch ----

// The last pattern compiled, kept because a loop matches the same pattern again and again.
struct TCompiledPattern {
    QByteArray Pattern;
    uint32_t Options = 0;
    pcre2_code* Code = nullptr;
    ~TCompiledPattern() { pcre2_code_free(Code); }
};

// True on a match; false on none or an error (Error then says why).
bool RegexMatches(const QString& Subject, const QString& Pattern, const QString& Modifiers, QString& Error)
{
    static TCompiledPattern cache;
    uint32_t options = PCRE2_UTF;
    if (Modifiers.contains(QStringLiteral("IgnoreCase"), Qt::CaseInsensitive))
        options |= PCRE2_CASELESS;
    if (Modifiers.contains(QStringLiteral("Multiline"), Qt::CaseInsensitive))
        options |= PCRE2_MULTILINE;
    if (Modifiers.contains(QStringLiteral("DotAll"), Qt::CaseInsensitive))
        options |= PCRE2_DOTALL;
    if (Modifiers.contains(QStringLiteral("Extended"), Qt::CaseInsensitive))
        options |= PCRE2_EXTENDED;
    const QByteArray pattern = Pattern.toUtf8();
    if (!cache.Code || cache.Pattern != pattern || cache.Options != options) {
        pcre2_code_free(cache.Code);
        cache.Code = nullptr;
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        cache.Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), PCRE2_SIZE(pattern.size()),
            options, &errorCode, &errorOffset, nullptr);
        if (!cache.Code) {
            PCRE2_UCHAR buffer[256];
            pcre2_get_error_message(errorCode, buffer, sizeof buffer);
            Error = QStringLiteral("%1 (pos %2)").arg(QString::fromUtf8(reinterpret_cast<const char*>(buffer)))
                        .arg(errorOffset + 1);
            return false;
        }
        cache.Pattern = pattern;
        cache.Options = options;
    }
    const QByteArray subject = Subject.toUtf8();
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(cache.Code, nullptr);
    const int rc = pcre2_match(cache.Code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
        PCRE2_SIZE(subject.size()), 0, 0, data, nullptr);
    pcre2_match_data_free(data);
    if (rc >= 0)
        return true;
    if (rc != PCRE2_ERROR_NOMATCH) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(rc, buffer, sizeof buffer);
        Error = QString::fromUtf8(reinterpret_cast<const char*>(buffer));
    }
    return false;
}

// ---- Handlers ----

void DoIf(TActionContext& Ctx, const QStringList& Params)
{
    if (!EvalIfCondition(Ctx, Params))
        Ctx.Eval->LookingFor = LF_ElseEndIf;
}

void DoWhile(TActionContext& Ctx, const QStringList& Params)
{
    if (!EvalIfCondition(Ctx, Params))
        Ctx.Eval->LookingFor = LF_EndWhile;
}

QString ConditionText(const QStringList& Params)
{
    QString text = Params.value(0);
    text.replace(QStringLiteral("[#34]"), QStringLiteral("\""));
    return text;
}

void DoIfEx(TActionContext& Ctx, const QStringList& Params)
{
    if (!EvalConditionExpression(Ctx, ConditionText(Params)))
        Ctx.Eval->LookingFor = LF_ElseEndIf;
}

void DoWhileEx(TActionContext& Ctx, const QStringList& Params)
{
    if (!EvalConditionExpression(Ctx, ConditionText(Params)))
        Ctx.Eval->LookingFor = LF_EndWhile;
}

void DoIfMatch(TActionContext& Ctx, const QStringList& Params)
{
    bool literal = false;
    QString subject = Params.value(0);
    ExpandActionParam(subject, PT_Text, false, true, literal);
    QString modifiers = Params.value(2);
    ExpandActionParam(modifiers, PT_Text, false, true, literal);
    QString pattern = Params.value(1);
    if (!StripLiteralMark(pattern))
        ExpandActionParam(pattern, PT_Text, false, true, literal);
    QString error;
    if (RegexMatches(subject, pattern, modifiers, error)) {
        ClearLastErrorVar();
        return;
    }
    if (!error.isEmpty())
        SetLastErrorVar(error);
    Ctx.Eval->LookingFor = LF_ElseEndIf;
}

void DoExitWhile(TActionContext& Ctx, const QStringList&)
{
    if (FindBlockStart(*Ctx.Eval, QStringLiteral("WHILE"), QStringLiteral("WHILEEX"), false))
        Ctx.Eval->LookingFor = LF_EndWhile;
    else
        Ctx.Fail(-19);
}

void DoExitLoop(TActionContext& Ctx, const QStringList&)
{
    if (FindBlockStart(*Ctx.Eval, QStringLiteral("LOOP"), QString(), false))
        Ctx.Eval->LookingFor = LF_EndLoop;
    else
        Ctx.Fail(-19);
}

// The first pass sets the variable to the start value; each pass back from EndLoop steps
// it toward the end value (both inclusive) or leaves the loop.
void DoLoop(TActionContext& Ctx, const QStringList& Params)
{
    TActionEval& run = *Ctx.Eval;
    const QString& name = Params.value(2);
    if (name.isEmpty()) {
        Ctx.Fail(-3);
        return;
    }
    const qint32 start = TextToInt(Params.value(0), 0);
    if (!run.InLoop) {
        SetVariable(name, QString::number(start));
        return;
    }
    // Cleared now, so that a loop nested in the body starts afresh.
    run.InLoop = false;
    const qint32 end = TextToInt(Params.value(1), 0);
    const qint32 current = TextToInt(GetVariable(name), 0);
    if (start < end && current < end)
        SetVariable(name, QString::number(qint64(current) + 1));
    else if (start >= end && end < current)
        SetVariable(name, QString::number(qint64(current) - 1));
    else
        run.LookingFor = LF_EndLoop;
}

void DoGotoLine(TActionContext& Ctx, const QStringList& Params)
{
    const QString target = Params.value(0).trimmed();
    bool isNumber = false;
    const qint64 number = target.toLongLong(&isNumber);
    if (isNumber) {
        Ctx.Eval->SetNextLine(int(std::clamp<qint64>(number, 1, qint64(Ctx.Eval->Actions.size()) + 1)));
        return;
    }
    if (!FindLabel(*Ctx.Eval, target))
        Ctx.Fail(-8);
}

void DoGoSub(TActionContext& Ctx, const QStringList& Params)
{
    if (!MayNest(Ctx))
        return;
    if (!RunSubroutine(Params.value(0), Ctx.Eval->FOptions))
        Ctx.Fail(-9);
}

void DoReturn(TActionContext& Ctx, const QStringList&)
{
    Ctx.Eval->CancelScript = true;
}

QString ReadScriptFile(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return DecodeTextWithBom(file.readAll());
}

void DoPlayAction(TActionContext& Ctx, const QStringList& Params)
{
    if (!MayNest(Ctx))
        return;
    const QString param = Params.value(0);
    QString script = param;
    if (!param.isEmpty()) {
        const QString path = NativePath::ToNative(param);
        const QFileInfo info(path);
        if (info.exists() && !info.isDir())
            script = ReadScriptFile(path);
    }
    (new TActionEval(script, QStringLiteral("PlayAction"), OT_OutsideText, SRC_PlayAction,
         quint8(Ctx.Eval->FOptions & AEO_FromWebPage)))
        ->Execute();
}

void DoCall(TActionContext& Ctx, const QStringList& Params)
{
    if (!MayNest(Ctx))
        return;
    bool literal = false;
    QString name = Params.value(0);
    ExpandActionParam(name, PT_File, false, false, literal);
    if (!Loader)
        Loader = std::make_unique<TFunctionLoader>();
    if (!Loader->LoadFunction(name)) {
        Ctx.Fail(-12, name);
        return;
    }
    const TFunctionLoader& f = *Loader;
    const int given = int(Ctx.ParamCount) - 1;
    if (f.FParamCount > 0 && given != f.FParamCount) {
        Ctx.Fail(-2, QString(), f.FParamCount);
        return;
    }
    if (!TextEqualsNoCase(f.FLanguage, QStringLiteral("Vellora"))) {
        SetLastErrorVar(QStringLiteral("The script language %1 is not available.").arg(f.FLanguage));
        return;
    }
    QString body = f.Body.join(QStringLiteral("\r\n"));
    QStringList args;
    for (int i = 0; i < f.FParamCount; ++i) {
        QString arg = Params.value(i + 1);
        ExpandActionParam(arg, f.FParamType[size_t(i)], false, true, literal);
        if (f.FParamType[size_t(i)] == PT_Variable)
            body.replace(f.FParamAlias[size_t(i)], NormalizeVarName(arg), Qt::CaseInsensitive);
        args << arg;
    }
    std::array<QString, TFunctionLoader::MaxParams> aliases = f.FParamAlias;
    std::array<quint8, TFunctionLoader::MaxParams> types = f.FParamType;
    auto* run = new TActionEval(body, name, OT_PublicationScript, SRC_FunctionBody, Ctx.Eval->FOptions);
    for (int i = 0; i < args.size(); ++i) {
        if (types[size_t(i)] == PT_Variable)
            continue;
        DefineVariable(aliases[size_t(i)], QStringLiteral("Undefined"), QString(), true);
        SetVariable(aliases[size_t(i)], args[i]);
    }
    run->Execute();
}

// Ends the publication, after the confirmation when there is a title or a text.
void DoExit(TActionContext&, const QStringList& Params)
{
    if (!WorkForm)
        return;
    const QString title = Params.value(0);
    const QString text = Params.value(1);
    if (!title.isEmpty() || !text.isEmpty()) {
        const auto& texts = WorkForm->LanguageElements;
        const QString buttons = texts[2] + u'|' + texts[3];
        if (ShowQueryDialog(title, text, buttons, WorkForm->ExitBoxImageFileName, false) != 1)
            return;
    }
    WorkForm->CloseCommandSource = SDS_Vellora;
    WorkForm->close();
}

} // namespace

int OperatorCode(const QString& Text)
{
    static const QString ops[] = { QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
        QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">=") };
    for (int i = 0; i < 6; ++i)
        if (Text == ops[i])
            return i + 1;
    return 0;
}

bool CompareOperands(const QString& A, const QString& B, int Operator, bool NumericAllowed)
{
    if (Operator < 1 || Operator > 6)
        return false;
    long double a = 0, b = 0;
    if (NumericAllowed && !A.isEmpty() && !B.isEmpty() && ReadsAsNumber(A, a) && ReadsAsNumber(B, b)) {
        switch (Operator) {
        case 1: return a == b;
        case 2: return a != b;
        case 3: return a < b;
        case 4: return a > b;
        case 5: return a <= b;
        default: return a >= b;
        }
    }
    const int order = QString::compare(A, B, Qt::CaseSensitive);
    switch (Operator) {
    case 1: return A == B;
    case 2: return A != B;
    case 3: return order < 0;
    case 4: return order > 0;
    case 5: return order <= 0;
    default: return order >= 0;
    }
}

bool EvalIfCondition(TActionContext& Ctx, const QStringList& Params)
{
    const bool literalA = Ctx.Literal[0];
    const bool literalB = Ctx.Literal[2];
    const QString a = literalA ? Params.value(0) : Params.value(0).toUpper();
    const QString b = literalB ? Params.value(2) : Params.value(2).toUpper();
    const int code = OperatorCode(Params.value(1));
    if (code == 0) {
        Ctx.Fail(-15, Params.value(1));
        return false;
    }
    return CompareOperands(a, b, code, !literalA && !literalB);
}

bool EvalConditionExpression(TActionContext& Ctx, const QString& Text)
{
    TConditionParser parser(Ctx, Tokenize(Text));
    const bool result = parser.Group();
    return Ctx.ScriptError == 0 && result;
}

bool FindBlockStart(TActionEval& Run, const QString& Keyword, const QString& Second, bool Reposition)
{
    const QString endKeyword = QStringLiteral("END") + Keyword;
    const QString endSecond = Second.isEmpty() ? QString() : QStringLiteral("END") + Second;
    int depth = 0;
    for (int i = Run.ActionCount - 2; i >= 0; --i) {
        const QString& word = Run.LineWord(i);
        if (word.isEmpty())
            continue;
        if (word == endKeyword || (!endSecond.isEmpty() && word == endSecond))
            ++depth;
        else if (word == Keyword || (!Second.isEmpty() && word == Second)) {
            if (depth == 0) {
                if (Reposition)
                    Run.SetNextLine(i + 1);
                return true;
            }
            --depth;
        }
    }
    return false;
}

bool JumpToBlockStart(TActionEval& Run, TBlockKind Kind)
{
    const size_t here = size_t(Run.ActionCount - 1);
    int& cached = Run.BlockStartCache[here];
    if (cached == -2) {
        const bool found = Kind == BlockWhile
            ? FindBlockStart(Run, QStringLiteral("WHILE"), QStringLiteral("WHILEEX"), true)
            : FindBlockStart(Run, QStringLiteral("LOOP"), QString(), true);
        cached = found ? Run.ActionCount : -1; // the matched line's index: it runs next
        return found;
    }
    if (cached < 0)
        return false;
    Run.ActionCount = cached;
    return true;
}

bool FindLabel(TActionEval& Run, const QString& Label)
{
    QString name = Label.trimmed();
    if (name.isEmpty())
        return false;
    if (!name.startsWith(u':'))
        name.prepend(u':');
    for (int i = 0; i < Run.Actions.size(); ++i) {
        QString line = Run.Actions[i];
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (TextEqualsNoCase(line, name)) {
            Run.SetNextLine(i + 1);
            return true;
        }
    }
    return false;
}

void ForgetFunctionFile()
{
    Loader.reset();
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
    Body.clear();
    FParamCount = 0;
    FLanguage = QStringLiteral("Vellora");
    QStringList lines;
    if (!(FindLibraryFile(FileName) && LoadLibraryText(FileName, lines) == 0)) {
        QFile file(NativePath::ToNative(FileName));
        if (FileName.isEmpty() || !file.open(QIODevice::ReadOnly))
            return false;
        lines = SplitLines(DecodeTextWithBom(file.readAll()));
    }
    FLoadedFunction = FileName;
    Parse(lines);
    return true;
}

void TFunctionLoader::Parse(const QStringList& Lines)
{
    Body.clear();
    FParamCount = 0;
    FLanguage = QStringLiteral("Vellora");
    if (Lines.isEmpty() || !TextEqualsNoCase(Lines.first(), QStringLiteral("{Vellora Function}"))) {
        Body = Lines;
        return;
    }
    int i = 1;
    for (; i < Lines.size(); ++i) {
        const QString& line = Lines[i];
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            if (TextEqualsNoCase(line.trimmed(), QStringLiteral("{End}")))
                break;
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (TextEqualsNoCase(value, QStringLiteral("{End}")))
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

void InstallFlowCommands()
{
    SetBuiltinHandler(CMD_If, DoIf);
    SetBuiltinHandler(CMD_IfEx, DoIfEx);
    SetBuiltinHandler(CMD_IfMatch, DoIfMatch);
    SetBuiltinHandler(CMD_While, DoWhile);
    SetBuiltinHandler(CMD_WhileEx, DoWhileEx);
    SetBuiltinHandler(CMD_ExitWhile, DoExitWhile);
    SetBuiltinHandler(CMD_ExitLoop, DoExitLoop);
    SetBuiltinHandler(CMD_Loop, DoLoop);
    SetBuiltinHandler(CMD_GotoLine, DoGotoLine);
    SetBuiltinHandler(CMD_GoSub, DoGoSub);
    SetBuiltinHandler(CMD_Return, DoReturn);
    SetBuiltinHandler(CMD_Call, DoCall);
    SetBuiltinHandler(CMD_PlayAction, DoPlayAction);
    SetBuiltinHandler(CMD_Exit, DoExit);
}
