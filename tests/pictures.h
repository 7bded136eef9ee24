// What the picture tests share: an application shell that hands a back end the test's window, and pictures
// as 0x00RRGGBB pixels with a hash that pins them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/app/appshell.h"

class TestWindowShell : public AppShell {
  public:
    TestWindowShell(int width, int height) : Width(width), Height(height) {}
    void *Window = nullptr;
    int Width, Height;
    int CreateMainWindow() override { return 1; }
    WindowInfo *QueryWindowInfo(WindowInfo *info) override {
        *info = WindowInfo{0, Window, nullptr, 0, 0, Width, Height};
        return info;
    }
    int PumpMessages() override { return 0; }
    int WaitSeconds(float) override { return 0; }
    void SetIdleCallback(IdleCallback) override {}
};

// Pixels as 0x00RRGGBB; 0 is the background.
using Picture = std::vector<uint32_t>;

inline uint32_t From1555(uint16_t p) {
    auto widen = [](int v) { return static_cast<uint32_t>(v << 3 | v >> 2); };
    return widen(p >> 10 & 31) << 16 | widen(p >> 5 & 31) << 8 | widen(p & 31);
}

inline uint64_t PictureHash(const Picture &p) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t v : p)
        for (int k = 0; k < 3; k++)
            h = (h ^ (v >> (8 * k) & 0xFF)) * 0x100000001b3ull;
    return h;
}
