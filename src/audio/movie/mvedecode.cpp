/*
 * Decodes movie frames made of 8 × 8 pixel blocks onto memory surfaces. In the newer coding a map
 * gives each block a 4-bit code, which picks a routine that copies the block from elsewhere or
 * paints it from the data stream; templates share those routines between 8 and 16-bit pixels. The
 * older codings give blocks a 16-bit entry instead and run twice, raw blocks first and copies
 * second. Shapes and regions are checked before any pixel is written and stream lengths as they
 * are read, so a false result can leave a partly drawn frame.
 */
#include "audio/movie/mvedecode.h"

#include <cstring>

// Vectors that reach right or down by at least a block. Bytes 0 to 55 give x 8 to 14 and y 0 to 7,
// the rest x -14 to 14 and y from 8: byte 0 is (8, 0), 55 is (14, 7), 56 is (-14, 8) and 255 is
// (11, 14).
void mvedec_TableA(int b, int *x, int *y) {
    if (b < 56) {
        *x = 8 + b % 7;
        *y = b / 7;
    } else {
        *x = -14 + (b - 56) % 29;
        *y = 8 + (b - 56) / 29;
    }
}

// Short vectors around the block itself, from -8 to 7 both ways: byte 0 is (-8, -8), 136 is (0, 0)
// and 255 is (7, 7).
void mvedec_TableB(int b, int *x, int *y) {
    *x = (b % 16) - 8;
    *y = (b / 16) - 8;
}

