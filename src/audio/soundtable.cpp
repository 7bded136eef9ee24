/*
 * Keeps two fixed-size arrays, the named sounds and the sample files decoded from WAV data, and
 * hands out their slots by index. A sample file is found by a name reduced to its base plus
 * ".wav", or else is read, checked, scaled and padded into a new slot whose record owns the heap
 * buffer. That ownership is why buffers are dropped before a record is cleared or refilled. Fixed
 * sounds are later moved to the indexes the program plays them by, and each move is followed by
 * rewriting the sound numbers held in the other game tables.
 */
#include "audio/soundtable.h"

#include "core/trace.h"

#include <cstring>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/gamestate.h"
#include "gamedata/gametexture.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/weapon.h"
#include "world/door.h"
#include "core/mem/mem.h"
#include "core/mem/slottable.h"

SoundDef Sounds[MAX_SOUNDS];
int Num_sounds = 0;

// A name's position here is its fixed index, so entries can't be reordered or dropped. Names are
// matched whole apart from case, so the trailing space and the odd spellings count.
const char *const StaticSoundNames[NUM_STATIC_SOUNDS] = {
    "Default",
    "Refuel",
    "DefaultRobotExplode1",
    "DefaultRobotExplode2",
    "DefaultBuildingExplode",
    "BreakingGlass",
    "Tear01",
    "Tear02",
    "Afterburner",
    "Drop unknown ",
    "Missle lock",
    "Powerup pickup",
    "You don't have it BEEP",
    "Change primary weapon",
    "Change secondary weapon",
    "HitWall",
    "AftrBrnrTail",
    "Forcefield bounce",
    "Headlight1",
    "Cheater!",
    "Energy Converter",
    "CockpitSequenceTest1",
    "Metallic Door Hit",
    "Wall Fade ???",
    "Raindrop",
    "Lightning",
    "HitEnergy",
    "HitMatter",
    "HitConcussion",
    "HitFire",
    "Menu Slider Click",
    "Hostage pickup",
    "Briefstartup1",
    "BriefStatic",
    "Briefmonitoroff1",
    "Briefingrunning",
    "Briefbulb1",
    "Briefingtype",
    "ShpIdle",
    "ShpForwardThrust",
    "ShpForwardThrRelease",
    "GoalComplete",
    "DebrisExplosion",
    "GameMessageNotify",
    "Change countermeasure weapon",
    "Change inventory item",
    "VolatileHiss",
    "WeaponHitLava",
    "WeaponHitWater",
};

SampleFile SoundFiles[MAX_SOUND_FILES];
int Num_sound_files = 0;

namespace {
// Slots are handed out from index 1. Index 0 belongs to "Default", which sound_PlaceFixedSounds
// moves there.
constexpr SlotTable<SoundDef> SoundSlots(Sounds, MAX_SOUNDS, 1, &Num_sounds);
} // namespace

void sound_ClearTables() {
    // The heap buffers go first, since the memset below wipes the table's pointers to them.
    for (int i = 0; i < MAX_SOUND_FILES; i++)
        sound_DropWaveData(i);
    std::memset(SoundFiles, 0, sizeof SoundFiles);
    Num_sound_files = 0;
    std::memset(Sounds, 0, sizeof Sounds);
    Num_sounds = 0;
}

// Clears used and name as well, so a slot has to be marked used after this call, as
// sound_TakeSoundSlot does.
void sound_SetDefaults(SoundDef &s) {
    std::memset(&s, 0, sizeof s);
    s.flags = SPF_OBJ_UPDATE;
    s.max_distance = 256.0f;
    s.min_distance = 10.0f;
    s.inner_cone_angle = s.outer_cone_angle = 360;
    s.outer_cone_volume = 1.0f;
    s.import_volume = 1.0f;
}

int sound_TakeSoundSlot() {
    return SoundSlots.Allocate([](SoundDef &s) {
        sound_SetDefaults(s);
        s.used = 1;
    });
}

// Resets only used, name and flags; the other fields keep their old values until
// sound_TakeSoundSlot writes the defaults again.
void sound_ReleaseSoundSlot(int index) {
    SoundSlots.Free(index, [](SoundDef &s) {
        s.used = 0;
        s.name[0] = 0;
        s.flags = 0;
    });
}

int sound_LookupSound(const char *name) {
    return SoundSlots.FindByName(name);
}

// Sample files ----------------------------------------------------------------------------------------

