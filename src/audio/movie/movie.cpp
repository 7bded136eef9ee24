#include "audio/movie/movie.h"

#include "core/trace.h"

void movies_Setup() {
    trace_Record("movies_Setup");
}
void movies_PlayFullScreen(const char *) {
    trace_Record("movies_PlayFullScreen");
}
