#pragma once
// The JSON script commands: one handler prepares the JSON text, calls the JSON helper of
// the command and hands the result and the error text to the output variables and
// LastError.

#include <QtGlobal>

// Ids of the built-in commands this module handles.
inline constexpr qint32 CMD_JSONValidate = 261;
inline constexpr qint32 CMD_JSONFormat = 262;
inline constexpr qint32 CMD_JSONGet = 263;
inline constexpr qint32 CMD_JSONType = 264;
inline constexpr qint32 CMD_JSONLength = 265;
inline constexpr qint32 CMD_JSONKeys = 266;
inline constexpr qint32 CMD_JSONSet = 267;
inline constexpr qint32 CMD_JSONDelete = 268;
inline constexpr qint32 CMD_JSONMinify = 269;
inline constexpr qint32 CMD_JSONEncodeString = 270;
inline constexpr qint32 CMD_JSONDecodeString = 271;

// Installs the handler of the commands above.
void InstallJsonCommands();
