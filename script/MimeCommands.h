#pragma once
// The script command that turns a file (on disk or in the embedded library) into a MIME
// stream: FileToMimeStream.

#include <QByteArray>
#include <QString>

#include <optional>

// Id of the built-in command this module handles.
inline constexpr qint32 CMD_FileToMimeStream = 233;

// The bytes of an "embedded:\\\" name: the library entry, or in a test run the file the
// test run's file map gives for it ("[PubDir]" replaced). Nothing when there is no such
// entry or file; raises with the system's message for a file that cannot be read.
std::optional<QByteArray> EmbeddedFileBytes(const QString& Name);

// Installs the handler of the command above.
void InstallMimeCommands();
