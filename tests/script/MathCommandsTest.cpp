/*
 * Runs short scripts and reads the outcome back from script variables, covering arithmetic, random
 * numbers, date conversion and delays. A test sets its input variables, calls Run, then compares
 * what Run returns and what Var finds under the result name. Variables, the decimal separator and
 * the delay hook are shared state, so tests reset or restore them between cases. The delay tests
 * also measure time and use Qt timers, either to see when events are handled or to cut a delay
 * short.
 */
#include "ScriptTestRun.h"

#include "base/Global.h"
#include "script/FloatFormat.h"
#include "script/MathCommands.h"
#include "script/MathParser.h"

#include <QElapsedTimer>
#include <QTimer>

#include <set>

using scripttest::ScriptTest;

namespace {

class MathCommandsTest : public ScriptTest {
protected:
    void TearDown() override
    {
        // The hook goes back before the base class cleans up, because a test may have installed a
        // lambda that refers to its own locals.
        DelayInteractionHook = FSavedHook;
        ScriptTest::TearDown();
    }
    // Copied while the fixture is being built, so before the test body can replace the hook.
    // GoogleTest builds a fresh fixture for each test.
    std::function<void(bool)> FSavedHook = DelayInteractionHook;
};

TEST_F(MathCommandsTest, MathStoresTheEvaluatorsResult)
{
    const struct {
        const char* Script;
        QString Expected;
    } cases[] = {
        { R"~(Math "10/4" "2" "r")~", QStringLiteral("2.50") },
        { R"~(Math "10/4" "1+1" "r")~", QStringLiteral("2.50") }, // decimals take arithmetic
        { R"~(Math "7*3" "0" "r")~", QStringLiteral("21") },
        { R"~(Math "[nosuch]+1" "0" "r")~", QStringLiteral("1") }, // an empty value reads as 0
        { R"~(Math "[a]*[b]" "0" "[r]")~", QStringLiteral("12") }, // the outer brackets name the variable
        { R"~(Math "1/0" "0" "r")~", QStringLiteral("Error") },
    };
    for (const auto& c : cases) {
        ResetVariables();
        SetVariable(QStringLiteral("a"), QStringLiteral("3"));
        SetVariable(QStringLiteral("b"), QStringLiteral("4"));
        // With an old error text planted here, Run must still come back empty, even for 1/0: an
        // arithmetic error shows only as "Error" in the result variable.
        SetVariable(QStringLiteral("LastError"), QStringLiteral("old"));
        EXPECT_EQ(Run(QString::fromUtf8(c.Script)), QString()) << c.Script;
        EXPECT_EQ(Var("r"), c.Expected) << c.Script;
    }
}

// A Math line is compiled once per run; whatever the values, the result must be what
// substituting them and evaluating the text gives, with either decimal symbol.
TEST_F(MathCommandsTest, CompiledExpressionsGiveWhatTheTextGives)
{
    // The placeholders sit where the text of a value matters and not just its number. With a = 7
    // and b = 2, "[a][b]" reads 72 and "1E[a]" reads 1E7; with a = -5, "-[a]" turns into "--5",
    // which is a syntax error.
    const char* const expressions[] = { "[a]*2", "[a]+[b]", "[a][b]", "1E[a]", "[a]E2", "[a].5", "2-[a]",
        "-[a]", "[a]^[b]", "[a]/[b]", "[a]&[b]", "SQRT([a])", "+[a]", "(([a]-[b]))*3", "ln([a])", "$[a]+1",
        "[a] + 1,5", "[nosuch]+[a]", "[a]*2+", "1.[a]" };
    const char* const values[][2] = { { "7", "2" }, { "-5", "2" }, { "0", "0" }, { "2.5", "0.5" }, { "1,5", "3" },
        { "", "4" }, { " 3", "1" }, { "x", "1" }, { "1E3", "2" }, { "123456789012345678901", "1" }, { ".", "1" },
        { "999999999999999999", "10" }, { "500000000000000000", "500000000000000000" } }; // past 64 bits, at 10^18
    for (const char* separator : { ".", "," }) {
        SetDecimalSeparator(QString::fromLatin1(separator));
        for (const char* expression : expressions) {
            for (const auto& v : values) {
                ResetVariables();
                SetVariable(QStringLiteral("a"), QString::fromLatin1(v[0]));
                SetVariable(QStringLiteral("b"), QString::fromLatin1(v[1]));
                QString expected;
                // This is the yardstick: substitute first, then evaluate the finished text, with
                // the same two decimals as the script line and with currency signs stripped, which
                // "$[a]+1" relies on.
                EvaluateExpression(SubstituteVariables(QString::fromLatin1(expression), true, false), 2, expected, true);
                // Twice on one line: the second pass reads the values through the compiled form.
                Run(QStringLiteral("Loop \"1\" \"2\" \"i\"\nMath \"%1\" \"2\" \"[r[i]]\"\nEndLoop")
                        .arg(QString::fromLatin1(expression)));
                const QString where = QString::fromLatin1(separator) + u' ' + QString::fromLatin1(expression) + u' ' + QString::fromLatin1(v[0])
                    + u' ' + QString::fromLatin1(v[1]);
                // The inner [i] is filled in before the outer brackets name the variable, so the
                // two passes store into r1 and r2.
                EXPECT_EQ(Var("r1").toStdString(), expected.toStdString()) << qPrintable(where);
                EXPECT_EQ(Var("r2").toStdString(), expected.toStdString()) << qPrintable(where);
            }
        }
    }
    // The separator is global, so the override has to go before the checks below and before other
    // tests run.
    SetDecimalSeparator(QString());

    // Values that change between passes, from plain numbers to what only the text path reads.
    ResetVariables();
    EXPECT_EQ(Run(QStringLiteral("SetVar \"a\" \"4\"\nLoop \"1\" \"3\" \"i\"\nMath \"[a]*2\" \"0\" \"[r[i]]\"\n"
                                 "Math \"[a]-7\" \"0\" \"a\"\nEndLoop")),
        QString());
    // Traced: a = 4 gives 8, then 4-7 makes a = -3, which gives -6, then -3-7 makes a = -10, which
    // gives -20.
    EXPECT_EQ(Var("r1"), QStringLiteral("8"));
    EXPECT_EQ(Var("r2"), QStringLiteral("-6"));
    EXPECT_EQ(Var("r3"), QStringLiteral("-20"));
}

TEST_F(MathCommandsTest, SyntaxErrorStopsTheScriptUnlessItCameFromVariables)
{
    // The faulty text stands in the script itself, so the run ends there: the message names the
    // command, r still receives "Error", and the next line never sets "after".
    const QString error = Run(QStringLiteral("Math \"1+\" \"0\" \"r\"\nSetVar \"after\" \"1\""));
    EXPECT_EQ(error, QStringLiteral("Math\r\r") + LoadNumberedText(323));
    EXPECT_EQ(Var("r"), QStringLiteral("Error"));
    EXPECT_EQ(Var("after"), QString());

    ResetVariables();
    // Here the same faulty text arrives through a variable, so it counts as bad data: r receives
    // "Error", Run reports nothing and the script goes on.
    SetVariable(QStringLiteral("x"), QStringLiteral("1+"));
    EXPECT_EQ(Run(QStringLiteral("Math \"[x]\" \"0\" \"r\"\nSetVar \"after\" \"1\"")), QString());
    EXPECT_EQ(Var("r"), QStringLiteral("Error"));
    EXPECT_EQ(Var("after"), QStringLiteral("1"));
}

TEST_F(MathCommandsTest, RandomStaysInItsRange)
{
    // Collects the distinct results of Random "5". The range includes both ends, so six values (0
    // to 5) are possible, and with 300 even draws the chance of missing one is negligible. A
    // negative limit mirrors the range: -2 gives -2 to 0.
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        Run(QStringLiteral("Random \"0\" \"zero\"\nRandom \"5\" \"five\"\nRandom \"-2\" \"neg\""));
        EXPECT_EQ(Var("zero"), QStringLiteral("0"));
        const int five = Var("five").toInt();
        EXPECT_TRUE(five >= 0 && five <= 5) << five;
        seen.insert(five);
        const int neg = Var("neg").toInt();
        EXPECT_TRUE(neg >= -2 && neg <= 0) << neg;
    }
    EXPECT_EQ(seen.size(), 6u); // both ends are reached
}

