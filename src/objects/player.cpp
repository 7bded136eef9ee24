#include "objects/player.h"

#include "core/trace.h"

PlayerRecord Players[MAX_PLAYERS];
int LocalPlayer = 0;
float PlayerDeadTime = 0;

// TODO: the new life (record, ship, start position) comes with objects and physics.
void player_Revive(int slot) {
    trace_Record("player_Revive");
    Players[slot].flags &= ~(PF_DYING | PF_DEAD);
}

void player_RunFrameAll() { trace_Record("player_RunFrameAll"); }
