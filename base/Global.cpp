/*
 * Gives the runtime its shared helpers: a one-shot timer, error reporting, text and list parsing,
 * colour and font conversion, picture fitting and access to registry values. Errors take one path:
 * ReportException logs them, turns them into user text through LoadTextHook and passes that to
 * OnGlobalError if it is set. ExtractQuotedField is the tokenizer beneath both GetListItem and
 * TextToColor. The hooks and the font settings are plain globals without locking, so changing one
 * affects all later callers.
 */
#include "base/Global.h"

#include "base/Diagnostics.h"
#include "base/StringTable.h"
#include "base/VelWin.h"
#include "platform/NativePath.h"
#include "platform/RegistryStore.h"

#include <QHash>
#include <QLocale>
#include <QScopeGuard>
#include <QTimerEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>

QString CustomFontName = QStringLiteral("Arial");
qint32 CustomFontSize = 9;
TFontStyles CustomFontStyle = { fsBold };
quint8 CustomCharSet = 1;

std::function<void(const QString& Msg)> OnGlobalError;

namespace {

void LoadTextFromStringTable(qint32 Id, QString& Text)
{
    Text = LoadStringTableText(Id);
}

void DesktopMessageBeep(quint32)
{
    DefaultBeep();
}

} // namespace

// constinit makes the compiler prove that both hooks are set at compile time, so initializers of
// other globals can already call through them.
constinit TLoadTextProc LoadTextHook = &LoadTextFromStringTable;
constinit TMessageBeepProc MessageBeepHook = &DesktopMessageBeep;

QString LoadNumberedText(qint32 Id)
{
    // Starts empty, so a hook that leaves it untouched yields an empty text.
    QString text;
    LoadTextHook(Id, text);
    return text;
}

// ---- TVelTimer ----

TVelTimer::TVelTimer(QObject* AOwner)
    : QObject(AOwner)
{
}

TVelTimer::~TVelTimer()
{
    StopTimer();
}

void TVelTimer::StartTimer(qint32 Interval)
{
    // FTimerId holds one timer only. Starting again without stopping would lose the old id, and
    // that timer could no longer be killed.
    StopTimer();
    if (Interval <= 0)
        return;
    // Precise, so that a delay never ends before its interval.
    FTimerId = startTimer(Interval, Qt::PreciseTimer);
    // startTimer returns 0 on failure. FEnabled is still false at this point, so the object stays
    // in its stopped state when the exception leaves.
    if (FTimerId == 0)
        throw EOutOfResources("Not enough timers available");
    FEnabled = true;
}

void TVelTimer::StopTimer()
{
    if (!FEnabled)
        return;
    killTimer(FTimerId);
    FTimerId = 0;
    FEnabled = false;
}

void TVelTimer::Timer()
{
    // Qt timers repeat until killed, so this stop is what makes the timer one-shot. An override
    // that does not call it, or StopTimer, keeps ticking.
    StopTimer();
}

void TVelTimer::timerEvent(QTimerEvent* event)
{
    // Passes on events of other timers on this object, and ignores a tick that arrives after
    // StopTimer or belongs to an earlier start.
    if (!FEnabled || event->timerId() != FTimerId) {
        QObject::timerEvent(event);
        return;
    }
    // A failing tick is reported and the timer object keeps working.
    try {
        Timer();
    } catch (const std::exception& e) {
        ReportException(&e);
    } catch (...) {
        ReportException(nullptr);
    }
}

// ---- Text loading and errors ----

