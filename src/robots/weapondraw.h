// Drawing weapon objects: bitmaps and clips turning or lying along their flight, models, beams, tracer lines
// and the rings of growing weapons; and the full-screen colour tint.
#pragma once

struct Object;

// The renderer's count of drawn frames, which twists the beams from frame to frame.
extern int BeamFrameCounter;

void weapon_RenderShot(Object *weapon);
void weapon_RenderBeam(Object *beam);
void weapon_RenderTracerLine(Object *weapon);
void weapon_RenderGrowthExtras(Object *weapon);
void weapon_RenderSpriteRing(Object *weapon);
void weapon_RenderGlowRing(Object *weapon);
// A quad over the whole screen in the colour at constant alpha; each value 0..1.
void weapon_DrawScreenTint(float red, float green, float blue, float alpha);
