/*
 * Pins down how text is checked, converted, searched and exchanged with the clipboard, mostly
 * through tables of inputs and expected results. Two helpers build strings from raw UTF-16 units
 * and turn a raised EVelUnicodeText into its message, so one comparison can cover success and
 * failure. The legacy decoding tests pass a code page by reference: 0 means that none is
 * remembered, and a call can set, keep or clear it. In one of these tests the page runs on from
 * row to row, so the order of its rows matters. The clipboard tests share the application's single
 * clipboard and work on its thread.
 */
#include "base/VelUnicodeText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Copies UTF-16 units as they are, lone surrogates included.
QString Units(const char16_t* units) { return QStringView(units).toString(); }

// The message of the EVelUnicodeText the call raised, or empty when it returned.
template <typename Call>
std::string RaisedMessage(Call&& call)
{
    // Only EVelUnicodeText is caught. An exception of another type leaves the helper and fails the
    // test, so it can't be mistaken for a call that returned.
    try {
        call();
    } catch (const EVelUnicodeText& e) {
        return e.what();
    }
    return {};
}

constexpr int32_t SixteenMiB = 16777216;

} // namespace

// A high surrogate has to be followed directly by a low one. In D83D D83D DE00 the first unit is
// followed by another high surrogate, so the text is refused although its last two units form a
// good pair.
TEST(VelUnicodeTextUtf16, CheckUtf16FindsUnpairedSurrogates)
{
    // The literal with D83D before "a" is written in two parts because a hex escape takes in every
    // hex digit that follows, and "a" is one.
    const struct {
        const char16_t* text;
        const char* message;
    } cases[] = {
        {u"", ""},
        {u"a\xD83D\xDE00z", ""},
        {u"a\xD83D", "Unpaired UTF-16 high surrogate"},
        {u"\xD83D" u"a", "Unpaired UTF-16 high surrogate"},
        {u"\xD83D\xD83D\xDE00", "Unpaired UTF-16 high surrogate"},
        {u"\xDE00", "Unpaired UTF-16 low surrogate"},
        {u"\xD83D\xDE00\xDE00", "Unpaired UTF-16 low surrogate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(Units(c.text)).toUtf8().toHex().toStdString());
        // An empty message in the table means that the call must return without raising.
        EXPECT_EQ(RaisedMessage([&] { CheckUtf16(Units(c.text)); }), c.message);
    }
}

// The valid rows sit on the edges of each sequence length: C280 is U+0080 and DFBF is U+07FF,
// E0A080 is U+0800, F0908080 is U+10000 and F48FBFBF is U+10FFFF. ED9FBF and EE8080 are U+D7FF and
// U+E000, the neighbours of the surrogate range.
TEST(VelUnicodeTextUtf8, IsValidUtf8IsStrict)
{
    const struct {
        const char* hex;
        bool valid;
    } cases[] = {
        {"", true},
        {"41", true},
        {"efbbbf", true},
        {"c280", true},
        {"dfbf", true},
        {"e0a080", true},
        {"ed9fbf", true},
        {"ee8080", true},
        {"f0908080", true},
        {"f48fbfbf", true},
        {"80", false},          // lone continuation byte
        {"c080", false},        // lead byte below C2
        {"c1bf", false},
        {"e08080", false},      // overlong three-byte form
        {"f08fbfbf", false},   // overlong four-byte form
        {"eda080", false},      // surrogate value
        {"edbfbf", false},
        {"f4908080", false},    // above U+10FFFF
        {"f5808080", false},
        {"ff", false},
        {"c2", false},          // cut off by the end
        {"e282", false},
        {"f09f98", false},
        {"c241", false},        // not a continuation byte
        {"e2c282", false},
    };
    // Each alone, and amid runs of ASCII that the check passes over eight bytes at a time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(IsValidUtf8(QByteArray::fromHex(c.hex)), c.valid);
        // The prefix lengths move the sequence across an eight-byte boundary: after 7 letters it
        // begins on the last byte of the first eight, after 8 on the first byte of the next eight,
        // and after 13 in the middle. A cut-off sequence such as C2 now meets a "b" instead of the
        // end and must still be refused.
        for (const int ascii : { 7, 8, 13 })
            EXPECT_EQ(IsValidUtf8(QByteArray(ascii, 'a') + QByteArray::fromHex(c.hex) + QByteArray(9, 'b')), c.valid)
                << ascii;
    }
    // The end is the size, even when valid continuation bytes lie beyond it.
    static const char euro[] = "\xE2\x82\xAC";
    // fromRawData wraps the array without copying it, so in the two-byte case the missing byte AC
    // really does follow in memory. A check that read past the size would wrongly accept it.
    EXPECT_TRUE(IsValidUtf8(QByteArray::fromRawData(euro, 3)));
    EXPECT_FALSE(IsValidUtf8(QByteArray::fromRawData(euro, 2)));
}

