// The compressed audio stream decoder.
#include "audio/streamaudio/audiodec.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int INPUT_SIZE = 512;
constexpr int TABLE_SIZE = 65536;
// Indexes -32768 to 32767 land on slots 0 to 65535, so even the largest block power, 15, fits
// exactly.
constexpr int TABLE_MIDDLE = 32768;

void *DefaultAllocate(size_t size) {
    return std::malloc(size);
}
void DefaultRelease(void *block) {
    std::free(block);
}

// Every block here is obtained and released through these two pointers, so they must not change
// while a decoder is open, or a block would go back to the wrong allocator.
void *(*Allocate)(size_t) = DefaultAllocate;
void (*Release)(void *) = DefaultRelease;

// Shared by every open decoder: the amplitudes of the current block and the count of open decoders.
int16_t *Amplitudes = nullptr;
// The amplitude table is allocated when this leaves zero and released when it returns to zero.
int OpenDecoders = 0;
int TableBuilds = 0;

// The digits of the three multi-value codes, built once.
uint8_t Code19[32];
uint16_t Code22[128];
uint8_t Code29[128];
bool CodesBuilt = false;

// Splits each code into its base 3, 5 or 11 digits ahead of time and packs them into 2, 3 or 4
// bits each. Code 14 in base 3 has the digits 2, 1, 1 from the lowest, stored as 2 + 4 + 16 = 22.
// Codes beyond the last combination, such as 27 to 31 in Code19, stay zero and so read as all-zero
// digits.
void BuildCodes() {
    if (CodesBuilt) return;
    std::memset(Code19, 0, sizeof Code19);
    std::memset(Code22, 0, sizeof Code22);
    std::memset(Code29, 0, sizeof Code29);
    for (int d2 = 0; d2 < 3; d2++)
        for (int d1 = 0; d1 < 3; d1++)
            for (int d0 = 0; d0 < 3; d0++)
                Code19[d0 + 3 * d1 + 9 * d2] = static_cast<uint8_t>(d0 | d1 << 2 | d2 << 4);
    for (int d2 = 0; d2 < 5; d2++)
        for (int d1 = 0; d1 < 5; d1++)
            for (int d0 = 0; d0 < 5; d0++)
                Code22[d0 + 5 * d1 + 25 * d2] = static_cast<uint16_t>(d0 | d1 << 3 | d2 << 6);
    for (int d1 = 0; d1 < 11; d1++)
        for (int d0 = 0; d0 < 11; d0++)
            Code29[d0 + 11 * d1] = static_cast<uint8_t>(d0 | d1 << 4);
    CodesBuilt = true;
}

} // namespace

// One open stream: the input buffer and bit reservoir, the block being handed out and the
// transform's history. A block holds rows lines of columns values, with columns equal to 2 to the
// power of levels.
struct AudioDecoder {
    AudioDecRead read;
    void *context;
    uint8_t *input;
    int input_left;
    int input_pos;
    uint64_t bits; // the reservoir, least-significant bit first
    int bit_count;
    int levels;
    int columns;
    int rows;
    int block_values;
    int32_t *state; // the transform's carried pairs, kept from block to block
    int32_t *block;
    int group_rows;
    int group_advance;
    int channels;
    int rate;
    // Counts single 16-bit values in blocks not yet decoded, not frames across channels;
    // values_left counts those decoded but not yet handed out.
    int64_t samples_left;
    int output_pos;
    int values_left;
};

