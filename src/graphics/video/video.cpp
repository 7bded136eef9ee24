#include "graphics/video/video.h"

#include "core/trace.h"

// TODO: display modes and the screen surface come with the display library.
bool video_Init(void *, const char *) {
    trace_Record("video_Init");
    return true;
}
void video_Close() { trace_Record("video_Close"); }
