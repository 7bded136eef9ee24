// The AI frame: one think of one robot, from the object pass.
#pragma once

struct Object;

// One frame of a robot's AI (control types 1 and 19).
void ai_UpdateRobot(Object *obj);
void ai_SenseSurroundings(Object *robot);
void ai_DecideToFlee(Object *robot);
