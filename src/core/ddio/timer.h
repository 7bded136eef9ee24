// The program's one real-time clock.
#pragma once

#include <cstdint>

// Seconds since the clock's zero.
float timer_Seconds();
// Whole milliseconds since the clock's zero.
int64_t timer_Milliseconds64();
