/*
 * Builds the options menu from the current settings, lets the player edit it, and writes the
 * choices back when the menu closes. The page builders put controls into a sheet and keep pointers
 * to their values in the shared Pages record, which the change handlers and apply functions read.
 * Pages must be cleared before a build and again after the menu is disposed, because a null
 * pointer is how the apply functions know that a page or control is absent. Volume and gamma act
 * at once while the player tries them; the other page settings wait for the apply functions.
 * Detail presets can also be set directly, without the menu.
 */
#include "frontend/config.h"

#include <algorithm>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/app/settingsstore.h"
#include "core/controls/controls.h"
#include "core/ddio/forcefeedback.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/ctlconfig.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilotprofile.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "objects/physics.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "view/render.h"

int PredefDetailSetting = 1;
bool ShipSounds = true;

namespace {

// Distance, pixel error; specular, dynamic lighting, fast headlight, mirrors, fog, coronas, procedurals,
// powerup halos, scorch marks, weapon coronas; level start, spare; object complexity.
const DetailSettings Presets[4] = {
    {1280.0f, 25.0f, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {1440.0f, 18.0f, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0},
    {1600.0f, 12.0f, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0},
    {1920.0f, 10.0f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0},
};

// One index serves the radio, ResolutionIndex and ScreenResolutions, so a label must stand at the
// same position as its size in that table.
const char *const ResolutionLabels[7] = {"512x384",  "640x480",  "800x600",  "960x720",
                                         "1024x768", "1280x960", "1600x1200"};

// The detail page's check boxes in page order, with the fields they edit.
struct DetailToggle {
    // Id of the label in the string table, fetched through Text.
    int text;
    // Pointer to member, so that one loop can read or write the ten fields in any DetailSettings
    // record, be it a preset or the live one.
    uint8_t DetailSettings::*field;
};
const DetailToggle DetailToggles[10] = {
    {307, &DetailSettings::specularMapping},
    {343, &DetailSettings::fastHeadlight},
    {344, &DetailSettings::mirrorSurfaces},
    {62, &DetailSettings::dynamicLighting},
    {489, &DetailSettings::fog},
    {490, &DetailSettings::coronas},
    {491, &DetailSettings::procedurals},
    {492, &DetailSettings::powerupHalos},
    {493, &DetailSettings::scorchMarks},
    {494, &DetailSettings::weaponCoronas},
};

// One row of the HUD page: its title's string id, its bit or bits in the pilot's two HUD masks,
// and whether it offers a third choice. Choice 1 sets the bits in the first mask, choice 2 in the
// second, and choice 0 in neither.
struct HudItemDesc {
    int text;
    int bit;
    bool threeWay;
};
// Two rows cover a pair of bits (0x06 and 0x18): either bit set shows the row as chosen, and
// applying it sets both. The array position is also the row's slot in Pages.hud.
const HudItemDesc HudItems[8] = {
    {299, 0x80, true},  {300, 0x06, true},   {301, 0x18, true},   {302, 0x100, true},
    {729, 0x200, true}, {311, 0x2000, true}, {304, 0x400, false}, {305, 0x40, false},
};

// The controls of the pages in the menu now running; every pointer is into its page's sheet.
struct OptionsPages {
    // Video
    int32_t *resolution = nullptr;
    int32_t *depth = nullptr; // none when the depth choice is not shown
    // These three are created together with resolution, so testing resolution alone is enough
    // before they are dereferenced.
    uint8_t *bilinear = nullptr, *mipping = nullptr, *vsync = nullptr;
    // Detail; the pixel error and terrain distance the sliders show, and the positions they showed them
    // at: a value a slider cannot show (preset 0's pixel error) survives when its slider is not moved.
    int32_t *preset = nullptr;
    // Same order as DetailToggles; index i in one belongs to index i in the other.
    uint8_t *toggles[10] = {};
    int16_t *pixelError = nullptr, *terrainDistance = nullptr;
    int32_t *complexity = nullptr;
    // The exact values behind the two sliders, which move in whole steps and cannot hold them
    // precisely.
    float pixelValue = 0, terrainValue = 0;
    int16_t pixelShown = 0, terrainShown = 0;
    // Sound; the quality and count are not shown while a game runs.
    int16_t *volume = nullptr, *music = nullptr, *limit = nullptr;
    // Position the limit slider was built at; an unmoved slider leaves the sound limit alone.
    int16_t limitShown = 0;
    int32_t *quality = nullptr;
    // Last volume acted upon, so that a repeated report of the same position does not play the
    // click again.
    int16_t lastVolume = 0;
    // General
    int32_t *terrainLeveling = nullptr, *roomLeveling = nullptr, *missileView = nullptr;
    uint8_t *joystick = nullptr, *mouse = nullptr, *gameOptions[3] = {};
    // HUD
    int32_t *hud[8] = {};
};
// Shared by builders, handlers and apply functions, since handlers receive only a control id. The
// pointers are valid only while the menu that owns the sheets exists.
OptionsPages Pages;

// Handle of the click last started by the volume slider, or negative when there is none to cut.
int SliderClick = -1;

const char *Text(int id) {
    return loc_StringById(id);
}

// A game is in progress (new or restored), so what only a restart could change is not offered.
bool GameRunning() {
    int mode = Game.appMode();
    return mode == APPMODE_NEW_GAME || mode == 4;
}

// The slider runs opposite to the error: 18.0 gives position 6, 10.0 gives 14. An error above 24
// would go negative and is held at 0, so preset 0's 25.0 also shows as 0. config_ApplyDetailPage
// reverses this with 24 minus the position.
int16_t PixelErrorPosition(float pixelError) {
    return static_cast<int16_t>(std::max(0, 24 - static_cast<int>(pixelError)));
}
// One position is 32 units of distance, starting at 1280: 1440 / 16 is 90, less 80 is 10, halved
// gives position 5. Going back, (5 * 2 + 80) * 16 is 1440 again. Distances between steps are
// rounded down here, and shorter ones than 1280 show as 0.
int16_t TerrainPosition(float distance) {
    return static_cast<int16_t>(std::max(0, (static_cast<int>(distance / 16.0f) - 80) / 2));
}

// Copies a detail record into the page's controls without touching RenderDetail. It dereferences
// the toggles, both sliders and the complexity radio, so it may run only after they have been
// created.
void ShowDetail(const DetailSettings &d) {
    for (int i = 0; i < 10; i++)
        *Pages.toggles[i] = d.*DetailToggles[i].field;
    *Pages.complexity = std::clamp(d.objectComplexity, 0, 2);
    Pages.pixelValue = d.pixelError;
    Pages.terrainValue = d.terrainDistance;
    // The position is remembered along with the exact value, so that applying can tell whether the
    // player moved the slider.
    Pages.pixelShown = *Pages.pixelError = PixelErrorPosition(d.pixelError);
    Pages.terrainShown = *Pages.terrainDistance = TerrainPosition(d.terrainDistance);
}

// A ResolutionIndex outside 0..6 selects entry 1; applying then sees a difference and switches to
// that resolution.
void PutResolutionRadio(newuiSheet *sheet) {
    Pages.resolution = sheet->PutFirstWideOption(ResolutionLabels[0]);
    for (int i = 1; i < 7; i++)
        sheet->PutWideOption(ResolutionLabels[i]);
    *Pages.resolution = ResolutionIndex >= 0 && ResolutionIndex < 7 ? ResolutionIndex : 1;
}

void BuildMenu(newuiPanedMenu &menu) {
    // Clearing first matters because builders skip some controls, such as the sound limit during a
    // game; a pointer left from an earlier menu would otherwise pass the null tests.
    Pages = OptionsPages{};
    menu.BuildMedium();
    config_BuildVideoPage(menu.AddSheetOption(CONFIG_OPT_VIDEO, Text(138), 20));
    config_BuildDetailPage(menu.AddSheetOption(CONFIG_OPT_DETAIL, Text(141), 26));
    config_BuildSoundPage(menu.AddSheetOption(CONFIG_OPT_SOUND, Text(139), 8));
    config_BuildGeneralPage(menu.AddSheetOption(CONFIG_OPT_GENERAL, Text(140), 26));
    config_BuildHudPage(menu.AddSheetOption(CONFIG_OPT_HUD, Text(295), 32));
    menu.AddOption(CONFIG_OPT_CONTROLLER, Text(717));
    menu.AddOption(CONFIG_OPT_DONE, Text(142));
    menu.SetPendingOption(CONFIG_OPT_VIDEO);
}

// The dialog works between a load from the pilot and a save back to it, so the save must come
// after the dialog has returned.
void KeyRampAround() {
    controls_LoadFromPilot();
    ctlconfig_KeyRampDialog();
    controls_SaveToPilot();
}

} // namespace

// A value outside 0..3, such as 4 for custom, changes only the remembered number and leaves
// RenderDetail as it is. The settings store is not written here.
void config_SetDetailPreset(int preset) {
    if (preset >= 0 && preset <= 3) RenderDetail = Presets[preset];
    PredefDetailSetting = preset;
}

// Video ----------------------------------------------------------------------------------------------------

// The pages' places are spaced for the toolkit's art: a column of seven long radios needs 140 pixels.
void config_BuildVideoPage(newuiSheet *sheet) {
    sheet->PutLabel(Text(56));
    PutResolutionRadio(sheet);
    int depth = GameRendererSettings.bitDepth;
    bool hardware = PreferredRenderer == DRIVER_OPENGL || PreferredRenderer == DRIVER_DIRECT3D;
    // The depth choice needs the game screen, a hardware renderer and a current depth of 16 or 32.
    // Otherwise Pages.depth stays null and applying keeps the present depth.
    if (Game.screenMode() == SM_GAME && hardware && (depth == 16 || depth == 32)) {
        sheet->PutLabel(Text(473), 200, 0);
        Pages.depth = sheet->PutFirstOption(Text(474));
        sheet->PutOption(Text(475));
        *Pages.depth = depth == 32 ? 1 : 0;
    }
    sheet->PutLabel(Text(718), 0, 160);
    Pages.bilinear = sheet->PutWideToggle(Text(60), GameRendererSettings.bilinear != 0);
    Pages.mipping = sheet->PutWideToggle(Text(61), GameRendererSettings.mipping != 0);
    sheet->PutLabel(Text(720), 0, 220);
    Pages.vsync = sheet->PutWideToggle(Text(476), GameRendererSettings.vsync != 0);
    sheet->PutLabel("", 0, 255);
    sheet->PutWideButton(Text(445), CONFIG_ID_GAMMA);
}

// Renderer settings are applied even when the resolution is unchanged; only a new resolution goes
// on to the window size and the screen restart. Does nothing when the page was not built.
void config_ApplyVideoPage() {
    if (!Pages.resolution) return;
    GameRendererSettings.bilinear = *Pages.bilinear;
    GameRendererSettings.mipping = *Pages.mipping;
    GameRendererSettings.vsync = *Pages.vsync;
    if (Pages.depth) GameRendererSettings.bitDepth = *Pages.depth == 1 ? 32 : 16;
    renderer_ApplySettings(&GameRendererSettings);
    int chosen = std::clamp(*Pages.resolution, 0, 6);
    if (chosen == ResolutionIndex) return;
    ResolutionIndex = chosen;
    // The window size first, so that the restarted game view fills the new screen.
    int width = ScreenResolutions[chosen].width, height = ScreenResolutions[chosen].height;
    CurrentPilot.ChangeHudSettings(nullptr, nullptr, nullptr, &width, &height);
    // The mode is dropped to SM_NULL and set again to restart the game screen at the new size.
    // Outside the game screen only the index and the pilot's window size change.
    if (Game.screenMode() == SM_GAME) {
        Game.setScreenMode(SM_NULL, false);
        Game.setScreenMode(SM_GAME, false);
    }
}

// Detail ---------------------------------------------------------------------------------------------------

void config_BuildDetailPage(newuiSheet *sheet) {
    int preset = PredefDetailSetting;
    // The preset starts as the value in memory, which stands when there is no settings store to
    // read from.
    if (GameSettings) GameSettings->ReadNumber("PredefDetailSetting", &preset, 4);
    sheet->PutLabel(Text(484), 0, 0);
    Pages.preset = sheet->PutFirstOption(Text(485), CONFIG_ID_PRESET);
    for (int text : {478, 499, 486, 487})
        sheet->PutOption(Text(text), CONFIG_ID_PRESET);
    *Pages.preset = std::clamp(preset, 0, DETAIL_PRESET_CUSTOM);
    sheet->PutLabel(Text(718), 0, 110);
    // Toggles and sliders are created with placeholder values; the ShowDetail call at the end
    // fills in the real ones.
    for (int i = 0; i < 10; i++)
        Pages.toggles[i] = sheet->PutWideToggle(Text(DetailToggles[i].text), false, CONFIG_ID_DETAIL_TOGGLE);
    sheet->PutLabel(Text(719), 105, 0);
    newuiSliderUnits pixel{{4}, {28}, NEWUI_UNITS_INT};
    Pages.pixelError = sheet->PutSlider(Text(76), 24, 0, &pixel, CONFIG_ID_PIXEL_ERROR);
    newuiSliderUnits terrain{{40}, {100}, NEWUI_UNITS_INT};
    Pages.terrainDistance = sheet->PutSlider(Text(77), 60, 0, &terrain, CONFIG_ID_TERRAIN_DISTANCE);
    sheet->PutLabel(Text(488), 174, 110);
    Pages.complexity = sheet->PutFirstOption(Text(485), CONFIG_ID_COMPLEXITY);
    sheet->PutOption(Text(478), CONFIG_ID_COMPLEXITY);
    sheet->PutOption(Text(499), CONFIG_ID_COMPLEXITY);
    // The controls show the live settings, not the selected preset's record, so custom values
    // appear as they are.
    ShowDetail(RenderDetail);
}

void config_ShowPresetInDetailPage(int preset) {
    // Selecting custom (4) is turned away here, which leaves the controls at the values they
    // already show.
    if (!Pages.preset || preset < 0 || preset > 3) return;
    ShowDetail(Presets[preset]);
}

// Keeps the preset radio and the other controls in agreement: choosing a preset refills the
// controls, while editing one of them turns the radio to custom. RenderDetail is untouched until
// the page is applied.
void config_DetailPageChanged(int id) {
    if (!Pages.preset) return;
    if (id == CONFIG_ID_PRESET)
        config_ShowPresetInDetailPage(*Pages.preset);
    else if (id == CONFIG_ID_DETAIL_TOGGLE || id == CONFIG_ID_PIXEL_ERROR ||
             id == CONFIG_ID_TERRAIN_DISTANCE || id == CONFIG_ID_COMPLEXITY)
        *Pages.preset = DETAIL_PRESET_CUSTOM;
}

// Writes only the fields that have a control on the page; the rest of RenderDetail keeps its
// values.
void config_ApplyDetailPage() {
    if (!Pages.preset) return;
    for (int i = 0; i < 10; i++)
        RenderDetail.*DetailToggles[i].field = *Pages.toggles[i] ? 1 : 0;
    RenderDetail.objectComplexity = std::clamp(*Pages.complexity, 0, 2);
    // With preset 0 the slider shows 0 for 25.0: left there, 25.0 is written back, while a move to
    // position 1 writes 23.0. The terrain distance below follows the same rule.
    RenderDetail.pixelError =
        *Pages.pixelError != Pages.pixelShown ? static_cast<float>(24 - *Pages.pixelError) : Pages.pixelValue;
    RenderDetail.terrainDistance = *Pages.terrainDistance != Pages.terrainShown
                                       ? static_cast<float>((*Pages.terrainDistance * 2 + 80) * 16)
                                       : Pages.terrainValue;
    PredefDetailSetting = std::clamp(*Pages.preset, 0, DETAIL_PRESET_CUSTOM);
    if (GameSettings) GameSettings->WriteNumber("PredefDetailSetting", PredefDetailSetting);
}

// Sound ----------------------------------------------------------------------------------------------------

void config_BuildSoundPage(newuiSheet *sheet) {
    // Volumes from 0 to 1 become positions 0 to 10; adding 0.5 rounds to the nearest, so 0.68
    // shows as 7 and is applied as 0.7.
    Pages.volume =
        sheet->PutSlider(Text(66), 10, static_cast<int>(GameSound.GetOverallVolume() * 10.0f + 0.5f), nullptr,
                         CONFIG_ID_VOLUME);
    Pages.lastVolume = *Pages.volume;
    Pages.music = sheet->PutSlider(Text(286), 10, static_cast<int>(music_ReadVolume() * 10.0f + 0.5f),
                                   nullptr, CONFIG_ID_MUSIC);
    // During a game the page ends here, so quality and limit stay null and config_ApplySoundPage
    // skips them.
    if (GameRunning()) return;
    sheet->PutLabel(Text(292), 0, 95);
    Pages.quality = sheet->PutFirstOption(Text(294));
    sheet->PutOption(Text(293));
    *Pages.quality = GameSound.GetMixQuality() ? 1 : 0;
    newuiSliderUnits count{{20}, {40}, NEWUI_UNITS_INT};
    // Position 0 stands for 20 sounds and 20 for 40. A limit of 50 shows as 40 but stays 50 unless
    // the slider is moved.
    Pages.limit = sheet->PutSlider(Text(817), 20, std::clamp(GameSound.GetSoundLimit() - 20, 0, 20), &count);
    Pages.limitShown = *Pages.limit;
}

// Makes slider moves audible at once. Since the volume is already changed by then, closing the
// menu merely sets the same values again.
void config_SoundPageChanged(int id) {
    if (!Pages.volume) return;
    if (id == CONFIG_ID_VOLUME && *Pages.volume != Pages.lastVolume) {
        Pages.lastVolume = *Pages.volume;
        GameSound.SetOverallVolume(*Pages.volume * 0.1f);
        // The click is cut and started between its own FrameStart and FrameFinish.
        GameSound.FrameStart(0);
        // Ends the previous click first, so that dragging the slider does not pile up overlapping
        // ones.
        if (SliderClick >= 0) GameSound.CutSound(SliderClick);
        SliderClick = GameSound.Start2d(sound_LookupSound("Menu Slider Click"), 0.5f, 0.0f);
        GameSound.FrameFinish();
    } else if (id == CONFIG_ID_MUSIC) {
        music_ChangeVolume(*Pages.music * 0.1f);
    }
}

void config_ApplySoundPage() {
    if (!Pages.volume) return;
    GameSound.SetOverallVolume(*Pages.volume * 0.1f);
    music_ChangeVolume(*Pages.music * 0.1f);
    if (Pages.limit && *Pages.limit != Pages.limitShown) GameSound.SetSoundLimit(*Pages.limit + 20);
    if (Pages.quality) GameSound.SetMixQuality(*Pages.quality);
}

// General --------------------------------------------------------------------------------------------------

void config_BuildGeneralPage(newuiSheet *sheet) {
    sheet->PutLabel(Text(68), 0, 0);
    Pages.terrainLeveling = sheet->PutFirstOption(Text(71));
    sheet->PutOption(Text(478));
    sheet->PutOption(Text(499));
    *Pages.terrainLeveling = std::clamp<int>(TerrainLeveling, 0, 2);
    sheet->PutLabel(Text(69), 0, 70);
    Pages.roomLeveling = sheet->PutFirstOption(Text(71));
    sheet->PutOption(Text(478));
    sheet->PutOption(Text(499));
    *Pages.roomLeveling = std::clamp<int>(RoomLeveling, 0, 2);
    sheet->PutLabel(Text(74), 0, 140);
    Pages.missileView = sheet->PutFirstOption(Text(71));
    for (int text : {70, 143, 73})
        sheet->PutOption(Text(text));
    *Pages.missileView = std::clamp(MissileView + 1, 0, 3);
    // MissileView runs from -1 to 2, so the radio is offset by one: -1 selects option 0 and 2
    // selects option 3. Applying subtracts the one again.
    sheet->PutLabel(Text(744), 110, 0);
    // Bit 1 of controlFlags is the joystick and bit 2 the mouse.
    Pages.joystick = sheet->PutWideToggle(Text(504), (CurrentPilot.controlFlags & 1) != 0);
    Pages.mouse = sheet->PutWideToggle(Text(479), (CurrentPilot.controlFlags & 2) != 0);
    sheet->PutLabel(Text(718), 110, 70);
    const int optionTexts[3] = {815, 814, 816};
    for (int i = 0; i < 3; i++)
        Pages.gameOptions[i] = sheet->PutToggle(Text(optionTexts[i]), GameOptions[i]);
    sheet->PutLabel(Text(845), 110, 140);
    sheet->PutWideButton(Text(846), CONFIG_ID_SETTINGS);
    sheet->PutWideButton(Text(847), CONFIG_ID_KEY_RAMP);
    bool available = false, enabled = false;
    // Both flags start false, and the force feedback button appears only if the query reports a
    // device as available; whether it is enabled plays no part.
    ddio_ForceQuery(&available, &enabled);
    if (available) sheet->PutWideButton(Text(483), CONFIG_ID_FORCE);
}

// Settings and force feedback open the same dialog. As with the key ramp, the controls are loaded
// from the pilot before it and saved back after it.
void config_GeneralPageButton(int id) {
    if (id == CONFIG_ID_SETTINGS || id == CONFIG_ID_FORCE) {
        controls_LoadFromPilot();
        ctlconfig_SettingsDialog();
        controls_SaveToPilot();
    } else if (id == CONFIG_ID_KEY_RAMP) {
        KeyRampAround();
    }
}

void config_ApplyGeneralPage() {
    if (!Pages.terrainLeveling) return;
    TerrainLeveling = static_cast<uint8_t>(std::clamp(*Pages.terrainLeveling, 0, 2));
    RoomLeveling = static_cast<uint8_t>(std::clamp(*Pages.roomLeveling, 0, 2));
    MissileView = std::clamp(*Pages.missileView, 0, 3) - 1;
    // The flags are written whole from the two toggles: joystick on and mouse on give 3.
    CurrentPilot.controlFlags = (*Pages.joystick ? 1 : 0) | (*Pages.mouse ? 2 : 0);
    // The running game's options and the pilot's copy are set together, so the profile written
    // afterwards matches what is in force.
    for (int i = 0; i < 3; i++)
        GameOptions[i] = CurrentPilot.gameOptions[i] = *Pages.gameOptions[i] != 0;
}

// HUD ------------------------------------------------------------------------------------------------------

void config_AddHudOnOffChoice(newuiSheet *sheet, int title, int y, int bit) {
    // Reads only the first mask, since an on/off row has no second-mask choice.
    int mask1 = 0;
    CurrentPilot.HudSettings(nullptr, &mask1, nullptr, nullptr, nullptr);
    sheet->PutLabel(Text(title), 0, y, 1);
    int32_t *choice = sheet->PutFirstOption(Text(79));
    sheet->PutOption(Text(80));
    *choice = (mask1 & bit) ? 1 : 0;
    // Finds the row's slot by its title. A title that is not in HudItems still gets a radio on the
    // page, but no slot, so its choice is not applied.
    for (int i = 0; i < 8; i++)
        if (HudItems[i].text == title && !Pages.hud[i]) {
            Pages.hud[i] = choice;
            break;
        }
}

void config_BuildHudPage(newuiSheet *sheet) {
    int mask1 = 0, mask2 = 0;
    CurrentPilot.HudSettings(nullptr, &mask1, &mask2, nullptr, nullptr);
    int y = 0;
    // Rows are 29 pixels apart, from 0 for the first to 203 for the eighth.
    for (int i = 0; i < 8; i++, y += 29) {
        const HudItemDesc &item = HudItems[i];
        // On/off rows store their own pointer in Pages.hud through the helper, hence the continue.
        if (!item.threeWay) {
            config_AddHudOnOffChoice(sheet, item.text, y, item.bit);
            continue;
        }
        sheet->PutLabel(Text(item.text), 0, y, 1);
        Pages.hud[i] = sheet->PutFirstOption(Text(79));
        sheet->PutOption(Text(297));
        sheet->PutOption(Text(298));
        *Pages.hud[i] = (mask1 & item.bit) ? 1 : (mask2 & item.bit) ? 2 : 0;
    }
}

// Rebuilds both masks from the radios instead of editing the old ones. Choosing 1 for the second
// row adds 0x06 to the first mask; choosing 2 for the first row adds 0x80 to the second.
void config_ApplyHudPage() {
    if (!Pages.hud[0]) return;
    // These two bits have no row on the page and are set whatever the player chooses.
    int mask1 = 0x1020, mask2 = 0;
    for (int i = 0; i < 8; i++) {
        if (!Pages.hud[i]) continue;
        int choice = *Pages.hud[i];
        if (choice == 1)
            mask1 |= HudItems[i].bit;
        else if (choice == 2 && HudItems[i].threeWay)
            mask2 |= HudItems[i].bit;
    }
    CurrentPilot.ChangeHudSettings(nullptr, &mask1, &mask2, nullptr, nullptr);
    // The pilot's record is changed in either case; the live HUD follows only in a running game
    // with HUD mode 0. It also gets 0x800 and keeps its present lowest bit, neither of which is
    // added to the pilot's mask here.
    if (GameRunning() && hud_GetMode() == 0)
        hud_SetStatMask(static_cast<uint16_t>(mask1 | 0x800 | (HudStatMask & 0x01)),
                        static_cast<uint16_t>(mask2));
}

// The brightness dialog ------------------------------------------------------------------------------------

void config_PaintGammaPattern(newuiFramedWindow *window, void *bitmap) {
    // The user data is the address of the handle, not the handle itself, so the variable in
    // config_RunGammaDialog must outlive the window.
    BitmapHandle handle = *static_cast<BitmapHandle *>(bitmap);
    int x = window->X, y = window->Y;
    renderer_EnableDepthTest(false);
    // The area is 256 by 128, twice the pattern's width and once its height, matching the 2.0 and
    // 1.0 passed for the texture.
    renderer_DrawBitmapRect(x + 80, y + 64, x + 336, y + 192, handle, 0.0f, 0.0f, 2.0f, 1.0f, 0.0f, -1,
                            nullptr);
    // A 128 by 64 square centred on the pattern, leaving 64 pixels at the sides and 32 above and
    // below. It must be drawn second or the pattern would cover it.
    renderer_FillRectangle(0x080808, x + 144, y + 96, x + 272, y + 160);
}

void config_RunGammaDialog() {
    trace_Record("config_RunGammaDialog");
    BitmapHandle pattern = bitmap_Create(128, 128, 0);
    // When no bitmap can be created, the dialog still runs, without a pattern or paint callback.
    if (pattern >= 0) {
        uint16_t *pixels = bitmap_Pixels(pattern);
        // Rows are stepped by the bitmap's own row size, halved because pixels are 16 bits wide;
        // it need not equal 128.
        int pitch = bitmap_RowBytes(pattern) / 2;
        for (int row = 0; row < 128; row++)
            for (int column = 0; column < 128; column++)
                pixels[row * pitch + column] = (row + column) & 1 ? 0x8000 : 0x8421;
    }
    // Kept for Cancel, since Try changes the live gamma while the dialog is still open.
    const float old = GameRendererSettings.gamma;
    newuiFramedWindow window;
    window.Build(Text(445), 0, 0, 416, 320, 0);
    window.SetUserData(&pattern);
    if (pattern >= 0) window.SetPaintCallback(config_PaintGammaPattern);
    newuiSheet *sheet = window.PageSheet();
    sheet->PutLabel(nullptr, 130, 224, 1);
    sheet->PutButton(Text(50), CONFIG_ID_GAMMA_TRY);
    sheet->PutPrintfLabel("%s", "    ");
    sheet->PutButton(Text(3), UIID_OK);
    sheet->PutButton(Text(4), UIID_CANCEL);
    sheet->PutLabel(Text(471), 0, 145);
    sheet->PutPrintfLabel("%s", Text(472));
    sheet->PutLabel(nullptr, 0, 175);
    newuiSliderUnits units{};
    units.minimum.f = 1.0f;
    units.maximum.f = 3.0f;
    units.kind = NEWUI_UNITS_FLOAT;
    // Maps gamma 1.0..3.0 to positions 0..100: 1.5 gives 25, and 1 + 2 * 25 / 100 is 1.5 again.
    // The tiny addition offsets float error that would let the cast drop a whole step.
    int16_t *position =
        sheet->PutSlider(Text(51), 100, static_cast<int>((old - 1.0f) * 50.0f + 0.000001f), &units);
    window.Display();
    for (;;) {
        int result = window.RunModal();
        // Try and OK both apply the slider's gamma; Try then stays in the loop so the player can
        // judge the pattern and go on adjusting.
        if (result == CONFIG_ID_GAMMA_TRY || result == UIID_OK) {
            GameRendererSettings.gamma = 1.0f + 2.0f * *position / 100.0f + 0.000001f;
            renderer_ApplySettings(&GameRendererSettings);
            if (result == UIID_OK) break;
        } else if (result == UIID_CANCEL || result == UIID_QUIT) {
            GameRendererSettings.gamma = old;
            break;
        }
    }
    // After Cancel or quit this is the call that hands the restored gamma to the renderer.
    renderer_ApplySettings(&GameRendererSettings);
    window.Withdraw();
    window.Dispose();
    // Released only after the window is gone, because its paint callback draws this bitmap.
    if (pattern >= 0) bitmap_Release(pattern);
}

// The menu -------------------------------------------------------------------------------------------------

void config_RunOptions() {
    trace_Record("config_RunOptions");
    // Without a screen to show it on (a dedicated server, no UI) the menu would wait for ever.
    if (!newui_CanAsk()) return;
    for (;;) {
        newui_WaitStrip(true, nullptr);
        newuiPanedMenu menu;
        BuildMenu(menu);
        newui_WaitStrip(false, nullptr);
        menu.Display();
        int result;
        for (;;) {
            result = menu.ProcessOptions();
            // Only these three results close the menu; others are handled in place or ignored.
            if (result == CONFIG_OPT_DONE || result == UIID_QUIT || result == CONFIG_OPT_CONTROLLER) break;
            switch (result) {
            case CONFIG_ID_GAMMA:
                config_RunGammaDialog();
                break;
            case CONFIG_ID_SETTINGS:
            case CONFIG_ID_KEY_RAMP:
            case CONFIG_ID_FORCE:
                config_GeneralPageButton(result);
                break;
            case CONFIG_ID_VOLUME:
            case CONFIG_ID_MUSIC:
                config_SoundPageChanged(result);
                break;
            case CONFIG_ID_PRESET:
            case CONFIG_ID_DETAIL_TOGGLE:
            case CONFIG_ID_PIXEL_ERROR:
            case CONFIG_ID_TERRAIN_DISTANCE:
            case CONFIG_ID_COMPLEXITY:
                config_DetailPageChanged(result);
                break;
            default:
                break;
            }
        }
        // The pages are applied while the menu still exists, because Pages points into its sheets.
        // Video comes last, as it may restart the game screen.
        config_ApplyHudPage();
        config_ApplyGeneralPage();
        config_ApplySoundPage();
        config_ApplyDetailPage();
        config_ApplyVideoPage();
        // Must follow the apply calls, since the HUD, general and video pages change CurrentPilot.
        pilot_WriteProfile(&CurrentPilot, false);
        menu.Withdraw();
        menu.Dispose();
        // The sheets are gone, so the pointers are cleared; a later handler or apply call then
        // returns early instead of reading freed controls.
        Pages = OptionsPages{};
        // Settings are saved once, on really leaving. The controller path skips this and reaches
        // it when the rebuilt menu is closed.
        if (result != CONFIG_OPT_CONTROLLER) {
            Game.saveSettings();
            return;
        }
        // Runs after the old menu is disposed, so the two menus are not open together.
        ctlconfig_ControllerMenu(CTLCONFIG_PAGE_KEYBOARD);
    }
}
