// The game sequencer: one game from its start to its end, level after level.
#pragma once

#include "core/gamestate.h"

bool gameseq_Run();
void gameseq_SetLevel(int level);
// The game plays at one difficulty: a network game at its server's (the client is given it with its
// ship), otherwise at the pilot's, also when the pilot came from the command line or a network game was
// played before.
void gameseq_TakeDifficulty();
void gameseq_NewGame();
void gameseq_NextLevel();
// False when the other campaign file cannot be found (the program then goes to the main menu).
bool gameseq_SwitchCampaign();
bool gameseq_PrepareLevel();
bool gameseq_LoadLevel();
void gameseq_StartLevel();
void gameseq_EndLevel(int kind);
void gameseq_CleanUpLevel();
void gameseq_FreeLevelData();
void gameseq_ThinDetailObjects();
void gameseq_StartLevelSounds();

void gameseq_PageInLevel();
void gameseq_PageInTexture(int texture);
bool gameseq_PageInSound(int sound);
void gameseq_PageInDoor(int door);
void gameseq_PageInWeapon(int weapon);
void gameseq_PageInShip(int ship);
void gameseq_PageInGeneric(int id);

void gameseq_HandleRequest();
void gameseq_FrameBehindMenu();
