/*
 * Builds MVE movies in memory, codes the pictures and sound that go into them, and writes timed
 * text lines. The MveWriter methods pack their arguments into a payload and pass it to Record,
 * which appends to the last chunk; EndChunk starts the next, and Build joins header and chunks.
 * MveBlockCoder works apart from the writer: for each 8 by 8 block it tries coded forms as
 * Candidates, keeps one and paints its decoded pixels into its own picture. That picture and the
 * one before carry over between calls, so frames must be coded in playing order.
 */
#include "writers/mvewriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace h3writers {

namespace {

void Put16(std::vector<uint8_t> &v, unsigned x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t> &v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

bool WriteBytes(const std::string &path, const std::string &bytes, std::string *error) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; its own result
    // counts because buffered bytes may fail only then.
    ok = std::fclose(f) == 0 && ok;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

} // namespace

// The check value is 0x1234 plus the inverted version in 16 bits: for version 0x0100 that is
// 0x1234 + 0xFEFF, cut to 0x1133.
MveWriter::MveWriter(uint16_t version)
    : version_(version), check_(static_cast<uint16_t>(0x1234 + static_cast<uint16_t>(~version))) {}

void MveWriter::SetCheck(uint16_t check) {
    check_ = check;
}

// A record is a 16-bit payload length, an opcode byte, a version byte and the payload. chunks_
// must hold a chunk already. A payload over 65535 bytes gets a cut length, but the flag makes
// Build return nothing.
void MveWriter::Record(int opcode, int version, const std::vector<uint8_t> &data) {
    auto &c = chunks_.back();
    if (data.size() > 0xFFFF) too_long_ = true;
    Put16(c, static_cast<unsigned>(data.size()));
    c.push_back(static_cast<uint8_t>(opcode));
    c.push_back(static_cast<uint8_t>(version));
    c.insert(c.end(), data.begin(), data.end());
}

// The closing record must go in before the new chunk is opened, or it would land in the wrong one.
// chunks_ and types_ grow together because Build pairs them by index.
void MveWriter::EndChunk(uint16_t nextType) {
    Record(1, 0, {});
    chunks_.emplace_back();
    types_.push_back(nextType);
}

void MveWriter::EndOfStream() {
    Record(0, 0, {});
}

void MveWriter::CreateTimer(uint32_t rate, uint16_t subdivision) {
    std::vector<uint8_t> d;
    Put32(d, rate);
    Put16(d, subdivision);
    Record(2, 0, d);
}

// The payload is 8 bytes in version 0 and 10 from version 1, where the length field widens to 32
// bits; version 0 keeps just its low 16.
void MveWriter::AudioBuffers(uint16_t flags, uint16_t rate, uint32_t minimumLength, int version) {
    std::vector<uint8_t> d;
    Put16(d, 0);
    Put16(d, flags);
    Put16(d, rate);
    if (version >= 1)
        Put32(d, minimumLength);
    else
        Put16(d, minimumLength);
    Record(3, version, d);
}

void MveWriter::FrameSync() {
    Record(4, 0, {});
}

void MveWriter::VideoBuffers(int width, int height, int count, bool trueColour, int version) {
    std::vector<uint8_t> d;
    Put16(d, width);
    Put16(d, height);
    if (version >= 1) Put16(d, count);
    if (version >= 2) Put16(d, trueColour ? 1 : 0);
    Record(5, version, d);
}

void MveWriter::ShowFrame(int first, int count, int showFlag, int version) {
    std::vector<uint8_t> d;
    Put16(d, first);
    Put16(d, count);
    if (version >= 1) Put16(d, showFlag);
    Record(7, version, d);
}

void MveWriter::AudioData(uint16_t sequence, uint16_t trackMask, uint16_t length,
                          const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> d;
    Put16(d, sequence);
    Put16(d, trackMask);
    Put16(d, length);
    d.insert(d.end(), bytes.begin(), bytes.end());
    Record(8, 0, d);
}

void MveWriter::AudioSilence(uint16_t sequence, uint16_t trackMask, uint16_t length) {
    std::vector<uint8_t> d;
    Put16(d, sequence);
    Put16(d, trackMask);
    Put16(d, length);
    Record(9, 0, d);
}

void MveWriter::VideoMode(uint16_t mode) {
    std::vector<uint8_t> d;
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, mode);
    Record(10, 0, d);
}

