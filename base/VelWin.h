#pragma once
// Small system, file, number and drawing routines shared by the shell, the script
// commands and the page objects. File routines report Windows error codes (0 success,
// 2 file not found, 3 path not found, 5 access denied, 10003 copy onto itself); paths may
// be written for Windows and are translated at the edge to the file system.

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include <stdexcept>

class QPainter;
class QRect;
class QWidget;

// The file input/output error, carrying a Windows error code.
class EInOutError : public std::runtime_error {
public:
    EInOutError(int errorCode, const QString& message);
    int ErrorCode;
};

// A registry value that cannot be read as asked (such as a number read as text).
class ERegistryException : public std::runtime_error {
public:
    explicit ERegistryException(const QString& message);
};

// The result codes of the file routines.
namespace WinError {
constexpr int Success = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int AccessDenied = 5;
constexpr int SameFile = 10003; // source and destination are the same file
} // namespace WinError

enum TGradientAngles : quint8 {
    G_Horz = 0, // the colour changes from left to right
    G_Vert = 1, // from top to bottom
};

// ---- Sound and timing ----

// Where beeps and tones go. The system's own output beeps through the desktop; tests
// install a fake that records what was asked.
class TVelSoundOutput {
public:
    virtual ~TVelSoundOutput() = default;
    virtual void Beep() = 0;
    virtual void Tone(quint16 Frequency, quint32 Milliseconds) = 0;
};

// Installs Output (nullptr: the system's own) and returns the one installed before
// (nullptr when that was the system's own).
TVelSoundOutput* SetSoundOutput(TVelSoundOutput* Output);

void DefaultBeep();
// A tone of 150 ms. The desktop has no tone generator, so the system's own output gives
// the desktop beep and waits the tone's length.
void BeepTone(quint16 Frequency);
// Waits, in 1 ms sleeps on a monotonic clock, until Milliseconds have passed; processes
// no events. DelayMs(0) still sleeps once.
void DelayMs(quint32 Milliseconds);

// ---- Windows and icons ----

// Raises the window holding Wnd and makes it the active window, unless it is already.
void ForceForegroundWindow(QWidget* Wnd);
// The window handle a script is given for Wnd: a stable number of its own, since page
// objects have no native windows; 0 for none.
quint32 SyntheticWindowHandle(const QObject* Wnd);
// The first picture of a file the picture readers understand (an icon file, a PNG...);
// a null icon for any other file. Program files carry no icons on this system.
QIcon GetFileSmallIcon(const QString& FileName);

// ---- Numbers and text ----

int IntMin(int A, int B);
int IntMax(int A, int B);
// B when either value is not a number.
double FloatMin(double A, double B);
double FloatMax(double A, double B);
// "1,234,567".
QString IntToStrGrouped(qint64 Value);
// Reads "1,5", "1.5" and "12 kg" alike: "," and "." both count as the decimal separator,
// other characters are dropped; 0 when no number remains.
double StrToFloatLenient(const QString& Text);
// The digits of the absolute value padded with "0" to Width characters, the sign taking
// the place of the first pad: -5 at width 3 is "-05". Digits are never dropped: -123 at
// width 3 is "-123".
QString IntToStrZeroPad(int Value, int Width);
// Without leading and trailing blanks (character 32 only).
QString TrimSpaces(const QString& Text);
// The N-th token (from 1); tokens are separated by runs of blanks, commas and semicolons
// outside double quotes, and the quotes are dropped. Default when it is empty or missing.
QString GetNthToken(const QString& Text, int N, const QString& Default);

// ---- Files and folders ----

