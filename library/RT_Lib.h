#pragma once
// The embedded file library behind the executable: its header values, its entries, and the
// services that hand entry data to the rest of the runtime (streams, texts, extracted files,
// fonts, cursors, icons, window regions).

#include "base/Global.h" // TFListFileType

#include <QByteArray>
#include <QCursor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QIODevice>
#include <QRegion>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QBuffer;

// One entry of the library.
struct LibRec {
    QString OrigName;             // name in the directory; never changes
    QString FileName;             // OrigName, or the extracted copy's path once extracted for use
    TFListFileType FileType = ftUnknown;
    qint32 OrigSize = 0;          // > 0: the data is a zlib stream inflating to OrigSize bytes
    qint32 Offset = 0;            // absolute file offset of the stored data
    qint32 Len = 0;               // stored bytes
    qint32 W = 0, H = 0;          // pictures only
    bool Alpha = false;           // pictures only
    bool Extracted = false;       // this run wrote a copy into the extraction folder
    QString ExtractedPath;        // the file this run wrote (what close and delete remove)
    int FontId = -1;              // application font id while a font entry is registered
};
using LibPtr = LibRec*;

// Raised by the library readers on short or inconsistent data.
class ELibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Header values (kept while the library is closed) ----
extern quint8 RunMode;             // 0 normal run; 1 single-page test run; 2 test run
extern qint32 StartPage;           // 1 unless a test run starts at a given page
extern QString DebugLinkParam;
extern QString TestFunctionFolder;
extern QString TestFileFolder;
extern QString TestIconFile;
extern quint8 PubKind;             // 0 window, 1 screen saver, 2 tray
extern bool SingleInstanceFlag;    // the header's single-instance byte was 1
extern QString SplashFile;
extern quint8 SplashFlags;         // bit 0 progress bar, bit 1 border; 3 until a header sets it
extern QString PreviewPicture;
extern bool DebuggerActive;        // RunMode != 0 after reading; the main window may clear it
extern bool HidePublicationEntry;  // while set, lookups by FileName never return RUNTIME.PUB

// The display mode a window publication's header asks for.
struct DisplayModeRequest {
    bool Present = false;
    qint32 Width = 0;
    qint32 Height = 0;
    quint8 Bits = 0;
};
extern DisplayModeRequest RequestedDisplayMode;

// Called while opening when the header marks a single-instance publication. The main window
// sets it (and leaves it empty while loading another publication into the running window);
// true means another instance took over the command line and this one is to end.
extern std::function<bool()> SingleInstanceHandOver;
// What the hand-over answered during the last open.
extern bool SingleInstanceHandedOver;

// ---- Opening and closing ----
// 0 on success, 100 on any failure; LibraryErrorText() then says what went wrong.
int OpenLibrary(const QString& FileName);
// Frees the library; removes fonts and the publication's cursors; deletes extracted files when
// DeleteExtracted is true and the extraction settings ask for it; restores the display mode.
void CloseLibrary(bool DeleteExtracted);
bool LibraryOpen();
// The reason of the last failed open ("" after a successful one).
QString LibraryErrorText();
// The open file stream on the library's file (nullptr while closed). Entry reads move its position.
QIODevice* LibraryFileStream();
// The entries in list order: last directory entry first.
std::vector<LibPtr> LibraryEntries();

// Distance from the end of the file at which the 7-byte end marker starts; -1 when the marker
// is not within the last 10,000 bytes.
qint64 FindLibraryTrailer(QIODevice& File);

// Entry whose FileName equals Name without regard to case, retried with every "/" read as "\";
// the last of several entries with the same name wins; nullptr when none (and for RUNTIME.PUB
// while HidePublicationEntry is set). The second form compares OrigName instead.
LibPtr FindLibraryFile(const QString& Name);
LibPtr FindLibraryFileByOrigName(const QString& Name);

// Readers of library fields; raise ELibraryError when the stream ends early.
QString ReadLibString(QIODevice& Stream); // u16 byte count, then ANSI text
qint32 ReadLibInt32(QIODevice& Stream);
quint8 ReadLibByte(QIODevice& Stream);

// ---- Display mode ----
struct DisplayMode {
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 Bits = 0;
    qint32 Refresh = 0;
};
// The first mode with that size and depth (and refresh when not 0), trying Bits, Bits-8, ... while
// above 0; nullptr when none matches.
const DisplayMode* FindDisplayMode(const std::vector<DisplayMode>& Modes, qint32 Width, qint32 Height,
    qint32 Bits, qint32 Refresh);