QString IoErrorText(qint32 Code)
{
    struct Entry {
        qint32 Code;
        qint32 TextId;
    };
    static constexpr Entry numbered[] = {
        { 1, 203 }, { 2, 204 }, { 3, 205 }, { 4, 206 }, { 5, 207 }, { 6, 208 }, { 8, 209 },
        { 12, 210 }, { 15, 211 }, { 16, 212 }, { 100, 213 }, { 101, 214 }, { 106, 215 },
        { 150, 216 }, { 152, 217 }, { 154, 218 }, { 156, 219 }, { 157, 220 }, { 158, 221 },
        { 159, 222 }, { 160, 223 }, { 161, 224 }, { 162, 225 }, { 10001, 226 },
    };
    switch (Code) {
    case 0:
        return QString();
    case 64:
        return QStringLiteral("The specified network name is no longer available.");
    case 1231:
        return QStringLiteral("Network unreachable.");
    default:
        break;
    }
    for (const Entry& e : numbered) {
        if (e.Code == Code)
            return LoadNumberedText(e.TextId);
    }
    // A code found in neither place gets text 227 with the number appended, so code 7 ends in "7".
    return LoadNumberedText(227) + QString::number(Code);
}

void ReportException(const std::exception* E)
{
    // Reporting is the last stop of an error: nothing may escape from here.
    try {
        // Logged first, so that a failure while loading or showing the user text does not cost the
        // log entry.
        WriteDiagnosticLine(E, QString::fromLatin1(RuntimeVersionText));
        QString text;
        // dynamic_cast of a null pointer gives null, so a null E falls through every branch: it is
        // logged but nothing is shown. The specific classes come before the general what() text,
        // and std::bad_alloc shares text 209 with error code 8.
        if (const auto* io = dynamic_cast<const EInOutError*>(E))
            text = IoErrorText(io->ErrorCode);
        else if (dynamic_cast<const std::bad_alloc*>(E))
            text = LoadNumberedText(209);
        else if (E)
            text = QString::fromUtf8(E->what());
        if (!text.isEmpty())
            ShowGlobalError(text);
    } catch (...) {
    }
}

void ShowGlobalError(const QString& Msg)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (OnGlobalError)
        OnGlobalError(Msg);
}

// ---- Comparison and text ----

bool TextEqualsNoCaseLocale(const QString& A, const QString& B)
{
    // Lengths are not compared beforehand, since upper-casing can change them: "ß" becomes "SS".
    return UpperCaseLocale(A) == UpperCaseLocale(B);
}

bool TextEqualsNoCaseAscii(const QString& A, const QString& B)
{
    // Character by character, without copies: lookups compare a name with every entry.
    if (A.size() != B.size())
        return false;
    const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c; };
    for (qsizetype i = 0; i < A.size(); ++i)
        if (upper(A[i].unicode()) != upper(B[i].unicode()))
            return false;
    return true;
}

QString UpperCaseLocale(const QString& Text)
{
    return QLocale().toUpper(Text);
}

QString UpperCaseAscii(const QString& Text)
{
    QString result = Text;
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return result;
}

bool ContainsTextNoCase(const QString& SubText, const QString& Text)
{
    // An empty SubText counts as contained in every text.
    return UpperCaseLocale(Text).contains(UpperCaseLocale(SubText));
}

QString ReplaceAllText(const QString& Text, const QString& OldText, const QString& NewText)
{
    if (OldText.isEmpty())
        return Text;
    QString result = Text;
    return result.replace(OldText, NewText, Qt::CaseSensitive);
}

void PipesToLineBreaks(QString& Text)
{
    Text.replace(u'|', QStringLiteral("\r\n"));
}

QString PilcrowsToLineBreaks(const QString& Text)
{
    if (!Text.contains(QChar(0x00B6)))
        return Text;
    // Publications repeat scripts from object to object: a text converted a moment ago
    // shares its result instead of each object holding a copy of its own.
    struct TConverted {
        QString From, To;
    };
    // A small cache of 16 slots per thread, picked by hash. Two texts that fall into the same slot
    // simply replace each other; the comparison with From keeps one from receiving the other's
    // result. An unused slot has an empty From, which cannot match here because Text holds at
    // least one pilcrow.
    thread_local std::array<TConverted, 16> recent;
    TConverted& slot = recent[qHash(Text) % recent.size()];
    if (slot.From != Text) {
        QString result = Text;
        slot = { Text, result.replace(QChar(0x00B6), QStringLiteral("\r\n")) };
    }
    return slot.To;
}

