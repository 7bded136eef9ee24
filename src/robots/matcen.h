// Matter centres that produce robots.
#pragma once

void matcen_RunAllFrames();
// Draws the creation effect of every matter centre; called while the main view is drawn.
void matcen_UpdateAllEffects();
