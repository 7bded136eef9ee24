/*
 * Checks that the script system's save section, written by talvor_WriteSaveBlock, brings its state
 * back through talvor_ReadSaveBlock. Write puts a section into a real file between foreign bytes
 * and returns the section's bytes; Read puts such bytes back into the same file and runs the
 * reader on them. Between the two a test changes the world, by releasing a module, emptying pools,
 * timers and memory or damaging the bytes, so what it finds afterwards must come from the section.
 * Memory blocks, pools and timers are global, which is why the tests clear them by hand between a
 * write and a read.
 */
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/cfile/cfile.h"
#include "scriptworld.h"

namespace {

class ScriptSaveTest : public ScriptWorld {
  protected:
    // Write and Read use this one file in turn, so after a Read the section survives only in the
    // vector that Write returned.
    std::string path;

    void SetUp() override {
        ScriptWorld::SetUp();
        path = root + "/section.sav";
    }
    void TearDown() override {
        // Script memory and shared pools outlive a test unless they are freed here, and the next
        // test counts blocks and expects numbering from 1.
        talvor_FreeAllMemory();
        talvor_FreeSharedPools();
        ScriptWorld::TearDown();
    }

    // Writes the section after `lead` bytes of something else; the section's bytes.
    std::vector<uint8_t> Write(int lead = 3) {
        CFILE *f = cfile_OpenFile(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!f) return {};
        // The section starts at offset 3 by default, so a size measured from the start of the file
        // instead of the section's own start would come out 3 too large.
        for (int i = 0; i < lead; i++)
            cfile_WriteInt8(f, 0xEE);
        EXPECT_EQ(talvor_WriteSaveBlock(f), 1);
        cfile_WriteInt32(f, 0x600DF00D); // what follows the section
        cfile_CloseFile(f);
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Cuts away the lead and the four marker bytes: the empty section's file has 3 + 90 + 4 =
        // 97 bytes, of which 90 are returned.
        return {bytes.begin() + lead, bytes.end() - 4};
    }
    // Reads a section from these bytes; the result, and whether the reader stopped at the section's end.
    int Read(const std::vector<uint8_t> &section, bool *atEnd = nullptr) {
        // The stream is a temporary, closed and flushed at the end of this statement, so the file
        // is complete before it is opened for reading.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(section.data()),
                   static_cast<std::streamsize>(section.size()));
        CFILE *f = cfile_OpenFile(path.c_str(), "rb");
        // Kept apart from the reader's own results 0 and 1, so a file that did not open is not
        // taken for a refused section.
        if (!f) return -1;
        int result = talvor_ReadSaveBlock(f);
        // The position has to be taken before the file is closed. It equals the size here because
        // Read's file holds the section alone, with no lead.
        if (atEnd) *atEnd = cfile_Position(f) == static_cast<int>(section.size());
        cfile_CloseFile(f);
        return result;
    }
    static int32_t Int32At(const std::vector<uint8_t> &b, size_t at) {
        // Puts the value together low byte first, so 78 56 34 12 gives 0x12345678. The top byte is
        // made unsigned because shifting a byte of 0x80 or more by 24 would not fit a signed int.
        return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                    static_cast<uint32_t>(b[at + 3]) << 24);
    }
};

