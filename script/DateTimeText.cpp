/*
 * Writes a date and time as text by walking a format from left to right, and reads numeric dates
 * back. FormatWith handles one token at a time and calls itself through Expand for tokens that
 * stand for a whole format. The locale's own formats come from Qt and are first rewritten into the
 * letters FormatWith reads. For parsing, the caller supplies the order of the parts and the
 * separator, which DateOrderOf and LocaleDateSeparator can provide.
 */
#include "script/DateTimeText.h"

#include <QLocale>

namespace {

// Qt's "M" is the run-time library's "m"; everything else reads alike.
QString FromQtFormat(const QString& Format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : Format) {
        // Letters between quotes are literal text and keep their case; a doubled quote switches
        // the state twice and so leaves it unchanged.
        if (c == u'\'')
            quoted = !quoted;
        out += (!quoted && c == u'M') ? QChar(u'm') : c;
    }
    return out;
}

// Letter must be lower case, as only the text is folded: "DDdd" counts as a run of four.
qsizetype RunLength(const QString& Text, qsizetype Pos, QChar Letter)
{
    qsizetype n = 0;
    while (Pos + n < Text.size() && Text[Pos + n].toLower() == Letter)
        ++n;
    return n;
}

bool StartsWithNoCase(const QString& Text, qsizetype Pos, const char* Word)
{
    return QStringView(Text).mid(Pos).startsWith(QLatin1StringView(Word), Qt::CaseInsensitive);
}

// Looks through the whole format in advance, because in "h:nn am/pm" the hour is written before
// the marker is reached.
bool HasAmPm(const QString& Format)
{
    for (qsizetype i = 0; i < Format.size(); ++i)
        if (StartsWithNoCase(Format, i, "ampm") || StartsWithNoCase(Format, i, "am/pm")
            || StartsWithNoCase(Format, i, "a/p"))
            return true;
    return false;
}

// Width is a minimum: 5 at width 2 gives "05", and 12 at width 1 stays "12".
QString Pad(int Value, int Width)
{
    return QString::number(Value).rightJustified(Width, u'0');
}

QString FormatWith(const QString& Format, const QDateTime& Value, int Depth);

// The depth limit stops a nested format that itself holds a nesting token from recursing without
// end; such a token gives an empty text.
QString Expand(const QString& Format, const QDateTime& Value, int Depth)
{
    // A nested locale format never nests further.
    return Depth > 0 ? QString() : FormatWith(Format, Value, Depth + 1);
}

QString FormatWith(const QString& Format, const QDateTime& Value, int Depth)
{
    const QLocale locale = QLocale::system();
    const QDate date = Value.date();
    const QTime time = Value.time();
    const bool twelveHour = HasAmPm(Format);
    QString out;
    bool lastWasHour = false;
    qsizetype i = 0;
    while (i < Format.size()) {
        const QChar c = Format[i];
        const QChar lower = c.toLower();
        // Quoted text and the am/pm markers are tested before the single letters, or the "m" in a
        // marker would be taken for a month. An unclosed quote takes in the rest of the format.
        if (c == u'"' || c == u'\'') {
            const qsizetype end = Format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? Format.size() : end;
            out += Format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (StartsWithNoCase(Format, i, "ampm")) {
            out += time.hour() < 12 ? locale.amText() : locale.pmText();
            i += 4;
            continue;
        }
        if (StartsWithNoCase(Format, i, "am/pm")) {
            // The case of the marker's first letter decides the case of the output: "AM/PM" gives
            // "PM" where "am/pm" gives "pm".
            const bool upper = c == u'A';
            const QString t = time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            out += upper ? t.toUpper() : t;
            i += 5;
            continue;
        }
        if (StartsWithNoCase(Format, i, "a/p")) {
            out += time.hour() < 12 ? (c == u'A' ? u'A' : u'a') : (c == u'A' ? u'P' : u'p');
            i += 3;
            continue;
        }
        const qsizetype n = RunLength(Format, i, lower);
        bool hour = false;
        if (lower == u'd') {
            if (n == 1 || n == 2)
                out += Pad(date.day(), int(n));
            else if (n == 3)
                out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (n == 4)
                out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else if (n == 5)
                out += Expand(LocaleShortDateFormat(), Value, Depth);
            else
                out += Expand(LocaleLongDateFormat(), Value, Depth);
            // At most six letters are used up, so a seventh "d" starts a new token and adds the
            // day number.
            i += std::min<qsizetype>(n, 6);
        } else if (lower == u'm') {
            // One or two "m" mean minutes right after an hour and the month elsewhere: at 14:05
            // "hh:mm" gives "14:05", while "mm/yyyy" starts with the month. Three or more always
            // name the month.
            if (lastWasHour && n <= 2)
                out += Pad(time.minute(), int(n));
            else if (n <= 2)
                out += Pad(date.month(), int(n));
            else if (n == 3)
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            else
                out += locale.monthName(date.month(), QLocale::LongFormat);
            i += std::min<qsizetype>(n, 4);
        } else if (lower == u'y') {
            // Up to two letters give the last two digits, so 2005 becomes "05"; longer runs give
            // four digits and are used up whole.
            out += n <= 2 ? Pad(date.year() % 100, 2) : Pad(date.year(), 4);
            i += n;
        } else if (lower == u'h') {
            int h = time.hour();
            // On the twelve-hour clock 0 and 12 both show as 12, and 13 shows as 1.
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += Pad(h, n >= 2 ? 2 : 1);
            i += std::min<qsizetype>(n, 2);
            hour = true;
        } else if (lower == u'n') {
            out += Pad(time.minute(), n >= 2 ? 2 : 1);
            i += std::min<qsizetype>(n, 2);
        } else if (lower == u's') {
            out += Pad(time.second(), n >= 2 ? 2 : 1);
            i += std::min<qsizetype>(n, 2);
        } else if (lower == u'z') {
            // Seven milliseconds give "007" for "zzz" and "7" for "z".
            out += Pad(time.msec(), n >= 3 ? 3 : 1);
            i += n >= 3 ? 3 : 1;
        } else if (lower == u't') {
            // The nested format is searched for its own am/pm marker and has none, so these hours
            // run to 23 even when the outer format has one.
            out += Expand(n >= 2 ? QStringLiteral("h:nn:ss") : QStringLiteral("h:nn"), Value, Depth);
            i += std::min<qsizetype>(n, 2);
        } else if (c == u'/') {
            out += LocaleDateSeparator();
            ++i;
        } else {
            out += c;
            ++i;
        }
        // Spaces and colons keep the memory of an hour alive, so the "mm" in "h : mm" still means
        // minutes. Other tokens that get here reset it; quoted text and am/pm markers skip this
        // step and leave it as it was.
        if (hour || (lower != u' ' && lower != u':'))
            lastWasHour = hour;
    }
    return out;
}

} // namespace

