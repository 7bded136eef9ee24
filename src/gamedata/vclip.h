// Animated clips: named sequences of bitmaps from kaf files or frame lists, shared by use count.
#pragma once

#include <cstdint>

constexpr int MAX_VCLIPS = 200;
constexpr int VCLIP_MAX_FRAMES = 50;

enum : int32_t { VCF_NOT_LOADED = 0x01, VCF_WANTS_MIPS = 0x02 };

struct VClip {
    char name[36]; // the kaf file name
    int16_t num_frames;
    int16_t *frames; // VCLIP_MAX_FRAMES bitmap handles while in use
    float frame_time;
    int32_t flags;
    uint8_t size_class;
    uint8_t used; // holders; 0 free
};

extern VClip GameVClips[MAX_VCLIPS];
extern int Num_vclips;

void vclip_Init();
void vclip_FreeAllAtExit();
int vclip_AllocSlot();
void vclip_Release(int index);
int vclip_LookupByName(const char *name);
// The base name of `name`, cut to 30 characters, and ".kaf"; out holds at least 36 characters.
void vclip_AnimFileName(const char *name, char *out);
int vclip_LoadByName(const char *name, int sizeClass, bool mips, bool deferred, int format);
