#include "world/room.h"

#include "core/trace.h"

// TODO: rooms and their timed changes come with the world.
void room_AdvanceTimedChanges() { trace_Record("room_AdvanceTimedChanges"); }
