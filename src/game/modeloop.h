// The top-level mode loop, the idle step and the time-test report.
#pragma once

#include "core/gamestate.h"

#include <cstdint>

constexpr int TIME_TEST_SECONDS = 1000;

extern char TimeTestDemo[260];
extern int TimeTestFrames;
extern float TimeTestSeconds;
extern int FramesThisSecond;
extern int TimeTestSecond;
extern int TimeTestMinFps;
extern int TimeTestMaxFps;
extern int16_t TimeTestHistogram[TIME_TEST_SECONDS];

int app_SetMode(int mode);
int app_Mode();
int app_PreviousMode();
void app_ModeLoop();
// One turn of the loop; false when the loop is to be left.
bool app_ModeStep();
void app_IdleStep(uint8_t active);

// Called by the frame loop: a frame was rendered; a frame was measured (frameDuration seconds).
void app_TimeTestFrameRendered();
void app_TimeTestFrameMeasured(float frameDuration);
// The time test's current second starts now (level start).
void app_TimeTestStartSecond();
// Writes "fps.txt" in the base directory.
void app_WriteTimeTestReport();
// Counters back to their start values (tests).
void app_ResetTimeTest();
