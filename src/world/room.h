// Rooms of the level.
#pragma once

// Moves every active timed room change (fog, wind) on by the elapsed part of its duration.
void room_AdvanceTimedChanges();
