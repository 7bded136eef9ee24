// The automap's visited rooms.
#pragma once

// TODO: the automap comes with the front end.
void automap_ClearVisited();
// Notes that the room was drawn, for the automap.
void automap_MarkVisited(int room);
