// The movie player.
#pragma once

// TODO: the movie player comes with audio and movies.
void movies_Setup();
void movies_PlayFullScreen(const char *path);
// The rectangle movies play in and the renderer driver they draw with (5: none running).
void movies_SetViewRect(int x, int y, int width, int height, int driver);
