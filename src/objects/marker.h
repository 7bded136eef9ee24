// Markers dropped by players.
#pragma once

// TODO: markers come with objects and physics.
void marker_LoadModel();
void marker_ResetCount();
