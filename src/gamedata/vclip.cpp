#include "gamedata/vclip.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/ddio/winfile.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "graphics/bitmap/bitmain.h"

VClip GameVClips[MAX_VCLIPS];
int Num_vclips = 0;

void vclip_Init() {
    trace_Record("vclip_Init");
    for (VClip &c : GameVClips) {
        if (c.used && c.frames) mem_free(c.frames);
        std::memset(&c, 0, sizeof c);
    }
    Num_vclips = 0;
    exit_Register(vclip_FreeAllAtExit);
}

void vclip_FreeAllAtExit() {
    for (int i = 0; i < MAX_VCLIPS; i++) {
        if (!GameVClips[i].used) continue;
        GameVClips[i].used = 1;
        vclip_Release(i);
    }
}

int vclip_AllocSlot() {
    for (int i = 0; i < MAX_VCLIPS; i++) {
        VClip &c = GameVClips[i];
        if (c.used) continue;
        std::memset(&c, 0, sizeof c);
        c.frames = static_cast<int16_t *>(mem_malloc(sizeof(int16_t) * VCLIP_MAX_FRAMES));
        std::memset(c.frames, 0, sizeof(int16_t) * VCLIP_MAX_FRAMES);
        c.frame_time = 0.07f;
        c.flags = VCF_NOT_LOADED;
        c.used = 1;
        Num_vclips++;
        return i;
    }
    return -1;
}

void vclip_Release(int index) {
    if (index < 0 || index >= MAX_VCLIPS || !GameVClips[index].used) return;
    VClip &c = GameVClips[index];
    if (--c.used > 0) return;
    if (!(c.flags & VCF_NOT_LOADED))
        for (int f = 0; f < c.num_frames; f++)
            bitmap_Release(c.frames[f]);
    mem_free(c.frames);
    c.frames = nullptr;
    c.num_frames = 0;
    c.name[0] = 0;
    Num_vclips--;
}

int vclip_LookupByName(const char *name) {
    for (int i = 0; i < MAX_VCLIPS; i++)
        if (GameVClips[i].used && strcasecmp(GameVClips[i].name, name) == 0) return i;
    return -1;
}

void vclip_AnimFileName(const char *name, char *out) {
    char base[DDIO_MAX_PATH];
    ddio_SplitFullPath(name, nullptr, base, nullptr);
    std::snprintf(out, 36, "%.30s.kaf", base);
}

// TODO: reading kaf files and frame lists comes with the animated clips; until then a deferred clip takes
// its slot under the kaf name and any other load fails.
int vclip_LoadByName(const char *name, int sizeClass, bool mips, bool deferred, int) {
    char kafName[36];
    vclip_AnimFileName(name, kafName);
    int found = vclip_LookupByName(kafName);
    if (found >= 0) {
        GameVClips[found].used++;
        return found;
    }
    if (!deferred) return -1;
    int index = vclip_AllocSlot();
    if (index < 0) return -1;
    VClip &c = GameVClips[index];
    std::strcpy(c.name, kafName);
    if (mips) c.flags |= VCF_WANTS_MIPS;
    c.size_class = static_cast<uint8_t>(sizeClass);
    return index;
}
