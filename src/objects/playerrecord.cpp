/*
 * Converts a player record to and from its fixed byte form through one shared field list, so
 * writer and reader cannot disagree about an offset. Fields runs with either a FieldWriter or a
 * FieldReader and passes it a byte offset and a member for each value. Writing starts from a
 * zeroed buffer; reading fills a copy, checks it and replaces the caller's record only when every
 * test passes. The ship table must be loaded before reading, since the stored ship is checked
 * against it. The guided-weapon mark lies outside the list, so a caller restoring a record asks
 * for it through player_RecordHasGuided.
 */
#include "objects/playerrecord.h"

#include <cmath>
#include <cstring>

#include "core/mem/bytecursor.h"
#include "gamedata/gametexture.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"

namespace {

constexpr int GUIDED_AT = 420;

// The record's fields, listed once for writing and for reading.
template <class IO, class P> void Fields(IO &io, P &p) {
    // The first argument is the byte offset in the stored record. Offsets are fixed by the format,
    // so a member may move in the struct but its number here must stay.
    io.I32(0, p.start_index);
    io.F32(4, p.start_pos.x);
    io.F32(8, p.start_pos.y);
    io.F32(12, p.start_pos.z);
    io.I32(16, p.start_room);
    auto &o = p.start_orient;
    io.F32(20, o.r.x), io.F32(24, o.r.y), io.F32(28, o.r.z);
    io.F32(32, o.u.x), io.F32(36, o.u.y), io.F32(40, o.u.z);
    io.F32(44, o.f.x), io.F32(48, o.f.y), io.F32(52, o.f.z);
    io.U32(56, p.start_teams);
    io.I32(60, p.ship);
    io.Bytes(64, p.callsign, 20);
    io.U32(84, p.flags);
    io.I32(88, p.score);
    io.F32(92, p.shield_flash);
    io.F32(96, p.energy_flash);
    io.F32(100, p.hit_flash);
    io.F32(104, p.energy);
    // Bytes 108 to 110 belong to no field: they are written as zero and ignored on reading, as are
    // the other gaps in the numbering.
    io.U8(111, p.keys);
    io.I16(112, p.killer_object);
    io.F32(116, p.invulnerable_time);
    io.F32(120, p.last_wall_hit_time);
    io.F32(124, p.lock_warning_time);
    io.F32(128, p.last_thrust_time);
    io.F32(132, p.afterburner_time);
    io.I16(136, p.object_index);
    io.U8(138, p.team);
    io.I32(140, p.placement_room);
    io.F32(144, p.last_frame_time);
    io.I32(152, p.shots_hit);
    io.I32(156, p.shots_fired);
    io.I16(160, p.kills);
    io.I16(162, p.penalty_kills);
    io.I16(164, p.level_counter);
    io.U32(168, p.weapon_flags);
    // Two bytes a slot from 172, so slot 10 lies at 192. The next field starts at 216, which
    // leaves room for 22 slots.
    for (int i = 0; i < PLAYER_WEAPON_SLOTS; i++)
        io.I16(172 + 2 * i, p.ammo[i]);
    // Twelve bytes for each weapon type: the first occupies 216 to 227 and the second 228 to 239.
    for (int t = 0; t < 2; t++) {
        io.I32(216 + 12 * t, p.weapon[t].slot);
        io.F32(220 + 12 * t, p.weapon[t].time_held);
        io.I32(224 + 12 * t, p.weapon[t].sound_handle);
    }
    io.U8(240, p.reset_byte);
    io.F32(244, p.light_distance);
    io.F32(248, p.light_red);
    io.F32(252, p.light_green);
    io.F32(256, p.light_blue);
    io.F32(260, p.orbit_period);
    io.U8(264, p.orbit_count);
    // Stored as three separate colour columns, not light by light: light 1 has red at 272, green
    // at 284 and blue at 296. Each column has room for three lights.
    for (int i = 0; i < PLAYER_ORBIT_LIGHTS; i++) {
        io.F32(268 + 4 * i, p.orbit_red[i]);
        io.F32(280 + 4 * i, p.orbit_green[i]);
        io.F32(292 + 4 * i, p.orbit_blue[i]);
    }
    io.I32(304, p.last_update_room);
    // 308..331: the two inventories, kept by the engine on its own.
    io.F32(332, p.last_fire_time);
    io.F32(336, p.afterburner_level);
    io.F32(340, p.thrust_level);
    io.I32(344, p.afterburner_sound);
    io.F32(348, p.afterburner_charge);
    io.I32(352, p.engine_sound);
    io.I32(356, p.engine_thrusting);
    for (int i = 0; i < 3; i++)
        io.I32(360 + 4 * i, p.net_fire_values[i]);
    io.U8(372, p.reset_bytes[0]);
    io.U8(373, p.reset_bytes[1]);
    io.I32(376, p.reset_word);
    io.Bytes(380, p.net_info, 12);
    io.I32(392, p.net_kills);
    io.I32(396, p.net_deaths);
    io.I32(400, p.net_suicides);
    io.F32(404, p.net_rank);
    io.I32(408, p.net_counters[0]);
    io.I32(412, p.net_counters[1]);
    io.I32(416, p.join_time);
    // 420 the guided weapon (see the header), 424 the remote weapon.
    io.F32(428, p.zoom_distance);
    io.F32(432, p.thrust_scale);
    io.F32(436, p.damage_scale);
    io.F32(440, p.damage_scale_b);
    io.F32(444, p.zoom_scale);
    io.F32(448, p.fire_delay_scale);
    io.F32(452, p.weapon_scale);
    io.I32(456, p.observe_object);
    io.U32(460, p.observe_handle);
    io.I32(464, p.custom_texture);
    io.U32(468, p.allowed_ships);
    io.F32(472, p.last_hit_dir.x);
    io.F32(476, p.last_hit_dir.y);
    io.F32(480, p.last_hit_dir.z);
    io.I32(484, p.control_mask);
    io.I16(488, p.marker_count);
    io.I16(490, p.deaths);
    io.I16(492, p.deaths_this_level);
}

// -1 stands for no object, so it passes along with the real slots.
bool SlotOrNone(int v) {
    return v >= -1 && v < MAX_OBJECTS;
}

} // namespace

