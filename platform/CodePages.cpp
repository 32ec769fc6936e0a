#include "platform/CodePages.h"

#include <QList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <unordered_map>

#include <iconv.h>

namespace CodePages {

namespace {

// The ANSI page of each group of Windows system locales, with the OEM page it pairs with.
constexpr std::array<PagePair, 14> kWindowsPairs = { {
    { 874, 874 }, { 932, 932 }, { 936, 936 }, { 949, 949 }, { 950, 950 },
    { 1250, 852 }, { 1251, 866 }, { 1252, 850 }, { 1253, 737 }, { 1254, 857 },
    { 1255, 862 }, { 1256, 720 }, { 1257, 775 }, { 1258, 1258 },
} };

// The OEM pages a setting may name besides those of the pairs above.
constexpr std::array<int, 2> kOtherOemPages = { 437, 855 };

struct LanguagePages {
    const char* language;
    PagePair pages;
};

// Languages by their ISO 639 code, as Windows assigns their system locales' pages. The
// languages whose pages depend on the country or the script are decided in PagesForLocale.
constexpr LanguagePages kLanguages[] = {
    // Central Europe
    { "cs", { 1250, 852 } }, { "pl", { 1250, 852 } }, { "hu", { 1250, 852 } }, { "sk", { 1250, 852 } },
    { "sl", { 1250, 852 } }, { "hr", { 1250, 852 } }, { "ro", { 1250, 852 } }, { "sq", { 1250, 852 } },
    { "bs", { 1250, 852 } },
    // Cyrillic
    { "ru", { 1251, 866 } }, { "uk", { 1251, 866 } }, { "bg", { 1251, 866 } }, { "be", { 1251, 866 } },
    { "mk", { 1251, 866 } }, { "kk", { 1251, 866 } }, { "ky", { 1251, 866 } }, { "tt", { 1251, 866 } },
    { "mn", { 1251, 866 } }, { "ba", { 1251, 866 } }, { "tg", { 1251, 866 } },
    { "el", { 1253, 737 } },
    { "tr", { 1254, 857 } }, { "az", { 1254, 857 } },
    { "he", { 1255, 862 } }, { "iw", { 1255, 862 } }, { "yi", { 1255, 862 } },
    { "ar", { 1256, 720 } }, { "fa", { 1256, 720 } }, { "ur", { 1256, 720 } }, { "ps", { 1256, 720 } },
    { "et", { 1257, 775 } }, { "lv", { 1257, 775 } }, { "lt", { 1257, 775 } },
    { "vi", { 1258, 1258 } },
    { "th", { 874, 874 } },
    { "ja", { 932, 932 } },
    { "ko", { 949, 949 } },
    // Western Europe and the languages written in its letters
    { "af", { 1252, 850 } }, { "br", { 1252, 850 } }, { "ca", { 1252, 850 } }, { "co", { 1252, 850 } },
    { "da", { 1252, 850 } }, { "de", { 1252, 850 } }, { "es", { 1252, 850 } }, { "eu", { 1252, 850 } },
    { "fi", { 1252, 850 } }, { "fo", { 1252, 850 } }, { "fr", { 1252, 850 } }, { "fy", { 1252, 850 } },
    { "ga", { 1252, 850 } }, { "gd", { 1252, 850 } }, { "gl", { 1252, 850 } }, { "id", { 1252, 850 } },
    { "is", { 1252, 850 } }, { "it", { 1252, 850 } }, { "lb", { 1252, 850 } }, { "ms", { 1252, 850 } },
    { "nb", { 1252, 850 } }, { "nl", { 1252, 850 } }, { "nn", { 1252, 850 } }, { "no", { 1252, 850 } },
    { "oc", { 1252, 850 } }, { "pt", { 1252, 850 } }, { "rm", { 1252, 850 } }, { "sv", { 1252, 850 } },
    { "sw", { 1252, 850 } }, { "wa", { 1252, 850 } },
};

// Code page 720 (Arabic, DOS), which iconv lacks: the upper half. The bytes it leaves
// undefined are the C1 controls of the same number, as Windows decodes them.
constexpr std::array<char16_t, 128> kUpper720 = {
    0x0080, 0x0081, 0x00E9, 0x00E2, 0x0084, 0x00E0, 0x0086, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x008D, 0x008E, 0x008F,
    0x0090, 0x0651, 0x0652, 0x00F4, 0x00A4, 0x0640, 0x00FB, 0x00F9,
    0x0621, 0x0622, 0x0623, 0x0624, 0x00A3, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0636, 0x0637, 0x0638, 0x0639, 0x063A, 0x0641, 0x00B5, 0x0642,
    0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x0649, 0x064A,
    0x2261, 0x064B, 0x064C, 0x064D, 0x064E, 0x064F, 0x0650, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The 8-bit pages iconv holds, by the name it knows them by.
struct IconvPage {
    int codePage;
    const char* name;
};
constexpr IconvPage kEightBitPages[] = {
    { 437, "CP437" }, { 737, "CP737" }, { 775, "CP775" }, { 850, "CP850" }, { 852, "CP852" },
    { 855, "CP855" }, { 857, "CP857" }, { 862, "CP862" }, { 866, "CP866" }, { 874, "CP874" },
    { 1250, "CP1250" }, { 1251, "CP1251" }, { 1252, "CP1252" }, { 1253, "CP1253" },
    { 1254, "CP1254" }, { 1255, "CP1255" }, { 1256, "CP1256" }, { 1257, "CP1257" },
    { 1258, "CP1258" }, { 10000, "MACINTOSH" },
};
constexpr IconvPage kDoubleBytePages[] = {
    { 932, "CP932" }, { 936, "CP936" }, { 949, "CP949" }, { 950, "CP950" },
};

const char* IconvName(std::span<const IconvPage> pages, int codePage)
{
    for (const IconvPage& p : pages) {
        if (p.codePage == codePage)
            return p.name;
    }
    return nullptr;
}

// Single bytes that Windows' 932 decodes but iconv's CP932 rejects.
struct SingleByte {
    unsigned char byte;
    char16_t unit;
};
constexpr std::array<SingleByte, 5> kExtra932 = { {
    { 0x80, 0x0080 }, { 0xA0, 0xF8F0 }, { 0xFD, 0xF8F1 }, { 0xFE, 0xF8F2 }, { 0xFF, 0xF8F3 },
} };

std::span<const SingleByte> ExtraSingleBytes(int codePage)
{
    if (codePage == ShiftJis)
        return kExtra932;
    return {};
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
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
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
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        if (rc == static_cast<size_t>(-1) && error != E2BIG)
            break;
    }
    return inLength - inLeft;
}

// An 8-bit page: its upper half and the reverse of it.
struct EightBitPage {
    std::array<char16_t, 128> upper {};
    std::unordered_map<char16_t, char> reverse;
};

EightBitPage MakeEightBitPage(const std::array<char16_t, 128>& upper)
{
    EightBitPage page;
    page.upper = upper;
    for (size_t i = 0; i < upper.size(); ++i) {
        if (upper[i] != 0xFFFD)
            page.reverse.emplace(upper[i], static_cast<char>(0x80 + i));
    }
    return page;
}

// The upper half as iconv decodes it. Bytes it leaves undefined: C1 bytes are the controls of
// the same number, as Windows decodes them; the others decode to U+FFFD and encode from
// nothing.
std::array<char16_t, 128> UpperHalfFromIconv(const char* name)
{
    std::array<char16_t, 128> upper;
    upper.fill(0xFFFD);
    Iconv cd("UTF-16LE", name);
    for (size_t i = 0; i < upper.size(); ++i) {
        const char byte = static_cast<char>(0x80 + i);
        if (cd.valid()) {
            // Pages with combining marks hold a letter back until they see what follows it:
            // flushed after each byte.
            char16_t unit = 0;
            char* in = const_cast<char*>(&byte);
            size_t inLeft = 1;
            char* out = reinterpret_cast<char*>(&unit);
            size_t outLeft = sizeof unit;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd.get(), &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)
                && iconv(cd.get(), nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1) && outLeft == 0)
                upper[i] = unit;
        }
        if (upper[i] == 0xFFFD && i < 0x20)
            upper[i] = static_cast<char16_t>(0x80 + i);
    }
    return upper;
}

