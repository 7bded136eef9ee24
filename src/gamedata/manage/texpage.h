// Texture pages: every game texture of the table files, and the way other pages turn a texture name into
// an index.
#pragma once

#include "core/cfile/cfile.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/manage.h"
#include "gamedata/procedural.h"

struct TexturePage {
    TextureInfo tex;
    char image_name[PAGENAME_LEN];
    char destroyed_name[PAGENAME_LEN];
    char sound_name[PAGENAME_LEN];
    // The procedural block, read when the flags say procedural.
    uint16_t palette[256];
    uint8_t heat, light, thickness;
    float eval_time, osc_time;
    uint8_t osc_value;
    int num_elements;
    ProcElement elements[MAX_PROC_ELEMENTS];
};

void texpage_SetDefaults(TexturePage &page);
// False when the page holds more elements than a texture can have, or a negative count.
bool texpage_Read(CFILE *file, TexturePage &page);
bool texpage_LoadFromTable(const char *name, TexturePage &page, int offset);
// The index of the game texture of that name, loading its page from the table being read (from file's
// position, or the start) when it is not loaded yet; -1 when no page holds it.
int texpage_FindOrLoad(const char *name, CFILE *file);
int texpage_AllocAssign(TexturePage &page, CFILE *file);
// False when the image cannot be loaded (the slot keeps image 0).
bool texpage_Assign(TexturePage &page, int index, CFILE *file);
void texpage_HandleMain(CFILE *file, bool overwrite);
void texpage_HandleLocal(CFILE *file);
