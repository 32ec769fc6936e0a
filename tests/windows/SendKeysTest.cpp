// The key-string language against a sink that records the key events it is given.

#include "windows/SendKeys.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Records "+VK" for a press and "-VK" for a release, "*" after extended ones, "U+code" for
// characters typed without a key.
class TRecorder : public TKeySink {
public:
    void Key(quint8 VK, bool Down, bool Extended) override
    {
        Events << QString(QChar(Down ? u'+' : u'-')) + QString::number(VK) + (Extended ? "*" : "");
    }
    bool TypeChar(char32_t C) override
    {
        Events << QStringLiteral("U+%1").arg(int(C));
        return true;
    }
    QString Take() { return std::exchange(Events, {}).join(u' '); }
    QStringList Events;
};

class SendKeys : public ::testing::Test {
protected:
    void SetUp() override { SetKeySink(&Keys); }
    void TearDown() override { SetKeySink(nullptr); }
    TRecorder Keys;
};

TEST_F(SendKeys, CharactersNamedKeysAndModifiers)
{
    struct Case {
        const char* Keys;
        const char* Events;
    };
    const Case cases[] = {
        { "ab~", "+65 -65 +66 -66 +13 -13" },
        { "+ab", "+16 +65 -65 -16 +66 -66" },
        { "+(ab)", "+16 +65 -65 +66 -66 -16" },
        // A capital letter takes Shift itself; "^" holds Ctrl for the next key only.
        { "A^s", "+16 +65 -65 -16 +17 +83 -83 -17" },
        { "{LEFT 3}", "+37* -37* +37* -37* +37* -37*" },
        { "{left 2}", "+37* -37* +37* -37*" },
        { "{F5}{N7}{PRTSC}", "+116 -116 +103 -103 +42 -42" },
        { "{{}{}}", "+16 +219 -219 -16 +16 +221 -221 -16" },
        { "{ENTER}}", "+13 -13 +16 +221 -221 -16" },
        // A character in braces types itself, even one with a meaning outside them.
        { "{+}{a}", "+16 +187 -187 -16 +16 +65 -65 -16" },
        { "%{F4}", "+18 +115 -115 -18" },
        { "{TAB 0}", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendKeyString(QString::fromUtf8(c.Keys)), 0) << c.Keys;
        EXPECT_EQ(Keys.Take(), QString::fromUtf8(c.Events)) << c.Keys;
    }
}

TEST_F(SendKeys, ErrorsStopTheScanAndReleaseTheModifiers)
{
    EXPECT_EQ(SendKeyString("a{ENTR}b"), SK_InvalidKey);
    EXPECT_EQ(Keys.Take(), "+65 -65");
    EXPECT_EQ(SendKeyString("+{ENTER"), SK_MissingBrace);
    EXPECT_EQ(Keys.Take(), "+16 -16");
    EXPECT_EQ(SendKeyString("{}"), SK_InvalidKey);
    EXPECT_EQ(SendKeyString(QString(u'\u00e9')), SK_InvalidKey);
    Keys.Take();
    EXPECT_THROW(SendKeyString("x{LEFT many}"), EKeyCountError);
    EXPECT_EQ(Keys.Take(), "+88 -88");
}

TEST_F(SendKeys, ProgramKeysAreTypedLiterallyAndGroupsClosed)
{
    EXPECT_EQ(PrepareProgramKeys("1+1=2"), "1{+}1=2");
    EXPECT_EQ(PrepareProgramKeys("(50%)^2"), "{(}50{%}{)}{^}2");
    EXPECT_EQ(PrepareProgramKeys("{ShiftDn}abc{SHIFTUP}"), "+(abc)");
    EXPECT_EQ(PrepareProgramKeys("{CTRLDN}s"), "^(s)");
    EXPECT_EQ(PrepareProgramKeys("~{ENTER}{{}"), "~{ENTER}{{}");

    // Without a program the keys go to the publication; characters the keyboard lacks are
    // typed without a key.
    EXPECT_EQ(SendKeysToProgram(QString(), QStringLiteral("{CTRLDN}s")), 0);
    EXPECT_EQ(Keys.Take(), "+17 +83 -83 -17");
    EXPECT_EQ(SendKeysToProgram(QString(), QStringLiteral("1+\u00e9")), 0);
    EXPECT_EQ(Keys.Take(), "+49 -49 +16 +187 -187 -16 U+233");

    // A character beyond the first plane goes as one; a lone half of one not at all.
    EXPECT_EQ(SendKeysToProgram(QString(), QString::fromUtf16(u"\U0001F600\u00fc\u20ac")), 0);
    EXPECT_EQ(Keys.Take(), "U+128512 U+252 U+8364");
    const QChar lone[] = { QChar(0xD83D), QChar(u'a') };
    EXPECT_EQ(SendKeysToProgram(QString(), QString(lone, 2)), 0);
    EXPECT_EQ(Keys.Take(), "+65 -65");
}

} // namespace