qint32 DigitsToInt(const QString& Text)
{
    // Digits from different places run together: "Page 3 of 10" gives 310. A "-" anywhere but in
    // front makes the conversion fail, so "10-20" gives 0, as does a number beyond 32 bits.
    QString kept;
    for (QChar c : Text) {
        if (c == u'-' || (c >= u'0' && c <= u'9'))
            kept += c;
    }
    bool ok = false;
    const qint32 value = kept.toInt(&ok, 10);
    return ok ? value : 0;
}

bool ExtractQuotedField(const QString& Text, qint32& Position, QChar Separator, bool IgnoreQuotes,
    QString& Field)
{
    Field.clear();
    if (Position < 0)
        Position = 0;
    const qint32 length = qint32(Text.size());
    // Position counts characters consumed, so start is the 1-based first character of the field.
    // For "a,b" the first call returns "a" with Position 2, the second "b" with Position 4, and
    // the third finds 4 beyond the length 3 and returns false. An empty text still has one empty
    // field, and so does the place after a trailing separator.
    const qint32 start = Position + 1;
    bool insideQuotes = false;
    while (Position <= length) {
        ++Position;
        if (Position > length || (Text[Position - 1] == Separator && !insideQuotes)) {
            Field = Text.mid(start - 1, Position - start);
            return true;
        }
        if (Text[Position - 1] == u'"' && !IgnoreQuotes)
            insideQuotes = !insideQuotes;
    }
    return false;
}

bool GetListItem(const QString& Text, qint32 N, QString& Item)
{
    Item.clear();
    qint32 position = 0;
    QString field;
    // Every call scans from the start of the text, so walking a long list by item number costs
    // quadratic time. Quotes have no effect here: a "|" between them still separates.
    for (qint32 i = 0; i < N; ++i) {
        if (!ExtractQuotedField(Text, position, u'|', true, field))
            return false;
    }
    Item = field;
    return true;
}

quint8 ObjInfoTypeIndex(const QString& Name)
{
    for (size_t i = 0; i < ObjInfoTypeNames.size(); ++i) {
        if (TextEqualsNoCase(Name, QLatin1StringView(ObjInfoTypeNames[i])))
            return quint8(i + 1);
    }
    // Zero is free to mean "not found" because the indices start at 1.
    return 0;
}

// ---- Fonts and colours ----

namespace {

struct FontStyleWord {
    TFontStyle Style;
    const char* Word;
};
constexpr FontStyleWord fontStyleWords[] = {
    { fsBold, "Bold" },
    { fsItalic, "Italic" },
    { fsUnderline, "Underline" },
    { fsStrikeOut, "Strikeout" },
};

struct NamedColor {
    const char* Name; // without "cl"
    qint32 Value;
};

constexpr qint32 SystemColor(quint32 index)
{
    // The sum is above the range of qint32 and wraps to a negative number: index 15 gives
    // 0xFF00000F, or -16777201. Code that compares or sorts colours must expect that.
    return qint32(0xFF000000u + index);
}

constexpr NamedColor standardColors[] = {
    { "Black", 0x000000 },
    { "Maroon", 0x000080 },
    { "Green", 0x008000 },
    { "Olive", 0x008080 },
    { "Navy", 0x800000 },
    { "Purple", 0x800080 },
    { "Teal", 0x808000 },
    { "Gray", 0x808080 },
    { "Silver", 0xC0C0C0 },
    { "Red", 0x0000FF },
    { "Lime", 0x00FF00 },
    { "Yellow", 0x00FFFF },
    { "Blue", 0xFF0000 },
    { "Fuchsia", 0xFF00FF },
    { "Aqua", 0xFFFF00 },
    { "White", 0xFFFFFF },
    { "MoneyGreen", 0xC0DCC0 },
    { "SkyBlue", 0xF0CAA6 },
    { "Cream", 0xF0FBFF },
    { "MedGray", 0xA4A0A0 },
    { "ActiveBorder", SystemColor(10) },
    { "ActiveCaption", SystemColor(2) },
    { "AppWorkSpace", SystemColor(12) },
    { "Background", SystemColor(1) },
    { "BtnFace", SystemColor(15) },
    { "BtnHighlight", SystemColor(20) },
    { "BtnShadow", SystemColor(16) },
    { "BtnText", SystemColor(18) },
    { "CaptionText", SystemColor(9) },
    { "Default", 0x20000000 },
    { "GradientActiveCaption", SystemColor(27) },
    { "GradientInactiveCaption", SystemColor(28) },
    { "GrayText", SystemColor(17) },
    { "Highlight", SystemColor(13) },
    { "HighlightText", SystemColor(14) },
    { "HotLight", SystemColor(26) },
    { "InactiveBorder", SystemColor(11) },
    { "InactiveCaption", SystemColor(3) },
    { "InactiveCaptionText", SystemColor(19) },
    { "InfoBk", SystemColor(24) },
    { "InfoText", SystemColor(23) },
    { "Menu", SystemColor(4) },
    { "MenuBar", SystemColor(30) },
    { "MenuHighlight", SystemColor(29) },
    { "MenuText", SystemColor(7) },
    { "None", 0x1FFFFFFF },
    { "ScrollBar", SystemColor(0) },
    { "3DDkShadow", SystemColor(21) },
    { "3DLight", SystemColor(22) },
    { "Window", SystemColor(5) },
    { "WindowFrame", SystemColor(6) },
    { "WindowText", SystemColor(8) },
};

} // namespace

