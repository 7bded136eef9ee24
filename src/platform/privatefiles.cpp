/*
 * Creates per-process directories and the files in them, checks library files by their ELF header,
 * and clears out directories whose process has ended. The process id that plat_MakePrivateDir puts
 * into a name is what plat_RemoveLeftoverDirs later reads back to decide whether the owner still
 * runs, so both must keep the same name pattern. No state is held between calls; what links them
 * is on disk.
 */
#include "platform/privatefiles.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
#if defined(__x86_64__)
constexpr int OwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int OwnMachine = EM_AARCH64;
#else
// Matches no e_machine value, so plat_IsLoadableLibrary refuses every file on other processors.
constexpr int OwnMachine = -1;
#endif

bool ReadFully(int fd, void *out, size_t length) {
    auto *p = static_cast<unsigned char *>(out);
    while (length > 0) {
        ssize_t got = read(fd, p, length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

// Clears one level only: unlinkat without AT_REMOVEDIR leaves a subdirectory alone, and rmdir then
// fails and the directory stays. Once fdopendir succeeds, closedir also closes dirFd.
void RemoveDirWithFiles(const char *path) {
    int dirFd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (dirFd < 0) return;
    if (DIR *dir = fdopendir(dirFd)) {
        while (dirent *entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                unlinkat(dirFd, entry->d_name, 0);
        closedir(dir);
    } else {
        close(dirFd);
    }
    rmdir(path);
}
} // namespace

bool plat_MakePrivateDir(const char *base, const char *prefix, char *out, int size) {
    if (!base || !prefix || !out || size <= 0) return false;
    out[0] = 0;
    char pattern[4096];
    int n =
        std::snprintf(pattern, sizeof pattern, "%s/%s-%ld-XXXXXX", base, prefix, static_cast<long>(getpid()));
    // Checked before mkdtemp, which keeps the length the same, so no directory is made whose name
    // would not fit in out.
    if (n < 0 || n >= static_cast<int>(sizeof pattern) || n >= size) return false;
    mode_t old = umask(077);
    char *made = mkdtemp(pattern);
    umask(old);
    if (!made) return false;
    std::strcpy(out, made);
    return true;
}

void plat_RemoveLeftoverDirs(const char *base, const char *prefix) {
    if (!base || !prefix) return;
    DIR *dir = opendir(base);
    if (!dir) return;
    size_t prefixLength = std::strlen(prefix);
    uid_t me = getuid();
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        // With prefix "lib", the name "lib-1234-a1B2c3" passes and yields pid 1234;
        // "libx-1234-a1B2c3" is skipped because a dash must follow the prefix.
        if (std::strncmp(name, prefix, prefixLength) || name[prefixLength] != '-') continue;
        char *end = nullptr;
        long pid = std::strtol(name + prefixLength + 1, &end, 10);
        if (pid <= 0 || !end || *end != '-') continue;
        // Signal 0 sends nothing and just tests for the process. Only ESRCH proves it gone; EPERM,
        // for one, means it runs under another user, so the directory stays.
        if (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        char path[4096];
        if (std::snprintf(path, sizeof path, "%s/%s", base, name) >= static_cast<int>(sizeof path)) continue;
        struct stat info;
        if (lstat(path, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me) continue;
        RemoveDirWithFiles(path);
    }
    closedir(dir);
}

bool plat_RemoveDir(const char *path) {
    return path && rmdir(path) == 0;
}

bool plat_WritePrivateFile(const char *path, const void *data, size_t length) {
    if (!path || (!data && length)) return false;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const auto *p = static_cast<const unsigned char *>(data);
    size_t left = length;
    bool ok = true;
    while (left > 0) {
        ssize_t wrote = write(fd, p, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            ok = false;
            break;
        }
        p += wrote;
        left -= static_cast<size_t>(wrote);
    }
    // close can report a late write error, so its result counts as well.
    if (close(fd) != 0) ok = false;
    if (!ok) unlink(path);
    return ok;
}

bool plat_IsLoadableLibrary(const char *path, long length) {
    if (!path) return false;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    Elf64_Ehdr header;
    // Works on the opened descriptor, so size, owner and header all describe the same file. With a
    // length given, group and others must have no permission bits, which fits the 0600 that
    // plat_WritePrivateFile uses.
    bool ok =
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        (length < 0 || (info.st_size == length && info.st_uid == getuid() && (info.st_mode & 077) == 0)) &&
        ReadFully(fd, &header, sizeof header);
    close(fd);
    return ok && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
           header.e_type == ET_DYN && header.e_machine == OwnMachine;
}

bool plat_CanonicalPath(const char *path, char *out, size_t size) {
    if (!path || !out || size == 0) return false;
    char *resolved = realpath(path, nullptr);
    if (!resolved) return false;
    bool fits = std::strlen(resolved) < size;
    if (fits) std::strcpy(out, resolved);
    std::free(resolved);
    return fits;
}
