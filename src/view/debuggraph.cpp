/*
 * Keeps a list of value graphs, each with a ring of its latest samples, and draws the enabled ones
 * as coloured lines over one shared box. A graph's number is its place in Graphs, its bit in
 * EnabledMask and its row in Colours. Samples are clamped as they arrive and turned into screen
 * rows only when drawn. ForThisGame decides, by the game mode at the time of the call, which
 * graphs take samples, are drawn and appear in the dialog.
 */
#include "view/debuggraph.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/gamestate.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"

namespace {

struct GraphColour {
    const char *name;
    uint32_t rgb;
};

// Indexed by graph number: the colour is copied into the graph when it is added, and the name is
// shown beside the graph's own in the dialog.
const GraphColour Colours[DEBUGGRAPH_MAX] = {
    {"Green", 0x28FF28},  {"Red", 0xFF2828},      {"Blue", 0x2828FF},      {"Yellow", 0xFFFF28},
    {"Purple", 0xFF28FF}, {"White", 0xFFFFFF},    {"Lt.Grey", 0xB4B4B4},   {"Dk.Grey", 0x505050},
    {"Orange", 0xFF8C05}, {"Pink", 0xFA9393},     {"Brown", 0x774402},     {"Dk.Blue", 0x03147C},
    {"Dk.Red", 0x640202}, {"Dk.Green", 0x026409}, {"Turquoise", 0x0EE5CA}, {"Dk.Purple", 0x640468},
};

constexpr int BackdropSize = 64;
constexpr int BackdropAlpha = 240;
// Columns between neighbouring samples. A full ring of 128 samples makes 127 segments, the last
// from column 262 to 263, which stays left of DEBUGGRAPH_RIGHT (266).
constexpr int SampleStep = 2;
constexpr int OkResult = 238;

DebugGraph *Graphs[DEBUGGRAPH_MAX];
int GraphCount = 0;
uint32_t EnabledMask = 0;
BitmapHandle Backdrop = -1;

// Serves both as the reset in debuggraph_Init and as the exit handler. It leaves an empty list and
// no backdrop behind, so a second run does nothing more.
void FreeAll() {
    for (int i = 0; i < GraphCount; i++) {
        mem_free(Graphs[i]);
        Graphs[i] = nullptr;
    }
    GraphCount = 0;
    EnabledMask = 0;
    if (Backdrop > 0) bitmap_Release(Backdrop);
    Backdrop = -1;
}

// The flag a graph must carry to belong to the game being played.
int GameKindFlag() {
    return (GameModeFlags & GM_MULTI) ? DGF_MULTIPLAYER : DGF_SINGLEPLAYER;
}

DebugGraph *Listed(int graph) {
    if (graph < 0 || graph >= GraphCount) return nullptr;
    return Graphs[graph];
}

// A graph with both flags passes in either kind of game, one with neither flag in none. A graph
// that stops passing keeps its samples and its enabled bit for later.
DebugGraph *ForThisGame(int graph) {
    DebugGraph *g = Listed(graph);
    return g && (g->flags & GameKindFlag()) ? g : nullptr;
}

// Numbers are handed out in order and stay valid until FreeAll. A new graph starts switched off,
// since FreeAll clears the mask and debuggraph_Enable ignores numbers not yet in the list.
int Add(int kind, DebugGraphValue minimum, DebugGraphValue maximum, const char *name, int flags) {
    if (GraphCount >= DEBUGGRAPH_MAX) return -1;
    auto *g = static_cast<DebugGraph *>(mem_malloc(sizeof(DebugGraph)));
    if (!g) err_Fatal("Out of Memory");
    std::memset(g, 0, sizeof *g);
    int n = GraphCount;
    g->colour = Colours[n].rgb;
    std::snprintf(g->name, sizeof g->name, "%s", name ? name : "");
    g->kind = kind;
    g->flags = flags;
    g->minimum = minimum;
    g->maximum = maximum;
    Graphs[GraphCount++] = g;
    return n;
}

// The write index wraps before the store, so it can rest at 128. Once the ring is full, each add
// overwrites the oldest sample and moves first_index on: the 129th sample goes to slot 0 and
// leaves first_index at 1.
void AddSample(DebugGraph *g, DebugGraphValue value) {
    if (g->write_index != 0 && g->write_index % DEBUGGRAPH_SAMPLES == 0) g->write_index = 0;
    if (g->sample_count == DEBUGGRAPH_SAMPLES)
        g->first_index = (g->first_index + 1) % DEBUGGRAPH_SAMPLES;
    else
        g->sample_count++;
    g->samples[g->write_index++] = value;
}

// The screen row of a sample: the bottom line for the minimum, the top line for the maximum. A graph
// whose range is empty or not finite draws on its bottom line.
int RowOf(const DebugGraph *g, DebugGraphValue v) {
    // Doubles hold the full span of two 32-bit integers, so the subtraction of the bounds cannot
    // overflow.
    double lo, hi, x;
    if (g->kind == DEBUGGRAPH_FLOAT) {
        lo = g->minimum.f;
        hi = g->maximum.f;
        x = v.f;
    } else {
        lo = g->minimum.i;
        hi = g->maximum.i;
        x = v.i;
    }
    double range = hi - lo;
    double t = range > 0 && std::isfinite(range) ? (x - lo) / range : 0;
    if (!(t > 0)) t = 0; // also a NaN
    if (t > 1) t = 1;
    // Screen rows grow downwards, so the share is taken off the bottom: t of 0.25 gives 114 - 16 =
    // 98.
    return DEBUGGRAPH_BOTTOM - static_cast<int>(t * (DEBUGGRAPH_BOTTOM - DEBUGGRAPH_TOP));
}

// Backdrop is set only after the pixels are filled, so a failed attempt leaves it unset and the
// next render tries again.
bool MakeBackdrop() {
    if (Backdrop > 0) return true;
    BitmapHandle h = bitmap_Create(BackdropSize, BackdropSize, 0);
    if (h <= 0) return false;
    uint16_t *pixels = bitmap_Pixels(h);
    if (!pixels) {
        bitmap_Release(h);
        return false;
    }
    for (int i = 0; i < BackdropSize * BackdropSize; i++)
        pixels[i] = 0x8000;
    Backdrop = h;
    return true;
}

// Walks from the oldest sample and wraps at the end of the array, so time runs from left to right.
void DrawGraph(const DebugGraph *g) {
    renderer_SetSolidColor(g->colour);
    int slot = g->first_index;
    int previous = RowOf(g, g->samples[slot]);
    int x = DEBUGGRAPH_LEFT;
    for (int i = 1; i < g->sample_count; i++) {
        slot = (slot + 1) % DEBUGGRAPH_SAMPLES;
        int y = RowOf(g, g->samples[slot]);
        renderer_DrawLine2D(x, previous, x + 1, y);
        previous = y;
        x += SampleStep;
    }
}

} // namespace

