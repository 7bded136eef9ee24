// The indoor renderer and face glows.
#pragma once

// The main view follows the local player's guided weapon unless this is set.
extern bool GuidedViewOff;
// Rooms drawn in the current view.
extern int RenderRoomCount;
// Set while the main view is being drawn.
extern bool RenderingMainView;

void render_BeginGlowFrame();
void render_FadeGlows();
// Draws the mine from a viewer room; the flag is true when a viewer exists and is not a robot.
void render_DrawMineFromRoom(int room, bool viewerNotRobot);
// Clears every face glow at level start.
void render_ResetGlows();
