// The game sequencer: one game from its start to its end, level after level.
#pragma once

enum SeqStateValue : int {
    SEQ_NONE = 0,
    SEQ_NEW_GAME = 1,
    SEQ_NEXT_LEVEL = 2,
    SEQ_START_LEVEL = 3,
    SEQ_PLAYING = 4,
    SEQ_RESTORE_GAME = 5,
    SEQ_LEVEL_DONE = 6,
    SEQ_LEVEL_RESTART = 7,
    SEQ_LEVEL_WARP = 8,
    SEQ_PLAY_DEMO = 9,
    SEQ_TIME_TEST = 10,
};

// Requests posted during a level, served at the next turn of SEQ_PLAYING.
enum GameRequestValue : int {
    GAMEREQ_NONE = 0,
    GAMEREQ_OPTIONS = 1,
    GAMEREQ_PAUSE = 2,
    GAMEREQ_GAUGES = 3,
    GAMEREQ_GUIDEBOT = 4,
    GAMEREQ_TELCOM = 5,
    GAMEREQ_AUTOMAP = 6,
    GAMEREQ_CARGO = 7,
    GAMEREQ_QUIT = 8,
    GAMEREQ_MODULE_MENU = 9,
    GAMEREQ_SAVE = 10,
    GAMEREQ_LOAD = 11,
    GAMEREQ_RECORD_DEMO = 12,
    GAMEREQ_DEMO_END = 13,
    GAMEREQ_LEAVE = 14,
    GAMEREQ_WARP = 15,
    GAMEREQ_DEBUG_GRAPHS = 16,
};

// Kinds of level end.
enum : int { LEVEL_END_WARP = -1, LEVEL_END_RESTART = 0, LEVEL_END_DONE = 1 };

extern int SeqState;
// The local player's shields and energy at the end of the last level; -1 none.
extern float LevelEndCarryOver[2];
// The state of the last turn.
extern int SeqStatePrevious;
extern int GameRequest;

// Page-in progress: what the loaders read while a level is prepared (the bitmap, sound and model loaders
// add to them).
extern int PagedInBytes;
extern int PagedInFiles;
extern bool LevelRunning;
extern int WarpTarget;
// The level's item total (set by the level reader), against which PagedInFiles gives the loading
// screen's fraction.
extern int LevelItemTotal;
// Whether the renderer could bump-map when the level started.
extern bool LevelCanBumpMap;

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
