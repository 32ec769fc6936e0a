#include "base/VelUnicodeText.h"

#include "platform/CodePages.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringView>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

// A "~KRU8:" value never decodes to more than this many bytes.
constexpr int32_t KRU8ByteLimit = 16777216;

// SetClipboardText refuses texts of this many characters or more.
constexpr qsizetype ClipboardTextLimit = 0x3FFFFFFF;

constexpr QStringView KRU8Prefix = u"~KRU8:";

// The legacy 8-bit text form a clipboard may offer instead of Unicode text, in the ANSI page.
QString AnsiTextFormat()
{
    return QStringLiteral("text/plain;charset=windows-%1").arg(CodePages::AnsiPage());
}

constexpr char Pilcrow = '\xB6';

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Decodes in the page and tells whether the decoding encodes back to the same bytes.
bool DecodeRoundTrip(const QByteArray& bytes, int codePage, QString& text)
{
    if (!CodePages::IsSupported(codePage))
        return false;
    text = CodePages::Decode(bytes, codePage);
    return CodePages::Encode(text, codePage) == bytes;
}

bool IsKanaOrIdeograph(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3040 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF);
}

// Shift-JIS bytes (which round-trip) that clearly are Japanese. Japanese text has kana and
// ideographs side by side, mostly from the first level of the double-byte set (lead bytes 0x81
// to 0x9F: punctuation, kana, the common kanji). Western letters read in the page become lone
// characters between ASCII letters, mostly rare kanji of the second level (lead bytes 0xE0 and
// above): "G\u00E9n\u00E9ral" reads as "G", two such kanji and "al". A reader whose own page is
// Japanese takes any text with more than one kana or ideograph.
bool LooksJapanese(const QByteArray& bytes, const QString& text)
{
    if (CodePages::AnsiPage() == CodePages::ShiftJis)
        return std::count_if(text.cbegin(), text.cend(), IsKanaOrIdeograph) > 1;
    qsizetype firstLevel = 0;
    qsizetype otherLevels = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (CodePages::IsLeadByte(CodePages::ShiftJis, b)) {
            ++(b <= 0x9F ? firstLevel : otherLevels);
            ++i;
        }
    }
    if (otherLevels >= firstLevel)
        return false;
    const auto pair = std::adjacent_find(text.cbegin(), text.cend(),
        [](QChar a, QChar b) { return IsKanaOrIdeograph(a) && IsKanaOrIdeograph(b); });
    return pair != text.cend();
}

// The double-byte pages all take 0x81 as a lead byte.
bool IsDoubleBytePage(int codePage) { return CodePages::IsLeadByte(codePage, 0x81); }

// True when the 8-bit page reads the byte 0xB6 as the pilcrow.
bool PilcrowIsByteB6(int codePage)
{
    return codePage != CodePages::Utf8 && !IsDoubleBytePage(codePage)
        && CodePages::Decode(QByteArray(1, Pilcrow), codePage) == QString(QChar(0x00B6));
}

// The pieces of a multi-line value between its pilcrows, as they stand in the page: in UTF-8
// the character C2 B6 or a B6 that is not part of a character; in a double-byte page a B6 that
// is not the second byte of a character; in an 8-bit page the byte B6 when the page reads it
// as the pilcrow (in other pages it is a letter).
QList<QByteArray> SplitAtPilcrows(const QByteArray& value, int codePage)
{
    const bool eightBit = codePage != CodePages::Utf8 && !IsDoubleBytePage(codePage);
    if (eightBit && !PilcrowIsByteB6(codePage))
        return { value };
    QList<QByteArray> pieces;
    const auto* p = reinterpret_cast<const unsigned char*>(value.constData());
    const qsizetype size = value.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size;) {
        qsizetype length = 1;
        qsizetype pilcrow = 0; // bytes of a pilcrow at i
        if (codePage == CodePages::Utf8 && p[i] >= 0x80) {
            const qsizetype lead = p[i] >= 0xF0 ? 4 : p[i] >= 0xE0 ? 3 : p[i] >= 0xC2 ? 2 : 1;
            if (lead > 1 && i + lead <= size && IsValidUtf8(QByteArray::fromRawData(value.constData() + i, lead)))
                length = lead;
            if (length == 2 && p[i] == 0xC2 && p[i + 1] == 0xB6)
                pilcrow = 2;
        } else if (CodePages::IsLeadByte(codePage, p[i]) && i + 1 < size) {
            length = 2;
        }
        if (length == 1 && p[i] == 0xB6)
            pilcrow = 1;
        if (pilcrow > 0) {
            pieces << value.mid(start, i - start);
            start = i + pilcrow;
        }
        i += length;
    }
    pieces << value.mid(start);
    return pieces;
}