namespace {

// One frame's decoding state: the surfaces, the streams and what went wrong.
template <typename Pix> struct Frame {
    uint8_t *current;
    const uint8_t *previous;
    int pitch;                     // bytes
    int width;                     // pixels
    int height;                    // rows
    const uint8_t *p, *end;        // main stream
    const uint8_t *second, *s2end; // second stream (16 bits)
    const uint16_t *low, *high;    // colour conversion (16 bits)
    // Set by the routines, which return nothing; DecodeMap looks at it after each pair of blocks
    // and gives up.
    bool bad;

    // Only tests that the main stream still holds this many bytes and does not move it; the
    // routine steps p forward itself once it has read them.
    bool Need(size_t bytes) {
        if (static_cast<size_t>(end - p) < bytes) {
            bad = true;
            return false;
        }
        return true;
    }
    // The row step is in bytes and the column step in pixels, so x is added only after the cast.
    Pix *At(int x, int y) { return reinterpret_cast<Pix *>(current + y * pitch) + x; }
};

// The colours of a block code: a byte in 8 bits, a word converted to the surface in 16 bits.
inline uint8_t Colour(Frame<uint8_t> &, const uint8_t *at, int i) {
    return at[i];
}
inline uint16_t Colour(Frame<uint16_t> &f, const uint8_t *at, int i) {
    // Each table already holds its byte's share of the surface colour, so joining the two lookups
    // with OR gives the finished pixel.
    return f.low[at[2 * i]] | f.high[at[2 * i + 1]];
}
inline unsigned Raw(Frame<uint8_t> &, const uint8_t *at, int i) {
    return at[i];
}
inline unsigned Raw(Frame<uint16_t> &, const uint8_t *at, int i) {
    // The word as it stands in the stream, low byte first. The form bit has to be read here,
    // because the converted colour need not keep it.
    return at[2 * i] | at[2 * i + 1] << 8;
}
// The form a pattern code takes: P0 <= P1 in 8 bits, bit 15 of P0 clear in 16 bits.
inline bool FirstForm(Frame<uint8_t> &f, const uint8_t *at, int i) {
    // The order of the two colours carries the form without spending a bit: 5 then 9 is the first
    // form, 9 then 5 the second, and equal colours count as the first.
    return Raw(f, at, i) <= Raw(f, at, i + 1);
}
inline bool FirstForm(Frame<uint16_t> &f, const uint8_t *at, int i) {
    return !(Raw(f, at, i) & 0x8000);
}

// Fills a w × h area from its top-left pixel with selectors of BITS bits, lowest first, each choosing one
// of the colours for a SW × SH square; squares row by row.
template <int W, int H, int SW, int SH, int BITS, typename Pix>
inline void Paint(Pix *dst, int pitchPix, const Pix *colours, const uint8_t *sel) {
    constexpr int across = W / SW;
    for (int sy = 0; sy < H / SH; sy++) {
        for (int sx = 0; sx < across; sx++) {
            // Selectors of 1 or 2 bits never straddle a byte, so one byte is enough for each. With
            // 2 bits and 8 squares across, square (1, 1) starts at bit (8 + 1) * 2 = 18, which is
            // byte 2, shift 2.
            const int bit = (sy * across + sx) * BITS;
            const Pix c = colours[(sel[bit >> 3] >> (bit & 7)) & ((1 << BITS) - 1)];
            for (int dy = 0; dy < SH; dy++)
                for (int dx = 0; dx < SW; dx++)
                    dst[(sy * SH + dy) * pitchPix + sx * SW + dx] = c;
        }
    }
}

// The 8 pixels of a pattern byte's row, one mask byte per pixel, so a row is written as one word.
struct RowMasks {
    // Pattern byte 5 has bits 0 and 2 set and gives 0xFF00FF. Bit 0 is the leftmost pixel, which
    // relies on the lowest byte of a word being stored first.
    uint64_t mask[256];
    RowMasks() {
        for (int b = 0; b < 256; b++) {
            uint64_t m = 0;
            for (int i = 0; i < 8; i++)
                if (b & (1 << i)) m |= 0xFFull << (8 * i);
            mask[b] = m;
        }
    }
};
const RowMasks Rows8;

// Copies one block from a place given relative to it, in the current or the previous surface. The
// source must lie wholly on the surface, though it may leave the region being decoded; otherwise
// the frame is marked bad and nothing is copied.
template <typename Pix> bool CopyFrom(Frame<Pix> &f, const uint8_t *base, int x, int y, int vx, int vy) {
    const int sx = x + vx, sy = y + vy;
    if (sx < 0 || sy < 0 || sx + 8 > f.width || sy + 8 > f.height) {
        f.bad = true;
        return false;
    }
    uint8_t *dst = reinterpret_cast<uint8_t *>(f.At(x, y));
    const uint8_t *src = base + sy * f.pitch + sx * static_cast<int>(sizeof(Pix));
    // Row by row from the top, each row read whole before it is written (a vector may overlap its block).
    for (int r = 0; r < 8; r++)
        std::memmove(dst + r * f.pitch, src + r * f.pitch, 8 * sizeof(Pix));
    return true;
}

// The vector byte comes from the main stream in 8 bits but from the second stream in 16. A failed
// read returns 0, which is also a valid vector, so callers have to look at the bad flag.
template <typename Pix> uint8_t MotionByte(Frame<Pix> &f);
template <> uint8_t MotionByte(Frame<uint8_t> &f) {
    return f.Need(1) ? *f.p++ : 0;
}
template <> uint8_t MotionByte(Frame<uint16_t> &f) {
    if (f.second >= f.s2end) {
        f.bad = true;
        return 0;
    }
    return *f.second++;
}

template <typename Pix> using BlockRoutine = void (*)(Frame<Pix> &, int x, int y);

template <typename Pix> void Code0(Frame<Pix> &f, int x, int y) {
    CopyFrom(f, f.previous, x, y, 0, 0);
}
// Leaves the block as the current surface already has it, so the surface must come in with its
// older picture intact.
template <typename Pix> void Code1(Frame<Pix> &, int, int) {}
template <typename Pix> void Code2(Frame<Pix> &f, int x, int y) {
    const uint8_t b = MotionByte(f);
    if (f.bad) return;
    int vx, vy;
    mvedec_TableA(b, &vx, &vy);
    // These vectors point right or down, to blocks this frame has not reached yet, so the copy
    // takes what the surface held before the call.
    CopyFrom(f, f.current, x, y, vx, vy);
}
template <typename Pix> void Code3(Frame<Pix> &f, int x, int y) {
    const uint8_t b = MotionByte(f);
    if (f.bad) return;
    int vx, vy;
    mvedec_TableA(b, &vx, &vy);
    // The mirrored vector points left or up, to blocks already decoded, so this repeats part of
    // the new picture.
    CopyFrom(f, f.current, x, y, -vx, -vy);
}
template <typename Pix> void Code4(Frame<Pix> &f, int x, int y) {
    const uint8_t b = MotionByte(f);
    if (f.bad) return;
    int vx, vy;
    mvedec_TableB(b, &vx, &vy);
    CopyFrom(f, f.previous, x, y, vx, vy);
}
template <typename Pix> void Code5(Frame<Pix> &f, int x, int y) {
    if (!f.Need(2)) return;
    // Both bytes are signed and come from the main stream at either pixel size, giving -128 to 127
    // each way: 0xFE and 0x03 mean 2 left and 3 down.
    const int vx = static_cast<int8_t>(f.p[0]), vy = static_cast<int8_t>(f.p[1]);
    f.p += 2;
    CopyFrom(f, f.previous, x, y, vx, vy);
}
// 16 bits only (in 8 bits the map loop handles it as a skip).
void Code6Wide(Frame<uint16_t> &f, int x, int y) {
    if (!f.Need(2)) return;
    const int vx = static_cast<int8_t>(f.p[0]), vy = static_cast<int8_t>(f.p[1]);
    f.p += 2;
    // Unlike code 5 this reads the surface being written, so the result depends on which blocks
    // were decoded before it.
    CopyFrom(f, f.current, x, y, vx, vy);
}

// Two colours and one bit per pixel, or in the second form one bit per 2 × 2 square. In 8 bits
// that takes 2 + 8 = 10 or 2 + 2 = 4 bytes.
template <typename Pix> void Code7(Frame<Pix> &f, int x, int y) {
    constexpr int cb = sizeof(Pix);
    // The colours have to be there before the form can be read, and only the form tells the full
    // length, hence two checks.
    if (!f.Need(2 * cb)) return;
    const bool full = FirstForm(f, f.p, 0);
    if (!f.Need(2 * cb + (full ? 8 : 2))) return;
    const Pix c[2] = {Colour(f, f.p, 0), Colour(f, f.p, 1)};
    const uint8_t *sel = f.p + 2 * cb;
    Pix *dst = f.At(x, y);
    const int pp = f.pitch / cb;
    if (full) {
        if constexpr (sizeof(Pix) == 1) {
            // The multiplication repeats the colour in all eight bytes; the mask then takes the
            // second colour where the pattern bit is set and the first elsewhere.
            const uint64_t c0 = 0x0101010101010101ull * c[0], c1 = 0x0101010101010101ull * c[1];
            for (int r = 0; r < 8; r++) {
                const uint64_t m = Rows8.mask[sel[r]];
                const uint64_t row = (c0 & ~m) | (c1 & m);
                std::memcpy(dst + r * pp, &row, 8);
            }
        } else {
            Paint<8, 8, 1, 1, 1>(dst, pp, c, sel);
        }
        f.p += 2 * cb + 8;
    } else {
        Paint<8, 8, 2, 2, 1>(dst, pp, c, sel);
        f.p += 2 * cb + 2;
    }
}

// Two colours per part of the block, one bit per pixel. The first form has four quadrants with
// their own colours, 16 bytes in 8 bits; the second has two halves, 12 bytes.
template <typename Pix> void Code8(Frame<Pix> &f, int x, int y) {
    constexpr int cb = sizeof(Pix);
    if (!f.Need(2 * cb)) return;
    Pix *dst = f.At(x, y);
    const int pp = f.pitch / cb;
    if (FirstForm(f, f.p, 0)) {
        if (!f.Need(4 * (2 * cb + 2))) return;
        // Quadrants run down the left side and then down the right: top left, bottom left, top
        // right, bottom right.
        static constexpr int qx[4] = {0, 0, 4, 4}, qy[4] = {0, 4, 0, 4};
        for (int q = 0; q < 4; q++) {
            const uint8_t *at = f.p + q * (2 * cb + 2);
            const Pix c[2] = {Colour(f, at, 0), Colour(f, at, 1)};
            Paint<4, 4, 1, 1, 1>(dst + qy[q] * pp + qx[q], pp, c, at + 2 * cb);
        }
        f.p += 4 * (2 * cb + 2);
    } else {
        if (!f.Need(2 * (2 * cb + 4))) return;
        const uint8_t *h2 = f.p + 2 * cb + 4;
        const Pix c1[2] = {Colour(f, f.p, 0), Colour(f, f.p, 1)};
        const Pix c2[2] = {Colour(f, h2, 0), Colour(f, h2, 1)};
        // The first pair has already said halves, so the second pair's form is free to say how the
        // block is split: left and right here, top and bottom otherwise.
        if (FirstForm(f, h2, 0)) {
            Paint<4, 8, 1, 1, 1>(dst, pp, c1, f.p + 2 * cb);
            Paint<4, 8, 1, 1, 1>(dst + 4, pp, c2, h2 + 2 * cb);
        } else {
            Paint<8, 4, 1, 1, 1>(dst, pp, c1, f.p + 2 * cb);
            Paint<8, 4, 1, 1, 1>(dst + 4 * pp, pp, c2, h2 + 2 * cb);
        }
        f.p += 2 * (2 * cb + 4);
    }
}

// Four colours for the whole block, chosen by 2-bit selectors. The forms of the two colour pairs
// together set the size of the squares: single pixels, 2 × 2, 2 wide by 1 high, or 1 wide by 2
// high.
template <typename Pix> void Code9(Frame<Pix> &f, int x, int y) {
    constexpr int cb = sizeof(Pix);
    if (!f.Need(4 * cb)) return;
    const bool a = FirstForm(f, f.p, 0), b = FirstForm(f, f.p, 2);
    // Selector bytes follow from the squares: 64 pixels at 2 bits make 16 bytes, 16 squares make
    // 4, and the 32 squares of either oblong shape make 8.
    const int bytes = a ? (b ? 16 : 4) : 8;
    if (!f.Need(4 * cb + bytes)) return;
    const Pix c[4] = {Colour(f, f.p, 0), Colour(f, f.p, 1), Colour(f, f.p, 2), Colour(f, f.p, 3)};
    const uint8_t *sel = f.p + 4 * cb;
    Pix *dst = f.At(x, y);
    const int pp = f.pitch / cb;
    if (a && b)
        Paint<8, 8, 1, 1, 2>(dst, pp, c, sel);
    else if (a)
        Paint<8, 8, 2, 2, 2>(dst, pp, c, sel);
    else if (b)
        Paint<8, 8, 2, 1, 2>(dst, pp, c, sel);
    else
        Paint<8, 8, 1, 2, 2>(dst, pp, c, sel);
    f.p += 4 * cb + bytes;
}

// Like Code8 but with four colours and 2-bit selectors in each part. In 8 bits the quadrants take
// 4 * (4 + 4) = 32 bytes and the halves 2 * (4 + 8) = 24.
template <typename Pix> void Code10(Frame<Pix> &f, int x, int y) {
    constexpr int cb = sizeof(Pix);
    if (!f.Need(2 * cb)) return;
    Pix *dst = f.At(x, y);
    const int pp = f.pitch / cb;
    // Only the first colour pair of a part is looked at for the form; the order of the third and
    // fourth colours means nothing here.
    if (FirstForm(f, f.p, 0)) {
        if (!f.Need(4 * (4 * cb + 4))) return;
        static constexpr int qx[4] = {0, 0, 4, 4}, qy[4] = {0, 4, 0, 4};
        for (int q = 0; q < 4; q++) {
            const uint8_t *at = f.p + q * (4 * cb + 4);
            const Pix c[4] = {Colour(f, at, 0), Colour(f, at, 1), Colour(f, at, 2), Colour(f, at, 3)};
            Paint<4, 4, 1, 1, 2>(dst + qy[q] * pp + qx[q], pp, c, at + 4 * cb);
        }
        f.p += 4 * (4 * cb + 4);
    } else {
        if (!f.Need(2 * (4 * cb + 8))) return;
        const uint8_t *h2 = f.p + 4 * cb + 8;
        const Pix c1[4] = {Colour(f, f.p, 0), Colour(f, f.p, 1), Colour(f, f.p, 2), Colour(f, f.p, 3)};
        const Pix c2[4] = {Colour(f, h2, 0), Colour(f, h2, 1), Colour(f, h2, 2), Colour(f, h2, 3)};
        if (FirstForm(f, h2, 0)) {
            Paint<4, 8, 1, 1, 2>(dst, pp, c1, f.p + 4 * cb);
            Paint<4, 8, 1, 1, 2>(dst + 4, pp, c2, h2 + 4 * cb);
        } else {
            Paint<8, 4, 1, 1, 2>(dst, pp, c1, f.p + 4 * cb);
            Paint<8, 4, 1, 1, 2>(dst + 4 * pp, pp, c2, h2 + 4 * cb);
        }
        f.p += 2 * (4 * cb + 8);
    }
}

// Every pixel is given outright, 64 bytes in 8 bits and 128 in 16. The 16-bit words cannot be
// copied as they are, because each has to pass through the colour tables.
template <typename Pix> void Code11(Frame<Pix> &f, int x, int y) {
    constexpr int cb = sizeof(Pix);
    if (!f.Need(64 * cb)) return;
    Pix *dst = f.At(x, y);
    const int pp = f.pitch / cb;
    if constexpr (sizeof(Pix) == 1) {
        for (int r = 0; r < 8; r++)
            std::memcpy(dst + r * pp, f.p + 8 * r, 8);
    } else {
        for (int r = 0; r < 8; r++)
            for (int i = 0; i < 8; i++)
                dst[r * pp + i] = Colour(f, f.p, 8 * r + i);
    }
    f.p += 64 * cb;
}

// Sixteen colours, row by row, each filling a 2 × 2 square.
template <typename Pix> void Code12(Frame<Pix> &f, int x, int y) {
    constexpr int cb = sizeof(Pix);
    if (!f.Need(16 * cb)) return;
    Pix *dst = f.At(x, y);
    const int pp = f.pitch / cb;
    for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++) {
            const Pix c = Colour(f, f.p, 4 * sy + sx);
            Pix *d = dst + 2 * sy * pp + 2 * sx;
            d[0] = d[1] = d[pp] = d[pp + 1] = c;
        }
    f.p += 16 * cb;
}

