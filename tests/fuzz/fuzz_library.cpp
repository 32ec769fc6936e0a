// The embedded library: its trailer, directory position, packed directory and header, then
// every entry's data (stored or inflated) and its text.

#include "library/RT_Lib.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QStringList>

KV_FUZZ_TARGET(library)
{
    const QString path = fuzz::WriteInputFile(QStringLiteral("library.exe"), Data, Size);
    if (OpenLibrary(path) == 0) {
        for (const LibPtr rec : LibraryEntries()) {
            QByteArray bytes;
            LibraryFileToStream(rec->FileName, bytes);
            QStringList lines;
            LoadLibraryText(rec->FileName, lines);
            char head[64];
            ReadLibraryFileBytes(rec->FileName, 1, head, sizeof head);
        }
    }
    CloseLibrary(false);
}