QString FontStyleToText(TFontStyles Style)
{
    QStringList words;
    for (const FontStyleWord& w : fontStyleWords) {
        if (Style.Contains(w.Style))
            words << QString::fromLatin1(w.Word);
    }
    return words.isEmpty() ? QStringLiteral("Normal") : words.join(u'+');
}

TFontStyles TextToFontStyle(const QString& Text)
{
    // ASCII upper-casing: the keywords must be found in every locale (a Turkish "i").
    const QString upper = UpperCaseAscii(Text);
    TFontStyles styles;
    for (const FontStyleWord& w : fontStyleWords) {
        if (upper.contains(UpperCaseAscii(QString::fromLatin1(w.Word))))
            styles.Include(w.Style);
    }
    return styles;
}

TFontStyles IntToFontStyles(qint32 Value)
{
    // Keeps the four bits that have a TFontStyle member: 0x13 becomes 0x03, bold and italic.
    return TFontStyles::FromByte(quint8(Value & 0x0F));
}

TVelloraWindowProperties IntToWindowProperties(qint32 Value)
{
    return TVelloraWindowProperties::FromByte(quint8(Value & 0xFF));
}

TSplashOptions IntToSplashOptions(qint32 Value)
{
    // Only two bits have a member in TSplashOption; the rest are dropped.
    return TSplashOptions::FromByte(quint8(Value & 0x03));
}

bool TextToColor(const QString& Text, qint32& Color)
{
    // A text that starts in this range is treated as a name only. An unknown name fails at once
    // and is not tried as numbers.
    if (!Text.isEmpty() && Text[0] >= u'A' && Text[0] <= u'z') {
        for (const NamedColor& c : standardColors) {
            if (TextEqualsNoCaseAscii(Text, QLatin1StringView(c.Name))) {
                Color = c.Value;
                return true;
            }
        }
        return false;
    }
    // Parts that are absent stay 0, so "255" alone is red, while a part that is present but no
    // number fails the whole text, as does an empty text. Each part is cut to its low byte: 256
    // counts as 0 and -1 as 255. "10,20,30" gives 0x1E140A, red in the lowest byte. Fields after
    // the third are ignored.
    qint32 parts[3] = { 0, 0, 0 };
    qint32 position = 0;
    QString field;
    for (qint32& part : parts) {
        if (!ExtractQuotedField(Text, position, u',', true, field))
            break;
        bool ok = false;
        part = field.toInt(&ok, 10);
        if (!ok)
            return false;
    }
    Color = (parts[0] & 0xFF) | ((parts[1] & 0xFF) << 8) | ((parts[2] & 0xFF) << 16);
    return true;
}