// The X server offers only its current mode: a request for any other mode leaves the display as
// it is. The request and the saved mode are recorded.
void ChangeDisplayMode(qint32 Width, qint32 Height, qint32 Bits, bool ShowBlankForm, qint32 Refresh);
extern bool DisplayChanged;
extern DisplayMode SavedDisplayMode;

// ---- Extraction folder ----
// ExtractedFileOp bits.
constexpr quint8 EXTRACT_EXEFOLDER = 1;
constexpr quint8 EXTRACT_WINDOWSFOLDER = 2;
constexpr quint8 EXTRACT_TEMPFOLDER = 4;
constexpr quint8 EXTRACT_CUSTOMFOLDER = 8;
constexpr quint8 EXTRACT_HIDDEN = 64;
constexpr quint8 EXTRACT_DELETEATCLOSE = 128;

struct ExtractionFolderChoice {
    QString Folder;       // ends with "/"
    bool Created = false; // the custom folder did not exist and was created
};
// The folder by the ExtractedFileOp bits (Windows folder, temporary folder, the executable's
// folder, the custom ExtractedFileDir); the temporary folder is a private per-user folder.
ExtractionFolderChoice ChooseExtractionFolder(quint8 ExtractedFileOp, const QString& ExtractedFileDir,
    const QString& ExeName, const QString& WindowsDir);
// What extraction and closing use: the main window hands its settings over once chosen.
void SetLibraryExtraction(quint8 ExtractedFileOp, const QString& ExtractedFileDir);

// ---- File services ----
// Copies the entry's data (inflated when compressed) into Dest; true when exactly the expected
// number of bytes arrived. Raises on stream errors.
bool CopyLibraryEntry(QIODevice& Dest, const LibRec& Rec, qint64& Copied);
// 0 success, 1 no such entry, 2 copy failed or incomplete (Data left empty).
int LibraryFileToStream(const QString& Name, QByteArray& Data);
// The same data in a shared, memory-based stream rewound to its start (freed with its last
// reference); Size is the number of bytes copied (0 and no stream on failure).
int LibraryFileToIStream(const QString& Name, std::shared_ptr<QBuffer>& Strm, qint64& Size);
// Lines of a text entry; the encoding comes from its byte-order mark (UTF-8, UTF-16), else ANSI.
int LoadLibraryText(const QString& Name, QStringList& Target);
// Stored (not inflated) bytes from Offset into the entry: at most Count and never past Len.
// The count read; 0 when Offset is beyond Len; -2 no such entry; -100 on a read error.
qint64 ReadLibraryFileBytes(const QString& Name, qint64 Offset, char* Buffer, qint64 Count);
// FileName of the first entry (from the list's head) whose FileName is ":" + Name or whose
// file-name part is Name; Name when none.
QString ResolveLibraryFileName(const QString& Name);

// Results of the extraction services: 1 extracted (now or earlier), 2 a file on disk is used,
// 0 incomplete copy or missing file (Err 2), 100 failure.
struct LibraryFileUse {
    int Result = 0;
    QString Path;
    int Err = 0;
    QString ErrorText; // why it failed, for messages and the log
};
LibraryFileUse ExtractLibraryFile(LibRec& Rec, const QString& Ext, bool UniqueName);
LibraryFileUse GetLibraryFileForUse(const QString& FileName, bool UniqueName);
void DeleteExtractedLibraryFile(const QString& Name);

// Registers every font entry with the application until the library closes; the number registered.
int LoadEmbeddedFonts();

// Screen cursor slots the publication may replace.
constexpr int crHotSpot = 1;
constexpr int crAppCursor = 2;
constexpr int crDragCursor = 3;
constexpr int crHourGlass = -11;
// The installed cursors by slot; a slot without an entry uses the standard cursor.
QHash<int, QCursor>& ScreenCursors();
// Loads a cursor file from the library (or disk) into the slot; false when it cannot be had or read.
bool LoadLibraryCursor(const QString& Name, int CursorIndex);
// 0 when Icon became the first icon of the file; 2 when the file is unavailable or holds none.
int LoadLibraryIcon(const QString& Name, QIcon& Icon);
// Writes the entry into DestFile (replacing it); true when the copy is complete. Without an entry
// CreateEmpty makes an empty DestFile. On false, ErrorText holds the message for LastError
// (empty when an empty file was made as asked).
bool ExtractLibraryFileTo(const QString& Name, const QString& DestFile, bool CreateEmpty, QString& ErrorText);

// The region of every pixel whose colour (red in the low byte, low 24 bits) differs from
// TransparentColor; empty for a null bitmap.
QRegion BitmapToRegion(const QImage& Bitmap, quint32 TransparentColor);
