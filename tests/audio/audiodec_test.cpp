/*
 * Bit streams written by hand go through the audio decoder and come out as samples that can be
 * worked out on paper. AudioStreamBits writes a header, then for each block a power and step
 * followed by column kinds and their codes. DecodeAll runs a whole stream, while the tests that
 * need buffer sizes, header outputs or two decoders at once call audiodec_Open, audiodec_Read and
 * audiodec_Close themselves over a MemoryStream. Decoders share an amplitude table that lives from
 * the first open to the last close.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/streamaudio/audiodec.h"
#include "codecsource.h"
#include "writers/ksfwriter.h"

using h3writers::AudioStreamBits;

namespace {

using Codes = std::vector<std::pair<uint32_t, int>>;

// One block of a single column at L = 0, so the values come out as the decoder dequantised them.
std::vector<uint8_t> OneColumn(int kind, int rows, const Codes &codes, int power = 3, int step = 10) {
    AudioStreamBits s;
    // The sample count equals the rows, so this one block supplies the whole output.
    s.Header(static_cast<uint32_t>(rows), 1, 22050, 0, rows);
    s.Block(power, step);
    s.Column(kind, codes);
    return s.Bytes();
}

// rows is both the block's height and the number of samples expected back; codes follow the
// column's kind in reading order.
struct KindCase {
    int kind;
    int rows;
    Codes codes;
    std::vector<int16_t> values;
};

// A[j] = 10 j. Each code is (bits, count) with the first bit read lowest.
TEST(AudioDecoder, EveryColumnKindDecodesItsCodes) {
    // Fixed-width kinds subtract a centre: in kind 3 code 7 is 7 - 4 = 3, giving 30. Kind 17 has
    // prefixes: a 0 bit is two zeros, code 1 in two bits is one zero, and 7 and 3 in three bits
    // are 10 and -10. Kinds 19, 22 and 29 pack digits in base 3, 5 and 11, lowest first: 70 = 0 +
    // 4 x 5 + 2 x 25 gives -20, 20, 0. Packed codes past the last combination, such as 31 or 127,
    // yield the lowest value throughout.
    const KindCase cases[] = {
        {0, 3, {}, {0, 0, 0}},
        {3, 2, {{0, 3}, {7, 3}}, {-40, 30}},
        {9, 2, {{256 - 5, 9}, {256 + 6, 9}}, {-50, 60}},
        {16, 1, {{0x8005, 16}}, {50}},
        {17, 5, {{0, 1}, {1, 2}, {7, 3}, {3, 3}}, {0, 0, 0, 10, -10}},
        {18, 3, {{0, 1}, {3, 2}, {1, 2}}, {0, 10, -10}},
        {19, 4, {{11, 5}, {31, 5}}, {10, -10, 0, -10}},
        {20, 5, {{0, 1}, {1, 2}, {3, 4}, {15, 4}}, {0, 0, 0, -20, 20}},
        {21, 3, {{0, 1}, {3, 3}, {7, 3}}, {0, -10, 20}},
        {22, 6, {{70, 7}, {127, 7}}, {-20, 20, 0, -20, -20, -20}},
        {23, 6, {{0, 1}, {1, 2}, {11, 4}, {23, 5}, {7, 5}}, {0, 0, 0, 10, 20, -30}},
        {24, 4, {{0, 1}, {5, 3}, {3, 4}, {15, 4}}, {0, 10, -30, 30}},
        {26, 5, {{0, 1}, {1, 2}, {31, 5}, {3, 5}}, {0, 0, 0, 40, -40}},
        {27, 3, {{0, 1}, {1, 4}, {15, 4}}, {0, -40, 40}},
        {29, 4, {{10, 7}, {127, 7}}, {50, -50, -50, -50}},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.kind);
        Decoded d = DecodeAll(OneColumn(c.kind, c.rows, c.codes));
        ASSERT_TRUE(d.opened);
        EXPECT_EQ(d.samples, c.values);
    }
}

// The header promises four samples, but the second block fails on its kind, so just the first
// block's two arrive. The sixteen one bits after the kind give it data to read.
TEST(AudioDecoder, InvalidKindsFailTheBlockWithTheBytesSoFar) {
    for (int kind : {1, 2, 25, 28, 30, 31}) {
        SCOPED_TRACE(kind);
        AudioStreamBits s;
        s.Header(4, 1, 22050, 0, 2);
        s.Block(3, 10);
        s.Column(3, {{5, 3}, {6, 3}});
        s.Block(3, 10);
        s.Column(kind, {{0xFFFF, 16}});
        Decoded d = DecodeAll(s.Bytes());
        EXPECT_EQ(d.samples, (std::vector<int16_t>{10, 20}));
    }
}

TEST(AudioDecoder, ShortLastBlockAndOddCountsDeliverExactlyWhatRemains) {
    AudioStreamBits s;
    // Six samples in blocks of four: the second block decodes four values and its last two, 7 and
    // -8, are dropped.
    s.Header(6, 1, 22050, 0, 4);
    s.Block(3, 1);
    s.Column(4, {{9, 4}, {10, 4}, {11, 4}, {12, 4}});
    s.Block(3, 1);
    s.Column(4, {{13, 4}, {14, 4}, {15, 4}, {0, 4}});
    const std::vector<uint8_t> bytes = s.Bytes();
    MemoryStream source{&bytes};
    int channels, rate;
    uint32_t count;
    AudioDecoder *d = audiodec_Open(MemoryStream::Read, &source, &channels, &rate, &count);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(count, 6u);
    // An odd count stops at the last whole sample: the byte past it stays as it was.
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(audiodec_Read(d, out, 5), 4);
    EXPECT_EQ(out[4], 0xEE);
    // The eight bytes left span the block boundary: samples 3 and 4 from the first block, 5 and 6
    // from the second.
    EXPECT_EQ(audiodec_Read(d, out, 16), 8);
    EXPECT_EQ(audiodec_Read(d, out, 16), 0);
    audiodec_Close(d);
    Decoded all = DecodeAll(bytes);
    EXPECT_EQ(all.samples, (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
}

TEST(AudioDecoder, KindSeventeenWithAnOddRowCountWritesOneZeroForItsLastCode) {
    // Three rows: A[1], A[-1], then the two-zero code with one row left; the next block must start right
    // after that single bit.
    AudioStreamBits s;
    // The fourth sample comes from the second block, so a bit too many or too few taken by the
    // first would shift that block's power, step and codes and spoil the final 10.
    s.Header(4, 1, 22050, 0, 3);
    s.Block(3, 10);
    s.Column(17, {{7, 3}, {3, 3}, {0, 1}});
    s.Block(3, 10);
    s.Column(3, {{5, 3}, {6, 3}, {7, 3}});
    Decoded d = DecodeAll(s.Bytes());
    EXPECT_EQ(d.samples, (std::vector<int16_t>{10, -10, 0, 10}));
}

// A[-2] is exactly -32768 and fits, while A[2] wraps onto the same value, so both samples are
// equal.
TEST(AudioDecoder, AmplitudesWrapAtSixteenBits) {
    // V = 16384 and P = 2: A[2] is 32768 as a 16-bit number.
    Decoded d = DecodeAll(OneColumn(4, 2, {{8 + 2, 4}, {8 - 2, 4}}, 2, 16384));
    EXPECT_EQ(d.samples, (std::vector<int16_t>{-32768, -32768}));
}

TEST(AudioDecoder, OneTransformStepCarriesItsPairIntoTheNextBlock) {
    // L = 1, one row: the pair (x, y) becomes (a + 2b + x + 1, 2x - b - y + 1) >> 1 with the last pair (a,
    // b).
    AudioStreamBits s;
    // First block: x = 100, y = 20 and a = b = 0 give 101 >> 1 = 50 and 181 >> 1 = 90. Second
    // block: x = 10, y = -6 with (a, b) = (100, 20) give 151 >> 1 = 75 and 7 >> 1 = 3.
    s.Header(4, 1, 22050, 1, 1);
    s.Block(7, 1);
    s.Column(8, {{128 + 100, 8}});
    s.Column(8, {{128 + 20, 8}});
    s.Block(7, 1);
    s.Column(8, {{128 + 10, 8}});
    s.Column(8, {{128 - 6, 8}});
    Decoded d = DecodeAll(s.Bytes());
    EXPECT_EQ(d.samples, (std::vector<int16_t>{50, 90, 75, 3}));
}

TEST(AudioDecoder, HeadersBeyondTheCapsOrWithoutRowsAreRefused) {
    struct Case {
        uint32_t magic;
        int version, levels, rows;
        bool opens;
    };
    // At 12 levels, 16 rows make 4,096 x 16 = 65,536 values and open, while 17 rows do not.
    // Thirteen levels are refused even with one row, which would be just 8,192 values.
    const Case cases[] = {
        {0x032897, 1, 7, 16, true},  {0x032898, 1, 7, 16, false},  {0x032897, 2, 7, 16, false},
        {0x032897, 1, 12, 16, true}, {0x032897, 1, 12, 17, false}, {0x032897, 1, 13, 1, false},
        {0x032897, 1, 0, 0, false},  {0x032897, 1, 4, 4095, true},
    };
    for (const Case &c : cases) {
        AudioStreamBits s;
        s.Header(100, 2, 44100, c.levels, c.rows, c.magic, c.version);
        const std::vector<uint8_t> bytes = s.Bytes();
        MemoryStream source{&bytes};
        // The starting values differ from 0, so the zeros expected after a refusal must have been
        // written by the open call.
        int channels = -1, rate = -1;
        uint32_t count = 7;
        AudioDecoder *d = audiodec_Open(MemoryStream::Read, &source, &channels, &rate, &count);
        EXPECT_EQ(d != nullptr, c.opens) << c.levels << " " << c.rows;
        if (d) {
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(rate, 44100);
            EXPECT_EQ(count, 100u);
        } else {
            EXPECT_EQ(channels, 0);
            EXPECT_EQ(rate, 0);
            EXPECT_EQ(count, 0u);
        }
        // d is null after a refusal, so closing has to accept null.
        audiodec_Close(d);
    }
}

TEST(AudioDecoder, OpenDecodersShareOneAmplitudeTable) {
    const std::vector<uint8_t> bytes = OneColumn(0, 4, {});
    MemoryStream a{&bytes}, b{&bytes};
    int ch, rate;
    uint32_t count;
    // Taken before the first open because the counter runs on across tests; just the increase is
    // checked.
    const int builds = audiodec_TableBuilds();
    AudioDecoder *first = audiodec_Open(MemoryStream::Read, &a, &ch, &rate, &count);
    ASSERT_NE(first, nullptr);
    const int16_t *table = audiodec_SharedTable();
    ASSERT_NE(table, nullptr);
    AudioDecoder *second = audiodec_Open(MemoryStream::Read, &b, &ch, &rate, &count);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(audiodec_TableBuilds(), builds + 1);
    EXPECT_EQ(audiodec_SharedTable(), table);
    audiodec_Close(first);
    // The second decoder still uses the table, so closing the first must leave it in place; the
    // last close frees it.
    EXPECT_EQ(audiodec_SharedTable(), table);
    int16_t out[4];
    EXPECT_EQ(audiodec_Read(second, out, sizeof out), 8);
    audiodec_Close(second);
    EXPECT_EQ(audiodec_SharedTable(), nullptr);
}

// Input that ends early reads as zero bits: the sample count still decides the length.
TEST(AudioDecoder, ATruncatedStreamStillDeliversItsSampleCount) {
    AudioStreamBits s;
    // Nothing follows the header. Blocks hold 8 x 16 = 128 samples, so the decoder has to get
    // through eight blocks of zero bits to reach 1,000.
    s.Header(1000, 1, 22050, 3, 16);
    Decoded d = DecodeAll(s.Bytes());
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.samples.size(), 1000u);
}

} // namespace
