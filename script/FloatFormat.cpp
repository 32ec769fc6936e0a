/*
 * Converts between text and long double, in both directions trying an integer route before the
 * costlier digit conversion. Reading goes through ParseFloat, which takes short whole numbers from
 * TryReadWholeNumber, then gathers other digits into a 64-bit mantissa, and turns to
 * std::from_chars when one exact multiplication or division will not do. Writing sends whole
 * values through WholeNumber and WholeNumberText, the rest through std::to_chars, and puts the
 * separator in afterwards. The separator and its taken flag are shared state, set together from
 * the locale or by a script, so no start-up call is needed.
 */
#include "script/FloatFormat.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <optional>
#include <cmath>
#include <string>

namespace {


// Decimal digits of |Value| rounded to Precision significant digits, and the exponent of
// the first one. Trailing zeros are dropped.
void ScientificDigits(long double Value, int Precision, std::string& Digits, int& Exponent)
{
    char buffer[64];
    // The rounding happens before the exponent is written, so a carry is already in it: 999.6 to 3
    // digits gives "1.00e+03", hence digits "1" and exponent 3.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(Value),
        std::chars_format::scientific, Precision - 1);
    const std::string text(buffer, r.ptr);
    const size_t e = text.find('e');
    Digits.clear();
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            Digits += text[i];
    Exponent = std::stoi(text.substr(e + 1));
    while (Digits.size() > 1 && Digits.back() == '0')
        Digits.pop_back();
}

// A whole number of at most Digits digits as an integer: it is written the same in every
// form, without the digit conversion (the common case in loops and counters).
std::optional<qint64> WholeNumber(long double Value, int Digits)
{
    // Indexed by the digit count, so Limits[3] is 1000 and three digits pass below it. Digits must
    // lie in 0 to 18; the callers clamp it or pass 18.
    static constexpr qint64 Limits[] = { 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
        1000000000, 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
        1000000000000000, 10000000000000000, 100000000000000000, 1000000000000000000 };
    // Below 2^53 every whole number is exactly a double, and the double's conversions are
    // single instructions (the long double's rounding and conversion are slow).
    if (std::fabs(Value) < 9007199254740992.0L) {
        const double d = double(Value);
        if (static_cast<long double>(d) != Value)
            return std::nullopt;
        const qint64 whole = qint64(d);
        if (double(whole) != d || (whole < 0 ? -whole : whole) >= Limits[Digits])
            return std::nullopt;
        return whole;
    }
    // rint keeps the FPU's rounding mode, where trunc and a cast would switch it (slow).
    if (!(std::fabs(Value) < static_cast<long double>(Limits[Digits])) || std::rint(Value) != Value)
        return std::nullopt;
    return qint64(std::llrint(Value));
}

// NAN, INF and -INF for a value that is not finite.
QString NonFiniteText(long double Value)
{
    // NaN must be caught first: it compares false with 0 and would come out as INF.
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

} // namespace

void floatformat::TakeLocaleSeparator()
{
    Separator = LocaleDecimalSeparator();
    SeparatorTaken = true;
}

QChar LocaleDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 ? point[0] : QChar(u'.');
}

void SetDecimalSeparator(const QString& Value)
{
    // Setting the flag as well keeps a later first read from replacing the script's choice with
    // the locale's separator.
    floatformat::Separator = Value.size() == 1 ? Value[0] : LocaleDecimalSeparator();
    floatformat::SeparatorTaken = true;
}

QString LocaleCurrencySymbol()
{
    return QLocale::system().currencySymbol();
}

