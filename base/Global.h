#pragma once
// Types shared by the main window, the publication reader and the script commands, the
// one-shot timer TVelTimer, and the small text, colour, registry and error helpers that
// nearly every part of the runtime calls. Everything here runs on the GUI thread.

#include "platform/TextCompare.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>

// ---- Enumerations (publication records and settings store these numbers) ----

enum TVelloraWindowStyles : quint8 {
    W_Standard = 0,
    W_FullScreen = 1,
    W_CustomShape = 2,
    W_FullScreenShowTaskBar = 3,
};

enum TVelloraWindowProperty : quint8 {
    WP_Title = 0,
    WP_Sizeable = 1,
    WP_Moveable = 2,
    WP_SysMenu = 3,
    WP_Minimize = 4,
    WP_Maximize = 5,
    WP_MenuBar = 6,
    WP_NoClose = 7,
};

enum TVelloraWindowOrders : quint8 {
    WO_Normal = 0,
    WO_OnTop = 1,
    WO_OnBottom = 2,
};

enum TVelloraWindowPositions : quint8 {
    WP_Centered = 0,
    WP_Top = 1,
    WP_Bottom = 2,
    WP_UpperLeft = 3,
    WP_MiddleLeft = 4,
    WP_LowerLeft = 5,
    WP_UpperRight = 6,
    WP_MiddleRight = 7,
    WP_LowerRight = 8,
    WP_OutLeft = 9,
    WP_OutLeftHidden = 10,
};

enum TShutdownSourceTypes : quint8 {
    SDS_Windows = 0,
    SDS_Vellora = 1,
    SDS_CloseBtn = 2,
};

// Kinds of file the embedded library holds; the numbers are part of the library format.
enum TFListFileType : quint8 {
    ftUnknown = 0,
    ftPub = 1,
    ftText = 2,
    ftImage = 3,
    ftSound = 4,
    ftVideo = 5,
    ftFont = 6,
    ftEXE = 7,
    ftFunction = 8,
    ftEmbedded = 9,
    ftPlugIn = 10,
    ftPlugInDependant = 11,
    ftHelp = 12,
    ftMisc = 13,
    ftBaggage = 14,
    ftData = 15,
    ftReserved = 16, // entries of this kind are ignored
    ftHTML1 = 17,
    ftHTML2 = 18,
    ftFlash = 19,
    ftModernPlugInFile = 20,
};

enum TFontStyle : quint8 {
    fsBold = 0,
    fsItalic = 1,
    fsUnderline = 2,
    fsStrikeOut = 3,
};

enum TSplashOption : quint8 {
    SO_ProgressBar = 0,
    SO_Border = 1,
};

// A set of enumeration members held in one byte: bit n is member n.
template <typename E>
class TByteSet {
public:
    constexpr TByteSet() = default;
    constexpr TByteSet(std::initializer_list<E> members)
    {
        for (E m : members)
            Include(m);
    }
    static constexpr TByteSet FromByte(quint8 bits)
    {
        TByteSet s;
        s.m_bits = bits;
        return s;
    }
    constexpr quint8 ToByte() const { return m_bits; }
    constexpr bool Contains(E m) const { return (m_bits >> quint8(m)) & 1u; }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr TByteSet& Include(E m)
    {
        m_bits = quint8(m_bits | (1u << quint8(m)));
        return *this;
    }
    constexpr TByteSet& Exclude(E m)
    {
        m_bits = quint8(m_bits & ~(1u << quint8(m)));
        return *this;
    }
    constexpr bool operator==(const TByteSet&) const = default;

private:
    quint8 m_bits = 0;
};

using TVelloraWindowProperties = TByteSet<TVelloraWindowProperty>;
using TFontStyles = TByteSet<TFontStyle>;
using TSplashOptions = TByteSet<TSplashOption>;

// ---- Records ----

// The touch-exit state of a window that closes on a key, a click or a mouse movement.
struct TouchExit_Rec {
    bool Active = false;
    bool RectSet = false; // MouseRect has been recorded
    QRect MouseRect;      // movement inside it is ignored
};

// One point of a polyline kept as a doubly linked list; whoever builds the list frees it.
struct Poly_Rec;
using Poly_Ptr = Poly_Rec*;
struct Poly_Rec {
    QPoint Pt;
    Poly_Ptr Prev = nullptr; // nullptr at the head
    Poly_Ptr Next = nullptr; // nullptr at the tail
};

// The slide show of the main window.
struct TSlideShowRec {
    QStringList Pages;
    qint32 PageIndex = 0;
    QString Subroutine;
    quint8 Options = 0; // option flags the end subroutine runs with
    bool Loop = false;
    bool Running = false;
};
using PSlideShowRec = TSlideShowRec*;

// The publication's replacements for interface texts; element i comes from keyword id 800 + i.
using LanguageElementArray = std::array<QString, 35>;

// ---- Typed constants ----

