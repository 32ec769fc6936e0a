// The registry store file: the input as the current user's root file, read key by key (names,
// values, sub-keys to a depth of eight), then written to, which keeps the damaged file aside.

#include "platform/RegistryStore.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>

namespace {

void ReadKey(const QString& Path, int Depth, int& Budget)
{
    for (const QString& name : RegistryStore::ValueNames(RegRoot::CurrentUser, Path)) {
        if (--Budget < 0)
            return;
        RegistryStore::ReadValue(RegRoot::CurrentUser, Path, name);
    }
    if (Depth == 8)
        return;
    for (const QString& key : RegistryStore::SubKeyNames(RegRoot::CurrentUser, Path)) {
        if (--Budget < 0)
            return;
        ReadKey(Path.isEmpty() ? key : Path + u'\\' + key, Depth + 1, Budget);
    }
}

} // namespace

KV_FUZZ_TARGET(registry)
{
    const QString folder = RegistryStore::StoreFolder();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile file(folder + RegistryStore::RootName(RegRoot::CurrentUser) + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(reinterpret_cast<const char*>(Data), qint64(Size));
    file.close();
    int budget = 2000;
    ReadKey(QString(), 0, budget);
    RegistryStore::WriteValue(RegRoot::CurrentUser, QStringLiteral("Software\\Fuzz"), QStringLiteral("Value"),
        RegValue::fromDWord(1));
    RegistryStore::RecoverDamagedRoot(RegRoot::CurrentUser);
}
