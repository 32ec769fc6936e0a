#pragma once
// The code pages the runtime speaks: the reader's "ANSI" and "OEM" pages, which follow the
// locale the way Windows derives them from its system locale (or the setting below), and the
// other Windows pages that texts name. Every 8-bit and double-byte conversion in the system
// goes through here.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace CodePages {

constexpr int Windows1252 = 1252;
constexpr int UsOem = 437;
constexpr int ShiftJis = 932;
constexpr int Utf8 = 65001;

// The environment variable that chooses the ANSI and OEM pages whatever the locale: "1251,866",
// or the ANSI page alone ("1251"), which takes the OEM page Windows pairs with it.
constexpr char PagesVariable[] = "KAVORIN_CODEPAGES";

struct PagePair {
    int Ansi = Windows1252;
    int Oem = UsOem;
    bool operator==(const PagePair&) const = default;
};

// The pair Windows gives the system locale that a POSIX locale name ("cs_CZ.UTF-8",
// "sr_RS@latin", "zh_TW") stands for; 1252 and 437 for C, POSIX, English and unknown names.
PagePair PagesForLocale(QByteArrayView locale);

// The pair a value of the setting names, or nothing (with the reason in error) when it is not
// one ANSI page, optionally followed by a comma and one OEM page, that this system holds.
std::optional<PagePair> ParsePagesSetting(QByteArrayView setting, QString* error = nullptr);

// The setting when it is set and valid (an invalid one is reported on standard error), else the
// pair of the locale: LC_ALL, else LC_CTYPE, else LANG.
PagePair PagesFromEnvironment();

// The reader's pair, chosen from the environment on first use; UseSystemPages replaces it
// (the player's start-up, tests).
PagePair SystemPages();
void UseSystemPages(PagePair pages);
inline int AnsiPage() { return SystemPages().Ansi; }
inline int OemPage() { return SystemPages().Oem; }

// True for the pages that decode and encode here: the ANSI and OEM pages of every locale
// above, 10000 (Mac Roman) and UTF-8. Other pages decode and encode to nothing.
bool IsSupported(int codePage);

// True when the byte starts a two-byte character in the page (932, 936, 949 and 950 have such
// lead bytes; the other pages none).
bool IsLeadByte(int codePage, unsigned char byte);

// Bytes to text in the page, as Windows decodes them (the C1 bytes an 8-bit page leaves
// undefined decode as the controls of the same number, so that decode-then-encode
// round-trips). A byte sequence that is not valid in the page decodes to U+FFFD, so it does
// not round-trip.
QString Decode(const QByteArray& bytes, int codePage);

// Text to bytes in the page; a character the page cannot hold becomes "?".
QByteArray Encode(const QString& text, int codePage);

// True when every character of the text has a byte form in the page.
bool CanEncode(const QString& text, int codePage);

inline QString DecodeAnsi(const QByteArray& bytes) { return Decode(bytes, AnsiPage()); }
inline QByteArray EncodeAnsi(const QString& text) { return Encode(text, AnsiPage()); }
inline QString DecodeOem(const QByteArray& bytes) { return Decode(bytes, OemPage()); }
inline QByteArray EncodeOem(const QString& text) { return Encode(text, OemPage()); }

} // namespace CodePages
