// Named paths of a level: ordered points through rooms and over the terrain that robots follow and
// scripts find by name.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

constexpr int MAX_NAMED_PATHS = 300;
constexpr int MAX_PATH_NODES = 100;

struct PathNode {
    Vector3 position;
    int32_t room;
    int32_t flags;
    Vector3 forward;
    Vector3 up;
};

struct NamedPath {
    PathNode *nodes;
    int32_t node_count;
    char name[35];
    uint8_t flags;
    uint8_t used;
};

extern NamedPath NamedPaths[MAX_NAMED_PATHS];
extern int named_path_count;

void namedpath_Free(int index);
// Before a level is read: frees every path and empties the table.
void namedpath_ResetAll();
// The first path in use of that name without regard to case, -1 when none.
int namedpath_LookupByName(const char *name);
