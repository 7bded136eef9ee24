// The options menus.
#pragma once

// TODO: the options menus come with the front end.
void config_RunOptions();

// The detail preset last chosen: 0..3 a preset, 4 custom.
extern int PredefDetailSetting;

// Presets 0..3 copy their whole record into the detail settings; any value becomes the current preset.
void config_SetDetailPreset(int preset);

// Engine sounds play only while this is on.
extern bool ShipSounds;
// 0 (easiest) .. 4: the network game's difficulty in a network game, else the pilot's.
extern int DifficultyLevel;
