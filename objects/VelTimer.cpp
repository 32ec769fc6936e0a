/*
 * Drives a page object's script from a QTimer and publishes the milliseconds since the start into
 * a bound variable. Start records the tick count and arms the timer; a timeout lands in TimerTick,
 * which publishes, runs the script and arms the timer again. FTimerRunning is the logical state
 * and survives a pause, while FTimer itself may be stopped in the meantime. Page and pause
 * messages reach both through RuntimeMessage.
 */
#include "objects/VelTimer.h"

#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"

#include <QResizeEvent>

#include <cstdlib>
#include <ctime>

namespace {

// Milliseconds of the monotonic clock, cut to 32 bits as the system tick count is.
class TSystemTickClock : public TTickClock {
public:
    quint32 TickCount() const override
    {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return quint32(quint64(now.tv_sec) * 1000u + quint64(now.tv_nsec) / 1000000u);
    }
};

TSystemTickClock SystemTickClock;
TTickClock* CurrentTickClock = &SystemTickClock;

// The interval as the timer keeps it: the absolute value of the number read as signed.
int IntervalOf(quint32 Value)
{
    // Widened to 64 bits before the sign is dropped, because -2147483648 has no positive 32-bit
    // counterpart; it ends as 2147483647. A script's -1000 arrives as 4294966296 and becomes 1000.
    const qint64 v = std::llabs(qint64(qint32(Value)));
    return int(std::min<qint64>(v, std::numeric_limits<int>::max()));
}

// The cast relies on the type test registered with this function below. False tells that the key
// is not one of the timer's.
bool ApplyTimerKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& t = static_cast<TVelloraTimer&>(Obj);
    switch (Rec.Code) {
    case kwINTERVAL: t.SetInterval(quint32(Rec.IntValue)); break;
    case kwAUTOSTART: t.AutoStart = Rec.BoolValue; break;
    case kwAUTOSTOP: t.AutoStop = Rec.BoolValue; break;
    case kwRUNONCE: t.RunOnce = Rec.BoolValue; break;
    case kwVARNAME: t.SetVarName(Rec.Value); break;
    case kwOBJACTION: t.TimerAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return false;
    }
    return true;
}

const bool TimerKeysRegistered = [] {
    RegisterPubClassKeys(
        15, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraTimer*>(&Obj) != nullptr; },
        ApplyTimerKey);
    return true;
}();

} // namespace

TTickClock* SetTickClock(TTickClock* Clock)
{
    TTickClock* previous = CurrentTickClock;
    // The clock is only pointed to, so a replacement must live until another one is set.
    CurrentTickClock = Clock ? Clock : &SystemTickClock;
    return previous;
}

quint32 TimerTickCount()
{
    return CurrentTickClock->TickCount();
}

TVelloraTimer::TVelloraTimer(QWidget* AOwner) : TVelloraObj(AOwner)
{
    FTimer.setInterval(1000);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TVelloraTimer::TimerTick);
    // A timer keeps its 32 x 32 whatever a script asks.
    setFixedSize(32, 32);
    setVisible(false);
    FVisibleState = false;
}

void TVelloraTimer::SetInterval(quint32 Value)
{
    FTimer.setInterval(IntervalOf(Value));
}

void TVelloraTimer::SetVarName(const QString& Value)
{
    SetBoundVariable(FVarName, Value);
}

void TVelloraTimer::Start(quint32 AInterval)
{
    FTimer.stop();
    FTimer.setInterval(IntervalOf(AInterval));
    // Taken before UpdateElapsedTime, so that the variable restarts near 0 instead of showing the
    // previous run.
    FStartTic = TimerTickCount();
    // An interval of 0 counts as running but never ticks, as a window timer of 0 does.
    if (FTimer.interval() > 0)
        FTimer.start();
    FTimerRunning = true;
    UpdateElapsedTime();
}

void TVelloraTimer::Stop()
{
    FTimer.stop();
    FTimerRunning = false;
    UpdateElapsedTime();
}

void TVelloraTimer::UpdateElapsedTime()
{
    // The unsigned subtraction stays right across the wrap: a start at 4294967290 and a count of
    // 10 now give 16.
    if (!FVarName.isEmpty())
        SetVariable(FVarName, QString::number(quint32(TimerTickCount() - FStartTic)));
}

void TVelloraTimer::TimerTick()
{
    FTimer.stop();
    // Cleared before the script runs, so a script that starts the timer again is not undone
    // afterwards.
    if (RunOnce)
        FTimerRunning = false;
    UpdateElapsedTime();
    // The next interval counts from the script's end, so ticks never pile up.
    if (!TimerAction.isEmpty())
        (new TActionEval(TimerAction, Name(), FObjType, 13, 0))->Execute();
    // Tested after the script, which may have stopped the timer itself.
    if (FTimerRunning && FTimer.interval() > 0)
        FTimer.start();
}

void TVelloraTimer::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_PAGESHOWN:
        if (Message.WParam.toInt() != 0 || !AutoStart)
            break;
        // A timer still running from before keeps its FStartTic, so its elapsed time goes on; only
        // a stopped one begins anew through Start.
        if (FTimerRunning) {
            if (FTimer.interval() > 0)
                FTimer.start();
        } else {
            Start(Interval());
        }
        break;
    case WM_OBJ_PAGELEAVE:
        if (AutoStop) {
            FTimer.stop();
            FTimerRunning = false;
        }
        break;
    case WM_OBJ_TIMERS:
        if (!FTimerRunning)
            break;
        // A pause leaves FTimerRunning set, which is what lets a later message resume. Resuming
        // waits a full interval, and the elapsed time includes the pause.
        if (Message.WParam.toString() == QLatin1String("0"))
            FTimer.stop();
        else if (FTimer.interval() > 0)
            FTimer.start();
        break;
    default:
        break;
    }
}

void TVelloraTimer::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    // The nested resize event finds the right size and ends the recursion.
    if (size() != QSize(32, 32))
        resize(32, 32);
}
