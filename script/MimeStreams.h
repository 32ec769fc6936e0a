#pragma once
// A MIME stream: a file's bytes held in three script variables as Base64 text, named by
// scripts as "mimestream:\\\<name>".

#include <QByteArray>
#include <QString>

// The most bytes a MIME stream holds. A stream lives in memory whole, three times over (the
// bytes, their Base64 text, the variable), so a file or an archive entry larger than this
// is refused rather than filling memory.
inline constexpr qint64 MaxMimeStreamBytes = qint64(128) << 20;

// The stream name of a "mimestream:\\\" file name (folder compared without regard to
// case), or an empty text for any other name.
QString MimeStreamName(const QString& FileName);

// Standard alphabet with "=" padding, no line breaks.
QString MimeStreamEncode(const QByteArray& Bytes);
// Every character outside the alphabet is skipped, so wrapped text decodes too.
QByteArray MimeStreamDecode(const QString& Text);

// The decoded content of stream Name; false (bytes untouched) when its content variable
// is empty (a variable that does not exist reads as empty).
bool ReadMimeStreamContent(const QString& Name, QByteArray& Bytes);

// Writes Name.MimeStreamContent, and unless ContentOnly also the creator and length.
void WriteMimeStream(const QString& Name, const QByteArray& Bytes, bool ContentOnly = false);

// Makes MIME streams the picture cache's source of variable-held pictures.
void RegisterPictureVariables();
