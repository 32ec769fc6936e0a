/*
 * Looks up texts while no catalogue is loaded and checks which keys the syntax rules let through.
 * Without a catalogue, LocalizeText has only its two arguments to work from, so each result
 * follows from the key and the English default. The key test feeds one table to both the yes-or-no
 * check and the throwing check, which have to agree.
 */
#include "script/VelLocalizationCatalog.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalizationCatalog, EnglishDefaultsWithoutACatalog)
{
    EXPECT_EQ(LocalizeText(QStringLiteral("modernplugin.error.load"), QStringLiteral("The modern plug-in could not be loaded.")),
        QStringLiteral("The modern plug-in could not be loaded."));
    // An empty default falls back to the key itself, so the caller still gets something to show.
    EXPECT_EQ(LocalizeText(QStringLiteral("modernplugin.error.load"), QString()), QStringLiteral("modernplugin.error.load"));
    EXPECT_EQ(LocalizationLanguage(), QStringLiteral("en"));
    // Octal escapes are decoded for legacy strings only.
    EXPECT_EQ(LocalizeText(QStringLiteral("legacy.string.12"), QStringLiteral("\\101\\7\\1012\\777")), QStringLiteral("A\\7A2\u01FF"));
    // The legacy prefix matches in either letter case. Above, \777 is octal for 511 and so gives
    // U+01FF, while \7 stays as written because it lacks three digits.
    EXPECT_EQ(LocalizeText(QStringLiteral("LEGACY.String.x"), QStringLiteral("\\101")), QStringLiteral("A"));
    EXPECT_EQ(LocalizeText(QStringLiteral("other.string"), QStringLiteral("\\101")), QStringLiteral("\\101"));
}

TEST(LocalizationCatalog, KeySyntax)
{
    // The last two rows pin the length limit: 2 + 158 characters make 160 and pass, 161 do not.
    const struct {
        QString Key;
        bool Valid;
    } cases[] = {
        { QStringLiteral("error.modern_plugin.failed"), true },
        { QStringLiteral("a.b"), true },
        { QStringLiteral("a.9b"), true },
        { QStringLiteral("ab"), false },
        { QStringLiteral("error.Modern"), false },
        { QStringLiteral("error"), false },
        { QStringLiteral("error..failed"), false },
        { QStringLiteral("error._failed"), false },
        { QStringLiteral(".error.failed"), false },
        { QStringLiteral("error.failed."), false },
        { QStringLiteral("9error.failed"), false },
        { QStringLiteral("error.fa-iled"), false },
        { QStringLiteral("a.") + QString(158, u'b'), true },
        { QStringLiteral("a.") + QString(159, u'b'), false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidLocalizationKey(c.Key), c.Valid) << c.Key.toStdString();
        if (c.Valid) {
            EXPECT_NO_THROW(CheckLocalizationKey(c.Key));
        } else {
            try {
                CheckLocalizationKey(c.Key);
                ADD_FAILURE() << c.Key.toStdString();
            } catch (const EVelLocalizationError& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Invalid localization key: ") + c.Key);
            }
        }
    }
}

} // namespace
