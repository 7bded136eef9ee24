#include "core/gamesequence.h"

// TODO: the sequencer's machine comes with the game sequencer.
int SeqState = SEQ_NONE;
int SeqStatePrevious = SEQ_NONE;
int GameRequest = GAMEREQ_NONE;
int PagedInBytes = 0;
int PagedInFiles = 0;
