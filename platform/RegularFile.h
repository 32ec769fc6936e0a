#pragma once
// Files opened for reading the way every reader of outside data opens them: without waiting
// for a named pipe's writer or a device's carrier, and only when the name is an ordinary
// file. A device, a pipe or a socket would block the player on opening or feed it without
// end, so it is refused before a byte is read.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace RegularFile {

// The reason given for a name that is a device, a pipe or a socket.
QString NotAFileText();

// Opens Path (a native path) into File for reading. False, with the reason in Error (the
// system's message, or NotAFileText()), when it cannot be opened or is no ordinary file.
// File has no file name afterwards; callers keep the path they opened.
bool OpenForReading(QFile& File, const QString& Path, QString* Error = nullptr);

// True when Path is an ordinary file that can be opened for reading; for readers that
// hand the path on to a library of their own. The same reasons as OpenForReading.
bool CheckReadable(const QString& Path, QString* Error = nullptr);

enum class TReadStatus { Ok, Failed, TooLarge };

// The whole file, never more than its size when opened (a file that reports no size, as
// those of /proc do, reads as empty). TooLarge, with nothing read, above MaxBytes.
TReadStatus ReadAll(const QString& Path, qint64 MaxBytes, QByteArray& Bytes, QString* Error = nullptr);

} // namespace RegularFile