void debuggraph_Init() {
    trace_Record("debuggraph_Init");
    FreeAll();
    exit_Register(FreeAll);
}

// RowOf picks the union member by the kind, so the bounds must be written through the member that
// matches the kind passed on.
int debuggraph_AddFloatGraph(float minimum, float maximum, const char *name, int flags) {
    DebugGraphValue lo, hi;
    lo.f = minimum;
    hi.f = maximum;
    return Add(DEBUGGRAPH_FLOAT, lo, hi, name, flags);
}

int debuggraph_AddIntGraph(int minimum, int maximum, const char *name, int flags) {
    DebugGraphValue lo, hi;
    lo.i = minimum;
    hi.i = maximum;
    return Add(DEBUGGRAPH_INT, lo, hi, name, flags);
}

void debuggraph_Enable(int graph) {
    if (Listed(graph)) EnabledMask |= 1u << graph;
}

void debuggraph_Disable(int graph) {
    if (Listed(graph)) EnabledMask &= ~(1u << graph);
}

void debuggraph_UpdateFloat(int graph, float value) {
    trace_Record("debuggraph_UpdateFloat");
    DebugGraph *g = ForThisGame(graph);
    // A graph of the other kind is refused because the sample's bits would be read back as the
    // wrong type.
    if (!g || g->kind != DEBUGGRAPH_FLOAT) return;
    // A NaN fails both comparisons, so it is caught first and counts as the minimum.
    if (std::isnan(value) || value < g->minimum.f) value = g->minimum.f;
    if (value > g->maximum.f) value = g->maximum.f;
    DebugGraphValue v;
    v.f = value;
    AddSample(g, v);
}

