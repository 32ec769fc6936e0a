#include "script/VarCommands.h"

#include "base/Global.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/Vars.h"

#include <QDateTime>

#include <set>

namespace {

QStringList StoreNames(bool Local)
{
    return VariableNames(Local);
}

// The name parameter of SetVar and DefineVar: brackets stripped, no arithmetic.
QString ExpandVariableName(const TActionContext& Ctx, const QStringList& Params)
{
    bool literal = false;
    return ExpandRawParam(Ctx, Params, 0, PT_Variable, false, false, literal);
}

// Parameter Index as a value for a variable of type Type: arithmetic unless the variable
// holds text or a date, currency symbols dropped for the numeric types.
const QString& ExpandValueFor(QString& Scratch, const TActionContext& Ctx, const QStringList& Params, int Index,
    TVLVariableType Type)
{
    const bool evaluate = Type != varStr && Type != varDate;
    const bool stripCurrency = Type == varInt || Type == varCur || Type == varDec;
    bool literal = false;
    return ExpandRawParamInto(Scratch, Ctx, Params, Index, PT_Operand, stripCurrency, evaluate, literal);
}

void DoSetVar(TActionContext& Ctx, const QStringList& Params)
{
    // A constant name keeps its place in the store from pass to pass.
    if (const TVarRef* variable = ParamVariable(Ctx, 0)) {
        QString scratch;
        SetVariable(*variable, ExpandValueFor(scratch, Ctx, Params, 1, GetVariableType(*variable)));
        return;
    }
    const QString name = ExpandVariableName(Ctx, Params);
    QString scratch;
    SetVariable(name, ExpandValueFor(scratch, Ctx, Params, 1, GetVariableType(name)));
}

void DoDefineVar(TActionContext& Ctx, const QStringList& Params)
{
    const QString name = ExpandVariableName(Ctx, Params);
    QString texts[3];
    for (int i = 0; i < 3; ++i) {
        bool literal = false;
        texts[i] = ExpandRawParam(Ctx, Params, i + 1, PT_Text, false, true, literal);
    }
    const bool local = TextEqualsNoCase(texts[2].trimmed(), QStringLiteral("Local"));
    // An unchanged typed variable keeps its value.
    if (!DefineVariable(name, texts[0].trimmed(), texts[1].trimmed(), local) && GetVariableType(name) != varUnd)
        return;
    if (!Params[4].isEmpty()) {
        QString scratch;
        SetVariable(name, ExpandValueFor(scratch, Ctx, Params, 4, GetVariableType(name)));
    }
}

void DoClearVariables(TActionContext&, const QStringList& Params)
{
    QString list = Params.isEmpty() ? QString() : Params[0];
    list.replace(u',', u'|');
    // An empty value deletes an untyped variable and resets a typed one.
    const QStringList names = list.trimmed().isEmpty() ? StoreNames(false) : list.split(u'|');
    for (const QString& name : names)
        SetVariable(name, QString());
}

// Elements are visited by the names that exist: a name that only starts with the prefix
// (ItemCount beside Item1..Item9) widens the bounds down to -2147483647, and stepping
// through every index from there would never end in practice.
void DoDeleteArray(TActionContext&, const QStringList& Params)
{
    const QString& prefix = Params[0];
    qint32 min = 0, max = 0, count = 0;
    if (!GetArrayBoundsAll(prefix, min, max, count))
        return;
    // "All" and an unreadable number both read as the found maximum.
    const qint32 upper = TextToInt(Params[1], max);
    std::set<qint32> indices;
    for (const bool local : { true, false }) {
        for (const QString& name : StoreNames(local)) {
            if (name.size() <= prefix.size() || !name.startsWith(prefix, Qt::CaseInsensitive))
                continue;
            const QString rest = name.mid(prefix.size());
            bool ok = false;
            const qint32 n = rest.toInt(&ok);
            if (ok && rest == QString::number(n) && n <= upper)
                indices.insert(n);
        }
    }
    for (const qint32 n : indices)
        SetVariable(prefix + QString::number(n), QString());
}

void DoGetArrayInfo(TActionContext&, const QStringList& Params)
{
    qint32 min = 0, max = 0, count = 0;
    if (GetArrayBoundsAll(Params[0], min, max, count)) {
        SetVariable(Params[1], QString::number(min));
        SetVariable(Params[2], QString::number(max));
    }
    SetVariable(Params[3], QString::number(count));
}

void DoPopulateStr(TActionContext&, const QStringList& Params)
{
    SetVariable(Params[1], SubstituteVariables(Params[0], false, false, QDateTime::currentDateTime()));
}

} // namespace

void InstallVarCommands()
{
    SetBuiltinHandler(CMD_SetVar, DoSetVar);
    SetBuiltinHandler(CMD_DefineVar, DoDefineVar);
    SetBuiltinHandler(CMD_ClearVariables, DoClearVariables);
    SetBuiltinHandler(CMD_DeleteArray, DoDeleteArray);
    SetBuiltinHandler(CMD_GetArrayInfo, DoGetArrayInfo);
    SetBuiltinHandler(CMD_PopulateStr, DoPopulateStr);
}
