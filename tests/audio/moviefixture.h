// What the movie tests share: a movie in memory, a clock that moves only when slept on, a sound device
// whose play cursor the test moves, and the frames the library showed.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/movie/mvelib.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "writers/mvewriter.h"

namespace movietest {

struct MemFile {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

inline bool ReadMem(void *file, void *destination, uint32_t count) {
    auto *f = static_cast<MemFile *>(file);
    if (f->bytes.size() - f->pos < count) return false;
    std::memcpy(destination, f->bytes.data() + f->pos, count);
    f->pos += count;
    return true;
}

inline int64_t NowMs = 0;
inline const TimerSource Clock = {
    [](int64_t *) { return false; },
    [] { return int64_t(0); },
    [] { return static_cast<uint32_t>(NowMs); },
    [] { return uint32_t(1); },
    [](uint32_t ms) { NowMs += ms; },
};

class FakeBuffer : public MveSoundBuffer {
  public:
    FakeBuffer(uint32_t bytes, std::vector<uint8_t> *sink) : data(bytes, 0), written(*sink) {}
    uint32_t Size() override { return static_cast<uint32_t>(data.size()); }
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t **p1, uint32_t *b1, uint8_t **p2,
              uint32_t *b2) override {
        if (offset >= data.size() || bytes > data.size()) return false;
        *p1 = data.data() + offset;
        *b1 = std::min<uint32_t>(bytes, Size() - offset);
        *p2 = data.data();
        *b2 = bytes - *b1;
        locked = {offset, bytes};
        return true;
    }
    void Unlock() override {
        for (uint32_t i = 0; i < locked.second; i++)
            written.push_back(data[(locked.first + i) % data.size()]);
    }
    bool Status(bool *isPlaying, uint32_t *cursor) override {
        *isPlaying = playing;
        *cursor = play;
        return true;
    }
    bool SetPosition(uint32_t byte) override {
        play = byte;
        return true;
    }
    bool PlayLooping() override {
        playing = true;
        return true;
    }
    bool Stop() override {
        playing = false;
        return true;
    }
    std::vector<uint8_t> data;
    std::vector<uint8_t> &written; // every byte written, in order (kept by the device)
    std::pair<uint32_t, uint32_t> locked{0, 0};
    bool playing = false;
    uint32_t play = 0;
};

class FakeDevice : public MveSoundDevice {
  public:
    MveSoundBuffer *CreateBuffer(uint32_t bytes, int ch, int b, int r) override {
        last = new FakeBuffer(bytes, &written);
        channels = ch;
        bits = b;
        rate = r;
        made++;
        return last;
    }
    FakeBuffer *last = nullptr; // gone once the movie is finished
    std::vector<uint8_t> written;
    int channels = 0, bits = 0, rate = 0, made = 0;
};

struct Shown {
    std::vector<uint8_t> pixels; // the whole surface, row by row
    int pitch, height, screenLeft, screenTop;
    bool trueColour;
};
inline std::vector<Shown> Frames;
inline std::vector<std::vector<uint8_t>> Palettes; // the palette after each callback
inline std::vector<std::pair<int, int>> PaletteCalls;

inline void CaptureShow(MveSurface *s, int pitch, int height, int, int, int, int, int left, int top,
                        bool tc) {
    Frames.push_back({std::vector<uint8_t>(s->pixels, s->pixels + static_cast<size_t>(pitch) * height), pitch,
                      height, left, top, tc});
}
inline void CapturePalette(const uint8_t *palette, int first, int count) {
    PaletteCalls.emplace_back(first, count);
    Palettes.emplace_back(palette, palette + 768);
}

class MovieLib : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        mvelib_Reset();
        NowMs = 1000;
        timer_Reset();
        timer_SetSource(&Clock);
        timer_Start(false);
        Frames.clear();
        Palettes.clear();
        PaletteCalls.clear();
        screen = mvesurf_Create(640, 480, 16);
        mvelib_SetMemoryHooks([](size_t n) { return std::malloc(n); }, [](void *p) { std::free(p); });
        UseCaptures();
    }
    // The memory file, the capturing show, palette and sound devices and a 640 x 480 screen: what
    // mvelib_Reset forgets.
    void UseCaptures() {
        mvelib_SetReadHook(ReadMem);
        mvelib_SetShowHook(CaptureShow);
        mvelib_UseDrawDevice(CapturePalette);
        mvelib_SetDrawObject(this);
        mvelib_SetScreenSurface(screen);
        mvelib_UseSoundDevice(&device);
        mvelib_SetScreenLayout(640, 480, 480, 0, 0, 0, 0, 0, false);
    }
    void TearDown() override {
        mvelib_Reset();
        mvesurf_Free(screen);
        timer_SetSource(nullptr);
        timer_Reset();
    }
    // Begins the movie; its result.
    int Begin(const h3writers::MveWriter &w, int track = 0) {
        file.bytes = w.Build();
        file.pos = 0;
        return mvelib_BeginMovie(&file, -1, -1, track);
    }
    // Steps to the end; the last result, the frames shown on the way in steps.
    int PlayAll(int *steps = nullptr, int limit = 10000) {
        int r = 0, n = 0;
        while (n < limit && (r = mvelib_StepMovie()) == 0)
            n++;
        if (steps) *steps = n;
        return r;
    }
    MemFile file;
    FakeDevice device;
    MveSurface *screen = nullptr;
};

} // namespace movietest
