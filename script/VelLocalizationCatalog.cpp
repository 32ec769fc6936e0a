/*
 * Checks dotted text keys and hands out the English default of a text. IsValidLocalizationKey
 * holds the rule for keys and CheckLocalizationKey turns its refusal into an exception;
 * LocalizeText calls neither, so a malformed key still yields a text. No state is kept between
 * calls.
 */
#include "script/VelLocalizationCatalog.h"

#include <QStringList>

namespace {

bool IsSegmentChar(QChar C, bool First)
{
    return (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || (C == u'_' && !First);
}

// Every backslash followed by three octal digits becomes that character.
QString DecodeOctalEscapes(const QString& Text)
{
    QString result;
    result.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const auto octal = [&](qsizetype at) { return at < Text.size() && Text.at(at) >= u'0' && Text.at(at) <= u'7'; };
        if (Text.at(i) == u'\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            // "\101" gives 1 * 64 + 0 * 8 + 1 = 65, the letter A; the largest escape, "\777",
            // gives 511 and still fits one char16_t.
            const int code = (Text.at(i + 1).unicode() - '0') * 64 + (Text.at(i + 2).unicode() - '0') * 8
                + (Text.at(i + 3).unicode() - '0');
            result += QChar(char16_t(code));
            // Together with the loop's own step this passes all four characters of the escape.
            i += 3;
        } else {
            result += Text.at(i);
        }
    }
    return result;
}

} // namespace

bool IsValidLocalizationKey(const QString& Key)
{
    // The length test comes first because front() must not be called on an empty key.
    if (Key.size() < 3 || Key.size() > 160 || !(Key.front() >= u'a' && Key.front() <= u'z'))
        return false;
    const QStringList segments = Key.split(u'.');
    if (segments.size() < 2)
        return false;
    for (const QString& segment : segments) {
        if (segment.isEmpty())
            return false;
        for (qsizetype i = 0; i < segment.size(); ++i)
            if (!IsSegmentChar(segment.at(i), i == 0))
                return false;
    }
    return true;
}

void CheckLocalizationKey(const QString& Key)
{
    if (!IsValidLocalizationKey(Key))
        throw EVelLocalizationError(QStringLiteral("Invalid localization key: %1").arg(Key).toStdString());
}

QString LocalizeText(const QString& Key, const QString& Default)
{
    // No catalog is ever active here: the English default stands.
    QString text = Default.isEmpty() ? Key : Default;
    if (Key.left(14).compare(QLatin1String("legacy.string."), Qt::CaseInsensitive) == 0)
        text = DecodeOctalEscapes(text);
    return text;
}

QString LocalizationLanguage()
{
    return QStringLiteral("en");
}