int sound_TakeFileSlot() {
    for (int i = 0; i < MAX_SOUND_FILES; i++) {
        if (SoundFiles[i].used) continue;
        // Buffers still attached to a free record are freed here, before the assignment below
        // overwrites their pointers.
        sound_DropWaveData(i);
        SoundFiles[i] = SampleFile{};
        SoundFiles[i].used = 1;
        Num_sound_files++;
        return i;
    }
    return -1;
}

void sound_ReleaseFileSlot(int index) {
    if (index < 0 || index >= MAX_SOUND_FILES) return;
    sound_DropWaveData(index);
    // Releasing a slot that is already free leaves the count alone.
    if (SoundFiles[index].used) Num_sound_files--;
    SoundFiles[index] = SampleFile{};
}

int sound_LookupFile(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < MAX_SOUND_FILES; i++)
        if (SoundFiles[i].used && strcasecmp(SoundFiles[i].name, name) == 0) return i;
    return -1;
}

// The last dot of the base name is cut, and dots in directories don't count:
// "snd/v1.2/beep.old.raw" gives "beep.old.wav". Thirty characters, the four of the ending and the
// terminator make 35 bytes, which fits SampleFile::name.
void sound_WavNameFor(const char *fileName, char *out) {
    const char *base = fileName;
    for (const char *p = fileName; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    size_t n = std::strlen(base);
    const char *dot = std::strrchr(base, '.');
    if (dot) n = static_cast<size_t>(dot - base);
    if (n > 30) n = 30;
    std::memcpy(out, base, n);
    std::strcpy(out + n, ".wav");
}

// The lookup uses the reduced name, so two paths with the same base name share one record. A
// record already present is returned as it stands, whatever importVolume and loadNow say.
int sound_GetOrLoadFile(const char *fileName, float importVolume, int loadNow) {
    if (!fileName || !fileName[0]) return -1;
    char name[36];
    sound_WavNameFor(fileName, name);
    int found = sound_LookupFile(name);
    if (found >= 0) return found;
    int index = sound_TakeFileSlot();
    if (index < 0) return -1;
    SampleFile &f = SoundFiles[index];
    std::strcpy(f.name, name);
    f.import_volume = importVolume;
    size_t len = std::strlen(fileName);
    // The ending is tested on the name as passed, because the reduced one always ends in ".wav".
    // Every failure here gives the slot back, so no half-filled record stays in use.
    if (len <= 3 || strcasecmp(fileName + len - 3, "wav") != 0 ||
        !sound_ReadWaveFile(fileName, importVolume, index, false, loadNow != 0, nullptr)) {
        sound_ReleaseFileSlot(index);
        return -1;
    }
    return index;
}

const char *sound_FileName(int index) {
    if (index < 0 || index >= MAX_SOUND_FILES || !SoundFiles[index].used) return nullptr;
    return SoundFiles[index].name;
}

void sound_DropWaveData(int index) {
    if (index < 0 || index >= MAX_SOUND_FILES) return;
    SampleFile &f = SoundFiles[index];
    mem_free(f.sample_8bit);
    mem_free(f.sample_16bit);
    f.sample_8bit = nullptr;
    f.sample_16bit = nullptr;
}

namespace {
// The padded count: the next count of the form 4k + 1.
int64_t PaddedCount(int64_t n) {
    // The added 4 keeps the inner value from going negative: 5 stays 5, 6 gains 3 and 8 gains 1,
    // both giving 9.
    return n + ((1 - n % 4) + 4) % 4;
}

// Reads little-endian fields from the current file position; a short read returns false. The
// length is the bound that ReadChunks holds chunks to.
struct WaveReader {
    CFILE *file;
    int64_t length;
    bool Read(void *to, int64_t n) { return n >= 0 && cfile_ReadBlock(to, static_cast<int>(n), file) == n; }
    bool Id(char id[4]) { return Read(id, 4); }
    bool U32(uint32_t *v) {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        *v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        return true;
    }
    bool U16(uint16_t *v) {
        uint8_t b[2];
        if (!Read(b, 2)) return false;
        *v = static_cast<uint16_t>(b[0] | b[1] << 8);
        return true;
    }
};

// Reads the chunks of an open file: the data bytes of the last "data" chunk and their bits, or false.
bool ReadChunks(WaveReader &r, std::vector<uint8_t> *data, int *bits) {
    char id[4];
    uint32_t riffSize;
    if (!r.Id(id) || std::memcmp(id, "RIFF", 4) != 0 || !r.U32(&riffSize)) return false;
    if (!r.Id(id) || std::memcmp(id, "WAVE", 4) != 0) return false;
    // Chunks run up to the RIFF size (counted from after its field) and never past the file's end.
    int64_t end = std::min<int64_t>(int64_t{riffSize} + 8, r.length);
    int64_t at = 12;
    bool haveFormat = false, haveData = false;
    int formatBits = 0;
    // Goes on while at least ten bytes remain before the RIFF end, a header and two bytes of body.
    // With a size field of 136, chunks at 12 (16 bytes) and 36 (100 bytes) bring at to 144 and end
    // the loop.
    while (at < int64_t{riffSize} - 1) {
        uint32_t length;
        // Seeking to each header passes over chunks of other kinds and whatever a "fmt " chunk
        // holds beyond the 16 bytes read.
        if (at + 8 > end || cfile_Seek(r.file, static_cast<int>(at), 0) != 0 || !r.Id(id) || !r.U32(&length))
            return false;
        int64_t body = at + 8;
        // Checked before the vector is resized, so a wrong length can't ask for more memory than
        // the file has bytes. An empty chunk rejects the whole file.
        if (length == 0 || body + int64_t{length} > end) return false;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (haveFormat) return false;
            uint16_t tag, channels, align, bitsPerSample;
            uint32_t rate, average;
            if (length < 16 || !r.U16(&tag) || !r.U16(&channels) || !r.U32(&rate) || !r.U32(&average) ||
                !r.U16(&align) || !r.U16(&bitsPerSample))
                return false;
            // Tag 1 is plain PCM. Nothing later resamples or mixes channels, so other rates and
            // stereo are refused.
            if (tag != 1 || channels != 1 || rate != 22050 || (bitsPerSample != 8 && bitsPerSample != 16))
                return false;
            formatBits = bitsPerSample;
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat) return false;
            data->resize(length);
            if (!r.Read(data->data(), length)) return false;
            *bits = formatBits;
            haveData = true;
            // Each "data" chunk needs its own "fmt " chunk ahead of it, and a later one replaces
            // the bytes of an earlier one.
            haveFormat = false;
        }
        at = body + length;
    }
    return haveData;
}
} // namespace

