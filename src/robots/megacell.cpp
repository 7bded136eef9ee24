/*
 * Keeps the megacell records in one fixed array, with taking, releasing and name lookup all going
 * through a single slot table built over that array and its count.
 */
#include "robots/megacell.h"

#include <cstring>

#include "core/mem/slottable.h"

MegacellInfo Megacells[MAX_MEGACELLS];
int Num_megacells = 0;

namespace {
constexpr SlotTable<MegacellInfo> MegacellSlots(Megacells, MAX_MEGACELLS, 0, &Num_megacells);
} // namespace

int megacell_TakeFreeSlot() {
    return MegacellSlots.Allocate([](MegacellInfo &m) {
        // Wipes whatever an earlier user left before the record is marked used.
        std::memset(&m, 0, sizeof m);
        m.used = 1;
        m.width = MAX_MEGACELL_WIDTH;
        m.height = MAX_MEGACELL_HEIGHT;
    });
}

void megacell_ReleaseSlot(int index) {
    MegacellSlots.Free(index);
}

int megacell_IndexOfName(const char *name) {
    return MegacellSlots.FindByName(name);
}
