#include "objects/player.h"

#include "core/trace.h"
#include "objects/ship.h"

PlayerRecord Players[MAX_PLAYERS];
int LocalPlayer = 0;
float PlayerDeadTime = 0;
int ChaseCamera = -1;

// TODO: the new life (record, ship, start position) comes with objects and physics.
void player_Revive(int slot) {
    trace_Record("player_Revive");
    Players[slot].flags &= ~(PF_DYING | PF_DEAD);
}

void player_RunFrameAll() {
    trace_Record("player_RunFrameAll");
}

// TODO: the player work below comes with objects and physics; these do the least the sequencer needs.
void player_SetupTable() {
    trace_Record("player_SetupTable");
    for (PlayerRecord &p : Players)
        p.ship_permissions = 1;
}
void player_ResetState(int) {
    trace_Record("player_ResetState");
}
void player_ResetWeapons(int) {
    trace_Record("player_ResetWeapons");
}
void player_ResetShip(int, int) {
    trace_Record("player_ResetShip");
}
void player_ClearCounters(int) {
    trace_Record("player_ClearCounters");
}
void player_StopSounds(int) {
    trace_Record("player_StopSounds");
}
void player_SetShipModel(int slot, int ship) {
    trace_Record("player_SetShipModel");
    Players[slot].ship_index = ship;
}
bool player_IsShipAllowed(int slot, const char *shipName) {
    int ship = ship_IndexByName(shipName);
    return ship >= 0 && (Players[slot].ship_permissions & (1u << ship));
}
void player_RemoveOtherPlayers() {
    trace_Record("player_RemoveOtherPlayers");
}
void player_ResetPlacements() {
    trace_Record("player_ResetPlacements");
}
void player_CollectPlacementPoints() {
    trace_Record("player_CollectPlacementPoints");
}

void player_ConvertEnergy(int) {
    trace_Record("player_ConvertEnergy");
}
