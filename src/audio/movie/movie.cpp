#include "audio/movie/movie.h"

#include "core/trace.h"

void movies_Setup() {
    trace_Record("movies_Setup");
}
// TODO: the movie rectangle takes effect with the movie player.
void movies_SetViewRect(int, int, int, int, int) {}
void movies_PlayFullScreen(const char *) {
    trace_Record("movies_PlayFullScreen");
}
