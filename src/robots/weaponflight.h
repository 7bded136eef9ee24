// Shots in flight and at their end: homing, beams, impacts, detonation and children, and the player's
// guided and remote-detonated weapons.
#pragma once

// The player lets go the guided weapon it steers: it keeps homing by itself.
// TODO: the network message comes with the shots.
void weapon_LetGoGuided(int player);
// The player's remote weapon is detonated and forgotten.
// TODO: the detonation itself (children, explosion) comes with the shots.
void weapon_DetonateRemote(int player);