void debuggraph_UpdateInt(int graph, int value) {
    trace_Record("debuggraph_UpdateInt");
    DebugGraph *g = ForThisGame(graph);
    if (!g || g->kind != DEBUGGRAPH_INT) return;
    if (value < g->minimum.i) value = g->minimum.i;
    if (value > g->maximum.i) value = g->maximum.i;
    DebugGraphValue v;
    v.i = value;
    AddSample(g, v);
}

void debuggraph_Render() {
    trace_Record("debuggraph_Render");
    // The backdrop is made only once something is to be drawn over it.
    if (EnabledMask == 0 || !MakeBackdrop()) return;

    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(BackdropAlpha);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetOverlayMode(OVERLAY_NONE);
    // The box and the lines after it have to lie over the scene whatever its depth.
    renderer_EnableDepthTest(false);
    renderer_DrawBitmapRect(DEBUGGRAPH_LEFT, DEBUGGRAPH_TOP, DEBUGGRAPH_RIGHT, DEBUGGRAPH_BOTTOM, Backdrop, 0,
                            0, 1, 1, 1.0f, -1, nullptr);

    for (int n = 0; n < GraphCount; n++) {
        if (!(EnabledMask & (1u << n))) continue;
        const DebugGraph *g = ForThisGame(n);
        // It takes two samples to make one segment.
        if (g && g->sample_count >= 2) DrawGraph(g);
    }
}

// The mask changes only when the window is closed with the OK button; until then the choices live
// in the toggles. Because graphs of the other kind of game are left out, listed turns a toggle's
// place into a graph number: with graphs 0 and 2 shown, toggle 1 stands for graph 2.
void debuggraph_SelectDialog() {
    trace_Record("debuggraph_SelectDialog");
    if (GraphCount == 0 || !newui_CanAsk()) return;

    newuiFramedWindow window;
    window.Build("Debug Graph", 0, 0, 256, 384, 0);
    newuiSheet *sheet = window.PageSheet();
    int listed[DEBUGGRAPH_MAX];
    uint8_t *boxes[DEBUGGRAPH_MAX];
    int count = 0;
    sheet->PutLabel(nullptr, 0, 0);
    for (int n = 0; n < GraphCount; n++) {
        if (!ForThisGame(n)) continue;
        char label[128];
        std::snprintf(label, sizeof label, "%s (%s)", Graphs[n]->name, Colours[n].name);
        listed[count] = n;
        boxes[count] = sheet->PutWideToggle(label, (EnabledMask & (1u << n)) != 0);
        count++;
    }
    sheet->PutLabel(nullptr, 50, 200);
    sheet->PutButton(loc_StringById(3), OkResult);

    window.Display();
    int result;
    // A quit request closes the window as it is, so a program being shut down is never held here.
    do {
        result = window.RunModal();
    } while (result != OkResult && result != -2);
    if (result == OkResult) {
        for (int i = 0; i < count; i++) {
            if (*boxes[i])
                debuggraph_Enable(listed[i]);
            else
                debuggraph_Disable(listed[i]);
        }
    }
    window.Withdraw();
    window.Dispose();
}

int debuggraph_Count() {
    return GraphCount;
}

const DebugGraph *debuggraph_Get(int graph) {
    return Listed(graph);
}

uint32_t debuggraph_EnabledMask() {
    return EnabledMask;
}
