// ZSoft PCX pictures: 8-bit with a palette (index 0 transparent) and 24-bit in three planes.
#pragma once

#include "graphics/bitmap/bitmain.h"

struct CFILE;

// Each takes the open file at its start and gives a new 1-5-5-5 bitmap without mip levels, or -1.
BitmapHandle pcx_Load(CFILE *file);
BitmapHandle pcx_Load8(CFILE *file);
BitmapHandle pcx_Load24(CFILE *file);
