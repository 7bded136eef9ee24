#include "core/mem/mem.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "platform/sysinfo.h"

// Blocks come from the C runtime's growable heap. Each block carries a small header with the size it
// was asked for, which is what mem_BlockSize reports (the runtime would report its rounded-up size).
// The heap keeps its first 16,000,000 bytes once it has them, so that level loading, which frees and
// allocates in waves, does not hand memory back to the system and fault it in again each time.

bool mem_LowMemory = false;
bool mem_SuperLowMemory = false;
bool mem_FreesDisabled = false;
void *mem_ReserveBlock = nullptr;

namespace {

constexpr int ReserveBlockSize = 128;
constexpr int HeapKeepBytes = 16000000;
constexpr uint64_t MinAvailableMemory = 52428800;  // 50 MiB of physical plus page file
constexpr uint64_t SuperLowMemoryBelow = 48234496; // 46 MiB
constexpr uint64_t LowMemoryBelow = 65011712;      // 62 MiB

// 16 bytes keep the block behind it aligned as malloc's own blocks are.
struct alignas(16) BlockHeader {
    int64_t size;
};
static_assert(sizeof(BlockHeader) == 16);

bool HeapExists = false;
bool HandlerInstalled = false;
std::new_handler PreviousNewHandler = nullptr;

BlockHeader *HeaderOf(void *block) {
    return static_cast<BlockHeader *>(block) - 1;
}

// The runtime does not tell its out-of-memory handler how much was asked for.
void NewHandler() {
    mem_OutOfMemoryHandler(0);
}

// The heap is destroyed at exit whatever path the program takes out.
const bool DestroyAtExit = exit_Register(mem_DestroyHeap);

} // namespace

void mem_StartHeap() {
    if (HeapExists) return;
    SysMemoryStatus ms = sys_MemoryStatus();
    mallopt(M_TRIM_THRESHOLD, HeapKeepBytes);
    HeapExists = true;

    if (ms.availPhysical + ms.availPageFile < MinAvailableMemory) {
        err_Fatal("Your system doesn't have enough available memory to continue.\r\n\r\nMemory "
                  "Statistics:\r\nTotal Physical: %llu\r\nAvaliable Physical: %llu\r\nAvailable Virtual: "
                  "%llu\r\n\r\nYou may be able to continue by rebooting, or freeing up some disk space.",
                  static_cast<unsigned long long>(ms.totalPhysical),
                  static_cast<unsigned long long>(ms.availPhysical),
                  static_cast<unsigned long long>(ms.availPageFile));
    }
    if (ms.totalPhysical < SuperLowMemoryBelow) {
        mem_LowMemory = mem_SuperLowMemory = true;
        return;
    }
    if (ms.totalPhysical < LowMemoryBelow) {
        mem_LowMemory = true;
        return;
    }
    mem_ReserveBlock = mem_malloc(ReserveBlockSize);
    if (!mem_ReserveBlock) err_Fatal("No available heap memory.");
    PreviousNewHandler = std::set_new_handler(NewHandler);
    HandlerInstalled = true;
}

void mem_DestroyHeap() {
    if (!HeapExists) return;
    if (mem_ReserveBlock) {
        // Freeing is allowed here even after frees were disabled: the heap goes as a whole.
        std::free(HeaderOf(mem_ReserveBlock));
        mem_ReserveBlock = nullptr;
    }
    if (HandlerInstalled) {
        std::set_new_handler(PreviousNewHandler);
        HandlerInstalled = false;
    }
    HeapExists = false;
}

void *mem_AllocTracked(int size, const char *, int) {
    if (size < 0 || !HeapExists) return nullptr;
    if (size == 0) return MEM_ZERO_SIZE_MARKER;
    auto *h = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + static_cast<size_t>(size)));
    if (!h) err_Fatal("Out of memory, unable to continue.");
    h->size = size;
    return h + 1;
}

void mem_FreeTracked(void *block) {
    if (!block || block == MEM_ZERO_SIZE_MARKER || !HeapExists || mem_FreesDisabled) return;
    std::free(HeaderOf(block));
}

char *mem_DupStringTracked(const char *text, const char *file, int line) {
    if (!HeapExists) return nullptr;
    size_t n = std::strlen(text) + 1;
    char *p = static_cast<char *>(mem_AllocTracked(static_cast<int>(n), file, line));
    if (p) std::memcpy(p, text, n);
    return p;
}

void *mem_ResizeTracked(void *block, int size) {
    if (!HeapExists || size < 0) return nullptr;
    if (block == MEM_ZERO_SIZE_MARKER || !block) return mem_AllocTracked(size, __FILE__, __LINE__);
    auto *h = static_cast<BlockHeader *>(
        std::realloc(HeaderOf(block), sizeof(BlockHeader) + static_cast<size_t>(size)));
    if (!h) return nullptr;
    h->size = size;
    return h + 1;
}

int mem_BlockSize(void *block) {
    if (!block || block == MEM_ZERO_SIZE_MARKER || !HeapExists) return 0;
    return static_cast<int>(HeaderOf(block)->size);
}

void mem_AllocFailed(const char *file, int line, int size) {
    err_Fatal("Attempt to allocate %d bytes of memory in %s line %d failed.", size, file, line);
}

void mem_OutOfMemoryHandler(int size) {
    if (mem_ReserveBlock) {
        std::free(HeaderOf(mem_ReserveBlock));
        mem_ReserveBlock = nullptr;
    }
    err_Fatal("Unable to allocate %d bytes of memory.", size);
}
