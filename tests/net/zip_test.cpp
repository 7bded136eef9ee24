// The ZIP reader on archives made by the writer: good ones, and ones with every field a stranger could
// get wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "mutation.h"
#include "net/download/zip.h"
#include "testdir.h"
#include "writers/zipwriter.h"

using namespace h3writers;
namespace fs = std::filesystem;

namespace {

// Builds the same n bytes for a given seed each time, so a test can compare extracted data with
// the original and a failing run can be repeated. Noise gives deflate almost nothing to shrink;
// text shrinks well.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed, bool compressible) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // The text repeats after 16 characters, and the step (i / 997) % 3 shifts it by 0, 1 or 2, so
    // long entries are not one plain repeat. At i = 997 the letter is index 997 % 16 = 5, 'r',
    // plus 1, which gives 's'.
    for (size_t i = 0; i < n; i++)
        v[i] = compressible ? static_cast<uint8_t>("halvorn mission "[i % 16] + (i / 997) % 3)
                            : static_cast<uint8_t>(rng());
    return v;
}

// A file that cannot be opened reads as an empty vector, so a test that needs the file to be there
// must ask for that separately.
std::vector<uint8_t> ReadAll(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class ZipTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir_ = TestDirectory("zip")); }
    void TearDown() override { fs::remove_all(dir_); }
    // The check is an EXPECT because gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns a string. A test that keeps one archive open while it
    // writes another passes a second name.
    std::string Archive(const ZipSpec &spec, const char *name = "a.zip") {
        std::string p = (dir_ / name).string();
        EXPECT_TRUE(zip_Write(p, spec));
        return p;
    }
    // Calls without a name share one path, so each extraction must be read back before the next
    // one replaces it.
    std::string Out(const char *name = "out.bin") { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(ZipTest, ExtractsStoredAndDeflatedEntriesByteExact) {
    ZipSpec spec;
    // Sizes around the 1,024-byte blocks, both methods, names with and without folders.
    const struct {
        const char *name;
        size_t size;
        // Method 0 stores the bytes as they are and 8 deflates them, as the ZIP format numbers
        // them.
        uint16_t method;
        bool compressible;
    } cases[] = {
        {"empty.txt", 0, 0, true},
        {"one.txt", 1, 8, true},
        {"levels/block.d3l", 1024, 0, false},
        {"levels\\next.d3l", 1025, 8, false},
        {"big.mn3", 70000, 8, true},
        {"noise.bin", 5000, 8, false},
        {"stored.bin", 3000, 0, false},
        {"huge.bin", 1300000, 8, false},
    };
    // The index is the seed, so two entries of noise hold different bytes and reading the wrong
    // entry's data shows up.
    for (size_t i = 0; i < std::size(cases); i++)
        spec.entries.push_back(
            {cases[i].name, Pattern(cases[i].size, uint32_t(i), cases[i].compressible), cases[i].method});
    std::string path = Archive(spec);

    ZipArchive zip;
    ASSERT_TRUE(zip.Open(path.c_str()));
    // The refusal must also leave the first opening intact, since the rest of the test goes on
    // reading through it.
    EXPECT_FALSE(zip.Open(path.c_str())) << "a second open of an open archive";
    EXPECT_EQ(zip.TotalEntries(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        const ZipEntry *e = zip.NextEntry();
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, cases[i].name);
        EXPECT_EQ(e->method, cases[i].method);
        EXPECT_EQ(zip.ExtractEntry(e, Out().c_str()), ZIP_OK);
        std::vector<uint8_t> got = ReadAll(Out());
        EXPECT_EQ(got, spec.entries[i].data);
        // ExtractEntry itself does not compare the checksum, as the damaged entries below show, so
        // the test works it out from the extracted bytes.
        EXPECT_EQ(zip_Crc32(got), e->crc32);
    }
    EXPECT_EQ(zip.NextEntry(), nullptr);
    zip.Close();
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_EQ(zip.NextEntry(), nullptr);
    ZipEntry none;
    EXPECT_EQ(zip.ExtractEntry(&none, Out().c_str()), ZIP_NOT_OPEN);
}

// The end record is 22 bytes with its comment behind it, so the reader has to look for it
// backwards from the end of the file. A length of 65,535 is the most the 16-bit field can hold and
// puts the record 65,557 bytes before the end.
TEST_F(ZipTest, FindsTheEndRecordBehindLongComments) {
    // The archive is over 4,096 bytes, so a 3,000-byte comment needs the third window (4,096 bytes).
    for (size_t length : {0u, 1u, 1000u, 2000u, 3000u, 65535u}) {
        SCOPED_TRACE(length);
        ZipSpec spec;
        spec.entries.push_back(ZipEntrySpec{"data.bin", Pattern(6000, 7, false), 0});
        spec.comment.assign(length, 'c');
        // A different last letter shows a comment that was cut short or shifted, which a plain run
        // of 'c' would hide. Length 0 is left out because length - 1 would wrap round.
        if (length) spec.comment[length - 1] = 'z';
        std::string path = Archive(spec);
        ASSERT_GT(fs::file_size(path), 4096u);
        ZipArchive zip;
        ASSERT_TRUE(zip.Open(path.c_str()));
        EXPECT_EQ(zip.CommentLength(), length);
        EXPECT_EQ(zip.Comment(), spec.comment);
        const ZipEntry *e = zip.NextEntry();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(zip.ExtractEntry(e, Out().c_str()), ZIP_OK);
    }
}

TEST_F(ZipTest, OpenRefusesWhatIsNoSingleDiskArchive) {
    // Each case damages its own fresh copy, so no damage carries over to the next.
    auto base = [] {
        ZipSpec s;
        s.entries.push_back(ZipEntrySpec{"a.txt", Pattern(100, 1, true), 8});
        s.entries.push_back(ZipEntrySpec{"b.txt", Pattern(100, 2, true), 0});
        return s;
    };
    // The undamaged directory takes 2 x (46 + 5) = 102 bytes. A stated size of 200 therefore
    // reaches past the start of the end record, and 60,000 entries of at least 46 bytes each
    // cannot fit in it.
    const struct {
        const char *what;
        void (*damage)(ZipSpec &);
    } cases[] = {
        {"spans disks", [](ZipSpec &s) { s.diskNumber = 1; }},
        {"directory on another disk", [](ZipSpec &s) { s.directoryDisk = 2; }},
        {"entries on this disk differ from the total", [](ZipSpec &s) { s.entriesOnDisk = 1; }},
        {"no entries", [](ZipSpec &s) { s.entriesOnDisk = s.totalEntries = 0; }},
        {"directory offset past the file", [](ZipSpec &s) { s.directoryOffset = 0x7FFFFFF0; }},
        {"directory size past the end record", [](ZipSpec &s) { s.directorySize = 0xFFFFFFFF; }},
        {"directory runs into the end record", [](ZipSpec &s) { s.directorySize = 200; }},
        {"more entries than the directory holds",
         [](ZipSpec &s) { s.entriesOnDisk = s.totalEntries = 60000; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZipSpec spec = base();
        c.damage(spec);
        std::string path = Archive(spec);
        ZipArchive zip;
        EXPECT_FALSE(zip.Open(path.c_str()));
        EXPECT_FALSE(zip.IsOpen());
        EXPECT_EQ(zip.NextEntry(), nullptr);
    }
    // Files with no end record at all.
    ZipArchive zip;
    EXPECT_FALSE(zip.Open((dir_ / "missing.zip").string().c_str()));
    // The first three sizes are below the 22 bytes of an end record; 5,000 is long enough but has
    // no signature. 'P' is the signature's first byte, so a search meets a false start at each
    // position.
    for (size_t size : {0u, 10u, 21u, 5000u}) {
        SCOPED_TRACE(size);
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before Open reads them.
        std::ofstream((dir_ / "plain.bin").string(), std::ios::binary) << std::string(size, 'P');
        EXPECT_FALSE(zip.Open((dir_ / "plain.bin").string().c_str()));
    }
    // And the good one still opens with the same object afterwards.
    std::string good = Archive(base());
    EXPECT_TRUE(zip.Open(good.c_str()));
}

TEST_F(ZipTest, ExtractResultsForDamagedEntries) {
    // With 4,000 bytes of data, the declared sizes 3,999 and 4,001 in the table miss the truth by
    // one on either side.
    const std::vector<uint8_t> data = Pattern(4000, 3, true);
    const struct {
        const char *what;
        void (*damage)(ZipEntrySpec &);
        int result;
        // True where the call must fail before it writes a byte. False leaves the amount open, as
        // inflating may have written part of the data before the error.
        bool emptyOutput;
    } cases[] = {
        {"method 12", [](ZipEntrySpec &e) { e.method = 12; }, ZIP_UNKNOWN_METHOD, true},
        {"zero CRC (not checked here)", [](ZipEntrySpec &e) { e.crc = 0; }, ZIP_OK, false},
        {"bad CRC (not checked here)", [](ZipEntrySpec &e) { e.method = 0, e.crc = 0x12345678; }, ZIP_OK,
         false},
        {"stored, sizes differ", [](ZipEntrySpec &e) { e.method = 0, e.uncompressedSize = 3999; },
         ZIP_READ_ERROR, true},
        {"stored, size past the file",
         [](ZipEntrySpec &e) { e.method = 0, e.compressedSize = e.uncompressedSize = 90000; }, ZIP_READ_ERROR,
         true},
        {"deflated, says more than it holds", [](ZipEntrySpec &e) { e.uncompressedSize = 4001; },
         ZIP_INFLATE_FAILED, false},
        {"deflated, says less than it holds", [](ZipEntrySpec &e) { e.uncompressedSize = 3999; },
         ZIP_INFLATE_FAILED, false},
        {"deflated, cut short", [](ZipEntrySpec &e) { e.compressedSize = 20; }, ZIP_INFLATE_FAILED, false},
        {"deflated, compressed size past the file", [](ZipEntrySpec &e) { e.compressedSize = 0x7FFFFFFF; },
         ZIP_READ_ERROR, true},
        {"deflated, nothing to inflate", [](ZipEntrySpec &e) { e.compressedSize = 0; }, ZIP_INFLATE_FAILED,
         true},
        {"deflated, over the size limit",
         [](ZipEntrySpec &e) { e.uncompressedSize = ZIP_MAX_ENTRY_SIZE + 1; }, ZIP_INFLATE_FAILED, true},
        {"deflated, version 2.1", [](ZipEntrySpec &e) { e.versionNeeded = 21; }, ZIP_VERSION_TOO_NEW, true},
        {"deflated, version high byte", [](ZipEntrySpec &e) { e.versionNeeded = 0x0114; },
         ZIP_VERSION_HIGH_BYTE, true},
        {"deflated, starts on disk 1", [](ZipEntrySpec &e) { e.diskStart = 1; }, ZIP_OTHER_DISK, true},
        {"local header past the file", [](ZipEntrySpec &e) { e.method = 0, e.localOffset = 0x40000000; },
         ZIP_READ_ERROR, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZipSpec spec;
        spec.entries.emplace_back("x", data);
        // The damage goes into the specification before the archive is written, so the writer puts
        // the wrong value into the file.
        c.damage(spec.entries.back());
        std::string path = Archive(spec);
        ZipArchive zip;
        // Damage to one entry must not stop the archive from opening; the error belongs to
        // ExtractEntry.
        ASSERT_TRUE(zip.Open(path.c_str()));
        const ZipEntry *e = zip.NextEntry();
        ASSERT_NE(e, nullptr);
        // The output of the previous case is removed, so the file found below was made by this
        // call. In the first round there is nothing to remove, which is no error.
        fs::remove(Out());
        EXPECT_EQ(zip.ExtractEntry(e, Out().c_str()), c.result);
        ASSERT_TRUE(fs::exists(Out())) << "the output is created before anything is read";
        std::vector<uint8_t> got = ReadAll(Out());
        EXPECT_LE(got.size(), data.size());
        EXPECT_TRUE(!c.emptyOutput || got.empty());
        if (c.result == ZIP_OK) {
            EXPECT_EQ(got, data);
        }
        // Tried on each damaged entry as well: a path that cannot be created takes precedence over
        // whatever is wrong with the entry.
        EXPECT_EQ(zip.ExtractEntry(e, (dir_ / "no-such-dir" / "f").string().c_str()), ZIP_CANNOT_CREATE);
    }
}

TEST_F(ZipTest, DirectoryCutShortEndsTheEntries) {
    ZipSpec spec;
    spec.entries.push_back(ZipEntrySpec{"first.txt", Pattern(10, 1, true), 0});
    spec.entries.push_back(ZipEntrySpec{std::string(ZIP_MAX_NAME + 1, 'n'), Pattern(10, 2, true), 0});
    // A good entry behind the long name shows that the null comes from the name and not from the
    // end of the list.
    spec.entries.push_back(ZipEntrySpec{"third.txt", Pattern(10, 3, true), 0});
    std::string path = Archive(spec);
    ZipArchive zip;
    ASSERT_TRUE(zip.Open(path.c_str()));
    const ZipEntry *e = zip.NextEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "first.txt");
    EXPECT_EQ(zip.NextEntry(), nullptr) << "a name over the bound";

    // A directory size that ends inside the second entry's name.
    spec.entries[1].name = "second.txt";
    spec.entries.pop_back();
    // The size covers the first header and its 9-letter name, then the second header and 5 of the
    // 10 letters of "second.txt": 106 bytes.
    spec.directorySize = 46 + 9 + 46 + 5;
    // The first archive is still open under its own name, so this one gets another.
    path = Archive(spec, "b.zip");
    ZipArchive cut;
    ASSERT_TRUE(cut.Open(path.c_str()));
    ASSERT_NE(cut.NextEntry(), nullptr);
    EXPECT_EQ(cut.NextEntry(), nullptr);
}

// What follows the last slash or backslash must equal the name as a whole: neither a longer nor a
// shorter ending matches, and "dir/" has an empty last part that matches "".
TEST(ZipNames, NameMatchesTheLastPartIgnoringCase) {
    const struct {
        const char *entry, *name;
        bool match;
    } cases[] = {
        {"missions/Level1.D3L", "level1.d3l", true}, {"a\\b\\MISSION.MN3", "mission.mn3", true},
        {"mission.mn3", "MISSION.MN3", true},        {"dir/", "", true},
        {"dir/mission.mn3x", "mission.mn3", false},  {"dir/mission.mn", "mission.mn3", false},
        {"mission.mn3/sub", "mission.mn3", false},   {"", "x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZipArchive::NameMatches(c.entry, c.name), c.match) << c.entry << " / " << c.name;
    EXPECT_FALSE(ZipArchive::NameMatches(nullptr, "x"));
}

TEST_F(ZipTest, SeededCorruptionIsRefusedOrRead) {
    ZipSpec spec;
    spec.entries.push_back(ZipEntrySpec{"levels/one.d3l", Pattern(3000, 1, true), 8});
    spec.entries.push_back(ZipEntrySpec{"two.bin", Pattern(1500, 2, false), 0});
    spec.entries.push_back(ZipEntrySpec{"three.txt", Pattern(2100, 3, false), 8});
    spec.comment = "a comment";
    MutationSample sample{zip_Build(spec), {}};
    // Every size, offset and count field of the local headers, the directory and the end record.
    size_t at = 0;
    // A local header is 30 bytes, followed by the name and the data, with no gap before the next.
    // The first name has 14 letters, so its data begins at 44.
    for (const ZipEntrySpec &e : spec.entries) {
        for (size_t f : {8u, 14u, 18u, 22u, 26u, 28u})
            sample.fields.push_back(at + f);
        // The packed length is found by deflating the data again. It has to agree with what
        // zip_Build wrote, or all later field positions would point at the wrong bytes.
        at += 30 + e.name.size() + (e.method == 8 ? zip_Deflate(e.data).size() : e.data.size());
    }
    // The offset has now passed the last entry's data and stands at the directory, whose records
    // are 46 bytes plus the name: 60 for the first one.
    for (const ZipEntrySpec &e : spec.entries) {
        for (size_t f : {6u, 10u, 20u, 24u, 28u, 30u, 32u, 34u, 42u})
            sample.fields.push_back(at + f);
        at += 46 + e.name.size();
    }
    for (size_t f : {4u, 6u, 8u, 10u, 12u, 16u, 20u})
        sample.fields.push_back(at + f);

    // One generator runs through all rounds, so a failing round can only be reached again by
    // running those before it.
    std::mt19937 rng(9201);
    const std::string path = (dir_ / "bad.zip").string();
    int opened = 0, extracted = 0;
    for (int round = 0; round < 600; round++) {
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ZipArchive zip;
        if (!zip.Open(path.c_str())) continue;
        opened++;
        // Three entries were written; the bound keeps a damaged count from making the round long.
        for (int n = 0; n < 10; n++) {
            const ZipEntry *e = zip.NextEntry();
            if (!e) break;
            uint32_t declared = e->uncompressedSize;
            if (zip.ExtractEntry(e, Out().c_str()) == ZIP_OK) extracted++;
            // Holds for failed extractions too: what is left on disk may not exceed the size the
            // directory declared, nor the general limit.
            ASSERT_LE(fs::file_size(Out()), std::min(declared, ZIP_MAX_ENTRY_SIZE)) << "round " << round;
        }
    }
    // The loop means something only when damaged archives get through to extraction.
    EXPECT_GT(opened, 100);
    EXPECT_GT(extracted, 100);
    // However an entry's name was damaged, the output must go to the path the caller gave and make
    // no file elsewhere in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2)
        << "only bad.zip and out.bin";
}

} // namespace
