// Saved games: the file and its sections, the count file, the quick save and the save and load dialogs.
// The reader is loadstate.
#pragma once

#include <cstdint>

struct CFILE;
struct Object;

constexpr int SAVEGAME_SLOTS = 8;
constexpr int SAVEGAME_VERSION = 2;
constexpr int SAVEGAME_DESC_LEN = 32;
constexpr int SAVEGAME_PICTURE_WIDTH = 160;
constexpr int SAVEGAME_PICTURE_HEIGHT = 120;
// Every object record starts with this word.
constexpr int32_t SAVEGAME_OBJECT_MARKER = 0x00BADB0B;
constexpr int SAVEGAME_MOVING_DOORS = 30;
constexpr int SAVEGAME_ROOM_ROUTE = 400;
constexpr int SAVEGAME_PLACEMENTS = 1500;

// The last slot saved to or restored from in this game; -1 none.
extern int SavegameSlot;
// How many times the running game was restored from its file; 0 for a new mission.
extern int SavegameRestoreCount;
// Saves are synced to the disk before they replace the old file (off only to measure without it).
extern bool SavegameSyncWrites;
// Called with the number of each part of the file once it is written and the file position after it, for
// the tests that cut files at their boundaries or stop a save half-way.
extern void (*savegame_SectionWritten)(int section, int position);

// "<base>/savegame/saveg00<slot>"; false when it does not fit.
bool savegame_SlotPath(int slot, char *out, int size);

// Writes a saved game over path with the description (at most 31 characters), whole or not at all: the
// file and its count file are written beside it and renamed over it. False when either cannot be written;
// the old files are then as they were.
bool savegame_WriteFile(const char *path, const char *description);

// Writes the running restore count into the count file beside path (path + ".cnt"); false when it cannot.
bool savegame_WriteCountFile(const char *path);

// The sections; each raises the file layer's error when a write fails. The demo header writes the name
// tables and the room, trigger, object, player, effect and spewer sections.
void savegame_PutPicture(CFILE *file);
void savegame_PutNameTables(CFILE *file);
void savegame_PutRooms(CFILE *file);
void savegame_PutTriggers(CFILE *file);
void savegame_PutObjects(CFILE *file);
void savegame_PutPlayer(CFILE *file);
void savegame_PutMatcens(CFILE *file);
void savegame_PutEffects(CFILE *file);
void savegame_PutSpewers(CFILE *file);
void savegame_PutObjAiBlock(CFILE *file, const Object *obj);
void savegame_PutObjBatteries(CFILE *file, const Object *obj, int count);
void savegame_PutObjExtraBlock(CFILE *file, const Object *obj);

// The save key: saves to the last slot again, or opens the save dialog.
void savegame_QuickSlotSave();
// The save dialog over the eight slot files.
void savegame_SaveScreen();
// The load dialog: true when a slot was chosen (its path is kept and the sequencer set to restore it).
bool savegame_LoadScreen();
// The load dialog's paint callback: shows the picture of the slot in focus.
void savegame_DrawSlotPicture();
// Restores the file the load dialog chose, with a message on failure.
bool savegame_LoadPicked();
// The file the load dialog chose.
extern char SavegamePickedPath[260];
