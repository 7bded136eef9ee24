/*
 * Exercises KsfFile on files that hold sound data followed by a 128-byte trailer. What one KsfFile
 * object writes, a second one reads back, while files with chosen rate codes or spoiled trailers
 * come from the h3writers helpers. The remaining checks cover refusals: files too short or
 * missing, and writes made in the wrong state. Each test works in a scratch directory that the
 * fixture creates before it and deletes after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "audio/streamaudio/ksffile.h"
#include "core/mem/mem.h"
#include "testdir.h"
#include "writers/ksfwriter.h"

using h3writers::KsfTrailer;

namespace {

class KsfFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        dir = TestDirectory("ksf");
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Usable only once SetUp has set dir. The string is returned by value, so keep it alive for as
    // long as its c_str() is in use.
    std::string Path(const char *name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(KsfFileTest, TheTrailerWrittenReadsBack) {
    struct Case {
        int rate;
        uint8_t code;
        int32_t read_back;
    };
    // Only the first three rates have a code in the trailer; 48000 and 16 have none and come back
    // as 0.
    const Case cases[] = {
        {11025, 11, 11025}, {22050, 22, 22050}, {44100, 44, 44100}, {48000, 0, 0}, {16, 0, 0}};
    const std::string name(40, 'n');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path = Path("a.ksf");
        {
            // The writer has its own scope so that it is gone before the size is taken and the
            // file is opened again.
            KsfFile out;
            // Despite the method's name, true as the second argument opens the file for writing.
            ASSERT_TRUE(out.OpenRead(path.c_str(), true));
            const uint8_t data[5] = {1, 2, 3, 4, 5};
            ASSERT_TRUE(out.WriteBlock(data, 5));
            // After the rate come the data length, 5, and then the sample count, 44100.
            ASSERT_TRUE(out.WriteTrailer(0, 1, 17, c.rate, 5, 44100, name.c_str()));
        }
        EXPECT_EQ(std::filesystem::file_size(path), 5u + 128u);
        KsfFile in;
        ASSERT_TRUE(in.OpenRead(path.c_str(), false));
        EXPECT_EQ(in.type, 0);
        EXPECT_EQ(in.compression, 1);
        EXPECT_EQ(in.format, 17);
        EXPECT_EQ(in.rate, c.read_back);
        EXPECT_EQ(in.sample_count, 44100u);
        EXPECT_EQ(in.data_length, 5u);
        // A name of 40 characters keeps its first 31 and the terminator.
        EXPECT_EQ(std::string(in.name), name.substr(0, 31));
        uint8_t back[5] = {};
        EXPECT_EQ(in.ReadBlock(back, 5), 5);
        EXPECT_EQ(back[4], 5);
        // Reading past the data's end is a file error: nothing read.
        in.SeekData();
        uint8_t big[200];
        // The whole file is 133 bytes, so 200 could not be filled even by running on into the
        // trailer.
        EXPECT_EQ(in.ReadBlock(big, 200), 0);
    }
}

TEST_F(KsfFileTest, RateCodesReadAsTheirRatesAndOthersAsThemselves) {
    for (auto [code, rate] : {std::pair{11, 11025}, {22, 22050}, {44, 44100}, {8, 8}, {0, 0}}) {
        KsfTrailer t;
        t.rate_code = static_cast<uint8_t>(code);
        const std::string path = Path("r.ksf");
        ASSERT_TRUE(h3writers::ksf_Write(path, {9, 9}, t));
        KsfFile in;
        ASSERT_TRUE(in.OpenRead(path.c_str(), false));
        EXPECT_EQ(in.rate, rate);
    }
}

TEST_F(KsfFileTest, BadTrailersAreRefused) {
    struct Case {
        const char *what;
        void (*spoil)(KsfTrailer &);
        bool opens;
    };
    // Ten data bytes precede the trailer, so a length of 10 just fits and 11 overlaps it by one.
    // 0xFFFFFFF0 plus 128 wraps to 112 in 32 bits, less than the file's size, so a bounds check
    // done with a 32-bit sum would accept it.
    const Case cases[] = {
        {"good", [](KsfTrailer &) {}, true},
        {"magic", [](KsfTrailer &t) { t.magic[3] = '2'; }, false},
        {"type", [](KsfTrailer &t) { t.type = 1; }, false},
        {"data to the trailer", [](KsfTrailer &t) { t.data_length = 10; }, true},
        {"data into the trailer", [](KsfTrailer &t) { t.data_length = 11; }, false},
        {"data far past", [](KsfTrailer &t) { t.data_length = 0xFFFFFFF0u; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KsfTrailer t;
        c.spoil(t);
        const std::string path = Path("b.ksf");
        ASSERT_TRUE(h3writers::ksf_Write(path, std::vector<uint8_t>(10, 0), t));
        KsfFile in;
        EXPECT_EQ(in.OpenRead(path.c_str(), false), c.opens);
        // A refused open must leave no file handle behind in the object.
        EXPECT_EQ(in.file != nullptr, c.opens);
    }
    // Shorter than a trailer, and missing.
    const std::vector<uint8_t> whole = h3writers::ksf_Build({}, KsfTrailer{});
    const std::string shortPath = Path("short.ksf");
    {
        FILE *f = std::fopen(shortPath.c_str(), "wb");
        // Dropping the first byte, not the last, keeps the trailer's end at the file's end, so
        // only the length is wrong.
        std::fwrite(whole.data() + 1, 1, whole.size() - 1, f);
        std::fclose(f);
    }
    KsfFile in;
    EXPECT_FALSE(in.OpenRead(shortPath.c_str(), false));
    EXPECT_FALSE(in.OpenRead(Path("missing.ksf").c_str(), false));
    EXPECT_FALSE(in.OpenRead("", false));
}

TEST_F(KsfFileTest, WritingNeedsAFileOpenForWritingAndTypeZero) {
    KsfFile k;
    EXPECT_FALSE(k.WriteTrailer(0, 1, 1, 22050, 0, 0, "x"));
    EXPECT_FALSE(k.WriteBlock("x", 1));
    const std::string path = Path("w.ksf");
    ASSERT_TRUE(k.OpenRead(path.c_str(), true));
    EXPECT_FALSE(k.WriteTrailer(2, 1, 1, 22050, 0, 0, "x"));
    k.Close();
    EXPECT_FALSE(k.write_mode);
    KsfFile in;
    // The refused trailer must not have left behind a file that opens.
    EXPECT_FALSE(in.OpenRead(path.c_str(), false));
}

} // namespace
