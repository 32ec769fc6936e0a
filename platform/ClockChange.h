#pragma once
// Tells when the system clock is set (a jump of the wall clock, not its running on), the way
// Windows tells its windows of a time change.

#include <QObject>

class QSocketNotifier;

class TClockChangeWatch : public QObject {
    Q_OBJECT
public:
    // Without the kernel's timer descriptors the watch stays silent.
    explicit TClockChangeWatch(QObject* Parent = nullptr);
    ~TClockChangeWatch() override;

signals:
    void ClockChanged();

private:
    void Arm();
    void Readable();

    int FTimer = -1;
    QSocketNotifier* FNotifier = nullptr;
};
