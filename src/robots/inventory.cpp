#include "robots/inventory.h"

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
