// In-game cinematics: a camera object takes the view along a named path or from a fixed place, the screen
// is letterboxed, a caption is shown, the controls are locked for a while, a key may skip it and a
// transition closes it; and the five canned sequences built on them.
#pragma once

#include <cstdint>

#include "core/gamestate.h"

#include "scriptapi.h"

// Start-up: clears the state, makes the black, white and ramp images and loads "ShieldBitmap.kgf";
// registers the clean-up at exit once.
void gamecine_Setup();
// Ends a running cinematic and gives back the images (at exit).
void gamecine_Shutdown();
// Level start: nothing running, nothing pending, no closing transition.
void gamecine_ResetForLevel();
// A script's request: 1 when it started (or a demo plays it back), 0 otherwise (a request that cannot run
// now is deferred and its target told of its start and end at the next frame).
uint8_t gamecine_Begin(const CinematicRequest *request, const char *caption);
// Starts a cinematic with a given camera object; 0 when nothing started.
uint8_t gamecine_Launch(const CinematicRequest *request, const char *caption, int cameraHandle);
// Keeps a copy of a request that will not run; a second one before the next frame replaces it.
void gamecine_DeferRequest(const CinematicRequest *request);
// Every frame of a running level.
void gamecine_Tick();
// Every rendered frame, after the view.
void gamecine_DrawOverlay();
// Ends a running cinematic.
void gamecine_End();
// The HUD mode the running cinematic put aside.
int gamecine_SavedHudMode();
bool gamecine_AnyKeyDown();
// A script module is about to go: a cinematic it started ends first, so that no call reaches it after.
void gamecine_ModuleGoing(int module);

// Canned sequences ------------------------------------------------------------------------------------
void gamecine_BeginCanned(const CannedCinematic *canned);
// cameraHandle -1 makes a camera object.
void gamecine_RunCanned(const CannedCinematic *canned, int cameraHandle);

// Demos -----------------------------------------------------------------------------------------------
// The payload of a started cinematic (record: a CinematicRequest, or a CannedCinematic when canned) into
// out; its length, or 0 when it does not fit.
int gamecine_WriteDemoPayload(uint8_t *out, int capacity, bool canned, const char *caption,
                              const void *record, int cameraSlot);
void gamecine_RecordToDemo(bool canned, const char *caption, const void *record, int cameraHandle);
// A cinematic recorded in a demo (its payload, length bytes) is run again, without callbacks.
void gamecine_ReplayFromDemo(const uint8_t *payload, int length);
