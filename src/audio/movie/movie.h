// The movie player.
#pragma once

// TODO: the movie player comes with audio and movies.
void movies_Setup();
void movies_PlayFullScreen(const char *path);