template <typename Pix> void Code13(Frame<Pix> &f, int x, int y) {
    constexpr int cb = sizeof(Pix);
    if (!f.Need(4 * cb)) return;
    Pix *dst = f.At(x, y);
    const int pp = f.pitch / cb;
    const Pix c[4] = {Colour(f, f.p, 0), Colour(f, f.p, 1), Colour(f, f.p, 2), Colour(f, f.p, 3)};
    for (int r = 0; r < 8; r++) {
        // Rows 0 to 3 use colours 0 and 1, rows 4 to 7 colours 2 and 3. These quadrants go across
        // first, unlike those of Code8 and Code10.
        const Pix left = c[(r >> 2) * 2], right = c[(r >> 2) * 2 + 1];
        for (int i = 0; i < 4; i++)
            dst[r * pp + i] = left;
        for (int i = 4; i < 8; i++)
            dst[r * pp + i] = right;
    }
    f.p += 4 * cb;
}

template <typename Pix> void Code14(Frame<Pix> &f, int x, int y) {
    constexpr int cb = sizeof(Pix);
    if (!f.Need(cb)) return;
    Pix *dst = f.At(x, y);
    const int pp = f.pitch / cb;
    const Pix c = Colour(f, f.p, 0);
    for (int r = 0; r < 8; r++)
        for (int i = 0; i < 8; i++)
            dst[r * pp + i] = c;
    f.p += cb;
}

