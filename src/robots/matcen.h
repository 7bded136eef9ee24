// Matter centres that produce robots.
#pragma once

void matcen_RunAllFrames();
// Draws the creation effect of every matter centre; called while the main view is drawn.
void matcen_UpdateAllEffects();
// Empties the table and registers its exit clean-up.
void matcen_StaticInit();
// Destroys every matter centre.
void matcen_DeleteTable();
// Restarts every matter centre at level start.
void matcen_RestartAll();
