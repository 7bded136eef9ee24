// IFF pictures of form type "PBM " (one byte per pixel, plain or ByteRun1, with masking) and IFF
// animations whose frames after the first are row deltas.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

struct CFILE;

constexpr int IFF_MAX_ANIM_FRAMES = 40;

// Results passed between the IFF functions.
enum IffResult : int { IFF_OK = 0, IFF_NO_MEMORY = 1, IFF_BAD_DATA = 6, IFF_MASKING = 10 };

enum IffChunk : int {
    IFF_CHUNK_FORM,
    IFF_CHUNK_BMHD,
    IFF_CHUNK_CMAP,
    IFF_CHUNK_BODY,
    IFF_CHUNK_ANHD,
    IFF_CHUNK_DLTA,
    IFF_CHUNK_ILBM,
    IFF_CHUNK_PBM,
    IFF_CHUNK_ANIM,
    IFF_CHUNK_OTHER,
};

struct IffImage {
    int16_t width;
    int16_t height;
    uint8_t masking;
    uint8_t compression;
    int16_t transparent;
    uint8_t palette[256][3]; // 6-bit components
    uint8_t *pixels;         // width × height palette indices, owned
};

BitmapHandle iff_Load(CFILE *file);
int iff_LoadAnim(const char *path, BitmapHandle *handles);
// Loads up to 40 frames into handles, with mip levels when asked, named after the file; the frame count or
// -1.
int bitmap_LoadIffAnim(const char *path, BitmapHandle *handles, bool mips);

int iff_ParseForm(CFILE *file, IffImage *image, const IffImage *previous);
int iff_ReadChunkId(CFILE *file);
int iff_ReadHeader(CFILE *file, IffImage *image);
int iff_ReadBody(CFILE *file, IffImage *image);
int iff_ReadDelta(CFILE *file, int64_t length, IffImage *image);
void iff_SkipChunk(CFILE *file, int64_t count);
void iff_ImageToBitmap(BitmapHandle handle, const IffImage *image);
