/*
 * Keeps the table of named paths in fixed slots: one counts only while its used mark is set,
 * lookup takes the first match in slot order, and freeing never moves the others, so their indices
 * stay valid.
 */
#include "world/namedpath.h"

#include <strings.h>

#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/trace.h"

NamedPath NamedPaths[MAX_NAMED_PATHS];
int named_path_count = 0;

namespace {
void FreeAllAtExit() {
    for (int i = 0; i < MAX_NAMED_PATHS; i++)
        namedpath_Free(i);
}
} // namespace

void namedpath_Free(int index) {
    // The used check also keeps named_path_count from dropping twice for one path.
    if (index < 0 || index >= MAX_NAMED_PATHS || !NamedPaths[index].used) return;
    mem_free(NamedPaths[index].nodes);
    NamedPaths[index].nodes = nullptr;
    NamedPaths[index].node_count = 0;
    NamedPaths[index].used = 0;
    named_path_count--;
}

void namedpath_ResetAll() {
    trace_Record("namedpath_ResetAll");
    static bool registered = false;
    // Every record is freed, not only those in use: a record is only ever given nodes when it is used.
    for (NamedPath &p : NamedPaths) {
        mem_free(p.nodes);
        p.nodes = nullptr;
        p.node_count = 0;
        p.used = 0;
    }
    named_path_count = 0;
    // A false return leaves the flag down, so the next reset tries again.
    if (!registered) registered = exit_Register(FreeAllAtExit);
}

int namedpath_LookupByName(const char *name) {
    for (int i = 0; i < MAX_NAMED_PATHS; i++)
        if (NamedPaths[i].used && strcasecmp(NamedPaths[i].name, name) == 0) return i;
    return -1;
}
