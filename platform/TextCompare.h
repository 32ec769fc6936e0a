#pragma once
// The runtime's name comparison: whole texts equal without regard to case, the same in every
// locale (objects, commands, keywords, menu items, library files, registry roots, path parts).

#include <QString>

inline bool TextEqualsNoCase(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}
