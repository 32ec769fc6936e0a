#pragma once
// Pictures and file lists on the desktop's clipboard: a picture file put on it as an image
// (the image MIME types), the clipboard's image saved as PNG, JPEG or a Windows bitmap, and
// a list of files put on it and read back in the file managers' formats (text/uri-list and
// the copied-files list of GNOME-style file managers). Errors come back as texts.

#include <QString>
#include <QStringList>

// Every "|" a line break, each line trimmed, empty ones left out.
QStringList SplitFileList(const QString& Files);

bool CopyImageFileToClipboard(const QString& FileName, QString& ErrorText);
// PNG for ".png", JPEG for ".jpg" and ".jpeg", a Windows bitmap for any other extension
// (compared in lower case).
bool SaveClipboardImage(const QString& FileName, QString& ErrorText);
// The names become full paths against the current folder; Count is how many were placed.
bool CopyFilesToClipboard(const QString& Files, qint32& Count, QString& ErrorText);
// The clipboard's files joined by Separator ("|" when empty).
bool GetClipboardFiles(const QString& Separator, QString& Files, qint32& Count, QString& ErrorText);
