#include "robots/megacell.h"

#include <cstring>
#include <strings.h>

MegacellInfo Megacells[MAX_MEGACELLS];
int Num_megacells = 0;

int megacell_TakeFreeSlot() {
    for (int i = 0; i < MAX_MEGACELLS; i++) {
        MegacellInfo &m = Megacells[i];
        if (m.used) continue;
        std::memset(&m, 0, sizeof m);
        m.used = 1;
        m.width = MAX_MEGACELL_WIDTH;
        m.height = MAX_MEGACELL_HEIGHT;
        Num_megacells++;
        return i;
    }
    return -1;
}

void megacell_ReleaseSlot(int index) {
    if (index < 0 || index >= MAX_MEGACELLS || !Megacells[index].used) return;
    Megacells[index].used = 0;
    Megacells[index].name[0] = 0;
    Num_megacells--;
}

int megacell_IndexOfName(const char *name) {
    for (int i = 0; i < MAX_MEGACELLS; i++)
        if (Megacells[i].used && strcasecmp(Megacells[i].name, name) == 0) return i;
    return -1;
}
