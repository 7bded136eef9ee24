// Route tables between rooms and the rooms' face boxes.
#pragma once

// TODO: the route tables and face boxes come with the world.
void boa_RecomputeIfChanged();
void boa_RebuildRoomBoxes(int all);
