// Game textures: the named surface looks of faces, terrain, models and effects. One table of 2,800 slots;
// everything else refers to a texture by its slot.
#pragma once

#include <cstdint>

struct ProceduralTexture;

constexpr int MAX_TEXTURES = 2800;

// Texture flags this module acts on; the other bits are carried for the world and the renderers.
enum : uint32_t {
    // Surfaces that hurt what touches them, water, forcefields.
    TF_VOLATILE = 0x1,
    TF_WATER = 0x2,
    TF_FORCEFIELD = 0x20,
    TF_ANIMATED = 0x40,
    TF_DESTROYABLE = 0x80,
    TF_TEXTURE_64 = 0x2000,
    // Seen through by casts unless its bitmap is 4-4-4-4.
    TF_CAST_SEE_THROUGH_KEYED = 0x4000,
    TF_TEXTURE_32 = 0x8000,
    // A face of this texture never stops a cast by its look.
    TF_CAST_PASSES = 0x10000,
    // Model faces of this texture are passed by casts.
    TF_CAST_MODEL_PASSES = 0x20000,
    TF_PING_PONG = 0x40000,
    TF_LIGHT = 0x80000,
    // Always seen through by casts.
    TF_CAST_SEE_THROUGH = 0x200000,
    // Glass a portal face of this texture breaks into.
    TF_BREAKABLE = 0x100000,
    TF_PROCEDURAL = 0x1000000,
    TF_WATER_PROCEDURAL = 0x2000000,
    TF_TEXTURE_256 = 0x10000000,
    TF_FIRE = 0x20000000,
    TF_ROCK_CHIPS = 0x40000000,
};

// Size classes, as the image loaders take them.
enum : int { SIZE_CLASS_128 = 1, SIZE_CLASS_64 = 2, SIZE_CLASS_32 = 3, SIZE_CLASS_256 = 4 };

struct TextureInfo {
    char name[35];
    uint32_t flags;
    int32_t image;      // bitmap handle, or clip index when animated
    int32_t destroyed;  // texture drawn on a destroyed face (with TF_DESTROYABLE); -1 none
    int32_t page_value; // kept as the page holds it
    float light_factor; // vertex light scale of 4-4-4-4 textures
    float r, g, b;      // light the face emits
    float slide_u, slide_v;
    float alpha;
    float anim_time; // seconds for one pass through the clip's frames
    ProceduralTexture *procedural;
    int32_t ambient_sound; // -1 none (0 also none)
    float ambient_volume;
    int16_t bumpmap; // -1 none
    uint8_t glow_image;
    uint8_t used;
};

extern TextureInfo GameTextures[MAX_TEXTURES];
extern int Num_textures;

// Every slot unused, slot 0 "SAMPLE TEXTURE" on the error bitmap; registers the release at exit.
bool gametexture_Init();
void gametexture_FreeAllAtExit();
// The first unused slot with the values of a new slot; -1 when all are used.
int gametexture_AllocSlot();
// Frees the slot's bump map and procedural state and sets it unused.
void gametexture_FreeSlot(int index);
// The first used texture of that name without regard to case; -1 when none.
int gametexture_LookupByName(const char *name);
// Loads (or, deferred, declares) a texture's image: a clip for names ending in kaf, ifl or abm (reported
// through isAnimated), else a bitmap scaled to the size class once read. -1 on failure.
int gametexture_LoadImageFile(const char *fileName, bool *isAnimated, int sizeClass, bool mips, bool deferred,
                              int format);
// Makes the texture's image resident before drawing: an animated texture's clip frames, else its bitmap,
// reduced for low memory.
void gametexture_PageIn(int texture);
// The bitmap to draw now: the clip's frame for the game time, or the procedural picture, updated when due
// (force updates it even with the detail setting off). 0 for an unused slot.
int gametexture_CurrentBitmap(int texture, int frameOffset, bool force);
// With reduce 1, under low memory, halves a texture's bitmap (to 32 texels on a dedicated server or with
// super-low memory).
void gametexture_ReduceBitmap(int texture, int reduce);
// The first used texture whose bitmap (or a frame of whose clip) has that name; -1 when none.
int gametexture_LookupByBitmapName(const char *name);
// The bump map of a texture's bitmap, from its texels' brightness; FreeBumpmap gives it back.
void gametexture_BuildBumpmap(int texture);
void gametexture_FreeBumpmap(int texture);

// A texture's procedural state: the record with its output bitmap, and its element list.
void gametexture_CreateProcedural(int texture);
bool gametexture_AllocProcElements(int texture, int count);
void gametexture_FreeProcElements(int texture);
void gametexture_FreeProcedural(int texture);
