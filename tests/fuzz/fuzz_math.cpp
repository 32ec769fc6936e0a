// The expression evaluator: the first byte is the number of decimals (below 0 the general
// form), the rest the expression as the Math command hands it over.

#include "script/ActionParams.h"
#include "script/MathParser.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(math)
{
    if (Size == 0)
        return;
    const qint32 decimals = qint8(Data[0]);
    const QString text = QString::fromUtf8(fuzz::Bytes(Data + 1, Size - 1));
    QString result;
    EvaluateExpression(text, decimals, result, true);
    EvaluateExpression(text, -1, result, false);
    IsNumericText(text);
    TextToInt(text, 0);
}
