#include "view/smallview.h"

#include "core/trace.h"
#include "objects/object.h"

// TODO: drawing the views comes with the game view; this keeps only which object each slot shows.
namespace {
int Shown[NUM_SMALL_VIEWS] = {OBJECT_HANDLE_NONE, OBJECT_HANDLE_NONE, OBJECT_HANDLE_NONE};

bool ValidSlot(int slot) {
    return slot >= 0 && slot < NUM_SMALL_VIEWS;
}
} // namespace

void smallview_Create(int slot, int objHandle, int, float, float, int, const char *) {
    trace_Record("smallview_Create");
    if (ValidSlot(slot)) Shown[slot] = objHandle;
}

void smallview_Close(int slot) {
    trace_Record("smallview_Close");
    if (ValidSlot(slot)) Shown[slot] = OBJECT_HANDLE_NONE;
}

int smallview_GetObject(int slot) {
    return ValidSlot(slot) ? Shown[slot] : OBJECT_HANDLE_NONE;
}

bool smallview_ShowsObject(int objHandle) {
    for (int s : Shown)
        if (s != OBJECT_HANDLE_NONE && s == objHandle) return true;
    return false;
}

void smallview_DrawAll() {
    trace_Record("smallview_DrawAll");
}

void smallview_ResetAll() {
    trace_Record("smallview_ResetAll");
    for (int &s : Shown)
        s = OBJECT_HANDLE_NONE;
}
