#include "mission/levelgoal.h"

#include "core/trace.h"

GoalBoard LevelGoals;

void GoalBoard::Tick() { trace_Record("GoalBoard::Tick"); }
