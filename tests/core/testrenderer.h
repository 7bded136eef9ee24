// The renderer that tests of the game's start-up, sequencer and window run on: a recording back end in
// the OpenGL driver's place, answering as a 640 x 480 screen, so that they need no display.
#pragma once

#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"

inline void UseRecordingRenderer() {
    struct ScreenRecorder : RecordingBackend {
        void GetState(RendererState *state) override {
            RecordingBackend::GetState(state);
            state->screen_width = 640;
            state->screen_height = 480;
        }
    };
    static ScreenRecorder backend;
    backend.Clear();
    renderer_SetBackend(DRIVER_OPENGL, &backend);
    PreferredRenderer = DRIVER_OPENGL;
}
