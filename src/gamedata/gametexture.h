// Game textures: the textures of faces, terrain and models, found by name.
#pragma once

#include <cstdint>

constexpr int MAX_TEXTURES = 2800;

// TODO: the rest of the texture record, its pages and its bitmaps come with game data.
struct TextureInfo {
    char name[35];
    uint8_t used;
    uint32_t flags;
    int sound; // -1 none
};

extern TextureInfo GameTextures[MAX_TEXTURES];

bool gametexture_Init();
void gametexture_PageIn(int texture);
// Index of the used texture of that name, -1 when none.
int gametexture_FindByName(const char *name);
