/*
 * Fills the global settings of the renderer, details, sound, voice and force feedback at start-up
 * and writes them back to GameSettings later. Loading works in layers, where a later one can
 * replace an earlier one: fixed defaults, stored values, the detail preset, then command-line
 * options such as -Width. The decimal reader leaves its variable alone when an entry is missing,
 * so the defaults have to be in place before the store is read. Decimals travel as text through
 * one formatter and one parser, which keeps stored values independent of the locale. GameSettings
 * must point to an open store before either entry point runs.
 */
#include "game/config.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/voice.h"
#include "game/appstart.h"
#include "core/args.h"
#include "core/ddio/keyboard.h"
#include "core/feedback/ffeffects.h"
#include "game/gameshell.h"
#include "core/errors/error.h"
#include "core/app/settingsstore.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "frontend/config.h"
#include "frontend/pilot.h"
#include "graphics/renderer/renderer.h"
#include "objects/physics.h"
#include "robots/weapon.h"
#include "view/render.h"

int ConfigColorModel = 0;
int ConfigLight = 0;
int8_t ConfigTextureQuality = 0;

namespace {

// Holds the gain in percent as the store keeps it. The rest of the game uses FfbGain, a fraction
// from 0 to 1, which ReadStore derives from this byte.
uint8_t ForceFeedbackGainByte = 100;

// The size goes in through n and the count of bytes read comes back in it, which is what places
// the terminating zero. On failure the function returns before it touches the terminator.
bool ReadText(const char *name, char *buffer, int size) {
    int n = size;
    if (!GameSettings->ReadBytes(name, buffer, &n)) return false;
    // A stored byte block without its zero still ends inside the buffer.
    buffer[n < size ? n : size - 1] = 0;
    return true;
}

// Leaves *value as it was when the entry is missing, so the caller's default survives. A text that
// is present but is no number gives 0, not the default. The scale turns the stored unit into the
// one used in memory.
void ReadDecimal(const char *name, float *value, float scale = 1.0f) {
    char text[256];
    if (ReadText(name, text, sizeof text)) *value = static_cast<float>(config_ParseDecimal(text) * scale);
}

void WriteDecimal(const char *name, double value) {
    char text[64];
    config_FormatDecimal(value, text, sizeof text);
    GameSettings->WriteText(name, text, int(std::strlen(text) + 1));
}

// The last argument matches the size of the destination in bytes: 1 here, 4 in ReadInt. A variable
// of another width needs its own call.
void ReadByte(const char *name, uint8_t *value) {
    GameSettings->ReadNumber(name, value, 1);
}
void ReadInt(const char *name, int *value) {
    GameSettings->ReadNumber(name, value, 4);
}
// For switches held in a byte: the store fills a real bool, which is copied over only after a
// successful read, so the uninitialised local is never used.
void ReadFlag(const char *name, uint8_t *value) {
    bool flag;
    if (GameSettings->ReadFlag(name, &flag)) *value = flag;
}
void ReadFlag(const char *name, bool *value) {
    GameSettings->ReadFlag(name, value);
}

// The next word after an option, when there is one that is not itself an option.
const char *OptionValue(int index) {
    // The test of v[0] relies on args_Value giving an empty text, not null, past the last word.
    // With "-timetest -vsync" the next word is an option, so the result is null. A negative number
    // is refused in the same way.
    const char *v = args_Value(index + 1);
    return v[0] && v[0] != '-' && v[0] != '+' ? v : nullptr;
}

// Must run before ReadStore, which starts from the current values. A setting added to ReadStore
// needs its default here, or a store without that entry leaves whatever the global held before.
void SetDefaults() {
    ddio_SetKeyboardType(KBLAYOUT_STANDARD);
    GameRendererSettings.gamma = 1.5f;
    GameSound.SetOverallVolume(1.0f);
    music_ChangeVolume(0.5f);
    RenderDetail.pixelError = 8.0f;
    RenderDetail.terrainDistance = 1120.0f;
    RenderDetail.dynamicLighting = 1;
    TerrainLeveling = 2;
    RoomLeveling = 2;
    RenderDetail.specularMapping = 0;
    GameRendererSettings.bitDepth = 16;
    ResolutionIndex = 1;
    GameRendererSettings.bilinear = 1;
    GameRendererSettings.mipping = 1;
    ConfigColorModel = 0;
    ConfigLight = 0;
    ConfigTextureQuality = 0;
    FfbEnabled = true;
    FfbAutoCenter = true;
    FfbGain = 1.0f;
    PreferredRenderer = 5;
    MissileView = 0;
    RenderDetail.fastHeadlight = 1;
    RenderDetail.mirrorSurfaces = 1;
    GameRendererSettings.vsync = 1;
    VoicePowerup = true;
    VoiceAll = true;
    RenderDetail.scorchMarks = 1;
    RenderDetail.weaponCoronas = 1;
    RenderDetail.fog = 1;
    RenderDetail.coronas = 1;
    RenderDetail.procedurals = 1;
    RenderDetail.objectComplexity = 1;
    RenderDetail.powerupHalos = 1;
    SoundMixer = 0;
    SoundQuality = 0;
    GameSound.SetSoundLimit(30);
    SoundcardName[0] = 0;
    std::strcpy(DefaultPilotName, " ");
}

void ReadStore() {
    char text[256];
    if (ReadText("KeyboardType", text, sizeof text)) {
        if (!strcasecmp(text, "French"))
            ddio_SetKeyboardType(KBLAYOUT_FRENCH);
        else if (!strcasecmp(text, "German"))
            ddio_SetKeyboardType(KBLAYOUT_GERMAN);
        else
            ddio_SetKeyboardType(KBLAYOUT_STANDARD);
    }
    ReadDecimal("RS_gamma", &GameRendererSettings.gamma);
    // The volumes belong to the sound and music modules, so they pass through a local. It starts
    // from the current volume, so a missing entry just sets the same volume again.
    float volume = GameSound.GetOverallVolume();
    ReadDecimal("SND_mastervol", &volume);
    GameSound.SetOverallVolume(volume);
    volume = music_ReadVolume();
    ReadDecimal("MUS_mastervol", &volume);
    music_ChangeVolume(volume);
    ReadDecimal("RS_pixelerror", &RenderDetail.pixelError);
    // The store keeps the distance in sixteenths of the value in memory: the default 1120 is saved
    // as 70.000000 and read back as 70 * 16 = 1120. The factor 0.0625 in init_SaveSettings must
    // stay the inverse of this one.
    ReadDecimal("RS_terraindist", &RenderDetail.terrainDistance, 16.0f);
    ReadByte("Dynamic_Lighting", &RenderDetail.dynamicLighting);
    ReadByte("TerrLeveling", &TerrainLeveling);
    ReadByte("RoomLeveling", &RoomLeveling);
    ReadFlag("Specmapping", &RenderDetail.specularMapping);
    ReadByte("RS_bitdepth", &GameRendererSettings.bitDepth);
    ReadInt("RS_resolution", &ResolutionIndex);
    ReadByte("RS_bilear", &GameRendererSettings.bilinear);
    ReadByte("RS_mipping", &GameRendererSettings.mipping);
    ReadInt("RS_color_model", &ConfigColorModel);
    ReadInt("RS_light", &ConfigLight);
    GameSettings->ReadNumber("RS_texture_quality", &ConfigTextureQuality, 1);
    ReadFlag("EnableJoystickFF", &FfbEnabled);
    ReadFlag("ForceFeedbackAutoCenter", &FfbAutoCenter);
    // FfbGain changes only when the entry exists. Values above 100 are cut to 100 before the
    // conversion, so a stored 75 gives 0.75 and a stored 180 gives 1.0.
    if (GameSettings->ReadNumber("ForceFeedbackGain", &ForceFeedbackGainByte, 1)) {
        if (ForceFeedbackGainByte > 100) ForceFeedbackGainByte = 100;
        FfbGain = ForceFeedbackGainByte * 0.01f;
    }
    ReadInt("PreferredRenderer", &PreferredRenderer);
    // A stored 1 is turned into 0, while other values are kept as read.
    if (GameSettings->ReadNumber("MissileView", &MissileView, 4) && MissileView == 1) MissileView = 0;
    ReadFlag("FastHeadlight", &RenderDetail.fastHeadlight);
    ReadFlag("MirrorSurfaces", &RenderDetail.mirrorSurfaces);
    ReadByte("RS_vsync", &GameRendererSettings.vsync);
    // Comes after the stored value so that the option wins. It can switch vsync on but not off,
    // and the result is what init_SaveSettings later writes.
    if (args_Find("-vsync")) GameRendererSettings.vsync = 1;
    ReadFlag("VoicePowerup", &VoicePowerup);
    ReadFlag("VoiceAll", &VoiceAll);
    ReadFlag("DetailScorchMarks", &RenderDetail.scorchMarks);
    ReadFlag("DetailWeaponCoronas", &RenderDetail.weaponCoronas);
    ReadFlag("DetailFog", &RenderDetail.fog);
    ReadFlag("DetailCoronas", &RenderDetail.coronas);
    ReadFlag("DetailProcedurals", &RenderDetail.procedurals);
    // A number above 2 falls back to the middle level, not to the nearest one: 2 stays 2, but 3
    // becomes 1.
    uint8_t complexity = uint8_t(RenderDetail.objectComplexity);
    if (GameSettings->ReadNumber("DetailObjectComp", &complexity, 1))
        RenderDetail.objectComplexity = complexity > 2 ? 1 : complexity;
    ReadFlag("DetailPowerupHalos", &RenderDetail.powerupHalos);
    ReadByte("SoundMixer", &SoundMixer);
    ReadByte("SoundQuality", &SoundQuality);
    int limit = GameSound.GetSoundLimit();
    if (GameSettings->ReadNumber("SoundQuantity", &limit, 4)) GameSound.SetSoundLimit(limit);
    ReadText("SoundcardName", SoundcardName, sizeof SoundcardName);
    ReadText("Default_pilot", DefaultPilotName, sizeof DefaultPilotName);
}

} // namespace