QString ColorToText(qint32 Color)
{
    // Names win over numbers: 0x0000FF gives "Red", while 0x1E140A has no name and gives
    // "10,20,30". The top byte of an unnamed colour is lost in the text.
    for (const NamedColor& c : standardColors) {
        if (c.Value == Color)
            return QString::fromLatin1(c.Name);
    }
    return QStringLiteral("%1,%2,%3").arg(Color & 0xFF).arg((Color >> 8) & 0xFF).arg((Color >> 16) & 0xFF);
}

// ---- Geometry, sound, registry, command line ----

void FitProportional(qint32 MaxW, qint32 MaxH, qint32& W, qint32& H)
{
    if (W <= 0 || H <= 0)
        return;
    // Taken once from the original size. Each height is computed afresh from it, so rounding does
    // not add up while W moves step by step.
    const double ratio = double(W) / double(H);
    // Kept in floating point: a thin picture's height may lie beyond 32 bits on the way.
    const auto fit = [ratio](qint32 w) { return std::nearbyint(double(w) / ratio); };
    // Shrinks when either side is too large, otherwise grows. In a 100 by 100 box, 400 by 200
    // shrinks to 100 by 50, and 10 by 20 grows to 50 by 100, where the height stops it. Shrinking
    // ends at W = 1 even if the height is still too large.
    if (W > MaxW || fit(W) > MaxH) {
        while (W > 1 && !(W <= MaxW && fit(W) <= MaxH))
            --W;
    } else {
        // Growing stops before a step that would leave the box.
        while (W < MaxW && fit(W) < MaxH && fit(W + 1) <= MaxH)
            ++W;
    }
    // A picture thinner than one pixel in the box still gets one; a height beyond the box
    // (a picture too tall even one pixel wide) is cut to it.
    H = qint32(std::clamp(fit(W), 1.0, double(std::max(MaxH, 1))));
}

void PlaySystemSound(const QString& Name)
{
    struct Sound {
        const char* Name;
        quint32 Type;
    };
    static constexpr Sound sounds[] = {
        { "SystemAsterisk", 0x40 },
        { "SystemExclamation", 0x30 },
        { "SystemStop", 0x10 },
        { "SystemQuestion", 0x20 },
        { "SystemDefault", 0 },
    };
    // Stays in place when no name matches and then asks for the simple beep.
    quint32 type = 0xFFFFFFFF;
    for (const Sound& s : sounds) {
        if (TextEqualsNoCase(Name, QLatin1StringView(s.Name))) {
            type = s.Type;
            break;
        }
    }
    MessageBeepHook(type);
}

RegRoot RegistryRootByName(const QString& RootName)
{
    const std::optional<RegRoot> root = RegistryStore::RootFromName(RootName);
    // The root found is turned back into its full name and compared, because RootFromName alone
    // does not show whether the caller used that full name.
    if (root && TextEqualsNoCase(RegistryStore::RootName(*root), RootName))
        return *root;
    return RegRoot::CurrentUser;
}

