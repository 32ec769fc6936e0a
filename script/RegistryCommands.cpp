#include "script/RegistryCommands.h"

#include "base/Global.h"
#include "platform/RegistryStore.h"
#include "script/ActionManager.h"
#include "script/Vars.h"


namespace {

// Every name followed by CR LF.
QString NameListText(const QStringList& Names)
{
    QString text;
    for (const QString& name : Names)
        text += name + QStringLiteral("\r\n");
    return text;
}

void DoRegistryRead(TActionContext&, const QStringList& Params)
{
    // An empty path reads nothing, so the variable keeps what it has.
    QString value = GetVariable(Params[2]);
    QString error;
    RegistryAccess(Params[0].trimmed(), Params[1].trimmed(), value, true, error);
    if (error.isEmpty())
        SetVariable(Params[2], value);
    SetOrClearLastError(error);
}

void DoRegistryWrite(TActionContext&, const QStringList& Params)
{
    QString value = Params[2];
    QString error;
    RegistryAccess(Params[0].trimmed(), Params[1].trimmed(), value, false, error);
    SetOrClearLastError(error);
}

void DoRegistryKeyDel(TActionContext&, const QStringList& Params)
{
    const QString& path = Params[1];
    const qsizetype cut = path.lastIndexOf(u'\\');
    const RegRoot root = RegistryRootByName(Params[0]);
    // A damaged store is set aside and reported; the command goes on with a new one.
    QString error = RegistryStore::RecoverDamagedRoot(root);
    if (!error.isEmpty())
        SetLastErrorVar(error);
    // A key or value that does not exist counts as deleted; only a store that cannot be
    // written fails.
    const bool deleted = RegistryStore::DeleteValue(root, cut >= 0 ? path.left(cut) : QString(), path.mid(cut + 1), &error);
    if (!deleted)
        SetLastErrorVar(error);
    SetVariable(Params[2], QLatin1String(deleted ? "1" : "0"));
}

// The two list commands: a key that cannot be opened lists nothing.
void SetNameList(const QStringList& Params, QStringList (*List)(RegRoot, const QString&))
{
    const RegRoot root = RegistryRootByName(Params[0]);
    if (const QString damage = RegistryStore::RecoverDamagedRoot(root); !damage.isEmpty())
        SetLastErrorVar(damage);
    SetVariable(Params[2], NameListText(List(root, Params[1])));
}

void DoRegistryReadKeyList(TActionContext&, const QStringList& Params)
{
    SetNameList(Params, RegistryStore::ValueNames);
}

void DoRegistryReadSectionList(TActionContext&, const QStringList& Params)
{
    SetNameList(Params, RegistryStore::SubKeyNames);
}

} // namespace

void InstallRegistryCommands()
{
    SetBuiltinHandler(CMD_RegistryRead, DoRegistryRead);
    SetBuiltinHandler(CMD_RegistryWrite, DoRegistryWrite);
    SetBuiltinHandler(CMD_RegistryKeyDel, DoRegistryKeyDel);
    SetBuiltinHandler(CMD_RegistryReadKeyList, DoRegistryReadKeyList);
    SetBuiltinHandler(CMD_RegistryReadSectionList, DoRegistryReadSectionList);
}
