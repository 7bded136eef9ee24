// The automap's visited rooms.
#pragma once

// TODO: the automap comes with the front end.
void automap_ClearVisited();
// Notes that the room was drawn, for the automap.
void automap_MarkVisited(int room);

#include <cstdint>

// Per room: 1 seen, 2 known from a full map.
constexpr int AUTOMAP_ROOMS = 400;
extern uint8_t AutomapRooms[AUTOMAP_ROOMS];

struct TelComState;
// TODO: the automap screen comes with the TelCom pages; until then it leaves at once.
int automap_Screen(TelComState *state);
