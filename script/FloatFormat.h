#pragma once
// Numbers as the scripts see them: the decimal separator in force (the locale's own
// unless a script set DecimalSymbol), reading a number with it, and writing one in the
// general or the fixed float form. Independent of the C locale.

#include <QChar>
#include <QString>
#include <QStringView>

namespace floatformat {
// The separator in force, read on every number parameter: inline, taken from the locale on
// first use.
inline QChar Separator;
inline bool SeparatorTaken = false;
void TakeLocaleSeparator();
} // namespace floatformat

// The decimal separator in force.
inline QChar DecimalSeparator()
{
    if (!floatformat::SeparatorTaken) [[unlikely]]
        floatformat::TakeLocaleSeparator();
    return floatformat::Separator;
}
// A one-character text becomes the separator; anything else restores the locale's own.
void SetDecimalSeparator(const QString& Value);
// The locale's own separator ("." when it has none).
QChar LocaleDecimalSeparator();
// The locale's currency symbol (may be empty).
QString LocaleCurrencySymbol();

// Text (blanks around it allowed) read as a number with the separator in force: an
// optional sign, digits with at most one separator, an optional exponent. False leaves
// Value alone.
bool TryTextToFloat(QStringView Text, long double& Value);
// A text that is only an optional "-" and 1 to 18 digits, read as that whole number; false
// for anything else (TryTextToFloat reads the rest).
bool TryReadWholeNumber(QStringView Text, qint64& Value);
// The same with "." as the separator.
bool TryTextToFloatDot(QStringView Text, long double& Value);

// A whole number in decimal digits, as QString::number writes it but without the
// locale machinery (counters and loop variables are written on every pass).
QString WholeNumberText(qint64 Value);
// The same digits written at the end of Buffer; First is where they begin.
inline constexpr qsizetype MaxWholeNumberLength = 20;
qsizetype WriteWholeNumber(qint64 Value, char16_t (&Buffer)[MaxWholeNumberLength], char16_t*& First);
// True for a whole number below 10^18 in magnitude: both float forms write it as
// WholeNumberText(Whole) (the fixed form then adds its zero decimals).
bool IsWholeNumber(long double Value, qint64& Whole);

// The general float form: the shorter of fixed and scientific notation with up to
// Precision significant digits, trailing zeros dropped ("0.5", "1E20", "-1.5E-7"),
// written with Separator.
QString FloatToTextGeneral(long double Value, int Precision = 18, QChar Separator = DecimalSeparator());
// Fixed notation with Decimals digits after the separator (0 to 18), no grouping.
QString FloatToTextFixed(long double Value, int Decimals, QChar Separator = DecimalSeparator());
