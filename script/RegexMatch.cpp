/*
 * Runs PCRE2 over UTF-8 copies of the pattern and subject, and expands replacement templates from
 * a finished match. RegexFindAll takes compiled code from a one-entry static cache, calls
 * pcre2_match from a byte offset that moves forward, and turns each byte offset into UTF-16 units
 * before storing it. The cache owns the compiled code, so a pointer to it lasts only until another
 * pattern or option set is compiled. RegexSubstitute does not touch PCRE2: it reads the group
 * texts stored in the match.
 */
#include "script/RegexMatch.h"

// Must stand before the include: it makes the unsuffixed pcre2 names mean the 8-bit functions,
// which fit the UTF-8 bytes used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace {

// The last pattern compiled, kept because a loop matches the same pattern again and again.
struct TCompiledPattern {
    QByteArray Pattern;
    uint32_t Options = 0;
    pcre2_code* Code = nullptr;
    ~TCompiledPattern() { pcre2_code_free(Code); }
};

QString PcreMessage(int Code)
{
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(Code, buffer, sizeof buffer);
    return QString::fromUtf8(reinterpret_cast<const char*>(buffer));
}

pcre2_code* CompiledPattern(const QString& Pattern, quint32 Modifiers, QString& Error)
{
    static TCompiledPattern cache;
    // "$" without the multi-line switch matches only at the very end, as in TRegExpr.
    uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY;
    if (Modifiers & RM_IgnoreCase)
        options |= PCRE2_CASELESS;
    if (Modifiers & RM_Multiline)
        options |= PCRE2_MULTILINE;
    if (Modifiers & RM_DotAll)
        options |= PCRE2_DOTALL;
    if (Modifiers & RM_Extended)
        options |= PCRE2_EXTENDED;
    const QByteArray pattern = Pattern.toUtf8();
    // Code is tested first because a failed compilation leaves it null while Pattern and Options
    // still describe the older entry. A bad pattern is therefore compiled again, and reported
    // again, on each call.
    if (cache.Code && cache.Pattern == pattern && cache.Options == options)
        return cache.Code;
    pcre2_code_free(cache.Code);
    cache.Code = nullptr;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    cache.Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), PCRE2_SIZE(pattern.size()),
        options, &errorCode, &errorOffset, nullptr);
    if (!cache.Code) {
        // PCRE2 counts the offset from 0 in bytes of the UTF-8 pattern; the message counts from 1.
        Error = QStringLiteral("%1 (pos %2)").arg(PcreMessage(errorCode)).arg(errorOffset + 1);
        return nullptr;
    }
    cache.Pattern = pattern;
    cache.Options = options;
    return cache.Code;
}

// Byte offsets of the UTF-8 subject turned into UTF-16 offsets, walking forward from the
// last offset asked for (matches come in order).
class TUtf16Offsets {
public:
    explicit TUtf16Offsets(const QByteArray& Utf8) : FText(Utf8) {}
    qsizetype At(qsizetype Byte)
    {
        // An offset behind the last one restarts the count at the beginning, so the result stays
        // right in any order and only costs a longer walk.
        if (Byte < FByte) {
            FByte = 0;
            FUnit = 0;
        }
        for (; FByte < Byte; ++FByte) {
            const auto b = quint8(FText[FByte]);
            // Continuation bytes (10xxxxxx) add nothing, so a character counts once, at its lead
            // byte. With one-, two- and four-byte characters in a row, At(3) gives 2 and At(7)
            // gives 4.
            if ((b & 0xC0) != 0x80)
                FUnit += b >= 0xF0 ? 2 : 1; // four-byte forms are surrogate pairs
        }
        return FUnit;
    }

private:
    // Held by reference: the byte array must outlive this object and stay unchanged.
    const QByteArray& FText;
    qsizetype FByte = 0;
    qsizetype FUnit = 0;
};

struct TMatchDataFree {
    void operator()(pcre2_match_data* Data) const { pcre2_match_data_free(Data); }
};

} // namespace

