// The configuration values: the player-independent settings kept in the settings store.
#pragma once

#include <cstdint>

// TODO: the values, their defaults and their reading and writing come with the configuration.
extern int PreferredRenderer;
// 0 every detail object removed, 1 every second one, 2 all kept (single player).
extern uint8_t DetailObjectComp;
extern uint8_t SoundMixer;
extern uint8_t SoundQuality;

void init_LoadSettings();
void init_SaveSettings();
