// Level goals.
#pragma once

// TODO: the goals and their items come with missions and scripting.
class GoalBoard {
  public:
    void Tick();
    void ClearAll();
    // Binds the goals to the level's objects.
    void PrepareLevel();
    // Something a goal may wait for happened: a kind, a value and the object handle or room it concerns.
    void ReportEvent(int kind, int value, int handle);
    // Reads the level's "LVLG" chunk.
    void ReadFromFile(struct CFILE *file);

    // The last event told, until the goals keep their own record of what happened.
    int last_kind = 0, last_value = 0, last_handle = 0;
};

extern GoalBoard LevelGoals;