TEST(VelUnicodeTextUtf8, StringToUtf8LimitedChecksLimitAndSurrogates)
{
    // The limit counts UTF-8 bytes, not characters: this text has two UTF-16 units but takes 1 + 2
    // = 3 bytes, so a limit of 3 is just enough and 2 is refused below.
    EXPECT_EQ(StringToUtf8Limited(u"h\u00E9"_s, 3), QByteArray("h\xC3\xA9"));
    // A limit of 0 is allowed and fits empty text. Only a negative limit is an error, and then
    // even for empty text.
    EXPECT_EQ(StringToUtf8Limited(QString(), 0), QByteArray());
    EXPECT_EQ(RaisedMessage([] { StringToUtf8Limited(u"h\u00E9"_s, 2); }),
        "UTF-8 text exceeds byte limit");
    EXPECT_EQ(RaisedMessage([] { StringToUtf8Limited(QString(), -1); }),
        "Negative UTF-8 byte limit");
    EXPECT_EQ(RaisedMessage([] { StringToUtf8Limited(Units(u"\xDC00"), 10); }),
        "Unpaired UTF-16 low surrogate");
}

TEST(VelUnicodeTextUtf8, Utf8ToStringLimitedChecksInOrder)
{
    EXPECT_EQ(Utf8ToStringLimited("h\xC3\xA9", 3), u"h\u00E9"_s);
    // The three bytes are also more than -1, yet the negative limit is reported, so the limit
    // itself is checked before the length.
    EXPECT_EQ(RaisedMessage([] { Utf8ToStringLimited("abc", -1); }), "Negative UTF-8 byte limit");
    // Too long wins over invalid.
    EXPECT_EQ(RaisedMessage([] { Utf8ToStringLimited("\xC0\x80", 1); }),
        "UTF-8 text exceeds byte limit");
    // The same two bytes as above, now within the limit, get as far as the validity check.
    EXPECT_EQ(RaisedMessage([] { Utf8ToStringLimited("\xC0\x80", 2); }), "Invalid UTF-8 text");
}

TEST(VelUnicodeTextUtf8, TryUtf8ToStringReportsFailureWithEmptyText)
{
    // The old text shows that the output is replaced on success and emptied on failure, not added
    // to or left alone.
    QString text = u"left over"_s;
    // Four bytes become one character beyond U+FFFF, which takes two UTF-16 units in the result.
    EXPECT_TRUE(TryUtf8ToString("\xF0\x9F\x98\x80", text, 4));
    EXPECT_EQ(text, Units(u"\xD83D\xDE00"));

    // An encoded surrogate, one byte too many and a negative limit. The functions above raise for
    // such input, while this one returns false.
    const struct {
        QByteArray bytes;
        int32_t limit;
    } failures[] = {{"\xED\xA0\x80", 3}, {"abcd", 3}, {"a", -1}};
    for (const auto& f : failures) {
        // Filled again for each row, or the text emptied by the previous failure would let the
        // next check pass without proof.
        text = u"left over"_s;
        EXPECT_FALSE(TryUtf8ToString(f.bytes, text, f.limit));
        EXPECT_TRUE(text.isEmpty());
    }
}

// The prefix must stand at the very start in capitals, and whole pairs of hex digits must follow,
// in either case. After it, 48 gives "H" and C3 A9 gives U+00E9. When the digits are odd in
// number, not hex, or not valid UTF-8, the text comes back unchanged with its prefix, so nothing
// is lost. The prefix alone stands for empty text.
TEST(VelUnicodeTextValues, DecodeKRU8Value)
{
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {u"~KRU8:48C3A9"_s, u"H\u00E9"_s},
        {u"~KRU8:48c3a9"_s, u"H\u00E9"_s},
        {u"~KRU8:"_s, QString()},
        {u"~KRU8:4"_s, u"~KRU8:4"_s},
        {u"~KRU8:4G"_s, u"~KRU8:4G"_s},
        {u"~KRU8: 4"_s, u"~KRU8: 4"_s},
        {u"~kru8:48"_s, u"~kru8:48"_s},
        {u"~KRU8:C3"_s, u"~KRU8:C3"_s},
        {u"~KRU8:EDA080"_s, u"~KRU8:EDA080"_s},
        {u"x~KRU8:48"_s, u"x~KRU8:48"_s},
        {u"plain"_s, u"plain"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(DecodeKRU8Value(c.text), c.expected);
    }
}

