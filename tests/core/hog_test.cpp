/*
 * Checks HOG2 archives from both ends: the writer's bytes are compared with the expected layout,
 * and the cfile layer mounts archives and then finds, reads and lists their members. Most tests
 * build an archive from a member list, write it into the fixture's scratch directory and use the
 * handle the mount returns for lookups and searches. The last tests damage valid archives, first
 * field by field and then at random, and want either a refused mount or a reader that copes.
 * Mounted handles are kept in a list, so a test that unmounts by itself must also take the handle
 * out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "mutation.h"
#include "writers/hog2writer.h"

#include "archivefixture.h"

namespace fs = std::filesystem;
using h3writers::Hog2Member;

namespace {

// Stores v low byte first over four existing bytes: put32(b, 4, 4) writes 04 00 00 00 at offset 4.
// The vector does not grow, so at + 4 must not exceed its size.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Open descriptors of this process on the file.
int open_streams_on(const std::string &path) {
    // The links under /proc/self/fd hold resolved absolute paths, so the path is resolved too
    // before comparing. The file must exist, as canonical throws otherwise.
    std::string target = fs::canonical(path).string();
    int n = 0;
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        // With an error code, a descriptor that cannot be read as a link gives an empty path,
        // which matches nothing, instead of an exception.
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).string() == target) n++;
    }
    return n;
}

class Hog : public ArchiveDirTest {
  protected:
    Hog() : ArchiveDirTest("h3hog") {}
    // A failed build is reported but does not stop the test: gtest's ASSERT macros return without
    // a value, so a function that returns one cannot use them.
    std::vector<uint8_t> bytes_of(const std::vector<Hog2Member> &members) {
        std::vector<uint8_t> b;
        EXPECT_TRUE(h3writers::hog2_Build(members, b));
        return b;
    }
    int mount_bytes(const std::string &name, const std::vector<uint8_t> &b) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the mount reads the file. An existing file of that name is truncated first.
        std::ofstream(at(name), std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());
        int h = cfile_MountArchive(at(name).c_str());
        if (h > 0) mounted.push_back(h);
        return h;
    }
};

// Writing ---------------------------------------------------------------------------------------------------

TEST_F(Hog, WriterSortsInTheArchiveOrderAndZeroesTheReservedBytes) {
    std::vector<uint8_t> b = bytes_of(
        {member("abd", "3"), member("AB", "12"), member("_x", "y"), member("A_B", "456"), member("ABC", "")});
    // Asserted, not expected, because the lines below index into the header and the five 48-byte
    // entries.
    ASSERT_GE(b.size(), 68u + 5 * 48);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "HOG2");
    EXPECT_EQ(b[4], 5);
    // The data offset is 308, which the two low bytes hold as 52 + 1 * 256.
    EXPECT_EQ(b[8] | b[9] << 8, 68 + 5 * 48);
    EXPECT_TRUE(std::all_of(b.begin() + 12, b.begin() + 68, [](uint8_t c) { return c == 0; }));
    std::vector<std::string> names;
    for (int i = 0; i < 5; i++)
        names.emplace_back(reinterpret_cast<const char *>(&b[68 + 48 * i]));
    // After lowering, '_' (95) sorts before the letters.
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "A_B", "AB", "ABC", "abd"}));
    // The data follows the sorted directory, not the order given: y, 456, 12, nothing for ABC,
    // then 3.
    EXPECT_EQ(std::string(b.end() - 7, b.end()), "y456123");

    std::vector<uint8_t> out;
    std::string error;
    // Lookup ignores case, so a and A would be the same member. The name field has 36 bytes with
    // its terminator, which makes 35 characters the longest name that fits.
    EXPECT_FALSE(h3writers::hog2_Build({member("a", ""), member("A", "")}, out, &error));
    EXPECT_FALSE(h3writers::hog2_Build({member(std::string(36, 'n'), "")}, out, &error));
    EXPECT_TRUE(h3writers::hog2_Build({member(std::string(35, 'n'), "")}, out, &error));
}

TEST_F(Hog, HogmakerPacksFilesUnderTheirOwnNames) {
    fs::create_directories(at("in/sub"));
    std::ofstream(at("in/Readme.TXT")) << "hello";
    std::ofstream(at("in/sub/b.dat")) << "bytes";
    std::string cmd =
        std::string(H3_HOGMAKER) + " " + at("out.hog") + " " + at("in/Readme.TXT") + " " + at("in/sub/b.dat");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int h = cfile_MountArchive(at("out.hog").c_str());
    ASSERT_GT(h, 0);
    mounted.push_back(h);
    // Packing drops the directory part of the path. The lookup ignores case, while the open file
    // reports the name as stored.
    CFILE *f = cfile_OpenInArchive("readme.txt", h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "hello");
    EXPECT_STREQ(f->name, "Readme.TXT");
    cfile_CloseFile(f);
    f = cfile_OpenInArchive("B.DAT", h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "bytes");
    cfile_CloseFile(f);
    EXPECT_NE(
        std::system(
            (std::string(H3_HOGMAKER) + " " + at("bad.hog") + " " + at("none") + " 2>/dev/null").c_str()),
        0);
}

// Mounting and lookup
// ----------------------------------------------------------------------------------------

bool handles_count_up_and_are_never_reused(const std::string &a, const std::string &b) {
    mem_StartHeap();
    int h1 = cfile_MountArchive(a.c_str());
    int h2 = cfile_MountArchive(b.c_str());
    cfile_UnmountArchive(h1);
    // Unmounting handle 1 does not free the number: the same archive mounted again gets 3, and the
    // stale handle 1 finds nothing.
    int h3 = cfile_MountArchive(a.c_str());
    return h1 == 1 && h2 == 2 && h3 == 3 && !cfile_OpenInArchive("a.txt", h1);
}

TEST_F(Hog, HandlesCountFromOne) {
    // In the threadsafe style the child runs this body again from the top, so both files also
    // exist in its own directory before the statement runs.
    h3writers::hog2_Write(at("a.hog"), {member("a.txt", "a")});
    h3writers::hog2_Write(at("b.hog"), {member("b.txt", "b")});
    // The handle counter belongs to the process: count in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fresh process makes its own scratch directory and leaves before the tear-down: it removes it.
    EXPECT_EXIT(
        {
            bool ok = handles_count_up_and_are_never_reused(at("a.hog"), at("b.hog"));
            std::filesystem::remove_all(dir);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Hog, EveryMemberIsFoundWhateverTheCountAndCase) {
    // The counts take in each power of two up to 32 and its neighbours, where a halving search
    // would show an error at its bounds. The names are not given in sorted order: M7_x comes
    // before M14y here but after it in the directory.
    for (int n = 0; n <= 33; n++) {
        std::vector<Hog2Member> members;
        for (int i = 0; i < n; i++)
            members.push_back(member("M" + std::to_string(i * 7) + (i % 2 ? "_x" : "y"), std::to_string(i)));
        int h = mount("n" + std::to_string(n) + ".hog", members);
        for (const Hog2Member &m : members) {
            std::string lower = m.name;
            for (char &c : lower)
                c = static_cast<char>(std::tolower(c));
            CFILE *f = cfile_OpenInArchive(lower.c_str(), h);
            ASSERT_NE(f, nullptr) << n << " " << m.name;
            EXPECT_EQ(read_all(f), std::string(m.data.begin(), m.data.end()));
            cfile_CloseFile(f);
        }
        // Both m and m1 are beginnings of stored names such as M14y, so a lookup that accepted a
        // prefix would show here.
        for (const char *absent : {"", "a", "m", "m1", "zzz", "_"})
            EXPECT_EQ(cfile_OpenInArchive(absent, h), nullptr) << n << " " << absent;
        EXPECT_EQ(cfile_OpenInArchive(std::string(40, 'm').c_str(), h), nullptr);
    }
    // The name is in each non-empty archive above, so it is the handle that makes these fail.
    EXPECT_EQ(cfile_OpenInArchive("m0y", 0), nullptr);
    EXPECT_EQ(cfile_OpenInArchive("m0y", -1), nullptr);
    EXPECT_EQ(cfile_OpenInArchive("m0y", 99999), nullptr);
}

TEST_F(Hog, TheLaterMountedArchiveWins) {
    cfile_AddSearchDir(dir.c_str(), nullptr);
    int older = mount("old.hog", {member("a.txt", "old"), member("b.txt", "only old")});
    mount("new.hog", {member("A.TXT", "new")});
    CFILE *f = cfile_OpenFile("a.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "new");
    cfile_CloseFile(f);
    f = cfile_OpenFile("b.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "only old");
    // The newer archive has no b.txt, so the search goes on to the older one, and the file records
    // the handle it came from.
    EXPECT_EQ(f->lib_handle, older);
    cfile_CloseFile(f);
}

TEST_F(Hog, TwoMembersReadIndependentlyAndLeaveOneCachedStream) {
    int h = mount("two.hog", {member("a", "AAAAAAAA"), member("b", "bbbbbbbb")});
    EXPECT_EQ(open_streams_on(at("two.hog")), 1);
    CFILE *a = cfile_OpenInArchive("a", h);
    CFILE *b = cfile_OpenInArchive("b", h);
    ASSERT_TRUE(a && b);
    // Each open member needs a stream of its own, since a stream has a single read position and
    // the interleaved reads below would disturb each other. After both closes one stream stays
    // cached until the unmount.
    EXPECT_EQ(open_streams_on(at("two.hog")), 2);
    std::string ra, rb;
    for (int i = 0; i < 8; i++) {
        ra += static_cast<char>(cfile_GetChar(a));
        rb += static_cast<char>(cfile_GetChar(b));
    }
    EXPECT_EQ(ra, "AAAAAAAA");
    EXPECT_EQ(rb, "bbbbbbbb");
    EXPECT_EQ(cfile_GetChar(a), -1) << "the member ends before the archive does";
    cfile_CloseFile(a);
    cfile_CloseFile(b);
    EXPECT_EQ(open_streams_on(at("two.hog")), 1);
    cfile_UnmountArchive(h);
    // The handle is already unmounted, so it must not stay in the fixture's list.
    mounted.clear();
    EXPECT_EQ(open_streams_on(at("two.hog")), 0);
}

TEST_F(Hog, MemberSeeksStayWithinTheMember) {
    int h = mount("s.hog", {member("a", "0123"), member("b", "456789")});
    CFILE *f = cfile_OpenInArchive("b", h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cfile_Seek(f, 2, 0), 0);
    EXPECT_EQ(cfile_GetChar(f), '6');
    // From position 3, four back is -1, which in the archive is the last byte of member a, and 7
    // is past the six bytes of b. A refused seek leaves the position at 3.
    EXPECT_EQ(cfile_Seek(f, -4, 1), -1);
    EXPECT_EQ(cfile_Seek(f, 7, 0), -1);
    EXPECT_EQ(cfile_Position(f), 3);
    EXPECT_EQ(cfile_Seek(f, 0, 2), 0);
    EXPECT_TRUE(cfile_AtEnd(f));
    cfile_SeekStart(f);
    EXPECT_EQ(read_all(f), "456789");
    // At the end cfile_GetChar returns -1, but cfile_ReadInt8 throws, and what it throws is a
    // pointer.
    EXPECT_THROW(cfile_ReadInt8(f), cfile_error *);
    cfile_CloseFile(f);
}

TEST_F(Hog, FindFirstAndNext) {
    int h = mount("dll.hog", {member("c.dll", ""), member("A.DLL", ""), member("b.txt", "")});
    char name[36];
    ASSERT_TRUE(cfile_ArchiveFindFirst(h, "*.dll", name));
    EXPECT_STREQ(name, "A.DLL");
    // Only the output buffer is passed, so the handle and pattern are remembered from the
    // FindFirst call. Matches come in directory order, not in the order the members were given.
    ASSERT_TRUE(cfile_ArchiveFindNext(name));
    EXPECT_STREQ(name, "c.dll");
    EXPECT_FALSE(cfile_ArchiveFindNext(name));

    ASSERT_TRUE(cfile_ArchiveFindFirst(h, "B.TXT", name)) << "a plain name ignores case";
    EXPECT_STREQ(name, "b.txt");
    EXPECT_FALSE(cfile_ArchiveFindNext(name));
    cfile_ArchiveFindEnd();
    EXPECT_FALSE(cfile_ArchiveFindNext(name));

    // The old contents show that a failed search empties the name.
    std::strcpy(name, "junk");
    EXPECT_FALSE(cfile_ArchiveFindFirst(h + 100, "*", name));
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(cfile_ArchiveFindFirst(h, nullptr, name));
    EXPECT_FALSE(cfile_ArchiveFindFirst(h, "*", nullptr));
}

TEST_F(Hog, IsInArchiveDir) {
    mount("Mission.hog", {member("level1.lvl", "x")});
    std::string path = at("MISSION.HOG");
    EXPECT_TRUE(cfile_IsInArchiveDir("LEVEL1.LVL", (dir + "/mission.hog").c_str()));
    EXPECT_FALSE(cfile_IsInArchiveDir("level2.lvl", (dir + "/Mission.hog").c_str()));
    EXPECT_FALSE(cfile_IsInArchiveDir("level1.lvl", at("other.hog").c_str()));
}

TEST_F(Hog, AnEmptyArchiveHoldsNothing) {
    int h = mount("empty.hog", {});
    char name[36];
    EXPECT_EQ(cfile_OpenInArchive("a", h), nullptr);
    EXPECT_FALSE(cfile_ArchiveFindFirst(h, "*", name));
}

// Malformed archives
// ---------------------------------------------------------------------------------------------

TEST_F(Hog, MalformedArchivesMountAsZeroAndLeaveNothingBehind) {
    // The intact archive has 173 bytes: a 68-byte header, two 48-byte entries and 5 + 4 bytes of
    // data from offset 164. An entry's length is at its byte 40, so a length of 6 for b.txt ends
    // at 175, two bytes past the file.
    std::vector<uint8_t> good = bytes_of({member("a.txt", "alpha"), member("b.txt", "beta")});
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
    } cases[] = {
        {"wrong magic", [](auto &b) { b[3] = '3'; }},
        {"negative count", [](auto &b) { put32(b, 4, 0xFFFFFFFFu); }},
        {"huge count", [](auto &b) { put32(b, 4, 0x7FFFFFFFu); }},
        {"count past the file", [](auto &b) { put32(b, 4, 4); }},
        {"member past the end", [](auto &b) { put32(b, 68 + 48 + 40, 6); }},
        {"negative length", [](auto &b) { put32(b, 68 + 40, 0xFFFFFFF0u); }},
        {"length sum past 32 bits",
         [](auto &b) {
             // Added to the data offset in 32 bits, these lengths wrap: 164 + 2 * 0x7FFFFFFF
             // becomes 162, which would look like an end inside the file.
             put32(b, 68 + 40, 0x7FFFFFFFu);
             put32(b, 68 + 48 + 40, 0x7FFFFFFFu);
         }},
        {"data offset before the file", [](auto &b) { put32(b, 8, 0xFFFFFF00u); }},
        {"data offset past the end", [](auto &b) { put32(b, 8, 0x7FFFFFF0u); }},
        {"unterminated name", [](auto &b) { std::memset(&b[68 + 48], 'n', 36); }},
        {"cut in the header", [](auto &b) { b.resize(10); }},
        {"cut in the directory", [](auto &b) { b.resize(68 + 60); }},
    };
    cfile_AddSearchDir(dir.c_str(), nullptr);
    // This archive holds only z, so a.txt could be found below only through a directory left over
    // from a refused mount.
    int before = mount("good.hog", {member("z", "")});
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        c.spoil(b);
        EXPECT_EQ(mount_bytes("bad.hog", b), 0) << c.what;
        EXPECT_EQ(open_streams_on(at("bad.hog")), 0) << c.what;
        EXPECT_EQ(cfile_OpenFile("a.txt", "rb"), nullptr) << c.what;
    }
    // No handle was taken by a failed mount.
    EXPECT_EQ(mount_bytes("good2.hog", good), before + 1);
    EXPECT_EQ(cfile_MountArchive(at("none.hog").c_str()), 0);
    EXPECT_EQ(cfile_MountArchive((dir + "/" + std::string(260, 'x')).c_str()), 0);
}

TEST_F(Hog, RandomCorruptionNeverBreaksTheReader) {
    std::vector<Hog2Member> members;
    for (int i = 0; i < 12; i++)
        members.push_back(
            member("file" + std::to_string(i) + ".dat", std::string(static_cast<size_t>(i * 5), 'a' + i)));
    // The header and directory are where the reader's trust lies: every number there is a field to blow up.
    MutationSample sample{bytes_of(members), {}};
    for (size_t at = 0; at < 68 + 12 * 48; at += 4)
        sample.fields.push_back(at);
    // A fixed seed gives the same random numbers on each run, so a failing round can be repeated.
    std::mt19937 rng(20261226);
    int mountedCount = 0;
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> b = mutation_Damage(sample, rng);
        int h = mount_bytes("r.hog", b);
        if (h <= 0) continue;
        mountedCount++;
        char name[36];
        for (bool ok = cfile_ArchiveFindFirst(h, "*", name); ok; ok = cfile_ArchiveFindNext(name)) {
            ASSERT_LT(std::strlen(name), 36u);
            CFILE *f = cfile_OpenInArchive(name, h);
            // Damage may leave a name that the search lists but the lookup does not find; that is
            // accepted.
            if (!f) continue;
            try {
                char block[64];
                // The request is cut to what remains, at most the block's 64 bytes: a 55-byte
                // member is read in one call of 55.
                while (!cfile_AtEnd(f))
                    cfile_ReadBlock(block, std::min(64, cfile_Length(f) - cfile_Position(f)), f);
                cfile_Seek(f, -1, 2);
                cfile_GetChar(f);
            } catch (cfile_error *) {
            }
            cfile_CloseFile(f);
        }
        // The next round overwrites r.hog, so the archive is unmounted first and its handle, the
        // last one recorded, is dropped.
        cfile_UnmountArchive(h);
        mounted.pop_back();
    }
    // Without this the test would also pass if each damaged archive were refused and the reading
    // loop never ran.
    EXPECT_GT(mountedCount, 0) << "some corruptions leave a readable archive";
}

} // namespace
