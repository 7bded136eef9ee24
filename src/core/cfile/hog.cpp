/*
 * Mounts HOG2 archives and opens their members as CFILE streams. A mount checks the magic, the
 * header and the directory, then keeps the directory in memory as a node at the head of a linked
 * list, so searches meet the newest archive first. A node lends its one cached stream to an open
 * member; a member opened meanwhile gets a stream of its own, and hog_ReleaseStream takes streams
 * back on close. Members and the single shared name search refer to their archive by handle,
 * looked up again when needed.
 */
#include "core/cfile/hog.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"

namespace {

// The first 12 bytes hold the magic, the count and the first member's offset; the directory starts
// at byte 68.
constexpr int HOG_HEADER_SIZE = 68;
constexpr int HOG_ENTRY_SIZE = 48;
constexpr int HOG_NAME_SIZE = 36;

struct ArchiveEntry {
    char name[HOG_NAME_SIZE];
    // Not stored in the archive: read_directory sums it from the lengths of the members before.
    int offset;
    int length;
    uint32_t timestamp;
    uint32_t flags;
};

struct ArchiveNode {
    char path[DDIO_MAX_PATH];
    int count;
    ArchiveEntry *entries;
    ArchiveNode *next;
    int handle;
    FILE *cached; // null while a member holds it
};

ArchiveNode *Archives = nullptr;
int NextHandle = 1;
bool ExitHandlerRegistered = false;

struct FindState {
    bool active = false;
    int handle = 0;
    char pattern[256] = {};
    bool wildcard = false;
    int next = 0;
} Find;

// Built byte by byte, so the host's byte order does not matter: hex 10 02 00 00 gives 0x210, or
// 528.
uint32_t le32(const unsigned char *b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Closes only the cached stream; one lent to a member stays with that member until it is closed.
void free_node(ArchiveNode *node) {
    if (node->cached) std::fclose(node->cached);
    mem_free(node->entries);
    mem_free(node);
}

void free_all_archives() {
    while (ArchiveNode *n = Archives) {
        Archives = n->next;
        free_node(n);
    }
    Find.active = false;
}

ArchiveNode *find_node(int handle) {
    for (ArchiveNode *n = Archives; n; n = n->next)
        if (n->handle == handle) return n;
    return nullptr;
}

FILE *open_archive_stream(const char *path) {
    char sys[DDIO_MAX_PATH];
    if (!ddio_SystemPath(sys, sizeof sys, path)) return nullptr;
    return std::fopen(sys, "rb");
}

// A binary search, which relies on the directory being stored in hog_CompareNames order. In an
// empty archive hi starts at -1 and the result is -1.
int lookup(const ArchiveNode *node, const char *name) {
    int lo = 0, hi = node->count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = hog_CompareNames(name, node->entries[mid].name);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// Opens entry i of the archive on its cached stream, or on a new one when a member holds the cache.
// ok is false when the archive cannot be opened again.
CFILE *open_member(ArchiveNode *node, int i, bool *ok) {
    FILE *s = node->cached;
    if (s) {
        // Taken out of the node while a member uses it, since two members on one stream would
        // disturb each other's position.
        node->cached = nullptr;
    } else if (!(s = open_archive_stream(node->path))) {
        *ok = false;
        return nullptr;
    }
    const ArchiveEntry &e = node->entries[i];
    // The stream stands wherever its last user left it, so every open positions it anew.
    if (fseeko(s, e.offset, SEEK_SET) != 0) {
        // The cache is empty on both paths to this point, so the stream is kept there for the next
        // open.
        hog_ReleaseStream(node->handle, s);
        *ok = false;
        return nullptr;
    }
    CFILE *cf = static_cast<CFILE *>(mem_malloc(sizeof(CFILE)));
    // Borrowed from the directory, not copied: valid only while the archive stays mounted.
    cf->name = node->entries[i].name;
    cf->file = s;
    cf->lib_handle = node->handle;
    cf->size = e.length;
    cf->lib_offset = e.offset;
    cf->position = 0;
    cf->flags = 0;
    return cf;
}

// Null with ok untouched means there is no such name; null with ok false means the member is
// listed but its stream could not be opened or positioned.
CFILE *open_in_node(ArchiveNode *node, const char *name, bool *ok) {
    int i = lookup(node, name);
    return i < 0 ? nullptr : open_member(node, i, ok);
}

// Reads the directory; false when it is short, a name is not terminated within its field, or a member
// does not lie within the archive file.
bool read_directory(FILE *f, ArchiveNode *node, int64_t fileSize, int64_t firstOffset) {
    if (fseeko(f, HOG_HEADER_SIZE, SEEK_SET) != 0) return false;
    // Members lie end to end in directory order: a first offset of 164 and lengths 10 and 20 put
    // them at 164 and 174, and a third at 194. The sum has 64 bits, so it can be checked against
    // INT32_MAX before it is narrowed.
    int64_t offset = firstOffset;
    for (int i = 0; i < node->count; i++) {
        HogEntry e;
        if (!cfile_ReadArchiveEntry(f, &e)) return false;
        if (!std::memchr(e.name, 0, sizeof e.name) || e.length < 0 || offset < 0 ||
            offset + e.length > fileSize || offset + e.length > INT32_MAX)
            return false;
        ArchiveEntry &a = node->entries[i];
        std::memcpy(a.name, e.name, sizeof a.name);
        a.offset = static_cast<int>(offset);
        a.length = e.length;
        a.timestamp = e.timestamp;
        a.flags = e.flags;
        offset += e.length;
    }
    return true;
}

} // namespace

// Lowering, not raising, the case decides the order: '_' (95) comes before 'b' (98), so "a_b"
// sorts before "aBb", while a raised 'B' (66) would reverse them. A name sorts before its own
// extensions, as its zero byte is the smallest.
int hog_CompareNames(const char *a, const char *b) {
    for (;; a++, b++) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

// Expects the stream just past the 4-byte magic.
bool cfile_ReadArchiveHeader(FILE *stream, HogHeader *header) {
    unsigned char b[8];
    if (std::fread(b, 1, sizeof b, stream) != sizeof b) return false;
    header->count = static_cast<int32_t>(le32(b));
    header->first_offset = static_cast<int32_t>(le32(b + 4));
    return true;
}

bool cfile_ReadArchiveEntry(FILE *stream, HogEntry *entry) {
    unsigned char b[HOG_ENTRY_SIZE];
    // Takes no stream lock, so no other thread may use the stream meanwhile.
    if (fread_unlocked(b, 1, sizeof b, stream) != sizeof b) return false;
    std::memcpy(entry->name, b, sizeof entry->name);
    entry->flags = le32(b + 36);
    entry->length = static_cast<int32_t>(le32(b + 40));
    entry->timestamp = le32(b + 44);
    return true;
}

int cfile_MountArchive(const char *path) {
    // The length limit is what makes the later strcpy fit node->path.
    if (!path || std::strlen(path) >= DDIO_MAX_PATH) return 0;
    FILE *f = open_archive_stream(path);
    if (!f) return 0;
    char magic[4];
    struct stat st {};
    if (std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, "HOG2", 4) != 0 || fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return 0;
    }
    if (!ExitHandlerRegistered) {
        exit_Register(free_all_archives);
        ExitHandlerRegistered = true;
    }
    HogHeader header;
    // The count must fit the file: a directory claiming more entries than it has bytes for is refused
    // before anything is allocated for it.
    int64_t room = st.st_size >= HOG_HEADER_SIZE ? (st.st_size - HOG_HEADER_SIZE) / HOG_ENTRY_SIZE : -1;
    // A 164-byte file has room for (164 - 68) / 48 = 2 entries. Below 68 bytes room is -1, which
    // refuses even a count of 0.
    if (!cfile_ReadArchiveHeader(f, &header) || header.count < 0 || header.count > room ||
        static_cast<size_t>(header.count) > INT32_MAX / sizeof(ArchiveEntry)) {
        std::fclose(f);
        return 0;
    }
    ArchiveNode *node = static_cast<ArchiveNode *>(mem_malloc(sizeof(ArchiveNode)));
    std::strcpy(node->path, path);
    node->count = header.count;
    node->entries =
        static_cast<ArchiveEntry *>(mem_malloc(sizeof(ArchiveEntry) * static_cast<size_t>(header.count)));
    node->cached = nullptr;
    node->handle = 0;
    if (!read_directory(f, node, st.st_size, header.first_offset)) {
        std::fclose(f);
        mem_free(node->entries);
        mem_free(node);
        return 0;
    }
    // Linked and numbered only after the directory has been read, so a failed mount leaves the
    // list and NextHandle unchanged.
    node->next = Archives;
    Archives = node;
    node->handle = NextHandle++;
    node->cached = f;
    return node->handle;
}

void cfile_UnmountArchive(int handle) {
    // p addresses the link itself, so the first node is unlinked like any other.
    for (ArchiveNode **p = &Archives; *p; p = &(*p)->next)
        if ((*p)->handle == handle) {
            ArchiveNode *n = *p;
            *p = n->next;
            if (Find.active && Find.handle == handle) Find.active = false;
            free_node(n);
            return;
        }
}

CFILE *open_file_in_lib(const char *name) {
    for (ArchiveNode *n = Archives; n; n = n->next) {
        bool ok = true;
        CFILE *f = open_in_node(n, name, &ok);
        // A member that is listed but cannot be opened ends the search, so an older archive's file
        // of that name does not take its place.
        if (f || !ok) return f;
    }
    return nullptr;
}

CFILE *cfile_OpenInArchive(const char *name, int handle) {
    if (handle <= 0) return nullptr;
    ArchiveNode *n = find_node(handle);
    bool ok = true;
    return n ? open_in_node(n, name, &ok) : nullptr;
}

// After an unmount the handle finds no node, and the stream is closed here.
void hog_ReleaseStream(int handle, FILE *stream) {
    ArchiveNode *n = find_node(handle);
    if (n && !n->cached)
        n->cached = stream;
    else
        std::fclose(stream);
}

bool cfile_ArchiveFindFirst(int handle, const char *pattern, char *name) {
    cfile_ArchiveFindEnd();
    if (name) name[0] = 0;
    if (!pattern || !name || !find_node(handle)) return false;
    Find.active = true;
    Find.handle = handle;
    std::snprintf(Find.pattern, sizeof Find.pattern, "%s", pattern);
    Find.wildcard = text_HasWildcard(Find.pattern);
    Find.next = 0;
    return cfile_ArchiveFindNext(name);
}

bool cfile_ArchiveFindNext(char *name) {
    if (name) name[0] = 0;
    if (!Find.active || !name) return false;
    ArchiveNode *n = find_node(Find.handle);
    if (!n) return false;
    while (Find.next < n->count) {
        // The index advances before the test, so the next call resumes after this match.
        const char *member = n->entries[Find.next++].name;
        bool match = Find.wildcard ? text_WildcardMatch(Find.pattern, member, false, false)
                                   : hog_CompareNames(Find.pattern, member) == 0;
        if (match) {
            // Copies the whole field, so the caller's buffer needs 36 bytes even for a short name.
            std::memcpy(name, member, HOG_NAME_SIZE);
            return true;
        }
    }
    return false;
}

void cfile_ArchiveFindEnd() {
    Find.active = false;
}

bool cfile_IsInArchiveDir(const char *member, const char *archivePath) {
    if (!member || !archivePath) return false;
    for (ArchiveNode *n = Archives; n; n = n->next)
        if (hog_CompareNames(n->path, archivePath) == 0)
            if (CFILE *f = cfile_OpenInArchive(member, n->handle)) {
                cfile_CloseFile(f);
                return true;
            }
    return false;
}