QString LocaleShortDateFormat()
{
    return FromQtFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
}

QString LocaleLongDateFormat()
{
    return FromQtFormat(QLocale::system().dateFormat(QLocale::LongFormat));
}

QChar LocaleDateSeparator()
{
    // The first character that is no letter counts: "dd.MM.yyyy" gives a full stop.
    for (const QChar c : QLocale::system().dateFormat(QLocale::ShortFormat))
        if (!c.isLetter())
            return c;
    return u'/';
}

QString FormatDateTimeText(const QString& Format, const QDateTime& Value)
{
    return FormatWith(Format, Value, 0);
}

TDateOrder DateOrderOf(const QString& Format)
{
    // The first letter that names a date part settles the order: "yyyy-mm-dd" is YMD. A format
    // without such a letter counts as MDY.
    for (const QChar c : Format) {
        const QChar u = c.toUpper();
        if (u == u'D')
            return TDateOrder::DMY;
        if (u == u'E' || u == u'Y')
            return TDateOrder::YMD;
        if (u == u'M')
            return TDateOrder::MDY;
    }
    return TDateOrder::MDY;
}

// Value is written only on success. Each part must be a whole number, so an empty part, as after a
// trailing separator, fails.
bool TryParseDateText(const QString& Text, TDateOrder Order, QChar Separator, QDate& Value)
{
    const QStringList parts = Text.trimmed().split(Separator);
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    int numbers[3] = {};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    const int thisYear = QDate::currentDate().year();
    int day = 0, month = 0, year = thisYear;
    bool yearGiven = parts.size() == 3;
    if (!yearGiven) {
        // Day and month only, in the order's remaining sequence.
        if (Order == TDateOrder::DMY) {
            day = numbers[0];
            month = numbers[1];
        } else {
            // Without a year, YMD shrinks to month and day and so reads like MDY.
            month = numbers[0];
            day = numbers[1];
        }
    } else if (Order == TDateOrder::MDY) {
        month = numbers[0], day = numbers[1], year = numbers[2];
    } else if (Order == TDateOrder::DMY) {
        day = numbers[0], month = numbers[1], year = numbers[2];
    } else {
        year = numbers[0], month = numbers[1], day = numbers[2];
    }
    // A year of one or two digits is placed in the current century: from 2000 to 2099, "24"
    // becomes 2024 and "99" becomes 2099. The length check keeps "0099" as the year 99.
    if (yearGiven && year >= 0 && year < 100 && parts[Order == TDateOrder::YMD ? 0 : 2].trimmed().size() <= 2)
        year += thisYear / 100 * 100;
    const QDate date(year, month, day);
    // Turns away days the calendar lacks; 29 February without a year passes only when the current
    // year is a leap year.
    if (!date.isValid())
        return false;
    Value = date;
    return true;
}