namespace {

QString RegistryValueText(const RegValue& value)
{
    switch (value.type) {
    case RegValueType::DWord:
        // Shown as signed, so a stored 0xFFFFFFFF reads as "-1". RegistryValueToWrite parses
        // signed numbers too, which lets that text be written back unchanged.
        return QString::number(qint32(value.dword));
    case RegValueType::String:
    case RegValueType::ExpandString:
        return value.text;
    case RegValueType::Binary:
        break;
    }
    // Zero bytes are dropped and each other byte becomes the character of the same number. The
    // bytes 41 00 42 00 (hex) read as "AB", so the text does not show where the zeros were.
    QString text;
    for (char byte : value.data) {
        if (byte != 0)
            text += QChar(uchar(byte));
    }
    return text;
}

// What writing Value makes of an existing value: a DWORD and a binary value keep their type
// when the text allows it; everything else becomes a string.
RegValue RegistryValueToWrite(const std::optional<RegValue>& existing, const QString& Value)
{
    if (existing && existing->type == RegValueType::DWord) {
        if (Value.isEmpty())
            return RegValue::fromDWord(0);
        bool ok = false;
        // A text outside the signed 32-bit range, such as "4294967295", fails here like any
        // non-number and falls through to the string at the end, which changes the type of the
        // stored value.
        const qint32 number = Value.toInt(&ok, 10);
        if (ok)
            return RegValue::fromDWord(quint32(number));
    } else if (existing && existing->type == RegValueType::Binary) {
        // One zero byte stands for the empty text, and RegistryValueText reads it back as empty.
        if (Value.isEmpty())
            return RegValue::fromBinary(QByteArray(1, '\0'));
        QByteArray bytes;
        bytes.reserve(Value.size());
        // Only the low byte of each character is stored, so characters above U+00FF do not
        // survive.
        for (QChar c : Value)
            bytes += char(c.unicode() & 0xFF);
        return RegValue::fromBinary(bytes);
    }
    return RegValue::fromString(Value);
}

} // namespace

void RegistryAccess(const QString& RootName, const QString& KeyPath, QString& Value, bool Read,
    QString& ErrorText)
{
    ErrorText.clear();
    if (KeyPath.isEmpty())
        return;
    const RegRoot root = RegistryRootByName(RootName);
    // The later of the two separators cuts: "Software\App\Size" is key "Software\App" and name
    // "Size". Without a separator cut is -1, which leaves the key empty and makes the whole text
    // the name; a trailing separator leaves the name empty.
    const qsizetype cut = std::max(KeyPath.lastIndexOf(u'\\'), KeyPath.lastIndexOf(u':'));
    const QString key = cut >= 0 ? KeyPath.left(cut) : QString();
    const QString name = KeyPath.mid(cut + 1);
    // A damaged store is set aside and reported, whatever the access then gives.
    const QString notice = RegistryStore::RecoverDamagedRoot(root);
    // Runs on each way out below, early returns and the catch included. An error of the access
    // itself takes precedence over the notice.
    const auto reportDamage = qScopeGuard([&] {
        if (ErrorText.isEmpty())
            ErrorText = notice;
    });
    try {
        if (Read) {
            if (!RegistryStore::KeyExists(root, key)) {
                ErrorText = LoadNumberedText(253);
                return;
            }
            const std::optional<RegValue> stored = RegistryStore::ReadValue(root, key, name);
            // A missing value in an existing key is no error: Value becomes empty and ErrorText is
            // not set here, unlike for a missing key.
            Value = stored ? RegistryValueText(*stored) : QString();
            return;
        }
        if (!RegistryStore::CreateKey(root, key)) {
            ErrorText = LoadNumberedText(253);
            return;
        }
        // The stored value is read before writing only to learn its type, which decides how Value
        // is converted.
        const RegValue value = RegistryValueToWrite(RegistryStore::ReadValue(root, key, name), Value);
        QString error;
        if (!RegistryStore::WriteValue(root, key, name, value, &error))
            ErrorText = error;
    } catch (const std::exception& e) {
        ErrorText = QString::fromUtf8(e.what());
    }
}

QStringList ProgramArguments;

QString GetPublicationCommandLine()
{
    return GetPublicationCommandLine(ProgramArguments);
}

QString GetPublicationCommandLine(const QStringList& Arguments)
{
    if (Arguments.isEmpty())
        return QString();
    const bool separatePlayer =
        TextEqualsNoCase(NativePath::ExtractFileName(Arguments.first()), QStringLiteral("KavorinStage5.exe"));
    // Skips the program, and under the separate player's name two more arguments: for that program
    // with a, b, c, d the result is c and d. When there are too few arguments, mid gives an empty
    // list and the result is empty.
    return Arguments.mid(separatePlayer ? 3 : 1).join(u'\r');
}