bool sound_ReadWaveFile(const char *fileName, float volume, int index, bool keep16, bool load, bool *found) {
    if (index < 0 || index >= MAX_SOUND_FILES) return false;
    SampleFile &f = SoundFiles[index];
    // Old samples go before the file is opened, so a failed read leaves the record with null
    // buffers and zero lengths.
    sound_DropWaveData(index);
    f.np_sample_length = f.sample_length = 0;
    CFILE *file = fileName ? cfile_OpenFile(fileName, "rb") : nullptr;
    if (found) *found = file != nullptr;
    if (!file) return false;
    if (!load) {
        cfile_CloseFile(file);
        return true;
    }
    // The level start's loading bar counts the files read.
    PagedInBytes += cfile_Length(file);
    PagedInFiles++;
    std::vector<uint8_t> data;
    int bits = 0;
    WaveReader reader{file, cfile_Length(file)};
    bool ok = false;
    // A thrown read error becomes an ordinary failure, so the file is closed below either way.
    try {
        ok = ReadChunks(reader, &data, &bits);
    } catch (cfile_error *) {
        ok = false;
    }
    cfile_CloseFile(file);
    if (!ok || data.empty()) return false;
    // An odd last byte of 16-bit data is ignored: 7 bytes make 3 samples, and a single byte makes
    // none and fails below.
    int64_t read = bits == 8 ? static_cast<int64_t>(data.size()) : static_cast<int64_t>(data.size() / 2);
    int64_t count = PaddedCount(read);
    // The limit keeps both the padded count and its size in 16-bit bytes within 32 bits.
    if (read == 0 || count > INT32_MAX / 2) return false;
    const double scale = volume * 0.5;
    if (bits == 8 && !keep16) {
        auto *out = static_cast<uint8_t *>(mem_malloc(count));
        // Scaling is about 127: at volume 1 the scale is 0.5, so 255 becomes 191 and 0 becomes 63.
        // Padding enters as 0x80 and comes out as 127.
        for (int64_t i = 0; i < count; i++) {
            int b = i < read ? data[i] : 0x80;
            out[i] = static_cast<uint8_t>(std::clamp(static_cast<int>((b - 127) * scale + 127), 0, 255));
        }
        f.sample_8bit = out;
    } else {
        // Serves 16-bit files and 8-bit files wanted as 16-bit. Scaling is done at this width,
        // before any narrowing to 8 bits.
        auto *out = static_cast<int16_t *>(mem_malloc(count * 2));
        for (int64_t i = 0; i < count; i++) {
            int s = 0;
            if (i < read)
                s = bits == 8 ? (data[i] - 128) * 256
                              : static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
            out[i] = static_cast<int16_t>(std::clamp(static_cast<int>(s * scale), -32768, 32767));
        }
        // The record either takes over this block or gets an 8-bit copy, after which the block is
        // freed.
        if (keep16) {
            f.sample_16bit = out;
        } else {
            auto *bytes = static_cast<uint8_t *>(mem_malloc(count));
            for (int64_t i = 0; i < count; i++)
                bytes[i] = static_cast<uint8_t>((out[i] + 32767) >> 8);
            mem_free(out);
            f.sample_8bit = bytes;
        }
    }
    f.np_sample_length = static_cast<int32_t>(count);
    f.sample_length = static_cast<int32_t>(read);
    f.use_count = 0;
    // Num_sound_files isn't touched here; sound_TakeFileSlot has already counted a slot it handed
    // out.
    f.used = 1;
    return true;
}

