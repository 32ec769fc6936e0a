/*
 * Runs the control-flow commands of a script and evaluates their conditions. No handler walks
 * through a block itself: a false condition sets the run's LookingFor, and a jump only changes
 * which line is fetched next. If and While compare three parameters that arrive expanded, while
 * IfEx and WhileEx split one text into tokens, parse it and expand the operands one by one; both
 * ways end in a comparison by operator code. A failed condition is reported through Ctx.Fail and
 * also counts as false.
 */
#include "script/ActionFlow.h"

#include "base/Global.h"
#include "platform/CodePages.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "script/ActionErrors.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/FloatFormat.h"
#include "script/RegexMatch.h"
#include "script/Vars.h"
#include "script/ScriptHost.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace {

constexpr qint32 CMD_Exit = 7;

// Text file bytes: UTF-8 or UTF-16 by their byte-order mark, else ANSI.
QString DecodeTextWithBom(const QByteArray& Data)
{
    const auto encoding = QStringConverter::encodingForData(Data);
    // Without a byte-order mark encodingForData finds nothing, so unmarked UTF-8 is read as ANSI
    // as well.
    if (encoding && *encoding != QStringConverter::System && *encoding != QStringConverter::Latin1) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(Data);
    }
    return CodePages::DecodeAnsi(Data);
}

// Accepts a dot beside the decimal symbol in use: where that is a comma, "1.5" is tried as "1,5"
// and "1,5" stays as it is.
bool ReadsAsNumber(const QString& Text, long double& Value)
{
    const QChar sep = DecimalSeparator();
    if (sep == u'.')
        return TryTextToFloat(Text, Value);
    QString t = Text;
    t.replace(u'.', sep);
    return TryTextToFloat(t, Value);
}

// Parameter Index without a copy; empty past the end.
const QString& ParamAt(const QStringList& Params, qsizetype Index)
{
    static const QString none;
    return Index < Params.size() ? Params[Index] : none;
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

// Cuts the text without judging it; TConditionParser checks the order. For example [a]>="x y" AND
// b=1 yields [a], >=, x y, AND, b, =, 1, where the connective is a plain operand.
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
            // Line breaks inside quotes are dropped, and a missing closing quote lets the operand
            // run to the end of the text.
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
            // The branches above took every stop character, so this loop moves on by at least one
            // and the token is not empty.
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
    // Upper case on both sides makes the later case-sensitive comparison ignore case; a literal
    // operand keeps its spelling.
    return literal ? value : value.toUpper();
}

// Recursive descent over the tokens: Group joins conditions, and Condition calls Group again for a
// parenthesis. Both advance the same FPos, so after an inner group the outer one goes on behind
// its ")". FPos is not reset, so one parser serves one evaluation.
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
            // AND and OR have equal rank: true OR true AND false gives true, then false. Condition
            // has run by now, so the right side is expanded and checked even when the left side
            // decides the result.
            result = first ? value : (isAnd ? (result && value) : (result || value));
            first = false;
        }
        return result;
    }

private:
    bool Failed() const { return FCtx.ScriptError != 0; }

    // Reads a group or one comparison of operand, operator and operand. The codes tell the
    // failures apart: -17 for a missing operand or too deep nesting, -16 for a missing operator
    // and -15 for an unknown one.
    bool Condition()
    {
        if (FPos >= FTokens.size()) {
            FCtx.Fail(-17);
            return false;
        }
        if (FTokens[FPos].Kind == TK_Open) {
            // Groups nest on the stack: a line nested deeper than any script needs is
            // malformed.
            if (FDepth >= MaxConditionDepth) {
                FCtx.Fail(-17);
                return false;
            }
            ++FPos;
            ++FDepth;
            const bool value = Group();
            --FDepth;
            return value;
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
        // Operands are expanded only once the whole comparison has been read. Quotes do not rule
        // out numbers, so "10" > "9" is true here, while If compares its literal parameters as
        // text.
        return CompareOperands(ExpandOperand(a), ExpandOperand(b), code, true);
    }

    static constexpr int MaxConditionDepth = 512;

    TActionContext& FCtx;
    std::vector<TToken> FTokens;
    size_t FPos = 0;
    int FDepth = 0;
};

// ---- IfMatch ----

