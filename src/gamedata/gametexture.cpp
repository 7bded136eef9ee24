/*
 * Keeps the table of texture slots and answers which bitmap to draw for a slot. A slot's image is
 * a bitmap handle, or a clip index into GameVClips when TF_ANIMATED is set, so code must test that
 * flag before using it. Bump maps and procedural state hang off the slot, and freeing the slot
 * gives them back. gametexture_Init has to run before the other calls, as it sets the -1 markers
 * they test and registers the release at exit.
 */
#include "gamedata/gametexture.h"

#include <cstring>
#include <strings.h>

#include "core/args.h"
#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"
#include "core/gamestate.h"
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
    // Any other class gives 0, which gametexture_LoadImageFile takes as leaving the bitmap at its
    // own size.
    default:
        return 0;
    }
}

bool Valid(int index) {
    return index >= 0 && index < MAX_TEXTURES;
}

// Whether every reduced texture goes to 32 texels: decided on the first reduction of a run.
int Force32 = -1;

// A new size × size bitmap with the old one's format, name and pixels scaled; the old one is released.
BitmapHandle Rescaled(BitmapHandle old, int size, bool mips) {
    BitmapHandle scaled = bitmap_Create(size, size, mips ? bitmap_MipBytes(size, size) : 0);
    // Without a new bitmap the old one is kept at its old size, so the caller still has a handle
    // it can use.
    if (scaled < 0) return old;
    if (mips) Bitmaps[scaled].flags |= BITMAP_HAS_MIPS;
    Bitmaps[scaled].format = Bitmaps[old].format;
    std::memcpy(Bitmaps[scaled].name, Bitmaps[old].name, sizeof Bitmaps[scaled].name);
    bitmap_CopyScaled(scaled, old);
    if (mips) bitmap_BuildMips(scaled);
    // The caller's hold on the old bitmap ends here; it must go on with the returned handle.
    bitmap_Release(old);
    return scaled;
}

} // namespace

bool gametexture_Init() {
    trace_Record("gametexture_Init");
    for (TextureInfo &t : GameTextures) {
        std::memset(&t, 0, sizeof t);
        // Handle 0 is a real bitmap and slot 0 a real texture, so none has to be -1 and zeroing
        // alone is not enough.
        t.image = t.destroyed = -1;
        t.bumpmap = -1;
    }
    Num_textures = 0;
    Force32 = -1;
    int sample = gametexture_AllocSlot();
    std::strcpy(GameTextures[sample].name, "SAMPLE TEXTURE");
    // gametexture_ReduceBitmap passes over images of 0 or less, so this shared bitmap is never
    // rescaled.
    GameTextures[sample].image = 0;
    proc_Init();
    exit_Register(gametexture_FreeAllAtExit);
    return true;
}

void gametexture_FreeAllAtExit() {
    // Used slots need not lie together after some were freed, so the whole table is walked and not
    // just the first Num_textures.
    for (int i = 0; i < MAX_TEXTURES; i++)
        if (GameTextures[i].used) gametexture_FreeSlot(i);
}