void player_WriteRecord(const PlayerRecord *player, uint8_t out[PLAYER_RECORD_BYTES]) {
    // Clearing first gives the gaps and the unstored pointers a defined zero, so equal records
    // produce equal bytes.
    std::memset(out, 0, PLAYER_RECORD_BYTES);
    FieldWriter w{ByteWriter{out, PLAYER_RECORD_BYTES}};
    Fields(w, *player);
    out[GUIDED_AT] = player->guided_weapon ? 1 : 0;
}

bool player_RecordHasGuided(const uint8_t in[PLAYER_RECORD_BYTES]) {
    return in[GUIDED_AT] != 0;
}

bool player_ReadRecord(PlayerRecord *player, const uint8_t in[PLAYER_RECORD_BYTES]) {
    // Starting from the current record keeps the members the format does not hold, and working on
    // a copy lets each failure below return without touching the original.
    PlayerRecord p = *player;
    FieldReader r{ByteReader{in, PLAYER_RECORD_BYTES}};
    Fields(r, p);
    if (!r.in.ok || !r.finite) return false;
    // The callsign is read as 20 raw bytes that may lack a terminator, so the last one is forced
    // to zero.
    p.callsign[sizeof p.callsign - 1] = 0;
    if (p.ship < 0 || p.ship >= MAX_SHIPS || !Ships[p.ship].used) return false;
    if (!SlotOrNone(p.object_index) || !SlotOrNone(p.killer_object) || !SlotOrNone(p.observe_object))
        return false;
    // These slots are later used as indices, the secondary directly into ammo by player_DropItems,
    // so -1 is not accepted here.
    if (p.primary < 0 || p.primary >= PLAYER_WEAPON_SLOTS || p.secondary < 0 ||
        p.secondary >= PLAYER_WEAPON_SLOTS)
        return false;
    // This is a count and not an index, so a value equal to the array's size is still valid.
    if (p.orbit_count > PLAYER_ORBIT_LIGHTS) return false;
    if (p.custom_texture < -1 || p.custom_texture >= MAX_TEXTURES) return false;
    *player = p;
    return true;
}
