#pragma once
// The text-file and INI commands: read, write, insert and delete lines, count them, load a
// whole file into a variable, and read and write INI files.

#include <QtGlobal>

inline constexpr qint32 CMD_FileDelLine = 9;
inline constexpr qint32 CMD_FileInsLine = 12;
inline constexpr qint32 CMD_FileRead = 13;
inline constexpr qint32 CMD_FileLen = 14;
inline constexpr qint32 CMD_FileWrite = 15;
inline constexpr qint32 CMD_FileToVar = 196;
inline constexpr qint32 CMD_IniWrite = 220;
inline constexpr qint32 CMD_IniRead = 221;
inline constexpr qint32 CMD_IniKeyDel = 222;
inline constexpr qint32 CMD_IniReadKeyList = 223;
inline constexpr qint32 CMD_IniReadSectionList = 224;

// Installs the handlers of the text-file and INI commands.
void InstallTextFileCommands();
