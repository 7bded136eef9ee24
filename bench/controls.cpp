// The game controls of one frame: controls_Read polls the controller and reads all 73 functions (some
// twice, by count and by held time) over the keyboard, the mouse and a joystick whose stick moves.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "platform/ffbdevice.h"

namespace {

struct ControlsSession {
    FakeFfDevice stick;
    bool ok = false;
    ControlsSession() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) return;
        mem_StartHeap();
        stick.axisOffsets = 0xE7;
        stick.rangeMin = 0;
        stick.rangeMax = 65535;
        plat_AttachDevice(&stick, 0);
        InputStartInfo info;
        info.win32Joysticks = false;
        ddio_StartInput(info);
        controls_Create();
        controls_Resume();
        FrameDuration = 0.016f;
        ok = true;
    }
    ~ControlsSession() {
        controls_Destroy();
        ddio_StopInput();
        plat_DetachDevices();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
    }
};

void BM_ControlsRead(benchmark::State &state) {
    ControlsSession session;
    if (!session.ok) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    PlayerControls pc;
    int32_t x = 0;
    for (auto _ : state) {
        session.stick.state.x = x = (x + 997) % 65536;
        session.stick.state.buttons[0] = (x & 0x100) ? 0x80 : 0;
        controls_Read(&pc);
        benchmark::DoNotOptimize(pc);
    }
}
BENCHMARK(BM_ControlsRead);

// One function read, as the game does about a hundred times a frame.
void BM_ReadFunction(benchmark::State &state) {
    ControlsSession session;
    if (!session.ok) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    ControlValue v;
    int id = 0;
    for (auto _ : state) {
        Controller->ReadFunction(ControlFunctionDefs[id].id, &v);
        benchmark::DoNotOptimize(v);
        id = id == NUM_CONTROL_FUNCTIONS - 1 ? 0 : id + 1;
    }
}
BENCHMARK(BM_ReadFunction);

} // namespace
