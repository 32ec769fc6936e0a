#pragma once
// The timer object (type 15): an invisible page object that runs its script at a fixed
// interval while its page is shown, publishes the milliseconds since it was started, and
// pauses and resumes with message 1225.

#include "objects/VelloraObjects.h"

#include <QString>
#include <QTimer>

// The source of the millisecond tick count that elapsed times are measured with (it wraps at
// 2^32 like the system's). Tests put a clock of their own in its place.
class TTickClock {
public:
    virtual ~TTickClock() = default;
    virtual quint32 TickCount() const = 0;
};
// The clock in use; Clock nullptr brings back the system's. Answers the previous one.
TTickClock* SetTickClock(TTickClock* Clock);
quint32 TimerTickCount();

class TVelloraTimer : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraTimer(QWidget* AOwner);

    QTimer& Timer() { return FTimer; }
    quint32 Interval() const { return quint32(FTimer.interval()); }
    // The absolute value of Value read as signed; the running state stays.
    void SetInterval(quint32 Value);
    bool AutoStart = true;
    bool AutoStop = true;
    bool RunOnce = false;
    QString VarName() const { return FVarName; }
    void SetVarName(const QString& Value);
    QString TimerAction;
    QStringList FindScripts() const override { return { TimerAction }; }
    bool TimerRunning() const { return FTimerRunning; }

    void Start(quint32 AInterval);
    void Stop();

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void TimerTick();
    void UpdateElapsedTime();

    QTimer FTimer;
    bool FTimerRunning = false;
    QString FVarName;
    quint32 FStartTic = 0;
};