void MveWriter::GradientPalette(int firstA, int rowsA, int colsA, int firstB, int rowsB, int colsB) {
    Record(11, 0,
           {static_cast<uint8_t>(firstA), static_cast<uint8_t>(rowsA), static_cast<uint8_t>(colsA),
            static_cast<uint8_t>(firstB), static_cast<uint8_t>(rowsB), static_cast<uint8_t>(colsB)});
}

void MveWriter::Palette(int first, const std::vector<uint8_t> &rgb) {
    std::vector<uint8_t> d;
    Put16(d, first);
    Put16(d, static_cast<unsigned>(rgb.size() / 3));
    d.insert(d.end(), rgb.begin(), rgb.end());
    Record(12, 0, d);
}

void MveWriter::CompressedPalette(const std::vector<uint8_t> &bytes) {
    Record(13, 0, bytes);
}
void MveWriter::DecodingMap14(const std::vector<uint8_t> &map) {
    Record(14, 0, map);
}
void MveWriter::DecodingMap15(const std::vector<uint8_t> &map) {
    Record(15, 0, map);
}

// The data follows a 14-byte head: two zero words, the region and the flags. A negative version
// selects 3 for opcode 17 and 0 for the others.
void MveWriter::Frame(int opcode, const MveRect &region, uint16_t flags, const std::vector<uint8_t> &data,
                      int version) {
    std::vector<uint8_t> d;
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, region.left);
    Put16(d, region.top);
    Put16(d, region.width);
    Put16(d, region.height);
    Put16(d, flags);
    d.insert(d.end(), data.begin(), data.end());
    Record(opcode, version >= 0 ? version : (opcode == 17 ? 3 : 0), d);
}

std::vector<uint8_t> MveWriter::Build() const {
    const uint8_t magic[20] = {'T', 'o', 'v', 'r', 'a', 'm', 'u', 'n', 'd',  ' ',
                               'M', 'V', 'E', ' ', 'F', 'i', 'l', 'e', 0x1A, 0};
    std::vector<uint8_t> out(magic, magic + 20);
    Put16(out, 26);
    Put16(out, version_);
    Put16(out, check_);
    for (size_t i = 0; i < chunks_.size(); i++) {
        // Lengths are 16 bits: a movie whose chunk or record is larger cannot be written.
        if (chunks_[i].size() > 0xFFFF || too_long_) return {};
        Put16(out, static_cast<unsigned>(chunks_[i].size()));
        Put16(out, types_[i]);
        out.insert(out.end(), chunks_[i].begin(), chunks_[i].end());
    }
    // The player reads each chunk with the header of the next: the last one is followed by an empty one.
    Put32(out, 0);
    return out;
}

bool MveWriter::Write(const std::string &path, std::string *error) const {
    const std::vector<uint8_t> bytes = Build();
    return WriteBytes(path, std::string(bytes.begin(), bytes.end()), error);
}

// The block coder --------------------------------------------------------------------------------------