bool HasHighByte(const QByteArray& bytes)
{
    return std::any_of(bytes.cbegin(), bytes.cend(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
}

// The pieces of a multi-line value, split where the value's page puts pilcrows. The page is
// found as DecodeLegacyBytes finds the page of a line, over the value without its pilcrows: the
// remembered page while it fits (else it is forgotten), UTF-8, Shift-JIS when the value clearly
// is Japanese (then remembered), else ANSI.
QList<QByteArray> SplitMultiLineValue(const QByteArray& value, int32_t& codePage)
{
    QString text;
    QList<QByteArray> pieces;
    if (codePage != 0) {
        pieces = SplitAtPilcrows(value, codePage);
        if (DecodeRoundTrip(pieces.join(), codePage, text))
            return pieces;
        codePage = 0;
    }
    // UTF-8 pilcrows between ASCII pieces are UTF-8 enough.
    pieces = SplitAtPilcrows(value, CodePages::Utf8);
    if (HasHighByte(value) && IsValidUtf8(pieces.join()))
        return pieces;
    pieces = SplitAtPilcrows(value, CodePages::ShiftJis);
    const QByteArray shiftJis = pieces.join();
    if (HasHighByte(shiftJis) && DecodeRoundTrip(shiftJis, CodePages::ShiftJis, text) && LooksJapanese(shiftJis, text)) {
        codePage = CodePages::ShiftJis;
        return pieces;
    }
    return SplitAtPilcrows(value, CodePages::AnsiPage());
}

// The ordinal case folding of Windows: every UTF-16 unit on its own to its simple
// upper case, so lengths and positions stay the same.
QString FoldOrdinal(const QString& text)
{
    QString folded = text;
    for (QChar& c : folded) {
        const char32_t upper = QChar::toUpper(char32_t(c.unicode()));
        if (upper <= 0xFFFF)
            c = QChar(char16_t(upper));
    }
    return folded;
}

// 0-based index of the first ordinal occurrence at or after from, -1 when there is none.
// The texts are already folded when the search ignores case.
qsizetype FindOrdinal(const QString& subText, const QString& text, qsizetype from)
{
    if (subText.isEmpty())
        return -1;
    return text.indexOf(subText, from, Qt::CaseSensitive);
}

// The application's clipboard, or nullptr when this thread has none to use.
QClipboard* GuiClipboard()
{
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    return QGuiApplication::clipboard();
}

} // namespace

void CheckUtf16(const QString& text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (IsHighSurrogate(c)) {
            if (i + 1 >= size || !IsLowSurrogate(text[i + 1].unicode()))
                throw EVelUnicodeText("Unpaired UTF-16 high surrogate");
            ++i;
        } else if (IsLowSurrogate(c)) {
            throw EVelUnicodeText("Unpaired UTF-16 low surrogate");
        }
    }
}

bool IsValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time.
        quint64 word;
        if (size - i >= 8 && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        const unsigned lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int continuations;
        char32_t value;
        char32_t smallest;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
            value = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            value = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            value = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (size - i - 1 < continuations)
            return false;
        for (int k = 1; k <= continuations; ++k) {
            const unsigned c = p[i + k];
            if ((c & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (c & 0x3F);
        }
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += 1 + continuations;
    }
    return true;
}

QByteArray StringToUtf8Limited(const QString& text, int32_t maxBytes)
{
    if (maxBytes < 0)
        throw EVelUnicodeText("Negative UTF-8 byte limit");
    CheckUtf16(text);
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > maxBytes)
        throw EVelUnicodeText("UTF-8 text exceeds byte limit");
    return bytes;
}

