// Collision kinds and the collisions of objects with each other.
#pragma once

// Start-up: which kinds of objects collide with which, and how.
void collide_InitKinds();
