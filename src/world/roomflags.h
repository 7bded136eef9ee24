// The flags of rooms, faces and portals, the room-change flags, the place numbers that name rooms and
// terrain cells, and the limits of the world tables. Every subsystem that looks into a room takes its
// names from here, so one bit never gets two names.
#pragma once

#include <cstdint>

// Limits --------------------------------------------------------------------------------------------
constexpr int MAX_ROOMS = 400;
constexpr int MAX_VERTS_PER_FACE = 127;
constexpr int MAX_ROOM_CHANGES = 100;
constexpr int MAX_FACE_GROUPS = 200;
// Columns of a route table's portal-cost rows.
constexpr int MAX_PATH_PORTALS = 40;
// Rooms plus the terrain regions: every place a route can name.
constexpr int MAX_PLACES = 408;
constexpr int MAX_TERRAIN_REGIONS = 8;

// Places --------------------------------------------------------------------------------------------
// A place is a room number 0..highest_room, a terrain cell with the top bit set, or -1 for none.
using RoomNumber = int32_t;
constexpr RoomNumber ROOMNUM_CELL_BIT = static_cast<int32_t>(0x80000000u);

constexpr bool room_IsCell(RoomNumber place) {
    return place != -1 && (place & ROOMNUM_CELL_BIT) != 0;
}
constexpr int room_CellOf(RoomNumber place) {
    return place & 0x7FFFFFFF;
}
constexpr RoomNumber room_CellPlace(int cell) {
    return cell < 0 ? -1 : (cell | ROOMNUM_CELL_BIT);
}

// Room flags ----------------------------------------------------------------------------------------
enum : uint32_t {
    ROOMF_REFUEL = 0x1,
    ROOMF_DOOR = 0x2,
    ROOMF_OUTSIDE = 0x4,
    ROOMF_TEAM0_BASE = 0x8,
    ROOMF_TEAM1_BASE = 0x10,
    ROOMF_TEAM2_BASE = 0x80,
    ROOMF_TEAM3_BASE = 0x100,
    ROOMF_FOG = 0x200,
    // Written by the view: the room's mirror is in view this frame.
    ROOMF_MIRROR_VISIBLE = 0x10000,
    ROOMF_TRIANGULATE = 0x20000,
    ROOMF_STROBE = 0x40000,
    ROOMF_FLICKER = 0x80000,
    ROOMF_GROUP_MASK = 0x1F00000,
    ROOMF_GOAL = 0x2000000,
    ROOMF_KEEP_CENTRE = 0x4000000,
    ROOMF_PLACEMENT = 0x8000000,
    // Shows string 834 once when the player enters; also leaves the room off the full automap.
    ROOMF_MESSAGE = 0x10000000,
};
constexpr int ROOMF_GROUP_SHIFT = 20;

// Room change flags: what differs from the level file, for saved games and joining players.
enum : uint8_t {
    ROOMCHG_WIND = 0x01,
    ROOMCHG_FOG = 0x02,
    ROOMCHG_LIGHT = 0x08,
    ROOMCHG_TIMED = 0x10,
    ROOMCHG_TEXTURE = 0x20,
    ROOMCHG_PORTAL = 0x40,
    ROOMCHG_DAMAGE = 0x80,
};

// Face flags ----------------------------------------------------------------------------------------
enum : uint16_t {
    FACEF_LIGHTMAP = 0x1,
    FACEF_ALPHA = 0x2,
    FACEF_GLOW = 0x4,
    FACEF_TEXTURE_CHANGED = 0x8,
    FACEF_TRIGGER = 0x10,
    FACEF_TEAM_BASE = 0x20,
    FACEF_NOT_DRAWN = 0x40,
    // A destroyable texture broken, or a one-shot trigger fired.
    FACEF_DESTROYED = 0x80,
    // The face never blocks a cast and is never a portal for it.
    FACEF_PASS_THROUGH = 0x100,
    // Written by the view: drawn split into triangles.
    FACEF_TRIANGULATE = 0x200,
    // Written by the view: inside a window this frame.
    FACEF_IN_WINDOW = 0x400,
    // Left out of ray casts.
    FACEF_NO_RAY = 0x800,
    // Marked by the sphere query for every face it finds.
    FACEF_SPHERE_FOUND = 0x1000,
    // Written by the view: the specular face is not drawn this frame.
    FACEF_SPECULAR_HIDDEN = 0x2000,
    // Written by the view: faces away from the viewer this frame.
    FACEF_BACKFACE = 0x4000,
    FACEF_SCORCHED = 0x8000,
};

// Portal flags --------------------------------------------------------------------------------------
enum : uint32_t {
    PORTALF_DRAWN = 0x1,
    PORTALF_FLY_THROUGH = 0x2,
    PORTALF_SMALL = 0x4,
    PORTALF_COMBINED = 0x8,
    PORTALF_CHANGED = 0x10,
    PORTALF_BLOCKED = 0x20,
    PORTALF_BLOCK_REMOVABLE = 0x40,
};
