// Route tables between rooms and the rooms' face boxes.
#pragma once

#include <cstdint>

#include "world/roomflags.h"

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

// TODO: the route tables come with the routes.
void boa_RecomputeIfChanged();
// The face boxes, central boxes and face groups of every room whose geometry changed since they were
// built (all of them when the level checksum differs or force is set), then the room boxes and the
// bounds of every object.
void boa_RebuildRoomBoxes(int force);
// The checksum of the level's geometry and terrain heights, and of one room (0 for a room not in use).
int32_t boa_LevelChecksum();
int32_t boa_RoomChecksum(int room);

// Whether room b may be seen from room a by the level's stored visibility.
// TODO: the stored visibility comes with the route tables; until then every room may see every other.
bool boa_RoomVisibleFrom(int a, int b);
// The summed portal costs from one room to another along the stored route table; false without a route.
// TODO: the stored table comes with the routes; until then every pair of rooms in use has a route of cost 0.
bool boa_RouteLength(int from, int to, int flags, float *cost, int *hops);