namespace {

// Powers of ten that a long double holds exactly (5^27 still fits its 64-bit mantissa).
constexpr long double ExactPowersOfTen[] = {
    1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L, 1e8L, 1e9L, 1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L,
};
// Must stay the last index of the table above, since it bounds the lookups in both directions.
constexpr int MaxExactPower = 27;

bool IsDigit(QChar C)
{
    return C >= u'0' && C <= u'9';
}

// Value is written only on success. Parsing stops at the first character that does not fit, and
// the number counts only if that point is the end of the trimmed text, so "1.2.3" and "12x" fail.
bool ParseFloat(QStringView Text, QChar Separator, long double& Value)
{
    // Most numbers in scripts are short whole numbers, read here exactly as below would.
    if (qint64 whole = 0; TryReadWholeNumber(Text, whole)) {
        // The integer has no negative zero, so "-0" gets its sign back here, as the longer route
        // below would give it.
        Value = Text.startsWith(u'-') && whole == 0 ? -0.0L : static_cast<long double>(whole);
        return true;
    }
    const QStringView t = Text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    // The digits are gathered as an integer while they fit: with an exact power of ten,
    // one multiplication or division rounds once, which is the correctly rounded value.
    quint64 mantissa = 0;
    // Counts digits from the first nonzero one. Up to 19 of them fit in 64 unsigned bits; a 20th
    // could overflow, so it is counted but not added, and the count then rules out the exact path.
    int significant = 0;
    qint64 fractionDigits = 0;
    bool digits = false, point = false;
    const qsizetype mantissaStart = i;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (IsDigit(c)) {
            digits = true;
            if (mantissa != 0 || c != u'0')
                ++significant;
            if (significant <= 19)
                mantissa = mantissa * 10 + (c.unicode() - u'0');
            if (point)
                ++fractionDigits;
        } else if (c == Separator && !point) {
            point = true;
        } else {
            break;
        }
    }
    // At least one digit is needed on either side of the separator: "5." and ".5" pass, a lone
    // sign or separator does not.
    if (!digits)
        return false;
    const qsizetype mantissaEnd = i;
    int exponent = 0;
    bool exponentFits = true;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            expNegative = t[i++] == u'-';
        bool expDigits = false;
        for (; i < t.size() && IsDigit(t[i]); ++i) {
            expDigits = true;
            // Stops the exponent from growing before it can overflow an int. In "1e1234567" it
            // halts at 123456, and the cleared flag leaves the full text to from_chars.
            if (exponent < 100000)
                exponent = exponent * 10 + (t[i].unicode() - u'0');
            else
                exponentFits = false;
        }
        if (!expDigits)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != t.size())
        return false;
    // Zero is zero whatever its exponent; only a power within the table takes the exact path.
    const qint64 power = exponent - fractionDigits;
    long double v = 0;
    if (mantissa == 0) {
        v = 0;
    } else if (significant <= 19 && exponentFits && power >= -MaxExactPower && power <= MaxExactPower) {
        // "12.5e3" arrives as mantissa 125 with one fraction digit, so the power is 3 - 1 = 2 and
        // the result 125 * 100 = 12500; "0.5" is 5 / 10.
        v = static_cast<long double>(mantissa);
        if (power > 0)
            v *= ExactPowersOfTen[power];
        else if (power < 0)
            v /= ExactPowersOfTen[-power];
    } else {
        // from_chars knows only "." and takes no leading "+", so the text is rebuilt without its
        // sign and with the separator replaced. Only ASCII is left by now, so narrowing to char
        // loses nothing.
        std::string s;
        s.reserve(size_t(t.size()));
        for (qsizetype k = mantissaStart; k < mantissaEnd; ++k)
            s += t[k] == Separator ? '.' : char(t[k].unicode());
        for (qsizetype k = mantissaEnd; k < t.size(); ++k)
            s += char(t[k].unicode());
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        // A number out of long double's range, such as "1e5000", fails here instead of becoming
        // infinity.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size())
            return false;
    }
    Value = negative ? -v : v;
    return true;
}

} // namespace

// Fills Buffer from its end backwards, so the length need not be known first. First points into
// Buffer, is valid only as long as it, and no terminating zero is written.
qsizetype WriteWholeNumber(qint64 Value, char16_t (&Buffer)[MaxWholeNumberLength], char16_t*& First)
{
    // Two digits per division.
    static constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    char16_t* const end = Buffer + MaxWholeNumberLength;
    char16_t* p = end;
    // Negating as unsigned also works for the lowest qint64, whose positive counterpart does not
    // fit the signed type. Its 19 digits and the sign fill the 20 characters exactly.
    quint64 magnitude = Value < 0 ? 0 - quint64(Value) : quint64(Value);
    while (magnitude >= 100) {
        // For 1234 the remainder 34 gives index 68, where "34" stands in the table; 12 is left for
        // the step after the loop.
        const size_t pair = size_t(magnitude % 100) * 2;
        magnitude /= 100;
        *--p = char16_t(Pairs[pair + 1]);
        *--p = char16_t(Pairs[pair]);
    }
    // A remainder below 10 is written as one digit, which avoids a leading zero and makes 0 come
    // out as "0".
    if (magnitude >= 10) {
        *--p = char16_t(Pairs[magnitude * 2 + 1]);
        *--p = char16_t(Pairs[magnitude * 2]);
    } else {
        *--p = char16_t(u'0' + magnitude);
    }
    if (Value < 0)
        *--p = u'-';
    First = p;
    return end - p;
}

