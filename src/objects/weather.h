// Rain, snow and lightning.
#pragma once

#include <cstdint>

enum : uint32_t { WF_RAIN = 0x1, WF_LIGHTNING = 0x2, WF_SNOW = 0x4 };
extern uint32_t weather_flags;
// 0 nothing pending, 1 a flash is due, 2 the bolt is due; the sky drawing advances it.
extern uint8_t lightning_state;

void weather_RunFrame();