// True on a match; false on none or an error (Error then says why).
bool RegexMatches(const QString& Subject, const QString& Pattern, const QString& Modifiers, QString& Error)
{
    // The modifier text is searched for each word, so order and separators do not matter and
    // unknown words are ignored.
    quint32 modifiers = 0;
    if (Modifiers.contains(QStringLiteral("IgnoreCase"), Qt::CaseInsensitive))
        modifiers |= RM_IgnoreCase;
    if (Modifiers.contains(QStringLiteral("Multiline"), Qt::CaseInsensitive))
        modifiers |= RM_Multiline;
    if (Modifiers.contains(QStringLiteral("DotAll"), Qt::CaseInsensitive))
        modifiers |= RM_DotAll;
    if (Modifiers.contains(QStringLiteral("Extended"), Qt::CaseInsensitive))
        modifiers |= RM_Extended;
    std::vector<TRegexMatch> matches;
    return RegexFindAll(Pattern, modifiers, Subject, 1, matches, Error) && !matches.empty();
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
    // Has to happen before Tokenize, so that the quotes put in here delimit operands: [#34]a
    // b[#34]=[x] becomes "a b"=[x], with a b as one operand.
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
    // A pattern with the literal mark is not expanded, so square brackets in it, as in [a-z],
    // cannot be taken for a variable reference.
    if (!StripLiteralMark(pattern))
        ExpandActionParam(pattern, PT_Text, false, true, literal);
    QString error;
    if (RegexMatches(subject, pattern, modifiers, error)) {
        ClearLastErrorVar();
        return;
    }
    // An error in the pattern does not stop the script: its message goes to the last-error
    // variable and the run looks for Else or EndIf, as without a match. With no message that
    // variable keeps its value.
    if (!error.isEmpty())
        SetLastErrorVar(error);
    Ctx.Eval->LookingFor = LF_ElseEndIf;
}

