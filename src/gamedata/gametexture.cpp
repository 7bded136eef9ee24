#include "gamedata/gametexture.h"

#include <strings.h>

#include "core/trace.h"

TextureInfo GameTextures[MAX_TEXTURES];

bool gametexture_Init() {
    trace_Record("gametexture_Init");
    return true;
}
void gametexture_PageIn(int) {
    trace_Record("gametexture_PageIn");
}
int gametexture_FindByName(const char *name) {
    for (int i = 0; i < MAX_TEXTURES; i++)
        if (GameTextures[i].used && strcasecmp(GameTextures[i].name, name) == 0) return i;
    return -1;
}
