#pragma once
// Helpers of the file commands: script file names resolved against the publication's
// executable, file masks and folder listings, and text files read and rewritten so that
// a file keeps the encoding and line-break style it already has. GUI thread only.
//
// Names may be written for Windows ("data\notes.txt", "C:\x.txt"); they stay in that form
// here and are translated to Linux paths at the edge (NativePath::ToNative).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class QIODevice;

// How a text file is stored: 0 ANSI, 1 UTF-8, 2 UTF-8 with mark EF BB BF, 3 UTF-16 LE with
// mark FF FE, 4 UTF-16 BE with mark FE FF.
using TEncodingCode = quint8;

// A text-file failure with its user text ("Text file is too large.", "Cannot write file...").
class ETextFileError : public std::runtime_error {
public:
    explicit ETextFileError(const QString& Message);
};

// ---- Seams ----

// The executable scripts' names are resolved against; empty: the main window's EXEName,
// else the running executable. Tests put in their own.
extern std::function<QString()> PubExeNameHook;
QString PubExeName();
// The folder holding the printer and serial ports (LPT1..4 are lp0..3, COM1..4 are
// ttyS0..3 in it): "/dev/" unless a test points it elsewhere.
extern QString DeviceFolder;

// ---- Name parts ----
// The folder of a name ends at its last "\", "/" or ":".

QString PathFolderPart(const QString& Name);  // up to and including that character
QString PathNamePart(const QString& Name);    // after it
QString PathExtPart(const QString& Name);     // from the last "." of the name part; "" without one
// "C:" or "\\server\share"; "" otherwise.
QString PathDrivePart(const QString& Name);
// Name with its extension replaced by Ext (which carries its own dot; "" removes it).
QString PathChangeExt(const QString& Name, const QString& Ext);

// The pseudo-folder of names inside the embedded library.
inline QString EmbeddedFolder() { return QStringLiteral("embedded:\\\\\\"); }

// ---- Path helpers ----

// True when Text is empty, begins with "!", or holds "[" or "]".
bool IsNotPlainPath(const QString& Text);
// Linux has no path-length limit and no "\\?\" syntax: a long path is used as it stands,
// and a name a script wrote in the extended-length form loses its prefix ("\\?\C:\x" is
// "C:\x", "\\?\UNC\srv\x" is "\\srv\x"), so the system never sees the prefix.
QString ToExtendedLengthPath(const QString& Path);
// The path a script's file name stands for: a bare name lies in the executable's folder,
// a name with a folder but no drive lies on the executable's drive (the root here).
QString ResolvePubPath(const QString& FileName);
// Completes the folders (and a missing destination name) of a copy's two names.
void ResolveCopyPaths(QString& Source, QString& Dest, const QString& DefaultDestFolder, bool NoExeFolder);
// "*", "?" and "[a-z]"/"[!a-z]" sets, without regard to case; "name.*" also matches "name".
// An empty or malformed mask matches nothing.
bool MatchesFileMask(const QString& FileName, const QString& Mask);
// The names of Folder's files and/or sub-folders (without "." and ".."), in the order the
// system lists them; the current folder for an empty Folder. 0, 3 for a missing folder, 5.
int FolderEntries(const QString& Folder, bool Files, bool Folders, QStringList& Names);
// The files (not folders) of PathInFolder's folder matching any of the "|"-separated masks,
// joined by CR, in the order the system lists them.
QString FileListText(const QString& PathInFolder, const QString& Masks);

// ---- Test run file map (name=path entries) ----

// The path mapped to Name (compared without regard to case); false when the map has none.
bool TestMapLookup(const QString& Name, QString& Path);
// The folder of a mapped path: "[PubDir]" replaced by the variable PubDir, other brackets dropped.
QString TestMapFolder(const QString& MappedPath);

// ---- Text files ----

TEncodingCode DetectTextEncoding(const QByteArray& Bytes);
QString DecodeTextBytes(const QByteArray& Bytes);
// Code 0 falls back to 2 when the text holds a character ANSI cannot.
QByteArray EncodeTextBytes(const QString& Text, TEncodingCode Encoding);
// CR LF, LF or CR: whichever comes first (CR LF for a text without breaks).
QString DetectLineBreak(const QString& Text);
bool EndsWithLineBreak(const QString& Text);
// The lines of a text; CR LF, LF and CR each end a line, a last line without break counts.
QStringList SplitTextLines(const QString& Text);

// The whole stream from its start. These raise ETextFileError for above 2 GiB.
QString ReadTextStream(QIODevice& Stream);
QString ReadTextStreamEncoded(QIODevice& Stream, TEncodingCode& Encoding);
// Raises ETextFileError when the file cannot be opened or read, or is no ordinary file
// (a device or a pipe, whose reading may never end).
QString ReadTextFile(const QString& FileName);
// Writes a temporary file beside FileName and renames it over the old one, so a failed
// write keeps the old file. A file that cannot be created is tried again every 250 ms, 11
// attempts in all; then, or at once when writing fails, raises "Cannot write file "FileName".".
void SaveTextFile(const QString& FileName, const QString& Text, TEncodingCode Encoding);

enum TLineOp : quint8 { LO_Replace = 0, LO_Insert = 1, LO_Delete = 2 };
// FileName is already resolved. LineNum -1 replaces the whole text, a line number acts on
// that line (padding with empty lines), any other number appends. Raises on failure.
void UpdateTextFileLines(const QString& FileName, qint32 LineNum, const QString& Text, bool PipesToBreaks,
    quint8 Op);

// The user text of a caught failure: the IoErrorText of a file error code, else the message.
QString ExceptionText(const std::exception& E);

// ---- Command-level helpers (each sets or clears LastError) ----

// LastError cleared for 0, else the IoErrorText of the Windows error code.
void SetLastErrorCode(int Code);

void EraseFileCommand(const QString& FileName);
void CopyFileCommand(const QString& Source, const QString& Dest);
void ExtractFileCommand(const QString& EmbeddedName, const QString& Dest);
qint32 TextFileLineCount(const QString& FileName);
QString ReadTextFileLine(const QString& FileName, qint32 LineNum);
void WriteTextFileLine(const QString& FileName, qint32 LineNum, const QString& Text, bool PipesToBreaks,
    quint8 Op);
void FileToVarCommand(const QString& FileName, const QString& VarName);
