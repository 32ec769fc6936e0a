#include "resources/StringTable.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

static void initStringResources()
{
    // The resource lives in a static library, so its registration must be pulled in by hand.
    Q_INIT_RESOURCE(resources);
}

namespace {

QHash<int, QString> loadTable()
{
    initStringResources();
    QHash<int, QString> table;
    QFile file(QStringLiteral(":/kavorin/strings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool ok = false;
        const int id = it.key().toInt(&ok);
        if (ok)
            table.insert(id, it.value().toString());
    }
    return table;
}

} // namespace

QString LoadStringTableText(int id)
{
    static const QHash<int, QString> table = loadTable();
    return table.value(id);
}
