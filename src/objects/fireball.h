// The fireball and effect image table.
#pragma once

// TODO: the fireball table comes with objects and physics.
constexpr int NUM_FIREBALLS = 52;
void InitFireballs();
