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

extern int SeqState;
