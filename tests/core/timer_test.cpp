#include <gtest/gtest.h>

#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"

namespace {

// A clock the test drives.
int64_t Frequency = 0; // 0: no high-resolution counter
int64_t Counter = 0;
uint32_t Ticks = 0;
uint32_t MinPeriod = 1;

const TimerSource FakeSource = {
    [](int64_t *f) {
        *f = Frequency;
        return Frequency != 0;
    },
    [] { return Counter; },
    [] { return Ticks; },
    [] { return MinPeriod; },
};

class Timer : public ::testing::Test {
  protected:
    void SetUp() override {
        Frequency = 0, Counter = 0, Ticks = 0, MinPeriod = 1;
        exit_Reset();
        timer_Reset();
        timer_SetSource(&FakeSource);
    }
    void TearDown() override {
        timer_SetSource(nullptr);
        timer_Reset();
        exit_Reset();
    }
};

TEST_F(Timer, BeforeTheStartTheRawTickCount) {
    Frequency = 1000000;
    Counter = 5000000;
    Ticks = 123456;
    EXPECT_EQ(timer_Milliseconds64(), 123456);
    EXPECT_FLOAT_EQ(timer_Seconds(), 123.456f);
}

TEST_F(Timer, PeriodFloorAndStop) {
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 50}, {49, 50}, {50, 50}, {60, 60}};
    for (auto [minimum, requested] : cases) {
        MinPeriod = minimum;
        EXPECT_TRUE(timer_Start(false));
        EXPECT_EQ(timer_Period(), requested) << minimum;
        EXPECT_TRUE(timer_Started());
    }
    exit_RunHandlers(); // the first start registered the stop, once
    EXPECT_EQ(timer_Period(), 0u);
    EXPECT_FALSE(timer_Started());
}

TEST_F(Timer, CounterOfTheOldPcClock) {
    Frequency = 1193182;
    Counter = 1000;
    timer_Start(false);
    EXPECT_TRUE(timer_HighResolution());
    EXPECT_EQ(timer_Milliseconds64(), 0);
    Counter = 1000 + 11931820; // ten seconds of counts
    EXPECT_NEAR(timer_Seconds(), 10.0f, 1e-5);
    // Both divisions truncate: counts per millisecond become 1,193, so the milliseconds run ahead.
    EXPECT_EQ(timer_Milliseconds64(), 11931820 / 1193);
    EXPECT_EQ(timer_Milliseconds64(), 10001);
    Counter = 1000 + 1192;
    EXPECT_EQ(timer_Milliseconds64(), 0);
}

TEST_F(Timer, CounterRunningBackwards) {
    Frequency = 1000;
    Counter = 50000;
    timer_Start(false);
    Counter = 52000;
    EXPECT_EQ(timer_Milliseconds64(), 2000);
    Counter = 10000; // below the zero: the zero moves down
    EXPECT_EQ(timer_Milliseconds64(), 0);
    EXPECT_FLOAT_EQ(timer_Seconds(), 0.0f);
    Counter = 10500;
    EXPECT_EQ(timer_Milliseconds64(), 500);
    EXPECT_FLOAT_EQ(timer_Seconds(), 0.5f);
}

TEST_F(Timer, TickCountWithLowResolution) {
    Frequency = 1000000; // present, but "-lorestimer" asks for the tick count
    Ticks = 0xFFFFFF00u;
    timer_Start(true);
    EXPECT_FALSE(timer_HighResolution());
    Ticks = 0xFFFFFFF0u;
    EXPECT_EQ(timer_Milliseconds64(), 240);
    EXPECT_FLOAT_EQ(timer_Seconds(), 0.24f);
    // The 32-bit count wraps: the reading would be negative, so the zero moves down to it.
    Ticks = 0x10;
    EXPECT_EQ(timer_Milliseconds64(), 0);
    Ticks = 0x20;
    EXPECT_EQ(timer_Milliseconds64(), 16);
    EXPECT_FLOAT_EQ(timer_Seconds(), 0.016f);
}

TEST_F(Timer, NoCounterMeansTicksAndTheTickZeroIsTakenOnce) {
    Ticks = 1000;
    timer_Start(false);
    EXPECT_FALSE(timer_HighResolution());
    Ticks = 3000;
    timer_Start(false); // a second start keeps the first zero
    EXPECT_EQ(timer_Milliseconds64(), 2000);
}

TEST(MachineTimer, AdvancesMonotonically) {
    timer_Reset();
    timer_Start(false);
    int64_t a = timer_Milliseconds64();
    float s = timer_Seconds();
    EXPECT_GE(a, 0);
    EXPECT_GE(timer_Milliseconds64(), a);
    EXPECT_GE(timer_Seconds(), s);
    timer_Reset();
}

} // namespace
