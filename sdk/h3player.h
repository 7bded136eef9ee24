/* The player table as game-type and connection modules see it: 32 records of this layout, one after
   another, at the address the engine hands over. Modules read and write the records in place. */
#ifndef H3_SDK_PLAYER_H
#define H3_SDK_PLAYER_H

#include <stddef.h>
#include <stdint.h>

/* A module built against another layout is refused. */
#define H3_MODULE_INTERFACE_VERSION 1

/* Bounds a player index to 0 through 31. With 504 bytes to a record the whole table spans 32 * 504
   = 16128 bytes, and record 3 starts 1512 bytes after the base address. */
#define H3_MAX_PLAYERS 32
/* Sizes ammo, so it is part of the layout: 21 two-byte counts take 42 bytes, from 172 up to 214.
   Another value would move primary and what follows it, and the assertions below would stop the
   build. */
#define H3_PLAYER_WEAPON_SLOTS 21
/* Sizes the three orbit colour arrays, 12 bytes apiece, so a light index runs from 0 to 2. */
#define H3_PLAYER_ORBIT_LIGHTS 3

/* The engine's inventories and objects; modules only pass these pointers on. */
typedef struct H3Inventory H3Inventory;
/* Both types stay incomplete here. A module can hold, compare and pass their pointers, but taking
   their size or reading through them does not compile. */
typedef struct H3Object H3Object;

/* Members must keep their order, width and signedness, because the engine and the module reach the
   same bytes through this one layout. The gaps are spelled out, and the number in a gap's name is
   its byte offset. Most of them match padding the compiler would add anyway; unused_108 and
   unused_148 do not, so removing either would shift later members. */
typedef struct H3PlayerRecord {
    int32_t start_index;
    float start_pos[3];
    int32_t start_room;
    /* Row-major, 36 bytes: elements 0-2 are right, 3-5 up and 6-8 forward, the same order as the
       rows of H3Matrix in the script interface. */
    float start_orient[9]; /* rows right, up, forward */
    uint32_t start_teams;
    int32_t ship;
    /* Stored inline, not as a pointer. A null-terminated name has room for 19 characters, and a
       longer write would run into flags at offset 84. */
    char callsign[20];
    uint32_t flags;
    int32_t score;
    float shield_flash;
    float energy_flash;
    float hit_flash;
    float energy;
    /* Needed for the layout: keys is a single byte with no alignment of its own, so without these
       three bytes it would land at 108 instead of 111. */
    uint8_t unused_108[3];
    uint8_t keys;
    int16_t killer_object;
    uint8_t unused_114[2];
    float invulnerable_time;
    float last_wall_hit_time;
    float lock_warning_time;
    float last_thrust_time;
    float afterburner_time;
    int16_t object_index;
    uint8_t team;
    uint8_t unused_139;
    int32_t placement_room;
    float last_frame_time;
    /* Also needed: shots_hit wants only 4-byte alignment and would otherwise move up from 152 to
       148. */
    uint8_t unused_148[4];
    int32_t shots_hit;
    int32_t shots_fired;
    /* Signed 16-bit, like the two members after it, so it holds at most 32767. The separate
       net_kills further down is 32 bits wide. */
    int16_t kills;
    int16_t penalty_kills;
    int16_t level_counter;
    uint8_t unused_166[2];
    uint32_t weapon_flags;
    /* Indexed 0 to 20 by weapon slot. The counts are signed 16-bit values, so a sum worked out as
       int has to be brought within 32767 before it is stored. */
    int16_t ammo[H3_PLAYER_WEAPON_SLOTS];
    uint8_t unused_214[2];
    /* The primary and secondary groups have the same shape, an int, a float and an int in 12
       bytes: 216-227 for this one and 228-239 for the next. */
    int32_t primary;
    float primary_time;
    int32_t primary_extra;
    int32_t secondary;
    float secondary_time;
    int32_t secondary_extra;
    uint8_t reset_byte;
    uint8_t unused_241[3];
    float light_distance;
    float light_red, light_green, light_blue;
    float orbit_period;
    uint8_t orbit_count;
    uint8_t unused_265[3];
    /* Colours are grouped by component, not by light. Light i is orbit_red[i], orbit_green[i] and
       orbit_blue[i]; for light 1 these sit at offsets 272, 284 and 296. */
    float orbit_red[H3_PLAYER_ORBIT_LIGHTS];
    float orbit_green[H3_PLAYER_ORBIT_LIGHTS];
    float orbit_blue[H3_PLAYER_ORBIT_LIGHTS];
    int32_t last_update_room;
    uint8_t unused_308[4]; /* the pointers below sit on 8-byte boundaries */
    /* The layout needs 8-byte pointers. With 4-byte ones countermeasures would follow at 316
       rather than 320 and the build would stop at its assertion. */
    H3Inventory *inventory;
    H3Inventory *countermeasures;
    float last_fire_time;
    float afterburner_level;
    float thrust_level;
    int32_t afterburner_sound;
    float afterburner_charge;
    int32_t engine_sound;
    int32_t engine_thrusting;
    int32_t net_fire_values[3];
    uint8_t reset_bytes[2];
    uint8_t unused_370[2];
    int32_t reset_word;
    /* A plain byte array carries no alignment or type, so a wider value held in it should be
       copied out with memcpy rather than read through a cast pointer. */
    uint8_t net_info[12];
    int32_t net_kills;
    int32_t net_deaths;
    int32_t net_suicides;
    float net_rank;
    int32_t net_counters[2];
    int32_t join_time;
    /* Lands on 416, a multiple of 8, with no gap before it. One more 4-byte member ahead of it
       would make the compiler insert padding and shift the rest by 8. */
    H3Object *guided_weapon;
    H3Object *remote_weapon;
    float zoom_distance;
    float thrust_scale;
    float damage_scale;
    float damage_scale_b;
    float zoom_scale;
    float fire_delay_scale;
    float weapon_scale;
    int32_t observe_object;
    uint32_t observe_handle;
    int32_t custom_texture;
    uint32_t allowed_ships;
    float last_hit_dir[3];
    int32_t control_mask;
    int16_t marker_count;
    int16_t deaths;
    int16_t deaths_this_level;
    uint8_t unused_498[2];
    uint8_t unused_500[4]; /* the record's size rounds up to its pointers' alignment */
} H3PlayerRecord;

