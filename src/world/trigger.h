// Face triggers: room faces that raise a script event when a matching object touches them.
#pragma once

#include <cstdint>

struct Object;

constexpr int MAX_TRIGGERS = 100;

enum : int16_t {
    // Older level files: the face field names a portal.
    TF_PORTAL = 0x1,
    TF_DISABLED = 0x2,
    TF_DEAD = 0x4,
    TF_ONESHOT = 0x8,
    TF_TELL_GOALS = 0x10,
};

// Activators: the kinds of objects that set a trigger off.
enum : int16_t {
    TA_PLAYER = 0x1,
    TA_PLAYER_WEAPON = 0x2,
    TA_ROBOT = 0x4,
    TA_ROBOT_WEAPON = 0x8,
    TA_CLUTTER = 0x10,
};

struct FaceTrigger {
    char name[20];
    int32_t room;
    int32_t face;
    int16_t flags;
    int16_t activators;
    int32_t script_id;
    void *script_instance;
};

extern FaceTrigger Triggers[MAX_TRIGGERS];
extern int trigger_count;

// Program start: every record empty; registers the release at exit.
void trigger_Init();
// Empties the table; before a level is read and at exit.
void trigger_FreeAtExit();
// The first of the level's triggers on that face; null when none.
FaceTrigger *trigger_FindByFace(int room, int face);
// An object crossed the face while moving (touched false) or hit it (touched true).
void trigger_ObjectTouchedFace(int room, int face, Object *object, bool touched);
void trigger_SetEnabled(int index, bool enabled);
bool trigger_IsEnabled(int index);