void DoExitWhile(TActionContext& Ctx, const QStringList&)
{
    // The search only proves that an open While stands above and leaves the run where it is.
    // Without it, an ExitWhile outside a loop would start skipping lines instead of reporting -19.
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
    // The row takes exactly three parameters, so the run has checked there are three.
    TActionEval& run = *Ctx.Eval;
    const QString& name = Params[2];
    if (name.isEmpty()) {
        Ctx.Fail(-3);
        return;
    }
    // A constant name keeps its place in the store from pass to pass.
    const TVarRef* constant = ParamVariable(Ctx, 2);
    const auto assign = [&](qint64 Value) {
        constant ? SetVariableNumber(*constant, Value) : SetVariable(name, WholeNumberText(Value));
    };
    const qint32 start = ParamToInt(Ctx, 0, Params[0], 0);
    // The first pass returns before the end value is read, so the body is entered at least once.
    // With start 1 and end 3 the variable is 1, 2 and 3; the next return finds 3 < 3 false and
    // leaves the loop with the variable still 3.
    if (!run.InLoop) {
        assign(start);
        return;
    }
    // Cleared now, so that a loop nested in the body starts afresh.
    run.InLoop = false;
    const qint32 end = ParamToInt(Ctx, 1, Params[1], 0);
    // A counter's number is known without its digits (which may not even be written yet).
    qint64 number = 0;
    qint32 current = 0;
    if (constant && StoredWholeNumber(*constant, number))
        current = qint32(std::clamp<qint64>(number, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    else if (const QString* held = constant ? StoredValue(*constant) : nullptr)
        current = TextToInt(*held, 0);
    else
        current = TextToInt(constant ? GetVariable(*constant) : GetVariable(name), 0);
    // The direction comes from start and end, not from the counter. Equal values fall to the
    // second branch, where end < current is false for an untouched counter, so the loop ends after
    // one pass.
    if (start < end && current < end)
        assign(qint64(current) + 1);
    else if (start >= end && end < current)
        assign(qint64(current) - 1);
    else
        run.LookingFor = LF_EndLoop;
}

void DoGotoLine(TActionContext& Ctx, const QStringList& Params)
{
    const QString target = Params.value(0).trimmed();
    bool isNumber = false;
    const qint64 number = target.toLongLong(&isNumber);
    // A number wins over a label of the same digits, which can still be reached with its colon, as
    // ":5".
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
    QFile file;
    // An unreadable file gives an empty script, so PlayAction does not go on to run the path
    // itself as text.
    if (!RegularFile::OpenForReading(file, Path))
        return QString();
    return DecodeTextWithBom(file.readAll());
}

void DoPlayAction(TActionContext& Ctx, const QStringList& Params)
{
    if (!MayNest(Ctx))
        return;
    const QString param = Params.value(0);
    QString script = param;
    // A web page's script may not read files: its parameter is always the script text.
    const bool fromWebPage = Ctx.Eval->FOptions & AEO_FromWebPage;
    // The parameter names a file if such a file exists; otherwise, a folder included, it is the
    // script text. The web page mark is handed to the new run, so a PlayAction inside that text is
    // held to the same rule.
    if (!param.isEmpty() && !fromWebPage) {
        const QString path = NativePath::ToNative(param);
        const QFileInfo info(path);
        if (info.exists() && !info.isDir())
            script = ReadScriptFile(path);
    }
    (new TActionEval(script, QStringLiteral("PlayAction"), OT_OutsideText, SRC_PlayAction,
         fromWebPage ? quint8(AEO_FromWebPage) : quint8(0)))
        ->Execute();
}

void DoCall(TActionContext& Ctx, const QStringList& Params)
{
    if (MayNest(Ctx))
        CallFunction(Ctx, Params);
}

// Ends the publication, after the confirmation when there is a title or a text.
void DoExit(TActionContext&, const QStringList& Params)
{
    TScriptHost& host = ScriptHost();
    const QString title = Params.value(0);
    const QString text = Params.value(1);
    if (!title.isEmpty() || !text.isEmpty()) {
        const QString buttons = host.LanguageText(2) + u'|' + host.LanguageText(3);
        if (host.AskUser(title, text, buttons, host.ExitBoxImage()) != 1)
            return;
    }
    host.CloseByScript();
}

} // namespace

// The length is tested and nothing is trimmed, so an empty text, "= " and "=<" all give 0.
int OperatorCode(const QString& Text)
{
    // "=" 1, "<>" 2, "<" 3, ">" 4, "<=" 5, ">=" 6.
    const char16_t first = Text.isEmpty() ? u'\0' : Text[0].unicode();
    if (Text.size() == 1)
        return first == u'=' ? 1 : first == u'<' ? 3 : first == u'>' ? 4 : 0;
    if (Text.size() != 2)
        return 0;
    const char16_t second = Text[1].unicode();
    if (first == u'<')
        return second == u'>' ? 2 : second == u'=' ? 5 : 0;
    return first == u'>' && second == u'=' ? 6 : 0;
}

namespace {

// A and B both read as numbers (neither empty); their values in NumberA and NumberB.
bool BothNumbers(const QString& A, const QString& B, long double& NumberA, long double& NumberB)
{
    // Whole numbers, the common case, read the same with either decimal symbol.
    if (qint64 a = 0, b = 0; TryReadWholeNumber(A, a) && TryReadWholeNumber(B, b)) {
        NumberA = A.startsWith(u'-') && a == 0 ? -0.0L : static_cast<long double>(a);
        NumberB = B.startsWith(u'-') && b == 0 ? -0.0L : static_cast<long double>(b);
        return true;
    }
    // NumberA can be set although B fails, so both values count only when the result is true.
    return !A.isEmpty() && !B.isEmpty() && ReadsAsNumber(A, NumberA) && ReadsAsNumber(B, NumberB);
}

// True when Text, the expansion of parameter Index, is the very text of a variable whose
// digits the store wrote for the whole number Value: they need no reading.
bool IsCounterText(const TActionContext& Ctx, int Index, const QString& Text, qint64& Value)
{
    const TVarRef* variable = ParamVariable(Ctx, Index);
    const QString* held = variable ? StoredValue(*variable) : nullptr;
    // A shared buffer proves that this is the stored text, unchanged, without comparing
    // characters. A copy with its own buffer is refused here and has its digits read instead.
    return held && Text.isSharedWith(*held) && StoredWholeNumber(*variable, Value);
}

} // namespace

bool ReadCounterCondition(const TLineParam& First, const QString& Operator, const QString& Second, quint8& Code,
    qint64& Bound)
{
    // "[name]" of a variable; an operator and a number with no reference and no literal
    // mark, so they expand to themselves (a whole number is not evaluated).
    const TVarRef* variable = First.Variable();
    if (!variable || !First.Raw().startsWith(u'[') || !IsValidVariableName(variable->Name()))
        return false;
    // A reference could yield another value on the next pass: [i] <= 10 gives code 5 and bound 10,
    // while [i] <= [n] is refused because n may change.
    if (HasVariableRef(Operator) || HasVariableRef(Second) || Second.startsWith(u'!'))
        return false;
    qint64 number = 0;
    const int code = OperatorCode(Operator);
    if (code == 0 || !TryReadWholeNumber(Second, number))
        return false;
    Code = quint8(code);
    Bound = number;
    return true;
}

bool CompareOperands(const QString& A, const QString& B, int Operator, bool NumericAllowed)
{
    // The switch below ends in a default for ">=", so a code out of range has to be stopped here.
    if (Operator < 1 || Operator > 6)
        return false;
    long double a = 0, b = 0;
    if (NumericAllowed && BothNumbers(A, B, a, b))
        return CompareNumbers(a, b, Operator);
    // As text "10" sorts before "9", since the first differing character decides; as numbers it is
    // greater.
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
    const QString& first = ParamAt(Params, 0);
    const QString& op = ParamAt(Params, 1);
    const QString& second = ParamAt(Params, 2);
    const bool literalA = Ctx.Literal[0];
    const bool literalB = Ctx.Literal[2];
    const int code = OperatorCode(op);
    if (code == 0) {
        Ctx.Fail(-15, op);
        return false;
    }
    // Upper-casing changes no number (unless the decimal symbol is a lower-case letter),
    // so two numbers are compared as they stand.
    long double a = 0, b = 0;
    if (!literalA && !literalB && !DecimalSeparator().isLower()) {
        // A counter against a whole number, as BothNumbers reads them.
        if (qint64 counter = 0, other = 0; IsCounterText(Ctx, 0, first, counter) && TryReadWholeNumber(second, other))
            return CompareNumbers(static_cast<long double>(counter),
                second.startsWith(u'-') && other == 0 ? -0.0L : static_cast<long double>(other), code);
        if (BothNumbers(first, second, a, b))
            return CompareNumbers(a, b, code);
    }
    // One literal side is enough to compare as text. It keeps its case while the other side is
    // still upper-cased: a literal ABC equals abc, a literal abc does not.
    return CompareOperands(literalA ? first : first.toUpper(), literalB ? second : second.toUpper(), code,
        !literalA && !literalB);
}

bool EvalConditionExpression(TActionContext& Ctx, const QString& Text)
{
    TConditionParser parser(Ctx, Tokenize(Text));
    const bool result = parser.Group();
    return Ctx.ScriptError == 0 && result;
}

bool FindBlockStart(TActionEval& Run, const QString& Keyword, const QString& Second, bool Reposition)
{
    // The words are compared exactly with these upper-case keywords, so LineWord has to deliver
    // them in upper case.
    const QString endKeyword = QStringLiteral("END") + Keyword;
    const QString endSecond = Second.isEmpty() ? QString() : QStringLiteral("END") + Second;
    int depth = 0;
    // ActionCount is the current line's number counted from 1, so its index is ActionCount - 1 and
    // the search starts one above it.
    for (int i = Run.ActionCount - 2; i >= 0; --i) {
        const QString& word = Run.LineWord(i);
        if (word.isEmpty())
            continue;
        // Going upward, an end word opens a nested block and its start word closes it. With While,
        // While, EndWhile above the current EndWhile, depth goes to 1, back to 0, and the topmost
        // While matches.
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
    // Holds -2 while the line has not been searched, -1 after a search in vain, else the index of
    // the start line. A stored index is good only as long as the script's lines stay as they are.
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
    // Searched from the top, so the first of several equal labels wins.
    for (int i = 0; i < Run.Actions.size(); ++i) {
        QString line = Run.Actions[i];
        // Only trailing space is cut; the rest of the line has to be the label and nothing else.
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (TextEqualsNoCase(line, name)) {
            Run.SetNextLine(i + 1);
            return true;
        }
    }
    return false;
}

// The handlers are local to this file, so a new one can be reached only when it gets its line
// here.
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