// Two colours in a chequerboard: even rows start with the first colour and odd rows with the
// second. Unlike the pattern codes, the order of the two selects no other form.
void Code15Narrow(Frame<uint8_t> &f, int x, int y) {
    if (!f.Need(2)) return;
    uint8_t *dst = f.At(x, y);
    const uint64_t a = 0x0101010101010101ull * f.p[0], b = 0x0101010101010101ull * f.p[1];
    const uint64_t even = (a & 0x00FF00FF00FF00FFull) | (b & 0xFF00FF00FF00FF00ull);
    const uint64_t odd = (b & 0x00FF00FF00FF00FFull) | (a & 0xFF00FF00FF00FF00ull);
    for (int r = 0; r < 8; r++)
        std::memcpy(dst + r * f.pitch, (r & 1) ? &odd : &even, 8);
    f.p += 2;
}

// Indexed by a 4-bit code, so all sixteen places must be filled. Code 6 in a left block does not
// get here, as DecodeMap takes it for a run of skipped pairs.
const BlockRoutine<uint8_t> Codes8[16] = {
    Code0<uint8_t>,  Code1<uint8_t>,  Code2<uint8_t>, Code3<uint8_t>,  Code4<uint8_t>,  Code5<uint8_t>,
    Code1<uint8_t>, // code 6 in a right block: left unchanged, reads nothing
    Code7<uint8_t>,  Code8<uint8_t>,  Code9<uint8_t>, Code10<uint8_t>, Code11<uint8_t>, Code12<uint8_t>,
    Code13<uint8_t>, Code14<uint8_t>, Code15Narrow};
