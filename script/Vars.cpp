#include "script/Vars.h"

#include "shell/Global.h"

#include <QList>
#include <QPair>

namespace {

QList<QPair<QString, QString>>& GlobalStore()
{
    static QList<QPair<QString, QString>> store;
    return store;
}

QString NormalizeVarName(const QString& Name)
{
    QString name = Name.trimmed();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    return name;
}

qsizetype FindVariable(const QString& Name)
{
    const auto& store = GlobalStore();
    for (qsizetype i = 0; i < store.size(); ++i)
        if (TextEqualsNoCase(store[i].first, Name))
            return i;
    return -1;
}

} // namespace

QString GetVariable(const QString& Name)
{
    const qsizetype i = FindVariable(NormalizeVarName(Name));
    return i < 0 ? QString() : GlobalStore()[i].second;
}

void SetVariable(const QString& Name, const QString& Value)
{
    const QString name = NormalizeVarName(Name);
    const qsizetype i = FindVariable(name);
    auto& store = GlobalStore();
    if (Value.isEmpty()) {
        if (i >= 0)
            store.removeAt(i);
    } else if (i >= 0) {
        store[i].second = Value;
    } else {
        store.append({ name, Value });
    }
}

void ResetVariables()
{
    GlobalStore().clear();
}