// The publication keys of the language elements, in element order.
inline constexpr std::array<const char*, 35> LanguageElementNames = {
    "L_OK", "L_CANCEL", "L_YES", "L_NO", "L_CLOSE", "L_ERRORTITLE", "L_FINDTITLE",
    "L_FINDPROMPT", "L_FINDFIRST", "L_FINDNEXT", "L_FINDERROR", "L_PWORDTITLE", "L_PWORDMSG",
    "L_PWORDPROMPT", "L_PWORDERROR", "L_MEDIAERROR", "L_INTERNETERROR", "L_ABORTFUNCTION",
    "L_EXTRACTERROR", "L_INSTDIRPROMPT", "L_INSTFOLDERPROMPT", "L_INSTRUNPROMPT",
    "L_INSTDISKPROMPT", "L_INSTDISKERROR", "L_INSTGENERROR", "L_INSTEXITPROMPT",
    "L_INSTWINTITLE", "L_INSTPROGTITLE", "L_INSTSUBTITLE", "L_SENDEMAIL", "L_MAILSERVER",
    "L_COPY", "L_SELECTALL", "L_DONWLOADFILE", "L_PLEASEWAIT",
};

// What a dialog's buttons read when the publication sets no text of its own for them: the
// first four language elements (L_OK, L_CANCEL, L_YES, L_NO). Without them a dialog would have
// no button to close it.
inline constexpr std::array<const char*, 4> DefaultButtonTexts = { "OK", "Cancel", "Yes", "No" };

// The GetObjectInfo keywords: keyword index i (1 to 26) is ObjInfoTypeNames[i - 1].
inline constexpr std::array<const char*, 26> ObjInfoTypeNames = {
    "Visible", "Enabled", "Left", "Top", "Width", "Height", "FileName", "SelectedText",
    "CursorPosition", "ImageWidth", "ImageHeight", "MediaLength", "Caption", "AbsLeft",
    "AbsTop", "FillColor", "FillStyle", "FillTransparent", "LineColor", "LineStyle",
    "LineWidth", "FontColor", "FontName", "FontSize", "FontStyle", "FontCharSet",
};

// How a Boolean is reported as text: BoolText[false] and BoolText[true].
inline constexpr std::array<const char*, 2> BoolText = { "False", "True" };

// The runtime version written to the diagnostic log.
inline constexpr const char* RuntimeVersionText = "26.9.30";

// ---- Global variables ----

// The interface font of the runtime's own dialogs and pop-up windows; the publication
// overwrites these while it is read.
extern QString CustomFontName;     // "Arial"
extern qint32 CustomFontSize;      // 9 points
extern TFontStyles CustomFontStyle; // bold
extern quint8 CustomCharSet;       // 1, the default character set

// Shows an error message in the main window; empty until the main window installs it.
extern std::function<void(const QString& Msg)> OnGlobalError;

// Fetches numbered user text Id into Text (empty when there is none). Every numbered text
// goes through it; it starts as the loader over the compiled-in string table, so it is
// usable before main.
using TLoadTextProc = void (*)(qint32 Id, QString& Text);
extern TLoadTextProc LoadTextHook;
// The text LoadTextHook gives for Id.
QString LoadNumberedText(qint32 Id);

// Operating-system flags. The player stands where a current NT system would: the
// Windows 2000, XP and Vista generations of behaviour apply, the Windows 95 and exact-XP
// special cases do not.
inline constexpr bool IsWin2000OrLater = true; // modern system: command shell, not COMMAND.COM
inline constexpr bool IsWin95 = false;         // never a 9x system
inline constexpr bool IsVistaOrLater = true;   // current system generation
inline constexpr bool IsXPOrLater = true;      // invariant-locale comparisons, themed cursors
inline constexpr bool IsWinXP = false;         // not exactly XP

// ---- Exceptions ----

// The platform's out-of-resources error (raised when no timer can be had).
class EOutOfResources : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- One-shot timer ----

// Enabled turns true when started and false at the first tick. Ticks arrive through the
// GUI thread's event queue, so it must be created and used there.
class TVelTimer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled)

public:
    explicit TVelTimer(QObject* AOwner = nullptr);
    ~TVelTimer() override;

    bool Enabled() const { return FEnabled; }
    // Stops first; an Interval of zero or less leaves it stopped. Raises EOutOfResources
    // ("Not enough timers available") when no timer can be had.
    void StartTimer(qint32 Interval);
    void StopTimer();

protected:
    // The tick; this class stops the timer.
    virtual void Timer();
    void timerEvent(QTimerEvent* event) override;

private:
    int FTimerId = 0;
    bool FEnabled = false;
};

// ---- Text loading and errors ----

// The user text for a Windows, run-time file or system error code; empty for 0.
QString IoErrorText(qint32 Code);
// Logs a caught exception (nullptr when there is no exception object), turns it into a
// user text and shows that through ShowGlobalError. Never raises.
void ReportException(const std::exception* E);
// Calls OnGlobalError with Msg when one is installed.
void ShowGlobalError(const QString& Msg);

// ---- Comparison and text ----
// One helper per kind of comparison without regard to case.

