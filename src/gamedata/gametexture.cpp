#include "gamedata/gametexture.h"

#include <cstring>
#include <strings.h>

#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/mem/slottable.h"
#include "core/trace.h"
#include "gamedata/procedural.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/bumpmap.h"

TextureInfo GameTextures[MAX_TEXTURES];
int Num_textures = 0;

namespace {

constexpr SlotTable<TextureInfo> TextureSlots(GameTextures, MAX_TEXTURES, 0, &Num_textures);

int SizeOfClass(int sizeClass) {
    switch (sizeClass) {
    case SIZE_CLASS_128:
        return 128;
    case SIZE_CLASS_64:
        return 64;
    case SIZE_CLASS_32:
        return 32;
    case SIZE_CLASS_256:
        return 256;
    default:
        return 0;
    }
}

bool Valid(int index) {
    return index >= 0 && index < MAX_TEXTURES;
}

} // namespace

bool gametexture_Init() {
    trace_Record("gametexture_Init");
    for (TextureInfo &t : GameTextures) {
        std::memset(&t, 0, sizeof t);
        t.image = t.destroyed = -1;
        t.bumpmap = -1;
    }
    Num_textures = 0;
    int sample = gametexture_AllocSlot();
    std::strcpy(GameTextures[sample].name, "SAMPLE TEXTURE");
    GameTextures[sample].image = 0;
    proc_Init();
    exit_Register(gametexture_FreeAllAtExit);
    return true;
}

void gametexture_FreeAllAtExit() {
    for (int i = 0; i < MAX_TEXTURES; i++)
        if (GameTextures[i].used) gametexture_FreeSlot(i);
}

int gametexture_AllocSlot() {
    return TextureSlots.Allocate([](TextureInfo &t) {
        std::memset(&t, 0, sizeof t);
        t.image = t.destroyed = -1;
        t.light_factor = 0.6f;
        t.alpha = 1.0f;
        t.anim_time = 1.0f;
        t.bumpmap = -1;
        t.used = 1;
    });
}

void gametexture_FreeSlot(int index) {
    TextureSlots.Free(index, [index](TextureInfo &t) {
        if (t.bumpmap != -1) {
            bumpmap_Release(static_cast<BumpmapHandle>(t.bumpmap));
            t.bumpmap = -1;
        }
        gametexture_FreeProcedural(index);
        t.used = 0;
        t.name[0] = 0;
    });
}

int gametexture_LookupByName(const char *name) {
    return TextureSlots.FindByName(name);
}

int gametexture_LoadImageFile(const char *fileName, bool *isAnimated, int sizeClass, bool mips, bool deferred,
                              int format) {
    if (isAnimated) *isAnimated = false;
    size_t length = fileName ? std::strlen(fileName) : 0;
    if (length < 4) return -1;
    const char *ext = fileName + length - 3;
    if (strcasecmp(ext, "kaf") == 0 || strcasecmp(ext, "ifl") == 0 || strcasecmp(ext, "abm") == 0) {
        if (isAnimated) *isAnimated = true;
        return vclip_LoadByName(fileName, sizeClass, mips, deferred, format);
    }
    BitmapHandle bm =
        deferred ? bitmap_DeclareFile(fileName, mips, format) : bitmap_LoadFile(fileName, mips, format);
    if (bm < 1) return -1;
    int size = SizeOfClass(sizeClass);
    if (deferred || size == 0 || (bitmap_Width(bm) == size && bitmap_Height(bm) == size)) return bm;
    BitmapHandle scaled = bitmap_Create(size, size, mips ? bitmap_MipBytes(size, size) : 0);
    if (scaled < 0) return bm;
    if (mips) Bitmaps[scaled].flags |= BITMAP_HAS_MIPS;
    Bitmaps[scaled].format = Bitmaps[bm].format;
    std::memcpy(Bitmaps[scaled].name, Bitmaps[bm].name, sizeof Bitmaps[scaled].name);
    bitmap_CopyScaled(scaled, bm);
    bitmap_Release(bm);
    return scaled;
}

// TODO: paging in the texture's image and its low-memory reduction come with textures at draw time.
void gametexture_PageIn(int) {
    trace_Record("gametexture_PageIn");
}

// Procedural state -------------------------------------------------------------------------------------

void gametexture_CreateProcedural(int texture) {
    if (!Valid(texture)) return;
    TextureInfo &t = GameTextures[texture];
    if (t.procedural) return;
    auto *p = static_cast<ProceduralTexture *>(mem_malloc(sizeof(ProceduralTexture)));
    std::memset(p, 0, sizeof *p);
    p->first_particle = -1;
    std::memcpy(p->palette, ProcDefaultPalette, sizeof p->palette);
    p->heat = 128;
    p->thickness = 4;
    p->light = 1;
    p->osc_value = 8;
    p->last_update_frame = -1;
    int size = (t.flags & TF_TEXTURE_64) ? 64 : (t.flags & TF_TEXTURE_32) ? 32 : 128;
    p->bitmap = bitmap_Create(size, size, 0);
    t.procedural = p;
}

bool gametexture_AllocProcElements(int texture, int count) {
    if (!Valid(texture) || !GameTextures[texture].procedural || count < 0 || count > MAX_PROC_ELEMENTS)
        return false;
    ProceduralTexture *p = GameTextures[texture].procedural;
    gametexture_FreeProcElements(texture);
    if (count > 0) {
        p->elements = static_cast<ProcElement *>(mem_malloc(sizeof(ProcElement) * count));
        std::memset(p->elements, 0, sizeof(ProcElement) * count);
    }
    p->num_elements = static_cast<uint16_t>(count);
    return true;
}

void gametexture_FreeProcElements(int texture) {
    if (!Valid(texture) || !GameTextures[texture].procedural) return;
    ProceduralTexture *p = GameTextures[texture].procedural;
    if (p->elements) mem_free(p->elements);
    p->elements = nullptr;
    p->num_elements = 0;
}

void gametexture_FreeProcedural(int texture) {
    if (!Valid(texture) || !GameTextures[texture].procedural) return;
    ProceduralTexture *p = GameTextures[texture].procedural;
    gametexture_FreeProcElements(texture);
    if (p->field_a) mem_free(p->field_a);
    if (p->field_b) mem_free(p->field_b);
    if (p->bitmap > 0) bitmap_Release(p->bitmap);
    mem_free(p);
    GameTextures[texture].procedural = nullptr;
}
