// The indoor renderer and face glows.
#pragma once

#include <cstdint>

// The render details the options menu edits; each preset of the menu is one such record.
struct DetailSettings {
    float terrainDistance;
    float pixelError;
    uint8_t specularMapping;
    uint8_t dynamicLighting;
    uint8_t fastHeadlight;
    uint8_t mirrorSurfaces;
    uint8_t fog;
    uint8_t coronas;
    uint8_t procedurals;
    uint8_t powerupHalos;
    uint8_t scorchMarks;
    uint8_t weaponCoronas;
    uint8_t levelStart; // set when a level starts
    uint8_t spare;
    int objectComplexity; // 0..2
};
extern DetailSettings RenderDetail;
// Motion blur and sparkles of the object drawing.
extern bool MotionBlurOn;
extern bool SparklesOn;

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
// After a level is read: every room with a mirror face lists the faces that share its texture.
void render_BuildMirrorFaceLists();

// The mine renderer's pair buffer: (face, texture) pairs that state-limited back ends draw sorted by
// texture, so that textures change seldom. The model drawing fills it with one sub-object's faces.
struct RenderPair {
    int value;
    int key;
};
constexpr int RENDER_PAIR_BUFFER_SIZE = 8000;
extern RenderPair RenderPairs[RENDER_PAIR_BUFFER_SIZE];
// Sorts pairs by key in place; the order of pairs with equal keys is not kept.
void render_SortPairsByKey(RenderPair *pairs, int count);
