// Function files: the input as the file Call reads (its header of language and parameters,
// then the body), from disk; every parameter it declares has an alias and a type.

#include "script/FunctionLoader.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

KV_FUZZ_TARGET(functionfile)
{
    ForgetFunctionFile();
    TFunctionLoader loader;
    if (!loader.LoadFunction(fuzz::WriteInputFile(QStringLiteral("input.vfn"), Data, Size)))
        return;
    if (loader.FParamCount < 0 || loader.FParamCount > TFunctionLoader::MaxParams)
        std::abort();
    for (int i = 1; i <= loader.FParamCount; ++i) {
        loader.GetAlias(i);
        loader.GetType(i);
    }
    IsJavaScript(loader.FLanguage);
}
