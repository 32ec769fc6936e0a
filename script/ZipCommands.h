#pragma once
// The script commands over ZIP archives (libzip): archives on disk, in the embedded library
// (read only) and in MIME-stream variables. ZipFiles and UnZipToFiles report their progress
// in the variables ZipOverallProgress and ZipFileInProgress.

#include <QString>

// Ids of the built-in commands this module handles.
inline constexpr qint32 CMD_ZipString = 225;
inline constexpr qint32 CMD_ZipFiles = 226;
inline constexpr qint32 CMD_UnZipToString = 227;
inline constexpr qint32 CMD_UnZipToFiles = 228;
inline constexpr qint32 CMD_UnZipToMimeStream = 229;
inline constexpr qint32 CMD_ZipFileList = 230;
inline constexpr qint32 CMD_ZipRenameFile = 231;
inline constexpr qint32 CMD_ZipDeleteFiles = 232;
inline constexpr qint32 CMD_ZipGetComment = 234;
inline constexpr qint32 CMD_ZipSetComment = 235;
inline constexpr qint32 CMD_ZipMimeStream = 236;

// The local path an archive entry is extracted to, relative to the target folder and with
// "/" between its parts; empty when the name would land outside that folder (an absolute
// name, a drive, a ".." part) or names nothing.
QString SafeEntryPath(const QString& EntryName);

// Installs the handlers of the commands above.
void InstallZipCommands();
