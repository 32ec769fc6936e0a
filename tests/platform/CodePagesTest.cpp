#include "platform/CodePages.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace CodePages;
using namespace Qt::StringLiterals;

namespace {

QByteArray AllBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(static_cast<char>(b));
    return bytes;
}

struct ByteCase {
    int codePage;
    unsigned char byte;
    char16_t unit;
};

} // namespace

TEST(CodePages, EightBitBytesDecodeAndEncodeAsWindowsDoes)
{
    const ByteCase cases[] = {
        { Windows1252, 0x41, u'A' }, { Windows1252, 0x80, 0x20AC }, { Windows1252, 0x9F, 0x0178 }, { Windows1252, 0xA0, 0x00A0 },
        { Windows1252, 0xE9, 0x00E9 }, { Windows1252, 0x8A, 0x0160 }, { Windows1252, 0x99, 0x2122 },
        // The five bytes 1252 leaves undefined.
        { Windows1252, 0x81, 0x0081 }, { Windows1252, 0x8D, 0x008D }, { Windows1252, 0x8F, 0x008F }, { Windows1252, 0x90, 0x0090 },
        { Windows1252, 0x9D, 0x009D },
        // 437: accented letters, box drawing, shades, Greek, and controls kept as controls.
        { UsOem, 0x0A, 0x000A }, { UsOem, 0x7F, 0x007F }, { UsOem, 0x80, 0x00C7 }, { UsOem, 0x82, 0x00E9 },
        { UsOem, 0xB0, 0x2591 }, { UsOem, 0xB3, 0x2502 }, { UsOem, 0xBA, 0x2551 }, { UsOem, 0xC4, 0x2500 },
        { UsOem, 0xC5, 0x253C }, { UsOem, 0xC9, 0x2554 }, { UsOem, 0xCD, 0x2550 }, { UsOem, 0xDB, 0x2588 },
        { UsOem, 0xE1, 0x00DF }, { UsOem, 0xE3, 0x03C0 }, { UsOem, 0xFE, 0x25A0 }, { UsOem, 0xFF, 0x00A0 },
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " byte " << int(c.byte));
        const QByteArray byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(Decode(byte, c.codePage), QString(QChar(c.unit)));
        EXPECT_EQ(Encode(QString(QChar(c.unit)), c.codePage), byte);
    }
}

TEST(CodePages, EveryEightBitByteRoundTrips)
{
    for (const int page : { Windows1252, UsOem }) {
        const QString text = Decode(AllBytes(), page);
        ASSERT_EQ(text.size(), 256);
        EXPECT_EQ(Encode(text, page), AllBytes()) << page;
        EXPECT_TRUE(CanEncode(text, page));
    }
}

// A long text decodes as its bytes one by one do, its upper-half bytes in runs of ASCII of
// every length and at every place in a word of eight.
TEST(CodePages, LongTextsDecodeAsTheirBytesDo)
{
    QByteArray bytes;
    for (int i = 0; i < 400; ++i)
        bytes += QByteArray(i % 19, 'a' + i % 26) + char(0x80 + i % 128);
    for (const int page : { Windows1252, UsOem }) {
        QString expected;
        for (const char b : bytes)
            expected += Decode(QByteArray(1, b), page);
        EXPECT_EQ(Decode(bytes, page), expected) << page;
    }
}

TEST(CodePages, UnmappableCharactersBecomeQuestionMarks)
{
    struct Case {
        int codePage;
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        { Windows1252, u"a\u0100b"_s, "a?b" },
        { Windows1252, u"\u2500"_s, "?" },
        { UsOem, u"\u20AC"_s, "?" },
        { UsOem, u"\u00C0x"_s, "?x" },
        // A character outside the BMP is one "?", not two.
        { Windows1252, u"x\U0001F600y"_s, "x?y" },
        { ShiftJis, u"a\U0001F600b"_s, "a?b" },
        { ShiftJis, u"\u0100"_s, "?" },
        // A lone surrogate cannot be held anywhere.
        { ShiftJis, QString(QChar(0xD800)), "?" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Encode(c.text, c.codePage), c.bytes);
        EXPECT_FALSE(CanEncode(c.text, c.codePage));
    }
    // A question mark that was in the text is no loss.
    EXPECT_TRUE(CanEncode(u"why?"_s, Windows1252));
    EXPECT_TRUE(CanEncode(u"why?"_s, ShiftJis));
}

