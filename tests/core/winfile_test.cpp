/*
 * Tests a file layer that accepts backslash paths in whatever letter case on a case-sensitive file
 * system. It covers path text, name lookup on disk, directories and files, wildcard listing,
 * mounted volumes acting as drives, and the ".lock" file that claims a directory. Tests that touch
 * the disk work in a scratch directory whose object removes it at the end of its life. Steps that
 * would change the whole process, such as moving the working directory or dropping rights, run in
 * a child that reports through its exit code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/ddio/winfile.h"
#include "core/mem/mem.h"

#include "testdir.h"

namespace fs = std::filesystem;

namespace {

// Owns a new, uniquely named directory and removes it with its contents when it goes out of scope.
// Don't copy one: the copy's destructor would delete the directory under the first.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string t = ::testing::TempDir() + "h3winfileXXXXXX";
        // mkdtemp writes the final name over the X's, so it needs the string's own writable
        // buffer.
        path = mkdtemp(t.data());
    }
    ~ScratchDir() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void write_bytes(const std::string &path, const std::string &bytes) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and the next step sees its full contents.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Path texts -----------------------------------------------------------------------------------------------

struct JoinCase {
    const char *base;
    std::vector<const char *> parts;
    const char *expected;
};

TEST(PathText, JoinPuts) {
    // A backslash goes between parts unless the text so far is empty or already ends in either
    // kind of slash. One at the front of a part is kept, which leaves two in a row in the third
    // case.
    const JoinCase cases[] = {
        {"a", {"b", "c"}, "a\\b\\c"}, {"a\\", {"b"}, "a\\b"},
        {"a", {"\\b"}, "a\\\\b"},     {"", {"b"}, "b"},
        {"a/", {"b"}, "a/b"},         {"C:\\games", {"data", "x.lvl"}, "C:\\games\\data\\x.lvl"},
    };
    for (const JoinCase &c : cases) {
        char out[DDIO_MAX_PATH] = "junk";
        // A null pointer ends the argument list, so each number of parts needs a call of its own.
        int r = c.parts.size() == 1 ? ddio_JoinPath(out, c.base, c.parts[0], nullptr)
                                    : ddio_JoinPath(out, c.base, c.parts[0], c.parts[1], nullptr);
        EXPECT_EQ(r, 0) << c.base;
        EXPECT_STREQ(out, c.expected) << c.base;
    }
}

TEST(PathText, JoinIntoItsOwnBaseAndRefusesWhatDoesNotFit) {
    char buf[DDIO_MAX_PATH] = "a";
    // The output buffer may also be the base.
    EXPECT_EQ(ddio_JoinPath(buf, buf, "b", nullptr), 0);
    EXPECT_STREQ(buf, "a\\b");

    // 250 + 1 + 9 = 260 characters are refused, while 258 + 1 = 259 still fit. A refusal empties
    // the output instead of leaving a cut-off path.
    std::string base(250, 'x');
    char out[DDIO_MAX_PATH];
    EXPECT_EQ(ddio_JoinPath(out, base.c_str(), "123456789", nullptr), -1);
    EXPECT_STREQ(out, "");
    std::string fits(258, 'x');
    EXPECT_EQ(ddio_JoinPath(out, fits.c_str(), "", nullptr), 0); // 259 characters with the separator
    EXPECT_EQ(std::strlen(out), 259u);
}

struct SplitCase {
    const char *path, *dir, *name, *ext;
};

TEST(PathText, Split) {
    // The directory keeps its closing slash or drive colon, and the extension keeps its dot, so
    // the three pieces put together give back the path. The last dot of the name starts the
    // extension; a dot in a directory, as in "a.b", does not count.
    const SplitCase cases[] = {
        {"C:\\data\\ship.kof", "C:\\data\\", "ship", ".kof"},
        {"ship", "", "ship", ""},
        {"levels/a.b\\x", "levels/a.b\\", "x", ""},
        {"dir\\pack.tar.gz", "dir\\", "pack.tar", ".gz"},
        {"C:x.txt", "C:", "x", ".txt"},
        {".lock", "", "", ".lock"},
        {"", "", "", ""},
    };
    for (const SplitCase &c : cases) {
        char dir[DDIO_MAX_PATH], name[DDIO_MAX_PATH], ext[DDIO_MAX_PATH];
        ddio_SplitFullPath(c.path, dir, name, ext);
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    char name[DDIO_MAX_PATH];
    // A null pointer skips a piece the caller does not want.
    ddio_SplitFullPath("a\\b.c", nullptr, name, nullptr);
    EXPECT_STREQ(name, "b");
}

struct CleanCase {
    const char *path, *clean, *parent;
};

TEST(PathText, CleanAndParent) {
    // A "." disappears, a ".." takes the part before it along, and a ".." with nothing left to
    // take is dropped: "a\..\..\b" becomes "b". Trailing separators go, but an empty part in the
    // middle stays. The parent is the cleaned path without its last part.
    const CleanCase cases[] = {
        {"C:\\games\\.\\data\\..\\x\\", "C:\\games\\x", "C:\\games"},
        {"a\\..\\..\\b", "b", ""},
        {"C:\\", "C:", ""},
        {"\\\\server\\share", "\\\\server\\share", "\\\\server"},
        {"a\\\\b", "a\\\\b", "a\\"},
        {"C:\\games\\data", "C:\\games\\data", "C:\\games"},
        {"C:\\games", "C:\\games", "C:"},
        {"\\tmp\\x", "\\tmp\\x", "\\tmp"},
        {"a/b/../c", "a\\c", "a"},
        {"", "", ""},
    };
    for (const CleanCase &c : cases) {
        char out[DDIO_MAX_PATH] = "junk";
        ddio_CleanPath(out, c.path);
        EXPECT_STREQ(out, c.clean) << c.path;
        char parent[DDIO_MAX_PATH] = "junk";
        // Succeeds even where there is no parent, and then gives an empty string.
        EXPECT_TRUE(ddio_ParentPath(parent, c.path));
        EXPECT_STREQ(parent, c.parent) << c.path;
    }
    char same[DDIO_MAX_PATH] = "a\\.\\b\\..\\c";
    ddio_CleanPath(same, same);
    EXPECT_STREQ(same, "a\\c");
}

TEST(PathText, DriveOfPath) {
    // Room for a letter, a colon and the terminator.
    char out[3];
    ddio_DriveOfPath("d:\\x", out);
    EXPECT_STREQ(out, "d:");
    ddio_DriveOfPath("\\x", out);
    EXPECT_STREQ(out, "");
    // A digit before the colon is not a drive letter.
    ddio_DriveOfPath("1:", out);
    EXPECT_STREQ(out, "");
}

// Case and separators on disk
// ---------------------------------------------------------------------------------

TEST(SystemPath, FindsNamesWhateverTheirCase) {
    ScratchDir d;
    fs::create_directories(d / "Data/Sub");
    write_bytes(d / "Data/Sub/file.TXT", "x");
    // Two names that differ in case alone, to show which one a lookup picks.
    write_bytes(d / "Data/foo", "1");
    write_bytes(d / "Data/FOO", "2");
    char out[DDIO_MAX_PATH];
    // Each part that exists takes its spelling from the disk. From the first missing part on, the
    // text stays as asked with its separators turned round, so a new file can be created under
    // that name. "FoO" finds "FOO" before "foo" because capitals sort first in bytes.
    struct Case {
        std::string in, out;
    } cases[] = {
        {d.path + "\\data\\SUB\\FILE.txt", d / "Data/Sub/file.TXT"},
        {d.path + "\\DATA\\sub\\", d / "Data/Sub/"},
        {d.path + "/data/FoO", d / "Data/FOO"}, // no exact match: the first in byte order
        {d.path + "/data/foo", d / "Data/foo"}, // an exact match wins
        {d.path + "\\data\\missing\\New.txt", d / "Data/missing/New.txt"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(ddio_SystemPath(out, sizeof out, c.in.c_str()));
        EXPECT_EQ(std::string(out), c.out);
    }
    // Eight bytes cannot hold the path, so the call fails.
    EXPECT_FALSE(ddio_SystemPath(out, 8, d.path.c_str()));

    // The listings tell a miss without a try.
    bool mayExist = false;
    ASSERT_TRUE(ddio_SystemPath(out, sizeof out, (d.path + "/DATA/sub/FILE.txt").c_str(), &mayExist));
    EXPECT_TRUE(mayExist);
    // The call still succeeds and writes a path for a missing name. The flag alone tells the miss,
    // and it is false for a missing parent directory as well.
    ASSERT_TRUE(ddio_SystemPath(out, sizeof out, (d.path + "/data/none").c_str(), &mayExist));
    EXPECT_FALSE(mayExist);
    ASSERT_TRUE(ddio_SystemPath(out, sizeof out, (d.path + "/none/x").c_str(), &mayExist));
    EXPECT_FALSE(mayExist);
}

TEST(SystemPath, SeesFilesAddedAfterADirectoryWasListed) {
    ScratchDir d;
    char out[DDIO_MAX_PATH];
    // A directory changed long ago: its listing is trusted until its time changes.
    fs::create_directory(d / "old");
    // Access and modification time, both set far into the past.
    timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (d / "old").c_str(), past, 0), 0);
    // This first lookup lists the directory while it is empty, so the name comes back as it was
    // asked for.
    ASSERT_TRUE(ddio_SystemPath(out, sizeof out, (d.path + "/old/NEW").c_str()));
    EXPECT_EQ(std::string(out), d / "old/NEW");
    // Creating the file updates the directory's modification time, which is what makes the next
    // lookup list it again.
    write_bytes(d / "old/new", "");
    ASSERT_TRUE(ddio_SystemPath(out, sizeof out, (d.path + "/old/NEW").c_str()));
    EXPECT_EQ(std::string(out), d / "old/new");
    // A directory changed just now may change again within the same time stamp.
    ASSERT_TRUE(ddio_SystemPath(out, sizeof out, (d.path + "/LATE").c_str()));
    write_bytes(d / "late", "");
    ASSERT_TRUE(ddio_SystemPath(out, sizeof out, (d.path + "/LATE").c_str()));
    EXPECT_EQ(std::string(out), d / "late");
}

// Directories and files
// --------------------------------------------------------------------------------------

TEST(Directories, MakeEnterAndRemove) {
    ScratchDir d;
    EXPECT_TRUE(ddio_MakeDir((d.path + "\\Pilots").c_str()));
    EXPECT_FALSE(ddio_MakeDir((d.path + "\\pilots").c_str())) << "the same directory, whatever the case";
    // Missing parents are not created along the way.
    EXPECT_FALSE(ddio_MakeDir((d.path + "\\none\\x").c_str()));
    EXPECT_TRUE(ddio_DirExists((d.path + "\\PILOTS").c_str()));
    EXPECT_FALSE(ddio_DirExists((d.path + "\\none").c_str()));
    write_bytes(d / "Pilots/a.plt", "x");
    // A plain file does not count as a directory.
    EXPECT_FALSE(ddio_DirExists((d.path + "\\pilots\\a.plt").c_str()));
    EXPECT_TRUE(ddio_RemoveFile((d.path + "\\pilots\\A.PLT").c_str()));
    EXPECT_FALSE(fs::exists(d / "Pilots/a.plt"));
    EXPECT_FALSE(ddio_RemoveFile((d.path + "\\pilots\\A.PLT").c_str()));
}

TEST(Directories, FullPathsComeBackWithBackslashes) {
    ScratchDir d;
    fs::create_directory(d / "Sub");
    char full[DDIO_MAX_PATH];
    ASSERT_TRUE(ddio_FullDirPath(full, (d.path + "/sub/./").c_str()));
    // canonical also resolves links on the way to the temporary directory, which the plain scratch
    // path might still contain.
    std::string expected = fs::canonical(d / "Sub").string();
    for (char &c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(full), expected);
    char untouched[DDIO_MAX_PATH] = "kept";
    // A failed call leaves the caller's buffer as it was.
    EXPECT_FALSE(ddio_FullDirPath(untouched, (d.path + "/none").c_str()));
    EXPECT_STREQ(untouched, "kept");
}

// Gives a single truth value because it runs in a child process, whose own EXPECT failures the
// parent would not count. The order matters: the directory is changed first, then read back, and
// it must carry the disk's spelling "Work" although "WORK" was asked for. The last step checks
// that a missing directory is refused.
bool change_dir_and_read_it_back(const std::string &base) {
    char full[DDIO_MAX_PATH], cwd[DDIO_MAX_PATH];
    return ddio_ChangeDir((base + "\\WORK").c_str()) && ddio_FullDirPath(full, base.c_str()) &&
           ddio_CurrentDir(cwd, sizeof cwd) == int(std::strlen(cwd)) &&
           std::string(cwd) == std::string(full) + "\\Work" && !ddio_ChangeDir("no such dir");
}

TEST(Directories, ChangeDirMovesTheWorkingDirectory) {
    ScratchDir d;
    fs::create_directory(d / "Work");
    // The working directory belongs to the whole process.
    EXPECT_EXIT(std::exit(change_dir_and_read_it_back(d.path) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Files, TimesCompareAndCopy) {
    ScratchDir d;
    write_bytes(d / "a", "same");
    write_bytes(d / "b", "same");
    // The second entry is the modification time. The two files have the same size but differ here,
    // so time alone makes them unequal.
    timespec t1[2] = {{1000000000, 0}, {1100000000, 5}};
    timespec t2[2] = {{1000000000, 0}, {1200000000, 0}};
    utimensat(AT_FDCWD, (d / "a").c_str(), t1, 0);
    utimensat(AT_FDCWD, (d / "b").c_str(), t2, 0);
    // The file on disk is "b"; the capital checks that these calls find names in whatever case
    // too.
    std::string a = d / "a", b = d / "B";
    EXPECT_TRUE(ddio_StatDiffers(a.c_str(), b.c_str()));
    ddio_CopyTimes(b.c_str(), a.c_str());
    EXPECT_FALSE(ddio_StatDiffers(a.c_str(), b.c_str()));
    write_bytes(d / "b", "longer");
    // The times are made equal again after the write, so that only the size can explain the
    // difference.
    ddio_CopyTimes(b.c_str(), a.c_str());
    EXPECT_TRUE(ddio_StatDiffers(a.c_str(), b.c_str())) << "sizes differ";
    EXPECT_TRUE(ddio_StatDiffers(a.c_str(), (d / "missing").c_str()));
}

TEST(Files, TempFileNamesAreNewPrivateFiles) {
    ScratchDir d;
    char first[DDIO_MAX_PATH], second[DDIO_MAX_PATH];
    ASSERT_TRUE(ddio_TempFileName(d.path.c_str(), "pilot", first));
    // The first call has already created its file, so the second must come up with another name.
    ASSERT_TRUE(ddio_TempFileName(d.path.c_str(), "pilot", second));
    EXPECT_STRNE(first, second);
    char dir[DDIO_MAX_PATH], name[DDIO_MAX_PATH], ext[DDIO_MAX_PATH], full[DDIO_MAX_PATH];
    ddio_SplitFullPath(first, dir, name, ext);
    ASSERT_TRUE(ddio_FullDirPath(full, d.path.c_str()));
    EXPECT_EQ(std::string(dir), std::string(full) + "\\");
    // Only the first three characters of the prefix are used: "pilot" becomes "pil".
    EXPECT_EQ(std::string(name).substr(0, 3), "pil");
    EXPECT_STREQ(ext, ".tmp");
    struct stat st {};
    // The returned path has backslashes, so the path for stat is rebuilt from the name and
    // extension.
    ASSERT_EQ(stat((d / (std::string(name) + ext)).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // Readable and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(ddio_TempFileName((d / "none").c_str(), "x", first));
}

TEST(Listing, MatchesWildcardsWhateverTheCase) {
    ScratchDir d;
    fs::create_directory(d / "Pilots");
    for (const char *n : {"a.plt", "B.PLT", "c.txt"})
        write_bytes(d / (std::string("Pilots/") + n), "");
    char name[DDIO_MAX_PATH];
    std::vector<std::string> found;
    // ddio_ListNext takes no handle: the listing under way is kept inside the layer between calls,
    // so it belongs to the latest ddio_ListFirst.
    for (bool ok = ddio_ListFirst((d.path + "\\pilots\\*.plt").c_str(), name); ok; ok = ddio_ListNext(name))
        found.emplace_back(name);
    // Directory order is not fixed. Sorting by bytes puts "B.PLT" before "a.plt".
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"B.PLT", "a.plt"}));
    EXPECT_FALSE(ddio_ListNext(name));
    EXPECT_STREQ(name, "");

    ASSERT_TRUE(ddio_ListFirst((d.path + "\\pilots\\*").c_str(), name));
    // Ended after the first name with more left, so the next call must find nothing and clear the
    // name.
    ddio_ListEnd();
    strcpy(name, "junk");
    EXPECT_FALSE(ddio_ListNext(name));
    EXPECT_STREQ(name, "");

    strcpy(name, "junk");
    EXPECT_FALSE(ddio_ListFirst((d.path + "\\none\\*").c_str(), name));
    EXPECT_STREQ(name, "");
}

// Drives ----------------------------------------------------------------------------------------------------

// A machine's mounts as the system describes them: a disc mounted twice (once at a place with a blank in its
// name), a stick's partition, a folder bound elsewhere, a network share, a second hard-disk partition.
struct FakeMounts {
    // Declared before the paths below, which are built from it; members are initialised in order
    // of declaration.
    ScratchDir d;
    std::string table = d.path + "/mountinfo", labels = d.path + "/by-label", blocks = d.path + "/block";
    FakeMounts() {
        // In the third line "\040" is the octal escape for a blank and the 1 after it belongs to
        // the name, giving "H3 1". Of the nine lines three must be passed over: proc, the folder
        // bound from /home/games, and the broken one. That leaves six drives.
        write_bytes(d / "mountinfo", "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                     "23 22 0:5 / /proc rw - proc proc rw\n"
                                     "30 22 11:0 / /media/pilot/H3\\0401 ro,nosuid - iso9660 /dev/sr0 ro\n"
                                     "31 22 8:17 / /media/stick rw master:4 - vfat /dev/sdb1 rw\n"
                                     "32 22 8:1 /home/games /srv/games rw - ext4 /dev/sda1 rw\n"
                                     "33 22 11:0 / /mnt/again ro - iso9660 /dev/sr0 ro\n"
                                     "34 22 0:40 / /net/share rw - nfs4 server:/export rw\n"
                                     "broken line\n"
                                     "35 22 8:2 / /data rw - ext4 /dev/sda2 rw\n");
        fs::create_directories(labels);
        // These links may dangle, as making one does not check its target, so the machine needs no
        // such devices. Label names use hex escapes: "\x20" is a blank.
        fs::create_symlink("/dev/sr0", labels + "/H3_1");
        fs::create_symlink("/dev/sdb1", labels + "/STICK");
        fs::create_symlink("/dev/sda2", labels + "/DATA\\x20DISK");
        // sysfs: a partition's removable flag is its disk's, one level up from where its link leads.
        for (const char *disk : {"sr0", "sdb", "sda"}) {
            fs::create_directories(d.path + "/devices/" + disk);
            // The hard disk sda gets 0, the disc and the stick get 1.
            write_bytes(d / ("devices/" + std::string(disk) + "/removable"),
                        std::string(disk) == "sda" ? "0\n" : "1\n");
        }
        fs::create_directories(blocks);
        fs::create_symlink(d.path + "/devices/sr0", blocks + "/sr0");
        // Each partition's directory sits inside its disk's and holds a "partition" file, while
        // the links in block/ are flat. Finding the removable flag for sdb1 thus means following
        // the link and going up to sdb.
        for (const char *part : {"sdb/sdb1", "sda/sda1", "sda/sda2"}) {
            std::string dir = d.path + "/devices/" + part;
            fs::create_directories(dir);
            write_bytes(fs::path(dir) / "partition", "1\n");
            fs::create_symlink(dir, blocks + "/" + fs::path(part).filename().string());
        }
        ddio_SetVolumeSources(table.c_str(), labels.c_str(), blocks.c_str());
    }
    // The body runs before the members are destroyed, so the layer lets go of these paths while
    // the directory still exists.
    ~FakeMounts() { ddio_SetVolumeSources(nullptr, nullptr, nullptr); }
};

TEST(Drives, MountedVolumesAreTheDrives) {
    // The drive strings are released with mem_free, so the heap has to be running first.
    mem_StartHeap();
    FakeMounts m;
    char *drives[8] = {};
    ASSERT_EQ(ddio_ListDrives(drives, 8), 6);
    std::vector<std::string> roots(drives, drives + 6);
    for (int i = 0; i < 6; i++)
        mem_free(drives[i]);
    EXPECT_EQ(roots, (std::vector<std::string>{"/", "/media/pilot/H3 1", "/media/stick", "/mnt/again",
                                               "/net/share", "/data"}));
    // The second argument caps the count: with room for one, only the first drive is stored.
    ASSERT_EQ(ddio_ListDrives(drives, 1), 1);
    EXPECT_STREQ(drives[0], "/");
    mem_free(drives[0]);
    EXPECT_EQ(ddio_ListDrives(drives, 0), 0);

    // The disc is found by its label, at the first of its two places.
    const char *disc = ddio_VolumeDrive("h3_1");
    ASSERT_NE(disc, nullptr);
    EXPECT_STREQ(disc, "/media/pilot/H3 1/");
    const char *stick = ddio_VolumeDrive("stick");
    ASSERT_NE(stick, nullptr);
    EXPECT_STREQ(stick, "/media/stick/");
    // The label link exists, but sda's removable flag is 0, so the volume is not offered.
    EXPECT_EQ(ddio_VolumeDrive("DATA DISK"), nullptr) << "hard disks do not count";
    EXPECT_EQ(ddio_VolumeDrive("other"), nullptr);

    // Without label links no volume has a name; without a mount table there are no drives.
    ddio_SetVolumeSources(m.table.c_str(), (m.d.path + "/none").c_str(), m.blocks.c_str());
    EXPECT_EQ(ddio_VolumeDrive("H3_1"), nullptr);
    EXPECT_EQ(ddio_ListDrives(drives, 8), 6);
    for (int i = 0; i < 6; i++)
        mem_free(drives[i]);
    ddio_SetVolumeSources((m.d.path + "/none").c_str(), m.labels.c_str(), m.blocks.c_str());
    EXPECT_EQ(ddio_ListDrives(drives, 8), 0);
    EXPECT_EQ(ddio_VolumeDrive("H3_1"), nullptr);
}

// Lock files ------------------------------------------------------------------------------------------------

enum class LockKind { None, Own, LiveChild, OtherUser, Dead, PidZero, Empty, Junk, Short };

// One starting state of the lock file, with the result expected from each of the three calls made
// on it.
struct LockCase {
    const char *what;
    LockKind kind;
    int probe, lock, unlock;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const LockCase &c, std::ostream *os) {
    *os << c.what;
}

// Builds a valid lock file of eight bytes: the mark, then the process id with its lowest byte
// first. Process 1 gives "LOCK" followed by 01 00 00 00.
std::string lock_bytes(uint32_t pid) {
    std::string s = "LOCK";
    for (int i = 0; i < 4; i++)
        s += static_cast<char>(pid >> (8 * i));
    return s;
}

class LockMatrix : public ::testing::TestWithParam<LockCase> {
  protected:
    ScratchDir dir;
    pid_t child = -1;
    int pipeFds[2] = {-1, -1};
    // The bytes planted by SetUp, kept to show that a refused lock left the file alone.
    std::string before;

    void SetUp() override {
        std::string content;
        switch (GetParam().kind) {
        case LockKind::None:
            // Returns before the write below, so there is no file at all. The Empty case instead
            // breaks out and leaves a file of no bytes.
            return;
        case LockKind::Own:
            content = lock_bytes(static_cast<uint32_t>(getpid()));
            break;
        case LockKind::LiveChild:
            ASSERT_EQ(pipe(pipeFds), 0);
            child = fork();
            if (child == 0) {
                char c;
                // The child must drop its own copy of the write end, or its read would never see
                // the end of the pipe. It then blocks there, alive, until the parent closes the
                // other copy in TearDown.
                close(pipeFds[1]);
                // _exit leaves without running the test program's exit handlers a second time in
                // the child.
                _exit(read(pipeFds[0], &c, 1) < 0 ? 1 : 0);
            }
            close(pipeFds[0]);
            content = lock_bytes(static_cast<uint32_t>(child));
            break;
        case LockKind::OtherUser:
            content = lock_bytes(1); // the init process: alive, and not ours unless we are root
            break;
        case LockKind::Dead: {
            pid_t p = fork();
            if (p == 0) _exit(0);
            // The child has to be reaped: until then its process id still exists, and the owner
            // would look alive.
            waitpid(p, nullptr, 0);
            content = lock_bytes(static_cast<uint32_t>(p));
            break;
        }
        case LockKind::PidZero:
            content = lock_bytes(0);
            break;
        case LockKind::Empty:
            break;
        case LockKind::Junk:
            content = "XXXX";
            break;
        case LockKind::Short:
            content = "LOCK";
            break;
        }
        write_bytes(dir / ".lock", content);
        before = content;
    }
    void TearDown() override {
        if (child > 0) {
            // Closing comes before waiting. The other way round, the child would wait on the pipe
            // and the parent on the child.
            close(pipeFds[1]);
            waitpid(child, nullptr, 0);
        }
    }
    bool has_lock() const { return fs::exists(dir / ".lock"); }
};

TEST_P(LockMatrix, Probe) {
    const LockCase &c = GetParam();
    EXPECT_EQ(ddio_ProbeDirLock(dir.path.c_str()), c.probe);
    // Only a stale lock is removed.
    EXPECT_EQ(has_lock(), c.kind != LockKind::None && c.probe != 2);
}

TEST_P(LockMatrix, Lock) {
    const LockCase &c = GetParam();
    EXPECT_EQ(ddio_LockDir(dir.path.c_str()), c.lock);
    // 1 means a fresh lock and 2 a stale one taken over; in both cases the file now carries this
    // process's id. With 3 the lock was already ours, and its bytes stay the same.
    if (c.lock == 1 || c.lock == 2) {
        EXPECT_EQ(read_bytes(dir / ".lock"), lock_bytes(static_cast<uint32_t>(getpid())));
    } else if (c.kind != LockKind::None) {
        EXPECT_EQ(read_bytes(dir / ".lock"), before) << "nothing written";
    }
    struct stat st {};
    if (c.lock == 1 || c.lock == 2) {
        ASSERT_EQ(stat((dir / ".lock").c_str(), &st), 0);
        // Checked for a takeover as well, where the planted file may have had a wider mode.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_P(LockMatrix, Unlock) {
    const LockCase &c = GetParam();
    EXPECT_EQ(ddio_UnlockDir(dir.path.c_str()), c.unlock);
    if (c.kind != LockKind::None) {
        // The file goes exactly when the result is 1. A stale lock is not removed here, since it
        // names another process. The case without a file also returns 1 and is left out of this
        // check.
        EXPECT_EQ(has_lock(), c.unlock != 1);
    }
}

// Each row gives the name, the state, then the results of probe, lock and unlock. 0 means that
// another live process holds the lock, and -2 that the file is not a readable lock. The names
// become part of the test names, so they keep to letters and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LockMatrix,
                         ::testing::Values(LockCase{"none", LockKind::None, 1, 1, 1},
                                           LockCase{"own", LockKind::Own, 3, 3, 1},
                                           LockCase{"live_child", LockKind::LiveChild, 0, 0, 0},
                                           LockCase{"other_user", LockKind::OtherUser, 0, 0, 0},
                                           LockCase{"dead", LockKind::Dead, 2, 2, 0},
                                           // 0 would name the caller's own process group.
                                           LockCase{"pid_zero", LockKind::PidZero, 2, 2, 0},
                                           LockCase{"empty", LockKind::Empty, -2, -2, -2},
                                           LockCase{"junk", LockKind::Junk, -2, -2, -2},
                                           LockCase{"short", LockKind::Short, -2, -2, -2}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(Lock, MissingDirectoryAndALinkInPlaceOfTheFile) {
    ScratchDir d;
    std::string none = d / "none";
    // All three calls answer -1 when the directory itself is missing.
    EXPECT_EQ(ddio_ProbeDirLock(none.c_str()), -1);
    EXPECT_EQ(ddio_LockDir(none.c_str()), -1);
    EXPECT_EQ(ddio_UnlockDir(none.c_str()), -1);
    // A link planted as ".lock" is neither followed nor written through.
    write_bytes(d / "target", "");
    fs::create_symlink(d / "target", d / ".lock");
    // The link gets a result of its own, and the target, still empty afterwards, shows that
    // nothing was written through it.
    EXPECT_EQ(ddio_LockDir(d.path.c_str()), -3);
    EXPECT_EQ(read_bytes(d / "target"), "");
}

// As a user without rights to the lock file (root gives up its rights over file modes first).
bool unreadable_lock_is_no_lock_file(const std::string &dir) {
    // Without this step root would read the file despite its mode. If the rights cannot be given
    // up, the result is false and the test fails instead of passing for the wrong reason.
    if (!GiveUpFileRights()) return false;
    return ddio_ProbeDirLock(dir.c_str()) == -2 && ddio_LockDir(dir.c_str()) == -2 &&
           fs::exists(dir + "/.lock");
}

TEST(Lock, AnUnreadableLockFile) {
    ScratchDir d;
    // The contents are a valid lock of process 1, so -2 can only come from failing to read them.
    write_bytes(d / ".lock", lock_bytes(1));
    chmod((d / ".lock").c_str(), 0);
    // mkdtemp makes the directory 0700. It is opened up so that the child can still look inside
    // after giving up its rights.
    chmod(d.path.c_str(), 0755);
    EXPECT_EXIT(std::exit(unreadable_lock_is_no_lock_file(d.path) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The full cycle in one process: taken (1), recognised as our own (3), released (1).
TEST(Lock, LockThenUnlock) {
    ScratchDir d;
    EXPECT_EQ(ddio_LockDir(d.path.c_str()), 1);
    EXPECT_EQ(ddio_ProbeDirLock(d.path.c_str()), 3);
    EXPECT_EQ(ddio_UnlockDir(d.path.c_str()), 1);
    EXPECT_FALSE(fs::exists(d / ".lock"));
}

} // namespace
