#pragma once
// Where the tests' debugger libraries (DebugLibrary.c) lie: each kind's KRDebug.so in a folder
// of its own (v2, v1, declines, noerror).

#include <QString>

inline QString TestDebuggerFolder(const char* Kind)
{
    return QStringLiteral(KAVORIN_TEST_PLUGIN_DIR "/debug_") + QLatin1String(Kind);
}
