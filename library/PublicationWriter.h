#pragma once
// Writes a publication: the player's bytes followed by the embedded file library (file data,
// directory length, zlib-compressed directory, directory position minus 213, end marker), as the
// library reader expects it. Used by the kvpack tool and by the test fixtures.

#include "library/PubV2Model.h"
#include "library/RT_Lib.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The header of the library directory.
struct LibraryHeader {
    quint8 RunMode = 0;        // 3 writes StartPage after it
    qint32 StartPage = 1;
    QString DebugLinkParam;    // the four test-run texts are written when RunMode is not 0
    QString TestFunctionFolder;
    QString TestFileFolder;
    QString TestIconFile;
    quint8 PubKind = 0;
    quint8 SingleInstance = 0;
    DisplayModeRequest Display; // written for window publications
    QString SplashFile;
    quint8 SplashFlags = 0;
    QString PreviewPicture;    // written for screen savers
};

// One file to be placed in the library.
struct LibraryFile {
    QString Name;              // the name in the publication ("pics\a.png")
    TFListFileType Kind = ftData;
    QByteArray Data;
    bool Compressed = false;   // stored as a zlib stream (empty data is always stored raw)
    qint32 W = 0, H = 0;       // pictures only
    bool Alpha = false;
    QString PlugInDigest;      // legacy plug-ins: the SHA-256 text written behind the data
};

// One directory record as written.
struct LibraryRecord {
    QString FileName;
    quint8 FileType = ftData;
    qint32 OrigSize = 0;
    qint32 Offset = 0;
    qint32 Len = 0;
    qint32 W = 0, H = 0;       // written for pictures only
    quint8 Alpha = 0;
};

// The files' stored data placed from DataStart on, and their records.
struct LibraryLayout {
    QByteArray Data;
    std::vector<LibraryRecord> Records;
};

// These raise std::length_error when a text or size does not fit the format.
LibraryLayout LayoutLibraryFiles(const std::vector<LibraryFile>& Files, qint64 DataStart);
// The uncompressed directory: header, then the records.
QByteArray EncodeLibraryDirectory(const LibraryHeader& Header, const std::vector<LibraryRecord>& Records);
// DirLen, the compressed directory, P and the marker, for a directory placed at DirPos.
QByteArray EncodeLibraryTrailer(const QByteArray& Directory, qint64 DirPos);

class PublicationWriter {
public:
    LibraryHeader Header;
    std::vector<LibraryFile> Files;

    // The whole publication behind Player.
    QByteArray Build(const QByteArray& Player) const;
    // Writes the publication behind the player file to OutPath and makes it executable;
    // false with Error when that fails.
    bool Write(const QString& PlayerPath, const QString& OutPath, QString& Error) const;
};

// The publication text wrapped in a KRPUB2 container, profile 1: its LEGC section and the
// sections of the modern-object model (an empty one unless given).
QByteArray WrapInPubV2Container(const QByteArray& LegacyText);
QByteArray WrapInPubV2Container(const QByteArray& LegacyText, const TPubV2Model& Model);
