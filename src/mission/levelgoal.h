// Level goals.
#pragma once

// TODO: the goals and their items come with missions and scripting.
class GoalBoard {
  public:
    void Tick();
};

extern GoalBoard LevelGoals;