// The fixed sounds and the references to sounds ---------------------------------------------------------

namespace {
template <typename T> void Renumber(T &field, int from, int to) {
    if (static_cast<int>(field) == from) field = static_cast<T>(to);
}

void RenumberBatteries(BatteryDef *batteries, int from, int to) {
    if (!batteries) return;
    for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
        for (uint16_t &s : batteries[b].fm_fire_sound_index)
            Renumber(s, from, to);
}
} // namespace

// Works on values alone: if both numbers are in use, their references merge and can't be separated
// again. The caller must therefore clear the target number of references first.
void sound_RenumberSound(int from, int to) {
    for (WeaponDef &w : Weapons)
        if (w.used)
            for (int16_t &s : w.sounds)
                Renumber(s, from, to);
    for (ObjectTypeInfo &o : Object_info) {
        if (o.type == OBJ_TYPE_FREE) continue;
        for (int16_t &s : o.sounds)
            Renumber(s, from, to);
        Renumber(o.explode_sound, from, to);
        Renumber(o.ambient_sound, from, to);
        if (o.ai_info)
            for (int32_t &s : o.ai_info->sounds)
                Renumber(s, from, to);
        if (o.anim)
            for (int c = 0; c < NUM_MOVEMENT_CLASSES; c++)
                for (AnimState &a : o.anim[c])
                    Renumber(a.anim_sound, from, to);
        RenumberBatteries(o.static_wb, from, to);
    }
    for (ShipInfo &s : Ships) {
        if (!s.used) continue;
        RenumberBatteries(s.static_wb, from, to);
        for (int32_t &v : s.firing_sound)
            Renumber(v, from, to);
        for (int32_t &v : s.fire_flags_sound)
            Renumber(v, from, to);
    }
    for (DoorInfo &d : Doors) {
        if (!d.used) continue;
        Renumber(d.open_sound, from, to);
        Renumber(d.close_sound, from, to);
    }
    for (TextureInfo &t : GameTextures)
        if (t.used) Renumber(t.ambient_sound, from, to);
}

// A fixed name that isn't in the table leaves its slot as it is. Each name is looked up afresh,
// since an earlier swap may have moved the sound.
void sound_PlaceFixedSounds() {
    for (int i = 0; i < NUM_STATIC_SOUNDS; i++) {
        int at = sound_LookupSound(StaticSoundNames[i]);
        if (at < 0 || at == i) continue;
        if (Sounds[i].used) {
            std::swap(Sounds[i], Sounds[at]);
            // MAX_SOUNDS is one past the last index, so it can park references. With i = 3 and at
            // = 20 they go 3 to 1000, 20 to 3, then 1000 to 20.
            sound_RenumberSound(i, MAX_SOUNDS);
            sound_RenumberSound(at, i);
            sound_RenumberSound(MAX_SOUNDS, at);
        } else {
            // One slot is filled and one emptied, so Num_sounds stays right.
            Sounds[i] = Sounds[at];
            Sounds[at].used = 0;
            Sounds[at].name[0] = 0;
            sound_RenumberSound(at, i);
        }
    }
}