// Needs a size of at least 1. One byte is held back because to_chars writes no terminating zero.
// If the number does not fit, out becomes an empty text, not a cut-off number. 1.5 gives
// "1.500000", and a float of any finite size fits the 64 bytes WriteDecimal provides.
void config_FormatDecimal(double value, char *out, int size) {
    auto r = std::to_chars(out, out + size - 1, value, std::chars_format::fixed, 6);
    *(r.ec == std::errc() ? r.ptr : out) = 0;
}

// Leading blanks and the sign are handled by hand because from_chars skips no white space and
// rejects a leading plus. Parsing stops at the first character that doesn't belong to the number,
// so " -2.5x" gives -2.5 and "1,5" gives 1.
double config_ParseDecimal(const char *text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') text++;
    double value = 0;
    auto r = std::from_chars(text, text + std::strlen(text), value, std::chars_format::general);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return 0;
    // A text after a sign that starts with another sign is no number.
    if (text[0] == '-' || text[0] == '+') return 0;
    return negative ? -value : value;
}

// The order of the steps decides which source wins, so a new option that overrides a stored value
// belongs after ReadStore and the preset. KatmaiPresent must be set before this is called.
void init_LoadSettings() {
    trace_Record("init_LoadSettings");
    if (int i = args_Find("-timetest")) {
        TimeTestActive = true;
        if (const char *demo = OptionValue(i))
            text_FormatBounded(TimeTestDemo, sizeof TimeTestDemo, "%s", demo);
    }

    SetDefaults();
    ReadStore();

    // Driver numbers 0 and 1 are replaced by 2, the number that -opengl selects below. The default
    // 5 passes through unchanged.
    if (PreferredRenderer == 0 || PreferredRenderer == 1) PreferredRenderer = 2;

    // Without a stored preset, 1 is used. The call follows ReadStore, so whatever detail values
    // the preset sets replace the ones read singly.
    int preset = 1;
    GameSettings->ReadNumber("PredefDetailSetting", &preset, 4);
    config_SetDetailPreset(preset);

    // Either option alone selects the custom entry; the other dimension then keeps what the table
    // already holds.
    if (int i = args_Find("-Width")) {
        ScreenResolutions[RESOLUTION_CUSTOM].width = int16_t(std::atoi(args_Value(i + 1)));
        ResolutionIndex = RESOLUTION_CUSTOM;
    }
    if (int i = args_Find("-Height")) {
        ScreenResolutions[RESOLUTION_CUSTOM].height = int16_t(std::atoi(args_Value(i + 1)));
        ResolutionIndex = RESOLUTION_CUSTOM;
    }
    // -nomotionblur beats both the processor check and -motionblur. The sparkles have no option
    // that forces them on.
    MotionBlurOn = (KatmaiPresent || args_Find("-motionblur")) && !args_Find("-nomotionblur");
    SparklesOn = KatmaiPresent && !args_Find("-nosparkles");
    // A time test runs without procedurals whatever the store or the preset chose, so this has to
    // stay after both. The renderer options are looked at only in this mode.
    if (TimeTestActive) {
        RenderDetail.procedurals = 0;
        // The option given last wins.
        int best = 0;
        const struct {
            const char *option;
            int driver;
        } renderers[] = {{"-opengl", 2}, {"-direct3d", 3}, {"-glide", 4}};
        // args_Find gives the option's position, or 0 when it is absent, so an absent option never
        // beats best. For "-opengl -glide" the later position belongs to -glide and driver 4 is
        // chosen, whatever the order of the table.
        for (const auto &r : renderers)
            if (int i = args_Find(r.option); i > best) {
                best = i;
                PreferredRenderer = r.driver;
            }
    }
}

