/*
 * Holds animated clips in a fixed table, each slot owning an array of bitmap handles, and shares a
 * clip between holders by its kaf name. A request looks the name up first: a hit adds a holder,
 * while a miss takes a slot and fills it from a kaf file or a frame list. A deferred kaf clip
 * keeps VCF_NOT_LOADED until vclip_LoadFrames reads it. The same flag tells vclip_Release whether
 * the array holds bitmaps to give back, so a loader must clear it once frames are stored.
 */
#include "gamedata/vclip.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/gamestate.h"
#include "core/mem/mem.h"
#include "core/mem/slottable.h"
#include "core/trace.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/tga.h"

VClip GameVClips[MAX_VCLIPS];
int Num_vclips = 0;

namespace {

constexpr uint8_t KafTag = 127;
constexpr int FrameListLineLen = 200;

constexpr SlotTable<VClip> ClipSlots(GameVClips, MAX_VCLIPS, 0, &Num_vclips);

bool LowTextures() {
    return mem_LowMemory || LowTextureMemory;
}

// The square size kaf frames of a size class are scaled to; 0 keeps the frame's own size.
int KafFrameSize(int sizeClass) {
    // Low memory shrinks only classes 1 and 2: class 1 gives 64 instead of 128, a quarter of the
    // texels.
    switch (sizeClass) {
    case 1:
        return LowTextures() ? 64 : 128;
    case 2:
        return LowTextures() ? 32 : 64;
    case 3:
        return 32;
    case 4:
        return 256;
    default:
        return 0;
    }
}

// These sizes ignore the low-memory settings, and class 4 has no size of its own here: its frames
// keep the size they were loaded at.
int FrameListFrameSize(int sizeClass) {
    switch (sizeClass) {
    case 1:
        return 128;
    case 2:
        return 64;
    case 3:
        return 32;
    default:
        return 0;
    }
}

// The frame at `size` × `size` (mipped when asked); the frame itself when it is that size already or
// size is 0. The frame is released when replaced.
BitmapHandle ScaleFrame(BitmapHandle frame, int size, bool mips) {
    // A frame returned here is untouched, so `mips` has no effect on it.
    if (size == 0 || (bitmap_Width(frame) == size && bitmap_Height(frame) == size)) return frame;
    BitmapHandle scaled = bitmap_Create(size, size, mips ? bitmap_MipBytes(size, size) : 0);
    // Without a new bitmap the unscaled frame is kept, so the caller still holds exactly one
    // handle to release.
    if (scaled < 0) return frame;
    if (mips) Bitmaps[scaled].flags |= BITMAP_HAS_MIPS;
    // The new bitmap takes the frame's place, so it needs the format and name before the frame is
    // released below.
    Bitmaps[scaled].format = Bitmaps[frame].format;
    std::memcpy(Bitmaps[scaled].name, Bitmaps[frame].name, sizeof Bitmaps[scaled].name);
    bitmap_CopyScaled(scaled, frame);
    bitmap_Release(frame);
    return scaled;
}

// A frame-list entry that would reach outside the list's own tree of directories.
bool OutsideTheTree(const char *name) {
    // Refuses rooted paths and drive letters, such as "\a.tga" or "c:a.tga".
    if (name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':')) return true;
    // Walks the name part by part, split at either slash. Only a part that is exactly ".." is
    // refused: "a\..\b.tga" fails, "a..b.tga" passes.
    for (const char *p = name; *p;) {
        const char *end = p;
        while (*end && *end != '\\' && *end != '/')
            end++;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

// Sorts frame names from blank lines and remarks by the first two characters: "fire01.tga" is a
// frame, "; fire" and "1 fire.tga" are not. A single letter or digit also counts, as its second
// character is the terminator.
bool IsFrameLine(const char *line) {
    auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (!alnum(line[0])) return false;
    return line[1] != ';' && line[1] != ' ';
}

} // namespace

void vclip_Init() {
    trace_Record("vclip_Init");
    for (VClip &c : GameVClips) {
        // On a repeated start the wipe below would lose the only pointer to the frame array.
        if (c.used && c.frames) mem_free(c.frames);
        std::memset(&c, 0, sizeof c);
    }
    Num_vclips = 0;
    exit_Register(vclip_FreeAllAtExit);
}

void vclip_FreeAllAtExit() {
    for (int i = 0; i < MAX_VCLIPS; i++) {
        if (!GameVClips[i].used) continue;
        // With one holder left, a single vclip_Release empties the slot, even if three holders
        // still had it.
        GameVClips[i].used = 1;
        vclip_Release(i);
    }
}

int vclip_AllocSlot() {
    // The frame array has its full length from the start, so the loaders append without growing it
    // but must stop at VCLIP_MAX_FRAMES. The caller is the first holder.
    return ClipSlots.Allocate([](VClip &c) {
        std::memset(&c, 0, sizeof c);
        c.frames = static_cast<int16_t *>(mem_malloc(sizeof(int16_t) * VCLIP_MAX_FRAMES));
        std::memset(c.frames, 0, sizeof(int16_t) * VCLIP_MAX_FRAMES);
        c.frame_time = 0.07f;
        c.flags = VCF_NOT_LOADED;
        c.used = 1;
    });
}

void vclip_Release(int index) {
    if (!ClipSlots.InUse(index)) return;
    // Only the last holder's release goes on to free the bitmaps and the array.
    if (GameVClips[index].used > 1) {
        GameVClips[index].used--;
        return;
    }
    ClipSlots.Free(index, [](VClip &c) {
        if (!(c.flags & VCF_NOT_LOADED))
            for (int f = 0; f < c.num_frames; f++)
                bitmap_Release(c.frames[f]);
        mem_free(c.frames);
        c.frames = nullptr;
        c.num_frames = 0;
        c.name[0] = 0;
        c.used = 0;
    });
}

int vclip_LookupByName(const char *name) {
    return ClipSlots.FindByName(name);
}

void vclip_AnimFileName(const char *name, char *out) {
    char base[DDIO_MAX_PATH];
    ddio_SplitFullPath(name, nullptr, base, nullptr);
    // Thirty characters, ".kaf" and the terminator take 35 bytes, which fits both the 36-byte
    // buffers and VClip::name. Names that agree in their first 30 characters therefore share one
    // clip.
    std::snprintf(out, 36, "%.30s.kaf", base);
}

int vclip_LoadByName(const char *name, int sizeClass, bool mips, bool deferred, int format) {
    size_t length = std::strlen(name);
    // The match is case-sensitive, and the length test keeps the comparison from starting before
    // the name. `deferred` is not passed on: a frame list is read at once.
    if (length >= 4 && std::strcmp(name + length - 4, ".ifl") == 0)
        return vclip_LoadFrameList(name, sizeClass, mips, format);
    char kafName[36];
    vclip_AnimFileName(name, kafName);
    int found = vclip_LookupByName(kafName);
    if (found >= 0) {
        // The count stops at 255 because a wrap to 0 would mark a held slot as free. The clip
        // keeps the size class and mip choice of its first request; those given now are ignored.
        if (GameVClips[found].used < 255) GameVClips[found].used++;
        return found;
    }
    int index = vclip_AllocSlot();
    if (index < 0) return -1;
    VClip &c = GameVClips[index];
    std::strcpy(c.name, kafName);
    if (mips) c.flags |= VCF_WANTS_MIPS;
    c.size_class = static_cast<uint8_t>(sizeClass);
    // The name, size class and mip flag stored above are all that vclip_LoadFrames needs later.
    if (deferred) return index;
    vclip_LoadFrames(index);
    // Covers both a file that would not open and one without a readable frame. The new slot has
    // one holder, so this release frees it.
    if (c.num_frames < 1) {
        vclip_Release(index);
        return -1;
    }
    return index;
}

void vclip_LoadFrames(int index) {
    if (!ClipSlots.InUse(index)) return;
    VClip &c = GameVClips[index];
    // Makes repeated calls harmless: a clip already read is not read again over its live handles.
    if (!(c.flags & VCF_NOT_LOADED)) return;
    CFILE *file = cfile_OpenFile(c.name, "rb");
    if (!file) {
        const char *slash = std::strrchr(c.name, '\\');
        if (slash) file = cfile_OpenFile(slash + 1, "rb");
        // The flag stays set, so a later call tries the file again.
        if (!file) return;
    }
    // The level's loading bar counts the files paged in.
    PagedInBytes += cfile_Length(file);
    PagedInFiles++;
    const bool mips = c.flags & VCF_WANTS_MIPS;
    const int size = KafFrameSize(c.size_class);
    c.num_frames = 0;
    try {
        // The first byte tells two layouts apart. 127 is followed by a version byte, the count and
        // one float; any other value is itself the count, followed by 16 bytes of other fields.
        // These are read and dropped to bring the file to the first frame.
        int first = cfile_ReadInt8(file);
        int count;
        if (first == KafTag) {
            cfile_ReadInt8(file); // version
            count = static_cast<int8_t>(cfile_ReadInt8(file));
            cfile_ReadFloat32(file);
        } else {
            count = first;
            cfile_ReadFloat32(file);
            cfile_ReadFloat32(file);
            cfile_ReadInt32(file);
            cfile_ReadFloat32(file);
        }
        // The file's frame time is not the clip's, and a clip holds at most its 50 frames.
        c.frame_time = 0.07f;
        if (count > VCLIP_MAX_FRAMES) count = VCLIP_MAX_FRAMES;
        for (int f = 0; f < count; f++) {
            BitmapHandle frame = bitmap_LoadFromOpenFile(file, mips, 0);
            if (frame < 0) break;
            // The count rises only once a handle is stored, so after an exception it still matches
            // the frames held.
            c.frames[c.num_frames++] = static_cast<int16_t>(ScaleFrame(frame, size, mips));
        }
    } catch (cfile_error *) {
        // A file cut short gives the frames read before the cut.
    }
    cfile_CloseFile(file);
    // Cleared even when the file was cut short, so that release gives back the frames that were
    // read.
    c.flags &= ~VCF_NOT_LOADED;
}

int vclip_LoadFrameList(const char *name, int sizeClass, bool mips, int format) {
    char kafName[36];
    // Lists and kaf files share one set of names: "fire.ifl" is stored as "fire.kaf" and finds a
    // clip already loaded from that file.
    vclip_AnimFileName(name, kafName);
    int found = vclip_LookupByName(kafName);
    if (found >= 0) {
        if (GameVClips[found].used < 255) GameVClips[found].used++;
        return found;
    }
    CFILE *file = cfile_OpenFile(name, "rt");
    if (!file) return -1;
    int index = vclip_AllocSlot();
    if (index < 0) {
        cfile_CloseFile(file);
        return -1;
    }
    VClip &c = GameVClips[index];
    // The frames are built here, not read later from a kaf: the clip is loaded, and releasing it releases
    // its frames.
    c.flags &= ~VCF_NOT_LOADED;
    char directory[DDIO_MAX_PATH] = "";
    // Keeps the list's directory with its last backslash: "data\fire.ifl" gives "data\", n being
    // 5.
    if (const char *slash = std::strrchr(name, '\\')) {
        size_t n = static_cast<size_t>(slash - name) + 1;
        if (n < sizeof directory) {
            std::memcpy(directory, name, n);
            directory[n] = 0;
        }
    }
    const int size = FrameListFrameSize(sizeClass);
    char line[FrameListLineLen];
    try {
        while (!cfile_AtEnd(file) && c.num_frames < VCLIP_MAX_FRAMES) {
            cfile_ReadLine(line, sizeof line, file);
            if (!IsFrameLine(line)) continue;
            char path[DDIO_MAX_PATH];
            // A line with a backslash is used as a path by itself; a bare name gets the list's
            // directory in front. A result too long for the buffer counts as a failed frame.
            bool fits = std::strchr(line, '\\') ? text_FormatBounded(path, sizeof path, "%s", line) <
                                                      static_cast<int>(sizeof path)
                                                : text_FormatBounded(path, sizeof path, "%s%s", directory,
                                                                     line) < static_cast<int>(sizeof path);
            BitmapHandle frame = fits && !OutsideTheTree(line) ? bitmap_LoadFile(path, false, format) : -1;
            // Handle 0 is the error bitmap, so it is refused together with the negative results.
            if (frame < 1) {
                cfile_CloseFile(file);
                err_Fatal("Error loading frame %d of ILS file %s!\n", c.num_frames, name);
            }
            c.frames[c.num_frames++] = static_cast<int16_t>(ScaleFrame(frame, size, mips));
        }
    } catch (cfile_error *) {
        // A list cut short gives the frames named before the cut.
    }
    cfile_CloseFile(file);
    if (c.num_frames == 0) {
        vclip_Release(index);
        return -1;
    }
    // Named only now, so a lookup cannot find the clip before its frames are complete.
    std::strcpy(c.name, kafName);
    return index;
}

int vclip_WriteFile(int index, const char *fileName) {
    if (!ClipSlots.InUse(index)) return 0;
    // A deferred clip must be read first, or it would be written with no frames.
    vclip_LoadFrames(index);
    VClip &c = GameVClips[index];
    CFILE *file = cfile_OpenFile(fileName, "wb");
    if (!file) return 0;
    bool ok = true;
    try {
        // Tag, version, count and frame time follow the order of the tagged branch in
        // vclip_LoadFrames; the two must change together.
        cfile_WriteInt8(file, KafTag);
        cfile_WriteInt8(file, 1);
        cfile_WriteInt8(file, c.num_frames);
        cfile_WriteFloat32(file, c.frame_time);
        for (int f = 0; f < c.num_frames && ok; f++)
            ok = bitmap_WriteKgf(file, c.frames[f]) == 1;
    } catch (cfile_error *) {
        ok = false;
    }
    cfile_CloseFile(file);
    return ok ? 1 : 0;
}

int vclip_FrameAt(int clip, float fraction) {
    if (clip < 0 || clip >= MAX_VCLIPS || !GameVClips[clip].used) return 0;
    VClip &v = GameVClips[clip];
    if (!v.frames) vclip_LoadFrames(clip);
    if (!v.frames || v.num_frames <= 0) return 0;
    // With 10 frames, 0.37 gives 3.7 and so frame 3. A fraction of 1 gives 10, which the clamp
    // below brings back to the last frame, 9.
    int k = static_cast<int>(std::floor(v.num_frames * fraction));
    if (k < 0) k = 0;
    if (k >= v.num_frames) k = v.num_frames - 1;
    return v.frames[k];
}