// The key is compared whole, with its "=", after outer blanks and letter case are set aside.
// "CTION=", "TEXTS=" and "MYTEXT=" guard against matching only a part of a name, and "ACTION"
// shows that the "=" is required.
TEST(VelUnicodeTextLegacy, IsTextValueKey)
{
    const struct {
        const char16_t* key;
        bool textKey;
    } cases[] = {
        {u"TEXT=", true},
        {u" text= ", true},
        {u"HINT=", true},
        {u"VARIABLES=", true},
        {u"SETUPBAGGAGE=", true},
        {u"EmbeddedFiles=", true},
        {u"ACTION=", true},
        {u"OBJACTION=", true},
        {u"pagechangeaction=", true},
        {u"NAME=", false},
        {u"CTION=", false},
        {u"TEXTS=", false},
        {u"MYTEXT=", false},
        {u"ACTION", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Units(c.key).toStdString());
        EXPECT_EQ(IsTextValueKey(Units(c.key)), c.textKey);
    }
}

// Lines decoded in order with one code-page memory, as the publication reader does.
TEST(VelUnicodeTextLegacy, CodePageMemoryCarriesFromLineToLine)
{
    // The kana bytes 82 A0 appear three times with different results: as two Western characters
    // while nothing is remembered, as one kana once two kana in a row have set 932, and as Western
    // again after a line that doesn't fit 932 has cleared it.
    const struct {
        QByteArray line;
        QString text;
        int32_t codePageAfter;
    } lines[] = {
        {"NAME=Page 1", u"NAME=Page 1"_s, 0},
        // A single kana is not clear enough to adopt Shift-JIS.
        {"NAME=\x82\xA0", u"NAME=\u201A\u00A0"_s, 0},
        {"NAME=caf\xC3\xA9", u"NAME=caf\u00E9"_s, 0},
        {"NAME=\x82\xA0\x82\xA2", u"NAME=\u3042\u3044"_s, 932},
        // Remembered: one kana now decodes in 932, and so does plain ASCII.
        {"NAME=\x82\xA0", u"NAME=\u3042"_s, 932},
        {"MASTERPAGE", u"MASTERPAGE"_s, 932},
        {"NAME=", u"NAME="_s, 932},
        // 0xE9 at the end is a cut-off double-byte character in 932.
        {"NAME=caf\xE9", u"NAME=caf\u00E9"_s, 0},
        {"NAME=\x82\xA0", u"NAME=\u201A\u00A0"_s, 0},
    };
    // Declared outside the loop on purpose: each row starts with the page the row before left
    // behind, so moving or removing a row changes what later rows must give.
    int32_t codePage = 0;
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line.toHex().toStdString());
        EXPECT_EQ(DecodeLegacyLine(l.line, codePage), l.text);
        EXPECT_EQ(codePage, l.codePageAfter);
    }
}

