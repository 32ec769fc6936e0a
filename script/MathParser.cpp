#include "script/MathParser.h"

#include "base/Global.h"
#include "script/FloatFormat.h"
#include "script/Vars.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <limits>

namespace {

enum Token : quint8 {
    tkPlus = 0,
    tkMinus = 1,
    tkTimes = 2,
    tkDivide = 3,
    tkPower = 4,
    tkOpen = 5,
    tkClose = 6,
    tkNumber = 7,
    tkFunction = 9,
    tkEnd = 10,
    tkBad = 11,
    tkRemainder = 12,
};

// Matched in this order; a name's number is its position + 1 ("SQRT" before "SQR").
constexpr std::array<const char*, 11> FunctionNames = {
    "ABS", "ATAN", "COS", "EXP", "LN", "ROUND", "SIN", "SQRT", "SQR", "TRUNC", "FRAC",
};

// Left uninitialised: clearing the stack on every evaluation would cost more than a short
// expression. A value is written for numbers and reductions, the only entries whose
// value is ever read.
struct StackEntry {
    quint8 State;
    quint8 TokenCode;
    quint8 Function;
    long double Value;
};

constexpr int MaxStack = 20;

// Keeps the caller's rounding mode and evaluates with round-to-nearest.
class RoundToNearest {
public:
    // Setting the mode is not free, and it is nearly always right already.
    RoundToNearest() : FSaved(std::fegetround())
    {
        if (FSaved != FE_TONEAREST)
            std::fesetround(FE_TONEAREST);
    }
    ~RoundToNearest()
    {
        if (FSaved != FE_TONEAREST)
            std::fesetround(FSaved);
    }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    int FSaved;
};

long double IntPower(long double Base, quint32 Exponent)
{
    long double result = 1;
    while (Exponent) {
        if (Exponent & 1u)
            result *= Base;
        Base *= Base;
        Exponent >>= 1;
    }
    return result;
}

long double PowerOf(long double Base, long double Exponent)
{
    if (Exponent == 0)
        return 1;
    if (Base == 0 && Exponent > 0)
        return 0;
    if (std::trunc(Exponent) == Exponent && std::fabs(Exponent) <= 2147483647.0L) {
        const long double p = IntPower(Base, quint32(std::fabs(Exponent)));
        return Exponent < 0 ? 1 / p : p;
    }
    return std::exp(Exponent * std::log(Base));
}

long double ApplyFunction(int Function, long double X, bool& MathError)
{
    switch (Function) {
    case 1: return std::fabs(X);
    case 2: return std::atan(X);
    case 3: return std::cos(X);
    case 4: return std::exp(X);
    case 5:
        if (X <= 0)
            MathError = true;
        return X > 0 ? std::log(X) : 0;
    case 6: return std::nearbyint(X);
    case 7: return std::sin(X);
    case 8:
        if (X < 0)
            MathError = true;
        return X >= 0 ? std::sqrt(X) : 0;
    case 9: return X * X;
    case 10: return std::trunc(X);
    default: return X - std::trunc(X);
    }
}

// The value of a reduction that computes one: A and B are the operands of a binary rule;
// the sign, the brackets and a function take B alone. Overflow, 0 to a negative power and
// a negative base to a fractional power are math errors too.
long double Combine(int Rule, quint8 Function, long double A, long double B, bool& MathError)
{
    long double value = 0;
    switch (Rule) {
    case 1: value = A + B; break;
    case 2: value = A - B; break;
    case 4: value = A * B; break;
    case 5:
        if (B == 0)
            MathError = true;
        else
            value = A / B;
        break;
    case 32: {
        const long double right = std::trunc(B);
        if (right == 0)
            MathError = true;
        else
            value = std::fmod(std::trunc(A), right);
        break;
    }
    case 7: value = PowerOf(A, B); break;
    case 9: value = -B; break;
    case 14: value = B; break;
    default: value = ApplyFunction(Function, B, MathError); break; // 16
    }
    if (!std::isfinite(value))
        MathError = true;
    return value;
}

using TMathStep = TMathProgram::TStep;

class TExprParser {
public:
    explicit TExprParser(QStringView Text) : FText(Text) {}

    // False with SyntaxError or MathError set.
    bool Run(long double& Value);
    // Records the steps of the parse instead of computing: numbers starting at one of
    // SlotStarts become that slot. Values are not computed, so only SyntaxError can stop it.
    bool Record(const std::vector<qsizetype>& SlotStarts, const std::vector<qsizetype>& SlotEnds,
        std::vector<TMathStep>& Steps);

