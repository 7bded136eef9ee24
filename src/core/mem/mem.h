// The program's private heap. Every plain memory block comes from here; running out is fatal.
#pragma once

#include <cstddef>
#include <cstdint>

extern bool mem_LowMemory;
extern bool mem_SuperLowMemory;
extern bool mem_FreesDisabled;

// The value returned for a request of zero bytes; free, resize and size accept it.
#define MEM_ZERO_SIZE_MARKER (reinterpret_cast<void *>(static_cast<uintptr_t>(0xDEADBEEF)))

void mem_StartHeap();
void mem_DestroyHeap();
void *mem_AllocTracked(int size, const char *file, int line);
void mem_FreeTracked(void *block);
char *mem_DupStringTracked(const char *text, const char *file, int line);
void *mem_ResizeTracked(void *block, int size);
int mem_BlockSize(void *block);
[[noreturn]] void mem_AllocFailed(const char *file, int line, int size);

#define mem_malloc(size) mem_AllocTracked(static_cast<int>(size), __FILE__, __LINE__)
#define mem_free(block) mem_FreeTracked(block)
#define mem_strdup(text) mem_DupStringTracked(text, __FILE__, __LINE__)
#define mem_realloc(block, size) mem_ResizeTracked(block, static_cast<int>(size))
#define mem_size(block) mem_BlockSize(block)
