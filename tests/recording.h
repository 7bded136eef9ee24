// The recording back end started in place of a driver's back end, as the renderer tests draw into it.
#pragma once

#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"

// Resets the renderer, puts the recorder in the driver's place and starts it at the given size in 16 bits;
// true when it started.
inline bool UseRecorder(RecordingBackend &rec, int driver = DRIVER_OPENGL, int width = 640,
                        int height = 480) {
    renderer_Reset();
    renderer_SetBackend(driver, &rec);
    RendererSettings s{};
    s.width = width;
    s.height = height;
    s.bitDepth = 16;
    return renderer_Init(driver, nullptr, &s) == 1;
}
