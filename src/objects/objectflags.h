// Every flag bit of objects, their effect records and the players, one name each.
#pragma once

#include <cstdint>

// Object flags (Object::flags).
enum : uint32_t {
    OF_HITS_CEILING = 0x1,
    OF_DEAD = 0x2,
    OF_NOT_TARGET = 0x4,
    OF_AT_REST = 0x8,
    OF_ATTACHED = 0x10,
    OF_MOVED = 0x20,
    OF_CANNOT_DIE = 0x40,
    OF_USES_LIFETIME = 0x80,
    OF_VISIBLE = 0x100,
    // From the level file's object flags; cleared whenever the object is moved.
    OF_LEVEL_FLAG = 0x200,
    OF_DESTROYABLE = 0x400,
    OF_IN_BIG_LIST = 0x800,
    OF_POLYGON_MODEL = 0x1000,
    OF_DYING = 0x2000,
    OF_NO_DAMAGE = 0x4000,
    OF_DRAWN = 0x8000,
    OF_IGNORES_OBJECTS = 0x10000,
    OF_STUCK = 0x20000,
    OF_OUTDOOR_GRAVITY = 0x40000,
    OF_DIE_WITH_NOTICE = 0x80000,
    OF_CLIENT_MAY_REMOVE = 0x100000,
    OF_SERVER_OBJECT = 0x200000,
    OF_LAG_STEP = 0x400000,
    OF_IMMUNE = 0x800000,
    OF_NOTIFY_DELETE = 0x1000000,
    OF_NOTIFY_DELETE_ALT = 0x2000000,
    OF_AI_FLAG = 0x4000000,
    OF_INVENTORY_ITEM = 0x8000000,
    OF_GOAL_TOUCH = 0x10000000,
    OF_GOAL_HIT = 0x20000000,
    OF_GOAL_DESTROY = 0x40000000,
    // Set on the player's object while the level-wide sounds are to be heard.
    OF_LEVEL_SOUNDS_AUDIBLE = 0x80000000,
};

// Effect flags (EffectInfo::flags).
enum : uint32_t {
    EF_CLOAKED = 0x1,
    EF_HIT_EFFECT = 0x2,
    EF_BURNING = 0x8,
    // Room-change fading allowed; the object also receives the summed dynamic light.
    EF_ROOM_BLEND_ON = 0x10,
    EF_ROOM_BLEND = 0x20,
    EF_SLOWED = 0x40,
    EF_LIT = 0x100,
    EF_CLOAK_FADING_OUT = 0x200,
    EF_CLOAK_FADING_IN = 0x400,
    EF_VIEW_WOBBLE = 0x800,
    EF_CLOAK_ANNOUNCED = 0x1000,
    EF_SPARKING = 0x2000,
    EF_NEGATIVE_LIGHT = 0x8000,
};

// Player flags (PlayerRecord::flags).
enum : uint32_t {
    PF_INVULNERABLE = 0x1,
    PF_DYING = 0x4,
    PF_DEAD = 0x8,
    // Toggled by the controls; the controls refuse while PF_NO_HEADLIGHT is set.
    PF_HEADLIGHT = 0x2000,
    PF_NO_HEADLIGHT = 0x4000,
    PF_AFTERBURNING = 0x8000,
    PF_THRUSTING = 0x20000,
    PF_HUD_ALT_COLOR = 0x40000,
    PF_REAR_VIEW = 0x100000,
    PF_INVULNERABLE_ANNOUNCED = 0x400000,
};
