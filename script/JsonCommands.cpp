/*
 * Each command id selects a helper and the positions of its output parameters in one switch, and a
 * shared tail then writes the result and error. The default positions fit the order text, pointer,
 * result, error; commands laid out otherwise override them.
 */
#include "script/JsonCommands.h"

#include "base/Global.h"
#include "script/ActionManager.h"
#include "script/Vars.h"
#include "script/VelJSON.h"

namespace {

void DoJsonCommand(TActionContext& Ctx, const QStringList& Params)
{
    // "|" is the script's line break, in every command's first parameter.
    QString json = Params.value(0);
    PipesToLineBreaks(json);
    const QString pointer = Params.value(1);
    QString result, error;
    bool ok = true;
    int resultAt = 2; // parameter positions (0-based) of the result and the error variable
    int errorAt = 3;
    switch (Ctx.Action->IDNum) {
    // Invalid text is an answer here: the result becomes False, and the helper's error text still
    // goes on to the error variable and LastError.
    case CMD_JSONValidate:
        ok = JSONValidateText(json, error);
        result = ok ? QStringLiteral("True") : QStringLiteral("False");
        ok = true; // the result is set either way
        resultAt = 1;
        errorAt = 2;
        break;
    case CMD_JSONFormat:
        ok = JSONFormatText(json, result, error);
        resultAt = 1;
        errorAt = 2;
        break;
    case CMD_JSONMinify:
        ok = JSONMinifyText(json, result, error);
        resultAt = 1;
        errorAt = 2;
        break;
    case CMD_JSONEncodeString:
        JSONQuoteText(json, result);
        resultAt = 1;
        // This command has no error variable, and error stays empty.
        errorAt = -1;
        break;
    case CMD_JSONDecodeString:
        ok = JSONUnquoteText(json, result, error);
        resultAt = 1;
        errorAt = 2;
        break;
    case CMD_JSONGet: ok = JSONGetText(json, pointer, result, error); break;
    case CMD_JSONType: ok = JSONGetType(json, pointer, result, error); break;
    case CMD_JSONLength: ok = JSONGetLength(json, pointer, result, error); break;
    case CMD_JSONKeys: ok = JSONGetKeys(json, pointer, result, error); break;
    case CMD_JSONDelete: ok = JSONDeleteText(json, pointer, result, error); break;
    case CMD_JSONSet:
        // Two further inputs, at 2 and 3, push the outputs to 4 and 5.
        ok = JSONSetText(json, pointer, Params.value(2), result, error, Params.value(3));
        resultAt = 4;
        errorAt = 5;
        break;
    default: return;
    }
    // A failure empties the result variable, so no earlier value survives in it.
    SetVariable(Params.value(resultAt), ok ? result : QString());
    // The error variable is optional: at position 3 it takes at least four parameters.
    if (errorAt >= 0 && Ctx.ParamCount > errorAt)
        SetVariable(Params.value(errorAt), error);
    SetOrClearLastError(error);
}

} // namespace

void InstallJsonCommands()
{
    // Relies on the ids being contiguous, 261 to 271.
    for (qint32 id = CMD_JSONValidate; id <= CMD_JSONDecodeString; ++id)
        SetBuiltinHandler(id, DoJsonCommand);
}