QString Utf8ToStringLimited(const QByteArray& bytes, int32_t maxBytes)
{
    if (maxBytes < 0)
        throw EVelUnicodeText("Negative UTF-8 byte limit");
    if (bytes.size() > maxBytes)
        throw EVelUnicodeText("UTF-8 text exceeds byte limit");
    if (!IsValidUtf8(bytes))
        throw EVelUnicodeText("Invalid UTF-8 text");
    return QString::fromUtf8(bytes);
}

bool TryUtf8ToString(const QByteArray& bytes, QString& text, int32_t maxBytes)
{
    try {
        text = Utf8ToStringLimited(bytes, maxBytes);
        return true;
    } catch (const EVelUnicodeText&) {
        text.clear();
        return false;
    }
}

QString DecodeKRU8Value(const QString& text)
{
    if (!text.startsWith(KRU8Prefix, Qt::CaseSensitive) || text.size() % 2 != 0)
        return text;
    const qsizetype byteCount = (text.size() - KRU8Prefix.size()) / 2;
    if (byteCount > KRU8ByteLimit)
        return text;
    QByteArray bytes;
    bytes.reserve(byteCount);
    for (qsizetype i = KRU8Prefix.size(); i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return text;
        bytes.append(char(high << 4 | low));
    }
    QString value;
    return TryUtf8ToString(bytes, value, KRU8ByteLimit) ? value : text;
}

QString DecodeLegacyBytes(const QByteArray& bytes, int32_t& codePage)
{
    if (bytes.isEmpty())
        return QString();
    QString text;
    if (codePage != 0) {
        if (DecodeRoundTrip(bytes, codePage, text))
            return text;
        codePage = 0;
    }
    const bool hasHighByte = HasHighByte(bytes);
    if (hasHighByte && IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    // Kana and ideographs need high bytes: plain ASCII is never taken for Japanese.
    if (hasHighByte && DecodeRoundTrip(bytes, CodePages::ShiftJis, text) && LooksJapanese(bytes, text)) {
        codePage = CodePages::ShiftJis;
        return text;
    }
    return CodePages::DecodeAnsi(bytes);
}

QString DecodeLegacyLine(const QByteArray& lineBytes, int32_t& codePage)
{
    const qsizetype equals = lineBytes.indexOf('=');
    // Most lines are ASCII, with single-byte pilcrows in multi-line values: with no page
    // remembered, the rules below give exactly their Latin-1 reading when the ANSI page splits
    // such a value at every B6.
    if (codePage == 0) {
        qsizetype pilcrow = -1;
        bool plain = true;
        for (qsizetype i = 0; plain && i < lineBytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(lineBytes[i]);
            if (b == static_cast<unsigned char>(Pilcrow) && pilcrow < 0)
                pilcrow = i;
            else if (b >= 0x80 && b != static_cast<unsigned char>(Pilcrow))
                plain = false;
        }
        const int ansi = CodePages::AnsiPage();
        if (plain
            && (pilcrow < 0
                || (equals >= 0 && pilcrow > equals && (ansi == CodePages::ShiftJis || PilcrowIsByteB6(ansi))
                    && IsTextValueKey(QString::fromLatin1(lineBytes.left(equals + 1))))))
            return QString::fromLatin1(lineBytes);
    }
    if (equals < 0)
        return DecodeLegacyBytes(lineBytes, codePage);

    QString key;
    key.reserve(equals + 1);
    for (qsizetype i = 0; i <= equals; ++i) {
        const auto b = static_cast<unsigned char>(lineBytes[i]);
        key += b > 0x7F ? QChar(u'?') : QChar(char16_t(b));
    }
    const QByteArray value = lineBytes.mid(equals + 1);
    if (!IsTextValueKey(key))
        return key + DecodeLegacyBytes(value, codePage);

    // A multi-line value: its pilcrows are split where they stand as characters of the value's
    // page, and the pieces decoded apart (a piece may still change the page) and joined again.
    const QList<QByteArray> pieces = SplitMultiLineValue(value, codePage);
    QString text = key;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            text += QChar(0x00B6);
        text += DecodeLegacyBytes(pieces[i], codePage);
    }
    return text;
}

