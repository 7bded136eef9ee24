/*
 * Holds the level's life record in one shared global, LevelLife, which is emptied at start-up,
 * filled from a chunk under a byte budget, and then given a drawn count per slot. A refused read
 * leaves the slots read so far filled in, so life_Reset is what brings the record back to empty.
 */
#include "robots/life.h"

#include <cstring>

#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/trace.h"
#include "objects/objinfo.h"

LifeRecord LevelLife;

namespace {
// The record starts empty before any level is read.
const bool LifeClearedAtStart = [] {
    life_Reset();
    return true;
}();
} // namespace

void life_Reset() {
    trace_Record("life_Reset");
    std::memset(&LevelLife, 0, sizeof LevelLife);
    for (LifeSlot &s : LevelLife.slots)
        s.definition = -1;
}

bool life_ReadChunk(CFILE *file, int bytes) {
    int64_t left = bytes;
    // Charges each read to the chunk's remaining bytes before it happens, so a bad length is
    // refused before the file is read past the chunk.
    auto need = [&](int64_t n) {
        if (n < 0 || n > left) return false;
        left -= n;
        return true;
    };
    try {
        if (!need(4)) return false;
        int version = cfile_ReadInt32(file);
        // Such a chunk is accepted without reading slots, and LevelLife keeps what it held.
        if (version < 1) return true;
        for (LifeSlot &s : LevelLife.slots) {
            if (!need(2)) return false;
            int n = cfile_ReadInt16(file);
            // The 9 is the five single bytes and the four-byte time behind the name: a
            // 12-character name asks for 21.
            if (n < 0 || n > LIFE_MAX_NAME || !need(n + 9)) return false;
            char name[LIFE_MAX_NAME + 1];
            if (n > 0 && cfile_ReadBlock(name, n, file) != n) return false;
            name[n] = 0;
            s.definition = name[0] ? objinfo_IndexByName(name) : -1;
            s.first = static_cast<int8_t>(cfile_ReadInt8(file));
            s.second = static_cast<int8_t>(cfile_ReadInt8(file));
            s.minimum = static_cast<int8_t>(cfile_ReadInt8(file));
            s.maximum = static_cast<int8_t>(cfile_ReadInt8(file));
            s.drawn = static_cast<int8_t>(cfile_ReadInt8(file));
            s.time = cfile_ReadFloat32(file);
        }
        for (LifeSlot &s : LevelLife.slots) {
            if (!need(1)) return false;
            // Through uint8_t a stored 130 stays 130 instead of turning into -126.
            int count = static_cast<uint8_t>(cfile_ReadInt8(file));
            if (count > LIFE_MAX_VALUES || !need(count * 4LL)) return false;
            s.value_count = static_cast<uint8_t>(count);
            for (int i = 0; i < count; i++)
                s.values[i] = cfile_ReadInt32(file);
        }
    } catch (cfile_error *) {
        return false;
    }
    return true;
}

void life_DrawCounts() {
    trace_Record("life_DrawCounts");
    for (LifeSlot &s : LevelLife.slots) {
        // With minimum 2 and maximum 5, d is 3; a random 7 gives 7 % 3 = 1, so 3 is drawn.
        int8_t d = static_cast<int8_t>(s.maximum - s.minimum);
        if (d > 0)
            s.drawn = static_cast<int8_t>(s.minimum + rnd_Next() % d);
        else
            s.drawn = s.maximum;
        s.value_count = 0;
        s.time = GameClock;
    }
}

void life_Frame(LifeRecord *) {}
