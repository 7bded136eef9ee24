/*
 * Checks the file layer on files in a scratch directory and on archives mounted from there:
 * reading, writing, seeking, checksums, copying and the search for a name. Contents are mostly
 * laid down and read back with standard streams, so a mistake the layer made alike in both
 * directions would still show. Names built with at have a directory part and skip the search,
 * while bare names go through the search directories and then the archives. A short read or a
 * failed write arrives as a thrown cfile_error pointer, whereas a file that can't be opened is
 * told by the return value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/mem/mem.h"
#include "writers/hog2writer.h"

#include "archivefixture.h"
#include "testdir.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR and LF as given. The temporary stream is closed at the end of the
// statement, so the bytes are in the file when the function returns, and earlier contents are
// replaced.
void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives the raw bytes with no line-end change. A file that can't be opened comes back as an empty
// string.
std::string read_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The base class clears the search directories before and after each test and unmounts what mount
// added, so the tests don't undo these themselves.
class CFile : public ArchiveDirTest {
  protected:
    CFile() : ArchiveDirTest("h3cfile") {}
    // A file of the scratch directory by a name with a directory part, so no search is involved.
    CFILE *open(const std::string &name, const char *mode) { return cfile_OpenFile(at(name).c_str(), mode); }
};

// Reading ---------------------------------------------------------------------------------------------------

TEST_F(CFile, TextModeTurnsEveryLineEndIntoOneNewline) {
    write_bytes(at("t"), std::string("a\r\nb\rc\r"));
    CFILE *f = open("t", "rt");
    ASSERT_NE(f, nullptr);
    const int chars[] = {'a', 10, 'b', 10, 'c', 10, -1};
    // Positions count bytes in the file, not characters handed out: CR LF gives one newline but
    // moves from 1 to 3, and a lone CR moves from 4 to 5. At the end the position stays at 7.
    const int positions[] = {1, 3, 4, 5, 6, 7, 7};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(cfile_GetChar(f), chars[i]) << i;
        EXPECT_EQ(cfile_Position(f), positions[i]) << i;
    }
    cfile_CloseFile(f);

    // The same bytes come through unchanged in binary mode, so the conversion belongs to the mode.
    f = open("t", "rb");
    std::string raw;
    for (int c; (c = cfile_GetChar(f)) >= 0;)
        raw += static_cast<char>(c);
    EXPECT_EQ(raw, "a\r\nb\rc\r");
    cfile_CloseFile(f);
}

// size is the room in the buffer, terminator included, and the result is the length of the line
// even if less was stored. With size 4, "abcdef" stores "abc" and returns 6, and the next call
// starts at "xy". A zero byte is an ordinary character in text mode but ends the line in binary
// mode, where a newline is ordinary.
struct LineCase {
    const char *what;
    const char *mode;
    std::string bytes;
    int size;
    std::vector<std::pair<std::string, int>> lines; // stored text and result, one per call
};

TEST_F(CFile, ReadLine) {
    const LineCase cases[] = {
        {"long text line is cut but consumed", "rt", "abcdef\nxy", 4, {{"abc", 6}, {"xy", 2}}},
        {"CR LF and a zero byte in text mode",
         "rt",
         std::string("a\0b\r\nc", 6),
         10,
         {{std::string("a\0b", 3), 3}, {"c", 1}}},
        {"zero-ended strings in binary mode", "rb", std::string("ab\0\ncd", 6), 10, {{"ab", 2}, {"\ncd", 3}}},
        {"room for the terminator only", "rt", "abc\n", 1, {{"", 3}}},
        {"at the end", "rt", "", 8, {{"", 0}, {"", 0}}},
    };
    for (const LineCase &c : cases) {
        write_bytes(at("l"), c.bytes);
        CFILE *f = open("l", c.mode);
        ASSERT_NE(f, nullptr);
        for (const auto &[text, result] : c.lines) {
            char buf[16];
            // Filled with a non-zero byte, so the terminator check below passes only if the call
            // wrote the zero itself.
            std::memset(buf, 'Z', sizeof buf);
            EXPECT_EQ(cfile_ReadLine(buf, c.size, f), result) << c.what;
            // Built from a length, because one stored text has a zero byte inside and a C string
            // compare would stop there.
            EXPECT_EQ(std::string(buf, text.size()), text) << c.what;
            EXPECT_EQ(buf[text.size()], 0) << c.what;
        }
        char buf[4];
        // Size 0 leaves no room even for the terminator, which is told apart from an empty line by
        // -1.
        EXPECT_EQ(cfile_ReadLine(buf, 0, f), -1);
        cfile_CloseFile(f);
    }
}

TEST_F(CFile, TypedValuesAreLittleEndianBothWays) {
    CFILE *w = open("v", "wb");
    ASSERT_NE(w, nullptr);
    cfile_WriteInt32(w, -2);
    cfile_WriteInt16(w, -3);
    cfile_WriteFloat32(w, -1.5f);
    cfile_WriteFloat64(w, 0.1);
    cfile_WriteInt8(w, 200);
    // 4 + 2 + 4 + 8 + 1 bytes, with no padding between the values.
    EXPECT_EQ(cfile_Position(w), 19);
    cfile_CloseFile(w);

    // The low byte comes first, so -2 starts the file as FE FF FF FF. The length is given because
    // the data contains zero bytes, which would end a plain literal.
    std::string expected("\xFE\xFF\xFF\xFF\xFD\xFF\x00\x00\xC0\xBF\x9A\x99\x99\x99\x99\x99\xB9\x3F\xC8", 19);
    EXPECT_EQ(read_bytes(at("v")), expected);

    CFILE *r = open("v", "rb");
    EXPECT_EQ(cfile_ReadInt32(r), -2);
    EXPECT_EQ(cfile_ReadInt16(r), -3);
    EXPECT_EQ(cfile_ReadFloat32(r), -1.5f);
    EXPECT_EQ(cfile_ReadFloat64(r), 0.1);
    // The byte comes back as 200, not as the negative number a signed byte would give.
    EXPECT_EQ(cfile_ReadInt8(r), 200);
    EXPECT_TRUE(cfile_AtEnd(r));
    cfile_CloseFile(r);
}

TEST_F(CFile, ShortReadsRaiseTheError) {
    write_bytes(at("s"), "abcdefg");
    CFILE *f = open("s", "rb");
    // Three of the seven bytes are left from here, one too few for a 32-bit value.
    cfile_Seek(f, 4, 0);
    // The error is thrown as a pointer, so the handlers have to name the pointer type; a handler
    // for a reference would not match.
    try {
        cfile_ReadInt32(f);
        FAIL() << "no error";
    } catch (cfile_error *e) {
        EXPECT_EQ(e->read_write, CFE_READING);
        EXPECT_STREQ(e->message, "Unexpected end of file");
        EXPECT_EQ(e->file, f);
    }
    // A failed read leaves the position where it was, so the three remaining bytes can still be
    // read as a block.
    EXPECT_EQ(cfile_Position(f), 4);
    char three[3];
    EXPECT_EQ(cfile_ReadBlock(three, 3, f), 3);
    EXPECT_EQ(cfile_GetChar(f), -1);
    // At the same place cfile_GetChar reports the end by -1, while a typed read throws.
    EXPECT_THROW(cfile_ReadInt8(f), cfile_error *);
    cfile_CloseFile(f);

    // A file cut short while it is open ends before its length: a line read there raises the error
    // rather than coming back empty short of the end, which a reader looping to the end would repeat.
    for (const char *mode : {"rt", "rb"}) {
        // Written again for each mode, since the truncation below destroys it.
        write_bytes(at("cut"), "one\ntwo\nthree\n");
        CFILE *c = open("cut", mode);
        ASSERT_NE(c, nullptr);
        // Cuts the file from 14 bytes to 2, with no line end among them, so the line can't be
        // completed.
        ASSERT_EQ(truncate(at("cut").c_str(), 2), 0);
        char line[16];
        try {
            cfile_ReadLine(line, sizeof line, c);
            FAIL() << mode << ": no error";
        } catch (cfile_error *e) {
            EXPECT_EQ(e->read_write, CFE_READING);
            EXPECT_STREQ(e->message, "Unexpected end of file");
        }
        cfile_CloseFile(c);
    }
}

// Writing ---------------------------------------------------------------------------------------------------

TEST_F(CFile, WritingNeedsAFileOpenedForIt) {
    write_bytes(at("r"), "keep");
    CFILE *f = open("r", "rb");
    // Writing to a file opened for reading is refused with a count of 0 rather than an error, and
    // neither the position nor the contents change.
    EXPECT_EQ(cfile_WriteBlock("xx", 2, f), 0);
    EXPECT_EQ(cfile_Position(f), 0);
    cfile_CloseFile(f);
    EXPECT_EQ(read_bytes(at("r")), "keep");
}

TEST_F(CFile, FailedWritesRaiseTheError) {
    // On Linux this device opens normally and fails every write with ENOSPC.
    CFILE *f = cfile_OpenFile("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // 65536 bytes are more than a usual stream buffer holds, so the failure shows in the write
    // call rather than at the close.
    std::vector<char> block(1 << 16, 'x');
    try {
        cfile_WriteBlock(block.data(), static_cast<int>(block.size()), f);
        FAIL() << "no error";
    } catch (cfile_error *e) {
        EXPECT_EQ(e->read_write, CFE_WRITING);
        EXPECT_STREQ(e->message, std::strerror(ENOSPC));
    }
    cfile_CloseFile(f);
}

TEST_F(CFile, TextLinesPrintfAndAppend) {
    CFILE *f = open("t.txt", "wt");
    // The count includes the newline: three letters and the line end make 4. cfile_Printf adds no
    // line end, so "42-x" is also 4 and the position reaches 8.
    EXPECT_EQ(cfile_WriteLine(f, "one"), 4);
    EXPECT_EQ(cfile_Printf(f, "%d-%s", 42, "x"), 4);
    EXPECT_EQ(cfile_Position(f), 8);
    cfile_WriteInt8(f, 10);
    EXPECT_EQ(cfile_Position(f), 9);
    cfile_CloseFile(f);
    f = open("t.txt", "wa");
    // Appending starts at the end of what is there, and the position counts from the start of the
    // file.
    EXPECT_EQ(cfile_Position(f), 9);
    cfile_WriteLine(f, "");
    cfile_CloseFile(f);
    f = open("b.bin", "wb");
    // In binary mode a line ends with a zero byte instead of a newline, which is also where
    // cfile_ReadLine splits in that mode.
    cfile_WriteLine(f, "z");
    cfile_CloseFile(f);
    EXPECT_EQ(read_bytes(at("t.txt")), "one\n42-x\n\n");
    EXPECT_EQ(read_bytes(at("b.bin")), std::string("z\0", 2));
}

// Position --------------------------------------------------------------------------------------------------

TEST_F(CFile, Seek) {
    write_bytes(at("p"), "0123456789");
    CFILE *f = open("p", "rb");
    // The steps run on one open file, each from where the last one stopped. Origin 0 is the start,
    // 1 the current position and 2 the end, so -3 from the end of 10 bytes gives 7. An unknown
    // origin returns 1 and a target before the start -1, and both leave the position at 7.
    struct Step {
        int offset, origin, result, position;
    } steps[] = {{4, 0, 0, 4}, {2, 1, 0, 6}, {-3, 2, 0, 7}, {1, 3, 1, 7}, {-1, 0, -1, 7}};
    for (const Step &s : steps) {
        EXPECT_EQ(cfile_Seek(f, s.offset, s.origin), s.result) << s.offset << "," << s.origin;
        EXPECT_EQ(cfile_Position(f), s.position);
    }
    EXPECT_EQ(cfile_GetChar(f), '7');
    cfile_SeekStart(f);
    EXPECT_EQ(cfile_GetChar(f), '0');
    cfile_CloseFile(f);
}

// Whole files -----------------------------------------------------------------------------------------------

TEST_F(CFile, Crc32) {
    write_bytes(at("abc"), "abc");
    EXPECT_EQ(static_cast<uint32_t>(cfile_Crc32OfFile(at("abc").c_str())), 0x352441C2u);
    write_bytes(at("xabc"), "xabc");
    CFILE *f = open("xabc", "rb");
    // Steps over the "x", so the rest of the file has the same checksum as "abc" above.
    cfile_GetChar(f);
    EXPECT_EQ(static_cast<uint32_t>(cfile_Crc32Open(f)), 0x352441C2u) << "from the position on";
    cfile_CloseFile(f);
    // Longer than one read block.
    std::string big(12345, 0);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>(i * 7);
    write_bytes(at("big"), big);
    // The expected value is worked out bit by bit, lowest bit first, starting from all ones and
    // inverted at the end, without using the layer's own code.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : big) {
        crc ^= c;
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    EXPECT_EQ(static_cast<uint32_t>(cfile_Crc32OfFile(at("big").c_str())), ~crc);
    EXPECT_EQ(cfile_Crc32OfFile(at("none").c_str()), -1);
}

TEST_F(CFile, CopyTo) {
    std::string big(12000, 'q');
    // The last byte differs from the others, so a copy with a damaged tail would not compare
    // equal.
    big[11999] = 'e';
    write_bytes(at("src"), big);
    // Gives the source a time far in the past, so a copy written now has another time unless it is
    // set to match.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, at("src").c_str(), old, 0);
    // The source is named in the wrong case on purpose: SRC has to find src.
    EXPECT_TRUE(cfile_CopyTo(at("dst").c_str(), at("SRC").c_str(), true));
    EXPECT_EQ(read_bytes(at("dst")), big);
    EXPECT_FALSE(cfile_FilesDiffer(at("dst").c_str(), at("src").c_str()));
    EXPECT_TRUE(cfile_CopyTo(at("src").c_str(), at("SRC").c_str(), true)) << "the same name";
    // A missing source and a missing target directory are both reported by false, not by a thrown
    // error.
    EXPECT_FALSE(cfile_CopyTo(at("dst").c_str(), at("none").c_str(), false));
    EXPECT_FALSE(cfile_CopyTo(at("none/dst").c_str(), at("src").c_str(), false));

    cfile_AddSearchDir(dir.c_str(), nullptr);
    // The bare name is found through the archive, and only the member's own bytes may end up in
    // the copy.
    mount("m.hog", {member("inside.txt", "from the archive")});
    EXPECT_TRUE(cfile_CopyTo(at("out.txt").c_str(), "inside.txt", true));
    EXPECT_EQ(read_bytes(at("out.txt")), "from the archive");
}

// Finding files
// ----------------------------------------------------------------------------------------------

TEST_F(CFile, SearchOrder) {
    fs::create_directories(at("base"));
    fs::create_directories(at("art"));
    fs::create_directories(at("levels"));
    write_bytes(at("base/data.txt"), "loose");
    write_bytes(at("base/pic.ogf"), "plain dir");
    write_bytes(at("art/pic.ogf"), "by extension");
    write_bytes(at("art/only.txt"), "not searched for txt");
    write_bytes(at("base/foo.txt"), "lower case on disk");
    ASSERT_TRUE(cfile_AddSearchDir(at("base").c_str(), nullptr));
    // The extensions, ended by the null pointer, limit what is looked for here: art serves ogf and
    // kgf names only, while base, added without any, serves all names.
    ASSERT_TRUE(cfile_AddSearchDir(at("art").c_str(), "ogf", "kgf", nullptr));
    mount("a.hog", {member("data.txt", "member"), member("x.lvl", "level"), member("only.txt", "archived")});

    // A directory listed for the extension beats a plain one, even one added earlier, and files on
    // disk beat archive members. So PIC.OGF comes from art though base has one too, and only.txt
    // comes from the archive because art is not searched for txt. The name with a directory part
    // is not searched, so the member x.lvl does not answer it.
    struct Case {
        const char *name;
        const char *content; // null: not found
        bool member;
    } cases[] = {
        {"data.txt", "loose", false},      {"PIC.OGF", "by extension", false},
        {"only.txt", "archived", true},    {"Foo.TXT", "lower case on disk", false},
        {"levels\\x.lvl", nullptr, false}, {"x.lvl", "level", true},
        {"missing.txt", nullptr, false},
    };
    for (const Case &c : cases) {
        CFILE *f = cfile_OpenFile(c.name, "rb");
        if (!c.content) {
            EXPECT_EQ(f, nullptr) << c.name;
            EXPECT_EQ(cfile_Exists(c.name), 0) << c.name;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(read_all(f), c.content) << c.name;
        // lib_offset is non-zero for a member inside an archive and 0 for a file on disk.
        EXPECT_EQ(f->lib_offset != 0, c.member) << c.name;
        EXPECT_STREQ(f->name, c.name) << "a plain file keeps the name it was asked by";
        cfile_CloseFile(f);
        // cfile_Exists gives 0 for not found, 1 for a file on disk and 2 for an archive member.
        EXPECT_EQ(cfile_Exists(c.name), c.member ? 2 : 1) << c.name;
    }
    // With the loose file gone, the member of the same name that it hid is found.
    fs::remove(at("base/data.txt"));
    EXPECT_EQ(cfile_Exists("data.txt"), 2);

    // A directory part is taken as it stands, whatever its case, and never searched.
    write_bytes(at("levels/x.lvl"), "on disk");
    // Backslashes and upper case still lead to levels/x.lvl on disk.
    CFILE *f = cfile_OpenFile((dir + "\\LEVELS\\X.LVL").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "on disk");
    cfile_CloseFile(f);
}

TEST_F(CFile, SearchDirectoryLimits) {
    // Comes to 260 characters in all, whatever the length of dir.
    std::string longPath = dir + "/" + std::string(260 - dir.size() - 1, 'd');
    EXPECT_FALSE(cfile_AddSearchDir(longPath.c_str(), nullptr));
    EXPECT_FALSE(cfile_AddSearchDir(at("missing").c_str(), nullptr));
    // The same directory may be added repeatedly and takes a place each time, so one is enough to
    // fill all 100.
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr)) << i;
    EXPECT_FALSE(cfile_AddSearchDir(dir.c_str(), nullptr)) << "a 101st directory";

    cfile_ClearSearchDirs();
    std::vector<std::string> exts;
    for (int i = 0; i < 99; i++)
        exts.push_back("e" + std::to_string(i));
    // Uses 99 directories with one extension each, which leaves a single place in both limits.
    for (int i = 0; i < 99; i++)
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), exts[i].c_str(), nullptr));
    EXPECT_FALSE(cfile_AddSearchDir(dir.c_str(), "a", "b", nullptr)) << "101 extensions in all";
    // Succeeds as the 100th directory with the 100th extension, which also shows that the refused
    // call before it used up no place.
    EXPECT_TRUE(cfile_AddSearchDir(dir.c_str(), "a", nullptr));
}

// As a user without rights to the file (root gives up its rights over file modes first).
bool unreadable_file_exists_but_does_not_open(const std::string &dir) {
    if (!GiveUpFileRights()) return false;
    if (!cfile_AddSearchDir(dir.c_str(), nullptr)) return false;
    // The file can't be opened, yet it still counts as a file on disk, which differs from a name
    // that is not there.
    return cfile_OpenFile("secret.txt", "rb") == nullptr && cfile_Exists("secret.txt") == 1 &&
           cfile_Exists("missing.txt") == 0;
}

TEST_F(CFile, AFileWithoutReadRightsExists) {
    write_bytes(at("secret.txt"), "x");
    chmod(at("secret.txt").c_str(), 0);
    // mkdtemp makes the directory for its owner only. It is opened to others here, so that after
    // the rights are given up only the file's own mode stands in the way.
    chmod(dir.c_str(), 0755);
    // The check runs in a child process, because the rights it gives up would otherwise be missing
    // in the tests that follow. The exit code carries the result back.
    EXPECT_EXIT(std::exit(unreadable_file_exists_but_does_not_open(dir) ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(CFile, ADirectoryIsNoFileToRead) {
    fs::create_directories(at("sub"));
    // On Linux the C library can open a directory for reading and fails only at the read, so the
    // refusal has to come when the file is opened.
    EXPECT_EQ(open("sub", "rb"), nullptr);
    ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
    // The same holds for a bare name that the search finds to be a directory.
    EXPECT_EQ(cfile_OpenFile("sub", "rb"), nullptr);
}

} // namespace
