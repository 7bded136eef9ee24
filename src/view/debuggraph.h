// Debug graphs: up to 16 named value graphs sampled every frame and drawn as coloured lines over a dark
// box in the top-left part of the screen. A developer aid; the frame loop and the multiplayer client feed
// them, and a dialog switches them on and off.
#pragma once

#include <cstdint>

constexpr int DEBUGGRAPH_MAX = 16;
constexpr int DEBUGGRAPH_NAME_LEN = 37;
constexpr int DEBUGGRAPH_SAMPLES = 128;

// Which games a graph belongs to.
enum : int {
    DGF_MULTIPLAYER = 0x1,
    DGF_SINGLEPLAYER = 0x2,
    DGF_FRAME_GRAPH = DGF_MULTIPLAYER | DGF_SINGLEPLAYER
};

enum : int { DEBUGGRAPH_INT = 0, DEBUGGRAPH_FLOAT = 1 };

union DebugGraphValue {
    int32_t i;
    float f;
};

struct DebugGraph {
    uint32_t colour; // 0xRRGGBB
    char name[DEBUGGRAPH_NAME_LEN + 1];
    int kind;
    int flags;
    DebugGraphValue minimum, maximum;
    int write_index; // 0..128: the slot the next sample goes to (128 turns into 0 on the next add)
    int first_index; // the oldest sample's slot
    int sample_count;
    DebugGraphValue samples[DEBUGGRAPH_SAMPLES];
};

// The screen box the graphs are drawn in.
enum : int { DEBUGGRAPH_LEFT = 10, DEBUGGRAPH_TOP = 50, DEBUGGRAPH_RIGHT = 266, DEBUGGRAPH_BOTTOM = 114 };

// Empties the graph list (freeing any graphs left from before), forgets the backdrop, switches every graph
// off, and registers the clean-up that frees them at exit.
void debuggraph_Init();
// The number of the new graph, or -1 when all 16 are taken. Its name is cut to 37 characters.
int debuggraph_AddFloatGraph(float minimum, float maximum, const char *name, int flags);
int debuggraph_AddIntGraph(int minimum, int maximum, const char *name, int flags);
// Bit n of the enabled mask; a number outside the list is ignored.
void debuggraph_Enable(int graph);
void debuggraph_Disable(int graph);
// Adds a sample, clamped to the graph's range (a NaN counts as the minimum). Ignored for a number outside
// the list and for a graph that does not belong to the current kind of game.
void debuggraph_UpdateFloat(int graph, float value);
void debuggraph_UpdateInt(int graph, int value);
// Draws the enabled graphs of the current kind of game over the backdrop.
void debuggraph_Render();
// The dialog in which the user switches the graphs of the current kind of game on and off.
void debuggraph_SelectDialog();

// The list as it stands (null outside it) and the enabled mask.
int debuggraph_Count();
const DebugGraph *debuggraph_Get(int graph);
uint32_t debuggraph_EnabledMask();