TEST_F(MathCommandsTest, DatesAndDayNumbers)
{
    // Day 0 is 30 December 1899, and earlier dates count down below zero. The input may use other
    // separators than the format names, but the order of day, month and year must follow it. A
    // fraction of a day is dropped, so 45296.9 is still 5 January 2024.
    const struct {
        const char* Script;
        QString Expected;
    } cases[] = {
        { R"~(DateToNum "31/12/1899" "dd/mm/yyyy" "r")~", QStringLiteral("1") },
        { R"~(DateToNum "30-12-1899" "dd/mm/yyyy" "r")~", QStringLiteral("0") },
        { R"~(DateToNum "2024\01\05" "yyyy-mm-dd" "r")~", QStringLiteral("45296") },
        { R"~(DateToNum "01/05/2024" "mm/dd/yyyy" "r")~", QStringLiteral("45296") },
        { R"~(DateToNum "1/1/1800" "dd/mm/yyyy" "r")~", QStringLiteral("-36522") },
        { R"~(DateToNum "hello" "dd/mm/yyyy" "r")~", QStringLiteral("Error") },
        { R"~(DateToNum "31/02/2024" "dd/mm/yyyy" "r")~", QStringLiteral("Error") },
        { R"~(NumToDate "1" "yyyy-mm-dd" "r")~", QStringLiteral("1899-12-31") },
        { R"~(NumToDate "45296" "dd.mm.yyyy" "r")~", QStringLiteral("05.01.2024") },
        { R"~(NumToDate "45296.9" "d-m-yy" "r")~", QStringLiteral("5-1-24") },
        // Only the years 1 to 9999 have a date.
        { R"~(NumToDate "-693593" "yyyy-mm-dd" "r")~", QStringLiteral("0001-01-01") },
        { R"~(NumToDate "2958465" "yyyy-mm-dd" "r")~", QStringLiteral("9999-12-31") },
        { R"~(NumToDate "-693594" "yyyy-mm-dd" "r")~", QStringLiteral("Error") },
        { R"~(NumToDate "2958466" "yyyy-mm-dd" "r")~", QStringLiteral("Error") },
        { R"~(NumToDate "2147483647" "Default" "r")~", QStringLiteral("Error") },
    };
    for (const auto& c : cases) {
        ResetVariables();
        EXPECT_EQ(Run(QString::fromUtf8(c.Script)), QString()) << c.Script;
        EXPECT_EQ(Var("r"), c.Expected) << c.Script;
    }
}

