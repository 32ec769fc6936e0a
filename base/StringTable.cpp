/*
 * Looks up numbered texts in a table that the first lookup parses from a compiled-in resource and
 * later lookups reuse.
 */
#include "base/StringTable.h"

#include <QFile>
#include <QHash>

// Must stay outside any namespace, since Q_INIT_RESOURCE declares an external function.
void InitKavorinResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash ending the text escapes nothing and is kept.
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == u'n' ? QChar(u'\n') : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

QHash<int, QString> loadTable()
{
    InitKavorinResources();
    QHash<int, QString> table;
    QFile file(QStringLiteral(":/kavorin/strings.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QString content = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(content).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        bool ok = false;
        // Without a number before the first '=', ok stays false and the line is dropped; "12=a=b"
        // stores "a=b" under 12, replacing an earlier 12.
        const int id = eq > 0 ? line.left(eq).toInt(&ok) : 0;
        if (ok)
            table.insert(id, unescape(line.mid(eq + 1)));
    }
    return table;
}

} // namespace

QString LoadStringTableText(int id)
{
    static const QHash<int, QString> table = loadTable();
    return table.value(id);
}
