// Face triggers: room faces that raise a script event when a matching object touches them.
#pragma once

#include <cstdint>

constexpr int MAX_TRIGGERS = 100;

enum : int16_t { TF_PORTAL = 0x1, TF_DISABLED = 0x2, TF_ONESHOT = 0x4 };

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
// TODO: the firing rule, the lookups by face and enabling come with face triggers.