// When a zero-length timer posted before the run fired, in milliseconds after the run began.
qint64 TimerFiredDuring(const QString& Script)
{
    QElapsedTimer clock;
    // Stays -1 if no event is handled before Execute returns, which the callers' lower bounds
    // would catch.
    qint64 firedAt = -1;
    QTimer::singleShot(0, [&] { firedAt = clock.elapsed(); });
    clock.start();
    (new TActionEval(Script, QStringLiteral("Test"), OT_PublicationScript, 0, 0))->Execute();
    return firedAt;
}

TEST_F(MathCommandsTest, DelayKeepsTheWindowLiveAndANegativeDelayFreezesIt)
{
    QElapsedTimer clock;
    clock.start();
    // The timer has to fire well inside the 300 ms wait, which shows that events are handled while
    // the script is delayed.
    const qint64 live = TimerFiredDuring(QStringLiteral("Delay \"300\""));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_GE(live, 0);
    EXPECT_LT(live, 250);

    clock.restart();
    // The same timer is now held up for the full 200 ms, and fires only once the freeze is over
    // but still before Execute returns.
    const qint64 frozen = TimerFiredDuring(QStringLiteral("Delay \"-200\""));
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_GE(frozen, 200);
}

TEST_F(MathCommandsTest, DelayEndsOnHaltAndOnANewGeneration)
{
    // Both ways of stopping are fired 30 ms into a ten-second delay. The delay must end early and
    // the rest of the script must not run, so "after" stays empty. The five-second bound leaves
    // room for a slow machine.
    for (const auto& stop : { std::function<void()>(SetScriptHalt), std::function<void()>(ResetScripting) }) {
        ResetScripting();
        QTimer::singleShot(30, stop);
        QElapsedTimer clock;
        clock.start();
        Run(QStringLiteral("Delay \"10000\"\nSetVar \"after\" \"1\""));
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(Var("after"), QString());
    }
}

TEST_F(MathCommandsTest, DelayLocksInteractionOnlyInASuspendingRun)
{
    // The hook keeps a reference to this local list, so it must not stay installed after the test;
    // TearDown takes it out.
    QStringList calls;
    DelayInteractionHook = [&](bool Enable) { calls.append(Enable ? QStringLiteral("on") : QStringLiteral("off")); };
    Run(QStringLiteral("Delay \"10\""));
    EXPECT_TRUE(calls.isEmpty());
    // Only a suspending run reports to the hook, and the calls come in pairs: "off" when the delay
    // starts, "on" when it ends.
    Run(QStringLiteral("Delay \"10\""), AEO_Suspending);
    EXPECT_EQ(calls, QStringList({ QStringLiteral("off"), QStringLiteral("on") }));
    // Ended early, the lock is given back all the same.
    calls.clear();
    QTimer::singleShot(10, SetScriptHalt);
    Run(QStringLiteral("Delay \"10000\""), AEO_Suspending);
    EXPECT_EQ(calls, QStringList({ QStringLiteral("off"), QStringLiteral("on") }));
}

} // namespace