    bool SyntaxError = false;
    bool MathError = false;

private:
    void NextToken();
    void Push(quint8 State);
    void Reduce(int Rule);
    static int GotoState(int Rule, int State);

    QStringView FText;
    qsizetype FPos = 0;
    qsizetype FTokenStart = 0;
    // While recording: where the steps go and where the slots lie.
    std::vector<TMathStep>* FSteps = nullptr;
    const std::vector<qsizetype>* FSlotStarts = nullptr;
    const std::vector<qsizetype>* FSlotEnds = nullptr;
    quint8 FToken = tkEnd;
    quint8 FFunction = 0;
    long double FNumber = 0;
    std::array<StackEntry, MaxStack> FStack;
    int FTop = -1;
};

void TExprParser::NextToken()
{
    while (FPos < FText.size() && FText[FPos] == u' ')
        ++FPos;
    if (FPos >= FText.size()) {
        FToken = tkEnd;
        return;
    }
    FTokenStart = FPos;
    const QChar c = FText[FPos];
    if ((c >= u'0' && c <= u'9') || c == u'.') {
        // The number's characters are exactly those read; a leading "." reads as "0.".
        const qsizetype start = FPos;
        bool point = false;
        while (FPos < FText.size()) {
            const QChar d = FText[FPos];
            if (d == u'.' && !point)
                point = true;
            else if (d < u'0' || d > u'9')
                break;
            ++FPos;
        }
        if (FPos - start == 1 && c == u'.') {
            FToken = tkBad;
            return;
        }
        if (FPos < FText.size() && FText[FPos] == u'E') {
            ++FPos;
            if (FPos < FText.size() && (FText[FPos] == u'+' || FText[FPos] == u'-'))
                ++FPos;
            for (int n = 0; n < 4 && FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9'; ++n)
                ++FPos;
        }
        if (!TryTextToFloatDot(FText.mid(start, FPos - start), FNumber))
            MathError = true;
        FToken = tkNumber;
        return;
    }
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
        FFunction = 0;
        for (size_t i = 0; i < FunctionNames.size(); ++i) {
            const QLatin1StringView name(FunctionNames[i]);
            if (FText.mid(FPos).startsWith(name)) {
                FPos += name.size();
                FFunction = quint8(i + 1);
            }
        }
        FToken = FFunction ? tkFunction : tkBad;
        return;
    }
    ++FPos;
    switch (c.unicode()) {
    case u'&': FToken = tkRemainder; break;
    case u'(': FToken = tkOpen; break;
    case u')': FToken = tkClose; break;
    case u'*': FToken = tkTimes; break;
    case u'+': FToken = tkPlus; break;
    case u'-': FToken = tkMinus; break;
    case u'/': FToken = tkDivide; break;
    case u'^': FToken = tkPower; break;
    default: FToken = tkBad; break;
    }
}

void TExprParser::Push(quint8 State)
{
    if (FTop + 1 >= MaxStack) {
        SyntaxError = true;
        return;
    }
    StackEntry& e = FStack[size_t(++FTop)];
    e.State = State;
    e.TokenCode = FToken;
    e.Function = FFunction;
    // Only numbers carry a value into a reduction; operators' values are never read.
    if (FToken != tkNumber)
        return;
    e.Value = FNumber;
    if (!FSteps)
        return;
    const auto slot = std::find(FSlotStarts->begin(), FSlotStarts->end(), FTokenStart);
    if (slot == FSlotStarts->end()) {
        FSteps->push_back({ TMathStep::Number, 0, 0, FNumber });
        return;
    }
    // A slot must be a number of its own: not run into the text around it.
    const size_t index = size_t(slot - FSlotStarts->begin());
    if ((*FSlotEnds)[index] != FPos)
        SyntaxError = true;
    FSteps->push_back({ TMathStep::Slot, quint8(index), 0, 0 });
}

int TExprParser::GotoState(int Rule, int State)
{
    const auto operandStart = [](int s) {
        return s == 0 || s == 9 || s == 12 || s == 13 || s == 14 || s == 15 || s == 16 || s == 20 || s == 30;
    };
    switch (Rule) {
    case 1: case 2: case 3: // E
        return State == 0 ? 1 : State == 9 ? 19 : State == 20 ? 28 : -1;
    case 4: case 5: case 6: case 32: // T
        if (State == 0 || State == 9 || State == 20)
            return 2;
        return State == 12 ? 21 : State == 13 ? 22 : -1;
    case 7: case 8: // F
        if (State == 0 || State == 9 || State == 12 || State == 13 || State == 20)
            return 3;
        return State == 14 ? 23 : State == 15 ? 24 : State == 16 ? 25 : State == 30 ? 31 : -1;
    case 9: case 10: // S
        return operandStart(State) ? 4 : -1;
    case 12: // U
        return operandStart(State) ? 6 : State == 5 ? 17 : -1;
    default: // 14, 15, 16
        return operandStart(State) || State == 5 ? 8 : -1;
    }
}

void TExprParser::Reduce(int Rule)
{
    int pop = 1;
    if (Rule == 9)
        pop = 2;
    else if (Rule == 1 || Rule == 2 || Rule == 4 || Rule == 5 || Rule == 7 || Rule == 14 || Rule == 32)
        pop = 3;
    else if (Rule == 16)
        pop = 4;
    if (pop == 1) {
        // 3, 6, 8, 10, 12, 15 keep the entry's value (already checked): only its state changes.
        const int state = GotoState(Rule, FStack[size_t(FTop - 1)].State);
        if (state < 0) {
            SyntaxError = true;
            return;
        }
        StackEntry& e = FStack[size_t(FTop)];
        e.State = quint8(state);
        e.TokenCode = 0;
        e.Function = 0;
        return;
    }
    const StackEntry* rhs = &FStack[size_t(FTop - pop + 1)];
    const bool unary = Rule == 9 || Rule == 14;
    const quint8 function = Rule == 16 ? rhs[0].Function : quint8(0);
    long double value = 0;
    if (FSteps)
        FSteps->push_back({ TMathStep::Rule, quint8(Rule), function, 0 });
    else
        value = Combine(Rule, function, rhs[0].Value, unary ? rhs[1].Value : rhs[2].Value, MathError);
    FTop -= pop;
    const int state = GotoState(Rule, FStack[size_t(FTop)].State);
    if (state < 0) {
        SyntaxError = true;
        return;
    }
    StackEntry& e = FStack[size_t(++FTop)];
    e.State = quint8(state);
    e.TokenCode = 0;
    e.Function = 0;
    e.Value = value;
}

bool TExprParser::Record(const std::vector<qsizetype>& SlotStarts, const std::vector<qsizetype>& SlotEnds,
    std::vector<TMathStep>& Steps)
{
    FSteps = &Steps;
    FSlotStarts = &SlotStarts;
    FSlotEnds = &SlotEnds;
    long double unused = 0;
    return Run(unused);
}

bool TExprParser::Run(long double& Value)
{
    FTop = -1;
    FToken = tkEnd;
    Push(0);
    NextToken();
    while (!SyntaxError && !MathError) {
        const int state = FStack[size_t(FTop)].State;
        const auto shift = [this](quint8 next) {
            Push(next);
            NextToken();
        };
        const bool mulOp = FToken == tkTimes || FToken == tkDivide || FToken == tkRemainder;
        switch (state) {
        case 0: case 9: case 12: case 13: case 14: case 15: case 16: case 20: case 30:
        case 5:
            if (FToken == tkNumber)
                shift(10);
            else if (FToken == tkFunction)
                shift(11);
            else if (FToken == tkMinus && state != 5)
                shift(5);
            else if (FToken == tkOpen)
                shift(9);
            else
                SyntaxError = true;
            break;
        case 1:
            if (FToken == tkEnd) {
                Value = FStack[size_t(FTop)].Value;
                return true;
            }
            if (FToken == tkPlus)
                shift(12);
            else if (FToken == tkMinus)
                shift(13);
            else
                SyntaxError = true;
            break;
        case 2: case 21: case 22:
            if (mulOp)
                shift(FToken == tkTimes ? 14 : FToken == tkDivide ? 15 : 30);
            else
                Reduce(state == 2 ? 3 : state == 21 ? 1 : 2);
            break;
        case 4:
            if (FToken == tkPower)
                shift(16);
            else
                Reduce(8);
            break;
        case 11:
            if (FToken == tkOpen)
                shift(20);
            else
                SyntaxError = true;
            break;
        case 19: case 28:
            if (FToken == tkClose)
                shift(state == 19 ? 27 : 29);
            else if (FToken == tkPlus)
                shift(12);
            else if (FToken == tkMinus)
                shift(13);
            else
                SyntaxError = true;
            break;
        case 3: Reduce(6); break;
        case 6: Reduce(10); break;
        case 8: Reduce(12); break;
        case 10: Reduce(15); break;
        case 17: Reduce(9); break;
        case 23: Reduce(4); break;
        case 24: Reduce(5); break;
        case 25: Reduce(7); break;
        case 27: Reduce(14); break;
        case 29: Reduce(16); break;
        case 31: Reduce(32); break;
        default: SyntaxError = true; break;
        }
    }
    return false;
}

// Texts made of digits, blanks, points and operators only come through the preparation
// unchanged (no currency symbol is made of these), so they are read as they are.
bool NeedsPreparation(const QString& Text)
{
    if (DecimalSeparator() != u'.' || Text.startsWith(u'+'))
        return true;
    for (const QChar c : Text) {
        if (c >= u'0' && c <= u'9')
            continue;
        switch (c.unicode()) {
        case u' ': case u'.': case u'+': case u'-': case u'*': case u'/': case u'^': case u'(': case u')': case u'&':
            continue;
        default:
            return true;
        }
    }
    return false;
}

// True when the text cannot get past its first token whatever the locale's upper-casing
// makes of it, so plain words ("big", "Hello") skip the preparation and the parser.
// Currency symbols may be letters, so this holds only without their removal.
bool FailsAtFirstToken(const QString& Text)
{
    if (DecimalSeparator().isLetter())
        return false;
    qsizetype pos = 0;
    while (pos < Text.size() && Text[pos] == u' ')
        ++pos;
    if (pos == Text.size())
        return true;
    const QChar c = Text[pos];
    if (c.unicode() >= 128 || c == DecimalSeparator())
        return false;
    const char first = char(c.unicode());
    if ((first >= '0' && first <= '9') || first == '.' || first == '-' || first == '+' || first == '(')
        return false;
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        return true;
    // A letter: some function name must match here, ASCII upper-casing aside (a
    // non-ASCII letter might upper-case into one; "i" might become "I").
    for (const char* name : FunctionNames) {
        bool mayMatch = true;
        for (qsizetype k = 0; name[k] && mayMatch; ++k) {
            if (pos + k >= Text.size()) {
                mayMatch = false;
                break;
            }
            const char16_t ch = Text[pos + k].unicode();
            if (ch >= 128)
                break;
            const char upper = (ch >= u'a' && ch <= u'z') ? char(ch - u'a' + 'A') : char(ch);
            mayMatch = upper == name[k];
        }
        if (mayMatch)
            return false;
    }
    return true;
}

// Upper-cased, the decimal symbol made ".", currency symbols removed: what the parser reads.
// PreparedText below also turns a leading "+" into "0+"; the piece alone leaves it.
QString PreparedPiece(const QString& Text, bool StripCurrency)
{
    QString text = UpperCaseLocale(Text);
    const QChar separator = DecimalSeparator();
    if (separator != u'.')
        text.replace(separator, u'.');
    if (StripCurrency) {
        if (const QString symbol = LocaleCurrencySymbol(); !symbol.isEmpty())
            text.remove(symbol);
        for (const char16_t symbol : { u'$', u'\u00A3', u'\u20AC', u'\u00A5', u'\u00A2' })
            text.remove(QChar(symbol));
    }
    return text;
}

QString PreparedText(const QString& Text, bool StripCurrency)
{
    const QString text = PreparedPiece(Text, StripCurrency);
    return Text.startsWith(u'+') ? u'0' + text : text;
}

bool IsPoint(QChar C, QChar Separator)
{
    return C == u'.' || C == Separator;
}

// A value that reads as one number token of its own: digits with at most one point.
// False for anything else (signs, blanks, exponents, words), which the text path reads.
bool ReadPlainNumber(const QString& Text, QChar Separator, long double& Value, bool& IsWhole, qint64& Whole)
{
    IsWhole = false;
    if (Text.isEmpty()) {
        Value = 0; // empty values count as 0 in arithmetic
        IsWhole = true;
        Whole = 0;
        return true;
    }
    qint64 whole = 0;
    int digits = 0;
    QChar point;
    for (const QChar c : Text) {
        if (c >= u'0' && c <= u'9') {
            ++digits;
            whole = whole * 10 + (c.unicode() - u'0');
            if (digits > 18 && point.isNull())
                break;
        } else if (IsPoint(c, Separator) && point.isNull()) {
            point = c;
        } else {
            return false;
        }
    }
    if (digits == 0)
        return false;
    if (point.isNull() && digits <= 18) {
        Value = static_cast<long double>(whole);
        IsWhole = true;
        Whole = whole;
        return true;
    }
    for (const QChar c : Text)
        if (!(c >= u'0' && c <= u'9') && !(IsPoint(c, Separator) && c == point))
            return false;
    return point == u'.' ? TryTextToFloatDot(Text, Value) : TryTextToFloat(Text, Value);
}

} // namespace

