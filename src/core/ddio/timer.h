// The program's one real-time clock: a high-resolution counter, or a 32-bit millisecond tick count with
// "-lorestimer". The clock source is a seam: tests install their own and drive it.
#pragma once

#include <cstdint>

struct TimerSource {
    // Counts per second of the high-resolution counter; false when the machine has none.
    bool (*counterFrequency)(int64_t *countsPerSecond);
    int64_t (*counter)();
    // Milliseconds, wrapping at 2^32.
    uint32_t (*tickCount)();
    // The smallest period the system timer device supports, in milliseconds.
    uint32_t (*minimumPeriod)();
    // Lets the given milliseconds pass. A source without one never waits: sleeps return at once.
    void (*sleepMs)(uint32_t ms) = nullptr;
};

// Installs a clock source; null goes back to the machine's (a monotonic clock).
void timer_SetSource(const TimerSource *source);
// The source in use, the machine's included.
const TimerSource *timer_Source();

// Starts the clock: the tick count when lowResolution is set or there is no counter. Always true.
bool timer_Start(bool lowResolution);
// Exit handler registered by the first start.
void timer_StopAtExit();

// Lets the milliseconds pass on the clock in use: a real sleep on the machine's, the source's own otherwise.
void timer_SleepMs(uint32_t ms);
// True while the machine's clock is in use (no source of a test installed).
bool timer_IsMachineClock();

// Seconds since the clock's zero.
float timer_Seconds();
// Whole milliseconds since the clock's zero.
int64_t timer_Milliseconds64();

// The system timer period asked for (0 when none) and whether the high-resolution counter is in use.
uint32_t timer_Period();
bool timer_HighResolution();
bool timer_Started();
// Back to the unstarted state of a fresh process, the first-start work included (tests).
void timer_Reset();
