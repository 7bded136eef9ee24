#include "robots/inventory.h"

#include "core/trace.h"

void Inventory::RemoveByMode(int, int) {}
int Inventory::EntryCount() const {
    return entries;
}
bool Inventory::SelectedKey(int *type, int *id) const {
    *type = selected_type;
    *id = selected_id;
    return selected_type != 0;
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