namespace {

struct Block {
    uint16_t px[64];
};

// One way to code a block: the bytes it adds and the pixels the player would show for it. The
// 4-bit map code is left out of the cost.
struct Candidate {
    int code = -1;
    std::vector<uint8_t> main;
    int motion = -1; // the second-stream byte (16 bits) of codes 2 to 4
    Block result{};
    int cost() const { return static_cast<int>(main.size()) + (motion >= 0 ? 1 : 0); }
};

// What the trials for one block share. bound is the largest Err a single pixel may have for a form
// to be accepted.
struct Context {
    int width, height;
    bool wide;
    const std::vector<uint16_t> *current, *previous;
    int x, y; // block's top-left pixel
    const Block *target;
    int bound;
};

// In 8 bits the distance is between palette indices, whatever colours they stand for. In 16 bits
// it sums the differences of the three 5-bit channels, at most 93, and leaves out bit 15, which
// Colours uses as a flag.
int Err(const Context &c, unsigned a, unsigned b) {
    if (!c.wide) return std::abs(static_cast<int>(a) - static_cast<int>(b));
    int e = 0;
    for (int s = 0; s <= 10; s += 5)
        e += std::abs(static_cast<int>((a >> s) & 31) - static_cast<int>((b >> s) & 31));
    return e;
}

int MaxErr(const Context &c, const Block &r) {
    int worst = 0;
    for (int i = 0; i < 64; i++)
        worst = std::max(worst, Err(c, r.px[i], c.target->px[i]));
    return worst;
}

// Copies the block at the given offset, or fails when part of it lies off the picture. With early
// set it stops at the first pixel over the bound, leaving out partly filled, so out counts only
// when the result is true.
bool Fetch(const Context &c, const std::vector<uint16_t> &s, int vx, int vy, Block *out, bool early) {
    const int sx = c.x + vx, sy = c.y + vy;
    if (sx < 0 || sy < 0 || sx + 8 > c.width || sy + 8 > c.height) return false;
    for (int r = 0; r < 8; r++)
        for (int i = 0; i < 8; i++) {
            const uint16_t v = s[(sy + r) * c.width + sx + i];
            if (early && Err(c, v, c.target->px[r * 8 + i]) > c.bound) return false;
            out->px[r * 8 + i] = v;
        }
    return true;
}

void PutColour(const Context &c, std::vector<uint8_t> &v, unsigned colour) {
    if (c.wide)
        Put16(v, colour);
    else
        v.push_back(static_cast<uint8_t>(colour));
}

// Colours for n selectors: the distinct ones when few enough, else spread over the block's range.
std::vector<uint16_t> Pick(const Context &c, const std::vector<uint16_t> &pixels, int n) {
    std::vector<uint16_t> distinct(pixels);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Too few colours are padded with the largest: {3, 9} for four selectors becomes {3, 9, 9, 9}.
    // pixels must not be empty.
    if (static_cast<int>(distinct.size()) <= n) {
        while (static_cast<int>(distinct.size()) < n)
            distinct.push_back(distinct.back());
        return distinct;
    }
    auto key = [&c](uint16_t v) { return c.wide ? ((v >> 10) & 31) + ((v >> 5) & 31) + (v & 31) : v; };
    std::vector<uint16_t> sorted(pixels);
    std::sort(sorted.begin(), sorted.end(), [&](uint16_t a, uint16_t b) { return key(a) < key(b); });
    std::vector<uint16_t> out;
    // Evenly spaced ranks, both ends included: 64 pixels and 4 colours take positions 0, 21, 42
    // and 63. n must be at least 2.
    for (int i = 0; i < n; i++)
        out.push_back(sorted[(sorted.size() - 1) * i / (n - 1)]);
    return out;
}

// Orders a pair for the 8-bit form tests: first <= second, or first > second (made distinct when equal).
void Order(uint16_t *a, uint16_t *b, bool lessEqual) {
    if (lessEqual) {
        if (*a > *b) std::swap(*a, *b);
    } else {
        if (*a < *b) std::swap(*a, *b);
        if (*a == *b) {
            // (5, 5) becomes (5, 4), and (0, 0) becomes (1, 0), as nothing lies below zero. The
            // true colour survives in one of the two, so the selectors can still reach it.
            if (*a > 0)
                *b = *a - 1;
            else
                *a = 1;
        }
    }
}

// Paints an area with selectors choosing among the colours per square; appends the packed selectors.
void Area(const Context &c, Block *r, int ox, int oy, int w, int h, int sw, int sh, int bits,
          const uint16_t *colours, std::vector<uint8_t> &out) {
    const int n = 1 << bits;
    std::vector<uint8_t> sel((w / sw) * (h / sh) * bits / 8, 0);
    int k = 0;
    for (int sy = 0; sy < h / sh; sy++)
        for (int sx = 0; sx < w / sw; sx++, k++) {
            int best = 0, bestErr = 1 << 30;
            for (int i = 0; i < n; i++) {
                int e = 0;
                for (int dy = 0; dy < sh; dy++)
                    for (int dx = 0; dx < sw; dx++)
                        e += Err(c, colours[i], c.target->px[(oy + sy * sh + dy) * 8 + ox + sx * sw + dx]);
                if (e < bestErr) {
                    bestErr = e;
                    best = i;
                }
            }
            // Selectors fill each byte from the low bits up: with 2 bits, k = 5 starts at bit 10,
            // which is bit 2 of byte 1. Widths of 1 and 2 never straddle bytes.
            sel[(k * bits) >> 3] |= static_cast<uint8_t>(best << ((k * bits) & 7));
            for (int dy = 0; dy < sh; dy++)
                for (int dx = 0; dx < sw; dx++)
                    r->px[(oy + sy * sh + dy) * 8 + ox + sx * sw + dx] = colours[best] & 0x7FFF;
        }
    out.insert(out.end(), sel.begin(), sel.end());
}

std::vector<uint16_t> AreaPixels(const Context &c, int ox, int oy, int w, int h) {
    std::vector<uint16_t> p;
    for (int r = 0; r < h; r++)
        for (int i = 0; i < w; i++)
            p.push_back(c.target->px[(oy + r) * 8 + ox + i]);
    return p;
}

// A set of colours for one area with the first pair's form: 8 bits orders the pair, 16 bits flags it.
void Colours(const Context &c, std::vector<uint16_t> &cols, int pair, bool lessEqual) {
    // A pair is flagged by falling order in 8 bits and by bit 15 of its first colour in 16 bits.
    // This must run before the selectors are chosen, because ordering can swap or change colours
    // and the selectors index the final list.
    if (c.wide) {
        if (!lessEqual) cols[pair] |= 0x8000;
    } else {
        Order(&cols[pair], &cols[pair + 1], lessEqual);
    }
}

void Emit(const Context &c, Candidate &cand, const std::vector<uint16_t> &cols) {
    for (uint16_t v : cols)
        PutColour(c, cand.main, v);
}

// Builds codes 7 to 10, each area's colours going out before its selectors. variant picks the
// layout. The result is the nearest found with the picked colours, so a caller that has a bound
// must check it with MaxErr.
Candidate PatternCode(const Context &c, int code, int variant) {
    Candidate cand;
    cand.code = code;
    auto area = [&](int ox, int oy, int w, int h, int sw, int sh, int bits, int nColours, bool formLE,
                    bool form2LE, bool twoPairs) {
        std::vector<uint16_t> cols = Pick(c, AreaPixels(c, ox, oy, w, h), nColours);
        Colours(c, cols, 0, formLE);
        if (twoPairs) Colours(c, cols, 2, form2LE);
        Emit(c, cand, cols);
        Area(c, &cand.result, ox, oy, w, h, sw, sh, bits, cols.data(), cand.main);
    };
    switch (code) {
    case 7:
        // An unflagged pair means one selector per pixel, a flagged one 2 by 2 squares; in 8 bits
        // that is 10 bytes against 4.
        if (variant % 2 == 0)
            area(0, 0, 8, 8, 1, 1, 1, 2, true, true, false);
        else
            area(0, 0, 8, 8, 2, 2, 1, 2, false, true, false);
        break;
    case 8:
    case 10: {
        const int bits = code == 8 ? 1 : 2, n = code == 8 ? 2 : 4;
        // The first pair tells four quarters from two halves, and the second half's pair tells
        // left and right from top and bottom. Code 8 in 8 bits takes 16 bytes for quarters and 12
        // for halves.
        const int form = variant % 3;
        if (form == 0) {
            static constexpr int qx[4] = {0, 0, 4, 4}, qy[4] = {0, 4, 0, 4};
            for (int q = 0; q < 4; q++)
                area(qx[q], qy[q], 4, 4, 1, 1, bits, n, true, true, false);
        } else if (form == 1) {
            area(0, 0, 4, 8, 1, 1, bits, n, false, true, false);
            area(4, 0, 4, 8, 1, 1, bits, n, true, true, false);
        } else {
            area(0, 0, 8, 4, 1, 1, bits, n, false, true, false);
            area(0, 4, 8, 4, 1, 1, bits, n, false, true, false);
        }
        break;
    }
    case 9: {
        // Two pairs give four combinations, one for each square size: none flagged is 1 by 1, the
        // second flagged 2 by 2, the first flagged 2 wide by 1 high, both flagged 1 wide by 2
        // high.
        const int form = variant % 4;
        static constexpr int sw[4] = {1, 2, 2, 1}, sh[4] = {1, 2, 1, 2};
        area(0, 0, 8, 8, sw[form], sh[form], 2, 4, form <= 1, form == 0 || form == 2, true);
        break;
    }
    default:
        break;
    }
    return cand;
}

Candidate FillCode(const Context &c, int code) {
    Candidate cand;
    cand.code = code;
    const Block &t = *c.target;
    if (code == 11) {
        for (int i = 0; i < 64; i++)
            PutColour(c, cand.main, t.px[i]);
        cand.result = t;
    } else if (code == 12) {
        for (int sy = 0; sy < 4; sy++)
            for (int sx = 0; sx < 4; sx++) {
                const uint16_t v = t.px[sy * 16 + sx * 2];
                PutColour(c, cand.main, v);
                for (int d = 0; d < 4; d++)
                    cand.result.px[(sy * 2 + d / 2) * 8 + sx * 2 + d % 2] = v;
            }
    } else if (code == 13) {
        static constexpr int qx[4] = {0, 4, 0, 4}, qy[4] = {0, 0, 4, 4};
        for (int q = 0; q < 4; q++) {
            const uint16_t v = t.px[qy[q] * 8 + qx[q]];
            PutColour(c, cand.main, v);
            for (int r = 0; r < 4; r++)
                for (int i = 0; i < 4; i++)
                    cand.result.px[(qy[q] + r) * 8 + qx[q] + i] = v;
        }
    } else if (code == 14) {
        PutColour(c, cand.main, t.px[0]);
        for (auto &v : cand.result.px)
            v = t.px[0];
    } else if (code == 15) {
        const uint16_t a = t.px[0], b = t.px[1];
        cand.main = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
        for (int r = 0; r < 8; r++)
            for (int i = 0; i < 8; i++)
                cand.result.px[r * 8 + i] = ((r + i) & 1) ? b : a;
    }
    return cand;
}

// The vector of a motion code that matches best (exact first); false when none is in bounds.
bool MotionCode(const Context &c, int code, bool early, Candidate *out) {
    Candidate best;
    int bestErr = 1 << 30;
    // Codes 4 and 5 copy from the picture before; 2, 3 and 6 copy from the one being painted,
    // where blocks already coded are new and the others still hold older pixels.
    const std::vector<uint16_t> &src = (code == 4 || code == 5) ? *c.previous : *c.current;
    const int n = 256;
    for (int k = 0; k < n; k++) {
        int vx, vy;
        // k names a place to the right or below that never overlaps the block. The first 56 are 8
        // to 14 across and 0 to 7 down, so k = 10 is (11, 1); the rest are -14 to 14 across and 8
        // to 14 down, so k = 60 is (-10, 8). Code 3 mirrors them to the left and above.
        if (code == 2 || code == 3) {
            vx = k < 56 ? 8 + k % 7 : -14 + (k - 56) % 29;
            vy = k < 56 ? k / 7 : 8 + (k - 56) / 29;
            if (code == 3) vx = -vx, vy = -vy;
        } else if (code == 4) {
            vx = k % 16 - 8;
            vy = k / 16 - 8;
        } else {
            vx = k % 16 - 8;
            vy = k / 16 - 8;
        }
        Block b;
        if (!Fetch(c, src, vx, vy, &b, early)) continue;
        const int e = MaxErr(c, b);
        if (e < bestErr) {
            bestErr = e;
            best.result = b;
            best.main.clear();
            best.motion = -1;
            if (code <= 4) {
                if (c.wide)
                    best.motion = k;
                else
                    best.main = {static_cast<uint8_t>(k)};
            } else {
                best.main = {static_cast<uint8_t>(static_cast<int8_t>(vx)),
                             static_cast<uint8_t>(static_cast<int8_t>(vy))};
            }
            if (e == 0) break;
        }
    }
    // No place was usable. Code 2 ends here for the bottom right block, since each of its vectors
    // leads off the picture.
    if (bestErr == 1 << 30) return false;
    if (code == 6) {
        // The player copies row by row from the top: rows of the block written already are read back.
        const int vx = static_cast<int8_t>(best.main[0]), vy = static_cast<int8_t>(best.main[1]);
        // With vector (0, -1) row 0 takes the row above, row 1 then reads row 0, and so the row
        // above fills the block. The result can thus differ from the block that was matched, so
        // Automatic measures the error again.
        for (int r = 0; r < 8; r++) {
            uint16_t row[8];
            for (int i = 0; i < 8; i++) {
                const int sy = c.y + vy + r, sx = c.x + vx + i;
                const bool written = sy >= c.y && sy < c.y + r && sx >= c.x && sx < c.x + 8;
                row[i] = written ? best.result.px[(sy - c.y) * 8 + sx - c.x] : src[sy * c.width + sx];
            }
            for (int i = 0; i < 8; i++)
                best.result.px[r * 8 + i] = row[i];
        }
    }
    best.code = code;
    *out = best;
    return true;
}

Candidate Same(const Context &c, int code) {
    Candidate cand;
    cand.code = code;
    const std::vector<uint16_t> &s = code == 0 ? *c.previous : *c.current;
    Fetch(c, s, 0, 0, &cand.result, false);
    return cand;
}

// Tries forms from cheap to dear and returns the first within the bound: no bytes for codes 0 and
// 1, one for 2 to 4, then the rest by cost. Raw pixels are the last resort.
Candidate Automatic(const Context &c) {
    for (int code : {0, 1}) {
        Candidate s = Same(c, code);
        if (MaxErr(c, s.result) <= c.bound) return s;
    }
    for (int code : {2, 3, 4}) {
        Candidate m;
        if (MotionCode(c, code, true, &m) && MaxErr(c, m.result) <= c.bound) return m;
    }
    std::vector<Candidate> fills;
    fills.push_back(FillCode(c, 14));
    if (!c.wide) fills.push_back(FillCode(c, 15));
    fills.push_back(FillCode(c, 13));
    fills.push_back(PatternCode(c, 7, 1));
    fills.push_back(PatternCode(c, 7, 0));
    fills.push_back(PatternCode(c, 9, 1));
    fills.push_back(PatternCode(c, 8, 1));
    fills.push_back(PatternCode(c, 8, 2));
    fills.push_back(PatternCode(c, 9, 2));
    fills.push_back(PatternCode(c, 9, 3));
    fills.push_back(FillCode(c, 12));
    fills.push_back(PatternCode(c, 8, 0));
    fills.push_back(PatternCode(c, 9, 0));
    fills.push_back(PatternCode(c, 10, 1));
    fills.push_back(PatternCode(c, 10, 2));
    fills.push_back(PatternCode(c, 10, 0));
    // The order depends on the pixel size: code 13 takes 4 bytes in 8 bits but 8 in 16 bits, where
    // code 7 with squares takes 6. Being stable, the sort lets list order settle ties.
    std::stable_sort(fills.begin(), fills.end(),
                     [](const Candidate &a, const Candidate &b) { return a.cost() < b.cost(); });
    for (int code : {5, 6}) {
        // In 8 bits the map value 6 means a skip, not a copy.
        if (code == 6 && !c.wide) continue;
        Candidate m;
        if (MotionCode(c, code, true, &m) && MaxErr(c, m.result) <= c.bound) {
            // A vector costs 2 bytes, so the one thing that can beat it is a solid 8-bit block at
            // 1 byte, if that is within the bound.
            if (fills.front().cost() >= 2 || MaxErr(c, fills.front().result) > c.bound) return m;
        }
    }
    for (const Candidate &f : fills)
        if (MaxErr(c, f.result) <= c.bound) return f;
    return FillCode(c, 11);
}

// Uses the wanted code even when the outcome is past the bound, with the closest vector for motion
// codes. When no vector stays on the picture the block is coded automatically, so the code
// returned can differ from the one asked for.
Candidate Forced(const Context &c, int code, int variant) {
    Candidate m;
    switch (code) {
    case 0:
    case 1:
        return Same(c, code);
    case 2:
    case 3:
    case 4:
    case 5:
        if (MotionCode(c, code, false, &m)) return m;
        return Automatic(c);
    case 6:
        if (!c.wide) return Same(c, 1); // as a right block: unchanged
        if (MotionCode(c, 6, false, &m)) return m;
        return Automatic(c);
    case 7:
    case 8:
    case 9:
    case 10:
        return PatternCode(c, code, variant);
    case 15:
        if (c.wide) {
            // Not used in 16 bits: the player leaves the block unchanged.
            m = Same(c, 1);
            m.code = 15;
            return m;
        }
        return FillCode(c, 15);
    default:
        return FillCode(c, code);
    }
}

} // namespace

