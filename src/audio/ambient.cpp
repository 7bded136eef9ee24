/*
 * Loads weighted sets of sounds from disk and plays one sound at a time, at random intervals, for
 * the room the viewer is in. Setup fills a global table and closes up its nameless entries;
 * preparing a level rolls a first countdown for each pattern; the per-frame call then finds the
 * viewer's room and runs its pattern. Rooms refer to patterns by table index, so reloading the
 * table can change what an index means. Each pattern owns the heap block of its elements, so one
 * block must never stand in two live entries.
 */
#include "audio/ambient.h"

#include <strings.h>

#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/cfile/cfile.h"
#include "core/clock.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "objects/object.h"
#include "world/room.h"

AmbientPattern AmbientPatterns[MAX_AMBIENT_PATTERNS];
int Num_ambient_patterns = 0;

namespace {

constexpr int NAME_BYTES = 35;
// The smallest element on disk: an empty name, two volumes and a percentage.
constexpr int ELEMENT_BYTES = 1 + 12;

// A zero-terminated name of at most 35 bytes with its terminator; false when longer or cut off.
bool ReadName(CFILE *f, char *out) {
    for (int i = 0; i < NAME_BYTES; i++) {
        int c = cfile_GetChar(f);
        if (c < 0) return false;
        out[i] = static_cast<char>(c);
        if (c == 0) return true;
    }
    return false;
}

// Gives the first element whatever is missing from a total of 100, or takes the excess off it: 30,
// 30, 30 becomes 40, 30, 30. RunPattern's draw relies on that total.
void FixPercentages(AmbientPattern &p) {
    if (p.element_count <= 0) return;
    int sum = 0;
    for (int i = 0; i < p.element_count; i++)
        sum += p.elements[i].percent;
    if (sum != 100) p.elements[0].percent += 100 - sum;
}

bool ReadPatterns(CFILE *f) {
    char tag[4];
    if (cfile_ReadBlock(tag, 4, f) != 4 || std::memcmp(tag, "ASPF", 4) != 0) return false;
    if (cfile_ReadInt32(f) > 0) return false;
    int32_t count = cfile_ReadInt32(f);
    if (count < 1) return false;
    if (count > MAX_AMBIENT_PATTERNS) count = MAX_AMBIENT_PATTERNS;
    for (int n = 0; n < count; n++) {
        AmbientPattern &p = AmbientPatterns[n];
        if (!ReadName(f, p.name)) return false;
        p.min_delay = cfile_ReadFloat32(f);
        p.max_delay = cfile_ReadFloat32(f);
        int32_t elements = cfile_ReadInt32(f);
        int64_t left = cfile_Length(f) - cfile_Position(f);
        // Limits the count by the bytes left before anything is allocated: with 130 bytes left, at
        // most 10 elements of 13 bytes pass.
        if (elements < 0 || elements > left / ELEMENT_BYTES) return false;
        Num_ambient_patterns = n + 1;
        p.element_count = elements;
        if (elements > 0) {
            p.elements = static_cast<AmbientElement *>(mem_malloc(sizeof(AmbientElement) * elements));
            std::memset(p.elements, 0, sizeof(AmbientElement) * elements);
        }
        for (int e = 0; e < elements; e++) {
            char sound[NAME_BYTES];
            if (!ReadName(f, sound)) return false;
            AmbientElement &el = p.elements[e];
            el.sound = sound_LookupSound(sound);
            el.min_volume = cfile_ReadFloat32(f);
            el.max_volume = cfile_ReadFloat32(f);
            el.percent = cfile_ReadInt32(f);
        }
        FixPercentages(p);
    }
    return true;
}

} // namespace

void ambient_FreePatterns() {
    // Goes through the whole table, not just the counted part, and clears each pointer so that a
    // later call cannot free a block twice.
    for (AmbientPattern &p : AmbientPatterns) {
        mem_free(p.elements);
        p = AmbientPattern{};
    }
    Num_ambient_patterns = 0;
}

void ambient_ReadPatternFile() {
    ambient_FreePatterns();
    CFILE *f = cfile_OpenFile("ambient.dat", "rb");
    if (!f) return;
    bool ok = false;
    try {
        ok = ReadPatterns(f);
    } catch (cfile_error *) {
        ok = false;
    }
    cfile_CloseFile(f);
    if (!ok) ambient_FreePatterns();
}

void ambient_Setup() {
    trace_Record("ambient_Setup");
    static bool registered = false;
    if (!registered) registered = exit_Register(ambient_FreePatterns);
    ambient_ReadPatternFile();
    for (int i = 0; i < Num_ambient_patterns;) {
        if (AmbientPatterns[i].name[0]) {
            i++;
            continue;
        }
        mem_free(AmbientPatterns[i].elements);
        // The last entry fills the gap and i stays put, because the moved entry needs the same
        // test. Its old slot is cleared without freeing, as the block now belongs to slot i.
        AmbientPatterns[i] = AmbientPatterns[Num_ambient_patterns - 1];
        AmbientPatterns[Num_ambient_patterns - 1] = AmbientPattern{};
        Num_ambient_patterns--;
    }
}

int ambient_LookupPattern(const char *name) {
    if (!name || !name[0]) return -1;
    for (int i = 0; i < Num_ambient_patterns; i++)
        if (strcasecmp(AmbientPatterns[i].name, name) == 0) return i;
    return -1;
}

float ambient_RandomUnit() {
    return static_cast<float>(rnd_Next()) / 32767.0f;
}

void ambient_PrepareLevel() {
    trace_Record("ambient_PrepareLevel");
    for (int i = 0; i < Num_ambient_patterns; i++) {
        AmbientPattern &p = AmbientPatterns[i];
        p.time_left = p.min_delay + ambient_RandomUnit() * (p.max_delay - p.min_delay);
        FixPercentages(p);
    }
}

void ambient_RunPattern(int index) {
    if (index < 0 || index >= Num_ambient_patterns) return;
    AmbientPattern &p = AmbientPatterns[index];
    if (p.element_count <= 0) return;
    p.time_left -= FrameDuration;
    // Time passes only while the viewer's room names this pattern; elsewhere the countdown stands
    // still.
    if (p.time_left >= 0) return;
    // A draw of 16384 gives 50. With shares of 40, 30 and 30, the subtraction goes to 10, then
    // -20, so the second element is chosen.
    int c = rnd_Next() * 100 / 32768;
    int chosen = p.element_count - 1;
    for (int i = 0; i < p.element_count; i++) {
        c -= p.elements[i].percent;
        if (c < 0) {
            chosen = i;
            break;
        }
    }
    const AmbientElement &e = p.elements[chosen];
    GameSound.Start2d(e.sound, e.min_volume + ambient_RandomUnit() * (e.max_volume - e.min_volume), 0);
    p.time_left = p.min_delay + ambient_RandomUnit() * (p.max_delay - p.min_delay);
}

void ambient_Frame() {
    trace_Record("ambient_Frame");
    if (!ViewerObject) return;
    int room = ViewerObject->room;
    // Terrain cells are ruled out before the number is used as an index into Rooms.
    if (room < 0 || room_IsCell(room) || room >= MAX_ROOMS || !Rooms[room].used) return;
    int pattern = Rooms[room].ambient_pattern;
    if (pattern != -1) ambient_RunPattern(pattern);
}
