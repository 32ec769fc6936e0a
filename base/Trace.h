#pragma once

#include <QString>

// With KAVORIN_TRACE=1 in the environment, the runtime writes what it did at the points tests
// watch (start mode, the first paint, hand-overs) to standard output, one line each.
bool TraceEnabled();
void TraceLine(const QString& Line);
