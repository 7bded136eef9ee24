// The level's BSP tree, as a level file may carry it. Nothing reads the tree after loading; it is kept
// so that a level with one is read and freed alike.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct CFILE;

struct BspPolygon {
    Vector3 *verts;
    int vertex_count;
};

struct BspList {
    void *payload;
    BspList *next;
};

enum : uint8_t { BSP_NODE = 0, BSP_EMPTY_LEAF = 1, BSP_SOLID_LEAF = 2 };

struct BspNode {
    uint8_t type;
    float plane[4];
    int16_t value_b;
    int16_t value_a;
    uint8_t value_c;
    BspNode *front;
    BspNode *back;
    BspList *polygons;
};

struct BspTree {
    BspNode *root;
    int32_t stored_value;
    bool tree_present;
};

extern BspTree LevelBsp;

int list_Count(const BspList *list);
void *list_Nth(const BspList *list, int n);
void list_FreeAll(BspList *list);

// Met with a "CNBS" chunk: frees the held tree and clears the state.
void bsp_Reset();
// Reads a tree in pre-order from at most byte_limit bytes. A short read or a tree that would not fit
// the bytes frees what was read, leaves the root null and returns false.
bool bsp_ReadTree(CFILE *file, BspNode **root, int byte_limit);
BspNode *bsp_AllocNode();
void bsp_FreeTree(BspNode *node);
void bsp_FreeIfBuilt(BspTree *tree);
void bsp_FreeAtLevelEnd();
// Nodes allocated and not yet freed.
int bsp_LiveNodes();
