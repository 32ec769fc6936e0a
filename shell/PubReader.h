#pragma once
// The reader of the classic publication text: the library entry RUNTIME.PUB (stored raw,
// compressed, or as the LEGC section of a KRPUB2 container) read line by line in chunks,
// each line decoded, looked up in the keyword dictionary and applied to the main window's
// settings, its pages and page surfaces, the objects on them, the menus and the language texts.

#include "library/PubRecords.h"

#include <QIODevice>
#include <QString>

class TWorkForm;

// Reads the library entry EntryName into Form. False when the entry is missing (Error empty)
// or when reading failed; the failure has then been reported (ReportException) and Error holds
// its message. Pages and objects made before a failure remain.
bool LoadPublication(TWorkForm& Form, const QString& EntryName, QString& Error);

// Reads publication text from Stream (Size bytes from its current position), as the library
// entry reader does after opening the entry; raises on failure.
void ReadPublicationText(TWorkForm& Form, QIODevice& Stream, qint64 Size);

// Where a load's time goes, for the load benchmark: nanoseconds spent reading the text into
// lines, parsing lines into records, applying records to pages and objects, and constructing
// the objects' widgets. PubLoadTimes is nullptr (nothing measured) unless a benchmark sets it.
struct TPubLoadTimes {
    qint64 ReadingNs = 0;
    qint64 ParsingNs = 0;
    qint64 BuildingNs = 0;
    qint64 WidgetsNs = 0;
};
extern TPubLoadTimes* PubLoadTimes;
