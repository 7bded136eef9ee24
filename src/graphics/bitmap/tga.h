// kgf and TGA files: the reader of true-colour TGA images and every kgf variant, the page-in of declared
// bitmaps, the kgf writer and the 32-bit screenshot writer.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

struct CFILE;

// name holds at least 36 characters: the name to give the bitmap, which kgf images replace by their own.
BitmapHandle tga_Load(CFILE *file, char *name, int format);
// 1 read; 0 no file, a refused bit depth or descriptor, or pixel data that ends early; -1 a colour map or
// an unknown image type.
int tga_PageIn(BitmapHandle handle);
// Decodes the kgf runs held by the reader into the bitmap's levels; 0 when the data runs out.
int tga_DecodeKgfPixels(CFILE *file, BitmapHandle handle, int levels, int type);
uint16_t tga_ConvertPixel(uint32_t argb, int format);

int bitmap_WriteKgf(CFILE *file, BitmapHandle handle);
int bitmap_SaveKgf(const char *path, BitmapHandle handle);
int bitmap_SaveTga(const char *path, BitmapHandle handle);
