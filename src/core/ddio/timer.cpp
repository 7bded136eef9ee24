#include "core/ddio/timer.h"

#include <ctime>

// TODO: the clock seam for tests, "-lorestimer" and the backwards guard come with the timer.

namespace {
int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
const int64_t ClockZero = NowNs();
} // namespace

float timer_Seconds() { return static_cast<float>(double(NowNs() - ClockZero) * 1e-9); }
int64_t timer_Milliseconds64() { return (NowNs() - ClockZero) / 1000000; }
