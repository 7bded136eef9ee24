/*
 * Lets callers name files with backslashes and in any letter case on a POSIX file system, and adds
 * directory searches, volume lookup and per-directory lock files. Paths bound for the disk pass
 * through ddio_SystemPath, which climbs to the nearest parent that exists as spelled and then
 * matches the names below it against cached directory listings. The cache, the open search, the
 * volume sources and the last volume root are globals without locking, so calls that use them must
 * not overlap between threads. A search runs from ddio_ListFirst through ddio_ListNext to
 * ddio_ListEnd, one at a time.
 */
#include "core/ddio/winfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysinfo.h"
#include "core/mem/mem.h"
#include "core/ddio/timer.h"
#include "core/errors/error.h"
#include "platform/volumes.h"

namespace {

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(const char *s) {
    std::string r(s);
    for (char &c : r)
        c = lower(c);
    return r;
}

// Copies nothing unless the text and its terminator both fit: 259 characters go into 260 bytes,
// 260 do not. On failure out is left as it was.
bool copy_bounded(char *out, size_t size, const char *text) {
    size_t n = std::strlen(text);
    if (n >= size) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// Engine form of a system path: backslashes.
void to_engine_separators(char *s) {
    for (; *s; s++)
        if (*s == '/') *s = '\\';
}

// Cached directory listings -------------------------------------------------------------------------------

struct Listing {
    bool used = false;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    // The directory changed so shortly before it was listed that a later change could keep the same
    // modification time: such a listing is read again on every use.
    bool racy = false;
    // The order lets find_in_listing search by halves and puts names that differ only in case next
    // to each other.
    std::vector<std::pair<std::string, std::string>> names; // (lowered, as on disk), sorted
};

constexpr int LISTING_SLOTS = 32;
Listing Listings[LISTING_SLOTS];
int NextListingSlot = 0;

bool same_time(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Filesystems keep times at coarse granularity; two seconds cover every common one.
bool changed_recently(const timespec &mtime) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - mtime.tv_sec < 2;
}

// Returns the cached listing of the directory described by st, reading it again when its
// modification time has moved or the listing is racy. The pointer stays good only until a later
// call refills that slot. Null means the directory could not be opened for reading.
const Listing *listing_of(const char *dir, const struct stat &st) {
    Listing *slot = nullptr;
    for (Listing &l : Listings)
        if (l.used && l.dev == st.st_dev && l.ino == st.st_ino) {
            if (!l.racy && same_time(l.mtime, st.st_mtim)) return &l;
            slot = &l;
            break;
        }
    if (!slot) {
        slot = &Listings[NextListingSlot];
        NextListingSlot = (NextListingSlot + 1) % LISTING_SLOTS;
    }
    // Marked unused before the read: if opendir fails, the emptied slot must not pass for a
    // directory without files.
    slot->used = false;
    slot->names.clear();
    DIR *d = opendir(dir);
    if (!d) return nullptr;
    while (dirent *e = readdir(d))
        slot->names.emplace_back(lowered(e->d_name), e->d_name);
    closedir(d);
    std::sort(slot->names.begin(), slot->names.end());
    slot->used = true;
    slot->dev = st.st_dev;
    slot->ino = st.st_ino;
    // This status was taken before the directory was read, so a change made in between shows as a
    // different time at the next lookup or falls under racy.
    slot->mtime = st.st_mtim;
    slot->racy = changed_recently(st.st_mtim);
    return slot;
}

// The on-disk name in the listing that stands for leaf, or null.
const char *find_in_listing(const Listing &l, const char *leaf) {
    std::string key = lowered(leaf);
    // The empty second text sorts before every disk name, so the search lands on the first entry
    // with this key.
    auto it = std::lower_bound(l.names.begin(), l.names.end(), std::make_pair(key, std::string()));
    const char *first = nullptr;
    for (; it != l.names.end() && it->first == key; ++it) {
        // With README and Readme on disk, asking for Readme returns that exact entry, while readme
        // returns README, which comes first in byte order.
        if (it->second == leaf) return it->second.c_str();
        if (!first) first = it->second.c_str();
    }
    return first;
}

bool resolve_dir(char *path, struct stat *st);

// Gives the last component of path (slash form) the case it has on disk, after resolving its parent.
// Lengths never change: names differ only in the case of A-Z. Returns false only when the parent's
// listing shows that the name does not exist.
bool resolve(char *path) {
    // Works from the end of the path towards its start: for data/Maps/a.mn3 the text is cut at the
    // last slash, data/Maps is settled in place through resolve_dir, and a.mn3 is then looked up
    // in it. The slash is put back before returning.
    char *slash = std::strrchr(path, '/');
    const char *parent;
    char *leaf;
    struct stat st {};
    bool ok;
    if (!slash) {
        parent = ".";
        leaf = path;
        ok = stat(parent, &st) == 0;
    } else if (slash == path) {
        parent = "/";
        leaf = path + 1;
        ok = stat(parent, &st) == 0;
    } else {
        *slash = 0;
        ok = resolve_dir(path, &st);
        parent = path;
        leaf = slash + 1;
    }
    bool mayExist = true;
    bool plain = *leaf && std::strcmp(leaf, ".") != 0 && std::strcmp(leaf, "..") != 0;
    if (!ok) {
        mayExist = false;
    } else if (plain && S_ISDIR(st.st_mode)) {
        // A directory that may be entered but not read gives no listing; the name then stays as
        // given and mayExist stays true, leaving the answer to the system call.
        if (const Listing *l = listing_of(parent, st)) {
            const char *n = find_in_listing(*l, leaf);
            if (n) std::memcpy(leaf, n, std::strlen(n));
            mayExist = n != nullptr;
        }
    }
    if (slash && slash != path) *slash = '/';
    return mayExist;
}

// Resolves path as a directory; true (with its status in st) when it exists.
bool resolve_dir(char *path, struct stat *st) {
    // A directory that exists as spelled ends the recursion here, without reading a listing.
    if (stat(path, st) == 0) return S_ISDIR(st->st_mode);
    resolve(path);
    return stat(path, st) == 0 && S_ISDIR(st->st_mode);
}

bool sys_path(char *out, size_t size, const char *path) {
    return ddio_SystemPath(out, size, path);
}

// A directory opened for use with the *at calls; -1 when it cannot be entered.
int open_dir(const char *directory) {
    char sys[DDIO_MAX_PATH];
    if (!sys_path(sys, sizeof sys, directory[0] ? directory : ".")) return -1;
    // O_PATH gives a handle that needs no read permission on the directory; the access test below
    // checks that it can be entered. The caller closes the descriptor.
    int fd = open(sys, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (faccessat(fd, ".", X_OK, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Listing state -----------------------------------------------------------------------------------------
DIR *ListDir = nullptr;
char ListPattern[DDIO_MAX_PATH];

// Drives ------------------------------------------------------------------------------------------------
std::string MountTable = "/proc/self/mountinfo";
std::string LabelDirectory = "/dev/disk/by-label";
std::string BlockDirectory = "/sys/class/block";
char VolumeDriveText[DDIO_MAX_PATH];

// Lock files ---------------------------------------------------------------------------------------------
void make_writable(int dirfd) {
    // Adds the owner's write permission to a regular .lock file that lacks it, keeping its other
    // mode bits: 0444 becomes 0644. Failure is ignored.
    struct stat st {};
    if (fstatat(dirfd, ".lock", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        !(st.st_mode & S_IWUSR))
        fchmodat(dirfd, ".lock", (st.st_mode & 07777) | S_IWUSR, 0);
}

enum LockRead { LOCK_NONE, LOCK_UNREADABLE, LOCK_BAD, LOCK_OK };

// Reads ".lock" in the directory; pid receives the owner on LOCK_OK.
LockRead read_lock(int dirfd, uint32_t *pid) {
    // O_NOFOLLOW makes the open fail on a symbolic link, which therefore reads as LOCK_NONE; the
    // exclusive create in ddio_LockDir then refuses the same name with -3.
    int fd = openat(dirfd, ".lock", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? LOCK_UNREADABLE : LOCK_NONE;
    unsigned char b[8];
    size_t got = 0;
    // A read may deliver fewer bytes than asked or be interrupted, so it repeats until all eight
    // are in; end of file or an error leaves got short, which reads as LOCK_BAD.
    while (got < sizeof b) {
        ssize_t n = read(fd, b + got, sizeof b - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // A file that begins with "LOCK" but lacks its process id names no process: not a lock file.
    if (got < sizeof b || std::memcmp(b, "LOCK", 4) != 0) return LOCK_BAD;
    *pid = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    return LOCK_OK;
}

} // namespace

bool ddio_SystemPath(char *out, size_t size, const char *path, bool *mayExist) {
    if (mayExist) *mayExist = false;
    if (!out || size == 0) return false;
    if (!path || !copy_bounded(out, size, path)) {
        out[0] = 0;
        return false;
    }
    for (char *p = out; *p; p++)
        if (*p == '\\') *p = '/';
    // Drop trailing separators for the lookup, then give them back.
    size_t len = std::strlen(out);
    size_t end = len;
    while (end > 1 && out[end - 1] == '/')
        end--;
    char saved = out[end];
    out[end] = 0;
    // A missing name is no failure: the path keeps the spelling given, which is what creating a
    // new file needs, and only mayExist tells the difference.
    bool found = resolve(out);
    out[end] = saved;
    if (mayExist) *mayExist = found;
    return true;
}

// Directories and files ------------------------------------------------------------------------------------

bool ddio_MakeDir(const char *path) {
    char sys[DDIO_MAX_PATH];
    return sys_path(sys, sizeof sys, path) && mkdir(sys, 0755) == 0;
}

int ddio_CurrentDir(char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || !copy_bounded(buffer, static_cast<size_t>(size), cwd)) {
        buffer[0] = 0;
        return 0;
    }
    to_engine_separators(buffer);
    return static_cast<int>(std::strlen(buffer));
}

bool ddio_ChangeDir(const char *path) {
    char sys[DDIO_MAX_PATH];
    return sys_path(sys, sizeof sys, path) && chdir(sys) == 0;
}

bool ddio_DirExists(const char *path) {
    char sys[DDIO_MAX_PATH];
    struct stat st {};
    return sys_path(sys, sizeof sys, path) && stat(sys, &st) == 0 && S_ISDIR(st.st_mode) &&
           access(sys, X_OK) == 0;
}

bool ddio_FullDirPath(char *out, const char *path) {
    char sys[DDIO_MAX_PATH];
    if (!sys_path(sys, sizeof sys, path[0] ? path : ".")) return false;
    struct stat st {};
    if (stat(sys, &st) != 0 || !S_ISDIR(st.st_mode) || access(sys, X_OK) != 0) return false;
    char *full = realpath(sys, nullptr);
    if (!full) return false;
    bool ok = std::strlen(full) < DDIO_MAX_PATH;
    if (ok) {
        std::strcpy(out, full);
        to_engine_separators(out);
    }
    std::free(full);
    return ok;
}

bool ddio_RemoveFile(const char *path) {
    char sys[DDIO_MAX_PATH];
    return sys_path(sys, sizeof sys, path) && unlink(sys) == 0;
}

int ddio_FileLength(FILE *stream) {
    struct stat st {};
    if (!stream || fstat(fileno(stream), &st) != 0) return -1;
    // Sizes beyond the int range report 2147483647, so that value means at least that many bytes.
    return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int>(st.st_size);
}

bool ddio_StatDiffers(const char *first, const char *second) {
    char a[DDIO_MAX_PATH], b[DDIO_MAX_PATH];
    struct stat sa {
    }, sb{};
    if (!sys_path(a, sizeof a, first) || !sys_path(b, sizeof b, second) || stat(a, &sa) != 0 ||
        stat(b, &sb) != 0)
        return true;
    return sa.st_size != sb.st_size || !same_time(sa.st_mtim, sb.st_mtim);
}

void ddio_CopyTimes(const char *destination, const char *source) {
    char dst[DDIO_MAX_PATH], src[DDIO_MAX_PATH];
    if (!sys_path(dst, sizeof dst, destination) || !sys_path(src, sizeof src, source)) return;
    // The caller is blocked for the half second between tries, and a second failure goes
    // unreported.
    for (int attempt = 0; attempt < 2; attempt++) {
        struct stat st {};
        if (stat(src, &st) == 0 && access(dst, F_OK) == 0) {
            // Linux keeps no creation time; access and modification times are what can be copied.
            timespec times[2] = {st.st_atim, st.st_mtim};
            if (utimensat(AT_FDCWD, dst, times, 0) == 0) return;
        }
        if (attempt == 0) timer_SleepMs(500);
    }
}

bool ddio_TempFileName(const char *directory, const char *prefix, char *out) {
    char full[DDIO_MAX_PATH];
    // The full path fixes the directory in the returned name, which still holds after a later
    // change of working directory.
    if (!ddio_FullDirPath(full, directory)) return false;
    char sys[DDIO_MAX_PATH];
    if (!sys_path(sys, sizeof sys, full)) return false;
    static unsigned counter = 0;
    if (counter == 0) counter = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
    for (int attempt = 0; attempt < 0x10000; attempt++) {
        unsigned unique = (counter++ & 0xFFFF);
        if (unique == 0) continue;
        char name[32];
        // Prefix save and number 42 give sav002A.tmp.
        std::snprintf(name, sizeof name, "%.3s%04X.tmp", prefix ? prefix : "", unique);
        char path[DDIO_MAX_PATH];
        if (text_FormatBounded(path, sizeof path, "%s/%s", sys, name) < 0) return false;
        // O_EXCL tests for the name and claims it in one step, so two processes cannot get the
        // same file. A taken name moves on to the next number; any other error gives up.
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        close(fd);
        if (ddio_JoinPath(out, full, name, nullptr) != 0) {
            unlink(path);
            return false;
        }
        return true;
    }
    return false;
}

// Path texts ---------------------------------------------------------------------------------------------

void ddio_SplitFullPath(const char *path, char *directory, char *name, char *extension) {
    if (!path) path = "";
    size_t len = std::strlen(path);
    // A drive prefix belongs to the directory even without a separator: C:a.mn3 splits into C:, a
    // and .mn3. Setting bit 0x20 folds upper case onto lower for the letter test.
    size_t drive =
        (len >= 2 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') ? 2 : 0;
    size_t dirEnd = drive;
    // The directory keeps its last separator: C:\maps\a.b.mn3 splits into C:\maps\, a.b and .mn3.
    for (size_t i = drive; i < len; i++)
        if (is_sep(path[i])) dirEnd = i + 1;
    size_t extStart = len;
    for (size_t i = len; i > dirEnd; i--)
        if (path[i - 1] == '.') {
            extStart = i - 1;
            break;
        }
    auto put = [](char *out, const char *from, size_t n) {
        if (!out) return;
        n = std::min(n, static_cast<size_t>(DDIO_MAX_PATH - 1));
        std::memcpy(out, from, n);
        out[n] = 0;
    };
    put(directory, path, dirEnd);
    put(name, path + dirEnd, extStart - dirEnd);
    put(extension, path + extStart, len - extStart);
}

int ddio_JoinPath(char *out, const char *base, const char *part, ...) {
    // Built aside and copied at the end, so out may be the same buffer as base or one of the
    // parts.
    char work[DDIO_MAX_PATH];
    size_t len = 0;
    auto append = [&](const char *text) {
        size_t n = std::strlen(text);
        if (len + n >= sizeof work) return false;
        std::memcpy(work + len, text, n);
        len += n;
        work[len] = 0;
        return true;
    };
    work[0] = 0;
    bool ok = append(base ? base : "");
    auto add_part = [&](const char *p) {
        if (len > 0 && !is_sep(work[len - 1])) ok = append("\\");
        if (ok) ok = append(p);
    };
    if (part) {
        add_part(part);
        va_list args;
        va_start(args, part);
        while (ok)
            if (const char *p = va_arg(args, const char *))
                add_part(p);
            else
                break;
        va_end(args);
    }
    if (!ok) {
        out[0] = 0;
        return -1;
    }
    std::memcpy(out, work, len + 1);
    return 0;
}

void ddio_CleanPath(char *out, const char *original) {
    size_t len = original ? std::strlen(original) : 0;
    if (len == 0 || len >= DDIO_MAX_PATH) {
        out[0] = 0;
        return;
    }
    // out may be the path itself.
    char path[DDIO_MAX_PATH];
    std::memcpy(path, original, len + 1);
    // Components are the texts ended by each separator; the path gets a final one if it lacks it.
    const char *start[DDIO_MAX_PATH];
    size_t size[DDIO_MAX_PATH];
    // kept works as the height of a stack: a name is pushed, .. pops one, and . does nothing.
    // C:\a\.\b\..\c ends as C:, a and c, which gives C:\a\c.
    int kept = 0;
    size_t from = 0;
    for (size_t i = 0; i <= len; i++) {
        if (i < len && !is_sep(path[i])) continue;
        if (i == len && from == len) break;
        size_t n = i - from;
        const char *c = path + from;
        if (n == 2 && c[0] == '.' && c[1] == '.') {
            // A .. with nothing left to remove is dropped: ..\a gives a.
            if (kept > 0) kept--;
        } else if (!(n == 1 && c[0] == '.')) {
            // An empty component is kept, which is how a leading separator survives: \a is an
            // empty text and then a.
            start[kept] = c;
            size[kept] = n;
            kept++;
        }
        from = i + 1;
    }
    size_t o = 0;
    for (int k = 0; k < kept; k++) {
        std::memcpy(out + o, start[k], size[k]);
        o += size[k];
        out[o++] = '\\';
    }
    if (o > 0) o--;
    out[o] = 0;
}

bool ddio_ParentPath(char *out, const char *path) {
    char joined[DDIO_MAX_PATH];
    // Appending .. and cleaning removes the last component: maps\a gives maps. The join goes to a
    // local buffer, so path and out may be the same.
    if (ddio_JoinPath(joined, path, "..", nullptr) != 0) return false;
    ddio_CleanPath(out, joined);
    return true;
}

void ddio_DriveOfPath(const char *path, char *out) {
    if (path && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') {
        out[0] = path[0];
        out[1] = ':';
        out[2] = 0;
    } else {
        out[0] = 0;
    }
}

// Listing ------------------------------------------------------------------------------------------------

bool ddio_ListFirst(const char *wildcard, char *name) {
    ddio_ListEnd();
    name[0] = 0;
    char dir[DDIO_MAX_PATH], base[DDIO_MAX_PATH], ext[DDIO_MAX_PATH];
    ddio_SplitFullPath(wildcard, dir, base, ext);
    if (text_FormatBounded(ListPattern, sizeof ListPattern, "%s%s", base, ext) < 0) return false;
    char sys[DDIO_MAX_PATH];
    if (!sys_path(sys, sizeof sys, dir[0] ? dir : ".")) return false;
    ListDir = opendir(sys);
    if (!ListDir) return false;
    return ddio_ListNext(name);
}

bool ddio_ListNext(char *name) {
    name[0] = 0;
    if (!ListDir) return false;
    // Entries come in the directory's own order, unsorted. Running out returns false but leaves
    // the directory open until ddio_ListEnd or the next ddio_ListFirst.
    while (dirent *e = readdir(ListDir)) {
        if (text_WildcardMatch(ListPattern, e->d_name, false, false)) {
            copy_bounded(name, DDIO_MAX_PATH, e->d_name);
            return true;
        }
    }
    return false;
}

void ddio_ListEnd() {
    if (ListDir) closedir(ListDir);
    ListDir = nullptr;
}

// Drives ---------------------------------------------------------------------------------------------------

void ddio_SetVolumeSources(const char *mountTable, const char *labelDirectory, const char *blockDirectory) {
    MountTable = mountTable ? mountTable : "/proc/self/mountinfo";
    LabelDirectory = labelDirectory ? labelDirectory : "/dev/disk/by-label";
    BlockDirectory = blockDirectory ? blockDirectory : "/sys/class/block";
}

int ddio_ListDrives(char **drives, int max) {
    if (max <= 0) return 0;
    int count = 0;
    for (const PlatVolume &v :
         plat_ReadVolumes(MountTable.c_str(), LabelDirectory.c_str(), BlockDirectory.c_str())) {
        if (count >= max) break;
        char *block = static_cast<char *>(mem_malloc(static_cast<int>(v.root.size() + 1)));
        std::memcpy(block, v.root.c_str(), v.root.size() + 1);
        drives[count++] = block;
    }
    return count;
}

const char *ddio_VolumeDrive(const char *volume) {
    VolumeDriveText[0] = 0;
    if (!volume) return nullptr;
    for (const PlatVolume &v :
         plat_ReadVolumes(MountTable.c_str(), LabelDirectory.c_str(), BlockDirectory.c_str())) {
        if (v.kind != PLAT_VOLUME_REMOVABLE || lowered(v.label.c_str()) != lowered(volume)) continue;
        // A root too long for a path is no place to read from.
        bool slash = !v.root.empty() && v.root.back() == '/';
        if (v.root.size() + (slash ? 0 : 1) >= sizeof VolumeDriveText) continue;
        // /media/disc becomes /media/disc/, while / stays as it is.
        std::snprintf(VolumeDriveText, sizeof VolumeDriveText, "%s%s", v.root.c_str(), slash ? "" : "/");
        return VolumeDriveText;
    }
    return nullptr;
}

// Lock files
// -------------------------------------------------------------------------------------------------

int ddio_ProbeDirLock(const char *directory) {
    int dirfd = open_dir(directory);
    if (dirfd < 0) return -1;
    make_writable(dirfd);
    uint32_t pid = 0;
    int result;
    switch (read_lock(dirfd, &pid)) {
    case LOCK_NONE:
        result = 1;
        break;
    case LOCK_UNREADABLE:
    case LOCK_BAD:
        result = -2;
        break;
    default:
        if (pid == static_cast<uint32_t>(getpid()))
            result = 3;
        else if (sys_ProcessRuns(pid))
            result = 0;
        else {
            // A lock left by a process that has ended is removed here, so merely asking can change
            // the directory. The answer is 2 whether or not the deletion succeeds.
            unlinkat(dirfd, ".lock", 0);
            result = 2;
        }
    }
    close(dirfd);
    return result;
}

int ddio_LockDir(const char *directory) {
    // Only 1 and 2 mean the way is free; 3 is returned as well, so a directory this process
    // already holds is not written again.
    int r = ddio_ProbeDirLock(directory);
    if (r != 1 && r != 2) return r;
    int dirfd = open_dir(directory);
    if (dirfd < 0) return -1;
    // Another process may create the file after the probe; O_EXCL then makes this open fail, and
    // the caller gets -3 instead of overwriting its lock.
    int fd = openat(dirfd, ".lock", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        close(dirfd);
        return -3;
    }
    uint32_t pid = static_cast<uint32_t>(getpid());
    // The process id is laid out lowest byte first on each machine, matching read_lock: 4660
    // (0x1234) is stored as 34 12 00 00.
    unsigned char b[8] = {'L',
                          'O',
                          'C',
                          'K',
                          static_cast<unsigned char>(pid),
                          static_cast<unsigned char>(pid >> 8),
                          static_cast<unsigned char>(pid >> 16),
                          static_cast<unsigned char>(pid >> 24)};
    bool ok = write(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
    // close comes first in the expression so that it runs even after a failed write; it can report
    // a write error of its own.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        // A partly written file would read as LOCK_BAD and block the directory for later callers,
        // so it is deleted.
        unlinkat(dirfd, ".lock", 0);
        r = -3;
    }
    close(dirfd);
    return r;
}

int ddio_UnlockDir(const char *directory) {
    int dirfd = open_dir(directory);
    if (dirfd < 0) return -1;
    make_writable(dirfd);
    uint32_t pid = 0;
    int result;
    switch (read_lock(dirfd, &pid)) {
    case LOCK_NONE:
    case LOCK_UNREADABLE:
        result = 1;
        break;
    case LOCK_BAD:
        result = -2;
        break;
    default:
        // A lock is deleted only when it carries this process's id; one with another id stays and
        // gives 0, whether or not that process still runs.
        if (pid != static_cast<uint32_t>(getpid()))
            result = 0;
        else
            result = unlinkat(dirfd, ".lock", 0) == 0 ? 1 : -3;
    }
    close(dirfd);
    return result;
}
