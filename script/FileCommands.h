#pragma once
// The file and folder commands: test, copy, erase, rename and list files and folders,
// extract files from the embedded library, and take file names apart.

#include <QtGlobal>

inline constexpr qint32 CMD_FileCopy = 8;
inline constexpr qint32 CMD_FileErase = 10;
inline constexpr qint32 CMD_FileExists = 11;
inline constexpr qint32 CMD_ExtractFilePath = 76;
inline constexpr qint32 CMD_ExtractFileName = 77;
inline constexpr qint32 CMD_ExtractFileExt = 78;
inline constexpr qint32 CMD_ExtractFileDrive = 79;
inline constexpr qint32 CMD_CreateFolder = 105;
inline constexpr qint32 CMD_ExtractFile = 117;
inline constexpr qint32 CMD_RemoveFolder = 130;
inline constexpr qint32 CMD_FileList = 189;
inline constexpr qint32 CMD_FolderExists = 190;
inline constexpr qint32 CMD_ChangeFileExt = 191;
inline constexpr qint32 CMD_FileSize = 202;
inline constexpr qint32 CMD_FileRename = 213;

// Installs the handlers of the file and folder commands.
void InstallFileCommands();
