// Markers dropped by players.
#pragma once

// TODO: markers come with objects and physics.
void marker_LoadModel();
// The marker's model, -1 until loaded.
extern int MarkerModel;
void marker_ResetCount();
