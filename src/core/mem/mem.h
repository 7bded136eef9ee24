// The program's private heap. Every plain memory block comes from here; running out is fatal.
#pragma once

#include <cstddef>
#include <cstdint>

extern bool mem_LowMemory;
extern bool mem_SuperLowMemory;
extern bool mem_FreesDisabled;
// Taken at start-up on machines with enough memory and given back when the runtime runs out, so the
// fatal message still has memory to be shown with.
extern void *mem_ReserveBlock;

// The value returned for a request of zero bytes; free, resize and size accept it.
#define MEM_ZERO_SIZE_MARKER (reinterpret_cast<void *>(static_cast<uintptr_t>(0xDEADBEEF)))

// Creates the heap and decides the low-memory modes from the machine's memory (sys_MemoryStatus); a
// second start while the heap exists does nothing.
void mem_StartHeap();
// Frees the reserve block, takes the out-of-memory handler back and ends the heap; nothing to do twice.
void mem_DestroyHeap();
// A block of `size` bytes; 0 gives the marker, a negative size or no heap gives null, running out is fatal.
void *mem_AllocTracked(int size, const char *file, int line);
void mem_FreeTracked(void *block);
char *mem_DupStringTracked(const char *text, const char *file, int line);
void *mem_ResizeTracked(void *block, int size);
int mem_BlockSize(void *block);
[[noreturn]] void mem_AllocFailed(const char *file, int line, int size);
// The runtime's out-of-memory handler (installed by mem_StartHeap): gives the reserve back, then fatal.
[[noreturn]] void mem_OutOfMemoryHandler(int size);

#define mem_malloc(size) mem_AllocTracked(static_cast<int>(size), __FILE__, __LINE__)
#define mem_free(block) mem_FreeTracked(block)
#define mem_strdup(text) mem_DupStringTracked(text, __FILE__, __LINE__)
#define mem_realloc(block, size) mem_ResizeTracked(block, static_cast<int>(size))
#define mem_size(block) mem_BlockSize(block)
