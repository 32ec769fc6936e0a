#include "script/ActionParams.h"

#include "base/Global.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "script/FloatFormat.h"
#include "script/MathParser.h"
#include "script/Vars.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::function<QString(const QString& FileName)> TestRunFilePathHook;

namespace {

// "C:...", "\\server..." and, on this system, an absolute "/..." path name a place on disk
// of their own and are never library names.
bool HasDrivePart(const QString& Path)
{
    if (Path.startsWith(u'/'))
        return true;
    if (Path.size() >= 2 && Path[1] == u':' && Path[0].isLetter())
        return true;
    return Path.size() >= 2 && NativePath::IsSeparator(Path[0]) && NativePath::IsSeparator(Path[1]);
}

bool TakesLiteralMark(quint8 Code)
{
    switch (Code) {
    case PT_Text: case PT_Message: case PT_Number: case PT_Operand:
    case PT_File: case PT_DataFile: case PT_FileNoExtract:
        return true;
    default:
        return false;
    }
}

} // namespace

bool ParseActionParams(TActionContext& Ctx)
{
    if (SplitQuotedParams(Ctx.Line, Ctx.RawParams, Ctx.ParamCount) != 0) {
        Ctx.Fail(-1);
        return false;
    }
    const ActionRec& action = *Ctx.Action;
    const bool tooMany = Ctx.ParamCount > action.MaxParams && !(action.Flags & CF_ExtraParams);
    if (Ctx.ParamCount < action.MinParams || tooMany) {
        Ctx.Fail(-2, QString(), action.MinParams);
        return false;
    }
    return true;
}

namespace {

bool IsFileCode(quint8 Code)
{
    return Code == PT_File || Code == PT_DataFile || Code == PT_FileNoExtract;
}

// The steps after the substitution: the literal mark, arithmetic, file names.
void FinishExpansion(QString& Param, quint8 Code, bool HadRef, bool StripCurrency, bool Evaluate, bool& Literal)
{
    Literal = false;
    // Looked for after substitution, so a value that begins with "!" loses it too.
    if (TakesLiteralMark(Code))
        Literal = StripLiteralMark(Param);

    if ((Code == PT_Number || Code == PT_Operand) && Evaluate && !Literal && Param.size() > 1
        && !IsNumericText(Param)) {
        QString result;
        if (EvaluateExpression(Param, -1, result, StripCurrency) == 0)
            Param = result;
    } else if ((Code == PT_File || Code == PT_FileNoExtract) && !Param.isEmpty() && !HadRef && !Literal
               && !HasDrivePart(Param)) {
        Param = ResolveLibraryFileName(Param);
    } else if (Code == PT_DataFile && !HadRef && !Literal) {
        Param = NativePath::ExtractFileName(Param);
    }
}

} // namespace

void ExpandActionParam(QString& Param, quint8 Code, bool StripCurrency, bool Evaluate, bool& Literal)
{
    const bool hadRef = HasVariableRef(Param);
    if (hadRef)
        Param = IsFileCode(Code) ? ExpandFileParam(Param)
                                 : SubstituteVariables(Param, Code == PT_Number, Code == PT_Variable);
    FinishExpansion(Param, Code, hadRef, StripCurrency, Evaluate, Literal);
}

TLineParam::TLineParam() = default;
TLineParam::~TLineParam() = default;
TLineParam::TLineParam(TLineParam&&) noexcept = default;
TLineParam& TLineParam::operator=(TLineParam&&) noexcept = default;

void TLineParam::Assign(const QString& Raw)
{
    FRaw = Raw;
    FTemplate.reset();
    FVariable.reset();
    FMath.reset();
    FMathTried = false;
    FLast = {};
    FNumber = {};
    if (HasVariableRef(Raw)) {
        FTemplate = std::make_unique<TSubstitutionTemplate>(Raw);
        // One bracketed name without inner references names the same variable as the
        // bare name does.
        const QStringView inner = QStringView(Raw).mid(1, Raw.size() - 2);
        if (Raw.size() > 2 && Raw.startsWith(u'[') && Raw.endsWith(u']') && !inner.contains(u'[')
            && !inner.contains(u']'))
            FVariable = std::make_unique<TVarRef>(inner.toString());
    } else if (!Raw.isEmpty() && !Raw.contains(u']')) {
        FVariable = std::make_unique<TVarRef>(Raw);
    }
}