TEST_F(ScriptSaveTest, AnEmptySectionIs90BytesAndWhatScriptsWrite) {
    std::vector<uint8_t> empty = Write();
    ASSERT_EQ(empty.size(), 90u);
    // The string ends at the first zero byte, so this also shows that byte 6 is the terminator,
    // just before the 1 checked at byte 7.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(empty.data())), "TALVOR");
    EXPECT_EQ(empty[7], 1);
    EXPECT_EQ(Int32At(empty, 8), 90);
    EXPECT_EQ(Read(empty), 1);

    // A level module: its entry, and four bytes its level script writes on 279.
    Scenario({Call(EVT_SAVESTATE, 0, SLOT_WRITE_INT32, 0x12345678)});
    ASSERT_GE(talvor_OpenLevelScriptDll("scriptprobe.dll"), 0);
    std::vector<uint8_t> section = Write();
    // One byte holds the name's length, 12 hold "scriptprobe" with its zero and without ".dll", 4
    // more belong to the entry and 4 are the script's integer: 111 bytes in all.
    EXPECT_EQ(section.size(), 90u + 1 + 12 + 4 + 4);
    EXPECT_EQ(Int32At(section, 8), static_cast<int32_t>(section.size()));
    EXPECT_EQ(Int32At(section, section.size() - 4), 0x12345678);
    Scenario({Call(EVT_RESTORESTATE, 0, SLOT_READ_INT32)});
    EXPECT_EQ(Read(section), 1);
    ASSERT_EQ(Calls(PROBE_SLOT).size(), 1u);
    // For a slot call that reads, the probe's record carries the value read in its event field.
    EXPECT_EQ(Calls(PROBE_SLOT)[0].event, 0x12345678);
}

