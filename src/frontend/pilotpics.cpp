/*
 * Finds a pilot's face picture by name or by id and runs the dialog in which the player picks one.
 * pilotpics_Open mounts the archive, copies the index into Pics and walks it once to build the
 * lookup tables; until that has succeeded the lookups find nothing. Name searches start at the
 * first record with the right initial and walk forward, id searches halve a sorted table, and both
 * lead to a position that ReadRecord unpacks. The dialog lists the pictures filed under the
 * pilot's name, shows the selected one through the shared Picker state and stores its id in the
 * profile on OK.
 */
#include "frontend/pilotpics.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/errors/exithandlers.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"
#include "frontend/pilot.h"
#include "frontend/pilotprofile.h"
#include "graphics/bitmap/bitmain.h"

namespace {

// The index is small (at most 65,535 records of a few dozen bytes): it is read whole at opening and the
// lookups walk the copy, so none of them moves a file position.
struct Library {
    bool open = false;
    // Carried over when Pics is reset, so that pilotpics_Close is not registered as an exit
    // handler a second time.
    bool exitRegistered = false;
    int archive = 0;
    std::vector<uint8_t> index;
    std::vector<int32_t> positions;
    std::vector<uint16_t> ids;
    std::vector<uint16_t> order; // record numbers by id, largest first
    // Position of the first record for each initial: A to Z in slots 0 to 25, anything else in
    // slot 26, and -1 where no record has that initial.
    int32_t initials[27];
    char searchName[PILOTPICS_NAME_LENGTH + 1] = {};
    // Position of the record pilotpics_FindNext looks at next, or -1 when no search is running.
    // There is one search at a time, shared by all callers.
    int searchNext = -1;
} Pics;

struct Record {
    char name[PILOTPICS_NAME_LENGTH + 1];
    uint16_t id;
    std::string file;
    int next; // where the following record starts
};

// Reads the record at pos; false when it runs past the end.
bool ReadRecord(int pos, Record *r) {
    const std::vector<uint8_t> &b = Pics.index;
    const int size = int(b.size());
    if (pos < 0 || pos >= size) return false;
    int nameLength = b[size_t(pos)];
    // A name longer than the format allows keeps its first 19 characters.
    int kept = std::min(nameLength, PILOTPICS_NAME_LENGTH);
    int p = pos + 1;
    // The 3 bytes are the two of the id and the file name's length, so the reads up to fileLength
    // stay inside the index. A record with a 4-letter name and an 8-letter file takes 1 + 4 + 2 +
    // 1 + 8 = 16 bytes.
    if (p + nameLength + 3 > size) return false;
    std::memcpy(r->name, &b[size_t(p)], size_t(kept));
    r->name[kept] = 0;
    // Steps over the full stored name, cut characters included; stepping by the kept length would
    // misplace the id and everything after it.
    p += nameLength;
    r->id = uint16_t(b[size_t(p)] | (b[size_t(p) + 1] << 8));
    p += 2;
    int fileLength = b[size_t(p)];
    p += 1;
    if (p + fileLength > size) return false;
    r->file.assign(reinterpret_cast<const char *>(&b[size_t(p)]), size_t(fileLength));
    r->next = p + fileLength;
    return true;
}

int InitialSlot(const char *name) {
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold. An empty name lands in slot 26.
    int c = std::toupper(static_cast<unsigned char>(name[0]));
    return c >= 'A' && c <= 'Z' ? c - 'A' : 26;
}

// Fails on the first record that runs past the end, leaving the tables half built; pilotpics_Open
// then throws them away.
bool ReadIndex() {
    const std::vector<uint8_t> &b = Pics.index;
    Pics.positions.clear();
    Pics.ids.clear();
    Pics.order.clear();
    std::fill(std::begin(Pics.initials), std::end(Pics.initials), -1);
    if (b.size() < 4) return false;
    int32_t count =
        int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    // The smallest record takes 4 bytes: the count is bounded by the file's size too.
    if (count < 0 || count > PILOTPICS_MAX_COUNT || int64_t(count) * 4 > int64_t(b.size()) - 4) return false;
    Pics.positions.reserve(size_t(count));
    Pics.ids.reserve(size_t(count));
    int pos = 4;
    for (int i = 0; i < count; i++) {
        Record r;
        if (!ReadRecord(pos, &r)) return false;
        Pics.positions.push_back(pos);
        Pics.ids.push_back(r.id);
        int slot = InitialSlot(r.name);
        // Only the first record of an initial is noted, since pilotpics_FindName walks on from
        // there. That search needs the index sorted by name without regard to case.
        if (Pics.initials[slot] < 0) Pics.initials[slot] = pos;
        pos = r.next;
    }
    Pics.order.resize(size_t(count));
    for (int i = 0; i < count; i++)
        Pics.order[size_t(i)] = uint16_t(i);
    std::stable_sort(Pics.order.begin(), Pics.order.end(),
                     [](uint16_t a, uint16_t b) { return Pics.ids[a] > Pics.ids[b]; });
    return true;
}

bool LoadIndexBytes() {
    CFILE *file = cfile_OpenInArchive("PPics.idx", Pics.archive);
    if (!file) file = cfile_OpenFile("PPics.idx", "rb");
    if (!file) return false;
    bool ok = true;
    // The length and the read are both inside the try, so the file is closed below on failure too.
    // An empty file passes here and is refused by ReadIndex.
    try {
        Pics.index.resize(size_t(std::max(cfile_Length(file), 0)));
        if (!Pics.index.empty()) cfile_ReadBlock(Pics.index.data(), int(Pics.index.size()), file);
    } catch (cfile_error *) {
        ok = false;
    }
    cfile_CloseFile(file);
    return ok;
}

} // namespace

