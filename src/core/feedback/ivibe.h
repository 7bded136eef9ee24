// The tactile vest: an optional outside module, "ivibe_H3.dll" next to the program, that is handed
// four times per frame one fixed record of what happened to the local player. Without the module the
// notes still fill the record and nothing else happens.
#pragma once

#include <cstddef>
#include <cstdint>

class Win32AppShell;
struct PlayerControls;
struct Vector3;

// Read by the module: the layout is fixed (80 bytes, little-endian).
struct VestFrameRecord {
    float frame_duration;
    float game_clock;
    int32_t paused;
    int32_t weapon_value;
    float controls[7]; // pitch, heading, bank, vertical slide, side slide, forward thrust, afterburner
    float velocity[3];
    float shake;
    float force[3];
    float damage;
    int32_t flags;
};
static_assert(sizeof(VestFrameRecord) == 80);
static_assert(offsetof(VestFrameRecord, controls) == 16 && offsetof(VestFrameRecord, velocity) == 44 &&
              offsetof(VestFrameRecord, shake) == 56 && offsetof(VestFrameRecord, force) == 60 &&
              offsetof(VestFrameRecord, flags) == 76);

enum : int32_t {
    VEST_KILLED = 0x01,
    VEST_RESET = 0x02,
    VEST_LEVEL_END = 0x04,
    VEST_WEAPON = 0x08,
    VEST_FORCE = 0x10,
    VEST_DAMAGE = 0x20,
    VEST_QUARTERS = 0x3C0, // 0x40 first hand-over of the frame .. 0x200 fourth
};

// What the module's initialisation is given.
struct VestInitInfo {
    void *window;
    void *instance;
};

extern VestFrameRecord VestRecord;

// Loads the module (once, at the end of start-up).
void ivibe_Load(Win32AppShell *app);
// Exit handler: shuts the module down and closes it.
void ivibe_Unload();
bool ivibe_Loaded();
// One hand-over of the frame's record; true for the first of the frame.
void ivibe_Frame(bool firstOfFrame);

// Notes from the game code; they only change the record.
void ivibe_NoteWeapon(int value);
void ivibe_NoteControls(const PlayerControls *controls);
void ivibe_NotePlayerEvent();
void ivibe_NoteHit();
void ivibe_AddForce(const Vector3 *force);
void ivibe_AddDamage(float amount);
// The level ends: noted and handed over at once.
void ivibe_NoteLevelEnd();
