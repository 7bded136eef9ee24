// Movie frame decoding: blocks of 8 × 8 pixels coded against the current and the previous frame surface.
// Every routine checks the region against the surfaces, every read against its stream and every source
// block against its surface; false means the frame was bad (the surface may be partly written).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/movie/mvelib.h"

// A frame record's region, in blocks.
struct MveRegion {
    int left, top, width, height;
};

// Opcode 17 in 8 bits: map of 4-bit codes, one data stream.
bool mvedec_Frame8(MveSurface *current, MveSurface *previous, const MveRegion &region, const uint8_t *map,
                   size_t mapBytes, const uint8_t *data, size_t dataBytes);
// Opcode 17 in 16 bits: the data begins with the second stream's offset; colour words go through the two
// tables (low byte, high byte) to the surface's pixel format.
bool mvedec_Frame16(MveSurface *current, MveSurface *previous, const MveRegion &region, const uint8_t *map,
                    size_t mapBytes, const uint8_t *data, size_t dataBytes, const uint16_t *lowTable,
                    const uint16_t *highTable);
// Opcode 6: entries per block and field, then the pixel data; fields = the video buffer count.
bool mvedec_FrameOld(MveSurface *current, MveSurface *previous, const MveRegion &region, int fields,
                     const uint8_t *data, size_t dataBytes);
// Opcode 16: the bit map of opcode 14 chooses the blocks, the entries come from the opcode 15 map.
bool mvedec_FrameBoth(MveSurface *current, MveSurface *previous, const MveRegion &region, int fields,
                      const uint8_t *bits, size_t bitBytes, const uint8_t *entries, size_t entryBytes,
                      const uint8_t *data, size_t dataBytes);

// The motion vectors of codes 2 and 3 (table A) and code 4 (table B).
void mvedec_TableA(int b, int *x, int *y);
void mvedec_TableB(int b, int *x, int *y);
