/*
 * Checks the table of publication keywords and the conversions of their values. The table is built
 * once and then searched both ways: from a key's text to its record, and from a code to its kind.
 * The integer and Boolean conversions are tested on their own, with no table built, and give 0 or
 * false for text they can't use.
 */
#include "library/PubKeywords.h"

#include <gtest/gtest.h>

TEST(PubKeywords, TableHoldsEveryKeyByKindAndCode)
{
    // The lookups below search the table this fills, so it has to come first.
    BuildPubKeywords();
    // 8 markers, 99 texts, 104 integers, 54 Booleans and 35 language keys.
    EXPECT_EQ(PubKeywordCount(), 300);
    // The ids are fixed numbers, so renumbering a keyword fails here even if the lookup still
    // works.
    const struct {
        const char* key;
        TPubKeywordKind kind;
        qint32 id;
    } cases[] = {
        { "GROUPBEGIN", pkMarker, 29 },
        { "TRAYMENUBEGIN", pkMarker, 958 },
        { "NEWPAGE=", pkText, 4 },
        { "MODERNFONT=", pkText, 1327 },
        { "SCREENCOLORS=", pkInteger, 1 },
        { "CHANGINGACTION=", pkInteger, 234 },
        { "MODERNTEXTCOLOR=", pkInteger, 1331 },
        { "FILLMODE=", pkBoolean, 16 },
        { "FILEDROPMULTIPLE=", pkBoolean, 1304 },
        { "L_OK=", pkText, 800 },
        { "L_DONWLOADFILE=", pkText, 833 },
        { "L_PLEASEWAIT=", pkText, 834 },
        // Case is ignored.
        { "Title=", pkText, 61 },
        { "groupend", pkMarker, 30 },
    };
    for (const auto& c : cases) {
        const TPubKeywordRec* rec = FindPubKeyword(QString::fromLatin1(c.key));
        ASSERT_NE(rec, nullptr) << c.key;
        EXPECT_EQ(rec->Kind, c.kind) << c.key;
        EXPECT_EQ(rec->Id, c.id) << c.key;
        EXPECT_EQ(PubKeywordKind(c.id), c.kind) << c.key;
    }
    // A code no key has converts nothing.
    EXPECT_EQ(PubKeywordKind(-1), pkText);
    // Text is the answer for an unknown code, below or above the range in use.
    EXPECT_EQ(PubKeywordKind(5000), pkText);
    // The equals sign is part of a key and a marker has none, so "L_OK" and "GROUPBEGIN=" both
    // miss.
    for (const char* missing : { "TITLE", "GROUPBEGIN=", "LANGUAGE=", "L_OK", "" })
        EXPECT_EQ(FindPubKeyword(QString::fromLatin1(missing)), nullptr) << missing;
}

TEST(PubKeywords, IntegerConversion)
{
    // A dollar sign, "0x" or "X" starts a hexadecimal number, which may fill all 32 bits:
    // "$FFFFFFFF" is -1. In "2147483648" the last digit would overflow, so 214748364 remains. The
    // minus sign counts only if the number runs to the end of the text: "-12" is -12 but "-12a" is
    // 12.
    const struct {
        const char* text;
        qint32 value;
    } cases[] = {
        { "12", 12 },
        { "  -12", -12 },
        { "+7", 7 },
        { "$1F", 31 },
        { "0x1f", 31 },
        { "X1F", 31 },
        { "12 ", 12 },
        { "-12a", 12 },
        { "abc", 0 },
        { "-", 0 },
        { "$", 0 },
        { "536870912", 536870912 },
        { "2147483647", 2147483647 },
        { "-2147483648", qint32(-2147483647 - 1) },
        { "$FFFFFFFF", -1 },
        // The digits that still fit, as with any other character that stops the number.
        { "2147483648", 214748364 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PubKeywordToInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(PubKeywords, BooleanIsYesOnly)
{
    EXPECT_TRUE(PubKeywordToBool(QStringLiteral("yes")));
    EXPECT_TRUE(PubKeywordToBool(QStringLiteral("YES")));
    // The text isn't trimmed: "yes " with a trailing blank is false.
    for (const char* no : { "Y", "1", "True", "yes ", "" })
        EXPECT_FALSE(PubKeywordToBool(QString::fromLatin1(no))) << no;
}