std::unique_ptr<TMathProgram> TMathProgram::Compile(const TSubstitutionTemplate& Template, bool StripCurrency)
{
    if (Template.Nested())
        return nullptr;
    auto program = std::unique_ptr<TMathProgram>(new TMathProgram);
    program->FSeparator = DecimalSeparator();
    // The text as the evaluator would see it with "0" for every value; each slot must
    // come out as a number token of its own, so any plain number may stand there.
    QString sample;
    std::vector<qsizetype> starts, ends;
    const auto& parts = Template.Parts();
    for (size_t i = 0; i < parts.size(); ++i) {
        QString literal = parts[i].Literal;
        if (i == 0 && literal.startsWith(u'!'))
            literal.remove(0, 1); // the literal mark goes before arithmetic
        if (!literal.isEmpty())
            sample += i == 0 ? PreparedText(literal, StripCurrency) : PreparedPiece(literal, StripCurrency);
        if (!parts[i].HasRef)
            continue;
        if (!IsValidVariableName(parts[i].Ref.Name()) || program->FSlots.size() >= 255)
            return nullptr;
        starts.push_back(sample.size());
        sample += u'0';
        ends.push_back(sample.size());
        program->FSlots.push_back(&parts[i].Ref);
    }
    TExprParser parser(sample);
    if (!parser.Record(starts, ends, program->FSteps))
        return nullptr;
    // Sums, differences and products of whole numbers can be done in integers.
    const bool wholeOnly = std::all_of(program->FSteps.begin(), program->FSteps.end(), [](const TStep& Step) {
        if (Step.What == TStep::Number)
            return std::fabs(Step.Value) < 4611686018427387904.0L && std::trunc(Step.Value) == Step.Value;
        return Step.What == TStep::Slot || Step.Code == 1 || Step.Code == 2 || Step.Code == 4 || Step.Code == 9
            || Step.Code == 14;
    });
    for (const TStep& step : program->FSteps) {
        if (!wholeOnly)
            break;
        if (step.What == TStep::Number)
            program->FWholeSteps.push_back({ TWholeStep::Number, 0, qint64(step.Value) });
        else if (step.What == TStep::Slot)
            program->FWholeSteps.push_back({ TWholeStep::Slot, step.Code, 0 });
        else if (step.Code != 14)
            program->FWholeSteps.push_back({ step.Code == 1 ? TWholeStep::Add
                    : step.Code == 2                       ? TWholeStep::Subtract
                    : step.Code == 4                       ? TWholeStep::Multiply
                                                           : TWholeStep::Negate,
                0, 0 });
    }
    // A slot swallowed by the number before it ("1E[a]") was never pushed.
    const auto slotSteps = std::count_if(program->FSteps.begin(), program->FSteps.end(),
        [](const TStep& Step) { return Step.What == TStep::Slot; });
    if (size_t(slotSteps) != program->FSlots.size())
        return nullptr;
    return program;
}

