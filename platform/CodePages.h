#pragma once
// The 8-bit code pages the runtime speaks: "ANSI" (Windows-1252), "OEM" (437) and
// Shift-JIS (Windows 932). Every 8-bit conversion in the system goes through here.

#include <QByteArray>
#include <QString>

namespace CodePages {

constexpr int Ansi = 1252;
constexpr int Oem = 437;
constexpr int ShiftJis = 932;
constexpr int Utf8 = 65001;

// True for the pages above (and UTF-8). Other pages encode to nothing, and CanEncode is false
// for them unless the text is empty; the other Windows pages that rich text names (850, 874, 936,
// 949, 950, 1250, 1251, 1253 to 1258 and 10000) decode, every other page decodes to nothing.
bool IsSupported(int codePage);

// Bytes to text in the page, as Windows decodes them (bytes a page leaves undefined
// decode the way Windows decodes them, so that decode-then-encode round-trips). A byte
// sequence that is not valid in the page decodes to U+FFFD, so it does not round-trip.
QString Decode(const QByteArray& bytes, int codePage);

// Text to bytes in the page; a character the page cannot hold becomes "?".
QByteArray Encode(const QString& text, int codePage);

// True when every character of the text has a byte form in the page.
bool CanEncode(const QString& text, int codePage);

inline QString DecodeAnsi(const QByteArray& bytes) { return Decode(bytes, Ansi); }
inline QByteArray EncodeAnsi(const QString& text) { return Encode(text, Ansi); }

} // namespace CodePages
