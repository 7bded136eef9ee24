// Debug graphs of per-frame values.
#pragma once

// Graph flags as the frame loop creates them.
constexpr int DGF_FRAME_GRAPH = 3;

// The index of the new graph, or -1 when all 16 are taken.
int debuggraph_AddFloatGraph(float minimum, float maximum, const char *name, int flags);
int debuggraph_AddIntGraph(int minimum, int maximum, const char *name, int flags);
void debuggraph_UpdateFloat(int graph, float value);
void debuggraph_UpdateInt(int graph, int value);
void debuggraph_Render();
// Empties the graph list and registers its clean-up.
void debuggraph_Init();
// The dialog in which the user switches graphs on and off.
void debuggraph_SelectDialog();
