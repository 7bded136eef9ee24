// The game sequencer.
#pragma once

enum SeqStateValue : int {
    SEQ_NONE = 0,
    SEQ_NEW_GAME = 1,
    SEQ_NEXT_LEVEL = 2,
    SEQ_START_LEVEL = 3,
    SEQ_LEVEL_RUNNING = 4,
    SEQ_RESTORE_GAME = 5,
    SEQ_LEVEL_DONE = 6,
    SEQ_RESTART_LEVEL = 7,
    SEQ_WARP_LEVEL = 8,
    SEQ_PLAY_DEMO = 9,
    SEQ_TIME_TEST = 10,
};

// Requests posted during a level and served by the sequencer; 0 is none.
enum GameRequestValue : int {
    GAMEREQ_NONE = 0,
    GAMEREQ_OPTIONS = 1,
    GAMEREQ_PAUSE = 2,
    GAMEREQ_GAUGES = 3,
    GAMEREQ_GUIDEBOT = 4,
    GAMEREQ_TELCOM = 5,
    GAMEREQ_QUIT = 8,
    GAMEREQ_SAVE = 10,
    GAMEREQ_LOAD = 11,
    GAMEREQ_RECORD_DEMO = 12,
    GAMEREQ_LEAVE = 14,
};

extern int SeqState;
extern int SeqStatePrevious;
extern int GameRequest;

// Page-in progress: what the loaders read while a level is prepared (the bitmap, sound and model loaders
// add to them).
// TODO: the level preparation resets them and shows the file count on the loading screen.
extern int PagedInBytes;
extern int PagedInFiles;
