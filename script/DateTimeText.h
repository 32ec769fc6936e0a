#pragma once
// Dates and times as scripts write them: the run-time library's format letters (d dd ddd
// dddd ddddd dddddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz, t tt, ampm am/pm
// a/p, "/" and ":" for the locale's separators, quoted literals) and short dates read in
// a given field order.

#include <QDate>
#include <QDateTime>
#include <QString>

// The locale's short and long date formats in format letters.
QString LocaleShortDateFormat();
QString LocaleLongDateFormat();
QChar LocaleDateSeparator();

// Value written with Format.
QString FormatDateTimeText(const QString& Format, const QDateTime& Value);

enum class TDateOrder { MDY, DMY, YMD };
// The field order of a date format: its first date letter decides (MDY when it has none).
TDateOrder DateOrderOf(const QString& Format);
// Two or three numbers separated by Separator in Order (two: day and month of this year);
// two-digit years fall in the current century.
bool TryParseDateText(const QString& Text, TDateOrder Order, QChar Separator, QDate& Value);
