#include "mission/levelgoal.h"

#include "core/trace.h"

GoalBoard LevelGoals;

void GoalBoard::Tick() {
    trace_Record("GoalBoard::Tick");
}
void GoalBoard::ClearAll() {
    trace_Record("GoalBoard::ClearAll");
}
void GoalBoard::ReportEvent(int kind, int value, int handle) {
    trace_Record("GoalBoard::ReportEvent");
    last_kind = kind;
    last_value = value;
    last_handle = handle;
}
void GoalBoard::PrepareLevel() {
    trace_Record("GoalBoard::PrepareLevel");
}

// TODO: the goal records come with missions; the level reader passes over the rest of the chunk.
void GoalBoard::ReadFromFile(CFILE *) {}