#ifdef __cplusplus
/* C++ has static_assert as a keyword, while C11's keyword is _Static_assert and the lower-case
   spelling needs assert.h there. Choosing by language lets both kinds of module check the layout
   without another include. */
#define H3_PLAYER_ASSERT(what, text) static_assert(what, text)
#else
#define H3_PLAYER_ASSERT(what, text) _Static_assert(what, text)
#endif

/* The size is also the step from one player to the next. If it were wrong, player 0 would still
   read correctly and each later record would be off by a growing amount. */
H3_PLAYER_ASSERT(sizeof(H3PlayerRecord) == 504, "a player record is 504 bytes");
/* The size check alone would not notice two members of equal width changing places, so the offsets
   are pinned by name as well. A member that moves on purpose needs its number here changed and a
   new interface version. */
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, start_pos) == 4, "start_pos");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, start_room) == 16, "start_room");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, start_orient) == 20, "start_orient");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, start_teams) == 56, "start_teams");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, ship) == 60, "ship");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, callsign) == 64, "callsign");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, flags) == 84, "flags");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, score) == 88, "score");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, shield_flash) == 92, "shield_flash");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, energy_flash) == 96, "energy_flash");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, hit_flash) == 100, "hit_flash");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, energy) == 104, "energy");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, keys) == 111, "keys");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, killer_object) == 112, "killer_object");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, invulnerable_time) == 116, "invulnerable_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, last_wall_hit_time) == 120, "last_wall_hit_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, lock_warning_time) == 124, "lock_warning_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, last_thrust_time) == 128, "last_thrust_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, afterburner_time) == 132, "afterburner_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, object_index) == 136, "object_index");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, team) == 138, "team");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, placement_room) == 140, "placement_room");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, last_frame_time) == 144, "last_frame_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, shots_hit) == 152, "shots_hit");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, shots_fired) == 156, "shots_fired");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, kills) == 160, "kills");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, penalty_kills) == 162, "penalty_kills");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, level_counter) == 164, "level_counter");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, weapon_flags) == 168, "weapon_flags");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, ammo) == 172, "ammo");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, primary) == 216, "primary");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, primary_time) == 220, "primary_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, primary_extra) == 224, "primary_extra");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, secondary) == 228, "secondary");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, secondary_time) == 232, "secondary_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, secondary_extra) == 236, "secondary_extra");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, reset_byte) == 240, "reset_byte");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, light_distance) == 244, "light_distance");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, light_red) == 248, "light_red");
/* With red at 248 and blue at 256, green can only be the float at 252, which is why it has no
   assertion of its own. */
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, light_blue) == 256, "light_blue");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, orbit_period) == 260, "orbit_period");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, orbit_count) == 264, "orbit_count");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, orbit_red) == 268, "orbit_red");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, orbit_green) == 280, "orbit_green");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, orbit_blue) == 292, "orbit_blue");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, last_update_room) == 304, "last_update_room");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, inventory) == 312, "inventory");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, countermeasures) == 320, "countermeasures");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, last_fire_time) == 328, "last_fire_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, afterburner_level) == 332, "afterburner_level");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, thrust_level) == 336, "thrust_level");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, afterburner_sound) == 340, "afterburner_sound");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, afterburner_charge) == 344, "afterburner_charge");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, engine_sound) == 348, "engine_sound");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, engine_thrusting) == 352, "engine_thrusting");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, net_fire_values) == 356, "net_fire_values");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, reset_bytes) == 368, "reset_bytes");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, reset_word) == 372, "reset_word");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, net_info) == 376, "net_info");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, net_kills) == 388, "net_kills");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, net_deaths) == 392, "net_deaths");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, net_suicides) == 396, "net_suicides");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, net_rank) == 400, "net_rank");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, net_counters) == 404, "net_counters");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, join_time) == 412, "join_time");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, guided_weapon) == 416, "guided_weapon");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, remote_weapon) == 424, "remote_weapon");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, zoom_distance) == 432, "zoom_distance");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, thrust_scale) == 436, "thrust_scale");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, damage_scale) == 440, "damage_scale");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, damage_scale_b) == 444, "damage_scale_b");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, zoom_scale) == 448, "zoom_scale");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, fire_delay_scale) == 452, "fire_delay_scale");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, weapon_scale) == 456, "weapon_scale");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, observe_object) == 460, "observe_object");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, observe_handle) == 464, "observe_handle");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, custom_texture) == 468, "custom_texture");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, allowed_ships) == 472, "allowed_ships");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, last_hit_dir) == 476, "last_hit_dir");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, control_mask) == 488, "control_mask");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, marker_count) == 492, "marker_count");
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, deaths) == 494, "deaths");
/* The last named member ends at 498; the two gaps after it, 2 and 4 bytes, bring the record to
   504, which is 63 * 8. */
H3_PLAYER_ASSERT(offsetof(H3PlayerRecord, deaths_this_level) == 496, "deaths_this_level");

#endif