// Every 8-bit page, built once.
const std::unordered_map<int, EightBitPage>& EightBitPages()
{
    static const std::unordered_map<int, EightBitPage> pages = [] {
        std::unordered_map<int, EightBitPage> made;
        for (const IconvPage& p : kEightBitPages)
            made.emplace(p.codePage, MakeEightBitPage(UpperHalfFromIconv(p.name)));
        made.emplace(720, MakeEightBitPage(kUpper720));
        return made;
    }();
    return pages;
}

const EightBitPage* FindEightBitPage(int codePage)
{
    const auto& pages = EightBitPages();
    const auto it = pages.find(codePage);
    return it == pages.end() ? nullptr : &it->second;
}

QString DecodeEightBit(const QByteArray& bytes, const EightBitPage& page)
{
    // The lower half is ASCII: widened at once, then the upper half's bytes, passing over
    // eight ASCII bytes at a time, looked up.
    QString text = QString::fromLatin1(bytes);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        quint64 word;
        if (i + 8 <= size && (std::memcpy(&word, in + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        if (in[i] >= 0x80)
            out[i] = page.upper[in[i] - 0x80];
        ++i;
    }
    return text;
}

QByteArray EncodeEightBit(const QString& text, const EightBitPage& page, bool* lost)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.unicode() < 0x80) {
            out.append(static_cast<char>(unit.unicode()));
            continue;
        }
        const auto it = page.reverse.find(unit.unicode());
        if (it != page.reverse.end()) {
            out.append(it->second);
            continue;
        }
        out.append('?');
        *lost = true;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return out;
}

