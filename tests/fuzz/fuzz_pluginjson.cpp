// The JSON texts a modern plug-in hands the host: an action's parameter schema, a query's
// request and an action's result with its variables, each read as the registry reads them.

#include "script/ModernPluginRegistry.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(pluginjson)
{
    const QString text = QString::fromUtf8(fuzz::Bytes(Data, Size));
    TActionParamTypeArray codes {};
    quint8 minParams = 0, maxParams = 0;
    SchemaToParamCodes(text, codes, minParams, maxParams);
    TModernPluginHostBridge bridge;
    QString response;
    for (const char* topic : { "variables.get", "plugins.get", "objects.get", "customControls.list" })
        bridge.QueryJson(nullptr, QLatin1String(topic), text, response);
}