const BlockRoutine<uint16_t> Codes16[16] =
    {Code0<uint16_t>,  Code1<uint16_t>,  Code2<uint16_t>,  Code3<uint16_t>,  Code4<uint16_t>,
     Code5<uint16_t>,  Code6Wide,        Code7<uint16_t>,  Code8<uint16_t>,  Code9<uint16_t>,
     Code10<uint16_t>, Code11<uint16_t>, Code12<uint16_t>, Code13<uint16_t>, Code14<uint16_t>,
     Code1<uint16_t>}; // code 15 is not used in 16 bits: left unchanged, reads nothing

// The region's fields come from the file as 16-bit values and the field count as another: their products
// are taken in 64 bits, where they cannot wrap.
template <typename Pix> bool RegionFits(const MveSurface *s, const MveRegion &r, int fields) {
    // A region is measured in blocks, and fields multiply its height: 80 × 60 blocks need 640 ×
    // 480 pixels with one field and 640 × 960 with two. An empty region passes.
    if (r.left < 0 || r.top < 0 || r.width < 0 || r.height < 0 || fields < 1) return false;
    const int64_t right = (static_cast<int64_t>(r.left) + r.width) * 8;
    const int64_t bottom = (static_cast<int64_t>(r.top) + r.height) * 8 * fields;
    return right <= s->width && bottom <= s->height;
}

