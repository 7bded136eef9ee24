#include "world/bsp.h"

#include <vector>

#include "core/cfile/cfile.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/trace.h"

BspTree LevelBsp = {nullptr, 0, false};

namespace {

int LiveNodes = 0;
bool HandlerRegistered = false;
// A splitting node's record: type, plane, two int16 and a byte.
constexpr int SPLIT_NODE_BYTES = 22;

} // namespace

int list_Count(const BspList *list) {
    int n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

void *list_Nth(const BspList *list, int n) {
    for (; list && n > 0; list = list->next)
        n--;
    return list ? list->payload : nullptr;
}

void list_FreeAll(BspList *list) {
    while (list) {
        BspList *next = list->next;
        mem_free(list);
        list = next;
    }
}

BspNode *bsp_AllocNode() {
    auto *node = static_cast<BspNode *>(mem_malloc(sizeof(BspNode)));
    *node = BspNode{};
    LiveNodes++;
    return node;
}

int bsp_LiveNodes() {
    return LiveNodes;
}

// Iterative: a file sets the depth, and a deep tree must not use up the stack.
void bsp_FreeTree(BspNode *node) {
    std::vector<BspNode *> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        BspNode *n = pending.back();
        pending.pop_back();
        // Any type but the two leaves is read as a splitting node, so children are freed by presence,
        // not by type 0 alone: a node of type 7 from a file has them too.
        if (n->front) pending.push_back(n->front);
        if (n->back) pending.push_back(n->back);
        for (BspList *l = n->polygons; l; l = l->next) {
            auto *poly = static_cast<BspPolygon *>(l->payload);
            if (!poly) continue;
            if (poly->vertex_count > 0) mem_free(poly->verts);
            mem_free(poly);
        }
        list_FreeAll(n->polygons);
        mem_free(n);
        LiveNodes--;
    }
}

bool bsp_ReadTree(CFILE *file, BspNode **root, int byte_limit) {
    *root = nullptr;
    // Each entry is an output slot still to be filled, in pre-order.
    std::vector<BspNode **> slots{root};
    int left = byte_limit;
    try {
        while (!slots.empty()) {
            BspNode **slot = slots.back();
            slots.pop_back();
            if (left < 1) throw cfile_error{};
            uint8_t type = static_cast<uint8_t>(cfile_ReadInt8(file));
            left--;
            BspNode *node = bsp_AllocNode();
            node->type = type;
            *slot = node;
            if (type == BSP_EMPTY_LEAF || type == BSP_SOLID_LEAF) continue;
            if (left < SPLIT_NODE_BYTES - 1) throw cfile_error{};
            for (float &p : node->plane)
                p = cfile_ReadFloat32(file);
            node->value_a = cfile_ReadInt16(file);
            node->value_b = cfile_ReadInt16(file);
            node->value_c = static_cast<uint8_t>(cfile_ReadInt8(file));
            left -= SPLIT_NODE_BYTES - 1;
            // Front first: it is taken off the stack before the back.
            slots.push_back(&node->back);
            slots.push_back(&node->front);
        }
    } catch (const cfile_error &) {
        bsp_FreeTree(*root);
        *root = nullptr;
        return false;
    }
    return true;
}

void bsp_FreeIfBuilt(BspTree *tree) {
    if (!tree->tree_present) return;
    bsp_FreeTree(tree->root);
    tree->root = nullptr;
    tree->tree_present = false;
}

void bsp_FreeAtLevelEnd() {
    trace_Record("bsp_FreeAtLevelEnd");
    bsp_FreeIfBuilt(&LevelBsp);
}

void bsp_Reset() {
    if (LevelBsp.tree_present)
        bsp_FreeIfBuilt(&LevelBsp);
    else if (!HandlerRegistered)
        // Once for the run: the tree is freed at exit whichever level held it last.
        HandlerRegistered = exit_Register(bsp_FreeAtLevelEnd);
    LevelBsp.root = nullptr;
    LevelBsp.stored_value = 0;
    LevelBsp.tree_present = true;
}
