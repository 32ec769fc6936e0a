#pragma once
// Paths that publication authors wrote for Windows ("data\file.txt", "C:\Temp\x.txt")
// translated to Linux paths at the edge to the operating system.

#include <QString>

namespace NativePath {

// "\" and "/" both separate; a drive letter ("C:") maps to "/"; when the exact path
// does not exist, each component is matched against the folder's entries without
// regard to case (the first match wins; components that match nothing stay as written).
QString ToNative(const QString& path);

// True for "\" and "/".
inline bool IsSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// Position of the last separator ("\" or "/"), -1 when there is none.
int LastSeparator(const QString& path);

// The folder part including its final separator ("" when there is none) and the name part.
QString ExtractFilePath(const QString& path);
QString ExtractFileName(const QString& path);

// The text with a final "/" added when it lacks a separator at its end (empty stays empty).
QString IncludeTrailingSeparator(const QString& path);

} // namespace NativePath
