// The automap's visited rooms.
#pragma once

// TODO: the automap comes with the front end.
void automap_ClearVisited();
