/*
 * Gives a caller the steps of a whole-file replacement, to be used in order: create, write, sync,
 * replace.
 */
#include "platform/atomicfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

bool plat_CreateFreshFile(const char *path) {
    // A leftover of the same name is ours: the program runs once per user.
    unlink(path);
    // O_EXCL makes this fail if the name reappears after the unlink.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool plat_SyncFile(const char *path) {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool plat_ReplaceFile(const char *from, const char *to) {
    if (rename(from, to) != 0) return false;
    std::string dir(to);
    size_t slash = dir.rfind('/');
    // "a/b" gives "a", "/b" gives "/", and a bare name gives ".".
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash ? slash : 1);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    // The rename has already happened, so a failed directory sync is not reported.
    return true;
}

void plat_RemoveFile(const char *path) {
    unlink(path);
}
