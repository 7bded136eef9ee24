// One frame's input: the pump hands the events of the frame to the input layer, the frame polls every
// device and reads the keys, the mouse and both joysticks, from the Win32-style or DirectInput-style
// joystick source (argument 1 or 0).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/ddio/input.h"
#include "core/ddio/joystick.h"
#include "core/ddio/mouse.h"
#include "core/mem/mem.h"
#include "platform/window.h"

static void BM_InputFrame(benchmark::State &state) {
    // Lets the benchmark run without a display. The 0 keeps a driver already set in the
    // environment, and the call must precede SDL's start to have an effect.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    mem_StartHeap();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    desc.naxes = 6;
    desc.nbuttons = 16;
    desc.nhats = 1;
    desc.name = "Bench Stick";
    // The virtual stick is attached before the input layer starts, so it is already there when the
    // layer comes up.
    int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick *stick = SDL_JoystickOpen(index);

    InputStartInfo info;
    info.win32Joysticks = state.range(0) != 0;
    ddio_StartInput(info);
    ddio_SetMouseArea(640, 480);

    int16_t axis = 0;
    for (auto _ : state) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = 100;
        e.motion.y = 100;
        e.motion.xrel = 3;
        SDL_PushEvent(&e);
        // The event is a union, so it is cleared to keep the mouse motion's values out of the key
        // fields.
        e = SDL_Event{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_A;
        SDL_PushEvent(&e);
        // Only the type changes, so the same key goes down and up again within one frame.
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
        // The axis moves on every frame and wraps around: after 32,700 comes -32,736.
        SDL_JoystickSetVirtualAxis(stick, 0, axis += 100);
        while (SDL_PollEvent(&e))
            plat_DispatchEvent(&e);

        ddio_PollInput();
        // Empties the key queue, so presses do not pile up from frame to frame.
        while (ddio_NextQueuedKey()) {
        }
        int x, y, dx, dy;
        benchmark::DoNotOptimize(ddio_ReadMouse(&x, &y, &dx, &dy));
        JoystickState js;
        ddio_ReadJoystickScaled(0, &js);
        ddio_ReadJoystickScaled(1, &js);
        benchmark::DoNotOptimize(js);
        benchmark::DoNotOptimize(ddio_KeyPressCount(0x1E));
    }

    // Undoes the setup in reverse: the input layer stops before the stick it reads is closed and
    // detached.
    ddio_StopInput();
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
}
BENCHMARK(BM_InputFrame)->Arg(1)->Arg(0);
