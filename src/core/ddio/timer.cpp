#include "core/ddio/timer.h"

#include <cerrno>
#include <ctime>

#include "core/errors/exithandlers.h"

namespace {

constexpr uint32_t TimerPeriodFloor = 50;

int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The machine's tick count counts from the program's load rather than the machine's boot, so that a
// reading taken before the clock starts is still small enough for a float to hold to the millisecond.
const int64_t LoadTimeNs = MonotonicNs();

bool MachineFrequency(int64_t *countsPerSecond) {
    *countsPerSecond = 1000000000;
    return true;
}
int64_t MachineCounter() {
    return MonotonicNs();
}
uint32_t MachineTickCount() {
    return static_cast<uint32_t>((MonotonicNs() - LoadTimeNs) / 1000000);
}
// Sleeps and waits ask the kernel directly; there is no coarse system timer to ask a period of.
uint32_t MachineMinimumPeriod() {
    return 1;
}

void MachineSleep(uint32_t ms) {
    timespec pause{time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

const TimerSource MachineSource = {MachineFrequency, MachineCounter, MachineTickCount, MachineMinimumPeriod,
                                   MachineSleep};
const TimerSource *Source = &MachineSource;

bool HighResolution = false;
int64_t CounterFrequency = 0;
int64_t CounterBase = 0;
uint32_t TickBase = 0;
bool TickBaseTaken = false;
uint32_t TimerPeriod = 0;
bool TimerStarted = false;

// The clock never reports a negative time: a source that falls below the zero moves the zero down.
int64_t GuardedCounter() {
    int64_t now = Source->counter();
    if (now < CounterBase) CounterBase = now;
    return now - CounterBase;
}

uint32_t GuardedTicks() {
    uint32_t now = Source->tickCount();
    if (now < TickBase) TickBase = now;
    return now - TickBase;
}

} // namespace

void timer_SetSource(const TimerSource *source) {
    Source = source ? source : &MachineSource;
}

const TimerSource *timer_Source() {
    return Source;
}

void timer_SleepMs(uint32_t ms) {
    if (Source->sleepMs) Source->sleepMs(ms);
}

bool timer_IsMachineClock() {
    return Source == &MachineSource;
}

bool timer_Start(bool lowResolution) {
    HighResolution = false;
    if (!lowResolution && Source->counterFrequency(&CounterFrequency) && CounterFrequency > 0) {
        HighResolution = true;
        CounterBase = Source->counter();
    }
    if (!TickBaseTaken) {
        TickBase = Source->tickCount();
        TickBaseTaken = true;
        exit_Register(timer_StopAtExit);
    }
    // The period is recorded only: nothing on this system needs a coarser timer asked for.
    uint32_t period = Source->minimumPeriod();
    TimerPeriod = period < TimerPeriodFloor ? TimerPeriodFloor : period;
    TimerStarted = true;
    return true;
}

void timer_StopAtExit() {
    TimerPeriod = 0;
    TimerStarted = false;
}

float timer_Seconds() {
    if (HighResolution)
        return static_cast<float>(static_cast<long double>(GuardedCounter()) / CounterFrequency);
    return static_cast<float>(GuardedTicks() * 0.001);
}

int64_t timer_Milliseconds64() {
    if (HighResolution) {
        int64_t perMs = CounterFrequency / 1000;
        return perMs > 0 ? GuardedCounter() / perMs : GuardedCounter() * 1000 / CounterFrequency;
    }
    return GuardedTicks();
}

uint32_t timer_Period() {
    return TimerPeriod;
}
bool timer_HighResolution() {
    return HighResolution;
}
bool timer_Started() {
    return TimerStarted;
}

void timer_Reset() {
    HighResolution = false;
    CounterFrequency = CounterBase = 0;
    TickBase = 0;
    TickBaseTaken = false;
    TimerPeriod = 0;
    TimerStarted = false;
}
