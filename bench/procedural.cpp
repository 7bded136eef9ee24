// Textures at draw time: one fire and one water update of a 128-texel procedural texture (each to stay
// well inside a frame), and the choice of an animated texture's current frame, which drawing asks for
// every face.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "gamedata/procedural.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/bitmain.h"

namespace {

// The benchmark library may call a benchmark function several times, so the static flag lets the
// set-up run once per process. Later calls share the same heap and tables, which is why each
// benchmark frees the slots it took.
void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    // The heap's own release at exit is not this program's to run.
    exit_Reset();
    mem_StartHeap();
    angle_InitTables();
    rnd_Seed(1);
    bitmap_InitLibrary();
    gametexture_Init();
    vclip_Init();
}

// Makes a procedural texture with the given elements and returns its slot, which the caller must
// free. The element array is allocated for exactly elements.size() entries before the raw copy
// fills it.
int Procedural(uint32_t flags, const std::vector<ProcElement> &elements) {
    int t = gametexture_AllocSlot();
    GameTextures[t].flags = TF_PROCEDURAL | flags;
    gametexture_CreateProcedural(t);
    gametexture_AllocProcElements(t, static_cast<int>(elements.size()));
    std::memcpy(GameTextures[t].procedural->elements, elements.data(), elements.size() * sizeof(ProcElement));
    return t;
}

void BM_FireUpdate(benchmark::State &state) {
    Start();
    int t = Procedural(0, {{1, 0, 2, 0, 0, 20, 100, 100, 20},
                           {4, 0, 100, 0, 0, 30, 120, 0, 0},
                           {5, 0, 50, 0, 0, 90, 100, 0, 0},
                           {6, 0, 128, 0, 20, 64, 40, 0, 0},
                           {10, 0, 0, 0, 0, 20, 90, 0, 0}});
    for (auto _ : state) {
        proc_UpdateTexture(t);
        // Moves the frame count on, so that each update runs under a new frame number.
        FrameCount++;
    }
    gametexture_FreeSlot(t);
}
BENCHMARK(BM_FireUpdate)->Unit(benchmark::kMicrosecond);

void BM_WaterUpdate(benchmark::State &state) {
    Start();
    int t =
        Procedural(TF_WATER_PROCEDURAL, {{3, 0, 20, 0, 15, 64, 64, 0, 0}, {2, 7, 80, 0, 9, 90, 40, 0, 0}});
    int image = bitmap_Create(128, 128, 0);
    // The cast keeps the low 16 bits and the top bit is then set: i = 2000 gives 74,000, cut to
    // 0x2110, stored as 0xA110.
    for (int i = 0; i < 128 * 128; i++)
        bitmap_Pixels(image)[i] = static_cast<uint16_t>(0x8000 | (i * 37));
    GameTextures[t].image = image;
    // The argument, 0 or 1, goes straight into the light field, so the two runs time the update
    // under each setting.
    GameTextures[t].procedural->light = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        proc_UpdateTexture(t);
        FrameCount++;
    }
    // The texture is freed before the bitmap, so no live slot refers to a released image.
    gametexture_FreeSlot(t);
    bitmap_Release(image);
}
BENCHMARK(BM_WaterUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AnimatedCurrentBitmap(benchmark::State &state) {
    Start();
    int clip = vclip_AllocSlot();
    for (int f = 0; f < 8; f++)
        GameVClips[clip].frames[f] = static_cast<int16_t>(bitmap_Create(8, 8, 0));
    GameVClips[clip].num_frames = 8;
    // The frames were created here in memory, so the clip is marked as loaded.
    GameVClips[clip].flags &= ~VCF_NOT_LOADED;
    int t = gametexture_AllocSlot();
    GameTextures[t].flags = TF_ANIMATED | TF_PING_PONG;
    // For an animated texture the image field holds the clip's index, not a bitmap handle.
    GameTextures[t].image = clip;
    float clock = 0;
    for (auto _ : state) {
        GameClock = clock;
        // Advancing the clock by 0.01 each time makes the lookup move through the frames instead
        // of repeating one.
        clock += 0.01f;
        benchmark::DoNotOptimize(gametexture_CurrentBitmap(t, 0, false));
    }
    gametexture_FreeSlot(t);
    vclip_Release(clip);
}
BENCHMARK(BM_AnimatedCurrentBitmap);

} // namespace
