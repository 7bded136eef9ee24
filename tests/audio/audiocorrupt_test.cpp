// Streams and ksf files from strangers (taunts from other players): damaged by seed, each opens or is
// refused, decodes within its sample count, reads nothing out of bounds (under ASan) and ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "audio/streamaudio/audiodec.h"
#include "audio/streamaudio/ksffile.h"
#include "codecsource.h"
#include "core/mem/mem.h"
#include "testdir.h"
#include "writers/ksfwriter.h"

using namespace h3writers;

namespace {

// Flips, overwrites, cuts or extends the bytes, `edits` times, from the seed.
std::vector<uint8_t> Damage(std::vector<uint8_t> bytes, uint32_t seed, int edits) {
    std::mt19937 rng(seed);
    for (int e = 0; e < edits && !bytes.empty(); e++) {
        const size_t at = rng() % bytes.size();
        switch (rng() % 5) {
        case 0:
            bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            bytes[at] = static_cast<uint8_t>(rng());
            break;
        case 2:
            bytes.resize(at);
            break;
        case 3:
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng()));
            break;
        default:
            bytes[at] = 0xFF;
            break;
        }
    }
    return bytes;
}

// A hand-built stream: a random header within reach and blocks of random kinds and codes.
std::vector<uint8_t> RandomStream(uint32_t seed) {
    std::mt19937 rng(seed);
    AudioStreamBits s;
    const int levels = static_cast<int>(rng() % 14);
    const int rows = static_cast<int>(rng() % 40);
    s.Header(rng() % 5000, 1, 22050, levels, rows);
    const int blocks = static_cast<int>(rng() % 4);
    for (int b = 0; b < blocks; b++) {
        s.Block(static_cast<int>(rng() % 16), static_cast<int>(rng() % 65536));
        const int columns = levels <= 6 ? 1 << levels : 64;
        for (int c = 0; c < columns; c++)
            s.Column(static_cast<int>(rng() % 32), {{rng(), 32}, {rng(), 32}});
    }
    return s.Bytes();
}

TEST(AudioCorruption, DamagedStreamsDecodeWithinTheirCountOrAreRefused) {
    std::vector<std::vector<uint8_t>> bases;
    {
        std::vector<int16_t> tone(6000);
        for (size_t i = 0; i < tone.size(); i++)
            tone[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
        bases.push_back(ksf_Encode(tone));
        KsfEncoding small;
        small.levels = 2;
        small.rows = 5;
        bases.push_back(ksf_Encode(tone, small));
        KsfEncoding wide;
        wide.levels = 10;
        wide.rows = 4;
        bases.push_back(ksf_Encode(tone, wide));
    }
    int opened = 0;
    for (uint32_t seed = 1; seed <= 1500; seed++) {
        std::vector<uint8_t> bytes =
            seed % 3 == 0 ? RandomStream(seed)
                          : Damage(bases[seed % bases.size()], seed, 1 + static_cast<int>(seed % 6));
        // A damaged count can ask for billions of samples of zeros: the player bounds it by the data; here
        // the decode stops at a million.
        const Decoded d = DecodeAll(bytes, 1u << 20, 1 + static_cast<int>(seed % 5000));
        if (!d.opened) continue;
        opened++;
        ASSERT_LE(d.samples.size(), d.count) << seed;
    }
    EXPECT_GT(opened, 100);
}

TEST(AudioCorruption, DamagedKsfFilesOpenWithTheirDataInsideOrAreRefused) {
    mem_StartHeap();
    const std::filesystem::path dir = TestDirectory("ksfbad");
    std::filesystem::create_directories(dir);
    KsfTrailer t;
    t.name = "radio";
    const std::vector<uint8_t> good = ksf_Build(ksf_Encode(std::vector<int16_t>(3000, 100)), t);
    const std::string path = (dir / "bad.ksf").string();
    int opened = 0;
    for (uint32_t seed = 1; seed <= 400; seed++) {
        std::vector<uint8_t> bytes = good;
        // Damage the trailer mostly, the data sometimes.
        std::mt19937 rng(seed);
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; e++) {
            const size_t span = seed % 4 == 0 ? bytes.size() : 128;
            const size_t at = bytes.size() - 1 - rng() % span;
            bytes[at] = static_cast<uint8_t>(rng());
        }
        if (seed % 7 == 0) bytes.resize(rng() % bytes.size());
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        KsfFile k;
        if (!k.OpenRead(path.c_str(), false)) continue;
        opened++;
        ASSERT_LE(static_cast<uint64_t>(k.data_length) + 128, bytes.size()) << seed;
        ASSERT_EQ(k.name[31], 0);
        std::vector<uint8_t> data(k.data_length + 1);
        ASSERT_EQ(k.ReadBlock(data.data(), static_cast<int>(k.data_length)), static_cast<int>(k.data_length));
    }
    EXPECT_GT(opened, 50);
    std::filesystem::remove_all(dir);
}

} // namespace
