// Markers dropped by players: a small object left at the ship with a short typed message.
#pragma once

#include <cstdint>

constexpr int MAX_MARKER_MESSAGES = 64;
constexpr int MARKER_MESSAGE_LENGTH = 40;
// Markers a player keeps in a level outside network games.
constexpr int MAX_PLAYER_MARKERS = 8;

// The marker's model ("marker.kof"), -1 until loaded.
extern int marker_model;
// Entry i is the message of the marker object with id i.
extern char MarkerMessages[MAX_MARKER_MESSAGES][MARKER_MESSAGE_LENGTH];
// 0 while the HUD message line types a chat message, 1 while it types a marker's.
extern int32_t marker_input_mode;

void marker_LoadModel();
// At a level start: the message line types chat again.
void marker_ResetInputMode();
// Drops a marker for the local player at its ship, replacing its oldest once it has eight; in a network
// game the server is asked. Texts longer than 39 characters are cut.
void marker_Place(const char *text);