bool HasWildcards(const QString& Text);
// Name when Dir is empty; Dir + Name when Dir ends with "\" or "/"; else Dir + "/" + Name.
QString JoinPath(const QString& Dir, const QString& Name);
// Erases the file; throws EInOutError with the Windows code when that fails.
void DeleteFileRetry(const QString& FileName);
// The same, reporting the code (0 on success) instead of throwing. A read-only file needs
// no attribute reset before the retry here: erasing ignores the file's own permissions.
int DeleteFileRetry(const QString& FileName, bool ResetReadOnly);
// Renames or moves a file or folder; an existing NewName is never replaced. 0, or 5 on
// any failure.
int MoveFileCode(const QString& OldName, const QString& NewName);
// Creates the folder and its missing parents unless it exists: 0, or 3 when Dir is empty
// or creating fails.
int ForceDirectoriesCode(const QString& Dir);
// True when the first character is a drive letter. Every drive letter maps to the root
// folder, so every letter names an existing drive.
bool DriveExists(const QString& Path);
// True for an existing folder. A path with wildcards tests its folder part; a drive ("C:",
// "C:\") tests the drive.
bool DirectoryExistsEx(const QString& Path);
// True when the name (wildcards allowed in the last part) finds an entry that is not a folder.
bool FileExistsPlain(const QString& FileName);
// The search code (0 when found); Size is the entry's size (0 for a folder), -1 when not found.
int GetFileSize64(const QString& Path, qint64& Size);
// True when found; DosDateTime is the last-write time in the packed DOS form (local time,
// 2-second steps), 0 when not found or outside the years the form holds (1980 to 2107).
bool GetFileDate(const QString& Path, quint32& DosDateTime);
// Copies Source to Dest, giving Dest the source's last-write time in DOS form. The result
// is the search code for a missing Source, 10003 when both name the same file (also by
// another name: a link, a relative spelling, a letter case that finds the file), 5 for any failure of
// the copy (which leaves Dest as it was), 0 on success.
int CopyFileWithDate(const QString& Source, const QString& Dest);
// Creates a new empty file in Dir named after the current DOS date and time plus a
// counter ("5A2C4F11.Ext") and returns True with FileName (Dir joined with the name).
bool CreateUniqueTempFile(const QString& Dir, const QString& Ext, QString& FileName);
// Program files of this system carry no version resource: always empty.
QString GetFileVersionText(const QString& FileName);
// The text value Name of Key under HKEY_LOCAL_MACHINE; empty when the key or the value is
// missing. Throws ERegistryException for a value that is not text.
QString ReadHKLMString(const QString& Key, const QString& Name);

// ---- Drawing ----

// A colour as 0x00BBGGRR with system colours (0xFF0000nn) resolved to the desktop's
// current colours.
int ColorToRGB(int Color);
// Fills Rect with a gradient from FromColor to ToColor, one pixel line at a time.
void GradientFill(QPainter& Canvas, const QRect& Rect, int FromColor, int ToColor,
    TGradientAngles Direction);

// ---- Shell folder lookup ----

// The shell's folder lookup SHGetFolderPathA (window, folder id, token, flags, a buffer of
// 260 characters). There is no shell folder library here, so it stays unbound (nullptr)
// and callers use their own fallbacks.
using TSHGetFolderPathProc = int (*)(void* Wnd, int Folder, void* Token, quint32 Flags, char* Path);
extern TSHGetFolderPathProc SHGetFolderPathProc;

// ---- Image control ----

// The image control of the runtime's own forms.
class TVelloraImage : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool Tile READ Tile WRITE SetTile)
    Q_PROPERTY(QString LoResResource READ LoResResource WRITE SetLoResResource)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

public:
    explicit TVelloraImage(QWidget* parent = nullptr);

    bool Tile() const { return FTile; }
    // Stores the value; switching it on switches AutoSize off. The picture is not repeated.
    void SetTile(bool Value);
    // The name of a picture among the program's resources, used on screens of 256 colours or fewer.
    QString LoResResource() const { return FLoResResource; }
    void SetLoResResource(const QString& Value) { FLoResResource = Value; }
    // When on, the control takes the size of its picture.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);

    void SetPicture(const QPixmap& Picture);
    // Called once the control's properties are set: on a screen of 256 colours or fewer
    // the picture becomes the LoResResource picture, when there is one.
    void Loaded();

private:
    bool FTile = false;
    bool FAutoSize = false;
    QString FLoResResource;
};
