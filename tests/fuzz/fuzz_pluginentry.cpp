// Embedded modern plug-in file names: the input is an entry name, decoded and placed into a
// cache folder as the deployment does; nothing it names may land outside the package folder.

#include "shell/ModernPluginDeployment.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

KV_FUZZ_TARGET(pluginentry)
{
    const QString name = QString::fromUtf8(fuzz::Bytes(Data, Size));
    QString id, version, digest, path, target;
    if (!ParseModernPlugInEntryName(name, id, version, digest, path))
        return;
    const QString cache = QStringLiteral("/cache/key/");
    if (ModernPlugInCachePath(cache, id, version, target, path)
        && !target.startsWith(cache + id + u'-' + (version.trimmed().isEmpty() ? QStringLiteral("0") : version)
            + QStringLiteral(".krplugin/")))
        std::abort();
}
