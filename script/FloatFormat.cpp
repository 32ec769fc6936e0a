#include "script/FloatFormat.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

QChar& SeparatorInForce()
{
    static QChar separator = LocaleDecimalSeparator();
    return separator;
}

// Decimal digits of |Value| rounded to Precision significant digits, and the exponent of
// the first one. Trailing zeros are dropped.
void ScientificDigits(long double Value, int Precision, std::string& Digits, int& Exponent)
{
    char buffer[64];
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

// NAN, INF and -INF; empty for a finite value.
QString NonFiniteText(long double Value)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return {};
}

} // namespace

QChar DecimalSeparator()
{
    return SeparatorInForce();
}

QChar LocaleDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 ? point[0] : QChar(u'.');
}

void SetDecimalSeparator(const QString& Value)
{
    SeparatorInForce() = Value.size() == 1 ? Value[0] : LocaleDecimalSeparator();
}

QString LocaleCurrencySymbol()
{
    return QLocale::system().currencySymbol();
}

namespace {

bool ParseFloat(const QString& Text, QChar Separator, long double& Value)
{
    const QString t = Text.trimmed();
    std::string s;
    s.reserve(size_t(t.size()));
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9') {
            s += char(c.unicode());
            digits = true;
        } else if (c == Separator && !point) {
            s += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        s += 'e';
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            s += char(t[i++].unicode());
        bool expDigits = false;
        for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
            s += char(t[i].unicode());
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    if (i != t.size())
        return false;
    long double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    Value = negative ? -v : v;
    return true;
}

} // namespace

bool TryTextToFloat(const QString& Text, long double& Value)
{
    return ParseFloat(Text, DecimalSeparator(), Value);
}

bool TryTextToFloatDot(const QString& Text, long double& Value)
{
    return ParseFloat(Text, u'.', Value);
}

QString FloatToTextGeneral(long double Value, int Precision, QChar Separator)
{
    if (const QString special = NonFiniteText(Value); !special.isEmpty())
        return special;
    if (Value == 0)
        return QStringLiteral("0");
    Precision = std::clamp(Precision, 1, 18);
    std::string digits;
    int exponent = 0;
    ScientificDigits(Value, Precision, digits, exponent);
    QString out;
    if (Value < 0)
        out += u'-';
    const int count = int(digits.size());
    if (exponent >= -5 && exponent < Precision) {
        if (exponent < 0) {
            out += u'0';
            out += Separator;
            out += QString(-exponent - 1, u'0');
            out += QString::fromLatin1(digits);
        } else {
            const int whole = exponent + 1;
            out += QString::fromLatin1(digits.substr(0, size_t(std::min(whole, count))));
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
    if (const QString special = NonFiniteText(Value); !special.isEmpty())
        return special;
    Decimals = std::clamp(Decimals, 0, 18);
    char buffer[6000];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
    QString out = QString::fromLatin1(buffer, r.ptr - buffer);
    // A value that rounds to zero is written without its sign.
    if (out.startsWith(u'-') && std::none_of(out.cbegin(), out.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        out.remove(0, 1);
    if (Separator != u'.')
        out.replace(u'.', Separator);
    return out;
}
