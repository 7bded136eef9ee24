// Visual effects: the pool of short-lived sprites, sparks and trails.
#pragma once

// Start-up: the effect pool, freed again at exit.
void viseffect_SetupPool();
// Every effect gone.
void viseffect_FreeAll();