TEST_F(ScriptSaveTest, ModulesReadWhatTheyLikeAndTheReaderLandsOnTheNext) {
    // In each round "scriptprobe" writes the bytes 0 to 4, "scriptprobe_keep" has the entry behind
    // it, and a pool block follows the modules. Finding that block again shows that the reader
    // went on from the stored end of the data, not from where the module stopped.
    struct Case {
        const char *what;
        int reads; // bytes the module reads back of the 5 it wrote; -1 not loaded
        // The sum of the bytes read, or -1 where it is not compared. Reading 8 gives 10 for the
        // module's own five, then 17, the length of "scriptprobe_keep" with its zero, then 's' 115
        // and 'c' 99: 241.
        int sum;   // what its reads gave
    } cases[] = {
        {"not loaded", -1, 0},
        {"fewer", 2, 0 + 1},
        {"all", 5, 0 + 1 + 2 + 3 + 4},
        {"more", 8, 10 + 17 + 115 + 99}, // on into the next module's entry: its name's length, "sc"
        {"past the file's end", 400, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        talvor_FreeAllModules();
        talvor_FreeSharedPools();
        ASSERT_GT(talvor_SharedCreateBlock(4, 9, "after"), 0);
        Scenario({{PROBE_ON_SAVE, -1, 0, 5, 0, 0, 0, nullptr}});
        ASSERT_GE(talvor_OpenObjectScriptDll("scriptprobe"), 0);
        ASSERT_GE(talvor_OpenObjectScriptDll("scriptprobe_keep"), 0);
        std::vector<uint8_t> section = Write();
        // With the pools emptied, the block looked up after the read can only have come out of the
        // section.
        talvor_FreeSharedPools();
        // Released after the write, so the section holds data for a module that is no longer there
        // and the reader has to step over it.
        if (c.reads < 0) talvor_ReleaseModule(talvor_LookupModule("scriptprobe"));
        Scenario({{PROBE_ON_SAVE, -1, 0, 0, c.reads, 0, 0, nullptr}});
        bool atEnd = false;
        EXPECT_EQ(Read(section, &atEnd), 1);
        // Holds even after the module tried to read 400 bytes and ran off the end of the file.
        EXPECT_TRUE(atEnd);
        EXPECT_GT(talvor_SharedBlockHandle(9, "after"), 0) << "the pools after the modules were read";
        std::vector<ProbeCall> restores = Calls(PROBE_SAVE_RESTORE);
        if (c.reads < 0) {
            EXPECT_TRUE(restores.empty());
        } else {
            ASSERT_EQ(restores.size(), 1u);
            if (c.sum >= 0) {
                EXPECT_EQ(restores[0].id, c.sum);
            }
        }
    }
}

TEST_F(ScriptSaveTest, SharedPoolsNumberTheirBlocksAndKeepLockedOnes) {
    int a = talvor_SharedCreateBlock(16, 1, "Mine");
    // A handle is the pool's number in the high 16 bits and the block's number in the low 16, here
    // 65537.
    EXPECT_EQ(a, 1 * 65536 + 1);
    EXPECT_EQ(talvor_SharedCreateBlock(16, 1, "MINE"), a) << "the same block, the name's case aside";
    // The same id in the same pool with another size is refused with -2, and a size of 0 with -1.
    // Neither uses up a number: the next two blocks get 2 and 3, and the one in "other" gets 4.
    EXPECT_EQ(talvor_SharedCreateBlock(8, 1, "mine"), -2);
    EXPECT_EQ(talvor_SharedCreateBlock(0, 2, "mine"), -1);
    int b = talvor_SharedCreateBlock(4, 2, "mine"), c = talvor_SharedCreateBlock(4, 3, "mine");
    int other = talvor_SharedCreateBlock(4, 1, "other");
    EXPECT_EQ(other >> 16, 2);
    EXPECT_EQ(other & 0xFFFF, 4) << "block numbers run over every pool";
    EXPECT_EQ(talvor_SharedBlockHandle(2, "mine"), b);
    EXPECT_EQ(talvor_SharedBlockHandle(7, "mine"), -1);
    EXPECT_EQ(talvor_SharedBlockHandle(1, "none"), -1);

    void *data = talvor_SharedLockBlock(a);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(talvor_SharedLockBlock(a), data);
    // Two locks are held, so the block is only marked here; it goes when the second unlock brings
    // the count to 0.
    talvor_SharedDiscardBlock(a);
    int size, id, refs;
    uint8_t discard;
    EXPECT_EQ(talvor_SharedBlockInfo(a, &size, &id, &refs, &discard), 1);
    EXPECT_EQ(refs, 2);
    EXPECT_EQ(discard, 1);
    talvor_SharedUnlockBlock(a);
    // Null is accepted for each output, and the block is still found because one lock remains.
    EXPECT_EQ(talvor_SharedBlockInfo(a, nullptr, nullptr, nullptr, nullptr), 1);
    talvor_SharedUnlockBlock(a);
    EXPECT_EQ(talvor_SharedBlockInfo(a, &size, &id, &refs, &discard), 0) << "gone at the last unlock";
    EXPECT_EQ(size, 0);
    // Removing the first-made block left the others.
    EXPECT_EQ(talvor_SharedBlockHandle(2, "mine"), b);
    EXPECT_EQ(talvor_SharedBlockHandle(3, "mine"), c);
    EXPECT_EQ(talvor_SharedLockBlock(0x7FFF7FFF), nullptr);

    // The counters go on from where a restore left them.
    std::vector<uint8_t> section = Write();
    // Freeing the pools starts the numbering again, so "fresh" gets pool 1 and block 1. After the
    // restore the next pool is 3 and the next block 5, as when the section was written: 3 * 65536
    // + 5 = 196613.
    talvor_FreeSharedPools();
    EXPECT_EQ(talvor_SharedCreateBlock(4, 1, "fresh"), 65536 + 1);
    ASSERT_EQ(Read(section), 1);
    EXPECT_EQ(talvor_SharedBlockHandle(3, "mine"), c);
    EXPECT_EQ(talvor_SharedCreateBlock(4, 5, "newer"), 3 * 65536 + 5);
}

TEST_F(ScriptSaveTest, TimersBlocksModulesAndPoolsComeBack) {
    int robot = Robot();
    ObjectHandle h = Objects[robot].handle;
    trigger_count = 1;
    Scenario({GoId("Sentry", 3), {PROBE_ON_SAVE, -1, 0, 3, 3, 0, 0, nullptr}});
    ASSERT_GE(talvor_OpenLevelScriptDll("scriptprobe"), 0);
    ASSERT_GE(talvor_OpenObjectScriptDll("scriptprobe_keep"), 0);
    ASSERT_TRUE(talvor_AttachObjectScript(&Objects[robot]));
    GameClock = 4;
    ScriptTimerRequest repeat{TIMER_REQ_LEVEL | TIMER_REQ_REPEAT, 0, 11, 5, 0, 0, 0.5f};
    ScriptTimerRequest owned{TIMER_REQ_WATCH, 0, 12, 0, h, h, 2.0f};
    int first = talvor_AddTimer(&repeat), second = talvor_AddTimer(&owned);
    talvor_KillTimer(talvor_AddTimer(&repeat)); // a free slot between
    int fourth = talvor_AddTimer(&owned);
    ScriptMemRequest blocks[] = {
        {MEM_OWNER_OBJECT, h, 21, 10}, {MEM_OWNER_TRIGGER, 0, 22, 3}, {MEM_OWNER_LEVEL, 0, 23, 7}};
    // Each block is filled with its own id, so the first byte a script sees on restore tells
    // whether the right data came with it.
    for (const ScriptMemRequest &r : blocks)
        std::memset(talvor_NewMemBlock(&r), r.id, static_cast<size_t>(r.size));
    int poolA = talvor_SharedCreateBlock(6, 1, "alpha");
    talvor_SharedCreateBlock(2, 9, "");
    // The lock is never released, so the block is saved with a count of 1, and the same count is
    // expected after the restore.
    std::memcpy(talvor_SharedLockBlock(poolA), "shared", 6);
    ScriptTimer saved[MAX_SCRIPT_TIMERS];
    std::memcpy(saved, ScriptTimers, sizeof saved);
    int serial = ScriptTimerSerial;
    std::vector<uint8_t> section = Write();

    // As a restore finds the world: the level loaded again, the timers and the memory empty.
    talvor_ResetTimers();
    // Set to 0 so that the later comparison cannot pass on the old value.
    ScriptTimerSerial = 0;
    talvor_FreeAllMemory();
    talvor_FreeSharedPools();
    Scenario({GoId("Sentry", 3), {PROBE_ON_SAVE, -1, 0, 0, 3, 0, 0, nullptr}});
    ASSERT_EQ(Read(section), 1);
    EXPECT_EQ(ScriptTimerSerial, serial);
    for (int i = 0; i < MAX_SCRIPT_TIMERS; i++) {
        SCOPED_TRACE(i);
        // Timers are compared slot by slot: one that came back in another slot would fail even
        // with the right contents. Handles that scripts kept from before the save must stay live
        // too.
        EXPECT_EQ(ScriptTimers[i].flags & STF_IN_USE, saved[i].flags & STF_IN_USE);
        if (!(saved[i].flags & STF_IN_USE)) continue;
        EXPECT_EQ(ScriptTimers[i].handle, saved[i].handle);
        EXPECT_EQ(ScriptTimers[i].next_time, saved[i].next_time);
        EXPECT_EQ(ScriptTimers[i].owner, saved[i].owner);
        EXPECT_EQ(ScriptTimers[i].watched, saved[i].watched);
    }
    for (int handle : {first, second, fourth})
        EXPECT_TRUE(talvor_IsTimerLive(handle));
    // The trigger's block counts here although no script is told of it, which is why id 22 is
    // missing from the list below.
    EXPECT_EQ(talvor_MemBlockCount(), 3);
    // Each block went to its owner as 281 with its id and data.
    std::vector<std::pair<int, int>> restored; // script id, block id
    for (const ProbeCall &c : Calls(PROBE_EVENT))
        if (c.event == EVT_MEMRESTORE) {
            ScriptEventData d;
            std::memcpy(&d, c.data, sizeof d);
            restored.emplace_back(c.id, d.u.timer.id);
            EXPECT_EQ(static_cast<uint8_t *>(d.pointer)[0], d.u.timer.id);
        }
    EXPECT_EQ(restored, (std::vector<std::pair<int, int>>{{3, 21}, {3, 21}, {0, 23}}))
        << "the trigger has no script";
    EXPECT_EQ(Calls(PROBE_SAVE_RESTORE).size(), 1u) << "the probe's data; the kept module wrote none";
    EXPECT_EQ(Calls(PROBE_SAVE_RESTORE)[0].id, 0 + 1 + 2);
    int size = 0, refs = 0;
    ASSERT_EQ(talvor_SharedBlockInfo(poolA, &size, nullptr, &refs, nullptr), 1);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(refs, 1);
    EXPECT_EQ(std::memcmp(talvor_SharedLockBlock(poolA), "shared", 6), 0);
    EXPECT_GT(talvor_SharedBlockHandle(9, ""), 0);
}

TEST_F(ScriptSaveTest, DamagedSectionsFailWholeAndGiveBackWhatTheyTook) {
    int robot = Robot();
    ObjectHandle h = Objects[robot].handle;
    Scenario({{PROBE_ON_SAVE, -1, 0, 4, 4, 0, 0, nullptr}});
    ASSERT_GE(talvor_OpenLevelScriptDll("scriptprobe"), 0);
    ScriptTimerRequest timer{TIMER_REQ_LEVEL, 0, 1, 0, 0, 0, 1.0f};
    talvor_AddTimer(&timer);
    ScriptMemRequest blocks[] = {{MEM_OWNER_OBJECT, h, 1, 8}, {MEM_OWNER_LEVEL, 0, 2, 5}};
    for (const ScriptMemRequest &r : blocks)
        std::memset(talvor_NewMemBlock(&r), 0, static_cast<size_t>(r.size));
    talvor_SharedCreateBlock(12, 4, "pool");
    std::vector<uint8_t> good = Write();
    talvor_FreeAllMemory();
    talvor_FreeSharedPools();
    talvor_ResetTimers();
    // Stands in the pools before each damaged read. A read that fails must leave it there under
    // the same handle.
    int checkHandle = talvor_SharedCreateBlock(1, 77, "kept");

    // Reads one section and puts the world back for the next. A failed read must leave no memory
    // block and no timer in use; a successful one changes the pools, so "kept" is made again and
    // its handle taken anew.
    auto readAndCheck = [&](const std::vector<uint8_t> &bytes) {
        int result = Read(bytes);
        EXPECT_TRUE(result == 0 || result == 1) << result;
        if (result == 0) {
            EXPECT_EQ(talvor_MemBlockCount(), 0);
            EXPECT_EQ(talvor_SharedBlockHandle(77, "kept"), checkHandle) << "the pools as they were";
            for (const ScriptTimer &t : ScriptTimers)
                EXPECT_FALSE(t.flags & STF_IN_USE);
        }
        talvor_FreeAllMemory();
        talvor_ResetTimers();
        if (result == 1) {
            talvor_FreeSharedPools();
            checkHandle = talvor_SharedCreateBlock(1, 77, "kept");
        }
        return result;
    };
    // Cut short at every length.
    for (size_t length = 0; length < good.size(); length++) {
        SCOPED_TRACE(length);
        EXPECT_EQ(readAndCheck({good.begin(), good.begin() + static_cast<long>(length)}), 0);
    }
    // Huge and negative values at every offset, and bytes damaged at random.
    for (size_t at = 0; at + 4 <= good.size(); at++)
        for (uint32_t value : {0x7FFFFFF0u, 0xFFFFFFFBu, 0x00000300u}) {
            // The values are a length near the top of the int range, -5 and 768, stored low byte
            // first. The offset moves one byte at a time, so fields are also hit part way through.
            // The result is left open because some damaged values still make a readable section.
            SCOPED_TRACE(at);
            std::vector<uint8_t> bad = good;
            for (int k = 0; k < 4; k++)
                bad[at + k] = static_cast<uint8_t>(value >> (8 * k));
            readAndCheck(bad);
        }
    uint32_t seed = 12345;
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 3; k++) {
            // A fixed seed repeats the same damage on each run. The offset comes from the high
            // bits, as the low bits of such a generator repeat quickly, and the | 1 makes sure
            // that the xor changes its byte.
            seed = seed * 214013 + 2531011;
            bad[(seed >> 16) % bad.size()] ^= static_cast<uint8_t>(seed >> 8) | 1;
        }
        readAndCheck(bad);
    }
    // After all the failed reads the undamaged section must still load, which it could not do if
    // they had left something in the way.
    EXPECT_EQ(readAndCheck(good), 1);
}

} // namespace