QString WholeNumberText(qint64 Value)
{
    char16_t buffer[MaxWholeNumberLength];
    char16_t* first = nullptr;
    const qsizetype length = WriteWholeNumber(Value, buffer, first);
    return QString(reinterpret_cast<const QChar*>(first), length);
}

bool IsWholeNumber(long double Value, qint64& Whole)
{
    // Whole stays untouched when the answer is false. Negative zero counts as whole and yields 0.
    const auto whole = std::isfinite(Value) ? WholeNumber(Value, 18) : std::nullopt;
    if (whole)
        Whole = *whole;
    return whole.has_value();
}

bool TryReadWholeNumber(QStringView Text, qint64& Value)
{
    const qsizetype start = Text.startsWith(u'-') ? 1 : 0;
    const qsizetype count = Text.size() - start;
    // Eighteen digits cannot overflow a qint64, so the loop needs no check. An empty text and a
    // lone "-" end here too.
    if (count < 1 || count > 18)
        return false;
    qint64 whole = 0;
    for (qsizetype i = start; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        whole = whole * 10 + (c - u'0');
    }
    Value = start ? -whole : whole;
    return true;
}

bool TryTextToFloat(QStringView Text, long double& Value)
{
    return ParseFloat(Text, DecimalSeparator(), Value);
}

bool TryTextToFloatDot(QStringView Text, long double& Value)
{
    return ParseFloat(Text, u'.', Value);
}

QString FloatToTextGeneral(long double Value, int Precision, QChar Separator)
{
    if (!std::isfinite(Value))
        return NonFiniteText(Value);
    if (Value == 0)
        return QStringLiteral("0");
    // Keeps Precision a valid index for WholeNumber's table and the digit count ScientificDigits
    // asks for at zero or more.
    Precision = std::clamp(Precision, 1, 18);
    if (const auto whole = WholeNumber(Value, Precision))
        return WholeNumberText(*whole);
    std::string digits;
    int exponent = 0;
    ScientificDigits(Value, Precision, digits, exponent);
    QString out;
    if (Value < 0)
        out += u'-';
    const int count = int(digits.size());
    // Fixed notation covers exponents from -5 to Precision - 1: 0.00001 stays as it is, while
    // 0.000001 becomes "1E-6".
    if (exponent >= -5 && exponent < Precision) {
        if (exponent < 0) {
            out += u'0';
            out += Separator;
            // 0.00125 has digits "125" and exponent -3, so two zeros go between the separator and
            // the digits.
            out += QString(-exponent - 1, u'0');
            out += QString::fromLatin1(digits);
        } else {
            const int whole = exponent + 1;
            out += QString::fromLatin1(digits.substr(0, size_t(std::min(whole, count))));
            // Dropped trailing zeros before the separator must be put back: 1200.4 at Precision 4
            // leaves digits "12" with exponent 3, so two zeros make "1200".
            if (whole > count)
                out += QString(whole - count, u'0');
            else if (whole < count) {
                out += Separator;
                out += QString::fromLatin1(digits.substr(size_t(whole)));
            }
        }
        return out;
    }
    out += QChar(u'0' + (digits[0] - '0'));
    if (count > 1) {
        out += Separator;
        out += QString::fromLatin1(digits.substr(1));
    }
    out += u'E';
    if (exponent < 0)
        out += u'-';
    out += QString::number(std::abs(exponent));
    return out;
}

QString FloatToTextFixed(long double Value, int Decimals, QChar Separator)
{
    if (!std::isfinite(Value))
        return NonFiniteText(Value);
    Decimals = std::clamp(Decimals, 0, 18);
    // Zero of either sign also leaves through here, so negative zero is written without a sign.
    if (const auto whole = WholeNumber(Value, 18)) {
        QString out = WholeNumberText(*whole);
        if (Decimals > 0) {
            out += Separator;
            out += QString(Decimals, u'0');
        }
        return out;
    }
    // Sized for the largest long double, which has 4933 whole digits, plus sign, point and 18
    // decimals.
    char buffer[6000];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
    QString out = QString::fromLatin1(buffer, r.ptr - buffer);
    // A value that rounds to zero is written without its sign.
    if (out.startsWith(u'-') && std::none_of(out.cbegin(), out.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        out.remove(0, 1);
    // Done last because to_chars writes "." whatever the locale.
    if (Separator != u'.')
        out.replace(u'.', Separator);
    return out;
}