QString ExpressionResultText(long double Value, qint32 Decimals)
{
    return Decimals < 0 ? FloatToTextGeneral(Value, 18) : FloatToTextFixed(Value, std::min(Decimals, 18));
}

bool TMathProgram::EvaluateWhole(const qint64* Values, qint64& Result) const
{
    // The top of the stack stays in a register; the entries below it are in Below.
    std::array<qint64, MaxStack + 1> below;
    int depth = 0;
    qint64 top = 0;
    for (const TWholeStep& step : FWholeSteps) {
        switch (step.What) {
        case TWholeStep::Number:
            below[size_t(depth++)] = top;
            top = step.Value;
            break;
        case TWholeStep::Slot:
            below[size_t(depth++)] = top;
            top = Values[step.Index];
            break;
        case TWholeStep::Negate:
            if (top == std::numeric_limits<qint64>::min())
                return false;
            top = -top;
            break;
        case TWholeStep::Add:
            if (__builtin_add_overflow(below[size_t(--depth)], top, &top))
                return false;
            break;
        case TWholeStep::Subtract:
            if (__builtin_sub_overflow(below[size_t(--depth)], top, &top))
                return false;
            break;
        case TWholeStep::Multiply:
            if (__builtin_mul_overflow(below[size_t(--depth)], top, &top))
                return false;
            break;
        }
    }
    Result = top;
    return true;
}

