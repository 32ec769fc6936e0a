#pragma once
// The digest and identifier commands: HashString, HashFile (also of a MIME stream) and
// GUID.

#include <QString>

// Ids of the built-in commands this module handles.
inline constexpr qint32 CMD_HashString = 237;
inline constexpr qint32 CMD_HashFile = 238;
inline constexpr qint32 CMD_GUID = 239;

// Installs the handlers of the commands above.
void InstallHashCommands();
