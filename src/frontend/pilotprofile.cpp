/*
 * Holds a pilot's settings in memory and moves them between the pilot file and the running game.
 * pilot_ReadProfile opens the file, looks at its version word and hands it to ReadOpenFile or, for
 * old versions, to ReadLegacyOpen; pilot_WriteProfile goes through WriteFile. CaptureSettings
 * copies the game's weapon orders, options and key ramp into the profile, and ApplyGameSettings
 * copies them back, so those globals are shared state that reading a file can change. The file
 * name must be set before a read or write. Each profile owns its strings and its mission array on
 * the heap.
 */
#include "frontend/pilotprofile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "audio/audiotaunts.h"
#include "core/app/settingsstore.h"
#include "core/cfile/cfile.h"
#include "core/controls/controls.h"
#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "core/trace.h"
#include "core/gamestate.h"
#include "graphics/grtext/grtext.h"
#include "objects/player.h"
#include "robots/weapon.h"

PilotProfile CurrentPilot;
// The options the game runs with. ApplyGameSettings writes them from a profile and CaptureSettings
// reads them back.
bool GameOptions[3] = {true, false, true};

namespace {

std::string LastMessage;

void StderrMessage(const char *text) {
    std::fprintf(stderr, "%s\n", text);
}

// A failure of the file's contents rather than of the file layer.
struct BadPilotFile {};
// Gives the same result code as a cfile_error, PILOT_FILE_ERROR, whereas BadPilotFile falls
// through to the catch-all and becomes PILOT_OTHER_ERROR.
struct ShortPilotFile {};

// Returns a new[] copy of at most limit characters that the caller must delete[]. Null stays null,
// so a field that was not set is still not set in a copied profile.
char *CopyText(const char *text, int limit) {
    if (!text) return nullptr;
    size_t n = std::min(std::strlen(text), size_t(limit));
    char *copy = new char[n + 1];
    std::memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

// The copy is made before the old text is freed, so text may point into the field being replaced.
void Replace(char *&field, const char *text, int limit) {
    char *copy = CopyText(text, limit);
    delete[] field;
    field = copy;
}

// A null buffer is skipped and null text comes out as an empty string, so the getters can pass
// optional arguments and unset fields straight through.
void CopyOut(char *out, int size, const char *text) {
    if (out && size > 0) std::snprintf(out, size_t(size), "%s", text ? text : "");
}

// Logo and taunt names name files in the custom directories and travel to peers: only bare names pass.
bool BareName(const char *name) {
    return !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

int Remaining(CFILE *file) {
    return cfile_Length(file) - cfile_Position(file);
}

// A count of entries of at least `bytes` bytes each that the rest of the file cannot hold is a bad file.
// It reads as the short read it would come to.
void CheckCount(CFILE *file, int64_t count, int bytes) {
    // Checked before anything is allocated or looped over: 1000 entries of 15 bytes with 200 bytes
    // left throw here. The product is 64-bit, so a huge count cannot wrap. A negative count
    // passes, and callers that can get one must handle it.
    if (count * bytes > Remaining(file)) throw ShortPilotFile{};
}

std::string ReadString(CFILE *file, int limit) {
    char buffer[260];
    cfile_ReadLine(buffer, std::min(limit, int(sizeof buffer)), file);
    return buffer;
}

// A refused name becomes an empty string, but its line has been consumed, so the fields after it
// are still read from the right place.
std::string ReadBareName(CFILE *file, int limit) {
    std::string name = ReadString(file, limit);
    return BareName(name.c_str()) ? name : std::string();
}

// Replaces NaN and infinities only; finite values pass whatever their size.
float Finite(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

// The buffer must hold DDIO_MAX_PATH characters. A failed join is signalled by an empty path,
// which the callers test for.
void PilotPath(char *out, const char *fileName) {
    if (ddio_JoinPath(out, BaseDirectory, fileName, nullptr) != 0) out[0] = 0;
}

void ApplyGameSettings(const PilotProfile &pilot) {
    for (int i = 0; i < PILOT_WEAPON_ORDERS; i++) {
        // The first half of weaponOrders is the primary list and the second half the secondary
        // one. The cast keeps the bit pattern, so the stored -32752 is passed as 32784.
        weapon_SetPrimaryOrderEntry(i, uint16_t(pilot.weaponOrders[i]));
        weapon_SetSecondaryOrderEntry(i, uint16_t(pilot.weaponOrders[PILOT_WEAPON_ORDERS + i]));
    }
    for (int i = 0; i < 3; i++)
        GameOptions[i] = pilot.gameOptions[i];
    KeyRampTime = pilot.keyRamp;
}

// The text is kept for pilot_LastMessage even when no PilotMessage function is set.
void Report(int id, const char *fileName) {
    char text[600];
    loc_Format(text, sizeof text, id, fileName ? fileName : "");
    LastMessage = text;
    if (PilotMessage) PilotMessage(text);
}

} // namespace

PilotMessageFunc PilotMessage = StderrMessage;
PilotMessageFunc PilotLog = StderrMessage;

const char *pilot_LastMessage() {
    return LastMessage.c_str();
}
void pilot_ClearLastMessage() {
    LastMessage.clear();
}

// Construction and copies ---------------------------------------------------------------------------------

PilotProfile::PilotProfile() {
    SetDefaults();
    // SetDefaults marks the profile as changed. Clearing that here makes WriteFile skip a new
    // profile until something is altered.
    changed = false;
}

PilotProfile::~PilotProfile() {
    Wipe(false);
}

PilotProfile::PilotProfile(const PilotProfile &other) {
    CopyFrom(other);
}

PilotProfile &PilotProfile::operator=(const PilotProfile &other) {
    if (this != &other) {
        // CopyFrom overwrites the pointers without freeing them, so the old strings and missions
        // must go first. Without the self-assignment test this would destroy the source.
        Wipe(false);
        CopyFrom(other);
    }
    return *this;
}

// Makes copies of the strings and missions, so the two profiles share no memory. The target must
// own nothing when this is called: it is either under construction or just wiped.
void PilotProfile::CopyFrom(const PilotProfile &o) {
    changed = o.changed;
    fileVersion = o.fileVersion;
    fileName = CopyText(o.fileName, 259);
    pilotName = CopyText(o.pilotName, PILOT_NAME_LENGTH);
    logo = CopyText(o.logo, PILOT_MEDIA_LENGTH);
    ship = CopyText(o.ship, PILOT_MEDIA_LENGTH);
    for (int i = 0; i < 4; i++)
        taunts[i] = CopyText(o.taunts[i], PILOT_MEDIA_LENGTH);
    guideBot = CopyText(o.guideBot, 255);
    pictureId = o.pictureId;
    difficulty = o.difficulty;
    hudMode = o.hudMode;
    profanityFilter = o.profanityFilter;
    audioTaunts = o.audioTaunts;
    hudMask1 = o.hudMask1;
    hudMask2 = o.hudMask2;
    windowWidth = o.windowWidth;
    windowHeight = o.windowHeight;
    missionCount = o.missionCount;
    missions = nullptr;
    if (missionCount > 0) {
        missions = new PilotMissionRecord[size_t(missionCount)];
        std::copy(o.missions, o.missions + missionCount, missions);
    }
    std::copy(std::begin(o.weaponOrders), std::end(o.weaponOrders), weaponOrders);
    std::copy(std::begin(o.gameOptions), std::end(o.gameOptions), gameOptions);
    std::memcpy(macros, o.macros, sizeof macros);
    std::copy(std::begin(o.bindings), std::end(o.bindings), bindings);
    std::copy(std::begin(o.mouseSensitivity), std::end(o.mouseSensitivity), mouseSensitivity);
    std::copy(std::begin(o.joystickSensitivity), std::end(o.joystickSensitivity), joystickSensitivity);
    keyRamp = o.keyRamp;
    controlFlags = o.controlFlags;
    mouseLook = o.mouseLook;
    leftRearView = o.leftRearView;
    rightRearView = o.rightRearView;
}

// Frees everything the profile owns, the file name included, so a caller that wants to keep the
// file name has to save it first. With restoreDefaults it goes on to SetDefaults, which calls back
// with false, and the recursion ends there.
void PilotProfile::Wipe(bool restoreDefaults) {
    for (char **field :
         {&fileName, &pilotName, &logo, &ship, &taunts[0], &taunts[1], &taunts[2], &taunts[3], &guideBot}) {
        delete[] * field;
        *field = nullptr;
    }
    delete[] missions;
    missions = nullptr;
    missionCount = 0;
    if (restoreDefaults) SetDefaults();
}

void PilotProfile::SetDefaults() {
    changed = true;
    Wipe(false);
    ship = CopyText("Zivo-VU", PILOT_MEDIA_LENGTH);
    guideBot = CopyText("GB", 255);
    pictureId = -1;
    difficulty = 1;
    hudMode = 2;
    bool prevention = true;
    // Without a settings store, or when the flag cannot be read, prevention stays on. Audio taunts
    // start as its opposite. Both fields are set directly, so the running game's filter and taunts
    // are not touched here.
    if (GameSettings && !GameSettings->ReadFlag("ProfanityPrevention", &prevention)) prevention = true;
    profanityFilter = prevention;
    audioTaunts = !prevention;
    hudMask1 = 0;
    hudMask2 = 0x3FFE;
    windowWidth = ScreenWidth;
    windowHeight = ScreenHeight;
    static const int16_t orders[2 * PILOT_WEAPON_ORDERS] = {0,  1,  2,  3,  4,  5,  6,      7,  8,  9,
                                                            10, 11, 12, 13, 14, 15, -32752, 17, 18, 19};
    std::copy(std::begin(orders), std::end(orders), weaponOrders);
    gameOptions[0] = true;
    gameOptions[1] = false;
    gameOptions[2] = true;
    // Macro i takes its text from string 448 + i, so macro 3 starts as string 451.
    for (int i = 0; i < PILOT_MACRO_COUNT; i++)
        std::snprintf(macros[i], PILOT_MACRO_LENGTH, "%s", loc_StringById(448 + i));
    for (int i = 0; i < PILOT_CONTROL_BINDINGS; i++) {
        PilotControlRecord &b = bindings[i];
        b = PilotControlRecord{};
        // Without a controller the slot stays zeroed. With one, the id must be filled in first
        // because GetBinding is asked by id.
        if (!Controller) continue;
        b.id = ControlFunctionDefs[i].id;
        Controller->GetBinding(b.id, b.source_kinds, &b.binding, b.flags);
    }
    mouseSensitivity[0] = mouseSensitivity[1] = 1.0f;
    std::fill(std::begin(joystickSensitivity), std::end(joystickSensitivity), 1.0f);
    keyRamp = 0.35f;
    controlFlags = 3;
    mouseLook = false;
    leftRearView = rightRearView = false;
}

// Accessors ----------------------------------------------------------------------------------------------

void PilotProfile::ChangeFileName(const char *name) {
    // Does not mark the profile as changed: the name says where the file is and is not written
    // into it.
    Replace(fileName, name, 259);
}
void PilotProfile::FileName(char *out, int size) const {
    CopyOut(out, size, fileName);
}
void PilotProfile::RenamePilot(const char *name) {
    Replace(pilotName, name, PILOT_NAME_LENGTH);
    changed = true;
}
// Returns the length of what landed in out, after any cut to size.
int PilotProfile::PilotName(char *out, int size) const {
    if (!out) return 0;
    CopyOut(out, size, pilotName);
    return int(std::strlen(out));
}
void PilotProfile::ChooseShip(const char *name) {
    Replace(ship, name, PILOT_MEDIA_LENGTH);
    changed = true;
}
void PilotProfile::ShipName(char *out, int size) const {
    CopyOut(out, size, ship);
}

// A null argument leaves that item alone, while an empty string replaces it. The picture comes by
// pointer because -1 is a real value, meaning none.
void PilotProfile::ChangeMedia(const char *logoFile, const char *taunt1, const char *taunt2,
                               const int16_t *picture, const char *taunt3, const char *taunt4) {
    if (logoFile) Replace(logo, logoFile, PILOT_MEDIA_LENGTH);
    const char *given[4] = {taunt1, taunt2, taunt3, taunt4};
    for (int i = 0; i < 4; i++)
        if (given[i]) Replace(taunts[i], given[i], PILOT_MEDIA_LENGTH);
    if (picture) pictureId = *picture;
    changed = true;
}

void PilotProfile::MediaFiles(char *logoFile, char *taunt1, char *taunt2, int16_t *picture, char *taunt3,
                              char *taunt4) const {
    // Each buffer that is given must hold PILOT_MEDIA_LENGTH + 1 characters, as no sizes are
    // passed.
    CopyOut(logoFile, PILOT_MEDIA_LENGTH + 1, logo);
    char *out[4] = {taunt1, taunt2, taunt3, taunt4};
    for (int i = 0; i < 4; i++)
        CopyOut(out[i], PILOT_MEDIA_LENGTH + 1, taunts[i]);
    if (picture) *picture = pictureId;
}

void PilotProfile::ChangeDifficulty(int level) {
    // Keeps the low 8 bits only; the file readers limit the level to 4 before they call this.
    difficulty = uint8_t(level);
    changed = true;
}
void PilotProfile::ChangeProfanityFilter(bool on) {
    profanityFilter = on;
    // Takes effect in the game at once, so reading a pilot file also switches the filter.
    // ChangeAudioTaunts works the same way.
    grtext_EnableWordFilter(on);
    changed = true;
}
void PilotProfile::ChangeAudioTaunts(bool on) {
    audioTaunts = on;
    taunts_SetAllowed(on);
    changed = true;
}

void PilotProfile::ChangeGuideBotName(const char *name) {
    Replace(guideBot, name ? name : "GB", 255);
}
void PilotProfile::GuideBotName(char *out, int size) const {
    CopyOut(out, size, guideBot ? guideBot : "GB");
}

void PilotProfile::ChangeHudSettings(const int *mode, const int *mask1, const int *mask2, const int *width,
                                     const int *height) {
    // Modes other than 0 and 2 are ignored and the previous one stays, which also covers odd
    // values from a file.
    if (mode && (*mode == 0 || *mode == 2)) hudMode = uint8_t(*mode);
    if (mask1) hudMask1 = uint16_t(*mask1);
    if (mask2) hudMask2 = uint16_t(*mask2);
    if (width) windowWidth = *width;
    if (height) windowHeight = *height;
    changed = true;
}

void PilotProfile::HudSettings(int *mode, int *mask1, int *mask2, int *width, int *height) const {
    if (mode) *mode = hudMode;
    if (mask1) *mask1 = hudMask1;
    if (mask2) *mask2 = hudMask2;
    if (width) *width = windowWidth;
    if (height) *height = windowHeight;
}

// Missions ----------------------------------------------------------------------------------------------

void PilotProfile::AppendMission(const PilotMissionRecord &record) {
    // A mission whose name is already listed, in any case, is left as it was; ReplaceMission is
    // the way to update it.
    if (MissionIndex(record.name) >= 0) return;
    auto *grown = new PilotMissionRecord[size_t(missionCount) + 1];
    std::copy(missions, missions + missionCount, grown);
    grown[missionCount] = record;
    // Forces a terminator, because MissionIndex compares the names as C strings.
    grown[missionCount].name[PILOT_MISSION_NAME_SIZE - 1] = 0;
    delete[] missions;
    missions = grown;
    missionCount++;
}

void PilotProfile::ReplaceMission(int index, const PilotMissionRecord &record) {
    if (index < 0 || index >= missionCount) return;
    missions[index] = record;
    missions[index].name[PILOT_MISSION_NAME_SIZE - 1] = 0;
}

void PilotProfile::MissionAt(int index, PilotMissionRecord *out) const {
    // A bad index leaves *out untouched, so the caller should fill it beforehand.
    if (index < 0 || index >= missionCount || !out) return;
    *out = missions[index];
}

int PilotProfile::MissionIndex(const char *name) const {
    if (!name) return -1;
    for (int i = 0; i < missionCount; i++)
        if (strcasecmp(missions[i].name, name) == 0) return i;
    return -1;
}

// The counterpart of ApplyGameSettings: the game's current values overwrite the profile's.
void PilotProfile::CaptureSettings() {
    for (int i = 0; i < PILOT_WEAPON_ORDERS; i++) {
        weaponOrders[i] = int16_t(weapon_PrimaryOrderEntry(i));
        weaponOrders[PILOT_WEAPON_ORDERS + i] = int16_t(weapon_SecondaryOrderEntry(i));
    }
    for (int i = 0; i < 3; i++)
        gameOptions[i] = GameOptions[i];
    keyRamp = KeyRampTime;
    // Bit 0x40 is moved from the second mask to the first. The default masks 0 and 0x3FFE become
    // 0x40 and 0x3FBE.
    if (hudMask2 & 0x40) {
        hudMask2 &= uint16_t(~0x40);
        hudMask1 |= 0x40;
    }
}

// Writing -----------------------------------------------------------------------------------------------

int PilotProfile::WriteFile(bool checkExists) {
    // An unchanged profile counts as written, and the file is not touched.
    if (!changed) return PILOT_OK;
    if (!fileName) return PILOT_NO_FILE_NAME;
    char path[DDIO_MAX_PATH];
    PilotPath(path, fileName);
    if (!path[0]) return PILOT_CANNOT_OPEN;
    if (checkExists && cfile_Exists(path)) return PILOT_EXISTS;
    // The game's current settings are gathered before writing. The checks above come before the
    // open because "wb" empties an existing file.
    CaptureSettings();
    CFILE *file = cfile_OpenFile(path, "wb");
    if (!file) return PILOT_CANNOT_OPEN;
    fileVersion = PILOT_FILE_VERSION;
    try {
        // The file has no field tags: ReadOpenFile must read the same fields in the same order.
        // Adding or moving one takes a new version number and a version test there.
        cfile_WriteInt32(file, PILOT_FILE_VERSION);
        cfile_WriteLine(file, pilotName ? pilotName : "No Name");
        cfile_WriteLine(file, ship ? ship : "Zivo-VU");
        cfile_WriteLine(file, logo ? logo : "");
        for (char *taunt : taunts)
            cfile_WriteLine(file, taunt ? taunt : "");
        cfile_WriteInt16(file, pictureId);
        cfile_WriteInt8(file, difficulty);
        cfile_WriteInt8(file, profanityFilter);
        cfile_WriteInt8(file, audioTaunts);
        cfile_WriteInt8(file, hudMode);
        cfile_WriteInt16(file, int16_t(hudMask1));
        cfile_WriteInt16(file, int16_t(hudMask2));
        cfile_WriteInt32(file, windowWidth);
        cfile_WriteInt32(file, windowHeight);
        cfile_WriteInt8(file, leftRearView);
        cfile_WriteInt8(file, rightRearView);
        cfile_WriteInt32(file, missionCount);
        for (int i = 0; i < missionCount; i++) {
            const PilotMissionRecord &m = missions[i];
            cfile_WriteInt8(file, m.highest_level);
            cfile_WriteInt8(file, m.finished);
            char name[32];
            std::snprintf(name, sizeof name, "%.*s", int(sizeof name) - 1, m.name);
            cfile_WriteLine(file, name);
            cfile_WriteInt32(file, m.play_count);
            cfile_WriteInt32(file, m.second_counter);
            cfile_WriteInt32(file, int32_t(m.ship_mask));
        }
        cfile_WriteInt8(file, PILOT_MACRO_COUNT);
        for (const char *text : macros)
            cfile_WriteLine(file, text);
        for (int list = 0; list < 2; list++) {
            cfile_WriteInt16(file, PILOT_WEAPON_ORDERS);
            for (int i = 0; i < PILOT_WEAPON_ORDERS; i++)
                cfile_WriteInt16(file, weaponOrders[list * PILOT_WEAPON_ORDERS + i]);
        }
        cfile_WriteInt8(file, 3);
        // Option 1 goes before option 0, and ReadOpenFile swaps them back.
        cfile_WriteInt8(file, gameOptions[1]);
        cfile_WriteInt8(file, gameOptions[0]);
        cfile_WriteInt8(file, gameOptions[2]);
        // The leading byte tells the reader whether a name follows.
        if (guideBot) {
            cfile_WriteInt8(file, 1);
            cfile_WriteLine(file, guideBot);
        } else {
            cfile_WriteInt8(file, 0);
        }
        cfile_WriteInt8(file, controlFlags);
        // Each record takes 18 bytes, four 32-bit values and two single bytes, which is the size
        // ReadControlRecords checks the count against.
        cfile_WriteInt8(file, PILOT_CONTROL_BINDINGS);
        for (const PilotControlRecord &b : bindings) {
            cfile_WriteInt32(file, b.id);
            cfile_WriteInt32(file, b.source_kinds[0]);
            cfile_WriteInt32(file, b.source_kinds[1]);
            cfile_WriteInt32(file, int32_t(b.binding));
            cfile_WriteInt8(file, b.flags[0]);
            cfile_WriteInt8(file, b.flags[1]);
        }
        cfile_WriteInt8(file, 2);
        for (float s : mouseSensitivity)
            cfile_WriteFloat32(file, s);
        cfile_WriteInt8(file, 6);
        for (float s : joystickSensitivity)
            cfile_WriteFloat32(file, s);
        cfile_WriteFloat32(file, keyRamp);
        cfile_WriteInt8(file, mouseLook);
    } catch (cfile_error *) {
        cfile_CloseFile(file);
        return PILOT_FILE_ERROR;
    } catch (...) {
        cfile_CloseFile(file);
        return PILOT_OTHER_ERROR;
    }
    cfile_CloseFile(file);
    // Reached only when every field was written; after a failure the profile stays marked as
    // changed and a later call tries again.
    changed = false;
    return PILOT_OK;
}

// Reading -----------------------------------------------------------------------------------------------

// Device flags and control records matched to the game-control table; the slots the file lacks come from
// the controller.
void PilotProfile::ReadControlRecords(CFILE *file, bool apply) {
    controlFlags = cfile_ReadInt8(file) & 0xFF;
    // The mask gives 0 to 255 even when the byte is read as signed, so a stored 200 does not turn
    // into -56.
    int count = cfile_ReadInt8(file) & 0xFF;
    CheckCount(file, count, 18);
    // A file with fewer records than the table can fill only that many leading slots; the loop
    // further down takes the others from the controller. Records are matched by id, so their order
    // in the file does not matter.
    int matchable = std::min(count, PILOT_CONTROL_BINDINGS);
    for (int r = 0; r < count; r++) {
        PilotControlRecord b;
        b.id = cfile_ReadInt32(file);
        b.source_kinds[0] = cfile_ReadInt32(file);
        b.source_kinds[1] = cfile_ReadInt32(file);
        b.binding = uint32_t(cfile_ReadInt32(file));
        b.flags[0] = uint8_t(cfile_ReadInt8(file));
        b.flags[1] = uint8_t(cfile_ReadInt8(file));
        for (int slot = 0; slot < matchable; slot++) {
            const ControlFunctionDef &def = ControlFunctionDefs[slot];
            if (def.id != b.id) continue;
            // A source kind of 0 in the file is replaced by the table's own kind for that control.
            for (int j = 0; j < 2; j++)
                if (b.source_kinds[j] == 0) b.source_kinds[j] = def.source_kind[j];
            bindings[slot] = b;
            if (apply && Controller) Controller->SetBinding(b.id, b.source_kinds, b.binding, b.flags);
            break;
        }
    }
    // Without a controller the slots that the file did not fill keep their previous contents.
    if (!Controller) return;
    for (int slot = count; slot < PILOT_CONTROL_BINDINGS; slot++) {
        PilotControlRecord &b = bindings[slot];
        b.id = ControlFunctionDefs[slot].id;
        Controller->GetBinding(b.id, b.source_kinds, &b.binding, b.flags);
    }
    // The two lowest bits become the two device switches; the default of 3 has both on.
    if (apply) Controller->EnableDevices(controlFlags & 1, controlFlags & 2);
}

// The controls section: the records, then the sensitivity lists (and key ramp and mouse look when present).
void PilotProfile::ReadControls(CFILE *file, bool apply, bool haveKeyRamp, bool haveMouseLook) {
    ReadControlRecords(file, apply);
    struct List {
        float *values;
        int kept;
    };
    for (List list : {List{mouseSensitivity, 2}, List{joystickSensitivity, 6}}) {
        int n = cfile_ReadInt8(file) & 0xFF;
        CheckCount(file, n, 4);
        for (int i = 0; i < n; i++) {
            float value = cfile_ReadFloat32(file);
            // Surplus values are still read, to reach the next field, and then dropped. Missing
            // ones become 1: a joystick list of 4 fills entries 0 to 3 and leaves 1.0 in 4 and 5.
            if (i < list.kept) list.values[i] = Finite(value, 1.0f);
        }
        for (int i = n; i < list.kept; i++)
            list.values[i] = 1.0f;
    }
    if (haveKeyRamp) keyRamp = Finite(cfile_ReadFloat32(file), 0.35f);
    if (haveMouseLook) mouseLook = cfile_ReadInt8(file) != 0;
}

// Reads the named file without the messages and the reset to defaults that pilot_ReadProfile adds
// on failure.
int PilotProfile::ReadFile(bool skipControls, bool) {
    if (!fileName) return PILOT_NO_FILE_NAME;
    char path[DDIO_MAX_PATH];
    PilotPath(path, fileName);
    if (!path[0] || !cfile_Exists(path)) return PILOT_NO_FILE;
    CFILE *file = cfile_OpenFile(path, "rb");
    if (!file) return PILOT_CANNOT_OPEN;
    int result = ReadOpenFile(file, skipControls);
    cfile_CloseFile(file);
    return result;
}

int PilotProfile::ReadOpenFile(CFILE *file, bool skipControls) {
    int result = PILOT_OK;
    try {
        // The caller may already have read the version word, so reading starts over. The file
        // stays open for the caller to close.
        cfile_SeekStart(file);
        const int version = cfile_ReadInt32(file);
        fileVersion = version;
        // Leaves before any setting is touched; only fileVersion has been updated.
        if (version > PILOT_FILE_VERSION) return PILOT_TOO_NEW;
        if (version < PILOT_OLDEST_VERSION) throw BadPilotFile{};

        RenamePilot(ReadString(file, 20).c_str());
        ChooseShip(ReadString(file, 35).c_str());
        std::string media[5];
        // Files above version 33 hold a logo and four taunts, older ones a logo and two. For
        // those, the null arguments below keep the third and fourth taunts as they are.
        const int mediaCount = version > 33 ? 5 : 3;
        for (int i = 0; i < mediaCount; i++)
            media[i] = ReadBareName(file, 35);
        int16_t picture = cfile_ReadInt16(file);
        ChangeMedia(media[0].c_str(), media[1].c_str(), media[2].c_str(), &picture,
                    version > 33 ? media[3].c_str() : nullptr, version > 33 ? media[4].c_str() : nullptr);
        ChangeDifficulty(std::min(cfile_ReadInt8(file) & 0xFF, 4));
        if (version > 34) ChangeProfanityFilter(cfile_ReadInt8(file) != 0);
        if (version >= 40) ChangeAudioTaunts(cfile_ReadInt8(file) != 0);

        int mode = cfile_ReadInt8(file) & 0xFF;
        int mask1 = uint16_t(cfile_ReadInt16(file));
        int mask2 = uint16_t(cfile_ReadInt16(file));
        int width = cfile_ReadInt32(file);
        int height = cfile_ReadInt32(file);
        // The same move of bit 0x40 that CaptureSettings makes.
        if (mask2 & 0x40) {
            mask2 &= ~0x40;
            mask1 |= 0x40;
        }
        // A width or height of zero or less is passed as null, which keeps the profile's present
        // size.
        ChangeHudSettings(&mode, &mask1, &mask2, width > 0 ? &width : nullptr,
                          height > 0 ? &height : nullptr);
        leftRearView = rightRearView = false;
        // Exactly version 43 carries these two bytes; reading them from another version would
        // shift every field after them.
        if (version == 43) {
            leftRearView = cfile_ReadInt8(file) != 0;
            rightRearView = cfile_ReadInt8(file) != 0;
        }

        int count = cfile_ReadInt32(file);
        // The smallest size a record can have: two bytes plus at least one for the name make 3,
        // the two 32-bit counters bring it to 11 and the ship mask to 15.
        const int recordBytes = version >= 42 ? 15 : version >= 34 ? 11 : 3;
        CheckCount(file, count, recordBytes);
        // The old list goes only after the count has passed the check. A negative count gets this
        // far and simply leaves the list empty.
        delete[] missions;
        missions = nullptr;
        missionCount = 0;
        if (count > 0) {
            missions = new PilotMissionRecord[size_t(count)];
            missionCount = count;
            for (int i = 0; i < count; i++) {
                PilotMissionRecord &m = missions[i];
                m.highest_level = uint8_t(cfile_ReadInt8(file));
                m.finished = cfile_ReadInt8(file) != 0;
                cfile_ReadLine(m.name, 32, file);
                if (version >= 34) {
                    m.play_count = cfile_ReadInt32(file);
                    m.second_counter = cfile_ReadInt32(file);
                }
                m.ship_mask = version >= 42 ? uint32_t(cfile_ReadInt32(file)) : DefaultShipMask;
            }
        }

        int texts = cfile_ReadInt8(file) & 0xFF;
        CheckCount(file, texts, 1);
        // Runs to the larger of the two counts: surplus texts are read into scratch to keep the
        // position right, and macros the file lacks become empty.
        for (int i = 0; i < std::max(texts, PILOT_MACRO_COUNT); i++) {
            char scratch[PILOT_MACRO_LENGTH];
            char *out = i < PILOT_MACRO_COUNT ? macros[i] : scratch;
            if (i < texts)
                cfile_ReadLine(out, PILOT_MACRO_LENGTH, file);
            else
                out[0] = 0;
        }

        if (version > 32)
            for (int list = 0; list < 2; list++) {
                // A negative count is taken as an empty list, which leaves the orders as they
                // were.
                int n = std::max<int>(cfile_ReadInt16(file), 0);
                CheckCount(file, n, 2);
                for (int i = 0; i < n; i++) {
                    int16_t entry = cfile_ReadInt16(file);
                    if (i < PILOT_WEAPON_ORDERS) weaponOrders[list * PILOT_WEAPON_ORDERS + i] = entry;
                }
            }

        if (version > 35) {
            int n = std::min(cfile_ReadInt8(file) & 0xFF, 16);
            CheckCount(file, n, 1);
            bool stored[16] = {};
            for (int i = 0; i < n; i++)
                stored[i] = cfile_ReadInt8(file) != 0;
            gameOptions[1] = stored[0];
            gameOptions[0] = stored[1];
            // Entries the file lacks are false in stored, but the third option defaults to true: a
            // file with two options still turns it on.
            gameOptions[2] = n < 3 ? true : stored[2];
        }

        if (version > 37) {
            if (cfile_ReadInt8(file) != 0)
                ChangeGuideBotName(ReadString(file, 256).c_str());
            else
                ChangeGuideBotName(nullptr);
        }

        ReadControls(file, !skipControls, version >= 41, version >= 37);
        // Reached only when the whole file was read. After an earlier failure the game keeps its
        // weapon orders, options and key ramp, and CaptureSettings below puts those back into the
        // profile.
        ApplyGameSettings(*this);
    } catch (cfile_error *) {
        result = PILOT_FILE_ERROR;
    } catch (ShortPilotFile) {
        result = PILOT_FILE_ERROR;
    } catch (...) {
        result = PILOT_OTHER_ERROR;
    }
    CaptureSettings();
    return result;
}

// Reads the older layout, which has its own field order. Failures are thrown on to ReadLegacyOpen,
// which turns them into result codes.
void PilotProfile::ReadLegacyBody(CFILE *file, bool applyControls) {
    try {
        cfile_SeekStart(file);
        // Wipe frees the file name, so a copy is held and put back afterwards.
        std::string keep = fileName ? fileName : "";
        Wipe(true);
        ChangeFileName(keep.c_str());
        fileVersion = cfile_ReadInt32(file);
        RenamePilot(ReadString(file, 21).c_str());
        // Two 32-bit values are read and dropped to reach the ship name.
        cfile_ReadInt32(file);
        cfile_ReadInt32(file);
        ChooseShip(ReadString(file, 36).c_str());
        std::string logoFile = ReadBareName(file, 36);
        ChangeDifficulty(std::min(cfile_ReadInt8(file) & 0xFF, 4));
        int mode = cfile_ReadInt8(file) & 0xFF;
        int mask1 = uint16_t(cfile_ReadInt16(file));
        int mask2 = uint16_t(cfile_ReadInt16(file));
        ChangeHudSettings(&mode, &mask1, &mask2, nullptr, nullptr);
        std::string taunt1 = ReadBareName(file, 36);
        std::string taunt2 = ReadBareName(file, 36);
        for (int list = 0; list < 2; list++) {
            int n = cfile_ReadInt8(file) & 0xFF;
            CheckCount(file, n, 2);
            for (int i = 0; i < n; i++) {
                int entry = uint16_t(cfile_ReadInt16(file));
                if (i >= PILOT_WEAPON_ORDERS) continue;
                // The entries go to the game rather than to weaponOrders, because CaptureSettings
                // at the end copies the game's lists into the profile and would overwrite anything
                // stored there now.
                if (list == 0)
                    weapon_SetPrimaryOrderEntry(i, entry);
                else
                    weapon_SetSecondaryOrderEntry(i, entry);
            }
        }
        int width = cfile_ReadInt32(file);
        int height = cfile_ReadInt32(file);
        ChangeHudSettings(nullptr, nullptr, nullptr, width > 0 ? &width : nullptr,
                          height > 0 ? &height : nullptr);
        for (float &s : mouseSensitivity)
            s = Finite(cfile_ReadFloat32(file), 1.0f);
        for (float &s : joystickSensitivity)
            s = Finite(cfile_ReadFloat32(file), 1.0f);
        int16_t picture = cfile_ReadInt16(file);
        ChangeMedia(logoFile.c_str(), taunt1.c_str(), taunt2.c_str(), &picture);
        // Old mission records are skipped and the list stays empty after the wipe. Each is two
        // bytes, a length byte and that many bytes more, so at least 3.
        int old = std::max(cfile_ReadInt32(file), 0);
        CheckCount(file, old, 3);
        for (int i = 0; i < old; i++) {
            cfile_ReadInt8(file);
            cfile_ReadInt8(file);
            int length = cfile_ReadInt8(file) & 0xFF;
            CheckCount(file, length, 1);
            cfile_Seek(file, length, 1);
        }
        ReadControlRecords(file, applyControls);
        for (char *text : macros)
            cfile_ReadLine(text, PILOT_MACRO_LENGTH, file);
    } catch (...) {
        // The capture is needed on this path as well, since some weapon orders may already have
        // gone to the game. The same exception then carries on.
        CaptureSettings();
        throw;
    }
    CaptureSettings();
}

// Entry points ------------------------------------------------------------------------------------------

void pilot_ResetProfile(PilotProfile *pilot) {
    // The file name is cleared too and must be set again before reading or writing.
    if (pilot) pilot->Wipe(true);
}

// The result is false whether or not a profile was given.
bool pilot_CaptureGameSettings(PilotProfile *pilot) {
    if (pilot) pilot->CaptureSettings();
    return false;
}

void pilot_ServerProfile(PilotProfile *pilot) {
    pilot->Wipe(true);
    // Has to follow the wipe, which clears the pilot name.
    pilot->RenamePilot("SERVER");
}

namespace {
// The version word of an open file; -1 when it cannot be read.
int ReadVersion(CFILE *file) {
    try {
        cfile_SeekStart(file);
        // Negative version words are raised to 0, so that -1 can only mean a failed read.
        return std::max(cfile_ReadInt32(file), 0);
    } catch (cfile_error *) {
        return -1;
    }
}

CFILE *OpenPilotFile(const char *name, int *failure) {
    char path[DDIO_MAX_PATH];
    PilotPath(path, name);
    CFILE *file = path[0] ? cfile_OpenFile(path, "rb") : nullptr;
    // *failure is written only when no file is returned. It tells a file that is there but will
    // not open from one that is missing.
    if (!file) *failure = path[0] && cfile_Exists(path) ? PILOT_CANNOT_OPEN : PILOT_NO_FILE;
    return file;
}

int ReadLegacyOpen(PilotProfile *pilot, CFILE *file, bool applyControls, const char *name) {
    int version = ReadVersion(file);
    if (version < 0) {
        Report(762, name);
        return PILOT_FILE_ERROR;
    }
    // Just one legacy version can be read; older and newer ones get different messages. The file
    // is left open for the caller in every case.
    if (version != PILOT_LEGACY_VERSION) {
        Report(version < PILOT_LEGACY_VERSION ? 763 : 764, name);
        return PILOT_OTHER_ERROR;
    }
    try {
        pilot->ReadLegacyBody(file, applyControls);
    } catch (cfile_error *) {
        Report(762, name);
        return PILOT_FILE_ERROR;
    } catch (ShortPilotFile) {
        Report(762, name);
        return PILOT_FILE_ERROR;
    } catch (...) {
        Report(762, name);
        return PILOT_OTHER_ERROR;
    }
    return PILOT_OK;
}
} // namespace

// On success or failure the settings may already have been replaced, since ReadLegacyBody wipes
// the profile before it reads; no further reset follows here.
int pilot_ReadLegacy(PilotProfile *pilot, bool applyControls, bool) {
    char name[DDIO_MAX_PATH];
    pilot->FileName(name, sizeof name);
    int failure = PILOT_OK;
    CFILE *file = OpenPilotFile(name, &failure);
    if (!file) return failure;
    int result = ReadLegacyOpen(pilot, file, applyControls, name);
    cfile_CloseFile(file);
    return result;
}

int pilot_ReadProfile(PilotProfile *pilot, bool applyControls, bool) {
    if (!pilot) return PILOT_OTHER_ERROR;
    // A dedicated server gets a fixed profile and no pilot file is opened.
    if (DedicatedServer) {
        pilot_ServerProfile(pilot);
        return PILOT_OK;
    }
    char name[DDIO_MAX_PATH];
    pilot->FileName(name, sizeof name);
    if (!name[0]) return PILOT_NO_FILE_NAME;
    // One open serves the version word and the reader: listing the pilots reads every file.
    int result = PILOT_OK;
    CFILE *file = OpenPilotFile(name, &result);
    if (!file) return result;
    int version = ReadVersion(file);
    if (version < 0) {
        Report(762, name);
        result = PILOT_FILE_ERROR;
    } else if (version < PILOT_OLDEST_VERSION) {
        result = ReadLegacyOpen(pilot, file, applyControls, name);
    } else {
        // The flag is turned round, as ReadOpenFile asks whether to skip the controls. A file that
        // is too new is reported through PilotMessage, other failures only through PilotLog.
        result = pilot->ReadOpenFile(file, !applyControls);
        if (result == PILOT_TOO_NEW)
            Report(829, name);
        else if (result != PILOT_OK && PilotLog) {
            char line[400];
            std::snprintf(line, sizeof line, "The pilot file %s could not be read (%d)", name, result);
            PilotLog(line);
        }
    }
    cfile_CloseFile(file);
    // A partly read profile is not kept. The wipe also drops the file name, so the caller must set
    // it again before another read or write.
    if (result != PILOT_OK) pilot->Wipe(true);
    return result;
}

int pilot_WriteProfile(PilotProfile *pilot, bool checkExists) {
    trace_Record("pilot_WriteProfile");
    if (!pilot || DedicatedServer) return PILOT_OK;
    // WriteFile does nothing for an unchanged profile, so it is marked first and the file is
    // written on each call. A dedicated server has returned PILOT_OK above without writing.
    pilot->SetChanged();
    return pilot->WriteFile(checkExists);
}
