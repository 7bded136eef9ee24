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

// TODO: the route tables and face boxes come with the world.
void boa_RecomputeIfChanged();
void boa_RebuildRoomBoxes(int all);
// After a level is read: the face boxes and groups, told whether the level carried its own.
void boa_BuildFaceBoxes(bool boxes_missing);

// Whether room b may be seen from room a by the level's stored visibility.
// TODO: the stored visibility comes with the route tables; until then every room may see every other.
bool boa_RoomVisibleFrom(int a, int b);