bool pilotpics_Open() {
    trace_Record("pilotpics_Open");
    if (Pics.open) return true;
    char path[DDIO_MAX_PATH];
    if (ddio_JoinPath(path, BaseDirectory, "PPics.Hog", nullptr) != 0) return false;
    Pics.archive = cfile_MountArchive(path);
    if (!Pics.archive) return false;
    if (!LoadIndexBytes() || !ReadIndex()) {
        cfile_UnmountArchive(Pics.archive);
        bool registered = Pics.exitRegistered;
        Pics = Library{};
        Pics.exitRegistered = registered;
        return false;
    }
    // Set only once the archive is mounted and the tables are complete, because the lookups take
    // it as proof of both.
    Pics.open = true;
    if (!Pics.exitRegistered) Pics.exitRegistered = exit_Register(pilotpics_Close);
    return true;
}

void pilotpics_Close() {
    if (Pics.open) cfile_UnmountArchive(Pics.archive);
    bool registered = Pics.exitRegistered;
    Pics = Library{};
    Pics.exitRegistered = registered;
}

bool pilotpics_IsOpen() {
    return Pics.open;
}

// Binary search over the descending order. With ids {10, 30, 20} the order is {1, 2, 0}; looking
// for 10 meets 20 first, moves low up to 2 and returns record 0.
int pilotpics_FindById(uint16_t id) {
    if (!Pics.open) return -1;
    // The order runs from the largest id down.
    int low = 0, high = int(Pics.order.size()) - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        uint16_t here = Pics.ids[Pics.order[size_t(mid)]];
        if (here == id) return Pics.order[size_t(mid)];
        if (here > id)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

int pilotpics_RecordById(uint16_t id) {
    int record = pilotpics_FindById(id);
    return record < 0 ? -1 : Pics.positions[size_t(record)];
}

int pilotpics_FindName(const char *name) {
    if (!Pics.open || !name || !name[0]) return -1;
    char wanted[PILOTPICS_NAME_LENGTH + 1];
    // Cuts the wanted name to the length ReadRecord keeps, so that an overlong name can still
    // match its stored form.
    std::snprintf(wanted, sizeof wanted, "%s", name);
    const int slot = InitialSlot(wanted);
    int pos = Pics.initials[slot];
    if (pos < 0) return -1;
    Record r;
    while (ReadRecord(pos, &r)) {
        int order = strcasecmp(r.name, wanted);
        if (order == 0) return pos;
        // The names ascend, so once a larger one turns up the wanted name cannot follow.
        if (order > 0) return -1;
        // After the Z names the walk may reach names without a letter in front. "1st" compares
        // below "Zoe", so the test above would not stop there.
        if (slot == 25 && InitialSlot(r.name) == 26) return -1;
        pos = r.next;
    }
    return -1;
}

int pilotpics_CountForName(const char *name) {
    int pos = pilotpics_FindName(name);
    if (pos < 0) return 0;
    int count = 0;
    Record first, r;
    ReadRecord(pos, &first);
    // Compares with the stored name rather than the argument, which may be longer than a record
    // can hold. Records of one name have to be adjacent to be counted.
    while (ReadRecord(pos, &r) && strcasecmp(r.name, first.name) == 0) {
        count++;
        pos = r.next;
    }
    return count;
}

bool pilotpics_FindFirst(const char *name, int *id) {
    pilotpics_EndFind();
    if (id) *id = -1;
    int pos = pilotpics_FindName(name);
    Record r;
    if (pos < 0 || !ReadRecord(pos, &r)) return false;
    // The record's own spelling is kept for pilotpics_FindNext, already cut to the stored length.
    std::snprintf(Pics.searchName, sizeof Pics.searchName, "%s", r.name);
    Pics.searchNext = r.next;
    if (id) *id = r.id;
    return true;
}

bool pilotpics_FindNext(int *id) {
    if (id) *id = -1;
    Record r;
    if (!Pics.open || Pics.searchNext < 0 || !ReadRecord(Pics.searchNext, &r) ||
        strcasecmp(r.name, Pics.searchName) != 0) {
        // Ends the search, so that further calls keep returning false.
        Pics.searchNext = -1;
        return false;
    }
    Pics.searchNext = r.next;
    if (id) *id = r.id;
    return true;
}

void pilotpics_EndFind() {
    Pics.searchName[0] = 0;
    Pics.searchNext = -1;
}

bool pilotpics_NameById(uint16_t id, char *out, int size) {
    Record r;
    if (!out || size <= 0 || !ReadRecord(pilotpics_RecordById(id), &r)) return false;
    std::snprintf(out, size_t(size), "%s", r.name);
    return true;
}

int pilotpics_LoadPicture(uint16_t id) {
    Record r;
    if (!ReadRecord(pilotpics_RecordById(id), &r)) return -1;
    // The file is a bare name, opened from the picture archive alone.
    if (r.file.empty() || r.file.find_first_of("/\\") != std::string::npos ||
        r.file.find("..") != std::string::npos)
        return 0;
    CFILE *file = cfile_OpenInArchive(r.file.c_str(), Pics.archive);
    if (!file) return 0;
    int handle = bitmap_LoadFromOpenFile(file, false, 0);
    cfile_CloseFile(file);
    return handle > 0 ? handle : 0;
}

namespace {
// The picture dialog while it runs: the list's ids, the shown entry and its bitmap (the blank one when no
// picture is shown).
struct PictureDialog {
    // Points into the local list of pilot_FacePictureDialog, so it is valid only while that
    // function runs.
    const std::vector<int> *ids = nullptr;
    newuiArtList *list = nullptr;
    UILabel *label = nullptr;
    BitmapHandle blank = 0, shown = 0;
    int entry = -1;
};
PictureDialog Picker;
} // namespace

PilotPictureList pilot_PictureEntries(const PilotProfile &pilot) {
    PilotPictureList list;
    list.texts.push_back(loc_StringById(71));
    list.ids.push_back(-1);
    char name[PILOT_NAME_LENGTH + 1];
    pilot.PilotName(name, sizeof name);
    std::vector<int> found;
    int id;
    for (bool more = pilotpics_FindFirst(name, &id); more; more = pilotpics_FindNext(&id))
        found.push_back(id);
    pilotpics_EndFind();
    int16_t current = -1;
    pilot.MediaFiles(nullptr, nullptr, nullptr, &current);
    for (size_t n = 0; n < found.size(); n++) {
        char text[64];
        // A single picture is listed under the plain name; several are numbered from 0, as in
        // "Anna0" and "Anna1".
        if (found.size() == 1)
            std::snprintf(text, sizeof text, "%s", name);
        else
            std::snprintf(text, sizeof text, "%s%d", name, int(n));
        text[25] = 0;
        list.texts.push_back(text);
        list.ids.push_back(found[n]);
        // The profile keeps the id in a signed 16-bit field, so id 40000 comes back as -25536;
        // comparing as unsigned makes the two equal. The first match wins, and the + 1 skips the
        // "no picture" entry.
        if (current != -1 && uint16_t(current) == uint16_t(found[n]) && list.selected == 0)
            list.selected = int(n) + 1;
    }
    return list;
}

void pilot_FacePictureDialog(PilotProfile *pilot) {
    if (!pilot) return;
    PilotPictureList list = pilot_PictureEntries(*pilot);
    // Only the "no picture" entry is there. The null arguments leave the pilot's logo and taunts
    // as they are.
    if (list.ids.size() <= 1) {
        int16_t none = -1;
        pilot->ChangeMedia(nullptr, nullptr, nullptr, &none);
        if (PilotBoxes.showMessage) PilotBoxes.showMessage(loc_StringById(134), loc_StringById(682), 1);
        return;
    }
    Picker = PictureDialog{};
    Picker.ids = &list.ids;
    Picker.blank = bitmap_Create(64, 64, 0);
    if (Picker.blank <= 0) {
        Picker = PictureDialog{};
        int16_t none = -1;
        pilot->ChangeMedia(nullptr, nullptr, nullptr, &none);
        if (PilotBoxes.showMessage) PilotBoxes.showMessage(loc_StringById(134), loc_StringById(683), 1);
        return;
    }
    if (uint16_t *pixels = bitmap_Pixels(Picker.blank)) std::fill(pixels, pixels + 64 * 64, uint16_t(0x8000));
    Picker.shown = Picker.blank;

    newuiFramedWindow window;
    window.Build(loc_StringById(684), 0, 0, 320, 256, 0);
    newuiSheet *sheet = window.PageSheet();
    newuiArtList *entries = sheet->PutList(150, 150, 10, UIF_LIST_UNSORTED);
    for (const std::string &text : list.texts)
        entries->InsertText(text.c_str());
    sheet->PutLabel(loc_StringById(686), 175, 0);
    sheet->PutLabel(nullptr, 215, 65);
    sheet->PutBitmap(Picker.blank);
    sheet->PutLabel(nullptr, 170, 145);
    sheet->PutButton(loc_StringById(3), UIID_OK);
    sheet->PutButton(loc_StringById(4), UIID_CANCEL);
    sheet->BuildLive();
    for (int i = 0; i < sheet->Count(); i++)
        if (sheet->Desc(i).kind == NEWUI_GK_BITMAP)
            Picker.label = dynamic_cast<UILabel *>(sheet->Desc(i).live);
    if (Picker.label) Picker.label->Place(Picker.label->X, Picker.label->Y, 64, 64);
    Picker.list = entries;
    entries->ChooseIndex(list.selected);
    Picker.entry = -1;
    // Called directly because the callback is not set yet. Picker.list must be set by now, and
    // entry -1 keeps this first call from being taken as a repeat.
    pilot_PictureSelect(list.selected);
    entries->SetSelectCallback(pilot_PictureSelect);
    window.Display();
    int result;
    do
        result = window.RunModal();
    while (result != UIID_OK && result != UIID_CANCEL && result != UIID_QUIT);
    // Read before the window and its list are disposed of.
    int chosen = entries->ChosenIndex();
    window.Withdraw();
    window.Dispose();
    if (result == UIID_OK) {
        // Entry 0 and an index out of range store -1. Larger ids wrap to negative values here,
        // which pilot_PictureEntries undoes when it compares. Cancel and quit skip this and leave
        // the profile alone.
        int16_t id = chosen > 0 && chosen < int(list.ids.size()) ? int16_t(list.ids[size_t(chosen)]) : -1;
        pilot->ChangeMedia(nullptr, nullptr, nullptr, &id);
    }
    // The shown handle may be the blank one itself, which must be released only once.
    if (Picker.shown != Picker.blank && Picker.shown > 0) bitmap_Release(Picker.shown);
    bitmap_Release(Picker.blank);
    Picker = PictureDialog{};
}

void pilot_PictureSelect(int index) {
    if (!Picker.list || index == Picker.entry) return;
    if (Picker.shown != Picker.blank && Picker.shown > 0) bitmap_Release(Picker.shown);
    Picker.shown = Picker.blank;
    // Entry 0 has no picture, so with three ids the valid picture entries are 1 and 2.
    int pictures = int(Picker.ids->size()) - 1;
    bool fallBack = index < 0 || index > pictures;
    if (index > 0 && !fallBack) {
        int handle = pilotpics_LoadPicture(uint16_t((*Picker.ids)[size_t(index)]));
        if (handle > 0)
            Picker.shown = handle;
        else
            fallBack = true;
    }
    // Has to be set before ChooseIndex below, or the call coming back from the list would not be
    // recognised as a repeat.
    Picker.entry = fallBack ? 0 : index;
    if (Picker.label) {
        UIImageItem item;
        item.SetBitmap(Picker.shown);
        item.StoreAlpha(255);
        Picker.label->ReplaceItem(&item);
    }
    // Choosing the entry again comes back here with it as the shown one and does nothing.
    Picker.list->ChooseIndex(Picker.entry);
}