bool SameShape(const MveSurface *a, const MveSurface *b, int bits) {
    // Offsets and the pitch worked out for one surface are used on the other as well, so the two
    // have to agree in everything that places a pixel.
    return a && b && a->pixels && b->pixels && a->width == b->width && a->height == b->height &&
           a->pitch == b->pitch && (bits == 8 ? a->bits == 8 : a->bits != 8) &&
           (b->bits == 8) == (a->bits == 8);
}

template <typename Pix>
bool DecodeMap(Frame<Pix> &f, const BlockRoutine<Pix> *codes, const MveRegion &region, const uint8_t *map,
               size_t mapBytes) {
    // One map byte covers two neighbouring blocks, so an odd width would leave half a pair at the
    // end of each row.
    if (region.width & 1) return false;
    const uint8_t *m = map, *mapEnd = map + mapBytes;
    int skip = 0; // block pairs still to leave unchanged (code 6 in 8 bits)
    for (int by = 0; by < region.height; by++) {
        const int y = (region.top + by) * 8;
        for (int bx = 0; bx < region.width; bx += 2) {
            // Skipped pairs use up no map byte, and the count carries on into the next row.
            if (skip > 0) {
                skip--;
                continue;
            }
            if (m >= mapEnd) return false;
            const uint8_t code = *m++;
            const int x = (region.left + bx) * 8;
            if constexpr (sizeof(Pix) == 1) {
                if ((code & 15) == 6) {
                    // The pair that carries the code is left unchanged too, so code 0x26 sets skip
                    // to 3 and leaves four pairs alone in all.
                    skip = (code >> 4) + 1;
                    continue;
                }
            }
            // The low half of the byte is the left block and the high half the right one. They
            // have to run in this order, as both take their bytes from the same streams.
            codes[code & 15](f, x, y);
            codes[code >> 4](f, x + 8, y);
            // The right block runs even when the left one failed, which works because every
            // routine checks its own reads and copies.
            if (f.bad) return false;
        }
    }
    return true;
}

} // namespace

bool mvedec_Frame8(MveSurface *current, MveSurface *previous, const MveRegion &region, const uint8_t *map,
                   size_t mapBytes, const uint8_t *data, size_t dataBytes) {
    // The map and the data may be longer than needed, as what is left over is ignored; only
    // running short is a failure.
    if (!SameShape(current, previous, 8) || !RegionFits<uint8_t>(current, region, 1)) return false;
    Frame<uint8_t> f{
        current->pixels,  previous->pixels, current->pitch, current->width, current->height, data,
        data + dataBytes, nullptr,          nullptr,        nullptr,        nullptr,         false};
    return DecodeMap(f, Codes8, region, map, mapBytes);
}

