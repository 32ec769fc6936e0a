/*
 * Handlers for five script commands, which InstallMathCommands registers by command id so that the
 * dispatcher can call them. Each handler gets its parameters as text; four of them leave their
 * answer in the script variable named by the last parameter, while the waiting one only holds the
 * script up. Arithmetic first tries a precompiled program and falls back to parsing the expanded
 * text. Random numbers share one generator, and both date conversions share one day zero.
 */
#include "script/MathCommands.h"

#include "base/Global.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/DateTimeText.h"
#include "script/FloatFormat.h"
#include "script/MathParser.h"
#include "script/Vars.h"
#include "script/ScriptHost.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <random>

std::function<void(bool Enable)> DelayInteractionHook = [](bool Enable) { ScriptHost().EnableInteraction(Enable); };

namespace {

std::mt19937& Generator()
{
    static std::mt19937 generator;
    return generator;
}

// Day numbers count from 30 December 1899.
const QDate DayZero(1899, 12, 30);

void DoMath(TActionContext& Ctx, const QStringList& Params)
{
    // Cleared first, so an error text left by an earlier command does not outlive this one.
    ClearLastErrorVar();
    // A compiled expression has no syntax error; it declines values it cannot take.
    const TMathProgram* program = Ctx.LineParams && Ctx.ParamCount > 0 ? Ctx.LineParams[0].MathProgram() : nullptr;
    bool literal = false;
    QString scratch;
    const QString& decimals = ExpandRawParamInto(scratch, Ctx, Params, 1, PT_Number, false, true, literal);
    const qint32 places = ParamToInt(Ctx, 1, decimals, 0);
    const TVarRef* variable = ParamVariable(Ctx, 2);
    const auto store = [&](QString Text) {
        if (variable)
            SetVariable(*variable, std::move(Text));
        else
            SetVariable(ExpandRawParam(Ctx, Params, 2, PT_Variable, false, false, literal), Text);
    };
    // Evaluate declines when a value is not a plain number. With "2+3" in a, the expression [a]*2
    // must be read as the text 2+3*2, giving 8, so control falls through to the parser below.
    if (TMathProgram::TMathValue value; program && program->Evaluate(value)) {
        if (value.MathError)
            store(QStringLiteral("Error"));
        else if (variable && places == 0 && value.IsWhole)
            SetVariableNumber(*variable, value.Whole);
        else
            store(ExpressionResultText(value.Number(), places));
        return;
    }
    QString result;
    // Nonzero means a syntax error only. A math error such as 1/0 returns 0 with "Error" as the
    // result, so it never stops the script.
    const bool failed =
        EvaluateExpression(ExpandRawParam(Ctx, Params, 0, PT_Number, false, false, literal), places, result, true) != 0;
    store(result);
    // A bad expression the author wrote stops the script; one that came from variables
    // leaves "Error" for the script to test.
    if (failed && !Params[0].contains(u'['))
        Ctx.Fail(-10);
}

void DoRandom(TActionContext&, const QStringList& Params)
{
    const qint64 n = TextToInt(Params[0], 0);
    // Both ends are included and the bounds are ordered by sign: 5 draws from 0 to 5, -3 from -3
    // to 0, and 0 always gives 0.
    std::uniform_int_distribution<qint64> range(std::min<qint64>(0, n), std::max<qint64>(0, n));
    SetVariable(Params[1], QString::number(range(Generator())));
}

// The field order of a script's date format; "Default" (or nothing) is the locale's order.
TDateOrder ScriptDateOrder(const QString& Format)
{
    const QString format = Format.trimmed();
    const bool locale = format.isEmpty() || TextEqualsNoCase(format, QStringLiteral("Default"));
    return DateOrderOf(locale ? LocaleShortDateFormat() : format);
}

void DoDateToNum(TActionContext&, const QStringList& Params)
{
    const QChar separator = LocaleDateSeparator();
    QString text = Params[0];
    // All three separators become the locale's own, so 1-2-2024 and 1/2/2024 read alike.
    for (const char16_t c : { u'-', u'\\', u'/' })
        text.replace(QChar(c), separator);
    QDate date;
    // Day zero itself gives 0, and 1 January 1900 gives 2.
    SetVariable(Params[2], TryParseDateText(text, ScriptDateOrder(Params[1]), separator, date)
            ? QString::number(DayZero.daysTo(date))
            : QStringLiteral("Error"));
}

void DoNumToDate(TActionContext&, const QStringList& Params)
{
    const QString format = Params[1].trimmed();
    const bool locale = format.isEmpty() || TextEqualsNoCase(format, QStringLiteral("Default"));
    const QDate date = DayZero.addDays(TextToInt(Params[0], 0));
    // Dates exist for the years 1 to 9999 only.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) {
        SetVariable(Params[2], QStringLiteral("Error"));
        return;
    }
    SetVariable(Params[2], FormatDateTimeText(locale ? LocaleShortDateFormat() : Params[1], QDateTime(date, QTime(0, 0))));
}

// Takes the interaction lock for its lifetime.
class TInteractionLock {
public:
    // FTaken remembers whether the hook was really called, so the destructor releases only what
    // was taken. An empty hook is skipped, since calling one would throw.
    explicit TInteractionLock(bool Take) : FTaken(Take && DelayInteractionHook)
    {
        if (FTaken)
            DelayInteractionHook(false);
    }
    ~TInteractionLock()
    {
        if (FTaken && DelayInteractionHook)
            DelayInteractionHook(true);
    }
    // A copy would release the same lock a second time.
    TInteractionLock(const TInteractionLock&) = delete;
    TInteractionLock& operator=(const TInteractionLock&) = delete;

private:
    bool FTaken;
};

void DoDelay(TActionContext& Ctx, const QStringList& Params)
{
    const qint64 t = TextToInt(Params[0], 0);
    if (t == 0)
        return;
    // Events handled during the wait can halt or replace the running script; a changed generation
    // number tells this wait that its script is over.
    const int generation = Ctx.Eval ? Ctx.Eval->OurInstanceCode : ScriptGeneration();
    const auto ended = [generation] {
        return ScriptHalted() || generation != ScriptGeneration() || ScriptHost().ApplicationTerminated();
    };
    if (t < 0) {
        // A wait that handles nothing: the window freezes for its length.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < -t && !ended())
            QThread::msleep(1);
        return;
    }
    // Declared before the timer starts, so every way out below releases it, the failed start
    // included.
    const TInteractionLock lock(SuspendCounter() > 0);
    TVelTimer timer;
    try {
        timer.StartTimer(qint32(t));
    } catch (const EOutOfResources& e) {
        SetLastErrorVar(QString::fromUtf8(e.what()));
        return;
    }
    // Sleeps until an event arrives, so the timer and the end conditions are looked at again only
    // after events were handled.
    while (timer.Enabled() && !ended())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

void Randomize()
{
    // The conversion keeps the low 32 bits of the clock count, the part that changes fastest.
    Generator().seed(std::mt19937::result_type(std::chrono::system_clock::now().time_since_epoch().count()));
}

void InstallMathCommands()
{
    SetBuiltinHandler(CMD_Math, DoMath);
    SetBuiltinHandler(CMD_Random, DoRandom);
    SetBuiltinHandler(CMD_DateToNum, DoDateToNum);
    SetBuiltinHandler(CMD_NumToDate, DoNumToDate);
    SetBuiltinHandler(CMD_Delay, DoDelay);
}