MveBlockCoder::MveBlockCoder(int width, int height, bool wide)
    : width_(width), height_(height), wide_(wide), current_(static_cast<size_t>(width) * height, 0),
      previous_(static_cast<size_t>(width) * height, 0) {}

MveCodedFrame MveBlockCoder::Code(const std::vector<uint16_t> &picture, bool swap, int bound,
                                  const std::vector<int> *forced, const std::vector<int> *variants) {
    // After a swap, previous_ is the last coded result and current_ the one before it, whose
    // pixels unchanged blocks keep.
    if (swap) std::swap(current_, previous_);
    MveCodedFrame out;
    std::vector<uint8_t> main, second;
    // Only whole blocks are coded, and they go in pairs, so the width must give an even number of
    // blocks.
    const int bw = width_ / 8, bh = height_ / 8;
    out.codes.assign(static_cast<size_t>(bw) * bh, 1);
    // Declared outside the rows, so a skip at the end of a row takes the first pair of the next.
    int skip = 0;
    for (int by = 0; by < bh; by++) {
        for (int bx = 0; bx < bw; bx += 2) {
            if (skip > 0) {
                skip--;
                continue;
            }
            int nibbles[2];
            for (int half = 0; half < 2; half++) {
                const int index = by * bw + bx + half;
                const int want = forced ? (*forced)[index] : -1;
                const int variant = variants ? (*variants)[index] : 0;
                if (!wide_ && half == 0 && want == 6) {
                    // The pair and one more are left as they are; no map bytes for the skipped pair.
                    out.map.push_back(0x06);
                    out.codes[index] = 6;
                    out.codes[index + 1] = 6;
                    skip = 1;
                    nibbles[0] = -1;
                    break;
                }
                Context c{width_,          height_, wide_,   &current_, &previous_,
                          (bx + half) * 8, by * 8,  nullptr, bound};
                Block target;
                for (int r = 0; r < 8; r++)
                    for (int i = 0; i < 8; i++)
                        target.px[r * 8 + i] = picture[(c.y + r) * width_ + c.x + i];
                c.target = &target;
                Candidate cand = want >= 0 ? Forced(c, want, variant) : Automatic(c);
                if (!wide_ && half == 1 && want == 6) cand.code = 6;
                nibbles[half] = cand.code;
                out.codes[index] = cand.code;
                main.insert(main.end(), cand.main.begin(), cand.main.end());
                if (cand.motion >= 0) second.push_back(static_cast<uint8_t>(cand.motion));
                // Painting at once lets later blocks of the same frame copy from this one through
                // codes 3 and 6.
                for (int r = 0; r < 8; r++)
                    for (int i = 0; i < 8; i++)
                        current_[(c.y + r) * width_ + c.x + i] = cand.result.px[r * 8 + i];
            }
            // The left block sits in the low nibble: codes 14 and 7 give 0x7E. A -1 means the byte
            // was already added.
            if (nibbles[0] >= 0) out.map.push_back(static_cast<uint8_t>(nibbles[0] | nibbles[1] << 4));
        }
    }
    if (wide_) {
        // The leading word is where the second stream starts, counting the word itself: 100 main
        // bytes give 102.
        Put16(out.data, static_cast<unsigned>(2 + main.size()));
        out.data.insert(out.data.end(), main.begin(), main.end());
        out.data.insert(out.data.end(), second.begin(), second.end());
    } else {
        out.data = main;
    }
    out.result = current_;
    return out;
}

