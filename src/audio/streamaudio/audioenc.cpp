// The audio encoder.
#include "audio/streamaudio/audioenc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "audio/streamaudio/audiodec.h"
#include "core/cfile/cfile.h"

namespace {

// The first table makes the even outputs of a band, the second the odd ones.
constexpr float FilterEven[8] = {-0.0012475221f, -0.0024950907f, 0.0087309526f, 0.0199579578f,
                                 -0.0505289994f, -0.1205509678f, 0.2930455804f, 0.7061761618f};
// The magnitudes match the first table, with the sign turned at the odd distances (entries 0, 2, 4
// and 6, which weigh distances 7, 5, 3 and 1). That turns the low-pass filter into its high-pass
// partner, so a change to one table has to be mirrored in the other.
constexpr float FilterOdd[8] = {0.0012475221f, -0.0024950907f, -0.0087309526f, 0.0199579578f,
                                0.0505289994f, -0.1205509678f, -0.2930455804f, 0.7061761618f};
// A band's filter looks 14 samples back along the band.
constexpr int HISTORY = AUDIOENC_FILTER_LENGTH - 1;
// The header stores the row count in 12 bits, so 4095 is the most it can carry.
constexpr int MAX_ROWS = 4095;

// State of one encoding run. Samples collect in bands[0] until a block is full; the filters then
// carry the block up to bands[levels], where a step is searched for and the columns are coded into
// the bit buffer, from there into pending and on to the file. Shape and budget stay fixed for the
// run, while step, power and kinds belong to the current block.
struct Encoder {
    AudioEncReader reader = nullptr;
    void *file = nullptr;
    bool ended = false;
    int64_t samples_read = 0;
    CFILE *out = nullptr;
    // Bits that do not yet make a whole byte. PutBits leaves fewer than 8 here, so the next field
    // has ample room above them.
    uint64_t bits = 0;
    int bit_count = 0;
    std::vector<uint8_t> pending; // written bytes not yet handed to the file
    int64_t bytes_written = 0;
    int levels = 0, columns = 1, rows = 0, block_size = 0;
    int delay = 0;
    std::vector<std::vector<float>> bands; // per level: its history, then the block
    int fill = 0;
    int blocks_off = 0; // blocks still to process with output off
    float scale = 0.97f;
    // Bits one block may take, its power, step and column kinds included.
    int budget = 0;
    // Set together with kinds by audioenc_EstimateBlock; estimated_step tells which step they were
    // worked out for.
    int power = 3, step = 1, estimated_step = -1;
    std::vector<uint8_t> kinds;
};

// Samples of one band lie 1 << level apart at this level, so 14 of them for every band take 14 <<
// level floats: 14 at level 0, 1792 at level 7.
int History(int level) {
    return HISTORY << level;
}

// The writer ------------------------------------------------------------------------------------------------

void FlushPending(Encoder &e) {
    if (e.pending.empty()) return;
    cfile_WriteBlock(e.pending.data(), static_cast<int>(e.pending.size()), e.out);
    e.pending.clear();
}
// A byte counts as written once it is queued, so the total matches the file only after a last
// FlushPending.
void PutByte(Encoder &e, uint8_t b) {
    e.pending.push_back(b);
    e.bytes_written++;
    if (e.pending.size() >= 4096) FlushPending(e);
}
// Least-significant bit first, exactly as the decoder takes them.
void PutBits(Encoder &e, uint32_t value, int n) {
    // Bits above n are masked off, since they would otherwise be ORed into the fields that follow.
    e.bits |= static_cast<uint64_t>(value & ((uint64_t{1} << n) - 1)) << e.bit_count;
    e.bit_count += n;
    while (e.bit_count >= 8) {
        PutByte(e, static_cast<uint8_t>(e.bits));
        e.bits >>= 8;
        e.bit_count -= 8;
    }
}

void audioenc_InitReader(Encoder &e, AudioEncReader reader, void *file) {
    e.reader = reader;
    e.file = file;
    e.ended = false;
    e.samples_read = 0;
}
void audioenc_InitWriter(Encoder &e, CFILE *out) {
    e.out = out;
    e.bits = 0;
    e.bit_count = 0;
    e.bytes_written = 0;
}

void audioenc_InitBands(Encoder &e, int levels, int rows) {
    e.levels = levels;
    e.columns = 1 << levels;
    e.rows = rows;
    e.block_size = e.columns * rows;
    e.delay = audioenc_FilterDelay(levels);
    e.bands.assign(static_cast<size_t>(levels) + 1, {});
    for (int i = 0; i <= levels; i++)
        e.bands[static_cast<size_t>(i)].assign(static_cast<size_t>(History(i) + e.block_size), 0.0f);
    e.kinds.assign(static_cast<size_t>(e.columns), 0);
    // The delay's samples end the blocks that run with output off, so the first written block begins with
    // the sample after them.
    e.blocks_off = (e.delay + e.block_size - 1) / e.block_size;
    // With 7 levels and 16 rows the delay is 1016 and a block 2048: one block runs with output
    // off, filling starts at 1032, and the sample at index 1016 opens the first written block.
    e.fill = e.blocks_off * e.block_size - e.delay;
}

void audioenc_FreeBands(Encoder &e) {
    e.bands.clear();
    e.kinds.clear();
}

// One band of level i into level i + 1, in place along the band's own positions.
void audioenc_FilterBand(const float *in, float *out, int band, int spacing, int count) {
    for (int k = 0; k < count; k++) {
        const float *c = (k & 1) ? FilterOdd : FilterEven;
        // Output k is centred 7 samples back, so its reads span k - 14 to k. Nothing after the
        // current sample is needed, but `in` must have 14 * spacing floats of history in front of
        // it.
        const int centre = k - 7;
        float sum = c[7] * in[centre * spacing + band];
        for (int j = 0; j < 7; j++) {
            const int d = 7 - j;
            sum += c[j] * (in[(centre - d) * spacing + band] + in[(centre + d) * spacing + band]);
        }
        // Even and odd outputs alternate along the band, so at the next level, where the spacing
        // doubles, they are bands of their own: band 1 at spacing 2 becomes bands 1 and 3 at
        // spacing 4.
        out[k * spacing + band] = sum;
    }
}

// Levels run in order because each reads what the one before it wrote. Level i holds 1 << i bands
// of block_size >> i samples, so every level covers the whole block once.
void audioenc_Analyse(Encoder &e) {
    for (int i = 0; i < e.levels; i++) {
        const float *in = e.bands[static_cast<size_t>(i)].data() + History(i);
        float *out = e.bands[static_cast<size_t>(i) + 1].data() + History(i + 1);
        const int spacing = 1 << i;
        for (int b = 0; b < spacing; b++)
            audioenc_FilterBand(in, out, b, spacing, e.block_size >> i);
    }
}

// Moves the end of each buffer to its front, where the next block's filters look back. This has to
// happen before new samples overwrite the block. With fewer than 14 rows the two ranges overlap at
// the top level, hence memmove.
void audioenc_KeepHistory(Encoder &e) {
    for (int i = 0; i <= e.levels; i++) {
        auto &buffer = e.bands[static_cast<size_t>(i)];
        std::memmove(buffer.data(), buffer.data() + e.block_size,
                     sizeof(float) * static_cast<size_t>(History(i)));
    }
}

// Rounds to the nearest multiple of the step, halves going up: at step 5, 7 gives floor(1.9) = 1
// and -8 gives floor(-1.1) = -2.
inline int Quantise(float x, int s) {
    return static_cast<int>(std::floor((static_cast<double>(x) + s * 0.5) / s));
}
// Bits a non-negative value needs: 0 for 0, 3 for 5, 4 for 8.
int BitLength(int v) {
    int n = 0;
    while (v > 0) {
        n++;
        v >>= 1;
    }
    return n;
}

const float *Block(const Encoder &e) {
    return e.bands[static_cast<size_t>(e.levels)].data() + History(e.levels);
}

// The bits the block takes at step s; leaves the columns' kinds and the power in the state.
int64_t audioenc_EstimateBlock(Encoder &e, int s) {
    const float *block = Block(e);
    const int C = e.columns, R = e.rows;
    // Fixed cost: 4 bits of power, 16 of step and a 5-bit kind per column, so 660 bits for 128
    // columns before any value is coded.
    int64_t size = 20 + 5 * C;
    int power = 3;
    // Scratch kept between calls, one per thread, so that the many trials of the step search need
    // not allocate each time.
    static thread_local std::vector<int> q;
    q.resize(static_cast<size_t>(R));
    for (int c = 0; c < C; c++) {
        int lo = 0, hi = 0;
        for (int r = 0; r < R; r++) {
            const int v = Quantise(block[r * C + c], s);
            q[static_cast<size_t>(r)] = v;
            if (r == 0 || v < lo) lo = v;
            if (r == 0 || v > hi) hi = v;
        }
        // The largest magnitude in the column decides which kinds are able to hold it.
        const int g = std::max(std::abs(lo), std::abs(hi));
        int kind;
        int64_t cost;
        if (g == 0) {
            kind = 0;
            cost = 0;
        } else if (g > 4) {
            // Values from -5 to 5 have 11 states; a pair has 121 combinations and fits in 7 bits.
            if (lo >= -5 && hi <= 5) {
                kind = 29;
                cost = int64_t{(R + 1) / 2} * 7;
            } else {
                // The extra bit is for the sign. Negative values count as ~lo because two's
                // complement reaches one further down: -8 to 7 fits in 4 bits, while 8 needs 5.
                int k = 1 + BitLength(std::max(hi, lo < 0 ? ~lo : 0));
                // The writer clamps to the 16-bit range, which 16 bits always hold.
                if (k > 16) k = 16;
                kind = k;
                cost = int64_t{k} * R;
                // Power follows the widest plain column: one of 6 bits, holding -32 to 31, raises
                // it to 5. The starting 3 already spans the values of the other kinds.
                if (k - 1 > power) power = k - 1;
            }
        } else {
            // a prices the kinds that join two zeros in one bit, b those that spend a bit on each
            // zero. For the column 0 0 1 0 at g = 1, a is 1 + 3 + 1 = 5 and b is 1 + 1 + 2 + 1 =
            // 5.
            int64_t a = 0, b = 0;
            const int o = g == 2 ? 2 : 3;
            for (int r = 0; r < R;) {
                const int v = q[static_cast<size_t>(r)];
                if (v == 0) {
                    b += 1;
                    if (r + 1 >= R || q[static_cast<size_t>(r) + 1] == 0) {
                        a += 1;
                        b += r + 1 < R ? 1 : 0;
                        r += 2;
                    } else {
                        a += 2;
                        r += 1;
                    }
                    continue;
                }
                if (g == 1) {
                    a += 3;
                    b += 2;
                } else if (v == 1 || v == -1) {
                    a += 4;
                    b += 3;
                } else {
                    a += o + 2;
                    b += o + 1;
                }
                r++;
            }
            // Fixed-size groups: three rows share 5 bits at g = 1, 7 at g = 2 and 9 at g = 3,
            // while two rows share 7 at g = 4. An incomplete last group is priced as a full one.
            const int64_t table = g <= 3 ? int64_t{(R + 2) / 3} * (2 * g + 3) : int64_t{(R + 1) / 2} * 7;
            static constexpr int TableKind[5] = {0, 19, 22, 3, 29};
            // The groups must beat both run forms outright, and a tie between a and b goes to a.
            // The column 0 0 1 0 costs 10 bits in groups, so it becomes kind 17.
            if (table < a && table < b) {
                kind = TableKind[g];
                cost = table;
            } else if (a <= b) {
                kind = 3 * g + 14;
                cost = a;
            } else {
                kind = 3 * g + 15;
                cost = b;
            }
        }
        e.kinds[static_cast<size_t>(c)] = static_cast<uint8_t>(kind);
        size += cost;
    }
    e.power = power;
    e.step = s;
    e.estimated_step = s;
    return size;
}

// Binary search for the smallest step whose estimate fits the budget, relying on sizes shrinking
// as the step grows. The 32767 candidates take 15 trials.
void audioenc_ChooseStep(Encoder &e) {
    int lo = 1, hi = 32767;
    while (hi >= lo) {
        const int mid = (lo + hi) / 2;
        if (e.budget < audioenc_EstimateBlock(e, mid))
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // When no step fits, lo ends at 32768; the coarsest step is then used and the block goes over
    // budget.
    if (lo > 32767) lo = 32767;
    // The last trial may have been for a neighbouring step, and audioenc_WriteBlock needs kinds
    // and power that belong to the chosen one.
    if (lo != e.estimated_step) audioenc_EstimateBlock(e, lo);
}

// The column writers, one per kind -------------------------------------------------------------------------

struct ColumnValues {
    const int *q;
    int rows;
    // Rows past the end read as zero, which fills up the last group of a packed column.
    int at(int r) const { return r < rows ? q[r] : 0; }
};

// Callers pass values the table holds: the kind was picked from the column's largest magnitude,
// and the writer's clamp can only bring values closer to zero.
int Index(const int *table, int n, int v) {
    for (int i = 0; i < n; i++)
        if (table[i] == v) return i;
    return 0;
}
constexpr int Two[4] = {-2, -1, 1, 2};
constexpr int Three[4] = {-3, -2, 2, 3};
constexpr int Four[8] = {-4, -3, -2, -1, 1, 2, 3, 4};

// Adding half the range makes the value unsigned: with kind 4, -8 to 7 is stored as 0 to 15.
void PackPlain(Encoder &e, const ColumnValues &v, int kind) {
    const int half = 1 << (kind - 1);
    for (int r = 0; r < v.rows; r++)
        PutBits(e, static_cast<uint32_t>(v.q[r] + half), kind);
}
// Each value plus the bias is one digit of a number in the given base, the first row lowest. In
// base 3, the rows -1, 0, 1 give 0 + 3 * 1 + 9 * 2 = 21; the largest, 26, fits in 5 bits.
void PackTriples(Encoder &e, const ColumnValues &v, int base, int bias, int bits) {
    for (int r = 0; r < v.rows; r += 3)
        PutBits(e,
                static_cast<uint32_t>((v.at(r) + bias) + base * (v.at(r + 1) + bias) +
                                      base * base * (v.at(r + 2) + bias)),
                bits);
}
void Pack19(Encoder &e, const ColumnValues &v, int) {
    PackTriples(e, v, 3, 1, 5);
}
void Pack22(Encoder &e, const ColumnValues &v, int) {
    PackTriples(e, v, 5, 2, 7);
}
void Pack29(Encoder &e, const ColumnValues &v, int) {
    for (int r = 0; r < v.rows; r += 2)
        PutBits(e, static_cast<uint32_t>((v.at(r) + 5) + 11 * (v.at(r + 1) + 5)), 7);
}
// The kinds that code two zeros with one bit and a lone zero with two; a lone zero in the last row takes the
// one-bit code, whose second zero the decoder drops.
void PackPairRuns(Encoder &e, const ColumnValues &v, int kind) {
    for (int r = 0; r < v.rows;) {
        const int x = v.q[r];
        if (x == 0) {
            if (r + 1 >= v.rows || v.q[r + 1] == 0) {
                PutBits(e, 0, 1);
                r += 2;
            } else {
                PutBits(e, 1, 2);
                r += 1;
            }
            continue;
        }
        // Both low bits set mark a nonzero value, distinct from 0 for a zero pair and from 1 then
        // 0 for a lone zero. Sign or table index follows; kind 23 adds a bit that separates 1 and
        // -1 from the longer codes, so -2 becomes 7 | 1 << 3 = 15 in 5 bits.
        switch (kind) {
        case 17:
            PutBits(e, 3u | (x > 0 ? 4u : 0u), 3);
            break;
        case 20:
            PutBits(e, 3u | static_cast<uint32_t>(Index(Two, 4, x)) << 2, 4);
            break;
        case 23:
            if (x == 1 || x == -1)
                PutBits(e, 3u | (x > 0 ? 8u : 0u), 4);
            else
                PutBits(e, 7u | static_cast<uint32_t>(Index(Three, 4, x)) << 3, 5);
            break;
        default: // 26
            PutBits(e, 3u | static_cast<uint32_t>(Index(Four, 8, x)) << 2, 5);
            break;
        }
        r++;
    }
}
// The kinds that code one zero with one bit.
void PackSingleRuns(Encoder &e, const ColumnValues &v, int kind) {
    for (int r = 0; r < v.rows; r++) {
        const int x = v.q[r];
        if (x == 0) {
            PutBits(e, 0, 1);
            continue;
        }
        // One set bit is enough to mark a nonzero value here, which makes each code a bit shorter
        // than its counterpart in PackPairRuns.
        switch (kind) {
        case 18:
            PutBits(e, 1u | (x > 0 ? 2u : 0u), 2);
            break;
        case 21:
            PutBits(e, 1u | static_cast<uint32_t>(Index(Two, 4, x)) << 1, 3);
            break;
        case 24:
            if (x == 1 || x == -1)
                PutBits(e, 1u | (x > 0 ? 4u : 0u), 3);
            else
                PutBits(e, 3u | static_cast<uint32_t>(Index(Three, 4, x)) << 2, 4);
            break;
        default: // 27
            PutBits(e, 1u | static_cast<uint32_t>(Index(Four, 8, x)) << 1, 4);
            break;
        }
    }
}

using ColumnWriter = void (*)(Encoder &, const ColumnValues &, int);
// Kind 0 has no writer: an all-zero column is fully described by its kind. The cases must stay in
// step with the kinds audioenc_EstimateBlock hands out.
ColumnWriter audioenc_PackColumn(int kind) {
    if (kind >= 3 && kind <= 16) return PackPlain;
    switch (kind) {
    case 17:
    case 20:
    case 23:
    case 26:
        return PackPairRuns;
    case 18:
    case 21:
    case 24:
    case 27:
        return PackSingleRuns;
    case 19:
        return Pack19;
    case 22:
        return Pack22;
    case 29:
        return Pack29;
    default:
        return nullptr;
    }
}

// Expects step, power and kinds from audioenc_ChooseStep for this very block. Values are quantised
// again here because the estimate keeps only the kinds.
void audioenc_WriteBlock(Encoder &e) {
    PutBits(e, static_cast<uint32_t>(e.power), 4);
    PutBits(e, static_cast<uint32_t>(e.step), 16);
    const float *block = Block(e);
    const int C = e.columns, R = e.rows;
    // Amplitudes are 16-bit: a value beyond them would wrap.
    const int qmin = -(32767 / e.step), qmax = 32767 / e.step;
    static thread_local std::vector<int> q;
    q.resize(static_cast<size_t>(R));
    for (int c = 0; c < C; c++) {
        const int kind = e.kinds[static_cast<size_t>(c)];
        PutBits(e, static_cast<uint32_t>(kind), 5);
        ColumnWriter writer = audioenc_PackColumn(kind);
        if (!writer) continue;
        for (int r = 0; r < R; r++) {
            // At step 1000 the limit is 32, so a value that rounds to 33 is stored as 32 and
            // stands for 32000 rather than 33000.
            int v = Quantise(block[r * C + c], e.step);
            q[static_cast<size_t>(r)] = v < qmin ? qmin : (v > qmax ? qmax : v);
        }
        writer(e, ColumnValues{q.data(), R}, kind);
    }
}

void audioenc_ProcessBlock(Encoder &e) {
    audioenc_Analyse(e);
    if (e.blocks_off == 0) {
        audioenc_ChooseStep(e);
        audioenc_WriteBlock(e);
    } else {
        // The filters ran all the same, since every level needs its history filled before the
        // first written block.
        e.blocks_off--;
    }
    audioenc_KeepHistory(e);
}

void audioenc_EncodeBlock(Encoder &e, float sample) {
    e.bands[0][static_cast<size_t>(History(0) + e.fill)] = sample;
    if (++e.fill == e.block_size) {
        audioenc_ProcessBlock(e);
        e.fill = 0;
    }
}

void audioenc_Finish(Encoder &e) {
    if (e.fill > 0) {
        // audioenc_EncodeBlock sets fill back to 0 when the block completes, which ends the loop.
        while (e.fill > 0)
            audioenc_EncodeBlock(e, 0.0f);
    }
    // The last bits of the last block go out padded to a whole byte.
    if (e.bit_count > 0) PutBits(e, 0, 8 - e.bit_count);
    FlushPending(e);
}

// Once the reader has reported the end it is not called again. Only real samples are counted, so
// the zeros added around the input never reach the header's sample count.
int32_t NextSample(Encoder &e) {
    if (e.ended) return AUDIOENC_END;
    const int32_t v = e.reader(e.file);
    if (v == AUDIOENC_END) {
        e.ended = true;
        return v;
    }
    e.samples_read++;
    return v;
}

} // namespace

int audioenc_FilterDelay(int levels) {
    return ((1 << levels) - 1) * 8;
}

void audioenc_ChooseShape(const int *levels, const int *rows, int &outLevels, int &outRows) {
    if (!levels && !rows) {
        outLevels = 7;
        outRows = 16;
    } else if (levels && !rows) {
        outLevels = *levels;
        // Aims at blocks of 2048 values but keeps at least 8 rows: 5 levels give 64 rows, 9 levels
        // give 8 and a block of 4096. The range test keeps the shift defined; audioenc_Encode
        // turns bad levels away later.
        outRows = *levels >= 0 && *levels < 31 ? 2048 >> *levels : 0;
        if (outRows < 8) outRows = 8;
    } else if (!levels) {
        outRows = *rows;
        // Counts the halvings of 2048 / rows: 16 rows leave 128 and give 7 levels, 100 rows leave
        // 20 and give 4.
        int v = *rows > 0 ? 2048 / *rows / 2 : 0;
        outLevels = 0;
        while (v >= 1) {
            outLevels++;
            v /= 2;
        }
    } else {
        outLevels = *levels;
        outRows = *rows;
    }
}

float audioenc_ChooseQuality(const float *quality, int rate) {
    if (!quality) return rate <= 22050 ? 4.0f : 8.0f;
    float q = *quality;
    // A fraction is read as the inverse ratio, so 0.25 and 4 mean the same.
    if (q < 1.0f && q != 0.0f) q = 1.0f / q;
    // Written as a negated test so that NaN falls back to 1 along with zero and negative values.
    if (!(q > 0.0f)) q = 1.0f;
    return q;
}

int32_t audioenc_ReadSample16(void *file) {
    auto *f = static_cast<CFILE *>(file);
    const int lo = cfile_GetChar(f);
    if (lo < 0) return AUDIOENC_END;
    const int hi = cfile_GetChar(f);
    if (hi < 0) return AUDIOENC_END;
    // Going through 16 bits restores the sign: the bytes 0xFF 0xFF give -1. No sample can equal
    // AUDIOENC_END, which lies far outside this range.
    return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
}

int audioenc_Encode(AudioEncReader reader, void *readerFile, int channels, int rate, float inputScale,
                    CFILE *output, int levels, int rows, float inverseQuality) {
    if (!reader || !output || levels < 0 || levels > AUDIODEC_MAX_LEVELS || rows < 1 || rows > MAX_ROWS ||
        (int64_t{1} << levels) * rows > AUDIODEC_MAX_BLOCK_VALUES || channels < 0 || channels > 0xFFFF ||
        rate < 0 || rate > 0xFFFF || !(inverseQuality > 0.0f))
        return 0;
    Encoder e;
    try {
        audioenc_InitBands(e, levels, rows);
        audioenc_InitReader(e, reader, readerFile);
        audioenc_InitWriter(e, output);
        e.scale = inputScale;
        // The raw size of a block in bits, divided by the quality: 2048 values at quality 4 get
        // 8192 bits. The cap below keeps the conversion to int in range.
        const double budget = static_cast<double>(e.block_size) * 16.0 * inverseQuality;
        e.budget = budget > 1e9 ? 1000000000 : static_cast<int>(budget);
        // The stream may begin anywhere in the file, so the header is found again relative to this
        // position.
        const int start = cfile_Position(output);
        // The last four bytes hold the place of the sample count, which is known only after the
        // input has been read.
        static constexpr uint8_t head[8] = {0x97, 0x28, 0x03, 0x01, 0, 0, 0, 0};
        for (uint8_t b : head)
            PutByte(e, b);
        PutBits(e, static_cast<uint32_t>(channels), 16);
        PutBits(e, static_cast<uint32_t>(rate), 16);
        PutBits(e, static_cast<uint32_t>(levels), 4);
        PutBits(e, static_cast<uint32_t>(rows), 12);
        // The first delay's samples only fill the filters' history; a short input leaves zeros there.
        for (int i = 0; i < e.delay; i++) {
            const int32_t v = NextSample(e);
            audioenc_EncodeBlock(e, v == AUDIOENC_END ? 0.0f : static_cast<float>(v) * e.scale);
        }
        for (;;) {
            const int32_t v = NextSample(e);
            if (v == AUDIOENC_END) break;
            audioenc_EncodeBlock(e, static_cast<float>(v) * e.scale);
        }
        // Zeros push the last real samples through the filters' delay and into written blocks.
        for (int i = 0; i < e.delay; i++)
            audioenc_EncodeBlock(e, 0.0f);
        audioenc_Finish(e);
        // Correct only after audioenc_Finish, which flushes the pending bytes.
        const int end = cfile_Position(output);
        if (cfile_Seek(output, start + 4, 0) != 0) return 0;
        cfile_WriteInt32(output, static_cast<int32_t>(static_cast<uint32_t>(e.samples_read)));
        if (cfile_Seek(output, end, 0) != 0) return 0;
        audioenc_FreeBands(e);
        return static_cast<int>(e.bytes_written);
    } catch (cfile_error *) {
        return 0;
    } catch (std::bad_alloc &) {
        return 0;
    }
}

bool audioenc_CompressFile(const char *raw, const char *output, const int *levels, const int *rows,
                           const int *rate, const int *channels, const float *quality,
                           const float *inputScale) {
    if (!raw || !output) return false;
    CFILE *in = cfile_OpenFile(raw, "rb");
    if (!in) return false;
    CFILE *out = cfile_OpenFile(output, "wb");
    if (!out) {
        cfile_CloseFile(in);
        return false;
    }
    int L = 0, R = 0;
    audioenc_ChooseShape(levels, rows, L, R);
    const int hz = rate ? *rate : 22050;
    const int ch = channels ? *channels : 1;
    const float q = audioenc_ChooseQuality(quality, hz);
    const float scale = inputScale ? *inputScale : 0.97f;
    // Quality is passed inverted because the encoder multiplies the raw block size by it.
    const int bytes = audioenc_Encode(audioenc_ReadSample16, in, ch, hz, scale, out, L, R, 1.0f / q);
    cfile_CloseFile(in);
    cfile_CloseFile(out);
    return bytes > 0;
}