bool TMathProgram::Evaluate(TMathValue& Result) const
{
    const QChar separator = DecimalSeparator();
    if (separator != FSeparator)
        return false;
    std::array<long double, 256> values;
    std::array<qint64, 256> wholes;
    std::array<bool, 256> counted; // its value is in wholes only, until the FPU needs it
    bool allWhole = !FWholeSteps.empty();
    for (size_t i = 0; i < FSlots.size(); ++i) {
        // A counter's digits need no reading: the store knows the number it wrote. The
        // text reading takes no sign and 18 digits at most as a whole number.
        counted[i] = StoredWholeNumber(*FSlots[i], wholes[i]) && wholes[i] >= 0 && wholes[i] < 1000000000000000000;
        if (counted[i])
            continue;
        // Special variables are left to the text path, which reads them all at one time.
        const QString* stored = StoredValue(*FSlots[i]);
        bool whole = false;
        if (!stored || !ReadPlainNumber(*stored, separator, values[i], whole, wholes[i]))
            return false;
        allWhole = allWhole && whole;
    }
    Result = {};
    // Sums, differences and products of whole numbers that fit 64 bits are exact in the
    // long double as well, so integer arithmetic gives the same value without the FPU.
    if (qint64 whole = 0; allWhole && EvaluateWhole(wholes.data(), whole)) {
        // Most results are stored as the whole number: the FPU is left out.
        Result.IsWhole = whole > -1000000000000000000 && whole < 1000000000000000000;
        Result.WholeOnly = true;
        Result.Whole = whole;
        return true;
    }
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (counted[i])
            values[i] = static_cast<long double>(wholes[i]);
    const RoundToNearest rounding;
    std::array<long double, MaxStack> stack;
    stack[0] = 0; // a compiled program always leaves its value here
    int top = -1;
    for (const TStep& step : FSteps) {
        switch (step.What) {
        case TStep::Number:
            stack[size_t(++top)] = step.Value;
            break;
        case TStep::Slot:
            stack[size_t(++top)] = values[step.Code];
            break;
        case TStep::Rule:
            if (step.Code == 9 || step.Code == 14 || step.Code == 16) {
                stack[size_t(top)] = Combine(step.Code, step.Function, 0, stack[size_t(top)], Result.MathError);
            } else {
                --top;
                stack[size_t(top)] =
                    Combine(step.Code, 0, stack[size_t(top)], stack[size_t(top) + 1], Result.MathError);
            }
            if (Result.MathError)
                return true;
            break;
        }
    }
    Result.Value = stack[0];
    Result.IsWhole = IsWholeNumber(Result.Value, Result.Whole);
    return true;
}

qint32 EvaluateExpression(const QString& Text, qint32 Decimals, QString& Result, bool StripCurrency)
{
    if (!StripCurrency && FailsAtFirstToken(Text)) {
        Result = QStringLiteral("Error");
        return 1;
    }
    const RoundToNearest rounding;
    QString prepared;
    QStringView text = Text;
    if (NeedsPreparation(Text)) {
        prepared = PreparedText(Text, StripCurrency);
        text = prepared;
    }
    TExprParser parser(text);
    long double value = 0;
    if (!parser.Run(value)) {
        Result = QStringLiteral("Error");
        return parser.SyntaxError ? 1 : 0;
    }
    Result = ExpressionResultText(value, Decimals);
    return 0;
}

bool IsNumericText(const QString& Text)
{
    if (Text.isEmpty())
        return false;
    const QChar separator = DecimalSeparator();
    const auto numeric = [separator](QChar c) {
        return c == u' ' || (c >= u'0' && c <= u'9') || c == u'.' || c == separator;
    };
    if (!numeric(Text[0]) && Text[0] != u'-')
        return false;
    for (qsizetype i = 1; i < Text.size(); ++i)
        if (!numeric(Text[i]))
            return false;
    return true;
}
