#pragma once
// Text conversions whose exact rules matter for stored data: strict UTF-8 with byte
// limits, the "~KRU8:" value form, the line decoding of the legacy publication text,
// plain text to a minimal RTF document, ordinal search and replace, and the clipboard
// as text.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

// Raised by the strict conversions with one of their fixed English messages.
class EVelUnicodeText : public std::runtime_error {
public:
    explicit EVelUnicodeText(const char* message) : std::runtime_error(message) {}
};

// Raises when the text holds a surrogate that is not part of a high-low pair.
void CheckUtf16(const QString& text);

// Strict UTF-8: no overlong forms, no surrogate values, nothing above U+10FFFF.
bool IsValidUtf8(const QByteArray& bytes);

// UTF-8 without byte-order mark; raises when the text is not valid UTF-16 or the bytes
// would exceed maxBytes.
QByteArray StringToUtf8Limited(const QString& text, int32_t maxBytes);

// Raises when the bytes exceed maxBytes or are not strict UTF-8.
QString Utf8ToStringLimited(const QByteArray& bytes, int32_t maxBytes);

// As Utf8ToStringLimited, but a failure gives false and an empty text.
bool TryUtf8ToString(const QByteArray& bytes, QString& text, int32_t maxBytes);

// The value of a "~KRU8:" hexadecimal UTF-8 form, or the text itself when it is not
// one or does not decode.
QString DecodeKRU8Value(const QString& text);

// One line of the legacy publication text ("key=value" or a marker). codePage is the
// caller's code-page memory (0 when none), carried from line to line.
QString DecodeLegacyLine(const QByteArray& lineBytes, int32_t& codePage);

// Bytes of unknown code page: the remembered page while it round-trips, else UTF-8,
// else Shift-JIS when the bytes clearly are Japanese, else ANSI.
QString DecodeLegacyBytes(const QByteArray& bytes, int32_t& codePage);

// True for the keys (given with their "=") whose values are multi-line texts or scripts
// joined by pilcrows.
bool IsTextValueKey(const QString& key);

// A one-paragraph-per-line RTF document holding the text; the result is pure ASCII.
QString PlainTextToRtf(const QString& text);

// 1-based position of subText in text at or after startIndex, 0 when there is none.
// Ordinal; without case sensitivity each UTF-16 unit is folded to its simple upper case.
int32_t UnicodePosFrom(const QString& subText, const QString& text, int32_t startIndex,
    bool caseSensitive);

// Replaces the first or every occurrence of oldPattern; replaced text is not searched
// again.
QString UnicodeReplaceText(const QString& text, const QString& oldPattern,
    const QString& newPattern, bool caseSensitive, bool replaceAll);

// Simple Unicode case mapping, code point by code point (locale-independent): the result
// has the text's length.
QString UnicodeUpperCase(const QString& text);
QString UnicodeLowerCase(const QString& text);

// The clipboard's text up to its first zero character; false (and an empty text) when
// the clipboard cannot be reached or holds no text. Call on the GUI thread.
bool GetClipboardText(QString& text);

// Puts the text on the clipboard; raises when it has 0x3FFFFFFF characters or more,
// false when the clipboard cannot be reached. Call on the GUI thread.
bool SetClipboardText(const QString& text);
