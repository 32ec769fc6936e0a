/*
 * Converts text between UTF-16 and the bytes of a code page. Decode and Encode choose the route by
 * page number: 1252 and 437 go through 128-entry tables and their reverse maps, 932 goes through
 * iconv with a few extra bytes, UTF-8 goes through Qt, and further pages are decoded by iconv
 * only. The iconv routes share ConvertRun, which stops at what it cannot convert; the caller then
 * puts in a substitute, resets the descriptor and goes on behind it. CanEncode runs the same
 * encoder as Encode and looks only at its lost flag.
 */
#include "platform/CodePages.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <iconv.h>

namespace CodePages {

namespace {

// Upper halves (0x80..0xFF) of the 8-bit pages. 1252 keeps its five undefined bytes as the
// C1 controls of the same number, the way Windows decodes them.
constexpr std::array<char16_t, 128> kUpper1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Indexed by byte minus 0x80, like the table above, so the order of the entries is the mapping
// itself.
constexpr std::array<char16_t, 128> kUpper437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Single bytes that Windows' 932 decodes but iconv's CP932 rejects.
struct SingleByte {
    unsigned char byte;
    char16_t unit;
};
// Searched by byte when decoding and by unit when encoding, so both columns must stay free of
// duplicates.
constexpr std::array<SingleByte, 5> kExtra932 = { {
    { 0x80, 0x0080 }, { 0xA0, 0xF8F0 }, { 0xFD, 0xF8F1 }, { 0xFE, 0xF8F2 }, { 0xFF, 0xF8F3 },
} };

// A null result tells Decode and EncodeChecked that the page has no table and must take another
// route.
const std::array<char16_t, 128>* UpperHalf(int codePage)
{
    if (codePage == Ansi)
        return &kUpper1252;
    if (codePage == Oem)
        return &kUpper437;
    return nullptr;
}

using ReverseTable = std::unordered_map<char16_t, char>;

// Turns index i back into byte 0x80 + i: entry 0 of the 1252 table, 0x20AC, maps to byte 0x80. If
// a unit occurred twice, emplace would keep the lower byte.
ReverseTable MakeReverse(const std::array<char16_t, 128>& upper)
{
    ReverseTable table;
    for (size_t i = 0; i < upper.size(); ++i)
        table.emplace(upper[i], static_cast<char>(0x80 + i));
    return table;
}

// Both maps are built on the first call, whichever page it asks for. Any page but Ansi gets the
// 437 map, so callers must have made sure that the page is one of the two.
const ReverseTable& Reverse(int codePage)
{
    static const ReverseTable r1252 = MakeReverse(kUpper1252);
    static const ReverseTable r437 = MakeReverse(kUpper437);
    return codePage == Ansi ? r1252 : r437;
}

// The byte for a UTF-16 unit in an 8-bit page, or -1.
int EightBitByte(char16_t unit, int codePage)
{
    if (unit < 0x80)
        return unit;
    const ReverseTable& table = Reverse(codePage);
    const auto it = table.find(unit);
    // Where char is signed, byte 0x80 is stored as -128; without the cast to unsigned char it
    // would look like the -1 of a missing character.
    return it == table.end() ? -1 : static_cast<unsigned char>(it->second);
}

// An iconv descriptor that closes itself.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(m_cd);
    }
    // A copy would close the same descriptor a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    // iconv_open reports failure as -1 cast to a descriptor, not as null.
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Converts as far as iconv gets; returns the bytes it took from the input, which end at
// the first sequence it cannot convert (or at the end).
size_t ConvertRun(iconv_t cd, const char* in, size_t inLength, QByteArray& out)
{
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = inLength;
    char buffer[1024];
    while (inLeft > 0) {
        // The output pointers start afresh on each pass, while inPtr and inLeft carry on where
        // iconv stopped. A full buffer (E2BIG) therefore just means another pass.
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Saved at once, because the append below may allocate and change errno.
        const int error = errno;
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        // Both an invalid sequence and one cut short by the end of the input stop here; what was
        // converted before it is already in out.
        if (rc == static_cast<size_t>(-1) && error != E2BIG)
            break;
    }
    return inLength - inLeft;
}

// Decodes through iconv; a byte iconv stops at (a bad sequence, or a byte the page has only
// on Windows) becomes StandIn(byte) and decoding goes on after it.
template <typename StandInFor>
QString DecodeWithIconv(const QByteArray& bytes, const char* name, StandInFor StandIn)
{
    // Naming the byte order keeps iconv from writing a byte order mark in front of the text.
    Iconv cd("UTF-16LE", name);
    if (!cd.valid())
        return QString();
    QByteArray utf16;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        pos += static_cast<qsizetype>(ConvertRun(cd.get(), bytes.constData() + pos,
            static_cast<size_t>(bytes.size() - pos), utf16));
        if (pos >= bytes.size())
            break;
        // Only one byte is replaced, so the byte after it is decoded anew. In page 932, 41 80 42
        // gives a run of one byte, then U+0080 for 80, then a run for 42.
        const char16_t unit = StandIn(static_cast<unsigned char>(bytes[pos]));
        utf16.append(static_cast<char>(unit & 0xFF));
        utf16.append(static_cast<char>(unit >> 8));
        ++pos;
        // Puts the descriptor back into its initial state, so nothing from the failed sequence
        // affects the next run.
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QString Decode932(const QByteArray& bytes)
{
    return DecodeWithIconv(bytes, "CP932", [](unsigned char byte) {
        // One of Windows' extra single bytes, or a bad sequence.
        for (const SingleByte& extra : kExtra932) {
            if (extra.byte == byte)
                return extra.unit;
        }
        // The cast gives both returns the type char16_t, which the lambda's deduced return type
        // requires.
        return char16_t(0xFFFD);
    });
}

// The other Windows pages that rich text names through its fonts' character sets; decoded
// only. A sequence iconv cannot convert decodes to U+FFFD.
const char* OtherPageName(int codePage)
{
    switch (codePage) {
    case 850: return "CP850";
    case 874: return "CP874";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 10000: return "MACINTOSH";
    // Makes Decode return an empty string for the page.
    default: return nullptr;
    }
}

QString DecodeOther(const QByteArray& bytes, const char* name)
{
    return DecodeWithIconv(bytes, name, [](unsigned char) { return char16_t(0xFFFD); });
}

QByteArray Encode932(const QString& text, bool* lost)
{
    Iconv cd("CP932", "UTF-16LE");
    if (!cd.valid()) {
        *lost = !text.isEmpty();
        return QByteArray();
    }
    const auto* units = reinterpret_cast<const char*>(text.utf16());
    // Counted in bytes, as pos is, because iconv works on bytes; hence the halving below to get
    // the index of the unit.
    const size_t total = static_cast<size_t>(text.size()) * 2;
    QByteArray out;
    size_t pos = 0;
    while (pos < total) {
        pos += ConvertRun(cd.get(), units + pos, total - pos, out);
        if (pos >= total)
            break;
        const auto index = static_cast<qsizetype>(pos / 2);
        const QChar unit = text[index];
        bool extra = false;
        for (const SingleByte& e : kExtra932) {
            // Reverses the substitution of Decode932: U+F8F0 becomes byte 0xA0 and does not count
            // as lost.
            if (e.unit == unit.unicode()) {
                out.append(static_cast<char>(e.byte));
                extra = true;
            }
        }
        if (!extra) {
            out.append('?');
            *lost = true;
        }
        // A surrogate pair that cannot be held is one "?", as for any other character.
        const bool pair = unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate();
        // Steps over two bytes for one unit, four for a pair. "A", a pair iconv rejects and "B"
        // make 8 bytes: the first run takes 2, "?" moves pos to 6, and "B" follows, giving "A?B".
        pos += extra || !pair ? 2 : 4;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

QByteArray EncodeEightBit(const QString& text, int codePage, bool* lost)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        const int byte = EightBitByte(unit.unicode(), codePage);
        if (byte >= 0) {
            out.append(static_cast<char>(byte));
            continue;
        }
        out.append('?');
        *lost = true;
        // Skips the low half too, so that a pair costs one "?" and not two.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return out;
}

// The flag must be false on entry: the table and 932 routes only ever raise it, and leave it alone
// when everything fits.
QByteArray EncodeChecked(const QString& text, int codePage, bool* lost)
{
    if (UpperHalf(codePage))
        return EncodeEightBit(text, codePage, lost);
    if (codePage == ShiftJis)
        return Encode932(text, lost);
    if (codePage == Utf8) {
        // Decoding the bytes again shows the loss: a lone surrogate has no UTF-8 form and does not
        // come back as itself.
        const QByteArray bytes = text.toUtf8();
        *lost = QString::fromUtf8(bytes) != text;
        return bytes;
    }
    *lost = !text.isEmpty();
    return QByteArray();
}

} // namespace

bool IsSupported(int codePage)
{
    return codePage == Ansi || codePage == Oem || codePage == ShiftJis || codePage == Utf8;
}

QString Decode(const QByteArray& bytes, int codePage)
{
    if (const auto* upper = UpperHalf(codePage)) {
        // The lower half is ASCII: widened at once, then the upper half's bytes, passing over
        // eight ASCII bytes at a time, looked up.
        QString text = QString::fromLatin1(bytes);
        // fromLatin1 makes one unit for each byte, so index i means the same place in both
        // buffers.
        auto* out = reinterpret_cast<char16_t*>(text.data());
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
        const qsizetype size = bytes.size();
        for (qsizetype i = 0; i < size;) {
            quint64 word;
            // The mask tests the top bit of all eight bytes at once, so byte order does not
            // matter, and memcpy allows any alignment. The size check comes first to keep the read
            // inside the buffer; the last few bytes go one at a time.
            if (i + 8 <= size && (std::memcpy(&word, in + i, 8), (word & 0x8080808080808080ULL) == 0)) {
                i += 8;
                continue;
            }
            // Byte 0x80 was widened to U+0080; in page 1252 entry 0 replaces it with U+20AC.
            if (in[i] >= 0x80)
                out[i] = (*upper)[in[i] - 0x80];
            ++i;
        }
        return text;
    }
    if (codePage == ShiftJis)
        return Decode932(bytes);
    if (codePage == Utf8)
        return QString::fromUtf8(bytes);
    if (const char* name = OtherPageName(codePage))
        return DecodeOther(bytes, name);
    return QString();
}

QByteArray Encode(const QString& text, int codePage)
{
    bool lost = false;
    return EncodeChecked(text, codePage, &lost);
}

bool CanEncode(const QString& text, int codePage)
{
    bool lost = false;
    // The bytes are thrown away, so the test costs as much as a full encoding.
    EncodeChecked(text, codePage, &lost);
    return !lost;
}

} // namespace CodePages
