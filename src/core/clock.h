// The game's clock: advanced by the frame loop, read by every subsystem that times what it does.
#pragma once

// Game time since the level started, in seconds.
extern float GameClock;
// Duration of the last measured frame, in seconds.
extern float FrameDuration;
// The game is paused: the clock stands still.
extern bool GamePaused;
