#pragma once
// The script commands over the registry store: RegistryRead, RegistryWrite,
// RegistryKeyDel, RegistryReadKeyList and RegistryReadSectionList.

#include <QString>

// Ids of the built-in commands this module handles.
inline constexpr qint32 CMD_RegistryRead = 112;
inline constexpr qint32 CMD_RegistryWrite = 113;
inline constexpr qint32 CMD_RegistryKeyDel = 240;
inline constexpr qint32 CMD_RegistryReadKeyList = 241;
inline constexpr qint32 CMD_RegistryReadSectionList = 242;

// Installs the handlers of the commands above.
void InstallRegistryCommands();