TEST(CodePages, ShiftJisRoundTripsKanaKanjiAndWindowsExtensions)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        { "\x82\xa0\x82\xa2", u"\u3042\u3044"_s },     // hiragana a, i
        { "\x83\x41", u"\u30A2"_s },                    // katakana a
        { "\x93\xfa\x96\x7b", u"\u65E5\u672C"_s },      // kanji nihon
        { "\xb1", u"\uFF71"_s },                        // half-width katakana
        { "a\\~", u"a\\~"_s },                          // ASCII stays ASCII
        { "\x87\x40", u"\u2460"_s },                    // NEC special: circled 1
        { "\xfa\x40", u"\u2170"_s },                    // IBM extension: small roman 1
        { "\x81\x60", u"\uFF5E"_s },                    // wave dash as Windows maps it
        { "\xf0\x40", u"\uE000"_s },                    // user-defined area
        { "\x80\xa0\xfd\xfe\xff", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(Decode(c.bytes, ShiftJis), c.text);
        EXPECT_EQ(Encode(c.text, ShiftJis), c.bytes);
        EXPECT_TRUE(CanEncode(c.text, ShiftJis));
    }
}

TEST(CodePages, InvalidShiftJisDecodesToReplacementAndFailsTheRoundTrip)
{
    const QByteArray cases[] = {
        "\x82",         // lead byte at the end
        "a\x82",
        "\x82\x20z",    // lead byte with a bad trail byte
        "\x85\x40",     // unassigned row
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString text = Decode(bytes, ShiftJis);
        EXPECT_TRUE(text.contains(QChar(0xFFFD)));
        EXPECT_NE(Encode(text, ShiftJis), bytes);
    }
    EXPECT_EQ(Decode("\x82\x20z", ShiftJis), u"\uFFFD z"_s);
    // A long run of bad bytes neither hangs nor loses its length.
    EXPECT_EQ(Decode(QByteArray(5000, '\x85'), ShiftJis), QString(5000, QChar(0xFFFD)));
}

TEST(CodePages, LongTextsConvertWhole)
{
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += u"\u65E5a"_s;
    const QByteArray bytes = Encode(text, ShiftJis);
    EXPECT_EQ(bytes.size(), 9000);
    EXPECT_EQ(Decode(bytes, ShiftJis), text);
}

TEST(CodePages, Utf8AndUnsupportedPages)
{
    EXPECT_EQ(Encode(u"\u00E9\u65E5"_s, Utf8), QByteArray("\xc3\xa9\xe6\x97\xa5"));
    EXPECT_EQ(Decode("\xc3\xa9", Utf8), u"\u00E9"_s);
    EXPECT_EQ(Decode("\xc3", Utf8), u"\uFFFD"_s);
    EXPECT_TRUE(CanEncode(u"\U0001F600"_s, Utf8));
    EXPECT_FALSE(CanEncode(QString(QChar(0xDC00)), Utf8));

    EXPECT_TRUE(IsSupported(1252) && IsSupported(437) && IsSupported(932) && IsSupported(65001));
    EXPECT_FALSE(IsSupported(12345));
    EXPECT_EQ(Decode("abc", 12345), QString());
    EXPECT_EQ(Encode(u"abc"_s, 12345), QByteArray());
    EXPECT_FALSE(CanEncode(u"abc"_s, 12345));
}