bool RegexFindAll(const QString& Pattern, quint32 Modifiers, const QString& Subject, int Limit,
    std::vector<TRegexMatch>& Matches, QString& Error)
{
    Matches.clear();
    pcre2_code* code = CompiledPattern(Pattern, Modifiers, Error);
    if (!code)
        return false;
    uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    const std::unique_ptr<pcre2_match_data, TMatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) {
        Error = PcreMessage(PCRE2_ERROR_NOMEMORY);
        return false;
    }
    const QByteArray subject = Subject.toUtf8();
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.constData());
    const auto length = PCRE2_SIZE(subject.size());
    TUtf16Offsets offsets(subject);
    PCRE2_SIZE from = 0;
    // The end itself is a valid start, so an empty subject can match, and "a*" on "ba" gives an
    // empty match at 0, "a" at 1 and an empty match at 2.
    while (from <= length) {
        const int rc = pcre2_match(code, bytes, length, from, 0, data.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0) {
            Error = PcreMessage(rc);
            return false;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        const PCRE2_SIZE start = ovector[0];
        const PCRE2_SIZE end = std::max(ovector[0], ovector[1]); // \K may put the start after the end
        TRegexMatch match;
        match.Pos = offsets.At(qsizetype(start));
        match.Len = offsets.At(qsizetype(end)) - match.Pos;
        // The match data was sized from the pattern, so there are captures + 1 offset pairs.
        // Appending an empty string for an unset group keeps the list index equal to the group
        // number.
        for (uint32_t i = 0; i <= captures; ++i) {
            const PCRE2_SIZE a = ovector[2 * i], b = ovector[2 * i + 1];
            match.Groups.append(a == PCRE2_UNSET || b < a
                    ? QString()
                    : QString::fromUtf8(subject.constData() + a, qsizetype(b - a)));
        }
        Matches.push_back(std::move(match));
        if (Limit > 0 && Matches.size() >= size_t(Limit))
            break;
        from = end;
        if (end == start) {
            // An empty match: go on after the next whole character.
            if (end >= length)
                break;
            // Without this step the same empty match would be found forever. Continuation bytes
            // are skipped because in UTF mode PCRE2 refuses a start offset inside a character.
            ++from;
            while (from < length && (bytes[from] & 0xC0) == 0x80)
                ++from;
        }
    }
    return true;
}

// One pass from left to right; inserted group text is not scanned again. With groups "ab" and "b",
// the template "[$1]\$$0" gives "[b]$ab".
QString RegexSubstitute(const QString& Template, const TRegexMatch& Match)
{
    const auto group = [&Match](const QString& Digits) {
        bool ok = false;
        // A number too large for the conversion clears ok and so gives an empty text, like a group
        // that does not exist.
        const qsizetype n = Digits.toLongLong(&ok);
        return ok && n < Match.Groups.size() ? Match.Groups[n] : QString();
    };
    const auto digitsFrom = [&Template](qsizetype At) {
        qsizetype end = At;
        while (end < Template.size() && Template[end].isDigit() && Template[end].unicode() < 128)
            ++end;
        return end;
    };
    QString result;
    result.reserve(Template.size());
    for (qsizetype i = 0; i < Template.size(); ++i) {
        const QChar c = Template[i];
        // A backslash at the very end has nothing to escape and is copied below as an ordinary
        // character.
        if (c == u'\\' && i + 1 < Template.size()) {
            result += Template[++i];
            continue;
        }
        if (c != u'$' || i + 1 >= Template.size()) {
            result += c;
            continue;
        }
        const QChar next = Template[i + 1];
        if (next == u'&') {
            result += Match.Groups.value(0);
            ++i;
            continue;
        }
        if (next == u'{') {
            const qsizetype end = digitsFrom(i + 2);
            // Needs at least one digit and the closing brace; otherwise, as in "${x}", the dollar
            // sign is copied and the rest follows as plain text.
            if (end > i + 2 && end < Template.size() && Template[end] == u'}') {
                result += group(Template.mid(i + 2, end - i - 2));
                i = end;
                continue;
            }
        } else {
            // Takes as many digits as there are: "$12" is group 12, while "${1}2" is group 1
            // followed by a 2.
            const qsizetype end = digitsFrom(i + 1);
            if (end > i + 1) {
                result += group(Template.mid(i + 1, end - i - 1));
                // Stops on the last digit, since the loop's own increment moves past it.
                i = end - 1;
                continue;
            }
        }
        result += c;
    }
    return result;
}