// Decodes a double-byte page through iconv; a byte iconv stops at (a bad sequence, or a byte
// the page has only on Windows) becomes its Windows single byte or U+FFFD, and decoding goes
// on after it.
QString DecodeDoubleByte(const QByteArray& bytes, const char* name, std::span<const SingleByte> extras)
{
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
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        char16_t unit = 0xFFFD;
        for (const SingleByte& extra : extras) {
            if (extra.byte == byte)
                unit = extra.unit;
        }
        utf16.append(static_cast<char>(unit & 0xFF));
        utf16.append(static_cast<char>(unit >> 8));
        ++pos;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QByteArray EncodeDoubleByte(const QString& text, const char* name, std::span<const SingleByte> extras, bool* lost)
{
    Iconv cd(name, "UTF-16LE");
    if (!cd.valid()) {
        *lost = !text.isEmpty();
        return QByteArray();
    }
    const auto* units = reinterpret_cast<const char*>(text.utf16());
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
        for (const SingleByte& e : extras) {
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
        pos += extra || !pair ? 2 : 4;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

QByteArray EncodeChecked(const QString& text, int codePage, bool* lost)
{
    if (const EightBitPage* page = FindEightBitPage(codePage))
        return EncodeEightBit(text, *page, lost);
    if (const char* name = IconvName(kDoubleBytePages, codePage))
        return EncodeDoubleByte(text, name, ExtraSingleBytes(codePage), lost);
    if (codePage == Utf8) {
        const QByteArray bytes = text.toUtf8();
        *lost = QString::fromUtf8(bytes) != text;
        return bytes;
    }
    *lost = !text.isEmpty();
    return QByteArray();
}

bool IsAnsiPage(int codePage)
{
    return std::any_of(kWindowsPairs.begin(), kWindowsPairs.end(), [codePage](const PagePair& p) { return p.Ansi == codePage; });
}

bool IsOemPage(int codePage)
{
    return std::any_of(kWindowsPairs.begin(), kWindowsPairs.end(), [codePage](const PagePair& p) { return p.Oem == codePage; })
        || std::find(kOtherOemPages.begin(), kOtherOemPages.end(), codePage) != kOtherOemPages.end();
}

// The reader's pair; 0 until chosen.
std::atomic<int> g_ansi { 0 };
std::atomic<int> g_oem { 0 };
std::once_flag g_chosen;

void ChooseFromEnvironment()
{
    std::call_once(g_chosen, [] {
        const PagePair pages = PagesFromEnvironment();
        g_oem = pages.Oem; // before the ANSI page, which tells that the pair is there
        g_ansi = pages.Ansi;
    });
}

} // namespace

PagePair PagesForLocale(QByteArrayView locale)
{
    // language[_territory][.codeset][@modifier]
    const QByteArray name = locale.toByteArray();
    const qsizetype at = name.indexOf('@');
    const QByteArray modifier = at >= 0 ? name.mid(at + 1).toLower() : QByteArray();
    QByteArray base = at >= 0 ? name.left(at) : name;
    if (const qsizetype dot = base.indexOf('.'); dot >= 0)
        base.truncate(dot);
    const qsizetype underscore = base.indexOf('_');
    const QByteArray language = (underscore >= 0 ? base.left(underscore) : base).toLower();
    const QByteArray territory = underscore >= 0 ? base.mid(underscore + 1).toUpper() : QByteArray();

    if (language == "zh")
        return territory == "TW" || territory == "HK" || territory == "MO" ? PagePair { 950, 950 } : PagePair { 936, 936 };
    if (language == "sr")
        return modifier == "latin" ? PagePair { 1250, 852 } : PagePair { 1251, 855 };
    if (language == "uz")
        return modifier == "cyrillic" ? PagePair { 1251, 866 } : PagePair { 1254, 857 };
    for (const LanguagePages& l : kLanguages) {
        if (language == l.language)
            return l.pages;
    }
    return {};
}

std::optional<PagePair> ParsePagesSetting(QByteArrayView setting, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<PagePair> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QList<QByteArray> parts = setting.toByteArray().split(',');
    if (parts.size() > 2)
        return fail(QStringLiteral("expected an ANSI code page, optionally followed by a comma and an OEM code page"));
    bool ok = false;
    const int ansi = parts[0].trimmed().toInt(&ok);
    if (!ok || !IsAnsiPage(ansi))
        return fail(QStringLiteral("\"%1\" is not an ANSI code page").arg(QString::fromUtf8(parts[0].trimmed())));
    PagePair pages { ansi, 0 };
    if (parts.size() == 2) {
        pages.Oem = parts[1].trimmed().toInt(&ok);
        if (!ok || !IsOemPage(pages.Oem))
            return fail(QStringLiteral("\"%1\" is not an OEM code page").arg(QString::fromUtf8(parts[1].trimmed())));
    } else {
        pages.Oem = std::find_if(kWindowsPairs.begin(), kWindowsPairs.end(), [ansi](const PagePair& p) { return p.Ansi == ansi; })->Oem;
    }
    return pages;
}

PagePair PagesFromEnvironment()
{
    if (const QByteArray setting = qgetenv(PagesVariable); !setting.isEmpty()) {
        QString error;
        if (const auto pages = ParsePagesSetting(setting, &error))
            return *pages;
        std::fprintf(stderr, "KavorinWin: %s ignored: %s\n", PagesVariable, qPrintable(error));
    }
    for (const char* variable : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        if (const QByteArray locale = qgetenv(variable); !locale.isEmpty())
            return PagesForLocale(locale);
    }
    return {};
}

PagePair SystemPages()
{
    if (g_ansi.load() == 0)
        ChooseFromEnvironment();
    return { g_ansi.load(), g_oem.load() };
}

void UseSystemPages(PagePair pages)
{
    ChooseFromEnvironment(); // so that a later first use does not undo this choice
    g_oem = pages.Oem;
    g_ansi = pages.Ansi;
}

bool IsSupported(int codePage)
{
    return FindEightBitPage(codePage) || IconvName(kDoubleBytePages, codePage) || codePage == Utf8;
}

bool IsLeadByte(int codePage, unsigned char byte)
{
    if (codePage == ShiftJis)
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    if (codePage == 936 || codePage == 949 || codePage == 950)
        return byte >= 0x81 && byte <= 0xFE;
    return false;
}

QString Decode(const QByteArray& bytes, int codePage)
{
    if (const EightBitPage* page = FindEightBitPage(codePage))
        return DecodeEightBit(bytes, *page);
    if (const char* name = IconvName(kDoubleBytePages, codePage))
        return DecodeDoubleByte(bytes, name, ExtraSingleBytes(codePage));
    if (codePage == Utf8)
        return QString::fromUtf8(bytes);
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
    EncodeChecked(text, codePage, &lost);
    return !lost;
}

} // namespace CodePages
