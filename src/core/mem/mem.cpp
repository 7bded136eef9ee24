#include "core/mem/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "core/misc/error.h"

// TODO: the private heap proper (memory modes from the machine's memory, the reserve block, the
// out-of-memory handler) comes with the heap; until then blocks come from malloc.

bool mem_LowMemory = false;
bool mem_SuperLowMemory = false;
bool mem_FreesDisabled = false;

namespace {
bool HeapStarted = false;
}

void mem_StartHeap() { HeapStarted = true; }
void mem_DestroyHeap() { HeapStarted = false; }

void *mem_AllocTracked(int size, const char *file, int line) {
    if (size < 0 || !HeapStarted)
        return nullptr;
    if (size == 0)
        return MEM_ZERO_SIZE_MARKER;
    void *p = std::malloc(static_cast<size_t>(size));
    if (!p)
        mem_AllocFailed(file, line, size);
    return p;
}

void mem_FreeTracked(void *block) {
    if (!block || block == MEM_ZERO_SIZE_MARKER || !HeapStarted || mem_FreesDisabled)
        return;
    std::free(block);
}

char *mem_DupStringTracked(const char *text, const char *file, int line) {
    size_t n = std::strlen(text) + 1;
    char *p = static_cast<char *>(mem_AllocTracked(static_cast<int>(n), file, line));
    if (p)
        std::memcpy(p, text, n);
    return p;
}

void *mem_ResizeTracked(void *block, int size) {
    if (!HeapStarted || size < 0)
        return nullptr;
    if (block == MEM_ZERO_SIZE_MARKER || !block)
        return mem_AllocTracked(size, __FILE__, __LINE__);
    return std::realloc(block, static_cast<size_t>(size ? size : 1));
}

int mem_BlockSize(void *block) {
    if (!block || block == MEM_ZERO_SIZE_MARKER || !HeapStarted)
        return 0;
    return static_cast<int>(malloc_usable_size(block));
}

void mem_AllocFailed(const char *file, int line, int size) {
    err_Fatal("Attempt to allocate %d bytes of memory in %s line %d failed.", size, file, line);
}
