// Parameters: a script line split into its quoted parameters, each expanded with every
// parameter type (variables substituted, literal marks, arithmetic, file names) and read as a
// number the way command handlers read their numeric parameters.

#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(params)
{
    ResetVariables();
    SetVariable(QStringLiteral("a"), QStringLiteral("1.5e3"));
    SetVariable(QStringLiteral("b"), QStringLiteral("[a]*2"));
    SetVariable(QStringLiteral("List[1]"), QStringLiteral("x"));
    const QString line = QString::fromUtf8(fuzz::Bytes(Data, Size));
    TActionParamStrArray params;
    quint8 count = 0;
    SplitQuotedParams(line, params, count);
    for (quint8 i = 0; i < count; ++i) {
        for (quint8 code = PT_None; code <= PT_FileNoExtract; ++code) {
            QString param = params[i];
            bool literal = false;
            ExpandActionParam(param, code, code % 2 == 0, true, literal);
            TextToInt(param, 0);
        }
        SubstituteVariables(params[i], true, true);
    }
    ResetVariables();
}
