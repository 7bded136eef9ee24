// Rain, snow and lightning.
#pragma once

#include <cstdint>

// Weather flags (named apart from the weapon flags, which hold a lightning bit of their own).
enum : uint32_t { WEATHER_RAIN = 0x1, WEATHER_LIGHTNING = 0x2, WEATHER_SNOW = 0x4 };
extern uint32_t weather_flags;
// 0 nothing pending, 1 a flash is due, 2 the bolt is due; the sky drawing advances it.
extern uint8_t lightning_state;

void weather_RunFrame();