bool mvedec_Frame16(MveSurface *current, MveSurface *previous, const MveRegion &region, const uint8_t *map,
                    size_t mapBytes, const uint8_t *data, size_t dataBytes, const uint16_t *lowTable,
                    const uint16_t *highTable) {
    if (!SameShape(current, previous, 16) || !RegionFits<uint16_t>(current, region, 1)) return false;
    if (dataBytes < 2) return false;
    // The data opens with the distance from its start to the second stream. With 100 there and 130
    // bytes in all, the main stream has the 98 bytes from 2 to 99 and the second the last 30.
    const size_t second = data[0] | data[1] << 8;
    // An offset equal to the whole length is allowed and means an empty second stream, which only
    // matters once a block asks for a vector byte from it.
    if (second < 2 || second > dataBytes) return false;
    Frame<uint16_t> f{current->pixels,  previous->pixels, current->pitch, current->width,
                      current->height,  data + 2,         data + second,  data + second,
                      data + dataBytes, lowTable,         highTable,      false};
    return DecodeMap(f, Codes16, region, map, mapBytes);
}

namespace {

// The older codings: one u16 entry per chosen block, raw blocks first, then the copies.
struct OldFrame {
    MveSurface *current;
    const MveSurface *previous;
    int bpp;
    int fields;
    const uint8_t *pixels, *pixelsEnd;
};

size_t SurfaceBytes(const MveSurface *s) {
    return static_cast<size_t>(s->pitch) * s->height;
}

// Copies the next 64 pixels of the stream into place as they are; 16-bit pixels do not pass
// through colour tables here. The stream moves on by a row at a time, so raw blocks must be taken
// in the order they were stored.
bool RawBlock(OldFrame &o, size_t dst) {
    const size_t row = 8 * o.bpp;
    if (static_cast<size_t>(o.pixelsEnd - o.pixels) < 8 * row) return false;
    for (int r = 0; r < 8; r++) {
        std::memcpy(o.current->pixels + dst + static_cast<size_t>(r) * o.fields * o.current->pitch, o.pixels,
                    row);
        o.pixels += row;
    }
    return true;
}

// The entry is a distance in pixels along the surface with a bias added. Bit 15 picks the previous
// surface and its bias of 49152, otherwise the bias is 16384: 0x4001 is one pixel to the right in
// the current surface, 0xC000 the same place in the previous one.
bool CopyBlock(OldFrame &o, size_t dst, unsigned e) {
    const bool fromPrevious = e & 0x8000;
    const long offset = o.bpp * (static_cast<long>(e) - (fromPrevious ? 49152 : 16384));
    const long src = static_cast<long>(dst) + offset;
    // The bytes from the block's first pixel to the end of its last row: seven row steps and one
    // row of eight pixels. The size of the current surface serves for both, since OldShapes made
    // them equal.
    const long span = 7L * o.fields * o.current->pitch + 8L * o.bpp;
    if (src < 0 || src + span > static_cast<long>(SurfaceBytes(o.current))) return false;
    const uint8_t *base = fromPrevious ? o.previous->pixels : o.current->pixels;
    for (int r = 0; r < 8; r++) {
        const size_t step = static_cast<size_t>(r) * o.fields * o.current->pitch;
        std::memmove(o.current->pixels + dst + step, base + src + step, 8 * o.bpp);
    }
    return true;
}

// The byte offset of a block's top-left pixel in field k.
size_t BlockAt(const OldFrame &o, const MveRegion &r, int by, int bx, int k) {
    // Fields interleave their rows, so field k starts k rows down and a block takes every
    // fields-th row. With two fields, block row 1 of field 1 starts at 8 * 2 * 1 + 1 = 17 and
    // covers rows 17, 19 and so on to 31.
    const size_t row = static_cast<size_t>(8) * o.fields * (r.top + by) + k;
    return row * o.current->pitch + static_cast<size_t>(8) * (r.left + bx) * o.bpp;
}

bool OldShapes(MveSurface *current, MveSurface *previous, const MveRegion &region, int fields) {
    if (!current || !previous || !current->pixels || !previous->pixels || fields < 1) return false;
    if (current->width != previous->width || current->height != previous->height ||
        current->pitch != previous->pitch || current->bits != previous->bits)
        return false;
    return RegionFits<uint8_t>(current, region, fields);
}

// The bit stream of opcode 14: words read from the top bit; a word whose remaining bits are zero gives
// way to the next.
struct BitStream {
    const uint8_t *p, *end;
    unsigned word = 0;
    bool load = true;
    bool bad = false;
    int Next() {
        if (load) {
            if (end - p < 2) {
                // The 0 returned here looks like a real bit, so the caller has to test the flag
                // before using it.
                bad = true;
                return 0;
            }
            word = p[0] | p[1] << 8;
            p += 2;
            load = false;
        }
        const int bit = (word >> 15) & 1;
        word = (word << 1) & 0xFFFF;
        // Zeros after the last set bit of a word are not handed out: 0xA000 yields 1, 0, 1 and
        // then the next word is loaded, while a word of 0 yields a single 0.
        if (word == 0) load = true;
        return bit;
    }
};

} // namespace

