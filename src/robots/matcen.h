// Matter centres that produce robots.
#pragma once

void matcen_RunAllFrames();
// Draws the creation effect of every matter centre; called while the main view is drawn.
void matcen_UpdateAllEffects();
// Empties the table and registers its exit clean-up.
void matcen_StaticInit();
// Destroys every matter centre.
void matcen_DeleteTable();
struct CFILE;
constexpr int MAX_MATCENS = 60;
// One "MTCN" record: a new matter centre reads its own record in the level file's form. False when the
// table is full.
bool matcen_ReadFromLevel(CFILE *file, int version);
extern int matcen_count;
// Restarts every matter centre at level start.
void matcen_RestartAll();
// Set while a matter centre creates a robot, so that its set-up starts it in its birth animation.
// TODO: raised by the matter centres' production; until then never set.
extern bool MatcenCreatingRobot;
