// The TelCom's automap: a free-flying view of the rooms of the level the player has been in, drawn on the
// main monitor with the rooms' light maps as vertex colours, the openings to rooms not yet entered pulsing
// grey, the ship blinking, other players as glows and the player's markers as pulsing discs. The game
// keeps one visited byte per room; the automap reads them.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "graphics/3d/viewpoint.h"

// Per room: 0 never entered, 1 entered, 2 revealed by the full-map power-up (not drawn here).
constexpr int AUTOMAP_ROOMS = 400;
extern uint8_t AutomapRooms[AUTOMAP_ROOMS];
enum : uint8_t { AUTOMAP_VISITED = 1, AUTOMAP_REVEALED = 2 };

// A room with more vertices than the scratch holds is left out.
constexpr int AUTOMAP_MAX_POINTS = 10000;
// Face detail bytes.
enum : uint8_t { AUTOMAP_FACE_NORMAL, AUTOMAP_FACE_SMALL, AUTOMAP_FACE_TINY };

struct AutomapView {
    Vector3 position;
    Matrix3 orientation;
    // 1/65536 turns, kept in 0..65536.
    float pitch, heading;
};

extern AutomapView AutomapCamera;
// The rooms listed this frame, in drawing order, and a listed byte per room.
extern int16_t AutomapListed[AUTOMAP_ROOMS];
extern int AutomapListedCount;
extern uint8_t AutomapListedFlags[AUTOMAP_ROOMS];
// Per room in use a byte per face, made at the screen's start; null otherwise.
extern uint8_t *AutomapRoomDetail[AUTOMAP_ROOMS];
extern ViewPoint *AutomapPoints;
// The ship's model, -1 when not loaded.
extern int AutomapShipModel;
// The five-bit colour channels as 0..1.
extern float AutomapRedTable[32], AutomapGreenTable[32], AutomapBlueTable[32];
// The selected marker's id when a marker of that number was drawn this frame, else -1.
extern int AutomapSelectedMarkerId;

// A new level: nothing visited.
void automap_ClearVisited();
// The player entered the room.
void automap_MarkVisited(int room);
// The full-map power-up: a room not yet entered becomes known, though not drawn.
void automap_MarkRevealed(int room);

struct TelComState;
int automap_Screen(TelComState *state);
void automap_DrawScreen();
void automap_ResetView();
void automap_MoveView();
void automap_ComputeRoomDetail();
void automap_FreeRoomDetail();
void automap_CollectRooms(int currentRoom);
bool automap_RoomVisible(int room, float *depth);
void automap_DrawRoom(int room);
void automap_DrawTerrain();
void automap_DrawPlayersAndMarkers();
void automap_DrawLegend();
// The point scratch of the screen; false when it cannot be had.
bool automap_AllocPoints();
void automap_FreePoints();
// Back to the state before any visit (tests).
void automap_Reset();