std::vector<uint8_t> mve_OldFrameData(const std::vector<uint16_t> &entries,
                                      const std::vector<uint8_t> &pixels) {
    std::vector<uint8_t> d;
    for (uint16_t e : entries)
        Put16(d, e);
    d.insert(d.end(), pixels.begin(), pixels.end());
    return d;
}

std::vector<uint8_t> mve_BitMap(const std::vector<int> &bits) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < bits.size()) {
        // A word carries bits up to its lowest set bit; a zero word carries one clear bit.
        size_t last = i;
        bool any = false;
        for (size_t k = i; k < bits.size() && k < i + 16; k++)
            if (bits[k]) {
                last = k;
                any = true;
            }
        if (!any) {
            // Up to 15 clear bits fit in one word with the end mark beyond them; a full 16 would
            // leave no room for the mark.
            const bool tail = bits.size() - i <= 15;
            if (tail) {
                Put16(out, 1); // the closing set bit lies past the last block and is never read
                break;
            }
            Put16(out, 0);
            i++;
            continue;
        }
        unsigned word = 0;
        // The first bit goes to the top: 1, 0, 1 followed by zeros gives 0xA000, which covers
        // three bits, and the next word starts at the fourth.
        for (size_t k = i; k <= last; k++)
            if (bits[k]) word |= 0x8000u >> (k - i);
        Put16(out, word);
        i = last + 1;
    }
    return out;
}

