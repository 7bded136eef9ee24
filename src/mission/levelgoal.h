// Level goals.
#pragma once

// TODO: the goals and their items come with missions and scripting.
class GoalBoard {
  public:
    void Tick();
    void ClearAll();
    // Binds the goals to the level's objects.
    void PrepareLevel();
};

extern GoalBoard LevelGoals;
