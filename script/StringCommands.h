#pragma once
// The string and regular-expression commands: measure, cut, change and search texts, and
// match, list, split and replace with regular expressions. Positions and lengths count
// UTF-16 code units from 1 in scripts.

#include <QString>

// Ids of the built-in commands this module handles.
inline constexpr qint32 CMD_SearchStr = 44;
inline constexpr qint32 CMD_StrDel = 50;
inline constexpr qint32 CMD_StrIns = 51;
inline constexpr qint32 CMD_StrLen = 52;
inline constexpr qint32 CMD_SubStr = 53;
inline constexpr qint32 CMD_StrUpper = 57;
inline constexpr qint32 CMD_StrLower = 58;
inline constexpr qint32 CMD_StrReplace = 59;
inline constexpr qint32 CMD_StrParse = 120;
inline constexpr qint32 CMD_StrRegexIsMatch = 214;
inline constexpr qint32 CMD_StrRegexPos = 215;
inline constexpr qint32 CMD_StrRegexList = 216;
inline constexpr qint32 CMD_StrRegexSplit = 217;
inline constexpr qint32 CMD_StrRegexReplace = 218;
inline constexpr qint32 CMD_StrRegexSubstitute = 219;

// Installs the handlers of the commands above.
void InstallStringCommands();