// The key and the value are decoded separately, and only values of text keys are cut at pilcrows.
// A pilcrow gives U+00B6 whether it comes as the UTF-8 pair C2 B6 or as the single byte B6.
TEST(VelUnicodeTextLegacy, DecodeLegacyLineSingleLines)
{
    const struct {
        QByteArray line;
        QString text;
        int32_t codePageAfter;
    } cases[] = {
        // Bytes above 0x7F in the key become "?".
        {"N\xC9ME=x", u"N?ME=x"_s, 0},
        // Only the first "=" splits.
        {"NAME=a=b", u"NAME=a=b"_s, 0},
        // Without "=" the whole line is decoded.
        {"\x82\xA0\x82\xA2", u"\u3042\u3044"_s, 932},
        {"caf\xC3\xA9", u"caf\u00E9"_s, 0},
        {"", QString(), 0},
        {"TEXT=a\xC2\xB6" "b", u"TEXT=a\u00B6b"_s, 0},
        {"TEXT=a\xB6" "b", u"TEXT=a\u00B6b"_s, 0},
        {"OBJACTION=Beep\xC2\xB6\xC2\xB6GoPage", u"OBJACTION=Beep\u00B6\u00B6GoPage"_s, 0},
        // UTF-8 pieces beside a single-byte pilcrow: decoded piece by piece in a text key,
        // as one ANSI value elsewhere.
        {"TEXT=\xC3\xA9\xB6", u"TEXT=\u00E9\u00B6"_s, 0},
        {"NAME=\xC3\xA9\xB6", u"NAME=\u00C3\u00A9\u00B6"_s, 0},
        // Each piece holds one kana; the whole value settles Shift-JIS first.
        {"TEXT=\x82\xA0\xB6\x82\xA2", u"TEXT=\u3042\u00B6\u3044"_s, 932},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toHex().toStdString());
        // Starts at 0 for each row, so these rows don't depend on each other and can be reordered.
        int32_t codePage = 0;
        EXPECT_EQ(DecodeLegacyLine(c.line, codePage), c.text);
        EXPECT_EQ(codePage, c.codePageAfter);
    }
}

// Western letters read in 932 make lone second-level kanji between ASCII letters; Japanese
// text has kana and kanji side by side.
TEST(VelUnicodeTextLegacy, WesternTextIsNotTakenForJapanese)
{
    // The same bytes can give different text under different locales: 9C is read as U+015B for
    // Polish, and 9E as U+017E for Czech. Text read through the locale's page leaves the memory at
    // 0, as the half-width kana B1 B2 show even for Japanese.
    const struct {
        const char* locale;
        QByteArray bytes;
        QString text;
        int32_t codePageAfter;
    } cases[] = {
        {"fr_FR.UTF-8", "G\xE9n\xE9ral", u"G\u00E9n\u00E9ral"_s, 0},
        {"fr_FR.UTF-8", "l\x92image de l\x92\xE9l\xE9ment", u"l\u2019image de l\u2019\u00E9l\u00E9ment"_s, 0},
        {"pl_PL.UTF-8", "je\x9Cli po\x9Crednik", u"je\u015Bli po\u015Brednik"_s, 0},
        {"cs_CZ.UTF-8", "ka\x9E" "d\xFD rok nav\x9E" "dy", u"ka\u017Ed\u00FD rok nav\u017Edy"_s, 0},
        {"C", "\x82\xB6\x82\xE1\x82\xA0\x82\xCB", u"\u3058\u3083\u3042\u306D"_s, 932},
        {"C", "\x93\xFA\x96\x7B\x8C\xEA", u"\u65E5\u672C\u8A9E"_s, 932},
        // Two second-level kanji alone are not clear enough, unless the reader's page is 932.
        {"C", "\xE0\x40\xE0\x41", u"\u00E0@\u00E0A"_s, 0},
        {"ja_JP.UTF-8", "\xE0\x40\xE0\x41", u"\u6F3E\u6F13"_s, 932},
        {"ja_JP.UTF-8", "\xB1\xB2", u"\uFF71\uFF72"_s, 0},
    };
    for (const auto& c : cases) {
        // The brackets matter: without them the blank would be added to the char pointer as a
        // number and move it 32 places, instead of being joined to the text.
        SCOPED_TRACE(c.locale + (' ' + c.bytes.toHex().toStdString()));
        // Has to be in force during the decoding, since the bytes E0 40 E0 41 give Western letters
        // under "C" and kanji under "ja_JP.UTF-8".
        testsupport::ScopedLocale locale(c.locale);
        int32_t codePage = 0;
        EXPECT_EQ(DecodeLegacyBytes(c.bytes, codePage), c.text);
        EXPECT_EQ(codePage, c.codePageAfter);
    }
}

