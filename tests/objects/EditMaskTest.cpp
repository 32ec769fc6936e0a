#include "objects/EditMask.h"

#include <gtest/gtest.h>

namespace {

struct TMaskCase {
    const char* Mask;
    const char* Input;    // laid into the mask
    const char* EditText; // what the field shows
    const char* Text;     // what a script reads
};

class EditMaskCases : public ::testing::TestWithParam<TMaskCase> { };

TEST_P(EditMaskCases, LaysTextIntoTheMaskAndReadsItBack)
{
    const TMaskCase& c = GetParam();
    const TEditMask mask(QString::fromUtf8(c.Mask));
    const QString edit = mask.EditTextFrom(QString::fromUtf8(c.Input));
    EXPECT_EQ(edit, QString::fromUtf8(c.EditText));
    EXPECT_EQ(mask.TextFrom(edit), QString::fromUtf8(c.Text));
}

INSTANTIATE_TEST_SUITE_P(Masks, EditMaskCases,
    ::testing::Values(
        // Literals kept: the script sees them, unfilled places as blanks.
        TMaskCase { "(999) 000-0000;1;_", "(555) 123-4567", "(555) 123-4567", "(555) 123-4567" },
        TMaskCase { "(999) 000-0000;1;_", "", "(___) ___-____", "(   )    -    " },
        // Literals dropped: only the typed characters, trailing blanks trimmed.
        TMaskCase { "00/00;0;_", "1231", "12/31", "1231" },
        TMaskCase { "00/00;0;_", "12", "12/__", "12" },
        // Another blank character.
        TMaskCase { "000;0;*", "7", "7**", "7" },
        // Case shifts, and "<>" ending them.
        TMaskCase { ">LL<ll<>LL;0", "abCDeF", "ABcdeF", "ABcdeF" },
        // Characters that fit no place are dropped.
        TMaskCase { "00-00;0", "1a2b34", "12-34", "1234" },
        // "\" makes a mask character literal; "#" takes signs.
        TMaskCase { "\\0#0;1", "0-5", "0-5", "0-5" },
        // "!" keeps optional places as leading blanks.
        TMaskCase { "!999;0;_", "42", "_42", "42" },
        // "C" takes any character, "a" letters and digits.
        TMaskCase { "CCaa;0", "#!x9", "#!x9", "#!x9" }));

TEST(EditMask, TypingSkipsLiteralsAndRefusesWhatDoesNotFit)
{
    const TEditMask mask(QStringLiteral("00-00;0;_"));
    QString edit = mask.EmptyEditText();
    int pos = 0;
    EXPECT_TRUE(mask.Type(edit, pos, u'1'));
    EXPECT_TRUE(mask.Type(edit, pos, u'2'));
    EXPECT_EQ(pos, 3); // past the literal
    EXPECT_FALSE(mask.Type(edit, pos, u'x'));
    EXPECT_TRUE(mask.Type(edit, pos, u'3'));
    EXPECT_EQ(edit, QStringLiteral("12-3_"));
    int bad = -1;
    EXPECT_FALSE(mask.Validate(edit, bad));
    EXPECT_EQ(bad, 4);
    EXPECT_TRUE(mask.Type(edit, pos, u'4'));
    EXPECT_TRUE(mask.Validate(edit, bad));
    EXPECT_FALSE(mask.Type(edit, pos, u'5')); // full
    mask.Clear(edit, 0, 5);
    EXPECT_EQ(edit, QStringLiteral("__-__"));
}

TEST(EditMask, OptionalPlacesMayStayBlank)
{
    const TEditMask mask(QStringLiteral("0999;0;_"));
    int bad = -1;
    EXPECT_TRUE(mask.Validate(QStringLiteral("1___"), bad));
    EXPECT_FALSE(mask.Validate(QStringLiteral("_123"), bad));
    EXPECT_EQ(bad, 0);
}

// Masks a publication may carry by mistake: nothing to type into, a dangling escape, only
// the fields. None of them masks, so the field takes any text.
TEST(EditMask, EmptyOrMalformedMasksMaskNothing)
{
    for (const char* text : { "", ";", ";;", "\\", "xyz-", "\\0\\9;1;_", ";0;*" }) {
        const TEditMask mask(QString::fromUtf8(text));
        EXPECT_FALSE(mask.IsMasked()) << text;
        EXPECT_EQ(mask.Length(), 0) << text;
    }
    // A mask ending in an escape keeps what came before it.
    const TEditMask dangling(QStringLiteral("00\\"));
    EXPECT_TRUE(dangling.IsMasked());
    EXPECT_EQ(dangling.Length(), 2);
}

} // namespace

TEST(EditMask, CutKeepsTheFirstPlacesAndMasksNothingWithoutAnInputPlace)
{
    TEditMask mask(QStringLiteral("00-00;1;_"));
    mask.Cut(4);
    EXPECT_EQ(mask.EmptyEditText(), QStringLiteral("__-_"));
    int bad = -1;
    EXPECT_TRUE(mask.Validate(QStringLiteral("12-3"), bad));
    mask.Cut(9); // longer than the mask: unchanged
    EXPECT_EQ(mask.Length(), 4);
    TEditMask literalsFirst(QStringLiteral("(000)"));
    literalsFirst.Cut(1);
    EXPECT_FALSE(literalsFirst.IsMasked());
}
