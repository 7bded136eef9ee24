#include "core/gamesequence.h"

// TODO: the sequencer's machine comes with the game sequencer.
int SeqState = SEQ_NONE;
