#include "platform/ClockChange.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// The timer is armed this far ahead; it only ever fires early, when the clock is set.
constexpr time_t ArmAheadSeconds = time_t(50) * 365 * 24 * 3600;

} // namespace

TClockChangeWatch::TClockChangeWatch(QObject* Parent)
    : QObject(Parent)
    , FTimer(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (FTimer < 0)
        return;
    Arm();
    FNotifier = new QSocketNotifier(FTimer, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TClockChangeWatch::Readable);
}

TClockChangeWatch::~TClockChangeWatch()
{
    delete FNotifier;
    if (FTimer >= 0)
        ::close(FTimer);
}

void TClockChangeWatch::Arm()
{
    // An absolute timer with cancel-on-set is cancelled by every setting of the clock.
    itimerspec spec {};
    spec.it_value.tv_sec = ::time(nullptr) + ArmAheadSeconds;
    ::timerfd_settime(FTimer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void TClockChangeWatch::Readable()
{
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(FTimer, &expirations, sizeof(expirations));
    if (got < 0 && errno == EAGAIN)
        return;
    const bool changed = got < 0 && errno == ECANCELED;
    // A cancelled timer stays cancelled until it is set again.
    Arm();
    if (changed)
        emit ClockChanged();
}
