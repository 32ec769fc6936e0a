// Date texts: the first line is a format, written with a fixed moment; the second a date read
// in each field order with the first byte as the separator.

#include "script/DateTimeText.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstdlib>

KV_FUZZ_TARGET(datetext)
{
    if (Size < 1)
        return;
    const QStringList lines = QString::fromUtf8(fuzz::Bytes(Data + 1, Size - 1)).split(u'\n');
    const QString format = lines.value(0);
    FormatDateTimeText(format, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 999)));
    DateOrderOf(format);
    const QChar separator = QLatin1Char(char(Data[0]));
    for (const TDateOrder order : { TDateOrder::MDY, TDateOrder::DMY, TDateOrder::YMD }) {
        QDate date;
        if (TryParseDateText(lines.value(1), order, separator, date) && !date.isValid())
            std::abort();
    }
}
