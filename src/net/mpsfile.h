// Multiplayer settings files (".mps"): a network game's settings saved under a name, one setting a line,
// a key, a tab and a value.
#pragma once

// 1 when written, 0 when the file cannot be opened. Takes the values from the game record, the powerup
// definitions and the ship permissions.
int multiui_WriteSettingsFile(const char *path);
// 1 when read, 0 when the file cannot be opened. Puts the values back; settings absent from the file keep
// theirs, and a ban is never lifted.
int multiui_ReadSettingsFile(const char *path);
