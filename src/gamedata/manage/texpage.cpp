/*
 * Reads texture pages into the GameTextures table and finds textures by name for the other page
 * kinds. Reading fills a TexturePage with values and names, choosing fields by the page's version
 * and flags. Assigning releases what the slot held, loads the image, resolves the destroyed
 * texture and the ambient sound, and builds the procedural state last. Since a destroyed texture
 * is itself found or loaded by name, one assignment can set off others.
 */
#include "gamedata/manage/texpage.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <strings.h>

#include "gamedata/manage/soundpage.h"
#include "graphics/bitmap/bumpmap.h"

namespace {

const PageHandlers<TexturePage> Handlers = {PAGETYPE_TEXTURE, gametexture_LookupByName, texpage_AllocAssign,
                                            texpage_Assign};

bool ReadAny(CFILE *file, void *page) {
    return texpage_Read(file, *static_cast<TexturePage *>(page));
}
const char *NameOf(const void *page) {
    return static_cast<const TexturePage *>(page)->tex.name;
}

} // namespace

void texpage_SetDefaults(TexturePage &page) {
    // Clearing stops at the element array, so old elements stay in place and num_elements, now 0,
    // says how many are valid. This relies on elements being the last member: a field added after
    // it would not be cleared.
    std::memset(&page, 0, offsetof(TexturePage, elements));
    TextureInfo &t = page.tex;
    t.alpha = 1.0f;
    t.anim_time = 1.0f;
    t.ambient_volume = 1.0f;
    t.light_factor = 0.5f;
    t.ambient_sound = -1;
    t.bumpmap = -1;
    t.used = 1;
    page.heat = 200;
    page.light = 1;
    page.thickness = 4;
    page.osc_value = 8;
}

bool texpage_Read(CFILE *file, TexturePage &page) {
    texpage_SetDefaults(page);
    TextureInfo &t = page.tex;
    int version = cfile_ReadInt16(file);
    manage_ReadString(file, t.name, sizeof t.name);
    manage_ReadString(file, page.image_name, sizeof page.image_name);
    manage_ReadString(file, page.destroyed_name, sizeof page.destroyed_name);
    // Any name that begins with INVALID, in either case, becomes empty, which texpage_FindOrLoad
    // answers with -1 without a search.
    if (strncasecmp(page.destroyed_name, "INVALID", 7) == 0) page.destroyed_name[0] = 0;
    t.r = cfile_ReadFloat32(file);
    t.g = cfile_ReadFloat32(file);
    t.b = cfile_ReadFloat32(file);
    t.alpha = cfile_ReadFloat32(file);
    t.anim_time = cfile_ReadFloat32(file);
    t.slide_u = cfile_ReadFloat32(file);
    t.slide_v = cfile_ReadFloat32(file);
    t.light_factor = cfile_ReadFloat32(file);
    t.glow_image = static_cast<uint8_t>(cfile_ReadInt8(file));
    t.page_value = cfile_ReadInt32(file);
    t.flags = static_cast<uint32_t>(cfile_ReadInt32(file));
    if (t.flags & TF_PROCEDURAL) {
        // The file holds 255 colours for a palette of 256; texpage_Assign fills the last one.
        for (int i = 0; i < 255; i++)
            page.palette[i] = static_cast<uint16_t>(cfile_ReadInt16(file));
        page.heat = static_cast<uint8_t>(cfile_ReadInt8(file));
        page.light = static_cast<uint8_t>(cfile_ReadInt8(file));
        page.thickness = static_cast<uint8_t>(cfile_ReadInt8(file));
        page.eval_time = cfile_ReadFloat32(file);
        // Older pages lack these two fields and keep the defaults, a time of 0 and a value of 8.
        if (version >= 6) {
            page.osc_time = cfile_ReadFloat32(file);
            page.osc_value = static_cast<uint8_t>(cfile_ReadInt8(file));
        }
        page.num_elements = static_cast<int16_t>(cfile_ReadInt16(file));
        // The count bounds the loop below and later the memcpy in texpage_Assign, so it has to be
        // checked before an element is stored.
        if (page.num_elements < 0 || page.num_elements > MAX_PROC_ELEMENTS) return false;
        for (int i = 0; i < page.num_elements; i++) {
            ProcElement &e = page.elements[i];
            uint8_t b[8];
            cfile_ReadBlock(b, 8, file);
            // Eight stored bytes fill nine fields: the fourth is not in the file and is set to 0.
            e = ProcElement{b[0], b[1], b[2], 0, b[3], b[4], b[5], b[6], b[7]};
        }
    }
    // From version 7 on the sound is given by name. Versions 5 and 6 hold a 32-bit value in its
    // place, which is skipped to reach the volume. Version 4 and below have neither, so the volume
    // stays 1.0 and the sound name empty.
    if (version >= 7) {
        manage_ReadString(file, page.sound_name, sizeof page.sound_name);
        t.ambient_volume = cfile_ReadFloat32(file);
    } else if (version >= 5) {
        cfile_ReadInt32(file);
        t.ambient_volume = cfile_ReadFloat32(file);
    }
    t.used = 1;
    return true;
}

bool texpage_LoadFromTable(const char *name, TexturePage &page, int offset) {
    return manage_FindPage(PAGETYPE_TEXTURE, name, offset, ReadAny, NameOf, &page);
}