// KeyboardType, PreferredRenderer, PredefDetailSetting, SoundMixer and SoundcardName are read at
// start-up but not written here, so a renderer picked for a time test does not reach the store
// through this function.
void init_SaveSettings() {
    trace_Record("init_SaveSettings");
    SettingsStore *s = GameSettings;
    WriteDecimal("RS_gamma", GameRendererSettings.gamma);
    WriteDecimal("SND_mastervol", GameSound.GetOverallVolume());
    WriteDecimal("MUS_mastervol", music_ReadVolume());
    WriteDecimal("RS_pixelerror", RenderDetail.pixelError);
    WriteDecimal("RS_terraindist", RenderDetail.terrainDistance * 0.0625f);

    s->WriteNumber("Dynamic_Lighting", RenderDetail.dynamicLighting);
    s->WriteNumber("TerrLeveling", TerrainLeveling);
    s->WriteNumber("RoomLeveling", RoomLeveling);
    s->WriteNumber("Specmapping", RenderDetail.specularMapping);
    s->WriteNumber("FastHeadlight", RenderDetail.fastHeadlight);
    s->WriteNumber("MirrorSurfaces", RenderDetail.mirrorSurfaces);
    s->WriteNumber("MissileView", MissileView);
    s->WriteNumber("RS_vsync", GameRendererSettings.vsync);
    s->WriteNumber("DetailScorchMarks", RenderDetail.scorchMarks);
    s->WriteNumber("DetailWeaponCoronas", RenderDetail.weaponCoronas);
    s->WriteNumber("DetailFog", RenderDetail.fog);
    s->WriteNumber("DetailCoronas", RenderDetail.coronas);
    s->WriteNumber("DetailProcedurals", RenderDetail.procedurals);
    s->WriteNumber("DetailObjectComp", RenderDetail.objectComplexity);
    s->WriteNumber("DetailPowerupHalos", RenderDetail.powerupHalos);
    s->WriteNumber("RS_resolution", ResolutionIndex);
    s->WriteNumber("RS_bitdepth", GameRendererSettings.bitDepth);
    s->WriteNumber("RS_bilear", GameRendererSettings.bilinear);
    s->WriteNumber("RS_mipping", GameRendererSettings.mipping);
    s->WriteNumber("RS_color_model", ConfigColorModel);
    s->WriteNumber("RS_light", ConfigLight);
    s->WriteNumber("RS_texture_quality", ConfigTextureQuality);
    s->WriteNumber("VoicePowerup", VoicePowerup);
    s->WriteNumber("VoiceAll", VoiceAll);
    s->WriteNumber("EnableJoystickFF", FfbEnabled);
    s->WriteNumber("ForceFeedbackAutoCenter", FfbAutoCenter);

    // The limits are applied to the global itself, so the running game sees the clamped gain too.
    // Adding 0.5 rounds to the nearest percent: a product of 28.99 is stored as 29, where plain
    // truncation would give 28.
    if (FfbGain < 0) FfbGain = 0;
    if (FfbGain > 1.0f) FfbGain = 1.0f;
    s->WriteNumber("ForceFeedbackGain", int(FfbGain * 100 + 0.5f) & 0xFF);

    // The byte is passed as a signed value, so 255 goes out as -1.
    s->WriteNumber("SoundQuality", int8_t(SoundQuality));
    s->WriteNumber("SoundQuantity", GameSound.GetSoundLimit());

    // The length includes the terminating zero. An empty name is stored as a single blank, the
    // same text SetDefaults uses.
    if (DefaultPilotName[0])
        s->WriteText("Default_pilot", DefaultPilotName, int(std::strlen(DefaultPilotName) + 1));
    else
        s->WriteText("Default_pilot", " ", 2);
}
