#include "base/Trace.h"

#include <cstdio>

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
    // One write of the whole line, flushed at once: whoever reads it waits for it.
    const QByteArray bytes = "kavorin: " + line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
