#include "base/Trace.h"

#include <QTextStream>

bool TraceEnabled()
{
    static const bool enabled = qEnvironmentVariable("KAVORIN_TRACE") == u"1";
    return enabled;
}

void TraceLine(const QString& Line)
{
    if (!TraceEnabled())
        return;
    QString line = Line;
    line.replace(u'\r', QStringLiteral("\\r"));
    QTextStream(stdout) << "kavorin: " << line << Qt::endl;
}
