// A window of every gadget, unfocused (drawn before any input) and focused (after the first input frame):
// the recorded calls match their goldens, and the software rasterizer's pictures are pinned by hashes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "showcase.h"
#include "uiharness.h"

namespace {

// Builds and shows the showcase on top of the harness, whose recorder serves the call logs; the
// picture test swaps in the software renderer. Show is disposed of before the harness shuts the UI
// down.
class UiPicture : public UiHarness {
  protected:
    Showcase Show;
    void SetUp() override {
        UiHarness::SetUp();
        Show.Build(Font);
        Show.Window.Display();
    }
    void TearDown() override {
        Show.Dispose();
        UiHarness::TearDown();
    }

    // The calls as text, one a line, the points of polygons with them.
    std::string Log() const {
        // The stream prints numbers with its default six significant digits, so smaller
        // differences do not reach the log.
        std::ostringstream out;
        for (const RecordedCall &c : Rec.Calls) {
            out << c.op;
            for (double a : c.args)
                out << ' ' << a;
            for (const ViewPoint &p : c.points)
                out << " (" << p.sx << ',' << p.sy << ' ' << p.u << ',' << p.v << ')';
            out << '\n';
        }
        return out.str();
    }

    // Compares with the golden; H3_WRITE_GOLDENS=1 writes it instead.
    void ExpectGolden(const std::string &name, const std::string &log) {
        std::string path = std::string(H3_TEST_SOURCE_DIR) + "/goldens/" + name;
        // Writing returns before any comparison, so a run with the variable set does not check the
        // logs.
        if (std::getenv("H3_WRITE_GOLDENS")) {
            std::ofstream(path) << log;
            return;
        }
        std::ifstream in(path);
        // A missing golden ends only this call; the caller still goes on to its next log.
        ASSERT_TRUE(in) << path;
        std::stringstream golden;
        golden << in.rdbuf();
        std::string want = golden.str();
        if (want == log) return;
        std::istringstream a(want), b(log);
        std::string la, lb;
        int line = 1;
        // Stops at the first differing line, or where either log runs out, so for a log that is
        // merely longer the number is one past the last common line.
        while (std::getline(a, la) && std::getline(b, lb) && la == lb)
            line++;
        ADD_FAILURE() << name << " differs first at line " << line << ":\n  golden: " << la
                      << "\n  drawn:  " << lb;
    }

    uint64_t SoftwareHash() {
        uint16_t *pixels = nullptr;
        int pitch = 0;
        video_LockScreen(&pixels, &pitch);
        // The variable is a path prefix. The counter lasts for the whole process, so the unfocused
        // picture gets 0 and the focused one 1.
        if (const char *shot = std::getenv("H3_UI_SHOT")) {
            static int n = 0;
            std::ofstream out(std::string(shot) + std::to_string(n++) + ".ppm", std::ios::binary);
            out << "P6 640 480 255\n";
            for (int i = 0; i < 640 * 480; i++) {
                // The pitch is in bytes and a pixel takes two, hence the halving.
                uint16_t p = pixels[(i / 640) * (pitch / 2) + i % 640];
                // Five bits a channel, red on top, moved up to eight: a full 31 becomes 248.
                char rgb[3] = {static_cast<char>((p >> 10 & 31) << 3), static_cast<char>((p >> 5 & 31) << 3),
                               static_cast<char>((p & 31) << 3)};
                out.write(rgb, 3);
            }
        }
        // 64-bit FNV-1a over the visible 640 by 480 pixels, row by row, so padding at the end of a
        // row does not count. Each pixel goes in low byte first, whatever the machine's byte
        // order.
        uint64_t h = 0xcbf29ce484222325ull;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                uint16_t p = pixels[y * (pitch / 2) + x];
                h = (h ^ (p & 0xFF)) * 0x100000001b3ull;
                h = (h ^ (p >> 8)) * 0x100000001b3ull;
            }
        video_UnlockScreen();
        return h;
    }
};

TEST_F(UiPicture, CallLogsMatchTheirGoldens) {
    // Draws a frame without taking input, so no gadget has the focus yet; Frame() below takes
    // input and gives it.
    ui_RunFrame(false);
    std::string unfocused = Log();
    // Without this the second log would repeat the first frame's calls.
    Rec.Clear();
    Frame();
    std::string focused = Log();
    EXPECT_NE(unfocused, focused);
    ExpectGolden("showcase_unfocused.log", unfocused);
    ExpectGolden("showcase_focused.log", focused);
}

TEST_F(UiPicture, SoftwarePicturesArePinned) {
    MemoryDisplay screen;
    screen.Modes = {{640, 480, 16}};
    screen.DesktopMode = {640, 480, 16};
    video_SetDisplay(&screen);
    ASSERT_TRUE(video_Init(nullptr, "GDI"));
    ASSERT_TRUE(video_SetMode(640, 480, 16, true));
    // Drops the recorder that SetUp installed, so the software renderer can start on the memory
    // display.
    renderer_Reset();
    RendererSettings s{};
    s.width = 640;
    s.height = 480;
    s.bitDepth = 16;
    ASSERT_EQ(renderer_Init(DRIVER_SOFTWARE16, nullptr, &s), 1);
    ui_RunFrame(false);
    uint64_t unfocused = SoftwareHash();
    Frame();
    uint64_t focused = SoftwareHash();
    EXPECT_NE(unfocused, focused);
    // On a mismatch the actual hash is printed in hex, in the form the constant is written in.
    EXPECT_EQ(unfocused, 0xfe17f537ef4eaf43ull) << std::hex << unfocused;
    EXPECT_EQ(focused, 0x0f4415523b780deaull) << std::hex << focused;
    // The renderer closes before the video it draws to, and the display pointer is cleared because
    // screen is a local of this test.
    renderer_Close();
    video_Close();
    video_SetDisplay(nullptr);
    video_Reset();
}

} // namespace