const QString& TLineParam::ExpandAfresh(QString& Scratch, quint8 Code, bool StripCurrency, bool Evaluate,
    bool& Literal) const
{
    if (FTemplate) {
        // A counter's digits are a plain number: no literal mark, nothing to evaluate.
        if ((Code == PT_Number || Code == PT_Operand) && FVariable && FTemplate->IsStoredWholeNumber()) {
            Scratch = *StoredValue(*FVariable); // one reference, "[name]": the same variable
            Literal = false;
            return Scratch;
        }
        Scratch = IsFileCode(Code) ? ExpandFileParam(FRaw)
                                   : FTemplate->Substitute(Code == PT_Number, Code == PT_Variable);
        FinishExpansion(Scratch, Code, true, StripCurrency, Evaluate, Literal);
        return Scratch;
    }
    // Library names are looked up afresh: the library may change between passes.
    if (IsFileCode(Code)) {
        Scratch = FRaw;
        FinishExpansion(Scratch, Code, false, StripCurrency, Evaluate, Literal);
        return Scratch;
    }
    // Kept for the next pass (ExpandInto hands it out while nothing it depends on changed).
    FLast = { true, Code, StripCurrency, Evaluate, false, DecimalSeparator(), FRaw };
    FinishExpansion(FLast.Text, Code, false, StripCurrency, Evaluate, FLast.Literal);
    Literal = FLast.Literal;
    return FLast.Text;
}

QString TLineParam::Expand(quint8 Code, bool StripCurrency, bool Evaluate, bool& Literal) const
{
    QString scratch;
    const QString& text = ExpandInto(scratch, Code, StripCurrency, Evaluate, Literal);
    if (&text == &scratch)
        return scratch;
    return text;
}

qint32 TLineParam::ReadNumber(const QString& Text, qint32 Default) const
{
    // Shared texts cannot change, so the same data is the same number; the decimal symbol
    // decides how "1,5" reads.
    FNumber = { Text, DecimalSeparator(), Default, TextToInt(Text, Default), true };
    return FNumber.Value;
}

const TMathProgram* TLineParam::MathProgram() const
{
    if (!FMathTried) {
        FMathTried = true;
        if (FTemplate)
            FMath = TMathProgram::Compile(*FTemplate, true);
    }
    return FMath.get();
}

bool TLineParam::Constant(quint8 Code) const
{
    // A variable parameter that is one bracketed name always names that variable.
    if (FTemplate)
        return Code == PT_Variable && FVariable;
    switch (Code) {
    case PT_File:
    case PT_FileNoExtract:
        return false;
    case PT_Number:
    case PT_Operand: {
        if (FRaw.size() <= 1 || FRaw.startsWith(u'!'))
            return true;
        const QStringView digits = QStringView(FRaw).mid(FRaw.startsWith(u'-') ? 1 : 0);
        return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    }
    default:
        return true;
    }
}

QString ExpandRawParam(const TActionContext& Ctx, const QStringList& Params, int Index, quint8 Code,
    bool StripCurrency, bool Evaluate, bool& Literal)
{
    if (Ctx.LineParams && Index < Ctx.ParamCount)
        return Ctx.LineParams[Index].Expand(Code, StripCurrency, Evaluate, Literal);
    QString param = Params.value(Index);
    ExpandActionParam(param, Code, StripCurrency, Evaluate, Literal);
    return param;
}

QStringList ExpandActionParams(TActionContext& Ctx)
{
    QStringList params;
    params.reserve(Ctx.ParamCount);
    for (int i = 0; i < Ctx.ParamCount; ++i) {
        // Positions past the row's codes (Call's arguments) are substituted only.
        const quint8 code = i < Ctx.Action->MaxParams ? Ctx.Action->Params[size_t(i)] : quint8(PT_None);
        QString param = Ctx.RawParams[size_t(i)];
        ExpandActionParam(param, code, false, true, Ctx.Literal[size_t(i)]);
        params.append(param);
    }
    for (int i = Ctx.ParamCount; i < MaxActionParams; ++i)
        Ctx.Literal[size_t(i)] = false;
    return params;
}

QString ExpandFileParam(const QString& Text)
{
    QString path = Text.trimmed();
    if (HasVariableRef(path))
        path = SubstituteVariables(path);
    return ResolveDesignerPath(path);
}

QString ResolveDesignerPath(const QString& Path)
{
    if (RunMode == 0 || !TestRunFilePathHook)
        return Path;
    if (!TextEqualsNoCase(NativePath::ExtractFilePath(Path), QStringLiteral("embedded:\\\\\\")))
        return Path;
    const QString mapped = TestRunFilePathHook(NativePath::ExtractFileName(Path));
    return mapped.isEmpty() ? Path : mapped;
}

bool StripLiteralMark(QString& Text)
{
    if (Text.isEmpty() || Text.at(0) != u'!')
        return false;
    Text.remove(0, 1);
    return true;
}

qint32 TextToInt(const QString& Text, qint32 Default)
{
    if (qint64 whole = 0; TryReadWholeNumber(Text, whole))
        return qint32(std::clamp<qint64>(whole, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    long double value = 0;
    if (!TryTextToFloat(Text, value) || std::isnan(value))
        return Default;
    // Truncating and converting switch the FPU's rounding mode, which is slow; most
    // texts are whole numbers already and are converted exactly as they are.
    if (std::rint(value) != value)
        value = std::trunc(value);
    if (value >= static_cast<long double>(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= static_cast<long double>(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(std::llrint(value));
}
