#include "robots/inventory.h"

#include "core/cfile/cfile.h"
#include "core/trace.h"

void Inventory::RemoveByMode(int, int mode) {
    if (mode != 0) return;
    item_count = 0;
    entries = 0;
}
bool Inventory::AddEntry(int type, int id) {
    for (int i = 0; i < item_count; i++)
        if (items[i].type == type && items[i].id == id) {
            items[i].count++;
            return true;
        }
    if (item_count >= MAX_ENTRIES) return false;
    items[item_count++] = {type, id, 1};
    entries = item_count;
    return true;
}
bool Inventory::RemoveEntry(int type, int id) {
    for (int i = 0; i < item_count; i++)
        if (items[i].type == type && items[i].id == id) {
            if (--items[i].count <= 0) {
                items[i] = items[--item_count];
                entries = item_count;
            }
            return true;
        }
    return false;
}
bool Inventory::HasEntry(int type, int id) const {
    return AmountOf(type, id) > 0;
}
int Inventory::AmountOf(int type, int id) const {
    for (int i = 0; i < item_count && i < MAX_ENTRIES; i++)
        if (items[i].type == type && items[i].id == id) return items[i].count;
    return 0;
}
bool Inventory::Entry(int index, int *type, int *id, int *count, int *flags) const {
    if (index < 0 || index >= item_count || index >= MAX_ENTRIES) return false;
    *type = items[index].type;
    *id = items[index].id;
    *count = items[index].count;
    *flags = items[index].flags;
    return true;
}
int Inventory::EntryCount() const {
    return entries;
}
bool Inventory::SelectedKey(int *type, int *id) const {
    *type = selected_type;
    *id = selected_id;
    return selected_type != 0;
}
int Inventory::ListEntries(InventoryListEntry *out, int n, int *selected) const {
    int count = item_count < MAX_ENTRIES ? item_count : MAX_ENTRIES;
    if (selected) *selected = -1;
    for (int i = 0; i < count && i < n; i++) {
        out[i] = InventoryListEntry{items[i].usable, items[i].name ? items[i].name : "", items[i].count};
        if (selected && selected_name && items[i].type == selected_type && items[i].id == selected_id)
            *selected = i;
    }
    return count;
}
const char *Inventory::SelectedName() const {
    return selected_name;
}

void inventory_CycleItem(int direction) {
    trace_Record(direction ? "inventory_CycleItem(1)" : "inventory_CycleItem(0)");
}
void inventory_CycleCountermeasure(int direction) {
    trace_Record(direction ? "inventory_CycleCountermeasure(1)" : "inventory_CycleCountermeasure(0)");
}
bool inventory_UseSelectedItem() {
    trace_Record("inventory_UseSelectedItem");
    return true;
}
bool inventory_UseSelectedCountermeasure() {
    trace_Record("inventory_UseSelectedCountermeasure");
    return true;
}

void inventory_RemoveObjectFromAll(int) {
    trace_Record("inventory_RemoveObjectFromAll");
}

// TODO: descriptions, icons, names, carried objects and flags come with the inventory proper; the stand-in
// writes its kinds and counts in the full record.
namespace {
constexpr int RECORD_MIN_BYTES = 6 * 4 + 3 + 4;
constexpr int STRING_MAX = 511;

void SkipString(CFILE *file) {
    for (int n = 0;; n++) {
        int c = cfile_ReadInt8(file);
        if (c == 0 || n >= STRING_MAX) {
            // Longer texts are cut at the reader's buffer; what follows is read past.
            while (c != 0)
                c = cfile_ReadInt8(file);
            return;
        }
    }
}
} // namespace

int Inventory::Write(CFILE *file) const {
    int start = cfile_Position(file);
    int selected = 0;
    cfile_WriteInt32(file, item_count);
    for (int i = 0; i < item_count; i++) {
        const Item &it = items[i];
        const int32_t values[6] = {it.type, it.type, it.id, it.id, 0, it.count};
        for (int32_t v : values)
            cfile_WriteInt32(file, v);
        for (int s = 0; s < 3; s++)
            cfile_WriteInt8(file, 0);
        cfile_WriteInt32(file, 0);
        if (it.type == selected_type && it.id == selected_id) selected = i;
    }
    cfile_WriteInt32(file, selected);
    return cfile_Position(file) - start;
}

int Inventory::Read(CFILE *file) {
    int start = cfile_Position(file);
    RemoveByMode(0, 0);
    int count = cfile_ReadInt32(file);
    int left = cfile_Length(file) - cfile_Position(file);
    if (count < 0 || count > MAX_ENTRIES || count > left / RECORD_MIN_BYTES) return -1;
    for (int i = 0; i < count; i++) {
        int32_t v[6];
        for (int32_t &x : v)
            x = cfile_ReadInt32(file);
        for (int s = 0; s < 3; s++)
            SkipString(file);
        cfile_ReadInt32(file);
        if (v[5] < 1) continue;
        items[item_count++] = {v[1], v[3], v[5]};
    }
    entries = item_count;
    int selected = cfile_ReadInt32(file);
    selected_type = selected_id = 0;
    if (selected >= 0 && selected < item_count) {
        selected_type = items[selected].type;
        selected_id = items[selected].id;
    }
    return cfile_Position(file) - start;
}
