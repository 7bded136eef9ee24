#include "frontend/newui/newuifiledlg.h"

#include <cstdio>
#include <cstring>

#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "frontend/newui.h"
#include "frontend/newui/newuigadgets.h"

namespace {

// "dir/name", without doubling the separator after "/".
bool Join(char *out, int size, const char *dir, const char *name) {
    size_t n = std::strlen(dir);
    const char *sep = n > 0 && dir[n - 1] == '/' ? "" : "/";
    int written = std::snprintf(out, static_cast<size_t>(size), "%s%s%s", dir, sep, name);
    return written >= 0 && written < size;
}

void AddDirEntry(newuiArtList *list, const char *name) {
    char entry[DDIO_MAX_PATH + 4];
    std::snprintf(entry, sizeof entry, " [%s]", name);
    list->InsertText(entry);
}

// The canonical form of a "/" path: empty and "." parts dropped, ".." taking back the part before it (never
// above the root).
bool Canonical(const char *path, char *out, int size) {
    const char *parts[DDIO_MAX_PATH];
    size_t lengths[DDIO_MAX_PATH];
    int count = 0;
    bool absolute = path[0] == '/';
    for (const char *p = path; *p;) {
        while (*p == '/')
            p++;
        const char *start = p;
        while (*p && *p != '/')
            p++;
        size_t length = static_cast<size_t>(p - start);
        if (length == 0 || (length == 1 && start[0] == '.')) continue;
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            if (count > 0) count--;
            continue;
        }
        if (count == DDIO_MAX_PATH) return false;
        parts[count] = start;
        lengths[count++] = length;
    }
    int at = 0;
    auto put = [&](const char *text, size_t length) {
        if (at + static_cast<int>(length) >= size) return false;
        std::memcpy(out + at, text, length);
        at += static_cast<int>(length);
        return true;
    };
    if (absolute && !put("/", 1)) return false;
    for (int i = 0; i < count; i++)
        if ((i > 0 && !put("/", 1)) || !put(parts[i], lengths[i])) return false;
    out[at] = 0;
    return true;
}

} // namespace

bool newui_FileDialogParent(const char *directory, char *out, int size) {
    if (size <= 0) return false;
    char clean[DDIO_MAX_PATH];
    if (!directory || !directory[0] || !Canonical(directory, clean, sizeof clean) ||
        !std::strcmp(clean, "/")) {
        out[0] = 0;
        return true;
    }
    char *last = std::strrchr(clean, '/');
    if (!last) {
        // A relative name alone: its parent is where it was taken from, the drive list.
        out[0] = 0;
        return true;
    }
    if (last == clean)
        last[1] = 0;
    else
        *last = 0;
    return std::snprintf(out, static_cast<size_t>(size), "%s", clean) < size;
}

bool newui_FileDialogEnter(const char *directory, const char *name, char *out, int size) {
    if (size <= 0 || !name) return false;
    char joined[DDIO_MAX_PATH * 2];
    if (!directory || !directory[0])
        std::snprintf(joined, sizeof joined, "%s", name);
    else if (!Join(joined, sizeof joined, directory, name))
        return false;
    return Canonical(joined, out, size);
}

bool newui_IsDirEntry(const char *entry) {
    if (!entry) return false;
    size_t n = std::strlen(entry);
    return n >= 3 && entry[0] == ' ' && entry[1] == '[' && entry[n - 1] == ']';
}

bool newui_DirEntryName(const char *entry, char *name, int size) {
    if (!newui_IsDirEntry(entry) || size <= 0) return false;
    int length = static_cast<int>(std::strlen(entry)) - 3;
    if (length >= size) length = size - 1;
    std::memcpy(name, entry + 2, static_cast<size_t>(length));
    name[length] = 0;
    return true;
}

void newui_FileDialogList(newuiArtList *list, const char *directory, const char *wildcards) {
    // TODO: the busy note comes with the dialog windows.
    list->ClearTexts();
    if (!directory || !directory[0]) {
        AddDirEntry(list, "/");
        return;
    }
    if (!ddio_DirExists(directory)) {
        newui_ShowMessage(loc_StringById(134), loc_StringById(332), MSGBOX_OK);
        return;
    }
    char pattern[DDIO_MAX_PATH], name[DDIO_MAX_PATH], full[DDIO_MAX_PATH];
    if (Join(pattern, sizeof pattern, directory, "*")) {
        for (bool more = ddio_ListFirst(pattern, name); more; more = ddio_ListNext(name)) {
            if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
            if (Join(full, sizeof full, directory, name) && ddio_DirExists(full)) AddDirEntry(list, name);
        }
        ddio_ListEnd();
    }
    // Each pattern of the list in turn; a final ";" is implied.
    const char *p = wildcards ? wildcards : "";
    while (*p) {
        const char *end = std::strchr(p, ';');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        char one[DDIO_MAX_PATH];
        if (length > 0 && length < sizeof one) {
            std::memcpy(one, p, length);
            one[length] = 0;
            if (Join(pattern, sizeof pattern, directory, one)) {
                for (bool more = ddio_ListFirst(pattern, name); more; more = ddio_ListNext(name))
                    if (Join(full, sizeof full, directory, name) && !ddio_DirExists(full))
                        list->InsertText(name);
                ddio_ListEnd();
            }
        }
        if (!end) break;
        p = end + 1;
    }
}
