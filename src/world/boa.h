// Route tables between rooms and the rooms' face boxes.
#pragma once

#include <cstdint>

#include "world/roomflags.h"

struct Object;

using RouteEntry = uint16_t;

struct RegionLink {
    int32_t room;
    int32_t portal;
};

struct RouteTableRecord {
    RouteEntry routes[MAX_PLACES][MAX_PLACES];
    float portal_costs[MAX_PLACES][MAX_PATH_PORTALS];
    RegionLink region_links[MAX_TERRAIN_REGIONS][MAX_PATH_PORTALS];
    int32_t region_link_count[MAX_TERRAIN_REGIONS];
    int32_t tables_checksum;
    int32_t vis_checksum;
    bool vis_valid;
    int32_t boxes_checksum;
    bool building;
    int32_t component_count;
    int32_t region_count;
};

extern RouteTableRecord RouteTable;
// Per room, the checksum its face boxes and groups were built for; 0 = none.
extern int32_t RoomBoxChecksums[MAX_ROOMS];

// Rebuilds the route tables, portal costs, components, regions, small-portal flags and centres when the
// level's checksum differs from the one they were built for, or when stored tables failed their check.
void boa_RecomputeIfChanged();
// Tells the next boa_RecomputeIfChanged what the reader stored: the highest place of the tables read, -1
// for none (they are then rebuilt), or BOA_TABLES_CHECKED for nothing to check.
constexpr int BOA_TABLES_CHECKED = -1000;
void boa_StoredTablesRead(int highest);
// The face boxes, central boxes and face groups of every room whose geometry changed since they were
// built (all of them when the level checksum differs or force is set), then the room boxes and the
// bounds of every object.
void boa_RebuildRoomBoxes(int force);
// The checksum of the level's geometry and terrain heights, and of one room (0 for a room not in use).
int32_t boa_LevelChecksum();
int32_t boa_RoomChecksum(int room);

// Route entries: the next place in bits 0-9 and the route's facts above.
constexpr RouteEntry ROUTE_NEXT_MASK = 0x3FF;
constexpr RouteEntry ROUTE_VISIBLE = 0x400;
constexpr RouteEntry ROUTE_HEARING = 0x800;
constexpr RouteEntry ROUTE_DOOR = 0x4000;
constexpr RouteEntry ROUTE_SMALL_PORTAL = 0x8000;
// Walks along the table stop after this many steps: a damaged table's cycle cannot hang them.
constexpr int MAX_ROUTE_STEPS = MAX_PLACES;

// Places: rooms 0..highest_room, then terrain regions highest_room + 1 + r; a terrain cell folds into its
// region's place and -1 stays -1. The place meaning no route is highest_room + 9.
int boa_PlaceOf(RoomNumber place);
int boa_NoRoute();

// Whether the portal of the place (for a region: its link) may be passed: by the rules the tables are
// built with while RouteTable.building is set, else by the run-time rules.
bool boa_CanPassPortal(RoomNumber place, int portal, bool allow_small, bool refuse_small_while_building);
// The first passable portal (or region link) of from that leads to to; -1 when none.
int boa_PortalLeadingTo(RoomNumber from, RoomNumber to, bool allow_small, bool refuse_small_while_building);
// Whether the room is a door room whose door stops the mover (null: only a locked, closed door does).
bool boa_DoorRoomBlocks(const Object *mover, int room);

// The next place from a toward b; 0 for -1 or a room not in use; boa_NoRoute() when there is no route.
int boa_NextRoomOnRoute(RoomNumber a, RoomNumber b);
bool boa_RoomInHearingRange(RoomNumber a, RoomNumber b);
bool boa_RouteHasDoor(RoomNumber a, RoomNumber b);
// Whether room b may be seen from room a by the level's stored visibility; every room may see every
// other while the stored visibility does not hold for the level.
bool boa_RoomVisibleFrom(RoomNumber a, RoomNumber b);
// The summed costs of the portals by which the places strictly between the two are entered and left;
// false without a route or, with max_length above 0, when it is longer. hops, when given, counts the steps.
bool boa_RouteLength(RoomNumber from, RoomNumber to, int max_length, float *length, int *hops);
