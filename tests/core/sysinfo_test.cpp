/*
 * Checks where the named single-instance lock puts its file. With XDG_RUNTIME_DIR set, it goes
 * there; without it, into a per-user directory under TMPDIR, made with mode 0700 and gone again
 * after the close. One test walks through both places and then a refusal, with the environment
 * pointed at a scratch root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysinfo.h"
#include "restore.h"

namespace {

namespace fs = std::filesystem;

// The single-instance lock never lands in the shared temporary directory itself, and leaves nothing there.
TEST(NamedMutex, LivesInAPrivatePlaceAndIsRemovedWhenClosed) {
    fs::path root = fs::temp_directory_path() / ("h3mutex" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    RestoreEnv keepRuntime("XDG_RUNTIME_DIR"), keepTmp("TMPDIR");
    setenv("TMPDIR", root.c_str(), 1);

    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    int h = sys_CreateNamedMutex("H3MainMutexName");
    ASSERT_GE(h, 0);
    EXPECT_TRUE(fs::exists(root / "run/H3MainMutexName.mutex"));
    // The same process may open the name twice, so both handles are closed before the directory is
    // checked for being empty.
    int again = sys_CreateNamedMutex("H3MainMutexName");
    EXPECT_GE(again, 0);
    sys_CloseNamedMutex(again);
    sys_CloseNamedMutex(h);
    EXPECT_TRUE(fs::is_empty(root / "run"));

    unsetenv("XDG_RUNTIME_DIR");
    fs::path perUser = root / ("halvorn3-" + std::to_string(getuid()));
    h = sys_CreateNamedMutex("H3MainMutexName");
    ASSERT_GE(h, 0);
    struct stat st;
    // lstat does not follow links, so a link in the directory's place would fail the mode check.
    ASSERT_EQ(lstat(perUser.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(perUser / "H3MainMutexName.mutex"));
    sys_CloseNamedMutex(h);
    EXPECT_FALSE(fs::exists(perUser));

    // A directory of that name that others may enter is not trusted with the lock.
    fs::create_directories(perUser);
    fs::permissions(perUser, fs::perms::owner_all | fs::perms::others_all, fs::perm_options::replace);
    EXPECT_EQ(sys_CreateNamedMutex("H3MainMutexName"), -1);
    EXPECT_FALSE(fs::exists(perUser / "H3MainMutexName.mutex"));

    fs::remove_all(root);
}

} // namespace
