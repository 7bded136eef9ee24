/*
 * Drives the debug graphs through their public calls and checks the result at three levels:
 * recorded draw calls, the selection dialog, and finished pixels. Samples go in through the update
 * calls, a render turns enabled graphs into a backdrop and line segments, and the expected rows
 * are worked out here on their own. The dialog tests queue their input first, because the dialog
 * call runs that script itself and comes back when the window is gone. What the script saw is kept
 * in one file-wide record that is reset for each test. The last fixture repeats the drawing on the
 * software rasterizer and on Glide, and reads back the frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/mem/mem.h"
#include "graphics/rasterizer/swrast.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "platform/glide.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "dialogstage.h"
#include "viewfixture.h"

namespace {

// What the dialog held when it came up: its size and title, each box's text and state, the OK button.
struct Seen {
    // Set to 1 by the scripted step, so 0 afterwards means that no dialog reached its OK button.
    int windows = 0, w = 0, h = 0;
    std::string title;
    std::vector<std::string> boxes;
    std::vector<bool> checked;
    std::string ok;
    int okId = 0, okX = 0, okY = 0;
};
// File-wide because the step queued by the static Answer captures just its states and key, and
// needs somewhere to leave what it read.
Seen Dialog;

// The graph dialog runs as it does in the game, its input scripted.
class DebugGraphs : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        StageDir = MakeScratchDir("h3graphs");
        ASSERT_FALSE(StageDir.empty());
        ASSERT_TRUE(cfile_AddSearchDir(StageDir.c_str(), nullptr));
        ASSERT_TRUE(Stage.Start(StageDir));
        // The record outlives a single test, so it is emptied here to keep an earlier dialog from
        // satisfying this test's checks.
        Dialog = Seen{};
    }
    void TearDown() override {
        // The stage is stopped before its directory is deleted, and both go before the base
        // fixture is torn down.
        Stage.Stop();
        std::filesystem::remove_all(StageDir);
        ViewTest::TearDown();
    }
    DialogStage Stage;
    std::string StageDir;

    // Reads the dialog, sets the boxes to the states given (none: as they are) and answers with the key
    // (0: the OK button).
    static void Answer(std::vector<bool> states = {}, int key = 0) {
        // This only queues a step, so Answer has to be called before debuggraph_SelectDialog. The
        // arguments are captured by value because the step runs after Answer has returned. A
        // failed ASSERT in here leaves the step, not the test.
        DialogStage::WhenGadget(238, [states, key](UIControl *ok) {
            auto *window = dynamic_cast<newuiFramedWindow *>(DialogStage::Top());
            ASSERT_NE(window, nullptr);
            Dialog = Seen{};
            Dialog.windows = 1;
            Dialog.title = window->Title();
            Dialog.w = window->W;
            Dialog.h = window->H;
            newuiSheet *sheet = window->PageSheet();
            size_t n = 0;
            for (int i = 0; i < sheet->Count(); i++) {
                const newuiGadgetDesc &d = sheet->Desc(i);
                // The sheet holds other gadgets too, so n counts check boxes separately from i,
                // and states[n] refers to the nth box rather than the nth gadget.
                if (d.kind != NEWUI_GK_LONG_CHECK) continue;
                auto *box = dynamic_cast<UIToggleButton *>(d.live);
                Dialog.boxes.push_back(d.title);
                // The state is read before the next line changes it, so Dialog.checked shows what
                // the dialog opened with. Boxes beyond the end of states are left alone.
                Dialog.checked.push_back(box->Checked());
                if (n < states.size()) box->MarkChecked(states[n]);
                n++;
            }
            Dialog.ok = dynamic_cast<newuiArtButton *>(ok)->TitleText();
            Dialog.okId = ok->Id;
            Dialog.okX = ok->X;
            Dialog.okY = ok->Y;
            if (key) {
                ddio_KeyEvent(key, true);
                ddio_KeyEvent(key, false);
            } else {
                // The button's position is relative to its window, so the two are added. The extra
                // 4 pixels land the click inside the button instead of on its corner.
                DialogStage::ClickAt(window->X + ok->X + 4, window->Y + ok->Y + 4);
            }
        });
    }
};

// Thrown by the fatal hook to carry the message out of the failing call and back into the test.
struct FatalThrown {
    std::string message;
};

// The row a sample is drawn at in the box from y 50 (maximum) to y 114 (minimum).
int Row(double value, double minimum, double maximum) {
    // The cast drops the fraction, so a row changes only after a full 64th of the range: 500 in 0
    // to 1000 gives 114 - 32 = 82, and 72 gives 114 - int(4.608) = 110. Values outside the range
    // are not clamped here, so callers pass values within it.
    return 114 - static_cast<int>((value - minimum) / (maximum - minimum) * 64);
}

TEST_F(DebugGraphs, ListColoursNamesAndLimit) {
    // Ordered by graph number: a graph's colour follows from its place in the list, not from its
    // name or kind.
    const struct {
        const char *name;
        uint32_t rgb;
    } expected[16] = {
        {"Green", 0x28FF28},  {"Red", 0xFF2828},      {"Blue", 0x2828FF},      {"Yellow", 0xFFFF28},
        {"Purple", 0xFF28FF}, {"White", 0xFFFFFF},    {"Lt.Grey", 0xB4B4B4},   {"Dk.Grey", 0x505050},
        {"Orange", 0xFF8C05}, {"Pink", 0xFA9393},     {"Brown", 0x774402},     {"Dk.Blue", 0x03147C},
        {"Dk.Red", 0x640202}, {"Dk.Green", 0x026409}, {"Turquoise", 0x0EE5CA}, {"Dk.Purple", 0x640468},
    };
    std::string longName(50, 'x');
    for (int n = 0; n < 16; n++) {
        std::string name = n == 3 ? longName : "g" + std::to_string(n);
        // Odd numbers become integer graphs and even ones float graphs, which shows that both
        // kinds share one numbering and one limit of 16.
        int got = n % 2 ? debuggraph_AddIntGraph(0, 10, name.c_str(), DGF_FRAME_GRAPH)
                        : debuggraph_AddFloatGraph(0, 10, name.c_str(), DGF_FRAME_GRAPH);
        EXPECT_EQ(got, n);
    }
    EXPECT_EQ(debuggraph_AddFloatGraph(0, 1, "seventeenth", DGF_FRAME_GRAPH), -1);
    EXPECT_EQ(debuggraph_AddIntGraph(0, 1, "seventeenth", DGF_FRAME_GRAPH), -1);
    EXPECT_EQ(debuggraph_Count(), 16);
    // The 50-character name is cut to 37 characters, and the dialog label further down is built
    // from the cut name.
    EXPECT_EQ(std::string(debuggraph_Get(3)->name), std::string(37, 'x'));
    EXPECT_EQ(debuggraph_Get(16), nullptr);

    // The dialog labels each graph with its name and its colour's name.
    Answer();
    debuggraph_SelectDialog();
    ASSERT_EQ(Dialog.boxes.size(), 16u);
    for (int n = 0; n < 16; n++) {
        EXPECT_EQ(debuggraph_Get(n)->colour, expected[n].rgb) << n;
        std::string name = n == 3 ? std::string(37, 'x') : "g" + std::to_string(n);
        EXPECT_EQ(Dialog.boxes[n], name + " (" + expected[n].name + ")") << n;
    }
}

TEST_F(DebugGraphs, RingKeepsTheLast128OldestFirst) {
    int g = debuggraph_AddIntGraph(0, 1000, "FVI Calls", DGF_FRAME_GRAPH);
    for (int i = 0; i < 128; i++)
        debuggraph_UpdateInt(g, i);
    // A full ring leaves write_index at 128, one past the last slot; the wrap happens on the next
    // sample. That one goes into slot 0 over the oldest, so both write_index and first_index
    // become 1 while the count stays at 128.
    EXPECT_EQ(debuggraph_Get(g)->write_index, 128);
    EXPECT_EQ(debuggraph_Get(g)->first_index, 0);
    debuggraph_UpdateInt(g, 128);
    EXPECT_EQ(debuggraph_Get(g)->write_index, 1);
    EXPECT_EQ(debuggraph_Get(g)->first_index, 1);
    EXPECT_EQ(debuggraph_Get(g)->sample_count, 128);
    // Multiplying by 5 puts a jump from 128 to 645 in the data, so a sample drawn out of order
    // would show up as a wrong row.
    for (int i = 129; i < 200; i++)
        debuggraph_UpdateInt(g, i * 5);

    debuggraph_Enable(g);
    debuggraph_Render();
    // Samples 72..199, joined from (x, previous row) to (x + 1, row), x from 10 in steps of 2.
    auto value = [](int i) { return i < 129 ? i : i * 5; };
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 127u);
    // 128 samples make 127 joins. At k = 56 the line runs from sample 128 (row 106) to sample 129,
    // value 645 (row 73), giving 122, 106, 123, 73.
    for (int k = 0; k < 127; k++) {
        std::vector<double> want = {10.0 + 2 * k, double(Row(value(72 + k), 0, 1000)), 11.0 + 2 * k,
                                    double(Row(value(73 + k), 0, 1000))};
        EXPECT_EQ(lines[k], want) << k;
    }
    EXPECT_EQ(Rec().Last("SetSolidColor")->args, std::vector<double>{0x28FF28});
}

TEST_F(DebugGraphs, BackdropAndRows) {
    int f = debuggraph_AddFloatGraph(-1.0f, 1.0f, "Float", DGF_FRAME_GRAPH);
    int i = debuggraph_AddIntGraph(0, 100, "Int", DGF_FRAME_GRAPH);
    int flat = debuggraph_AddFloatGraph(5.0f, 5.0f, "Flat", DGF_FRAME_GRAPH);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Covers values above and below the range, NaN, both infinities and the exact middle. The
    // expected rows are 50, 114, 114, 50, 114 and 82.
    for (float v : {2.0f, -3.0f, nan, inf, -inf, 0.0f})
        debuggraph_UpdateFloat(f, v);
    for (int v : {1000, -5, 50})
        debuggraph_UpdateInt(i, v);
    debuggraph_UpdateFloat(flat, 5.0f);
    // With minimum equal to maximum the scale would divide by zero; even 9, above the range, is
    // expected on the bottom line.
    debuggraph_UpdateFloat(flat, 9.0f);
    // Samples of the other kind are not taken.
    debuggraph_UpdateInt(f, 1);
    debuggraph_UpdateFloat(i, 1);
    EXPECT_EQ(debuggraph_Get(f)->sample_count, 6);
    EXPECT_EQ(debuggraph_Get(i)->sample_count, 3);

    debuggraph_Enable(f);
    debuggraph_Enable(i);
    debuggraph_Enable(flat);
    debuggraph_Render();

    // The backdrop: a 64 x 64 opaque black bitmap stretched over the box at constant alpha 240.
    EXPECT_EQ(Rec().Last("SetBlendMode")->args, std::vector<double>{BLEND_CONST_TEX});
    EXPECT_EQ(Rec().Last("SetConstantAlpha")->args, std::vector<double>{240});
    EXPECT_EQ(Rec().Last("SetShadeMode")->args, std::vector<double>{SHADE_NONE});
    EXPECT_EQ(Rec().Last("EnableDepthTest")->args, std::vector<double>{0});
    EXPECT_EQ(RendererOverlayMode, OVERLAY_NONE);
    auto polys = Rec().Polygons();
    ASSERT_EQ(polys.size(), 1u);
    int backdrop = static_cast<int>(polys[0]->args[0]);
    ASSERT_GT(backdrop, 0);
    EXPECT_EQ(bitmap_Width(backdrop), 64);
    EXPECT_EQ(bitmap_Height(backdrop), 64);
    for (int p = 0; p < 64 * 64; p++)
        ASSERT_EQ(bitmap_Pixels(backdrop)[p], 0x8000);
    // Points 0 and 2 are opposite corners. The box is 256 wide, two pixels for each of the 128
    // samples, and 64 high.
    const ViewPoint *pt = polys[0]->points.data();
    EXPECT_EQ(pt[0].sx, 10);
    EXPECT_EQ(pt[0].sy, 50);
    EXPECT_EQ(pt[2].sx, 266);
    EXPECT_EQ(pt[2].sy, 114);

    // Maximum at the top line, minimum (and NaN) at the bottom, an empty range on the bottom line.
    std::vector<std::vector<double>> want = {
        {10, 50, 11, 114}, {12, 114, 13, 114}, {14, 114, 15, 50}, {16, 50, 17, 114},
        {18, 114, 19, 82}, {10, 50, 11, 114},  {12, 114, 13, 82}, {10, 114, 11, 114},
    };
    // Five lines come from the float graph, two from the integer graph and one from the flat
    // graph, in the order the graphs were added.
    EXPECT_EQ(Lines(), want);

    // The backdrop is made once and freed with the graphs at exit.
    Rec().Clear();
    debuggraph_Render();
    EXPECT_EQ(Rec().Polygons()[0]->args[0], backdrop);
    // Running the exit handlers by hand lets the test see the list emptied and the bitmap's last
    // reference dropped.
    exit_RunHandlers();
    EXPECT_EQ(debuggraph_Count(), 0);
    EXPECT_EQ(bitmap_RefCount(backdrop), 0);
}

TEST_F(DebugGraphs, NothingDrawnWithoutEnabledGraphsOrSamples) {
    int g = debuggraph_AddFloatGraph(0, 260, "Framerate", DGF_FRAME_GRAPH);
    debuggraph_UpdateFloat(g, 30);
    debuggraph_UpdateFloat(g, 60);
    debuggraph_Render();
    EXPECT_TRUE(Rec().Calls.empty());

    // Numbers outside the list are ignored by every call.
    for (int n : {-1, 1, 16, 31, 32, 1000}) {
        debuggraph_Enable(n);
        debuggraph_UpdateFloat(n, 1);
        debuggraph_UpdateInt(n, 1);
    }
    EXPECT_EQ(debuggraph_EnabledMask(), 0u);
    debuggraph_Render();
    EXPECT_TRUE(Rec().Calls.empty());

    // One sample draws the backdrop but no line.
    int one = debuggraph_AddIntGraph(0, 10, "One", DGF_FRAME_GRAPH);
    debuggraph_UpdateInt(one, 3);
    debuggraph_Enable(one);
    debuggraph_Render();
    EXPECT_EQ(Rec().Polygons().size(), 1u);
    EXPECT_TRUE(Lines().empty());
    debuggraph_Disable(one);
    EXPECT_EQ(debuggraph_EnabledMask(), 0u);
}

TEST_F(DebugGraphs, PingBelongsToMultiplayerGames) {
    int fps = debuggraph_AddFloatGraph(0, 260, "Framerate", DGF_FRAME_GRAPH);
    int ping = debuggraph_AddFloatGraph(0, 10000, "Ping", DGF_MULTIPLAYER);
    for (int g : {fps, ping}) {
        debuggraph_Enable(g);
        debuggraph_UpdateFloat(g, 100);
        debuggraph_UpdateFloat(g, 200);
    }
    // Outside a network game a multiplayer graph can be enabled but takes no samples, is not drawn
    // and is not listed.
    EXPECT_EQ(debuggraph_Get(ping)->sample_count, 0);
    debuggraph_Render();
    EXPECT_EQ(Lines().size(), 1u);
    Answer();
    debuggraph_SelectDialog();
    ASSERT_EQ(Dialog.boxes.size(), 1u);
    EXPECT_EQ(Dialog.boxes[0], "Framerate (Green)");

    GameModeFlags = GM_NETWORK;
    // The graph was enabled before the mode changed and is not enabled again, so its bit must have
    // survived. 5000 of 10000 lands on row 82 and 10000 on row 50.
    debuggraph_UpdateFloat(ping, 5000);
    debuggraph_UpdateFloat(ping, 10000);
    EXPECT_EQ(debuggraph_Get(ping)->sample_count, 2);
    Rec().Clear();
    debuggraph_Render();
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (std::vector<double>{10, 82, 11, 50}));
    EXPECT_EQ(Rec().Last("SetSolidColor")->args, std::vector<double>{0xFF2828});
    Answer();
    debuggraph_SelectDialog();
    ASSERT_EQ(Dialog.boxes.size(), 2u);
    EXPECT_EQ(Dialog.boxes[1], "Ping (Red)");
}

TEST_F(DebugGraphs, DialogAppliesTheBoxesAfterOk) {
    LoadNumberedStrings(10);
    Answer();
    debuggraph_SelectDialog(); // no graphs: no window
    EXPECT_EQ(Dialog.windows, 0);
    EXPECT_EQ(ui_OpenPanelCount(), 0);

    int a = debuggraph_AddFloatGraph(0, 1, "A", DGF_FRAME_GRAPH);
    int ping = debuggraph_AddFloatGraph(0, 1, "Ping", DGF_MULTIPLAYER);
    debuggraph_AddIntGraph(0, 1, "C", DGF_SINGLEPLAYER);
    debuggraph_Enable(a);
    debuggraph_Enable(ping);

    // OK with the boxes untouched keeps them as they were.
    DialogStage::Script.clear();
    Answer();
    debuggraph_SelectDialog();
    EXPECT_EQ(Dialog.title, "Debug Graph");
    EXPECT_EQ(Dialog.w, 256);
    EXPECT_EQ(Dialog.h, 384);
    ASSERT_EQ(Dialog.boxes.size(), 2u);
    EXPECT_TRUE(Dialog.checked[0]);
    // Ping is hidden here, so the second box stands for graph 2. Box positions and graph numbers
    // differ, and the colour still follows the graph number.
    EXPECT_EQ(Dialog.boxes[1], "C (Blue)");
    EXPECT_FALSE(Dialog.checked[1]);
    EXPECT_EQ(Dialog.ok, "s3");
    EXPECT_EQ(Dialog.okId, 238);
    EXPECT_EQ(Dialog.okX, 40 + 50);
    EXPECT_EQ(Dialog.okY, 50 + 200);
    EXPECT_EQ(ui_OpenPanelCount(), 0);
    EXPECT_EQ(debuggraph_EnabledMask(), 0b011u);

    // A quit request closes the window and applies nothing.
    DialogStage::Script.clear();
    // Giving a key keeps Answer from clicking OK: the boxes are changed, then the following step
    // raises the close request.
    Answer({false, true}, 1);
    DialogStage::Do([] { UiCloseRequest = true; });
    debuggraph_SelectDialog();
    // The request is a global flag, so it is lowered before the next dialog is opened.
    UiCloseRequest = false;
    EXPECT_EQ(debuggraph_EnabledMask(), 0b011u);

    // Boxes changed are applied when OK comes; the graph of the other game kind is kept.
    DialogStage::Script.clear();
    Answer({false, true});
    debuggraph_SelectDialog();
    // Bit 0 is cleared by the first box and bit 2 set by the second, while bit 1, the hidden Ping
    // graph, is carried over: 011 becomes 110.
    EXPECT_EQ(debuggraph_EnabledMask(), 0b110u);
}

TEST_F(DebugGraphs, AGraphThatCannotBeHadIsFatal) {
    // The hook throws so that control comes back to the test, and it is installed before the heap
    // is destroyed to make the allocation fail.
    err_SetFatalHook([](const char *message) { throw FatalThrown{message}; });
    mem_DestroyHeap();
    std::string message;
    try {
        debuggraph_AddIntGraph(0, 1, "x", DGF_FRAME_GRAPH);
    } catch (const FatalThrown &f) {
        message = f.message;
    }
    // The heap and the hook are restored before the checks, so a failing check and the fixture's
    // teardown run under normal conditions.
    mem_StartHeap();
    err_SetFatalHook(nullptr);
    EXPECT_NE(message.find("Out of Memory"), std::string::npos) << message;
    EXPECT_EQ(debuggraph_Count(), 0);
}

TEST_F(DebugGraphs, RandomSamplesStayInsideTheBox) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),      0.0f};
    auto randomFloat = [&] {
        // About a quarter of the values are drawn from the specials, which random bit patterns
        // would rarely hit.
        if (rnd_Next() % 4 == 0) return specials[rnd_Next() % 6];
        uint32_t bits = static_cast<uint32_t>(rnd_Next()) << 17 ^ static_cast<uint32_t>(rnd_Next()) << 2 ^
                        static_cast<uint32_t>(rnd_Next());
        float f;
        // Copying the bits gives a float of any pattern, including NaN and denormal values,
        // without breaking the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    for (int n = 0; n < 12; n++) {
        // The limits are random as well, so a range can be reversed or have NaN or infinity as an
        // end.
        float lo = randomFloat(), hi = randomFloat();
        debuggraph_AddFloatGraph(lo, hi, "random", DGF_FRAME_GRAPH);
        debuggraph_Enable(n);
    }
    // The width of this range, 4294967295, does not fit in an int; the next graph has the same
    // limits reversed.
    debuggraph_AddIntGraph(INT32_MIN, INT32_MAX, "wide", DGF_FRAME_GRAPH);
    debuggraph_AddIntGraph(INT32_MAX, INT32_MIN, "upside down", DGF_FRAME_GRAPH);
    for (int n = 12; n < 14; n++)
        debuggraph_Enable(n);
    for (int round = 0; round < 300; round++) {
        for (int n = 0; n < 12; n++)
            debuggraph_UpdateFloat(n, randomFloat());
        for (int n = 12; n < 14; n++)
            debuggraph_UpdateInt(n, static_cast<int>(static_cast<uint32_t>(rnd_Next()) << 17 ^
                                                     static_cast<uint32_t>(rnd_Next())));
        // Renders after 50, 100, 150 and so on up to 300 samples, which covers a ring that is
        // partly filled and one that has wrapped.
        if (round % 50 == 49) {
            Rec().Clear();
            debuggraph_Render();
            for (const auto &l : Lines()) {
                ASSERT_GE(l[0], 10);
                ASSERT_LE(l[2], 266);
                for (double y : {l[1], l[3]}) {
                    ASSERT_GE(y, 50);
                    ASSERT_LE(y, 114);
                }
            }
        }
    }
}

} // namespace

namespace {

// The graphs drawn for real: on the software rasterizer into a small frame buffer, and on the Glide board,
// which blends.
class DebugGraphPicture : public ViewTest {
  protected:
    // Large enough for the box, which ends at x 266 and y 114, with a margin of untouched field
    // around it.
    static constexpr int W = 280, H = 128;
    std::vector<uint16_t> Buffer;
    MemoryDisplay Screen;

    void SetUp() override {
        ViewTest::SetUp();
        for (int d = DRIVER_SOFTWARE16; d <= DRIVER_GLIDE; d++)
            renderer_SetBackend(d, nullptr);
        // Two graphs: a rising float graph and a jagged integer one near the top.
        int f = debuggraph_AddFloatGraph(0, 100, "Framerate", DGF_FRAME_GRAPH);
        int i = debuggraph_AddIntGraph(0, 1000, "FVI Calls", DGF_FRAME_GRAPH);
        for (int k = 0; k < 128; k++) {
            debuggraph_UpdateFloat(f, static_cast<float>(k) * 0.8f);
            // Stays within 900 to 999, which is rows 57 to 51, while stepping by 37 modulo 100
            // makes neighbouring samples jump: 900, 937, 974, 911.
            debuggraph_UpdateInt(i, 900 + (k * 37) % 100);
        }
        debuggraph_Enable(f);
        debuggraph_Enable(i);
    }
    void TearDown() override {
        renderer_Close();
        video_Close();
        // Screen is a member of this fixture, so the display pointer is dropped before the object
        // goes. This teardown serves both tests, including the software one, which never calls
        // video_Init.
        video_SetDisplay(nullptr);
        plat_GlideSetDevice(nullptr);
        ViewTest::TearDown();
    }
    uint64_t Hash() const {
        // A 64-bit FNV-1a hash over each pixel's low byte, then its high byte. Splitting by
        // arithmetic gives the same result on any host byte order.
        uint64_t h = 0xcbf29ce484222325ull;
        for (uint16_t p : Buffer) {
            h = (h ^ (p & 0xFF)) * 0x100000001b3ull;
            h = (h ^ (p >> 8)) * 0x100000001b3ull;
        }
        return h;
    }
};

TEST_F(DebugGraphPicture, SoftwareRasterizer) {
    ASSERT_EQ(renderer_Init(DRIVER_SOFTWARE16, nullptr, nullptr), 1);
    Buffer.assign(W * H, 0);
    // The pitch is in bytes, two per pixel. The renderer is given the vector's own storage, so
    // Buffer must not be resized while it draws.
    renderer_SetSoftwareFrameBuffer(1.0f, W, H, W * 2, Buffer.data());
    renderer_BeginFrame(0, 0, W, H, 0);
    renderer_FillRectangle(0x3060C0, 0, 0, W, H);
    debuggraph_Render();

    // The fill colour with each channel cut to five bits: 0x30, 0x60 and 0xC0 shifted right by 3
    // give 6, 12 and 24.
    const uint16_t field = static_cast<uint16_t>(6 << 10 | 12 << 5 | 24);
    EXPECT_EQ(Buffer[5 * W + 5], field);
    EXPECT_EQ(Buffer[120 * W + 100], field);
    // The software back end does not blend: the backdrop is laid down black.
    EXPECT_EQ(Buffer[52 * W + 13] & 0x7FFF, 0);
    // The float graph's samples 0, 0.8, 1.6 ... reach rows 114 - int(v / 100 * 64).
    auto row = [](double v, double lo, double hi) {
        return 114 - static_cast<int>((v - lo) / (hi - lo) * 64);
    };
    const uint16_t green = swrast_PixelOf(0x28FF28), red = swrast_PixelOf(0xFF2828);
    // Stops at k = 99, value 79.2 on row 64, still below the red band on rows 51 to 57, which is
    // drawn later and could cover the green.
    for (int k = 0; k < 100; k += 11) {
        int x = 10 + 2 * k;
        EXPECT_EQ(Buffer[row(static_cast<float>(k) * 0.8f, 0, 100) * W + x] & 0x7FFF, green) << k;
    }
    int redCount = 0;
    for (uint16_t p : Buffer)
        redCount += (p & 0x7FFF) == red;
    EXPECT_GT(redCount, 127);
    // Pins the whole frame, so a change to any pixel is likely to fail here. The message prints
    // the new hash in hexadecimal.
    EXPECT_EQ(Hash(), 0x07ceff38357d86baull) << std::hex << Hash();
}

TEST_F(DebugGraphPicture, GlideBlendsTheBackdrop) {
    plat_GlideSetDevice(nullptr);
    video_SetDisplay(&Screen);
    ASSERT_TRUE(video_Init(nullptr, "GDI"));
    RendererSettings s{0, 0, 1.0f, 16, 640, 480, 0};
    ASSERT_EQ(renderer_Init(DRIVER_GLIDE, nullptr, &s), 1);
    // The clear in renderer_BeginFrame uses the current solid colour, so green has to be set
    // first.
    renderer_SetSolidColor(0x00FF00);
    renderer_BeginFrame(0, 0, 640, 480, RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    debuggraph_Render();
    renderer_Flip();
    // A sixteenth of the green field shows through the black backdrop.
    uint16_t under = Screen.Pixel(13, 52) & 0x7FFF;
    EXPECT_EQ(under >> 10, 0);
    EXPECT_EQ((under >> 5) & 31, 1);
    // Both pixels lie outside the box, the second to its right at a height the box covers, so they
    // keep full green.
    EXPECT_EQ(Screen.Pixel(5, 5) & 0x7FFF, 31 << 5);
    EXPECT_EQ(Screen.Pixel(300, 60) & 0x7FFF, 31 << 5);
}

} // namespace