int gametexture_AllocSlot() {
    return TextureSlots.Allocate([](TextureInfo &t) {
        std::memset(&t, 0, sizeof t);
        t.image = t.destroyed = -1;
        t.light_factor = 0.6f;
        t.alpha = 1.0f;
        // A time above 0 keeps a clip moving; at 0 gametexture_CurrentBitmap would stay on the
        // frame that frameOffset gives.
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
    // A null name counts as length 0 and ends here too. The check also keeps the pointer below
    // inside the name.
    if (length < 4) return -1;
    // The last three characters: for "fire.abm", length 8, this points at index 5, "abm".
    const char *ext = fileName + length - 3;
    if (strcasecmp(ext, "kaf") == 0 || strcasecmp(ext, "ifl") == 0 || strcasecmp(ext, "abm") == 0) {
        if (isAnimated) *isAnimated = true;
        // The result is a clip index here, not a bitmap handle, so the caller needs isAnimated to
        // tell the two apart.
        return vclip_LoadByName(fileName, sizeClass, mips, deferred, format);
    }
    BitmapHandle bm =
        deferred ? bitmap_DeclareFile(fileName, mips, format) : bitmap_LoadFile(fileName, mips, format);
    // Handle 0 is the error bitmap, so it counts as a failure like a negative one.
    if (bm < 1) return -1;
    int size = SizeOfClass(sizeClass);
    // A deferred bitmap is only declared, so it is not scaled here. Otherwise one differing side
    // is enough: a 128 × 64 image in the 128 class becomes 128 × 128.
    if (deferred || size == 0 || (bitmap_Width(bm) == size && bitmap_Height(bm) == size)) return bm;
    return Rescaled(bm, size, mips);
}

void gametexture_PageIn(int texture) {
    trace_Record("gametexture_PageIn");
    if (!Valid(texture) || !GameTextures[texture].used) return;
    if (GameTextures[texture].flags & TF_ANIMATED)
        vclip_LoadFrames(GameTextures[texture].image);
    else
        gametexture_ReduceBitmap(texture, 1);
}

int gametexture_CurrentBitmap(int texture, int frameOffset, bool force) {
    if (!Valid(texture) || !GameTextures[texture].used) return 0;
    TextureInfo &t = GameTextures[texture];
    if (t.flags & TF_ANIMATED) {
        if (t.image < 0 || t.image >= MAX_VCLIPS || !GameVClips[t.image].used) return 0;
        vclip_LoadFrames(t.image);
        const VClip &clip = GameVClips[t.image];
        const int n = clip.num_frames;
        // Guards the division and the remainders by n below.
        if (n < 1) return 0;
        int k = frameOffset;
        // With anim_time 1 and 10 frames each frame lasts 0.1 seconds, so a clock of 2.35 adds 23
        // steps, which is frame 3 when looping from offset 0.
        if (t.anim_time > 0) k += static_cast<int>(GameClock / (t.anim_time / static_cast<float>(n)));
        int frame;
        if (t.flags & TF_PING_PONG) {
            // One cycle runs forward and back over 2n steps: four frames give 0 1 2 3 3 2 1 0, so
            // both end frames show twice in a row. Adding 2n before the second remainder keeps a
            // negative offset in range.
            int m = ((k % (2 * n)) + 2 * n) % (2 * n);
            frame = m < n ? m : n - 1 - (m % n);
        } else {
            frame = ((k % n) + n) % n;
        }
        return clip.frames[frame];
    }
    if (!(t.flags & TF_PROCEDURAL)) return t.image;

    // Procedural state is made on the first draw, so setting TF_PROCEDURAL on a slot is enough.
    if (!t.procedural) gametexture_CreateProcedural(texture);
    ProceduralTexture *p = t.procedural;
    const float now = timer_Seconds();
    // Many faces may ask for the same texture in one frame; only the first can update it, and only
    // once eval_time seconds have passed.
    bool due = p->last_update_frame != FrameCount && now >= p->last_update_time + p->eval_time;
    // With the detail setting off the picture still changes, but at least 10 seconds apart. The
    // force argument lifts only this limit, not the two tests above.
    if (!force && !RenderDetail.procedurals && now < p->last_update_time + 10.0f) due = false;
    if (due) {
        proc_UpdateTexture(texture);
        p->last_update_frame = FrameCount;
        p->last_update_time = now;
        if (p->bitmap >= 0) Bitmaps[p->bitmap].flags |= BITMAP_DIRTY;
    }
    return p->bitmap;
}

void gametexture_ReduceBitmap(int texture, int reduce) {
    // Decided once and then kept; gametexture_Init sets it back to -1, undecided.
    if (Force32 < 0) Force32 = mem_SuperLowMemory || args_Find("-dedicated") ? 1 : 0;
    if (!Valid(texture) || !GameTextures[texture].used) return;
    TextureInfo &t = GameTextures[texture];
    if ((t.flags & TF_ANIMATED) || t.image <= 0) return;
    if (!bitmap_Pixels(t.image)) return;
    if (reduce != 1 || !(mem_LowMemory || LowTextureMemory)) return;
    if (t.flags & (TF_TEXTURE_256 | TF_PROCEDURAL | TF_TEXTURE_32)) return;
    // A 64 texture goes to 32 and the others left here to 64, unless all go to 32.
    int target = Force32 ? 32 : (t.flags & TF_TEXTURE_64) ? 32 : 64;
    // Makes repeated paging harmless: a bitmap already at its target is not scaled again.
    if (bitmap_Width(t.image) == target && bitmap_Height(t.image) == target) return;
    t.image = Rescaled(t.image, target, bitmap_IsMipped(t.image) != 0);
}

int gametexture_LookupByBitmapName(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < MAX_TEXTURES; i++) {
        const TextureInfo &t = GameTextures[i];
        if (!t.used) continue;
        if (t.flags & TF_ANIMATED) {
            if (t.image < 0 || t.image >= MAX_VCLIPS || !GameVClips[t.image].used) continue;
            // Names are compared on the frame bitmaps, so the frames are loaded first. A search
            // that finds nothing does this for each animated texture with a used clip.
            vclip_LoadFrames(t.image);
            const VClip &clip = GameVClips[t.image];
            for (int f = 0; f < clip.num_frames; f++)
                if (strcasecmp(Bitmaps[clip.frames[f]].name, name) == 0) return i;
        } else if (t.image >= 0 && t.image < MAX_BITMAPS && bitmap_RefCount(t.image) > 0 &&
                   strcasecmp(Bitmaps[t.image].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

void gametexture_BuildBumpmap(int texture) {
    if (!Valid(texture) || !GameTextures[texture].used) return;
    TextureInfo &t = GameTextures[texture];
    if (t.flags & TF_ANIMATED) return;
    const uint16_t *pixels = bitmap_Pixels(t.image);
    const int w = bitmap_Width(t.image), h = bitmap_Height(t.image);
    // A bump map's sides are bytes.
    if (!pixels || w < 1 || h < 1 || w > 255 || h > 255) return;
    // Building again replaces the earlier map, which would otherwise be lost when the handle is
    // overwritten.
    gametexture_FreeBumpmap(texture);
    BumpmapHandle bump = bumpmap_Create(w, h);
    if (bump == BUMPMAP_NONE) return;
    t.bumpmap = static_cast<int16_t>(bump);
    uint16_t *out = bumpmap_Pixels(bump);
    auto height = [&](int x, int y) {
        uint16_t p = pixels[y * w + x];
        // Texels hold five bits each of red, green and blue, with blue lowest; the shifts bring
        // each to 0 to 248. The top bit is ignored.
        int blue = (p & 0x1F) << 3, red = (p >> 7) & 0xF8, green = (p >> 2) & 0xF8;
        // Brightness above 127 wraps to a negative value, which drops out again because slopes are
        // kept modulo 256: 130 becomes -126, and -126 - 120 = -246 is stored as 10.
        return static_cast<int8_t>(static_cast<int>(0.29f * red + 0.6f * green + 0.11f * blue));
    };
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int here = height(x, y);
            // The last column and the last row have no neighbour and compare with themselves,
            // giving slope 0.
            int right = x + 1 < w ? height(x + 1, y) : here;
            int below = y + 1 < h ? height(x, y + 1) : here;
            uint8_t du = static_cast<uint8_t>(here - right), dv = static_cast<uint8_t>(here - below);
            // The slope to the right is the low byte, the one downward the high byte: 10 and -3
            // give 0xFD0A.
            out[y * w + x] = static_cast<uint16_t>(du | dv << 8);
        }
    }
}

void gametexture_FreeBumpmap(int texture) {
    if (!Valid(texture) || GameTextures[texture].bumpmap == -1) return;
    bumpmap_Release(static_cast<BumpmapHandle>(GameTextures[texture].bumpmap));
    GameTextures[texture].bumpmap = -1;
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
    // No frame has been drawn into it yet; 0 could match a real frame count and hold back the
    // first update.
    p->last_update_frame = -1;
    int size = (t.flags & TF_TEXTURE_64) ? 64 : (t.flags & TF_TEXTURE_32) ? 32 : 128;
    p->bitmap = bitmap_Create(size, size, 0);
    t.procedural = p;
}

bool gametexture_AllocProcElements(int texture, int count) {
    if (!Valid(texture) || !GameTextures[texture].procedural || count < 0 || count > MAX_PROC_ELEMENTS)
        return false;
    ProceduralTexture *p = GameTextures[texture].procedural;
    // The old list goes first, so its contents are not carried over: new elements start zeroed,
    // and count 0 leaves a null list.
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
    // The particles and the elements are reached through the record, so both go before it is
    // freed, while the slot still points to it.
    proc_KillAllParticles(p);
    gametexture_FreeProcElements(texture);
    if (p->field_a) mem_free(p->field_a);
    if (p->field_b) mem_free(p->field_b);
    if (p->bitmap > 0) bitmap_Release(p->bitmap);
    mem_free(p);
    // A later draw of a procedural texture sees null here and makes new state.
    GameTextures[texture].procedural = nullptr;
}