int texpage_FindOrLoad(const char *name, CFILE *file) {
    if (!name || !name[0]) return -1;
    int index = gametexture_LookupByName(name);
    if (index >= 0) return index;
    // The caller's file supplies the starting offset for the search, or 0 when there is none. An
    // already loaded texture returns above without touching the table.
    auto page = std::make_unique<TexturePage>();
    if (!texpage_LoadFromTable(name, *page, file ? cfile_Position(file) : 0)) return -1;
    index = texpage_AllocAssign(*page, file);
    manage_RegisterFoundPage(PAGETYPE_TEXTURE, page->tex.name, gametexture_LookupByName);
    return index;
}

int texpage_AllocAssign(TexturePage &page, CFILE *file) {
    int index = gametexture_AllocSlot();
    if (index < 0) return -1;
    return texpage_Assign(page, index, file) ? index : -1;
}

bool texpage_Assign(TexturePage &page, int index, CFILE *file) {
    // The slot must already be marked used, so a free one has to be taken through
    // gametexture_AllocSlot before this call.
    if (index < 0 || index >= MAX_TEXTURES || !GameTextures[index].used) return false;
    TextureInfo &t = GameTextures[index];
    // The slot's own procedural state and bump map go: the page brings its own.
    gametexture_FreeProcedural(index);
    if (t.bumpmap != -1) bumpmap_Release(static_cast<BumpmapHandle>(t.bumpmap));
    // The copy wipes the slot's old pointers and handles, so the releases above must come first.
    // Both fields are then reset because a page's copy of them owns nothing.
    t = page.tex;
    t.procedural = nullptr;
    t.bumpmap = -1;

    // The size flags are tried in the order 64, 32, 256, and the first one set wins. With both 64
    // and 256 set the image is loaded at 64 with mips; with none set it is loaded at 128 with
    // mips.
    int sizeClass = SIZE_CLASS_128;
    bool mips = true;
    if (t.flags & TF_TEXTURE_64) {
        sizeClass = SIZE_CLASS_64;
    } else if (t.flags & TF_TEXTURE_32) {
        sizeClass = SIZE_CLASS_32;
    } else if (t.flags & TF_TEXTURE_256) {
        sizeClass = SIZE_CLASS_256;
        mips = false;
    }
    bool animated = false;
    t.image = gametexture_LoadImageFile(page.image_name, &animated, sizeClass, mips, true, 0);
    // Whether the image is a clip is the file's to say: a bitmap taken for a clip would index the clip
    // table with a bitmap handle.
    if (animated && t.image >= 0)
        t.flags |= TF_ANIMATED;
    else
        t.flags &= ~TF_ANIMATED;
    if (t.image < 0) {
        t.image = 0;
        return false;
    }

    if (t.flags & TF_DESTROYABLE) {
        // A texture that names itself as its destroyed form would not change when destroyed, so it
        // stops being destroyable.
        if (strcasecmp(page.destroyed_name, t.name) == 0) {
            t.flags &= ~TF_DESTROYABLE;
            t.destroyed = -1;
        } else {
            // An empty or unknown name gives -1 and is stored as texture 0.
            int destroyed = texpage_FindOrLoad(page.destroyed_name, file);
            t.destroyed = destroyed < 0 ? 0 : destroyed;
        }
    }
    TextureInfo &slot = t;
    slot.ambient_sound = page.sound_name[0] ? soundpage_FindOrLoad(page.sound_name, file) : -1;
    // The light flag follows from the colour, whatever the page's flags say: 0, 0.2, 0 sets it,
    // and three zeros clear it.
    if (slot.r > 0 || slot.g > 0 || slot.b > 0)
        slot.flags |= TF_LIGHT;
    else
        slot.flags &= ~TF_LIGHT;

    if (slot.flags & TF_PROCEDURAL) {
        // A procedural texture with no elements has nothing to draw, so it is kept as an ordinary
        // texture with its loaded image.
        if (page.num_elements == 0) {
            slot.flags &= ~TF_PROCEDURAL;
            return true;
        }
        gametexture_CreateProcedural(index);
        if (!gametexture_AllocProcElements(index, page.num_elements)) return true;
        // The pointer was null until gametexture_CreateProcedural ran, so it must be fetched after
        // that call.
        ProceduralTexture *p = slot.procedural;
        std::memcpy(p->elements, page.elements, sizeof(ProcElement) * page.num_elements);
        p->heat = page.heat;
        p->light = page.light;
        p->thickness = page.thickness;
        p->eval_time = page.eval_time;
        p->osc_time = page.osc_time;
        p->osc_value = page.osc_value;
        std::memcpy(p->palette, page.palette, sizeof(uint16_t) * 255);
        // Entry 255 repeats entry 254, as the page supplies just entries 0 to 254.
        p->palette[255] = p->palette[254];
    }
    return true;
}

void texpage_HandleMain(CFILE *file, bool overwrite) {
    auto page = std::make_unique<TexturePage>();
    if (!texpage_Read(file, *page)) return;
    manage_HandleMainPage(Handlers, *page, page->tex.name, file, overwrite);
}

void texpage_HandleLocal(CFILE *file) {
    auto page = std::make_unique<TexturePage>();
    if (!texpage_Read(file, *page)) return;
    manage_HandleLocalPage(Handlers, *page, page->tex.name, file);
}
