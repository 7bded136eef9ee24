// Scorch marks on walls.
#pragma once

// TODO: scorch marks come with the game view.
void scorch_Reset();