// A pilcrow splits a multi-line value only where it stands as a character of the value's
// page, never inside a character.
TEST(VelUnicodeTextLegacy, PilcrowsSplitOnlyBetweenCharacters)
{
    // In the Shift-JIS rows the second byte of 82 B6 belongs to the character, while a B6 that
    // stands by itself is the line mark, although 932 alone would read it as half-width katakana.
    // The Thai row has no mark at all, because its B6 is the letter U+0E16.
    const struct {
        const char* locale;
        QByteArray line;
        QString text;
        int32_t codePageBefore;
        int32_t codePageAfter;
    } cases[] = {
        // UTF-8: "sch\u00F6n" and "\u0436\u0451\u043B\u0442\u044B\u0439" hold B6 as second bytes.
        {"C", "TEXT=sch\xC3\xB6n\xC2\xB6gr\xC3\xBC\xC3\x9F", u"TEXT=sch\u00F6n\u00B6gr\u00FC\u00DF"_s, 0, 0},
        {"C", "TEXT=\xD0\xB6\xD1\x91\xD0\xBB\xD1\x82\xD1\x8B\xD0\xB9\xB6x\xB6", u"TEXT=\u0436\u0451\u043B\u0442\u044B\u0439\u00B6x\u00B6"_s, 0, 0},
        // Shift-JIS: "\u3058" is 82 B6.
        {"C", "TEXT=\x82\xB6\x82\xE1\x82\xA0\x82\xCB\xB6\x82\xB6", u"TEXT=\u3058\u3083\u3042\u306D\u00B6\u3058"_s, 0, 932},
        {"C", "OBJACTION=\x82\xB6\xB6" "a", u"OBJACTION=\u3058\u00B6a"_s, 932, 932},
        {"ja_JP.UTF-8", "TEXT=\x82\xB6\xB6\x82\xB6", u"TEXT=\u3058\u00B6\u3058"_s, 0, 932},
        // 8-bit pages: B6 is the pilcrow where the page has it there, a letter in Thai.
        {"ru_RU.UTF-8", "TEXT=\xC4\xE0\xB6\xCD\xE5\xF2", u"TEXT=\u0414\u0430\u00B6\u041D\u0435\u0442"_s, 0, 0},
        {"el_GR.UTF-8", "TEXT=\xA2\xED\xEF\xE9\xE3\xEC\xE1\xB6\xCA", u"TEXT=\u0386\u03BD\u03BF\u03B9\u03B3\u03BC\u03B1\u00B6\u039A"_s, 0, 0},
        {"th_TH.UTF-8", "TEXT=\xB6\xB9\xB9", u"TEXT=\u0E16\u0E19\u0E19"_s, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale + (' ' + c.line.toHex().toStdString()));
        testsupport::ScopedLocale locale(c.locale);
        // The OBJACTION row needs its starting page of 932: its value holds a single kana, which
        // is too little to settle on Shift-JIS under the "C" locale.
        int32_t codePage = c.codePageBefore;
        EXPECT_EQ(DecodeLegacyLine(c.line, codePage), c.text);
        EXPECT_EQ(codePage, c.codePageAfter);
    }
}

TEST(VelUnicodeTextLegacy, DecodeLegacyBytesKeepsMemoryOnEmptyAndDropsUnknownPage)
{
    // Empty input says nothing about the page, so the remembered one survives it. An empty line
    // between Japanese lines therefore doesn't make the reader forget.
    int32_t codePage = 932;
    EXPECT_EQ(DecodeLegacyBytes(QByteArray(), codePage), QString());
    EXPECT_EQ(codePage, 932);

    // A remembered number that isn't a supported page is dropped to 0, and the bytes are still
    // decoded rather than refused.
    codePage = 12345;
    EXPECT_EQ(DecodeLegacyBytes("abc", codePage), u"abc"_s);
    EXPECT_EQ(codePage, 0);
}

