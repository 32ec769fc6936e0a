#pragma once
// The script commands the variable store serves: SetVar, DefineVar, ClearVariables,
// DeleteArray, GetArrayInfo and PopulateStr.

#include <QString>

// Ids of the built-in commands this module handles.
inline constexpr qint32 CMD_SetVar = 46;
inline constexpr qint32 CMD_ClearVariables = 75;
inline constexpr qint32 CMD_DeleteArray = 121;
inline constexpr qint32 CMD_DefineVar = 142;
inline constexpr qint32 CMD_GetArrayInfo = 194;
inline constexpr qint32 CMD_PopulateStr = 207;

// Installs the handlers of the commands above.
void InstallVarCommands();
