/*
 * Runs the open and save dialog and the path handling beneath it. The dialog keeps a current
 * directory in canonical form; Refill stores it and lists its directories and matching files, and
 * an empty one stands for the drive list. Directory rows are told from file rows only by their "
 * [name]" shape. A modal loop turns each gadget's result into a move to another directory, a new
 * filter, an error box or a choice. The selection callback reaches the running dialog through the
 * Open pointer, which is set only while the dialog is up.
 */
#include "frontend/newui/newuifiledlg.h"

#include <cstdio>
#include <cstring>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/newui/newuiwindow.h"
#include "graphics/renderer/renderer.h"

namespace {

// A bounded copy, always ended; a longer text is cut.
void Copy(char *out, size_t size, const char *text) {
    if (size == 0) return;
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

// "dir/name", without doubling the separator after "/".
bool Join(char *out, int size, const char *dir, const char *name) {
    // "/" and "a" give "/a"; "/a" and "b" give "/a/b".
    size_t n = std::strlen(dir);
    const char *sep = n > 0 && dir[n - 1] == '/' ? "" : "/";
    int written = std::snprintf(out, static_cast<size_t>(size), "%s%s%s", dir, sep, name);
    // snprintf returns the length the full text would need, so a cut path is reported as false.
    return written >= 0 && written < size;
}

void AddDirEntry(newuiArtList *list, const char *name) {
    // The extra bytes hold the space and the two brackets around the name.
    char entry[DDIO_MAX_PATH + 4];
    std::snprintf(entry, sizeof entry, " [%s]", name);
    list->InsertText(entry);
}

// The canonical form of a "/" path: empty and "." parts dropped, ".." taking back the part before it (never
// above the root).
bool Canonical(const char *path, char *out, int size) {
    // The parts point into the given path instead of being copied, so out must be a different
    // buffer.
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
            // "/a/./b//../c" keeps a, skips the dot, takes b and drops it again at "..", then
            // takes c, giving "/a/c".
            if (count > 0) count--;
            continue;
        }
        if (count == DDIO_MAX_PATH) return false;
        parts[count] = start;
        lengths[count++] = length;
    }
    int at = 0;
    auto put = [&](const char *text, size_t length) {
        // The comparison leaves one byte for the ending zero.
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
    // The root, an empty path and one that cannot be made canonical all lead to the empty string,
    // which FillList shows as the drive list.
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
    // When the only slash is the leading one it has to stay: the parent of "/home" is "/", while
    // that of "/home/user" is "/home".
    if (last == clean)
        last[1] = 0;
    else
        *last = 0;
    return std::snprintf(out, static_cast<size_t>(size), "%s", clean) < size;
}

bool newui_FileDialogEnter(const char *directory, const char *name, char *out, int size) {
    if (size <= 0 || !name) return false;
    char joined[DDIO_MAX_PATH * 2];
    // From the drive list the name is the whole path, so its entry "/" leads to the root.
    if (!directory || !directory[0])
        Copy(joined, sizeof joined, name);
    else if (!Join(joined, sizeof joined, directory, name))
        return false;
    // Canonical resolves a ".." in the name, so stepping up this way stops at the root.
    return Canonical(joined, out, size);
}

bool newui_IsDirEntry(const char *entry) {
    if (!entry) return false;
    size_t n = std::strlen(entry);
    // Must match what AddDirEntry writes; three characters is the shortest form, with nothing
    // between the brackets.
    return n >= 3 && entry[0] == ' ' && entry[1] == '[' && entry[n - 1] == ']';
}

bool newui_DirEntryName(const char *entry, char *name, int size) {
    if (!newui_IsDirEntry(entry) || size <= 0) return false;
    // Three characters are marks: " [docs]" has 7, so 4 are copied from offset 2, giving "docs".
    int length = static_cast<int>(std::strlen(entry)) - 3;
    if (length >= size) length = size - 1;
    std::memcpy(name, entry + 2, static_cast<size_t>(length));
    name[length] = 0;
    return true;
}

namespace {

newuiDialog *BusyNote = nullptr;
void FillList(newuiArtList *list, const char *directory, const char *wildcards);

} // namespace

void newui_BusyPopup(bool on) {
    // A note already up is removed first, so turning it on twice replaces it and turning it off
    // twice does nothing.
    if (BusyNote) {
        BusyNote->Withdraw();
        BusyNote->Dispose();
        delete BusyNote;
        BusyNote = nullptr;
    }
    if (!on || !newui_CanAsk()) return;
    BusyNote = new newuiDialog;
    BusyNote->Build(0, 0, 256, 128, 0);
    BusyNote->PageSheet()->PutLabel(loc_StringById(662), 45, 25);
    BusyNote->Display();
    // Listing runs no frames of its own, so the sheet is made live and one frame is drawn and
    // flipped here to make the note visible.
    BusyNote->PageSheet()->BuildLive();
    newui_StepFrame();
    renderer_Flip();
}

bool newui_BusyPopupShown() {
    return BusyNote != nullptr;
}

void newui_FileDialogList(newuiArtList *list, const char *directory, const char *wildcards) {
    newui_BusyPopup(true);
    FillList(list, directory, wildcards);
    newui_BusyPopup(false);
}

namespace {

void FillList(newuiArtList *list, const char *directory, const char *wildcards) {
    list->ClearTexts();
    if (!directory || !directory[0]) {
        AddDirEntry(list, "/");
        return;
    }
    if (!ddio_DirExists(directory)) {
        // The busy note has to go before the message box opens; the later call in
        // newui_FileDialogList then finds nothing to remove.
        newui_BusyPopup(false);
        newui_ShowMessage(loc_StringById(134), loc_StringById(332), MSGBOX_OK);
        return;
    }
    char pattern[DDIO_MAX_PATH], name[DDIO_MAX_PATH], full[DDIO_MAX_PATH];
    if (Join(pattern, sizeof pattern, directory, "*")) {
        // Directories are inserted in a first pass and files in a second. "." and ".." are left
        // out, as the dialog has a button of its own for the parent.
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
        // Empty patterns, as between two semicolons, and ones too long for the buffer are skipped,
        // and the rest still run.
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

} // namespace

// The dialog -----------------------------------------------------------------------------------------------
namespace {

// A choice or a start directory is copied out with this limit, so the caller's path buffer must
// hold 261 bytes.
constexpr int PathBytes = 261;
constexpr int DirBytes = 260;
// These ids come back from the modal loop as results, so they must differ from each other and from
// the UIID values.
enum : int { ID_LIST = 25, ID_PARENT = 26, ID_WILDCARDS = 27, ID_PATH = 28 };

// The directory of the last chosen file, tried on the next opening when the caller's path is not a
// usable directory.
char Remembered[DirBytes];

// What the list's selection callback reaches while the dialog is up.
struct OpenDialog {
    newuiSheet *sheet;
    newuiArtList *list;
    char *pathField;
    char *current;
    char *selected;
};
// Points at a local of newui_FileDialog, so it must be null again before that function returns.
OpenDialog *Open = nullptr;

void ShowInPath(const char *directory, const char *name) {
    char joined[DDIO_MAX_PATH * 2];
    if (name && *name)
        Join(joined, sizeof joined, directory, name);
    else
        Copy(joined, sizeof joined, directory);
    Copy(Open->pathField, DirBytes, joined);
}

void Refill(const char *directory, const char *wildcards) {
    // Working through a local copy lets callers pass Open->current itself, as the wildcard case
    // does. A path that cannot be made canonical leaves an empty one, and so the drive list.
    char clean[DirBytes];
    if (!directory[0] || !Canonical(directory, clean, sizeof clean)) clean[0] = 0;
    Copy(Open->current, DirBytes, clean);
    newui_FileDialogList(Open->list, Open->current, wildcards);
}

void EnterDirEntry(const char *entry, const char *wildcards) {
    char name[DirBytes], next[DirBytes];
    if (!newui_DirEntryName(entry, name, sizeof name)) return;
    Open->selected[0] = 0;
    // When the new path does not fit, the list and the current directory stay as they were.
    if (!newui_FileDialogEnter(Open->current, name, next, sizeof next)) return;
    Refill(next, wildcards);
    ShowInPath(Open->current, nullptr);
}

bool Exists(const char *path) {
    // A directory does not count as an existing file here.
    return cfile_Exists(path) != 0 && !ddio_DirExists(path);
}

} // namespace

void newui_FileDialogSelect(int) {
    if (!Open) return;
    char entry[DirBytes];
    // Picking a directory row leaves the path field alone; a file name is joined to the current
    // directory and shown there.
    if (!Open->list->CopyChosenText(entry, sizeof entry) || newui_IsDirEntry(entry)) return;
    Copy(Open->selected, 256, entry);
    ShowInPath(Open->current, Open->selected);
    // The field's storage has changed under the live gadget, so the sheet must pass the new text
    // on to the screen.
    Open->sheet->PushToLive();
}

bool newui_FileDialog(bool saveMode, char *path, const char *title, const char *wildcards, int flags) {
    if (!path || !title || !wildcards || !newui_CanAsk()) return false;
    char wild[257], current[DirBytes] = {}, selected[256] = {}, cwd[DirBytes] = {};
    Copy(wild, sizeof wild, wildcards);
    // Saved because ddio_ChangeDir is used below to test whether a directory can be entered; the
    // old one is restored afterwards.
    ddio_CurrentDir(cwd, sizeof cwd);
    // Callers hand engine paths, joined with backslashes; the dialog walks and shows the system's form.
    char given[PathBytes], start[PathBytes];
    // The start is the caller's path if it can be entered, then the remembered directory, then the
    // base directory, in system form where the conversion works.
    if (path[0] && ddio_SystemPath(given, sizeof given, path) && ddio_ChangeDir(given))
        Copy(start, sizeof start, given);
    else if (Remembered[0] && ddio_ChangeDir(Remembered))
        Copy(start, sizeof start, Remembered);
    else if (!ddio_SystemPath(start, sizeof start, BaseDirectory))
        Copy(start, sizeof start, BaseDirectory);
    if (cwd[0]) ddio_ChangeDir(cwd);
    // The path is written before anything is chosen, so after a cancel its text is no answer; only
    // the return value tells.
    Copy(path, PathBytes, start);

    newuiFramedWindow window;
    window.Build(title, 0, 0, 384, 288, 0);
    newuiSheet *sheet = window.PageSheet();
    sheet->PutLabel(nullptr, 10, 0);
    newuiArtList *list = sheet->PutList(268, 100, ID_LIST, 0);
    sheet->PutLabel(nullptr, 10, 145);
    char *pathField = sheet->PutEntry("", 260, 300, ID_PATH);
    char *wildField = sheet->PutEntry("", 256, 150, ID_WILDCARDS);
    sheet->PutWideButton(loc_StringById(329), ID_PARENT);
    sheet->PutLabel(nullptr, 200, 160, 1);
    sheet->PutButton(loc_StringById(saveMode ? 369 : 370), UIID_OK);
    sheet->PutButton(loc_StringById(4), UIID_CANCEL);
    sheet->SetInitialFocus(ID_LIST);
    list->SetSelectCallback(newui_FileDialogSelect);

    OpenDialog open{sheet, list, pathField, current, selected};
    // Must be set before Refill, which works on the dialog through this pointer.
    Open = &open;
    Refill(path, wild);
    Copy(pathField, DirBytes, current);
    Copy(wildField, 256, wild);

    window.Display();
    bool chosen = false, done = false;
    auto choose = [&](const char *file) {
        char dir[DirBytes], name[DirBytes], ext[DirBytes];
        // The directory part is split off the chosen file and remembered; a cancelled dialog
        // leaves the remembered one unchanged.
        Copy(path, PathBytes, file);
        ddio_SplitFullPath(path, dir, name, ext);
        Copy(Remembered, sizeof Remembered, dir);
        chosen = done = true;
    };
    // Bit 1 of the flags demands an existing file; without it a new name is accepted, in save mode
    // or not.
    auto mustExistFails = [&](const char *file) { return (flags & 1) && !Exists(file); };
    while (!done) {
        // RunModal returns for each gadget that gives a result, and the window stays up until a
        // case sets done.
        int result = window.RunModal();
        char entry[DirBytes];
        switch (result) {
        case ID_LIST:
            if (!list->CopyChosenText(entry, sizeof entry) || !entry[0]) break;
            if (newui_IsDirEntry(entry)) {
                EnterDirEntry(entry, wild);
                break;
            }
            Copy(selected, sizeof selected, entry);
            ShowInPath(current, selected);
            if (mustExistFails(pathField))
                newui_ShowMessage(loc_StringById(134), loc_StringById(330), MSGBOX_OK);
            else
                choose(pathField);
            break;
        case ID_PARENT: {
            char parent[DirBytes];
            selected[0] = 0;
            if (newui_FileDialogParent(current, parent, sizeof parent)) Refill(parent, wild);
            // Shown from the current directory, which Refill has just replaced with its canonical
            // form.
            ShowInPath(current, nullptr);
            break;
        }
        case ID_WILDCARDS:
            // The filter is copied out of the field, so it goes on applying to the directories
            // entered later.
            Copy(wild, sizeof wild, wildField);
            Refill(current, wild);
            break;
        case ID_PATH:
            if (!pathField[0]) break;
            if (ddio_DirExists(pathField)) {
                Copy(entry, sizeof entry, pathField);
                Refill(entry, wild);
            } else if (mustExistFails(pathField)) {
                newui_ShowMessage(loc_StringById(134), loc_StringById(331), MSGBOX_OK);
            } else {
                choose(pathField);
            }
            break;
        case UIID_OK:
            Copy(path, PathBytes, pathField);
            if (!path[0]) {
                newui_ShowMessage(loc_StringById(134), loc_StringById(330), MSGBOX_OK);
            } else if (ddio_DirExists(path)) {
                // OK on a directory does not choose it: a highlighted directory row is entered,
                // and otherwise the dialog simply stays up.
                if (list->CopyChosenText(entry, sizeof entry) && newui_IsDirEntry(entry))
                    EnterDirEntry(entry, wild);
            } else if (mustExistFails(path)) {
                newui_ShowMessage(loc_StringById(134), loc_StringById(331), MSGBOX_OK);
            } else {
                choose(pathField);
            }
            break;
        case UIID_CANCEL:
        case UIID_QUIT:
            done = true;
            break;
        default:
            break;
        }
    }
    // Cleared before the window goes, so a late selection callback returns at once instead of
    // reaching for the list and fields.
    Open = nullptr;
    window.Withdraw();
    window.Dispose();
    return chosen;
}

void newui_FileDialogForget() {
    Remembered[0] = 0;
}
