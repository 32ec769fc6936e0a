#include "script/ActionParams.h"

#include "platform/NativePath.h"
#include "script/FloatFormat.h"
#include "script/MathParser.h"
#include "script/Vars.h"
#include "shell/Global.h"
#include "shell/RT_Lib.h"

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

void ExpandActionParam(QString& Param, quint8 Code, bool StripCurrency, bool Evaluate, bool& Literal)
{
    Literal = false;
    const bool fileCode = Code == PT_File || Code == PT_DataFile || Code == PT_FileNoExtract;
    const bool hadRef = HasVariableRef(Param);
    if (hadRef)
        Param = fileCode ? ExpandFileParam(Param)
                         : SubstituteVariables(Param, Code == PT_Number, Code == PT_Variable);
    // Looked for after substitution, so a value that begins with "!" loses it too.
    if (TakesLiteralMark(Code))
        Literal = StripLiteralMark(Param);

    if ((Code == PT_Number || Code == PT_Operand) && Evaluate && !Literal && Param.size() > 1
        && !IsNumericText(Param)) {
        QString result;
        if (EvaluateExpression(Param, -1, result, StripCurrency) == 0)
            Param = result;
    } else if ((Code == PT_File || Code == PT_FileNoExtract) && !Param.isEmpty() && !hadRef && !Literal
               && !HasDrivePart(Param)) {
        Param = ResolveLibraryFileName(Param);
    } else if (Code == PT_DataFile && !hadRef && !Literal) {
        Param = NativePath::ExtractFileName(Param);
    }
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
    if (!TextEqualsNoCase(NativePath::ExtractFilePath(Path), QStringLiteral("embedded:\\")))
        return Path;
    const QString mapped = TestRunFilePathHook(NativePath::ExtractFileName(Path));
    return mapped.isEmpty() ? Path : mapped;
}

bool StripLiteralMark(QString& Text)
{
    if (!Text.startsWith(u'!'))
        return false;
    Text.remove(0, 1);
    return true;
}

qint32 TextToInt(const QString& Text, qint32 Default)
{
    long double value = 0;
    if (!TryTextToFloat(Text, value) || std::isnan(value))
        return Default;
    value = std::trunc(value);
    if (value >= static_cast<long double>(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= static_cast<long double>(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(value);
}
