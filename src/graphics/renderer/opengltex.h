// The OpenGL back end's texture cache: one texture object per bitmap and per lightmap drawn, the wrap and
// filter already applied to each, the conversion of 16-bit pixels into what the driver takes, and the
// choice between a whole upload and an in-place one. Textures are uploaded when a polygon first needs
// them and again whenever their record says the pixels changed.
#pragma once

#include <cstdint>

constexpr uint16_t TEXNAME_NONE = 0xFFFF;
constexpr uint8_t TEXPARAM_UNSET = 0xFF;
constexpr uint32_t TEXBOUND_NONE = 9999999;
// One mip level or one lightmap square: 256 x 256 texels at most.
constexpr int TEXTURE_UPLOAD_TEXELS = 65536;

// Per bitmap and per lightmap record: its texture name, and the wrap (high nibble) and filter (low
// nibble: 0 nearest, 1 bilinear) applied to it. Allocated by a cache reset.
extern uint16_t *BitmapTextureNames;
extern uint16_t *LightmapTextureNames;
extern uint8_t *BitmapTextureParams;
extern uint8_t *LightmapTextureParams;
// Names are issued from this counter, 1 after every reset, never reused before the next.
extern uint32_t NextTextureName;
// The name bound on unit 0 and on unit 1.
extern uint32_t BoundTextureNames[2];
// The texture unit last made active, -1 when unset.
extern int ActiveTextureUnit;

// The pixel path: 16-bit tables and buffer when the driver takes packed pixels, else 32-bit.
extern uint16_t *Pixel1555To5551;
extern uint16_t *Pixel4444To4444;
extern uint32_t *Pixel1555ToRGBA8;
extern uint32_t *Pixel4444ToRGBA8;
extern void *TextureUploadBuffer;

// Builds the tables and upload buffer of the chosen path; frees them again.
void opengl_BuildPixelTables(bool packedPixels);
void opengl_FreePixelTables();

// Makes the unit active on the device when multitexturing and another unit is active.
void opengl_SetActiveUnit(int unit);
uint32_t opengl_NewTextureName(int unit);
int opengl_ResetTextureCache();
void opengl_FlushTextures();
// Frees the four tables, if allocated.
void opengl_FreeTextureCache();
// Deletes the names issued since the last reset.
void opengl_DeleteTextureNames();
// 1 when bound, 0 when refused (a bitmap that is not square, a texture too large, a bad handle).
int opengl_BindTexture(int handle, int kind, int unit);
void opengl_UploadTexture(uint32_t name, int handle, int kind, bool update, int unit);
void opengl_ApplyWrap(int handle, int kind, int unit);
void opengl_ApplyFilter(int handle, int kind, int unit);
