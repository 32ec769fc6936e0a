// Reading numbers with exponents at and around every bound of the readers: the table of exact
// powers of ten (27), the evaluator's four exponent digits, the exponent that still fits, and
// zero mantissas, which read as 0 whatever their exponent. One table through the Math
// evaluator, the parameter reader (TextToInt) and the publication reader's numbers.

#include "script/ActionParams.h"
#include "script/FloatFormat.h"
#include "script/MathParser.h"
#include "library/PubKeywords.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

constexpr qint32 Unreadable = -5; // TextToInt's default in the table
constexpr qint32 IntMax = std::numeric_limits<qint32>::max();
constexpr qint32 IntMin = std::numeric_limits<qint32>::min();

struct NumberCase {
    std::string Text;
    qint32 MathCode;        // EvaluateExpression's return
    const char* MathResult; // with Decimals -1
    qint32 Int;             // TextToInt(Text, Unreadable)
    qint32 PubInt;          // PubKeywordToInt(Text)
};

TEST(NumberReading, ExponentsAroundEveryBound)
{
    SetDecimalSeparator(QStringLiteral("."));
    const std::string zeros28(28, '0');
    const NumberCase cases[] = {
        // Zero mantissas: beyond the table, beyond what an exponent may hold, as fraction digits.
        { "0e27", 0, "0", 0, 0 },
        { "0e28", 0, "0", 0, 0 },
        { "0e29", 0, "0", 0, 0 },
        { "0e-27", 0, "0", 0, 0 },
        { "0e-28", 0, "0", 0, 0 },
        { "0E9999", 0, "0", 0, 0 },
        { "0e-9999", 0, "0", 0, 0 },
        { "0.0e-50", 0, "0", 0, 0 },
        { "." + zeros28, 0, "0", 0, 0 },
        { "0." + zeros28 + "e-28", 0, "0", 0, 0 },
        { "-0e40", 0, "0", 0, 0 },
        // The evaluator takes four exponent digits: the fifth is a number of its own.
        { "0e-50000", 1, "Error", 0, 0 },
        { "0e999999999999", 1, "Error", 0, 0 },
        // Non-zero mantissas at the table's ends and past them.
        { "1e27", 0, "1E27", IntMax, 1 },
        { "1e28", 0, "1E28", IntMax, 1 },
        { "-1e28", 0, "-1E28", IntMin, 1 },
        { "1e-27", 0, "1E-27", 0, 1 },
        { "1e-28", 0, "1E-28", 0, 1 },
        { "." + std::string(27, '0') + "1", 0, "1E-28", 0, 0 },
        { "1" + zeros28 + "e-28", 0, "1", 1, 1000000000 },
        { "25e-1", 0, "2.5", 2, 25 },
        { "1e9", 0, "1000000000", 1000000000, 1 },
        { "3e9", 0, "3000000000", IntMax, 3 },
        // Beyond what a long double holds: the evaluator's arithmetic error (which ends the
        // evaluation before the digits past its four), TextToInt's default.
        { "1e9999", 0, "Error", Unreadable, 1 },
        { "1e99999", 0, "Error", Unreadable, 1 },
        { "1e999999999999", 0, "Error", Unreadable, 1 },
    };
    for (const NumberCase& c : cases) {
        const QString text = QString::fromStdString(c.Text);
        QString result;
        EXPECT_EQ(EvaluateExpression(text, -1, result, true), c.MathCode) << c.Text;
        EXPECT_EQ(result, QLatin1String(c.MathResult)) << c.Text;
        EXPECT_EQ(TextToInt(text, Unreadable), c.Int) << c.Text;
        EXPECT_EQ(PubKeywordToInt(text), c.PubInt) << c.Text;
    }
    // A zero with an exponent in fixed notation, as the Math command writes it.
    QString fixed;
    EXPECT_EQ(EvaluateExpression(QStringLiteral("0e29"), 0, fixed, true), 0);
    EXPECT_EQ(fixed, QStringLiteral("0"));
    SetDecimalSeparator(QString());
}

} // namespace