std::vector<uint8_t> mve_Entries(const std::vector<uint16_t> &entries) {
    std::vector<uint8_t> d;
    for (uint16_t e : entries)
        Put16(d, e);
    return d;
}

int16_t mve_Delta(int byte) {
    static const int16_t positive[128] = {
        0,     1,     2,     3,      4,      5,      6,      7,      8,      9,     10,    11,    12,
        13,    14,    15,    16,     17,     18,     19,     20,     21,     22,    23,    24,    25,
        26,    27,    28,    29,     30,     31,     32,     33,     34,     35,    36,    37,    38,
        39,    40,    41,    42,     43,     47,     51,     56,     61,     66,    72,    79,    86,
        94,    102,   112,   122,    133,    145,    158,    173,    189,    206,   225,   245,   267,
        292,   318,   348,   379,    414,    452,    493,    538,    587,    640,   699,   763,   832,
        908,   991,   1081,  1180,   1288,   1405,   1534,   1673,   1826,   1993,  2175,  2373,  2590,
        2826,  3084,  3365,  3672,   4008,   4373,   4772,   5208,   5683,   6202,  6767,  7385,  8059,
        8794,  9597,  10472, 11428,  12471,  13609,  14851,  16206,  17685,  19298, 21060, 22981, 25078,
        27367, 29864, 32589, -29973, -26728, -23186, -19322, -15105, -10503, -5481, -1};
    // Bytes above 128 mirror the table with the sign turned, so 255 gives -1. 128 needs its own
    // line because 256 - 128 is one past the table's end.
    byte &= 255;
    if (byte < 128) return positive[byte];
    if (byte == 128) return 1;
    return static_cast<int16_t>(-positive[256 - byte]);
}

