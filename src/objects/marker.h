// Markers dropped by players.
#pragma once

// TODO: markers come with objects and physics.
void marker_LoadModel();
// The marker's model, -1 until loaded.
extern int MarkerModel;
// The texts of the markers, by marker id.
// TODO: the markers' texts are written with markers; until then they stay empty.
constexpr int MAX_MARKER_MESSAGES = 64;
constexpr int MARKER_MESSAGE_LENGTH = 40;
extern char MarkerMessages[MAX_MARKER_MESSAGES][MARKER_MESSAGE_LENGTH];
void marker_ResetCount();