// TextEqualsNoCase (platform/TextCompare.h) is the name comparison of the whole runtime.
// Whole texts equal after upper-casing with the user's locale (page names).
bool TextEqualsNoCaseLocale(const QString& A, const QString& B);
// Whole texts equal with only the letters A to Z folded.
bool TextEqualsNoCaseAscii(const QString& A, const QString& B);
// Upper-cased with the user's locale.
QString UpperCaseLocale(const QString& Text);
// Only a to z upper-cased.
QString UpperCaseAscii(const QString& Text);

// SubText occurs in Text after both are upper-cased with the user's locale.
bool ContainsTextNoCase(const QString& SubText, const QString& Text);
// Every occurrence of OldText replaced, left to right, case-sensitive; replaced text is not
// scanned again; an empty OldText leaves Text as it is.
QString ReplaceAllText(const QString& Text, const QString& OldText, const QString& NewText);
// Every "|" becomes CR LF.
void PipesToLineBreaks(QString& Text);
// Every pilcrow (U+00B6) becomes CR LF.
QString PilcrowsToLineBreaks(const QString& Text);
// Only "-" and the digits kept, then read as an integer; 0 when that is not one.
qint32 DigitsToInt(const QString& Text);
// The field tokenizer of every separator-delimited list. Position starts at 0 and is left
// on the separator (or one past the end) for the next call; false once no field is left.
// Quotes protect separators unless IgnoreQuotes, and are never removed.
bool ExtractQuotedField(const QString& Text, qint32& Position, QChar Separator, bool IgnoreQuotes,
    QString& Field);
// Item N (from 1) of a "|" list; false with an empty Item when there are fewer items.
// N of 0 or less gives true and an empty Item.
bool GetListItem(const QString& Text, qint32 N, QString& Item);
// The index (1 to 26) of Name in ObjInfoTypeNames; 0 when it is none of them.
quint8 ObjInfoTypeIndex(const QString& Name);

// ---- Fonts and colours ----

// "Bold", "Italic", "Underline", "Strikeout" of the members present, joined by "+";
// "Normal" for the empty set.
QString FontStyleToText(TFontStyles Style);
// Each of BOLD, ITALIC, UNDERLINE, STRIKEOUT found anywhere in the text adds its member.
TFontStyles TextToFontStyle(const QString& Text);
TFontStyles IntToFontStyles(qint32 Value);
TVelloraWindowProperties IntToWindowProperties(qint32 Value);
TSplashOptions IntToSplashOptions(qint32 Value);

// Colours are 0x00BBGGRR; system element colours 0xFF000000 + the system colour index.
using TColor = quint32;
// No colour: nothing is transparent.
constexpr TColor clNone = 0x1FFFFFFF;
// The platform's default colour: stands for a bitmap's own transparent colour.
constexpr TColor clDefault = 0x20000000;
// A colour name ("Red", "BtnFace"...) or "R,G,B" in decimal; false leaves Color as it was.
bool TextToColor(const QString& Text, qint32& Color);
// The colour's name without "cl", else "R,G,B".
QString ColorToText(qint32 Color);

// ---- Geometry, sound, registry, command line ----

// Fits W by H into MaxW by MaxH keeping the ratio W / H, one pixel of W per step. The result
// is never larger than the box and never thinner than one pixel (a box without area gives
// 1 by 1). A size without area is left as it is.
void FitProportional(qint32 MaxW, qint32 MaxH, qint32& W, qint32& H);

// Plays a message-beep type (0x40 information, 0x30 warning, 0x10 error, 0x20 question,
// 0 default, 0xFFFFFFFF simple beep). The desktop has one beep for all of them; tests
// replace the hook to see which type was asked.
using TMessageBeepProc = void (*)(quint32 Type);
extern TMessageBeepProc MessageBeepHook;
// "SystemAsterisk", "SystemExclamation", "SystemStop", "SystemQuestion", "SystemDefault"
// (case ignored) play their sound; any other name the simple beep.
void PlaySystemSound(const QString& Name);

enum class RegRoot;
// The root a script names by its full name (case ignored); an abbreviation such as HKLM, like
// any other text, means the current user.
RegRoot RegistryRootByName(const QString& RootName);

// Reads or writes one registry value: RootName chooses the root, KeyPath is the key and
// the value name after its last "\" (or ":"). Reports failures in ErrorText (empty on
// success) and never raises; an empty KeyPath does nothing.
void RegistryAccess(const QString& RootName, const QString& KeyPath, QString& Value, bool Read,
    QString& ErrorText);

// The process's arguments as main received them, the program first. The application object
// is made from the program's name alone, so these are the only whole copy.
extern QStringList ProgramArguments;

// The command-line parameters the publication sees (ProgramArguments), joined with CR: from
// the first, or from the third under the separate player's name "KavorinStage5.exe".
QString GetPublicationCommandLine();
// The same over an explicit argument list whose first element is the program.
QString GetPublicationCommandLine(const QStringList& Arguments);
