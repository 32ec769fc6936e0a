#pragma once
// Where a ZIP archive begins in its file. A self-extractor, or a program with an archive
// appended to it, carries the archive behind the program: `zip -A` moves the archive's offsets
// past the program, a plain append leaves them counted from the archive's own start, and only
// the end of the file tells where that is (as Info-ZIP and 7-Zip read it).

#include <QByteArray>

#include <functional>

struct TZipLayout {
    bool Found = false;    // the file ends in an archive's end record
    qint64 Start = 0;      // where the archive's offsets count from
    bool Prefixed = false; // other bytes (a program) stand before the archive
};

// The layout of a file of Size bytes; Read(Offset, Length) gives the bytes there, fewer at the
// end of the file.
TZipLayout FindZipLayout(qint64 Size, const std::function<QByteArray(qint64 Offset, qint64 Length)>& Read);