TEST(VelUnicodeTextRtf, PlainTextToRtf)
{
    // In RTF, uc0 says that no substitute character follows a Unicode escape. The blank after each
    // number only ends the control word, so a reader doesn't show it.
    const QString head = u"{\\rtf1\\ansi\\ansicpg1252\\uc0\\deff0 "_s;
    // The escape takes a signed 16-bit number, so units from 0x8000 up are written less 65536:
    // D83D is 55357 and becomes -10179. Characters beyond U+FFFF are written as two such units. CR
    // LF counts as one line end, so CR, CR LF, LF, CR gives four paragraphs.
    const struct {
        QString text;
        QString body;
    } cases[] = {
        {u"a{b}\r\n\u00E9"_s, u"a\\{b\\}\\par \\u233 "_s},
        {QString(), QString()},
        {u"C:\\x"_s, u"C:\\\\x"_s},
        {u"a\tb"_s, u"a\\tab b"_s},
        {u"a\rb\nc"_s, u"a\\par b\\par c"_s},
        {u"\r\r\n\n\r"_s, u"\\par \\par \\par \\par "_s},
        {u" ~"_s, u" ~"_s},
        {QString(QChar(0)) + QChar(0x1F) + QChar(0x7F), u"\\u0 \\u31 \\u127 "_s},
        {u"\u20AC\u7FFF\u8000\uFFFF"_s, u"\\u8364 \\u32767 \\u-32768 \\u-1 "_s},
        {Units(u"\xD83D\xDE00"), u"\\u-10179 \\u-8704 "_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(PlainTextToRtf(c.text), head + c.body + u'}');
    }
}

// Positions count UTF-16 units from 1, and 0 means not found. A start below 1 searches from the
// beginning, and one past the end finds nothing. Empty search text is never found, even in text
// that isn't empty.
TEST(VelUnicodeTextSearch, UnicodePosFrom)
{
    const struct {
        const char16_t* sub;
        const char16_t* text;
        int32_t start;
        bool caseSensitive;
        int32_t expected;
    } cases[] = {
        {u"b", u"abcb", 3, true, 4},
        {u"b", u"abcb", 0, true, 2},
        {u"b", u"abcb", -7, true, 2},
        {u"b", u"abcb", 5, true, 0},
        {u"b", u"abcb", 1000, true, 0},
        {u"", u"abc", 1, true, 0},
        {u"abcd", u"abc", 1, false, 0},
        {u"abc", u"abc", 1, true, 1},
        {u"B", u"abcb", 1, true, 0},
        {u"B", u"abcb", 3, false, 4},
        {u"\u00C9T\u00C9", u"l'\u00E9t\u00E9", 1, false, 3},
        {u"\xD83D\xDE00", u"a\xD83D\xDE00", 1, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Units(c.sub).toStdString() + " in " + Units(c.text).toStdString());
        EXPECT_EQ(UnicodePosFrom(Units(c.sub), Units(c.text), c.start, c.caseSensitive),
            c.expected);
    }
    // Both arguments are checked, the searched text here and the text to find in the next call.
    EXPECT_EQ(RaisedMessage([] { UnicodePosFrom(u"a"_s, Units(u"a\xD800"), 1, true); }),
        "Unpaired UTF-16 high surrogate");
    EXPECT_EQ(RaisedMessage([] { UnicodePosFrom(Units(u"\xDC00"), u"abc"_s, 1, true); }),
        "Unpaired UTF-16 low surrogate");
}

// The search goes on behind the inserted text, so replacing "a" by "aa" in "aaa" ends with six
// letters instead of running forever. Matches don't overlap: "aaaa" holds "aa" twice, not three
// times. An empty pattern changes nothing.
TEST(VelUnicodeTextSearch, UnicodeReplaceText)
{
    const struct {
        const char16_t* text;
        const char16_t* oldPattern;
        const char16_t* newPattern;
        bool caseSensitive;
        bool replaceAll;
        const char16_t* expected;
    } cases[] = {
        {u"aaa", u"a", u"aa", true, true, u"aaaaaa"},
        {u"aaa", u"a", u"aa", true, false, u"aaaa"},
        {u"aaaa", u"aa", u"b", true, true, u"bb"},
        {u"aAa", u"A", u"b", true, true, u"aba"},
        {u"aAa", u"A", u"b", false, true, u"bbb"},
        {u"aAa", u"A", u"b", false, false, u"bAa"},
        {u"\u00C9t\u00E9", u"\u00E9", u"e", false, true, u"ete"},
        {u"a-b-c", u"-", u"", true, true, u"abc"},
        {u"abc", u"", u"x", true, true, u"abc"},
        {u"abc", u"x", u"y", true, true, u"abc"},
        {u"", u"a", u"b", true, true, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Units(c.text).toStdString());
        EXPECT_EQ(UnicodeReplaceText(Units(c.text), Units(c.oldPattern), Units(c.newPattern),
                      c.caseSensitive, c.replaceAll),
            Units(c.expected));
    }
    // The replacement is checked as well, since it would carry its lone surrogate into the result.
    EXPECT_EQ(RaisedMessage([] {
        UnicodeReplaceText(u"abc"_s, u"b"_s, Units(u"\xD800"), true, true);
    }),
        "Unpaired UTF-16 high surrogate");
}

TEST(VelUnicodeTextSearch, UpperAndLowerCase)
{
    // One letter for one: the sharp s and the dotted capital I keep their single letters.
    EXPECT_EQ(UnicodeUpperCase(u"stra\u00DFe \u00E9"_s), u"STRA\u00DFE \u00C9"_s);
    // The ligature U+FB01 has no single capital, and a full conversion would write "FI". Keeping
    // it means that the text keeps its length and positions stay valid.
    EXPECT_EQ(UnicodeUpperCase(u"\uFB01x"_s), u"\uFB01X"_s);
    // Five units in, five out: the full lower case of U+0130 is "i" with a combining dot, which
    // would make six. Only the length and the first four characters are tested, not which letter
    // it becomes.
    EXPECT_EQ(UnicodeLowerCase(u"\u00C9T\u00C9 \u0130"_s).size(), 5);
    EXPECT_EQ(UnicodeLowerCase(u"\u00C9T\u00C9 \u0130"_s).left(4), u"\u00E9t\u00E9 "_s);
    // A surrogate pair is converted as one character: U+10428 becomes U+10400, which changes only
    // the second unit.
    EXPECT_EQ(UnicodeUpperCase(Units(u"\xD801\xDC28")), Units(u"\xD801\xDC00"));
    EXPECT_EQ(RaisedMessage([] { UnicodeUpperCase(Units(u"a\xDC00")); }),
        "Unpaired UTF-16 low surrogate");
    EXPECT_EQ(RaisedMessage([] { UnicodeLowerCase(Units(u"\xD800")); }),
        "Unpaired UTF-16 high surrogate");
}

TEST(VelUnicodeTextClipboard, RoundTripStopsAtFirstZero)
{
    // The length of 5 is given explicitly so that the zero and the "cd" behind it really are in
    // the string. Empty text is still text: reading it back succeeds and gives an empty string.
    const struct {
        QString put;
        QString got;
    } cases[] = {
        {Units(u"H\u00E9 \xD83D\xDE00\r\nend"), Units(u"H\u00E9 \xD83D\xDE00\r\nend")},
        {QStringView(u"ab\0cd", 5).toString(), u"ab"_s},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.got.toStdString());
        QString text = u"left over"_s;
        ASSERT_TRUE(SetClipboardText(c.put));
        EXPECT_TRUE(GetClipboardText(text));
        EXPECT_EQ(text, c.got);
    }
}

