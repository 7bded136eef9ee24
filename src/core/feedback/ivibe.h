// The tactile vest: an optional outside module, "ivibe_H3.dll" next to the program, that is handed
// four times per frame one fixed record of what happened to the local player. Without the module the
// notes still fill the record and nothing else happens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vestapi.h"

class Win32AppShell;
struct PlayerControls;
struct Vector3;

extern VestFrameRecord VestRecord;

// Loads the module (once, at the end of start-up).
void ivibe_Load(Win32AppShell *app);
// Exit handler: shuts the module down and closes it.
void ivibe_Unload();
bool ivibe_Loaded();
// One hand-over of the frame's record; true for the first of the frame.
void ivibe_Frame(bool firstOfFrame);

// Notes from the game code; they only change the record.
void ivibe_NoteWeapon(int value);
void ivibe_NoteControls(const PlayerControls *controls);
void ivibe_NotePlayerEvent();
void ivibe_NoteHit();
void ivibe_AddForce(const Vector3 *force);
void ivibe_AddDamage(float amount);
// The level ends: noted and handed over at once.
void ivibe_NoteLevelEnd();