std::vector<uint8_t> mve_CompressAudio(const std::vector<int16_t> &samples, int channels,
                                       std::vector<int16_t> *decoded) {
    std::vector<uint8_t> out;
    if (decoded) decoded->clear();
    // One running value a channel, so channels must be 1 or 2, with their samples interleaved.
    int16_t last[2] = {0, 0};
    for (size_t i = 0; i < samples.size(); i++) {
        const int ch = static_cast<int>(i % channels);
        // The first sample of each channel goes out whole and the others take a byte each, so 100
        // values in stereo become 4 + 98 = 102 bytes.
        if (static_cast<int>(i) < channels) {
            Put16(out, static_cast<uint16_t>(samples[i]));
            last[ch] = samples[i];
        } else {
            int best = 0, bestErr = 1 << 30;
            for (int b = 0; b < 256; b++) {
                // The sum wraps to 16 bits before the error is taken, so large steps that pass the
                // end of the range are judged by where they land.
                const int16_t v = static_cast<int16_t>(last[ch] + mve_Delta(b));
                const int e = std::abs(static_cast<int>(v) - samples[i]);
                if (e < bestErr) {
                    bestErr = e;
                    best = b;
                }
            }
            out.push_back(static_cast<uint8_t>(best));
            // Goes on from the decoded value, not the sample, so errors don't add up. From 0, a
            // sample of 50 becomes 51, and the next step is measured from 51.
            last[ch] = static_cast<int16_t>(last[ch] + mve_Delta(best));
        }
        if (decoded) decoded->push_back(last[ch]);
    }
    return out;
}

// The text goes out unescaped, so a line break within it would start a new line of the file.
std::string msb_Build(const std::vector<MsbEntry> &entries, bool endMark) {
    std::string s;
    for (const MsbEntry &e : entries)
        s += std::to_string(e.start) + " " + std::to_string(e.end) + " " + e.text + "\n";
    if (endMark) s += "#End\n";
    return s;
}

bool msb_Write(const std::string &path, const std::vector<MsbEntry> &entries, std::string *error) {
    return WriteBytes(path, msb_Build(entries), error);
}

} // namespace h3writers
