#include "robots/weaponflight.h"

#include "core/trace.h"
#include "objects/object.h"
#include "objects/player.h"

void weapon_LetGoGuided(int player) {
    trace_Record("weapon_LetGoGuided");
    if (player < 0 || player >= MAX_PLAYERS) return;
    PlayerRecord &p = Players[player];
    if (!p.guided_weapon) return;
    p.guided_weapon->phys.flags &= ~PHYS_GUIDED;
    p.guided_weapon = nullptr;
}

void weapon_DetonateRemote(int player) {
    trace_Record("weapon_DetonateRemote");
    if (player < 0 || player >= MAX_PLAYERS) return;
    PlayerRecord &p = Players[player];
    if (!p.remote_weapon) return;
    p.remote_weapon->flags |= OF_DEAD;
    p.remote_weapon = nullptr;
}
