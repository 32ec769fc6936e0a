/*
 * Packs publication records into one compact buffer and reads them back, expecting the same code,
 * text and converted values. The same helper builds both the records packed and the ones expected,
 * so the packing alone is under test. It looks keys up in the keyword table, which each test
 * therefore builds first. A second test fixes the packed size byte by byte.
 */
#include "library/PackedPubRecords.h"

#include "library/PubKeywords.h"

#include <gtest/gtest.h>

namespace {

// A record as the reader makes it from a line's key and value.
TPubRecord ReadRecord(const char* Key, const QString& Value)
{
    // EXPECT_NE doesn't stop the function, so the lines below check for null again and leave code
    // 0 for an unknown key.
    const TPubKeywordRec* kw = FindPubKeyword(QString::fromLatin1(Key));
    EXPECT_NE(kw, nullptr) << Key;
    TPubRecord rec { Value };
    rec.Code = kw ? kw->Id : 0;
    if (kw && kw->Kind == pkInteger)
        rec.IntValue = PubKeywordToInt(Value);
    else if (kw && kw->Kind == pkBoolean)
        rec.BoolValue = PubKeywordToBool(Value);
    return rec;
}

} // namespace

TEST(PackedPubRecords, RecordsComeBackAsTheReaderMadeThem)
{
    BuildPubKeywords();
    // A lone surrogate has no valid UTF-8 form, so this value comes back unchanged only if the
    // characters are stored as they are.
    const QString wide = QStringLiteral("Euro \u20AC and a lone ") + QChar(0xD800);
    const struct {
        const char* key;
        QString value;
    } cases[] = {
        { "TEXT=", QStringLiteral("Caption for [UserName]") + QChar(0xB6) + QStringLiteral("second line") },
        { "TEXT=", QString(QChar(0xFF)) },
        { "HINT=", wide },
        { "OBJACTION=", QString(20000, u'x') }, // a length of three bytes
        { "X=", QStringLiteral("  -12") },
        { "LINECOLOR=", QStringLiteral("$FFFFFF") },
        { "W=", QStringLiteral("12a") },
        { "VISIBLE=", QStringLiteral("yes") },
        { "ENABLED=", QStringLiteral("No") },
        { "GROUPBEGIN", QStringLiteral("GROUPBEGIN") },
        { "L_PLEASEWAIT=", QStringLiteral("Bitte warten") }, // a code of two bytes
    };
    TPackedPubRecords packed;
    EXPECT_TRUE(packed.Empty());
    for (const auto& c : cases)
        packed.Append(ReadRecord(c.key, c.value));
    packed.Squeeze();
    TPackedPubRecords::TReader reader(packed);
    for (const auto& c : cases) {
        const TPubRecord expected = ReadRecord(c.key, c.value);
        // Next() has to move to a record before Code() and Record() can read it, hence an ASSERT
        // that stops the test here.
        ASSERT_TRUE(reader.Next()) << c.key;
        EXPECT_EQ(reader.Code(), expected.Code) << c.key;
        const TPubRecord rec = reader.Record();
        // The text is compared as well as the number: "12a" must come back whole, not as the
        // digits it converts to.
        EXPECT_EQ(rec.Value, expected.Value) << c.key;
        EXPECT_EQ(rec.Code, expected.Code) << c.key;
        EXPECT_EQ(rec.IntValue, expected.IntValue) << c.key;
        EXPECT_EQ(rec.BoolValue, expected.BoolValue) << c.key;
    }
    EXPECT_FALSE(reader.Next());
}

TEST(PackedPubRecords, OneByteACharacterWhereAllFit)
{
    BuildPubKeywords();
    TPackedPubRecords packed;
    // Code and length take a byte each.
    packed.Append(ReadRecord("TEXT=", QStringLiteral("Caption") + QChar(0xB6)));
    // Seven letters and U+00B6 are eight characters of one byte each: 2 + 8 = 10.
    EXPECT_EQ(packed.Bytes(), 2 + 8);
    packed.Append(ReadRecord("TEXT=", QStringLiteral("\u20AC1")));
    // U+20AC doesn't fit in a byte, so both characters of this text take two: 2 + 4 more, 16 in
    // all.
    EXPECT_EQ(packed.Bytes(), 2 + 8 + 2 + 4);
}
