#include "mission/levelgoal.h"

#include "core/trace.h"

GoalBoard LevelGoals;

void GoalBoard::Tick() {
    trace_Record("GoalBoard::Tick");
}
void GoalBoard::ClearAll() {
    trace_Record("GoalBoard::ClearAll");
}
void GoalBoard::ReportEvent(int, int, int) {
    trace_Record("GoalBoard::ReportEvent");
}
void GoalBoard::PrepareLevel() {
    trace_Record("GoalBoard::PrepareLevel");
}

// TODO: the goal records come with missions; the level reader passes over the rest of the chunk.
void GoalBoard::ReadFromFile(CFILE *) {}
