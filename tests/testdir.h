// A directory of the running test's own, for tests that build a data set on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// An empty place under the temporary directory, named by `prefix`, the process and the test, so tests that
// run at the same time never share one. The caller makes it and removes it.
inline std::filesystem::path TestDirectory(const std::string &prefix) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (prefix + std::to_string(getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    return dir;
}

// A new directory "<prefix>XXXXXX" under the temporary directory (mode 0700); empty when it cannot be made.
// The caller removes it.
inline std::string MakeScratchDir(const std::string &prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Takes away the rights that let root read and search past file modes, for a test of what an unprivileged
// user meets. The process stays root, so a private temporary directory (mode 0700, root's own) above the
// test's files stays reachable, as it would not be after a change to another user. In a child process
// only: the rights do not come back.
inline bool GiveUpFileRights() {
    if (geteuid() != 0) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return syscall(SYS_capset, &header, data) == 0;
}
