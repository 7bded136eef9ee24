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
// The clip of a kaf file (or, for a name ending in ".ifl", of a frame list), shared by name: asked again
// it gains a use. Deferred, its frames are read when first needed. -1 when no slot is free or, not
// deferred, no frame could be read.
int vclip_LoadByName(const char *name, int sizeClass, bool mips, bool deferred, int format);
// Reads a deferred clip's frames; a kaf that cannot be opened leaves the clip without frames.
void vclip_LoadFrames(int index);
// The bitmap handle of a clip's frame for a fraction 0..1 of its run (its frames loaded first); 0, the error
// bitmap, for a clip that is not there.
int vclip_FrameAt(int clip, float fraction);
// A clip of the bitmaps a frame-list file names, one per line; a frame that cannot be loaded is fatal.
int vclip_LoadFrameList(const char *name, int sizeClass, bool mips, int format);
// Writes the clip's frames as a kaf file. 1 written, 0 not.
int vclip_WriteFile(int index, const char *fileName);
