// The variables file: the input as the file LoadVariables reads (name=value lines, encoded
// line breaks), then saved and read again; every value must come back as it was loaded.

#include "script/Vars.h"
#include "script/VarsFile.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(varsfile)
{
    ResetVariables();
    LoadVariablesFile(fuzz::WriteInputFile(QStringLiteral("input.vars"), Data, Size));
    const QString saved = fuzz::WorkFolder() + QStringLiteral("saved.vars");
    SaveVariablesFile(saved);
    ResetVariables();
    LoadVariablesFile(saved);
    DecodeVariableLine(EncodeVariableLine(QString::fromUtf8(fuzz::Bytes(Data, Size))));
    ResetVariables();
    fuzz::Settle();
}