// The data starts with one entry for every block of every field, and the raw pixels follow. An
// entry of 0 means a raw block, anything else a copy.
bool mvedec_FrameOld(MveSurface *current, MveSurface *previous, const MveRegion &region, int fields,
                     const uint8_t *data, size_t dataBytes) {
    if (!OldShapes(current, previous, region, fields)) return false;
    const size_t entries = static_cast<size_t>(region.width) * region.height * fields;
    // This one test covers all entry reads below: 80 × 60 blocks with one field need 4800 entries,
    // so 9600 bytes come before the first pixel.
    if (entries * 2 > dataBytes) return false;
    OldFrame o{current, previous, current->bits == 8 ? 1 : 2, fields, data + entries * 2, data + dataBytes};
    // All raw blocks are in place before the first copy, so a copy may take pixels from a raw
    // block that lies later in the frame.
    for (int pass = 0; pass < 2; pass++) {
        const uint8_t *e = data;
        for (int k = 0; k < fields; k++)
            for (int by = 0; by < region.height; by++)
                for (int bx = 0; bx < region.width; bx++, e += 2) {
                    const unsigned entry = e[0] | e[1] << 8;
                    const size_t at = BlockAt(o, region, by, bx, k);
                    if (pass == 0 && entry == 0 && !RawBlock(o, at)) return false;
                    if (pass == 1 && entry != 0 && !CopyBlock(o, at, entry)) return false;
                }
    }
    return true;
}

// Works like mvedec_FrameOld, except that a bit stream first says which blocks have an entry at
// all. The others use up no entry and keep what the current surface held.
bool mvedec_FrameBoth(MveSurface *current, MveSurface *previous, const MveRegion &region, int fields,
                      const uint8_t *bits, size_t bitBytes, const uint8_t *entries, size_t entryBytes,
                      const uint8_t *data, size_t dataBytes) {
    if (!OldShapes(current, previous, region, fields)) return false;
    OldFrame o{current, previous, current->bits == 8 ? 1 : 2, fields, data, data + dataBytes};
    for (int pass = 0; pass < 2; pass++) {
        // The bits and the entries start over in each pass so that both passes match the same
        // entries to the same blocks. The raw pixels do not, since only the first pass reads them.
        BitStream stream{bits, bits + bitBytes};
        const uint8_t *e = entries, *eEnd = entries + entryBytes;
        for (int k = 0; k < fields; k++)
            for (int by = 0; by < region.height; by++)
                for (int bx = 0; bx < region.width; bx++) {
                    const int chosen = stream.Next();
                    if (stream.bad) return false;
                    if (!chosen) continue;
                    if (eEnd - e < 2) return false;
                    const unsigned entry = e[0] | e[1] << 8;
                    // The entry is stepped over even when it belongs to the other pass; otherwise
                    // the following blocks would get the wrong ones.
                    e += 2;
                    const size_t at = BlockAt(o, region, by, bx, k);
                    if (pass == 0 && entry == 0 && !RawBlock(o, at)) return false;
                    if (pass == 1 && entry != 0 && !CopyBlock(o, at, entry)) return false;
                }
    }
    return true;
}
