// The options menus: the video, general, sound, detail and HUD pages, the brightness dialog, and the
// predefined detail levels the settings loader applies at start-up.
#pragma once

#include <cstdint>

class newuiFramedWindow;

// Runs the options menu until Done (or the end-of-level request); the controller configuration leaves it
// and comes back to a menu built anew.
void config_RunOptions();
// The brightness dialog: Cancel puts back the gamma in force when it opened.
void config_RunGammaDialog();

// The detail preset last chosen: 0..3 a preset, 4 custom.
extern int PredefDetailSetting;
constexpr int DETAIL_PRESET_CUSTOM = 4;

// Presets 0..3 copy their whole record into the detail settings; any value becomes the current preset.
void config_SetDetailPreset(int preset);

// The menu's results besides its page options.
enum : int {
    CONFIG_OPT_VIDEO = 12,
    CONFIG_OPT_GENERAL = 13,
    CONFIG_OPT_SOUND = 14,
    CONFIG_OPT_DETAIL = 15,
    CONFIG_OPT_HUD = 16,
    CONFIG_OPT_CONTROLLER = 17,
    CONFIG_OPT_DONE = 239,
    CONFIG_ID_GAMMA = 6,
    CONFIG_ID_SETTINGS = 4096,
    CONFIG_ID_KEY_RAMP = 4097,
    CONFIG_ID_FORCE = 4098,
    // Every control of the detail and sound pages reports, so that its change handler runs.
    CONFIG_ID_PRESET = 4200,
    CONFIG_ID_DETAIL_TOGGLE = 4201,
    CONFIG_ID_PIXEL_ERROR = 4202,
    CONFIG_ID_TERRAIN_DISTANCE = 4203,
    CONFIG_ID_COMPLEXITY = 4204,
    CONFIG_ID_VOLUME = 4210,
    CONFIG_ID_MUSIC = 4211,
    // The brightness dialog's try button.
    CONFIG_ID_GAMMA_TRY = 5,
};

// The pages, each built into the menu's sheet from the current settings and applied back when the menu
// closes; the change handlers act on a control's result while the menu runs.
class newuiSheet;
void config_BuildVideoPage(newuiSheet *sheet);
void config_ApplyVideoPage();
void config_BuildGeneralPage(newuiSheet *sheet);
void config_ApplyGeneralPage();
void config_GeneralPageButton(int id);
void config_BuildSoundPage(newuiSheet *sheet);
void config_ApplySoundPage();
void config_SoundPageChanged(int id);
void config_BuildDetailPage(newuiSheet *sheet);
void config_ApplyDetailPage();
void config_DetailPageChanged(int id);
void config_ShowPresetInDetailPage(int preset);
void config_BuildHudPage(newuiSheet *sheet);
void config_AddHudOnOffChoice(newuiSheet *sheet, int title, int y, int bit);
void config_ApplyHudPage();
// The brightness dialog's paint callback: the test pattern and the dark square over it.
void config_PaintGammaPattern(newuiFramedWindow *window, void *bitmap);

// Engine sounds play only while this is on.
extern bool ShipSounds;