bool IsTextValueKey(const QString& key)
{
    // Keys are ASCII; only ASCII letters are upper-cased for the test.
    QString upper = key.trimmed();
    for (QChar& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(char16_t(c.unicode() - (u'a' - u'A')));
    }
    return upper.endsWith(u"ACTION=") || upper == u"TEXT=" || upper == u"HINT="
        || upper == u"VARIABLES=" || upper == u"SETUPBAGGAGE=" || upper == u"EMBEDDEDFILES=";
}

QString PlainTextToRtf(const QString& text)
{
    QString rtf = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\uc0\\deff0 ");
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'\t':
            rtf += u"\\tab ";
            break;
        case u'\r':
            if (i + 1 < size && text[i + 1] == u'\n')
                ++i;
            rtf += u"\\par ";
            break;
        case u'\n':
            rtf += u"\\par ";
            break;
        case u'\\':
        case u'{':
        case u'}':
            rtf += u'\\';
            rtf += QChar(c);
            break;
        default:
            if (c < 32 || c > 126) {
                rtf += u"\\u";
                rtf += QString::number(static_cast<int16_t>(c));
                rtf += u' ';
            } else {
                rtf += QChar(c);
            }
        }
    }
    rtf += u'}';
    return rtf;
}

int32_t UnicodePosFrom(const QString& subText, const QString& text, int32_t startIndex,
    bool caseSensitive)
{
    CheckUtf16(subText);
    CheckUtf16(text);
    const qsizetype from = std::max(startIndex, int32_t(1)) - 1;
    const qsizetype at = caseSensitive ? FindOrdinal(subText, text, from)
                                       : FindOrdinal(FoldOrdinal(subText), FoldOrdinal(text), from);
    return static_cast<int32_t>(at + 1);
}

QString UnicodeReplaceText(const QString& text, const QString& oldPattern,
    const QString& newPattern, bool caseSensitive, bool replaceAll)
{
    CheckUtf16(text);
    CheckUtf16(oldPattern);
    CheckUtf16(newPattern);
    if (oldPattern.isEmpty())
        return text;
    const QString haystack = caseSensitive ? text : FoldOrdinal(text);
    const QString needle = caseSensitive ? oldPattern : FoldOrdinal(oldPattern);
    QString result;
    qsizetype from = 0;
    for (qsizetype at; (at = FindOrdinal(needle, haystack, from)) >= 0;) {
        result += QStringView(text).mid(from, at - from);
        result += newPattern;
        from = at + oldPattern.size();
        if (!replaceAll)
            break;
    }
    result += QStringView(text).mid(from);
    return result;
}

namespace {

// Simple case mapping, one code point to one, as the system's casing does: the text keeps its
// length ("\u00DF" stays one letter). Checked before and after.
QString MapCase(const QString& text, char32_t (*map)(char32_t))
{
    CheckUtf16(text);
    QString result;
    result.reserve(text.size());
    for (const char32_t c : QStringView(text).toUcs4())
        result += QChar::fromUcs4(map(c));
    CheckUtf16(result);
    return result;
}

} // namespace

QString UnicodeUpperCase(const QString& text)
{
    return MapCase(text, [](char32_t c) { return QChar::toUpper(c); });
}

QString UnicodeLowerCase(const QString& text)
{
    return MapCase(text, [](char32_t c) { return QChar::toLower(c); });
}

bool GetClipboardText(QString& text)
{
    text.clear();
    const QClipboard* clipboard = GuiClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return false;
    if (data->hasFormat(QStringLiteral("text/plain;charset=utf-8"))
        || data->hasFormat(QStringLiteral("text/plain"))) {
        text = data->text();
    } else if (const QString ansi = AnsiTextFormat(); data->hasFormat(ansi)) {
        text = CodePages::DecodeAnsi(data->data(ansi));
    } else {
        return false;
    }
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return true;
}

bool SetClipboardText(const QString& text)
{
    if (text.size() >= ClipboardTextLimit)
        throw EVelUnicodeText("Clipboard text exceeds size limit");
    QClipboard* clipboard = GuiClipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}