namespace {

// Also clears up a half-built decoder, whose unset pointers are null from the memset in
// audiodec_Open, so a replacement release function must accept null. The shared table and the open
// count are left to the caller.
void FreeDecoder(AudioDecoder *d) {
    if (!d) return;
    Release(d->input);
    Release(d->state);
    Release(d->block);
    Release(d);
}

// A read past the end of the input reads zero bits; the sample count decides where the output ends.
void audiodec_FillBits(AudioDecoder *d) {
    int got = d->read(d->context, d->input, INPUT_SIZE);
    if (got <= 0) {
        std::memset(d->input, 0, INPUT_SIZE);
        got = INPUT_SIZE;
    } else if (got > INPUT_SIZE) {
        got = INPUT_SIZE;
    }
    d->input_left = got;
    d->input_pos = 0;
}

// New bytes go in above the bits already held: with 3 bits left and 5 wanted, one byte is shifted
// up by 3 and the count becomes 11. The largest request is 24 bits, so the reservoir never nears
// its 64.
inline void Need(AudioDecoder *d, int n) {
    while (d->bit_count < n) {
        if (d->input_left == 0) audiodec_FillBits(d);
        d->bits |= static_cast<uint64_t>(d->input[d->input_pos++]) << d->bit_count;
        d->input_left--;
        d->bit_count += 8;
    }
}
// Takes nothing away, so a decoder can look at its longest code and then skip only the bits that
// code really used.
inline uint32_t Peek(AudioDecoder *d, int n) {
    Need(d, n);
    return static_cast<uint32_t>(d->bits & ((uint64_t{1} << n) - 1));
}
// The bits must already be in the reservoir, which a Peek of at least n ensures.
inline void Skip(AudioDecoder *d, int n) {
    d->bits >>= n;
    d->bit_count -= n;
}
inline uint32_t Take(AudioDecoder *d, int n) {
    uint32_t v = Peek(d, n);
    Skip(d, n);
    return v;
}

// Turns a level number into its amplitude in the current block, so it is valid only after
// audiodec_UnpackColumns has filled the table.
inline int32_t Amp(int index) {
    return Amplitudes[TABLE_MIDDLE + index];
}

// One column: `out` walks the column's rows, `stride` apart. Each decoder takes the kind's codes until the
// rows are full; a code with more values than rows left has the extra dropped.
struct Column {
    int32_t *out;
    int stride;
    int rows;
    int row = 0;
    inline void Put(int32_t v) {
        // The bound is needed because a code can carry two or three values when only one row is
        // left.
        if (row < rows) out[row++ * stride] = v;
    }
    inline bool Done() const { return row >= rows; }
};

using ColumnDecoder = bool (*)(AudioDecoder *, Column &, int kind);

// Takes no bits from the stream: the column's kind alone says that it is silent.
bool DecodeZero(AudioDecoder *, Column &c, int) {
    while (!c.Done())
        c.Put(0);
    return true;
}
// Makes the whole block fail, which ends the output in audiodec_Read.
bool DecodeInvalid(AudioDecoder *, Column &, int) {
    return false;
}
// Each value is a plain number of kind bits, shifted to be signed: kind 3 reads 0 to 7 and gives
// levels -4 to 3.
bool DecodePlain(AudioDecoder *d, Column &c, int kind) {
    const int half = 1 << (kind - 1);
    while (!c.Done())
        c.Put(Amp(static_cast<int>(Take(d, kind)) - half));
    return true;
}
// Bits are read lowest first: "0" is two zeros, "10" one zero, and "11" plus a sign bit is level 1
// or -1.
bool Decode17(AudioDecoder *d, Column &c, int) {
    while (!c.Done()) {
        uint32_t b = Peek(d, 3);
        if (!(b & 1)) {
            Skip(d, 1);
            c.Put(0);
            c.Put(0);
        } else if (!(b & 2)) {
            Skip(d, 2);
            c.Put(0);
        } else {
            Skip(d, 3);
            c.Put(Amp(b & 4 ? 1 : -1));
        }
    }
    return true;
}
// As kind 17 but without the pair code: "0" is one zero, "1" and a sign bit is level 1 or -1.
bool Decode18(AudioDecoder *d, Column &c, int) {
    while (!c.Done()) {
        uint32_t b = Peek(d, 2);
        if (!(b & 1)) {
            Skip(d, 1);
            c.Put(0);
        } else {
            Skip(d, 2);
            c.Put(Amp(b & 2 ? 1 : -1));
        }
    }
    return true;
}
// Five bits hold three base 3 digits, each lowered by 1 to give -1, 0 or 1. Code 14 has the digits
// 2, 1, 1 and gives the levels 1, 0, 0.
bool Decode19(AudioDecoder *d, Column &c, int) {
    while (!c.Done()) {
        uint8_t v = Code19[Take(d, 5)];
        c.Put(Amp((v & 3) - 1));
        c.Put(Amp((v >> 2 & 3) - 1));
        c.Put(Amp((v >> 4 & 3) - 1));
    }
    return true;
}
// Zero is missing from these tables because it has shorter codes of its own. Three also leaves out
// 1 and -1, which kinds 23 and 24 code separately.
constexpr int Two[4] = {-2, -1, 1, 2};
constexpr int Three[4] = {-3, -2, 2, 3};
constexpr int Four[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
// Kinds 20 and 26 share one code: "0" is two zeros, "10" one zero, "11" and an index into the kind's
// level table.
bool DecodeZeroPairsOrLevel(AudioDecoder *d, Column &c, const int *levels, int index_bits) {
    const uint32_t mask = (1u << index_bits) - 1;
    while (!c.Done()) {
        uint32_t b = Peek(d, 2 + index_bits);
        if (!(b & 1)) {
            Skip(d, 1);
            c.Put(0);
            c.Put(0);
        } else if (!(b & 2)) {
            Skip(d, 2);
            c.Put(0);
        } else {
            Skip(d, 2 + index_bits);
            // With two index bits, 1011 in binary has both low bits set and index 2, which is
            // level 1 in Two.
            c.Put(Amp(levels[b >> 2 & mask]));
        }
    }
    return true;
}
// Kinds 21 and 27: "0" is one zero, "1" and an index into the kind's level table.
bool DecodeZeroOrLevel(AudioDecoder *d, Column &c, const int *levels, int index_bits) {
    const uint32_t mask = (1u << index_bits) - 1;
    while (!c.Done()) {
        uint32_t b = Peek(d, 1 + index_bits);
        if (!(b & 1)) {
            Skip(d, 1);
            c.Put(0);
        } else {
            Skip(d, 1 + index_bits);
            c.Put(Amp(levels[b >> 1 & mask]));
        }
    }
    return true;
}
bool Decode20(AudioDecoder *d, Column &c, int) {
    return DecodeZeroPairsOrLevel(d, c, Two, 2);
}
bool Decode21(AudioDecoder *d, Column &c, int) {
    return DecodeZeroOrLevel(d, c, Two, 2);
}
// Seven bits hold three base 5 digits, each lowered by 2. Code 7 has the digits 2, 1, 0 and gives
// the levels 0, -1, -2.
bool Decode22(AudioDecoder *d, Column &c, int) {
    while (!c.Done()) {
        uint16_t v = Code22[Take(d, 7)];
        c.Put(Amp((v & 7) - 2));
        c.Put(Amp((v >> 3 & 7) - 2));
        c.Put(Amp((v >> 6 & 7) - 2));
    }
    return true;
}
// Code lengths grow with the level: "0" is two zeros, "10" one zero, "110" and a sign bit is level
// 1 or -1, and "111" with two index bits picks 2 or 3 of either sign.
bool Decode23(AudioDecoder *d, Column &c, int) {
    while (!c.Done()) {
        uint32_t b = Peek(d, 5);
        if (!(b & 1)) {
            Skip(d, 1);
            c.Put(0);
            c.Put(0);
        } else if (!(b & 2)) {
            Skip(d, 2);
            c.Put(0);
        } else if (!(b & 4)) {
            Skip(d, 4);
            c.Put(Amp(b & 8 ? 1 : -1));
        } else {
            Skip(d, 5);
            c.Put(Amp(Three[b >> 3 & 3]));
        }
    }
    return true;
}
// As kind 23 without the zero pair: "0" is one zero, "10" and a sign bit is level 1 or -1, "11"
// and two index bits picks from Three.
bool Decode24(AudioDecoder *d, Column &c, int) {
    while (!c.Done()) {
        uint32_t b = Peek(d, 4);
        if (!(b & 1)) {
            Skip(d, 1);
            c.Put(0);
        } else if (!(b & 2)) {
            Skip(d, 3);
            c.Put(Amp(b & 4 ? 1 : -1));
        } else {
            Skip(d, 4);
            c.Put(Amp(Three[b >> 2 & 3]));
        }
    }
    return true;
}
bool Decode26(AudioDecoder *d, Column &c, int) {
    return DecodeZeroPairsOrLevel(d, c, Four, 3);
}
bool Decode27(AudioDecoder *d, Column &c, int) {
    return DecodeZeroOrLevel(d, c, Four, 3);
}
// Seven bits hold two base 11 digits, each lowered by 5 to give -5 to 5.
bool Decode29(AudioDecoder *d, Column &c, int) {
    while (!c.Done()) {
        uint8_t v = Code29[Take(d, 7)];
        c.Put(Amp((v & 15) - 5));
        c.Put(Amp((v >> 4) - 5));
    }
    return true;
}

// Has an entry for each value of the 5-bit kind. Filling it with DecodeInvalid first means that
// kinds without a code, such as 1, 2 and 25, fail the block instead of calling a null pointer.
struct KindTable {
    ColumnDecoder entry[32];
    constexpr KindTable() : entry() {
        for (auto &e : entry)
            e = DecodeInvalid;
        entry[0] = DecodeZero;
        for (int k = 3; k <= 16; k++)
            entry[k] = DecodePlain;
        entry[17] = Decode17;
        entry[18] = Decode18;
        entry[19] = Decode19;
        entry[20] = Decode20;
        entry[21] = Decode21;
        entry[22] = Decode22;
        entry[23] = Decode23;
        entry[24] = Decode24;
        entry[26] = Decode26;
        entry[27] = Decode27;
        entry[29] = Decode29;
    }
};
constexpr KindTable Kinds;

// A block starts with a 4-bit power and a signed 16-bit step, then gives each column a 5-bit kind
// followed by its codes. The shared table is filled and used within this one call, so open
// decoders may take turns but must not decode at the same time.
bool audiodec_UnpackColumns(AudioDecoder *d) {
    const int power = static_cast<int>(Take(d, 4));
    const int16_t step = static_cast<int16_t>(Take(d, 16));
    // Products outside the 16-bit range wrap, as the stream's writer expects.
    const int top = 1 << power;
    // Level j stands for j times the step. Power 3 with step 100 fills levels -8 to 7 with -800 to
    // 700; the negative side reaches one further, hence the two loop bounds.
    for (int j = 0; j < top; j++)
        Amplitudes[TABLE_MIDDLE + j] = static_cast<int16_t>(static_cast<uint16_t>(j * step));
    for (int j = 1; j <= top; j++)
        Amplitudes[TABLE_MIDDLE - j] = static_cast<int16_t>(static_cast<uint16_t>(-j * step));
    BuildCodes();
    for (int c = 0; c < d->columns; c++) {
        const int kind = static_cast<int>(Take(d, 5));
        // Columns are stored one after another in the stream but interleaved in the block, so a
        // column's next row is columns values further on.
        Column col{d->block + c, d->columns, d->rows};
        if (!Kinds.entry[kind](d, col, kind)) return false;
    }
    return true;
}

// One walk of the transform over `lines` lines of `width` values, with the carried pairs (a, b) per column.
// Pass 1 keeps its pairs as two 16-bit halves of one word, the further passes as two words.
inline int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Combines each pair of lines, x and y, with the pair before it, a and b. From a zero state, x = 3
// and y = 1 give 3 and 5; a following pair of zeros then gives 5 and -1. The last inputs are saved
// for the next call, cut to 16 bits each.
void Pass16(int32_t *values, int width, int lines, int32_t *state) {
    for (int i = 0; i < width; i++) {
        int32_t a = static_cast<int16_t>(static_cast<uint32_t>(state[i]) & 0xFFFF);
        int32_t b = static_cast<int16_t>(static_cast<uint32_t>(state[i]) >> 16);
        for (int k = 0; k < lines; k += 2) {
            int32_t &vx = values[k * width + i];
            int32_t &vy = values[(k + 1) * width + i];
            // Both inputs are copied first, because the results overwrite them in place and the
            // originals become the next a and b.
            const int32_t x = vx, y = vy;
            vx = Wrap(int64_t{a} + 2 * int64_t{b} + x);
            vy = Wrap(2 * int64_t{x} - b - y);
            a = x;
            b = y;
        }
        state[i] =
            static_cast<int32_t>((static_cast<uint32_t>(a) & 0xFFFF) | (static_cast<uint32_t>(b) << 16));
    }
}

// Same arithmetic as Pass16, but the carried pair keeps its full 32 bits and so takes two words
// per column.
void Pass32(int32_t *values, int width, int lines, int32_t *state) {
    for (int i = 0; i < width; i++) {
        int32_t a = state[2 * i];
        int32_t b = state[2 * i + 1];
        for (int k = 0; k < lines; k += 2) {
            int32_t &vx = values[k * width + i];
            int32_t &vy = values[(k + 1) * width + i];
            const int32_t x = vx, y = vy;
            vx = Wrap(int64_t{a} + 2 * int64_t{b} + x);
            vy = Wrap(2 * int64_t{x} - b - y);
            a = x;
            b = y;
        }
        state[2 * i] = a;
        state[2 * i + 1] = b;
    }
}

// Each pass halves the width and doubles the lines, so the values stay in place and are only
// regrouped. With 8 columns and n rows, the passes run at widths 4, 2 and 1 over 2n, 4n and 8n
// lines. Rows are handled in groups, and the carried state links one group to the next, so groups
// must run in order.
void InverseTransform(AudioDecoder *d) {
    if (d->levels == 0) return;
    for (int first = 0; first < d->rows; first += d->group_rows) {
        const int n = d->rows - first < d->group_rows ? d->rows - first : d->group_rows;
        int32_t *group = d->block + static_cast<int64_t>(first) * d->columns;
        int width = d->columns / 2;
        int lines = 2 * n;
        Pass16(group, width, lines, d->state);
        // This 1 doubles in each further pass once the carried pairs have settled, ending at half
        // the final divisor (4 of 8 for three levels). The shift in audiodec_Read therefore rounds
        // to nearest.
        for (int k = 0; k < lines; k++)
            group[k * width] = Wrap(int64_t{group[k * width]} + 1);
        int32_t *state = d->state + width;
        while (width > 1) {
            width /= 2;
            lines *= 2;
            Pass32(group, width, lines, state);
            // Each further pass owns two words per column, laid out after the first pass's one
            // word per column.
            state += 2 * width;
        }
    }
}

bool audiodec_DecodeBlock(AudioDecoder *d) {
    if (!audiodec_UnpackColumns(d)) return false;
    InverseTransform(d);
    d->output_pos = 0;
    d->values_left = d->block_values;
    // The last block may hold more than the stream has left. With 100 samples and blocks of 64,
    // the first leaves 36; the second goes to -28, so only 36 of its values are handed out.
    d->samples_left -= d->block_values;
    if (d->samples_left < 0) {
        d->values_left = static_cast<int>(d->samples_left + d->block_values);
        d->samples_left = 0;
    }
    return true;
}

} // namespace

// Calls read at once for the header, so the context must be ready by then. The outputs are zeroed
// first and filled only on success, and the returned decoder must go to audiodec_Close.
AudioDecoder *audiodec_Open(AudioDecRead read, void *context, int *channels, int *rate, uint32_t *samples) {
    if (channels) *channels = 0;
    if (rate) *rate = 0;
    if (samples) *samples = 0;
    if (!read) return nullptr;
    auto *d = static_cast<AudioDecoder *>(Allocate(sizeof(AudioDecoder)));
    if (!d) return nullptr;
    std::memset(d, 0, sizeof *d);
    d->read = read;
    d->context = context;
    d->input = static_cast<uint8_t *>(Allocate(INPUT_SIZE));
    if (!d->input) {
        FreeDecoder(d);
        return nullptr;
    }
    const uint32_t magic = Take(d, 24);
    const uint32_t version = Take(d, 8);
    const uint32_t count = Take(d, 16) | Take(d, 16) << 16;
    const int ch = static_cast<int>(Take(d, 16));
    const int hz = static_cast<int>(Take(d, 16));
    const int levels = static_cast<int>(Take(d, 4));
    const int rows = static_cast<int>(Take(d, 12));
    const int64_t values = (int64_t{1} << levels) * rows;
    // The shape is checked before anything is sized from it; zero rows would make blocks without
    // values.
    if (magic != AUDIODEC_MAGIC || version != AUDIODEC_VERSION || levels > AUDIODEC_MAX_LEVELS || rows == 0 ||
        values > AUDIODEC_MAX_BLOCK_VALUES) {
        FreeDecoder(d);
        return nullptr;
    }
    d->levels = levels;
    d->columns = 1 << levels;
    d->rows = rows;
    d->block_values = static_cast<int>(values);
    if (levels > 0) {
        // One word for each of columns / 2 in the first pass, then two per column in the later
        // ones: 8 columns need 4 + 4 + 2 = 10.
        const size_t words = static_cast<size_t>(3 * d->columns / 2 - 2);
        d->state = static_cast<int32_t *>(Allocate(words * sizeof(int32_t)));
        if (d->state) std::memset(d->state, 0, words * sizeof(int32_t));
    }
    d->group_rows = 2048 / d->columns - 2;
    // From 1024 columns up the division leaves nothing or less, and InverseTransform needs a step
    // of at least one row.
    if (d->group_rows < 1) d->group_rows = 1;
    d->group_advance = d->group_rows * d->columns;
    d->block = static_cast<int32_t *>(Allocate(static_cast<size_t>(values) * sizeof(int32_t)));
    if ((levels > 0 && !d->state) || !d->block) {
        FreeDecoder(d);
        return nullptr;
    }
    // The shared table comes last, and the count rises only when nothing can fail any more, so the
    // earlier exits have no count to undo.
    if (OpenDecoders == 0) {
        Amplitudes = static_cast<int16_t *>(Allocate(TABLE_SIZE * sizeof(int16_t)));
        if (!Amplitudes) {
            FreeDecoder(d);
            return nullptr;
        }
        std::memset(Amplitudes, 0, TABLE_SIZE * sizeof(int16_t));
        TableBuilds++;
    }
    OpenDecoders++;
    d->channels = ch;
    d->rate = hz;
    d->samples_left = count;
    if (channels) *channels = ch;
    if (rate) *rate = hz;
    if (samples) *samples = count;
    return d;
}

// Writes little-endian 16-bit values and returns the bytes written, always an even number.
// Position is kept in the decoder, so calls of any size continue where the last one stopped. A
// short result means the end of the stream or a block that failed to decode.
int audiodec_Read(AudioDecoder *d, void *destination, int bytes) {
    if (!d || !destination || bytes < 2) return 0;
    auto *out = static_cast<uint8_t *>(destination);
    int produced = 0;
    const int shift = d->levels;
    while (produced + 2 <= bytes) {
        if (d->values_left == 0) {
            if (d->samples_left <= 0 || !audiodec_DecodeBlock(d)) break;
            if (d->values_left == 0) break;
        }
        // The transform has scaled values up by 2 to the power of levels, and the shift takes that
        // out: with three levels, 804 becomes 100.
        const uint16_t v = static_cast<uint16_t>(d->block[d->output_pos++] >> shift);
        out[produced] = static_cast<uint8_t>(v);
        out[produced + 1] = static_cast<uint8_t>(v >> 8);
        produced += 2;
        d->values_left--;
    }
    return produced;
}

void audiodec_Close(AudioDecoder *d) {
    if (!d) return;
    FreeDecoder(d);
    // The last decoder to close releases the shared table, and the next audiodec_Open allocates a
    // new one.
    if (--OpenDecoders == 0) {
        Release(Amplitudes);
        Amplitudes = nullptr;
    }
}

void audiodec_Shape(const AudioDecoder *d, int *levels, int *rows) {
    if (levels) *levels = d ? d->levels : 0;
    if (rows) *rows = d ? d->rows : 0;
}

// Null for either function brings back its default.
void audiodec_SetAllocator(void *(*allocate)(size_t), void (*release)(void *)) {
    Allocate = allocate ? allocate : DefaultAllocate;
    Release = release ? release : DefaultRelease;
}

// Null while no decoder is open. The contents change with each decoded block, and the pointer ends
// with the last close.
const int16_t *audiodec_SharedTable() {
    return Amplitudes;
}

// Counts table allocations since the program started; closing decoders doesn't lower it.
int audiodec_TableBuilds() {
    return TableBuilds;
}