// Every ANSI and OEM page of a Windows locale decodes and encodes: letters of its own script
// each way, and each byte it defines back to itself.
TEST(CodePages, EveryLocalePageDecodesAndEncodes)
{
    struct Case {
        int codePage;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        { 1250, "\x8A\xE8", u"\u0160\u010D"_s }, { 1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"_s },
        { 1253, "\xC1\xDC", u"\u0391\u03AC"_s }, { 1254, "\xD0\xFE", u"\u011E\u015F"_s },
        { 1255, "\xE0\xF9", u"\u05D0\u05E9"_s }, { 1256, "\xC7\xE1", u"\u0627\u0644"_s },
        { 1257, "\xC0\xEF", u"\u0104\u013C"_s }, { 1258, "\xC3\xD0", u"\u0102\u0110"_s },
        { 874, "\xA1\xD2", u"\u0E01\u0E32"_s }, { 850, "\x82\xD4", u"\u00E9\u00C8"_s },
        { 852, "\xE7\xA5", u"\u0161\u0105"_s }, { 866, "\x8F\xE0", u"\u041F\u0440"_s },
        { 737, "\x80\x98", u"\u0391\u03B1"_s }, { 857, "\xA6\x9F", u"\u011E\u015F"_s },
        { 862, "\x80\x99", u"\u05D0\u05E9"_s }, { 720, "\x9F\xE9", u"\u0627\u0644"_s },
        { 775, "\xB5\x83", u"\u0104\u0101"_s }, { 855, "\xDD", u"\u041F"_s },
        { 936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"_s }, { 949, "\xC7\xD1", u"\uD55C"_s },
        { 950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_TRUE(IsSupported(c.codePage));
        EXPECT_EQ(Decode(c.bytes, c.codePage), c.text);
        EXPECT_EQ(Encode(c.text, c.codePage), c.bytes);
        EXPECT_TRUE(CanEncode(c.text, c.codePage));
        // No page here holds a Samaritan letter.
        EXPECT_EQ(Encode(u"a\u0800"_s, c.codePage), "a?");
        if (IsLeadByte(c.codePage, 0x81))
            continue;
        // The bytes an 8-bit page leaves undefined decode to U+FFFD; every other one comes back.
        const QString all = Decode(AllBytes(), c.codePage);
        ASSERT_EQ(all.size(), 256);
        const QByteArray back = Encode(all, c.codePage);
        for (int b = 0; b < 256; ++b) {
            if (all[b] != QChar(0xFFFD)) {
                EXPECT_EQ(static_cast<unsigned char>(back[b]), b) << "byte " << b;
            }
        }
    }
}

TEST(CodePages, LocalesGiveTheirWindowsPages)
{
    struct Case {
        const char* locale;
        PagePair pages;
    };
    const Case cases[] = {
        { "cs_CZ.UTF-8", { 1250, 852 } }, { "pl_PL", { 1250, 852 } }, { "hu_HU.utf8", { 1250, 852 } },
        { "sk_SK", { 1250, 852 } }, { "sl_SI", { 1250, 852 } }, { "hr_HR", { 1250, 852 } },
        { "ro_RO.UTF-8", { 1250, 852 } }, { "sr_RS@latin", { 1250, 852 } },
        { "ru_RU.UTF-8", { 1251, 866 } }, { "uk_UA", { 1251, 866 } }, { "bg_BG", { 1251, 866 } },
        { "be_BY.UTF-8", { 1251, 866 } }, { "sr_RS", { 1251, 855 } },
        { "el_GR.UTF-8", { 1253, 737 } }, { "tr_TR.UTF-8", { 1254, 857 } }, { "he_IL", { 1255, 862 } },
        { "ar_EG.UTF-8", { 1256, 720 } }, { "fa_IR", { 1256, 720 } },
        { "et_EE", { 1257, 775 } }, { "lv_LV", { 1257, 775 } }, { "lt_LT.UTF-8", { 1257, 775 } },
        { "vi_VN", { 1258, 1258 } }, { "th_TH.UTF-8", { 874, 874 } }, { "ja_JP.UTF-8", { 932, 932 } },
        { "zh_CN.UTF-8", { 936, 936 } }, { "ko_KR.EUC-KR", { 949, 949 } }, { "zh_TW", { 950, 950 } },
        { "zh_HK.UTF-8", { 950, 950 } },
        { "fr_FR.UTF-8", { 1252, 850 } }, { "de_DE@euro", { 1252, 850 } }, { "pt_BR", { 1252, 850 } },
        { "es_ES", { 1252, 850 } }, { "it_IT", { 1252, 850 } }, { "nl_NL", { 1252, 850 } },
        { "sv_SE", { 1252, 850 } }, { "DE_de", { 1252, 850 } },
        { "C", { 1252, 437 } }, { "C.UTF-8", { 1252, 437 } }, { "POSIX", { 1252, 437 } },
        { "en_US.UTF-8", { 1252, 437 } }, { "en_GB", { 1252, 437 } }, { "xx_YY", { 1252, 437 } },
        { "", { 1252, 437 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(PagesForLocale(c.locale), c.pages);
    }
}

TEST(CodePages, SettingNamesAPair)
{
    EXPECT_EQ(ParsePagesSetting("1251,866"), (PagePair { 1251, 866 }));
    EXPECT_EQ(ParsePagesSetting(" 1250 , 437 "), (PagePair { 1250, 437 }));
    // The ANSI page alone takes the OEM page Windows pairs with it.
    EXPECT_EQ(ParsePagesSetting("1253"), (PagePair { 1253, 737 }));
    EXPECT_EQ(ParsePagesSetting("932"), (PagePair { 932, 932 }));
    for (const char* bad : { "", "cp1251", "437", "1251,1252", "1251,", "1251,866,1", "65001" }) {
        SCOPED_TRACE(bad);
        QString error;
        EXPECT_EQ(ParsePagesSetting(bad, &error), std::nullopt);
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(CodePages, EnvironmentChoosesThePair)
{
    testsupport::ScopedEnv setting(PagesVariable);
    testsupport::ScopedEnv all("LC_ALL");
    testsupport::ScopedEnv ctype("LC_CTYPE");
    testsupport::ScopedEnv lang("LANG");
    EXPECT_EQ(PagesFromEnvironment(), (PagePair { 1252, 437 }));
    {
        testsupport::ScopedEnv l("LANG", "pl_PL.UTF-8");
        EXPECT_EQ(PagesFromEnvironment(), (PagePair { 1250, 852 }));
        testsupport::ScopedEnv c("LC_CTYPE", "ru_RU.UTF-8");
        EXPECT_EQ(PagesFromEnvironment(), (PagePair { 1251, 866 }));
        testsupport::ScopedEnv a("LC_ALL", "el_GR.UTF-8");
        EXPECT_EQ(PagesFromEnvironment(), (PagePair { 1253, 737 }));
        testsupport::ScopedEnv s(PagesVariable, "1254");
        EXPECT_EQ(PagesFromEnvironment(), (PagePair { 1254, 857 }));
        // A setting this system cannot follow is reported and the locale holds.
        testsupport::ScopedEnv bad(PagesVariable, "1234");
        EXPECT_EQ(PagesFromEnvironment(), (PagePair { 1253, 737 }));
    }
    // The reader's pair is what conversions in "ANSI" and "OEM" use.
    {
        testsupport::ScopedLocale russian("ru_RU.UTF-8");
        EXPECT_EQ(AnsiPage(), 1251);
        EXPECT_EQ(OemPage(), 866);
        EXPECT_EQ(DecodeAnsi("\xCF\xF0\xE8\xE2\xE5\xF2"), u"\u041F\u0440\u0438\u0432\u0435\u0442"_s);
        EXPECT_EQ(EncodeOem(u"\u041F\u0440"_s), "\x8F\xE0");
    }
    EXPECT_EQ(SystemPages(), (PagePair { 1252, 437 }));
}