TEST(VelUnicodeTextClipboard, AnsiOnlyClipboardIsConverted)
{
    // The clipboard takes ownership in setMimeData, so the object is created with new and not
    // deleted here.
    auto* data = new QMimeData;
    // The size of 11 counts the zero and the "rest" behind it, which a plain literal would lose.
    // In windows-1252, E9 is U+00E9 and 80 is the euro sign, and reading stops at the zero.
    data->setData(u"text/plain;charset=windows-1252"_s, QByteArray("caf\xE9 \x80\0rest", 11));
    QGuiApplication::clipboard()->setMimeData(data);
    QString text;
    EXPECT_TRUE(GetClipboardText(text));
    EXPECT_EQ(text, u"caf\u00E9 \u20AC"_s);
}

TEST(VelUnicodeTextClipboard, NoTextGivesFalse)
{
    QString text = u"left over"_s;
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(GetClipboardText(text));
    EXPECT_TRUE(text.isEmpty());

    // Data without any text format counts as no text, just like an empty clipboard.
    auto* data = new QMimeData;
    data->setData(u"application/octet-stream"_s, "bytes");
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_FALSE(GetClipboardText(text));
}

TEST(VelUnicodeTextClipboard, OtherThreadsCannotReachTheClipboard)
{
    ASSERT_TRUE(SetClipboardText(u"main"_s));
    // Both flags start as true, so the checks pass only if the worker's calls really returned
    // false.
    bool got = true;
    bool set = true;
    std::thread worker([&] {
        QString text;
        got = GetClipboardText(text);
        set = SetClipboardText(u"worker"_s);
    });
    // Joining before the flags are read makes the worker's writes visible here and avoids a data
    // race.
    worker.join();
    EXPECT_FALSE(got);
    EXPECT_FALSE(set);
    // The refused call must not have changed anything: the text set on the main thread is still
    // there.
    QString text;
    EXPECT_TRUE(GetClipboardText(text));
    EXPECT_EQ(text, u"main"_s);
}
