// The table manager: the table files that hold the game data.
#pragma once

// TODO: the table files and their pages come with game data.
bool manage_Init();
bool manage_LoadTables();
void manage_ReadAddonPages();
void manage_UnloadAddonTables();
