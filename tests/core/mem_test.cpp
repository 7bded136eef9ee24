/*
 * Exercises the heap layer through its public calls: odd sizes, resizing, calls made with no heap,
 * the low-memory flags and the fatal errors. Fixture tests begin on a fresh heap built from
 * made-up memory figures, which must be supplied before mem_StartHeap runs. A hook turns fatal
 * errors into exceptions, so a test can read the message and go on. The heap, its flags and the
 * hook are global, so teardown puts them back. The exhaustion test needs no fixture: the fatal
 * error ends its child process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

#include "childprocess.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "platform/sysinfo.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// Carries a fatal error's text out of the hook by unwinding. The base class keeps its own copy, so
// the text outlives the buffer the hook was given.
struct FatalThrown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Heap : public ::testing::Test {
  protected:
    // The hook goes in before the heap starts, because starting is itself fatal when too little
    // memory is available.
    void SetUp() override {
        err_SetFatalHook([](const char *message) { throw FatalThrown(message); });
        Restart(4096 * MiB);
    }
    void TearDown() override {
        mem_FreesDisabled = false;
        mem_DestroyHeap();
        sys_ResetAnswers();
        err_SetFatalHook(nullptr);
        err_Reset();
        mem_LowMemory = mem_SuperLowMemory = false;
    }
    // A fresh heap on a machine of the given memory, with plenty free.
    void Restart(uint64_t total, uint64_t availPhysical = 1024 * MiB, uint64_t availPageFile = 1024 * MiB) {
        mem_DestroyHeap();
        // mem_StartHeap does not clear a flag that is already set, so without this one low-memory
        // case would carry over into the next.
        mem_LowMemory = mem_SuperLowMemory = false;
        sys_SetMemoryStatus({total, availPhysical, availPageFile});
        mem_StartHeap();
    }
};

TEST_F(Heap, ZeroSizeMarker) {
    void *p = mem_malloc(0);
    EXPECT_EQ(p, MEM_ZERO_SIZE_MARKER);
    // The marker is a fixed non-null address, which tells an empty block apart from a failed
    // request, whose result is null.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p), 0xDEADBEEFu);
    EXPECT_EQ(mem_size(p), 0);
    mem_free(p); // accepted, nothing happens
    void *q = mem_realloc(p, 20);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q, MEM_ZERO_SIZE_MARKER);
    EXPECT_EQ(mem_size(q), 20);
    std::memset(q, 1, 20);
    mem_free(q);
}

TEST_F(Heap, SizesAndResizing) {
    // Sizes read as signed: 2 GiB and more is negative and gives null, silently.
    EXPECT_EQ(mem_malloc(size_t(2147483648u)), nullptr);
    EXPECT_EQ(mem_AllocTracked(-1, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(mem_realloc(nullptr, -5), nullptr);

    auto *p = static_cast<unsigned char *>(mem_malloc(13));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem_size(p), 13); // the size asked for, not the runtime's rounded-up size
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    for (int i = 0; i < 13; i++)
        p[i] = static_cast<unsigned char>(i);
    p = static_cast<unsigned char *>(mem_realloc(p, 100000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem_size(p), 100000);
    for (int i = 0; i < 13; i++)
        ASSERT_EQ(p[i], i);
    p = static_cast<unsigned char *>(mem_realloc(p, 5));
    EXPECT_EQ(mem_size(p), 5);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(p[i], i);
    mem_free(p);
    mem_free(nullptr);

    char *s = mem_strdup("pilot");
    EXPECT_STREQ(s, "pilot");
    // Five letters and the terminating zero make 6.
    EXPECT_EQ(mem_size(s), 6);
    mem_free(s);
}

TEST_F(Heap, WithoutHeapNothingIsHanded) {
    void *p = mem_malloc(8);
    mem_DestroyHeap();
    mem_DestroyHeap(); // twice is harmless
    EXPECT_EQ(mem_malloc(8), nullptr);
    EXPECT_EQ(mem_malloc(0), nullptr);
    EXPECT_EQ(mem_strdup("x"), nullptr);
    // The refused resize leaves the block as it was: once a heap is started again below, its size
    // still reads 8.
    EXPECT_EQ(mem_realloc(p, 16), nullptr);
    EXPECT_EQ(mem_size(p), 0);
    mem_free(p); // does nothing without a heap
    mem_StartHeap();
    EXPECT_EQ(mem_size(p), 8);
    mem_free(p);
}

TEST_F(Heap, FreesDisabledLeaveBlocksAlone) {
    void *p = mem_malloc(40);
    mem_FreesDisabled = true;
    mem_free(p);
    // The size may be read after mem_free only because the flag kept that call from releasing the
    // block.
    EXPECT_EQ(mem_size(p), 40);
    mem_FreesDisabled = false;
    mem_free(p);
}

TEST_F(Heap, LowMemoryFromTheMachinesMemory) {
    // Below 46 MiB both flags are set, from 46 up to 62 only mem_LowMemory, and from 62 on
    // neither, and then a reserve block is kept. The figures one byte under each limit pin it
    // exactly.
    struct Case {
        uint64_t total;
        bool low, superLow, reserve;
    } cases[] = {
        {40 * MiB, true, true, false},  {48234495, true, true, false},
        {48234496, true, false, false}, // 46 MiB exactly
        {50 * MiB, true, false, false}, {65011711, true, false, false},
        {65011712, false, false, true}, // 62 MiB exactly
        {64 * MiB, false, false, true},
    };
    for (const Case &c : cases) {
        Restart(c.total);
        EXPECT_EQ(mem_LowMemory, c.low) << c.total;
        EXPECT_EQ(mem_SuperLowMemory, c.superLow) << c.total;
        EXPECT_EQ(mem_ReserveBlock != nullptr, c.reserve) << c.total;
        if (c.reserve) {
            EXPECT_EQ(mem_size(mem_ReserveBlock), 128);
        }
        // The runtime's out-of-memory handler comes with the reserve block.
        EXPECT_EQ(std::get_new_handler() != nullptr, c.reserve) << c.total;
    }
    mem_DestroyHeap();
    EXPECT_EQ(mem_ReserveBlock, nullptr);
    EXPECT_EQ(std::get_new_handler(), nullptr);
}

TEST_F(Heap, LowMemoryFlagsFromOptionsStay) {
    mem_DestroyHeap();
    mem_LowMemory = true; // "-lowmem" before the heap starts
    // A total of 4096 MiB would set neither flag, so the true value can only be the one given
    // beforehand.
    sys_SetMemoryStatus({4096 * MiB, 1024 * MiB, 0});
    mem_StartHeap();
    EXPECT_TRUE(mem_LowMemory);
    EXPECT_FALSE(mem_SuperLowMemory);
}

TEST_F(Heap, TooLittleAvailableMemoryIsFatal) {
    mem_DestroyHeap();
    // Physical and page-file memory count together: 31457280 + 20971519 = 52428799, one byte short
    // of 50 MiB.
    sys_SetMemoryStatus({128 * MiB, 30 * MiB, 20 * MiB - 1});
    try {
        mem_StartHeap();
        FAIL() << "no fatal error";
    } catch (const FatalThrown &e) {
        EXPECT_STREQ(e.what(),
                     "Error: Your system doesn't have enough available memory to continue.\r\n\r\n"
                     "Memory Statistics:\r\nTotal Physical: 134217728\r\nAvaliable Physical: "
                     "31457280\r\nAvailable Virtual: 20971519\r\n\r\nYou may be able to continue by "
                     "rebooting, or freeing up some disk space.");
    }
    // Exactly 50 MiB available is enough.
    mem_DestroyHeap();
    sys_SetMemoryStatus({128 * MiB, 30 * MiB, 20 * MiB});
    EXPECT_NO_THROW(mem_StartHeap());
}

TEST_F(Heap, FailureMessages) {
    try {
        mem_AllocFailed("level.cpp", 42, 1000);
        FAIL();
    } catch (const FatalThrown &e) {
        EXPECT_STREQ(e.what(),
                     "Error: Attempt to allocate 1000 bytes of memory in level.cpp line 42 failed.");
    }
    ASSERT_NE(mem_ReserveBlock, nullptr);
    try {
        mem_OutOfMemoryHandler(64);
        FAIL();
    } catch (const FatalThrown &e) {
        EXPECT_STREQ(e.what(), "Error: Unable to allocate 64 bytes of memory.");
    }
    EXPECT_EQ(mem_ReserveBlock, nullptr); // given back for the message to be shown with
}

TEST(HeapExhaustion, RunningOutIsFatal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator does not fail under an address-space limit";
#else
    ChildResult r = RunInChild([] {
        exit_Reset();
        err_Reset();
        sys_SetMemoryStatus({4096 * MiB, 1024 * MiB, 1024 * MiB});
        mem_StartHeap();
        // The limit comes after the heap has started and binds the whole process for good, hence
        // the child. Within 256 MiB a fourth 64 MiB block cannot fit beside what is already
        // mapped; status 7 would mean that all hundred calls returned.
        rlimit limit{256 * MiB, 256 * MiB};
        setrlimit(RLIMIT_AS, &limit);
        for (int i = 0; i < 100; i++)
            mem_malloc(64 * MiB);
        _exit(7);
    });
    EXPECT_TRUE(r.Exited(1)) << r.status;
    EXPECT_NE(r.err.find("Error: Out of memory, unable to continue."), std::string::npos) << r.err;
#endif
}

} // namespace
