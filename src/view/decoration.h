// Object decorations: what is drawn or thrown around a model object after it is drawn. Powerups pulse and
// sparkle; player ships show their shield hits, orbiting spheres, names, typing and invulnerability; damaged
// or electrified models throw sparks.
#pragma once

struct Object;

// The decorations of the object's kind, in their order; after its model is drawn.
void render_DecorateObject(Object *obj);

void render_PowerupHalo(Object *obj);
void render_PowerupSparkles(Object *obj);
void render_ShieldHitGlow(Object *obj);
void render_PlayerOrbs(Object *obj);
void render_PlayerName(Object *obj);
void render_TypingIndicator(Object *obj);
void render_InvulnerabilityFlash(Object *obj);
void render_DamageSparks(Object *obj);
void render_ElectricSparks(Object *obj);

// Forgets the textures looked up by name (a level's textures are loaded afresh).
void render_ResetDecorations();
