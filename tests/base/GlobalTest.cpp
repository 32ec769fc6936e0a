/*
 * Checks the shared helpers of base/Global.h, for the greater part with tables of inputs and
 * expected results whose failures print the input. Some tests replace process-wide state (the text
 * and beep hooks, the error handler, the default locale) and must put it back, or later tests
 * would run with it. Tests that log or use the registry make their UserFolders before the first
 * such call. The timer tests run a real event loop, since ticks arrive only while one is running.
 */
#include "base/Global.h"

#include "base/VelWin.h"
#include "platform/RegistryStore.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <new>
#include <optional>

using namespace testsupport;

namespace {

// Collects what reaches the main window's error box while it lives.
class ErrorBoxSpy {
public:
    // The handler keeps this object's address, so a copied or moved spy would still collect into
    // the first one.
    ErrorBoxSpy()
    {
        OnGlobalError = [this](const QString& msg) { messages << msg; };
    }
    // Clears the handler instead of restoring an earlier one: where two spies overlap, the end of
    // either leaves the other without messages.
    ~ErrorBoxSpy() { OnGlobalError = nullptr; }
    QStringList messages;
};

} // namespace

// ---- Text loading and errors ----

TEST(GlobalErrors, IoErrorTextTable)
{
    // Code 0 is no error and has no text. Codes without an entry, negative ones too, give "Unknown
    // Error #" and the number; 7 and 87 lie between known codes, so a range test would not do.
    const struct {
        qint32 code;
        const char* text;
    } cases[] = {
        { 0, "" },
        { 1, "Invalid DOS function!" },
        { 2, "File not found!" },
        { 5, "Access denied!" },
        { 8, "Not enough memory!" },
        { 16, "Cannot remove current directory." },
        { 64, "The specified network name is no longer available." },
        { 100, "Disk read error! File may be damaged." },
        { 162, "Hardware failure!" },
        { 1231, "Network unreachable." },
        { 10001, "Unable to create temporary file!" },
        { 87, "Unknown Error #87" },
        { 7, "Unknown Error #7" },
        { -3, "Unknown Error #-3" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IoErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
}

TEST(GlobalErrors, NumberedTextsGoThroughTheHook)
{
    const TLoadTextProc saved = LoadTextHook;
    // The hook answers with the number it was asked for, so the results below show which text each
    // code maps to.
    LoadTextHook = [](qint32 id, QString& text) { text = QStringLiteral("T%1 ").arg(id); };
    EXPECT_EQ(IoErrorText(2), QStringLiteral("T204 "));
    // Text 227 is the fallback; the code is appended to it as loaded, "T227 " + "99", so the blank
    // has to come from the text.
    EXPECT_EQ(IoErrorText(99), QStringLiteral("T227 99"));
    // The fixed English texts are not numbered.
    EXPECT_EQ(IoErrorText(64), QStringLiteral("The specified network name is no longer available."));
    // A failed EXPECT goes on to this line. An ASSERT above it would return early and leave the
    // hook set for later tests.
    LoadTextHook = saved;
}

TEST(GlobalErrors, ReportExceptionShowsTheUserText)
{
    UserFolders folders; // keeps the log line away from the real user folders
    // The message is "ignored" to show that the user's text comes from the code: 2 gives "File not
    // found!", and 0 gives an empty text and so no box.
    const EInOutError notFound(2, QStringLiteral("ignored"));
    const EInOutError noError(0, QStringLiteral("ignored"));
    const std::bad_alloc noMemory;
    const std::runtime_error plain("Something broke");
    const std::runtime_error empty("");
    const struct {
        const std::exception* e;
        QStringList shown;
    } cases[] = {
        { &notFound, { QStringLiteral("File not found!") } },
        { &noError, {} },
        { &noMemory, { QStringLiteral("Not enough memory!") } },
        { &plain, { QStringLiteral("Something broke") } },
        { &empty, {} },
        { nullptr, {} },
    };
    for (const auto& c : cases) {
        // A new spy for each row starts with no messages, so a row that shows nothing cannot
        // inherit the one before.
        ErrorBoxSpy spy;
        ReportException(c.e);
        EXPECT_EQ(spy.messages, c.shown) << (c.e ? c.e->what() : "nullptr");
    }
    // Without a handler nothing is shown and nothing fails.
    ReportException(&plain);
}

// ---- Comparison and text ----

TEST(GlobalText, CaseInsensitiveComparisons)
{
    const struct {
        const char* a;
        const char* b;
        bool invariant;
        bool locale;
        // Folds only A to Z, so "äbc" and "ÄBC" differ here while the other two comparisons match
        // them.
        bool ascii;
    } cases[] = {
        { "Page1", "PAGE1", true, true, true },
        { "Page1", "Page 1", false, false, false },
        { "Page1", "Page12", false, false, false },
        { "", "", true, true, true },
        { "äbc", "ÄBC", true, true, false },
    };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        EXPECT_EQ(TextEqualsNoCase(a, b), c.invariant) << c.a << " / " << c.b;
        EXPECT_EQ(TextEqualsNoCaseLocale(a, b), c.locale) << c.a << " / " << c.b;
        EXPECT_EQ(TextEqualsNoCaseAscii(a, b), c.ascii) << c.a << " / " << c.b;
    }
    // The part looked for comes first, the text to search second.
    EXPECT_TRUE(ContainsTextNoCase(QStringLiteral("loop"), QStringLiteral("PlayLOOPWait")));
    EXPECT_TRUE(ContainsTextNoCase(QStringLiteral("ä"), QStringLiteral("XÄX")));
    EXPECT_FALSE(ContainsTextNoCase(QStringLiteral("Wait"), QStringLiteral("Normal")));
}

TEST(GlobalText, ReplaceAndLineBreaks)
{
    // In "aaa" the first "aa" becomes "a" and the search goes on behind it, which leaves "a" +
    // "a". An empty old text matches nowhere and returns the text as it is.
    const struct {
        const char* text;
        const char* oldText;
        const char* newText;
        const char* result;
    } cases[] = {
        { "a|b|c", "|", "\r", "a\rb\rc" },
        { "aaa", "aa", "a", "aa" }, // left to right, not scanned again
        { "ab", "b", "bb", "abb" },
        { "xAx", "a", "b", "xAx" }, // letter case counts
        { "abc", "", "x", "abc" },
        { "", "a", "b", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAllText(QString::fromUtf8(c.text), QString::fromUtf8(c.oldText), QString::fromUtf8(c.newText)),
            QString::fromUtf8(c.result))
            << c.text;
    }
    // PipesToLineBreaks changes its argument in place, while PilcrowsToLineBreaks returns the
    // result. Each bar gives its own break, at both ends and when doubled.
    QString piped = QStringLiteral("|one||two|");
    PipesToLineBreaks(piped);
    EXPECT_EQ(piped, QStringLiteral("\r\none\r\n\r\ntwo\r\n"));
    EXPECT_EQ(PilcrowsToLineBreaks(QStringLiteral("Line 1\u00B6Line 2\u00B6")), QStringLiteral("Line 1\r\nLine 2\r\n"));
}

TEST(GlobalText, DigitsToInt)
{
    // Characters other than digits and minus signs are skipped, even between digits: "1 000" is
    // 1000. A minus sign stays, so "1-2" is no number and gives 0, as does a value one past the
    // 32-bit maximum.
    const struct {
        const char* text;
        qint32 value;
    } cases[] = {
        { "12px", 12 }, { "-7", -7 }, { "1-2", 0 }, { "abc", 0 }, { "", 0 }, { "1 000", 1000 },
        { "50%", 50 }, { "2147483647", 2147483647 }, { "2147483648", 0 }, { "--5", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DigitsToInt(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(GlobalText, ExtractQuotedFieldSequences)
{
    const struct {
        const char* text;
        char separator;
        bool ignoreQuotes;
        QStringList fields;
    } cases[] = {
        { "a||b", '|', true, { "a", "", "b" } },
        { "", '|', true, { "" } },
        { "a|", '|', true, { "a", "" } },
        { "|", '|', true, { "", "" } },
        { "10,20,30", ',', true, { "10", "20", "30" } },
        { "\"x|y\"|z", '|', false, { "\"x|y\"", "z" } }, // quotes protect and stay
        { "\"x|y\"|z", '|', true, { "\"x", "y\"", "z" } },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // The position carries the state from call to call and has to start at 0 for each text.
        qint32 position = 0;
        // The stale text shows that the function empties the field when it finds no more.
        QString field = QStringLiteral("stale");
        QStringList got;
        while (ExtractQuotedField(text, position, QChar(c.separator), c.ignoreQuotes, field))
            got << field;
        EXPECT_EQ(got, c.fields) << c.text;
        EXPECT_TRUE(field.isEmpty()) << c.text;
        // The end is one past the size, which tells a last empty field from no field. With "a|"
        // the first call stops at 2, the size, so a second still yields ""; it moves to 3, and the
        // third returns false.
        EXPECT_EQ(position, text.size() + 1) << c.text;
    }
}

TEST(GlobalText, GetListItem)
{
    // Items count from 1. A number below 1 is reported as found but empty, and only one past the
    // last item returns false; the item is overwritten either way.
    const struct {
        const char* text;
        qint32 n;
        bool found;
        const char* item;
    } cases[] = {
        { "x|y", 1, true, "x" },
        { "x|y", 2, true, "y" },
        { "x|y", 3, false, "" },
        { "x|y", 0, true, "" },
        { "x|y", -1, true, "" },
        { "", 1, true, "" },
        { "a||c", 2, true, "" },
        { "a|\"b|c\"", 3, true, "c\"" }, // quotes do not protect "|"
    };
    for (const auto& c : cases) {
        QString item = QStringLiteral("stale");
        EXPECT_EQ(GetListItem(QString::fromUtf8(c.text), c.n, item), c.found) << c.text << " " << c.n;
        EXPECT_EQ(item, QString::fromUtf8(c.item)) << c.text << " " << c.n;
    }
}

TEST(GlobalText, ObjInfoTypeIndex)
{
    // 0 means no such name. The whole name has to match apart from letter case, so the beginning
    // "FontChar" and the trailing blank in "Visible " both fail.
    const struct {
        const char* name;
        quint8 index;
    } cases[] = {
        { "Visible", 1 }, { "visible", 1 }, { "Caption", 13 }, { "FONTCHARSET", 26 },
        { "FontChar", 0 }, { "", 0 }, { "Visible ", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ObjInfoTypeIndex(QString::fromUtf8(c.name)), c.index) << c.name;
}

// ---- Fonts and colours ----

TEST(GlobalFonts, StyleTexts)
{
    // The text follows a fixed order, bold, italic, underline, strikeout, whatever order the set
    // was written in.
    EXPECT_EQ(FontStyleToText({ fsBold, fsStrikeOut }), QStringLiteral("Bold+Strikeout"));
    EXPECT_EQ(FontStyleToText({}), QStringLiteral("Normal"));
    EXPECT_EQ(FontStyleToText({ fsStrikeOut, fsUnderline, fsItalic, fsBold }),
        QStringLiteral("Bold+Italic+Underline+Strikeout"));

    // The keywords are looked for anywhere in the text, so "italicbold" needs no separator and a
    // text without any keyword gives the empty set.
    const struct {
        const char* text;
        TFontStyles styles;
    } cases[] = {
        { "underline", { fsUnderline } },
        { "Bold+Italic", { fsBold, fsItalic } },
        { "italicbold", { fsBold, fsItalic } },
        { "Normal", {} },
        { "", {} },
        { "STRIKEOUT bold", { fsBold, fsStrikeOut } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToFontStyle(QString::fromUtf8(c.text)).ToByte(), c.styles.ToByte()) << c.text;

    // The keywords are found whatever the user's locale upper-cases "i" to.
    const QLocale saved;
    // Turkish upper-cases "i" to a dotted capital, so a locale-aware comparison would miss
    // "ITALIC". The default locale holds for the whole process and is put back below.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(TextToFontStyle(QStringLiteral("italic")).ToByte(), TFontStyles({ fsItalic }).ToByte());
    QLocale::setDefault(saved);
}

TEST(GlobalFonts, SetsFromNumbers)
{
    // Bits beyond the last member are dropped: 0x1F has five bits, but there are four styles,
    // which leaves 0x0F.
    EXPECT_EQ(IntToFontStyles(0x1F).ToByte(), 0x0F);
    EXPECT_TRUE(IntToFontStyles(4).Contains(fsUnderline));
    // 31 = 1 + 2 + 4 + 8 + 16, the five lowest properties.
    const TVelloraWindowProperties defaults = IntToWindowProperties(31);
    EXPECT_EQ(defaults, TVelloraWindowProperties({ WP_Title, WP_Sizeable, WP_Moveable, WP_SysMenu, WP_Minimize }));
    // The ninth bit of 0x1FF has no property and is cut off.
    EXPECT_EQ(IntToWindowProperties(0x1FF).ToByte(), 0xFF);
    EXPECT_EQ(IntToSplashOptions(7), TSplashOptions({ SO_ProgressBar, SO_Border }));
    EXPECT_EQ(IntToSplashOptions(2), TSplashOptions({ SO_Border }));
    EXPECT_EQ(CustomFontStyle, TFontStyles({ fsBold }));
}

TEST(GlobalColours, TextToColor)
{
    // A text that is no colour has to leave the caller's variable alone; this value shows that it
    // did.
    const qint32 untouched = 0x777777;
    const struct {
        const char* text;
        // Red is the lowest byte. Each number keeps its low eight bits: 300 - 256 = 44 = 0x2C, and
        // -1 becomes 255. A missing third number counts as 0 and a fourth is ignored, but an empty
        // or non-numeric part fails the whole text. System colours have 0xFF in the top byte and
        // their index in the lowest.
        std::optional<qint32> color;
    } cases[] = {
        { "red", 0x0000FF },
        { "Red", 0x0000FF },
        { "255,0,0", 0x0000FF },
        { "300,0,0", 0x00002C },
        { "10,20", 0x00140A },
        { "1,2,3,4", 0x030201 },
        { "-1,0,0", 0x0000FF },
        { "MoneyGreen", 0xC0DCC0 },
        { "btnface", qint32(0xFF00000F) },
        { "3DDkShadow", std::nullopt }, // a digit first: read as numbers
        { "None", 0x1FFFFFFF },
        { "default", 0x20000000 },
        { "1,x,3", std::nullopt },
        { "1,,3", std::nullopt },
        { "", std::nullopt },
        { "NoSuchColour", std::nullopt },
        { "clRed", std::nullopt },
    };
    for (const auto& c : cases) {
        qint32 color = untouched;
        EXPECT_EQ(TextToColor(QString::fromUtf8(c.text), color), c.color.has_value()) << c.text;
        EXPECT_EQ(color, c.color.value_or(untouched)) << c.text;
    }
}

TEST(GlobalColours, ColorToText)
{
    // A colour without a name is written red first: 0x123456 gives 0x56 = 86, 0x34 = 52, 0x12 =
    // 18. A nameless system index keeps only its lower bytes, so 0x19 becomes "25,0,0".
    const struct {
        qint32 color;
        const char* text;
    } cases[] = {
        { 0xFF0000, "Blue" },
        { 0x123456, "86,52,18" },
        { 0x000000, "Black" },
        { 0xA4A0A0, "MedGray" },
        { 0x1FFFFFFF, "None" },
        { 0x20000000, "Default" },
        { qint32(0xFF000000), "ScrollBar" },
        { qint32(0xFF000012), "BtnText" },
        { qint32(0xFF00001E), "MenuBar" },
        { qint32(0xFF000016), "3DLight" },
        { qint32(0xFF000019), "25,0,0" }, // system colour index without a name
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorToText(c.color), QString::fromUtf8(c.text)) << c.color;

    // Names read back as their colours.
    for (const char* name : { "Cream", "SkyBlue", "Highlight", "WindowFrame", "InfoBk", "GradientInactiveCaption" }) {
        qint32 color = 0;
        ASSERT_TRUE(TextToColor(QString::fromLatin1(name), color)) << name;
        EXPECT_EQ(ColorToText(color), QString::fromLatin1(name));
    }
}

// ---- Geometry, sound, registry, command line ----

TEST(GlobalGeometry, FitProportional)
{
    // The width grows pixel by pixel and the height follows, rounded. For 10x30, width 33 gives 99
    // and 34 would give 102, so it stops at 33. For 4x1 in 20x3, width 11 gives 2.75, rounded to
    // 3; that reaches the box, so growth ends there although 12 would also round to 3.
    const struct {
        qint32 maxW, maxH, w, h, fitW, fitH;
    } cases[] = {
        { 100, 100, 200, 100, 100, 50 }, // too wide
        { 100, 100, 100, 200, 50, 100 }, // too tall
        { 100, 100, 50, 25, 100, 50 },   // grows to the width
        { 100, 100, 10, 30, 33, 99 },    // stops before a step past the height
        { 10, 10, 1, 1000, 1, 10 },      // too tall even one pixel wide: cut to the box
        { 10, 10, 1000, 1, 10, 1 },      // thinner than a pixel: one pixel high
        { 20, 3, 4, 1, 11, 3 },          // 10 / 4 = 2.5 rounds to 2, so it grows on
        { 64, 64, 64, 64, 64, 64 },
        { 0, 0, 10, 10, 1, 1 },          // never below one pixel wide
        { 100, 100, 0, 5, 0, 5 },        // nothing to fit
    };
    for (const auto& c : cases) {
        // The function takes the size and returns the fit in the same two variables, so the row is
        // copied first.
        qint32 w = c.w, h = c.h;
        FitProportional(c.maxW, c.maxH, w, h);
        EXPECT_EQ(w, c.fitW) << c.maxW << "x" << c.maxH << " " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.fitH) << c.maxW << "x" << c.maxH << " " << c.w << "x" << c.h;
    }
}

namespace {
// These stand outside the test because the hook's lambda captures nothing.
quint32 lastBeepType = 0;
int beepCount = 0;
} // namespace

TEST(GlobalSound, SystemSoundNames)
{
    const TMessageBeepProc saved = MessageBeepHook;
    MessageBeepHook = [](quint32 type) {
        lastBeepType = type;
        ++beepCount;
    };
    // A name that is not in the list, even an empty one, still beeps once, with 0xFFFFFFFF;
    // "SystemHand" is such a name.
    const struct {
        const char* name;
        quint32 type;
    } cases[] = {
        { "SystemAsterisk", 0x40 },
        { "systemexclamation", 0x30 },
        { "SystemStop", 0x10 },
        { "SYSTEMQUESTION", 0x20 },
        { "SystemDefault", 0 },
        { "SystemHand", 0xFFFFFFFF },
        { "", 0xFFFFFFFF },
    };
    for (const auto& c : cases) {
        // Counting from 0 in each row also proves that lastBeepType was set by this call and is
        // not left from the row before.
        beepCount = 0;
        PlaySystemSound(QString::fromUtf8(c.name));
        EXPECT_EQ(beepCount, 1) << c.name;
        EXPECT_EQ(lastBeepType, c.type) << c.name;
    }
    MessageBeepHook = saved;
}

TEST(GlobalRegistry, KeyPathRulesAndRoots)
{
    UserFolders folders;
    QString value = QStringLiteral("kept");
    QString error = QStringLiteral("stale");

    // The fourth argument is false to write and true to read. Without a path nothing is done: the
    // value stays and the old error text is cleared.
    RegistryAccess(QStringLiteral("HKEY_CURRENT_USER"), QString(), value, false, error);
    EXPECT_EQ(value, QStringLiteral("kept"));
    EXPECT_EQ(error, QString());

    // Reading from a key that does not exist is an error and keeps the caller's value.
    RegistryAccess(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software\\Missing\\Name"), value, true, error);
    EXPECT_EQ(error, QStringLiteral("Invalid registry key!"));
    EXPECT_EQ(value, QStringLiteral("kept"));

    // An unknown root name is the current user's root.
    value = QStringLiteral("hello");
    RegistryAccess(QStringLiteral("HKCU?"), QStringLiteral("Software\\Kv\\Greeting"), value, false, error);
    EXPECT_EQ(error, QString());
    // The last backslash parts key from value name. Reading through RegistryStore checks the split
    // and the stored type without relying on RegistryAccess for both directions.
    EXPECT_EQ(RegistryStore::ReadValue(RegRoot::CurrentUser, QStringLiteral("Software\\Kv"), QStringLiteral("Greeting")),
        RegValue::fromString(QStringLiteral("hello")));

    // The six named roots are told apart, letter case ignored.
    value = QStringLiteral("machine");
    RegistryAccess(QStringLiteral("hkey_local_machine"), QStringLiteral("Software\\Kv\\Greeting"), value, false, error);
    EXPECT_EQ(error, QString());
    // Emptied so that the next read has to supply "hello" itself.
    value.clear();
    RegistryAccess(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software\\Kv\\Greeting"), value, true, error);
    EXPECT_EQ(value, QStringLiteral("hello"));
    RegistryAccess(QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("Software\\Kv\\Greeting"), value, true, error);
    EXPECT_EQ(value, QStringLiteral("machine"));
    // Nothing was written under this root, so an error shows that it is not taken for the current
    // user's.
    RegistryAccess(QStringLiteral("HKEY_USERS"), QStringLiteral("Software\\Kv\\Greeting"), value, true, error);
    EXPECT_EQ(error, QStringLiteral("Invalid registry key!"));

    // A colon also ends the key; a missing value in an existing key reads empty.
    RegistryAccess(QString(), QStringLiteral("Software\\Kv:Greeting"), value, true, error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(value, QStringLiteral("hello"));
    // Unlike a missing key, a missing value is no error, and it empties the caller's text.
    RegistryAccess(QString(), QStringLiteral("Software\\Kv\\Nothing"), value, true, error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(value, QString());
}

TEST(GlobalRegistry, ValueTypes)
{
    UserFolders folders;
    const QString key = QStringLiteral("Software\\Kv");
    const auto path = [](const char* name) { return QStringLiteral("Software\\Kv\\") + QString::fromLatin1(name); };
    const auto stored = [&](const char* name) {
        return RegistryStore::ReadValue(RegRoot::CurrentUser, key, QString::fromLatin1(name));
    };
    // Writes through the store, which takes the type as given, while RegistryAccess chooses one
    // itself. The ASSERT returns only from the lambda, so the test goes on after a failed preset.
    const auto preset = [&](const char* name, const RegValue& v) {
        ASSERT_TRUE(RegistryStore::WriteValue(RegRoot::CurrentUser, key, QString::fromLatin1(name), v));
    };
    const QString root = QStringLiteral("HKEY_CURRENT_USER");
    QString error;

    // Reading each type.
    const struct {
        const char* name;
        RegValue value;
        const char* text;
    } reads[] = {
        { "Dword", RegValue::fromDWord(5), "5" },
        { "Negative", RegValue::fromDWord(0xFFFFFFFF), "-1" },
        { "String", RegValue::fromString(QStringLiteral("text")), "text" },
        { "Expand", RegValue::fromExpandString(QStringLiteral("%HOME%\\x")), "%HOME%\\x" },
        { "Binary", RegValue::fromBinary(QByteArray("A\0B\xE9", 4)), "AB\xC3\xA9" },
    };
    for (const auto& r : reads) {
        preset(r.name, r.value);
        QString value;
        RegistryAccess(root, path(r.name), value, true, error);
        EXPECT_EQ(error, QString()) << r.name;
        EXPECT_EQ(value, QString::fromUtf8(r.text)) << r.name;
    }

    // Writing keeps a DWORD or binary value's type when the text allows it.
    const struct {
        const char* name;
        RegValue before;
        const char* text;
        RegValue after;
    } writes[] = {
        { "W1", RegValue::fromDWord(5), "42", RegValue::fromDWord(42) },
        { "W2", RegValue::fromDWord(5), "-2", RegValue::fromDWord(0xFFFFFFFE) },
        { "W3", RegValue::fromDWord(5), "", RegValue::fromDWord(0) },
        { "W4", RegValue::fromDWord(5), "abc", RegValue::fromString(QStringLiteral("abc")) },
        { "W5", RegValue::fromBinary("xyz"), "Hi", RegValue::fromBinary("Hi") },
        { "W6", RegValue::fromBinary("xyz"), "", RegValue::fromBinary(QByteArray(1, '\0')) },
        { "W7", RegValue::fromExpandString(QStringLiteral("%A%")), "7", RegValue::fromString(QStringLiteral("7")) },
        { "W8", RegValue::fromString(QStringLiteral("old")), "new", RegValue::fromString(QStringLiteral("new")) },
    };
    for (const auto& w : writes) {
        preset(w.name, w.before);
        QString value = QString::fromUtf8(w.text);
        RegistryAccess(root, path(w.name), value, false, error);
        EXPECT_EQ(error, QString()) << w.name;
        EXPECT_EQ(stored(w.name), w.after) << w.name;
    }
    // A name with no value before it gets a plain string.
    QString value = QStringLiteral("fresh");
    RegistryAccess(root, path("New"), value, false, error);
    EXPECT_EQ(stored("New"), RegValue::fromString(QStringLiteral("fresh")));
}

TEST(GlobalCommandLine, PublicationParameters)
{
    // The first argument is the program. If its file name is KavorinStage5.exe, in any letter case
    // and with either kind of slash, the next two arguments are dropped too: "/R" and "x.pub" go,
    // "p1" and "p2" stay. An empty last parameter still gets its separator, so "with space" and ""
    // give "with space\r".
    const struct {
        QStringList arguments;
        const char* text;
    } cases[] = {
        { { "/home/u/pub", "a", "b", "c" }, "a\rb\rc" },
        { { "/home/u/KavorinStage5.exe", "a", "b", "c" }, "c" },
        { { "C:\\Designer\\kavorinstage5.EXE", "/R", "x.pub", "p1", "p2" }, "p1\rp2" },
        { { "KavorinStage5.exe", "a", "b" }, "" },
        { { "/home/u/pub", "with space", "" }, "with space\r" },
        { { "/home/u/pub" }, "" },
        { {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPublicationCommandLine(c.arguments), QString::fromUtf8(c.text)) << c.arguments.join(u' ').toStdString();
}

// ---- TVelTimer ----

namespace {

// Counts a tick before anything can throw, so a failing tick is counted as well; the base class's
// own tick work is done before the exception leaves.
class CountingTimer : public TVelTimer {
public:
    int ticks = 0;
    bool fail = false;

protected:
    void Timer() override
    {
        ++ticks;
        TVelTimer::Timer();
        if (fail)
            throw std::runtime_error("tick failed");
    }
};

// Runs the event loop for Ms milliseconds.
void PumpFor(int Ms)
{
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(GlobalTimer, OneShot)
{
    CountingTimer timer;
    EXPECT_FALSE(timer.Enabled());
    // An interval of zero or less leaves the timer off; it does not mean an immediate tick.
    timer.StartTimer(0);
    EXPECT_FALSE(timer.Enabled());
    timer.StartTimer(-5);
    EXPECT_FALSE(timer.Enabled());

    QElapsedTimer clock;
    // Started before the timer, so the measured time cannot come out shorter than the interval
    // because of the order of calls.
    clock.start();
    timer.StartTimer(50);
    EXPECT_TRUE(timer.Enabled());
    QEventLoop loop;
    QTimer guard;
    // Looks every millisecond whether the timer has switched itself off. The time bound ends the
    // loop if it never does, so a broken timer fails the test instead of hanging it.
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        if (!timer.Enabled() || clock.elapsed() > testsupport::HangBoundMs)
            loop.quit();
    });
    guard.start(1);
    loop.exec();
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.ticks, 1);
    // The tick may come late but not early; a coarse Qt timer, which may fire a little ahead of
    // time, could fail here.
    EXPECT_GE(clock.elapsed(), 50);

    PumpFor(150); // one shot only
    EXPECT_EQ(timer.ticks, 1);
}

TEST(GlobalTimer, StopAndRestart)
{
    CountingTimer timer;
    // No event loop runs between start and stop, so the tick cannot have come before the stop.
    timer.StartTimer(30);
    timer.StopTimer();
    EXPECT_FALSE(timer.Enabled());
    PumpFor(100);
    EXPECT_EQ(timer.ticks, 0);

    // Starting again replaces the running interval.
    timer.StartTimer(5000);
    // Had the 5000 ms stayed in force, there would be no tick within the 150 ms below.
    timer.StartTimer(20);
    PumpFor(150);
    EXPECT_EQ(timer.ticks, 1);
    EXPECT_FALSE(timer.Enabled());
}

TEST(GlobalTimer, FailingTickIsReportedAndTimerGoesOn)
{
    // The folders come first because a reported exception also writes a log line. The timer is
    // declared last and so goes first, while the spy is still listening.
    UserFolders folders;
    ErrorBoxSpy spy;
    CountingTimer timer;
    timer.fail = true;
    timer.StartTimer(10);
    PumpFor(100);
    // The exception ends inside the timer, which passes it to the error handler; it does not leave
    // the event loop. The one shot is over even though its tick failed.
    EXPECT_EQ(spy.messages, QStringList { QStringLiteral("tick failed") });
    EXPECT_FALSE(timer.Enabled());

    timer.fail = false;
    timer.StartTimer(10);
    PumpFor(100);
    // One failed tick from the first run and one good tick from the second.
    EXPECT_EQ(timer.ticks, 2);
}
