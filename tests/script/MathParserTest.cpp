/*
 * Checks the expression evaluator and the number formatting beneath it with tables of text and
 * expected output. EvaluateExpression returns a code and writes a result text, and the two are
 * checked together because a failed calculation can still return 0. The decimal separator and the
 * floating-point rounding mode are process or thread state, so the tests that change them set them
 * back at the end. The FloatFormat tests call the conversion routines directly, without going
 * through an expression.
 */
#include "script/MathParser.h"

#include "script/FloatFormat.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <string>

namespace {

// Decimals of -1 asks for the general format, and 0 or more for that fixed number of places. Code
// is 1 for a syntax error and 0 otherwise, so an arithmetic error shows only in Result.
struct ExprCase {
    const char* Text;
    int Decimals;
    qint32 Code;
    const char* Result;
};

void ExpectCases(std::initializer_list<ExprCase> Cases, bool StripCurrency = false)
{
    for (const ExprCase& c : Cases) {
        QString result;
        EXPECT_EQ(EvaluateExpression(QString::fromUtf8(c.Text), c.Decimals, result, StripCurrency), c.Code) << c.Text;
        EXPECT_EQ(result, QString::fromUtf8(c.Result)) << c.Text;
    }
}

TEST(MathParser, Results)
{
    // The rows fix the grammar. Powers group from the right, so 2^3^2 is 2^9 = 512, and a leading
    // minus binds tighter than a power, so -2^2 is 4. The & operator is a remainder on truncated
    // operands that keeps the sign of the left one: 7.9&2.2 is 7&2 = 1. ROUND sends halves to the
    // even neighbour, and a negative value that rounds to zero loses its sign.
    ExpectCases({
        { "1+2*3", -1, 0, "7" }, { "(1+2)*3", -1, 0, "9" }, { "2^3^2", -1, 0, "512" },
        { "-2^2", -1, 0, "4" }, { "10-4-3", -1, 0, "3" }, { "7&3", -1, 0, "1" },
        { "-7&3", -1, 0, "-1" }, { "7.9&2.2", -1, 0, "1" }, { "+5", -1, 0, "5" },
        { "abs(-3)", -1, 0, "3" }, { "SQRT(16)", -1, 0, "4" }, { "SQR(3)", -1, 0, "9" },
        { "FRAC(-2.5)", -1, 0, "-0.5" }, { "TRUNC(-2.7)", -1, 0, "-2" }, { "ROUND(2.5)", -1, 0, "2" },
        { "ROUND(3.5)", -1, 0, "4" }, { "1.5E2", -1, 0, "150" }, { ".5*2", -1, 0, "1" },
        { " 8 / 2 ", -1, 0, "4" }, { "2^-1", -1, 0, "0.5" }, { "0^0", -1, 0, "1" },
        { "1/3", 2, 0, "0.33" }, { "1/3", -1, 0, "0.333333333333333333" }, { "2/3", 4, 0, "0.6667" },
        { "10", 0, 0, "10" }, { "1E20", -1, 0, "1E20" }, { "1.5E-7", -1, 0, "1.5E-7" },
        { "0.1+0.2", -1, 0, "0.3" }, { "-0.0001*1", 2, 0, "0.00" }, { "EXP(0)", -1, 0, "1" },
    });
}

TEST(MathParser, Errors)
{
    // Nesting has a limit: 17 open brackets are accepted and 19 are refused. Both strings must
    // outlive the ExpectCases call, since the table holds only their c_str pointers.
    std::string deep(19, '(');
    deep += "1" + std::string(19, ')');
    std::string nested(17, '(');
    nested += "1" + std::string(17, ')');
    ExpectCases({
        // Syntax errors answer 1.
        { "2*+3", -1, 1, "Error" }, { "--2", -1, 1, "Error" }, { "1.2.3", -1, 1, "Error" },
        { "", -1, 1, "Error" }, { "   ", -1, 1, "Error" }, { "2+", -1, 1, "Error" }, { "(1", -1, 1, "Error" },
        { "1)", -1, 1, "Error" }, { "FOO(1)", -1, 1, "Error" }, { "SIN 1", -1, 1, "Error" }, { ".", -1, 1, "Error" },
        { "2#3", -1, 1, "Error" }, { deep.c_str(), -1, 1, "Error" }, { nested.c_str(), -1, 0, "1" },
        // Arithmetic errors answer 0.
        { "1/0", -1, 0, "Error" }, { "LN(0)", -1, 0, "Error" }, { "SQRT(-1)", -1, 0, "Error" },
        { "5&0.5", -1, 0, "Error" }, { "2E", -1, 0, "Error" }, { "0^-1", -1, 0, "Error" },
        { "(-8)^0.5", -1, 0, "Error" }, { "10^5000", -1, 0, "Error" },
    });
}

// Words are refused before any upper-casing, but only where no locale could turn them
// into a function name.
TEST(MathParser, WordsAreSyntaxErrors)
{
    // The early refusal must not touch names that are valid in another letter case, nor the long
    // s, whose upper case is a plain S.
    ExpectCases({
        { "big", -1, 1, "Error" }, { "  Hello", -1, 1, "Error" }, { "#5", -1, 1, "Error" },
        { "abc", -1, 1, "Error" }, { "small", -1, 1, "Error" }, { "sqrt(16)", -1, 0, "4" },
        { "Frac(2.5)", -1, 0, "0.5" }, { "\u017Fqrt(16)", -1, 0, "4" }, // long s upper-cases to S
    });
}

TEST(MathParser, DecimalSeparatorAndCurrency)
{
    // The separator governs both reading and writing. An empty string returns to the default,
    // which the "1.5+1" row below expects to be a point.
    SetDecimalSeparator(QStringLiteral(","));
    ExpectCases({ { "1,5+1", -1, 0, "2,5" }, { "1/4", 3, 0, "0,250" } });
    EXPECT_TRUE(IsNumericText(QStringLiteral("1,5")));
    SetDecimalSeparator(QString());
    ExpectCases({ { "1.5+1", -1, 0, "2.5" } });
    // With stripping on, currency signs vanish wherever they stand, so "£1*¥3¢" is read as 1*3.
    // With it off, the same kind of sign is a syntax error.
    ExpectCases({ { "$5+€2", -1, 0, "7" }, { "£1*¥3¢", -1, 0, "3" } }, true);
    ExpectCases({ { "$5", -1, 1, "Error" } }, false);
    ExpectCases({ { "5", -1, 0, "5" } }, true);
}

TEST(MathParser, KeepsCallersRoundingMode)
{
    // Rounding upward would turn ROUND(2.5) into 3, so the result 2 shows that the evaluator works
    // in its own mode. The caller's mode must be back afterwards, also when the calculation ends
    // in an error.
    std::fesetround(FE_UPWARD);
    QString result;
    EvaluateExpression(QStringLiteral("ROUND(2.5)"), -1, result, false);
    EXPECT_EQ(result, QStringLiteral("2"));
    EvaluateExpression(QStringLiteral("1/0"), -1, result, false);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(FE_TONEAREST);
}

TEST(MathParser, NumericText)
{
    // This is a loose look at the characters, not a parse: "1.2.3" and "." pass although the
    // evaluator refuses them, while "+5" fails although the evaluator takes it.
    for (const char* yes : { "-5", "1.2.3", " 12", "0.5", "." })
        EXPECT_TRUE(IsNumericText(QString::fromLatin1(yes))) << yes;
    for (const char* no : { "", "5-", "2*3", "+5", "1e5", "abc" })
        EXPECT_FALSE(IsNumericText(QString::fromLatin1(no))) << no;
}

TEST(FloatFormat, GeneralAndFixed)
{
    // Eighteen digits are the most written in plain form: 10^18 would need nineteen and switches
    // to an exponent. On the small side the switch lies between 0.00001 and 0.000001.
    const struct {
        long double Value;
        const char* General;
    } cases[] = {
        { 0, "0" }, { -0.0L, "0" }, { 123456789012345678.0L, "123456789012345678" },
        { 1e18L, "1E18" }, { 0.00001L, "0.00001" }, { 0.000001L, "1E-6" }, { -2.5L, "-2.5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToTextGeneral(c.Value, 18, u'.'), QString::fromLatin1(c.General)) << c.General;
    EXPECT_EQ(FloatToTextFixed(2.5L, 0, u'.'), QStringLiteral("2"));
    EXPECT_EQ(FloatToTextFixed(1234567.891L, 2, u','), QStringLiteral("1234567,89"));
    long double v = 0;
    EXPECT_TRUE(TryTextToFloatDot(QStringLiteral(" -1.5e3 "), v));
    EXPECT_EQ(v, -1500.0L);
    EXPECT_FALSE(TryTextToFloatDot(QStringLiteral("1,5"), v));
    EXPECT_FALSE(TryTextToFloatDot(QStringLiteral("1e"), v));
}

// Short numbers are read by an integer shortcut; every reading must still be the
// correctly rounded one, and whole numbers must be written as the digit routine writes them.
TEST(FloatFormat, ShortcutsStayExact)
{
    // The texts lie around the edges of 64-bit arithmetic: 18446744073709551615 is 2^64-1, and
    // 10^27 is the largest power of ten that a 64-bit mantissa holds exactly. The standard
    // library's from_chars serves as the reference.
    for (const char* text : { "0.1", "123456789.987654321", "1e-27", "1.5e27", "9999999999999999999",
             "18446744073709551615", "2.5E-20", "-0.000123", "0.30000000000000000001", "7e-28", "1e4000" }) {
        long double expected = 0;
        const std::string s(text);
        const bool fits = std::from_chars(s.data(), s.data() + s.size(), expected).ec == std::errc();
        long double v = 0;
        EXPECT_EQ(TryTextToFloatDot(QString::fromLatin1(text), v), fits) << text;
        // A text out of range for long double leaves nothing to compare, so only the refusal is
        // checked then.
        if (fits) {
            EXPECT_EQ(v, expected) << text;
        }
    }
    EXPECT_EQ(FloatToTextGeneral(999999999999999999.0L, 18, u'.'), QStringLiteral("999999999999999999"));
    EXPECT_EQ(FloatToTextGeneral(-42, 18, u'.'), QStringLiteral("-42"));
    // Five digits cannot hold 123456, so it is rounded to 1.2346 with an exponent, while 12345
    // just fits.
    EXPECT_EQ(FloatToTextGeneral(123456, 5, u'.'), QStringLiteral("1.2346E5"));
    EXPECT_EQ(FloatToTextGeneral(12345, 5, u'.'), QStringLiteral("12345"));
    EXPECT_EQ(FloatToTextFixed(-3, 2, u','), QStringLiteral("-3,00"));
    EXPECT_EQ(FloatToTextFixed(-0.0L, 1, u'.'), QStringLiteral("0.0"));
    // The fixed format writes all digits and never changes to an exponent, unlike the general one
    // at the same value.
    EXPECT_EQ(FloatToTextFixed(1e18L, 0, u'.'), QStringLiteral("1000000000000000000"));
}

} // namespace
