// The three small views.
#pragma once

constexpr int NUM_SMALL_VIEWS = 3;

// Small-view flag: the view looks backwards.
constexpr int SVF_REAR_VIEW = 4;

// Opens a view on an object in slot 0 to 2; the label keeps 19 characters.
void smallview_Create(int slot, int objHandle, int flags, float zoom, float time, int value,
                      const char *label);
void smallview_Close(int slot);
// The object handle a slot shows, -1 when the slot is closed.
int smallview_GetObject(int slot);
// Whether an open view shows the object.
bool smallview_ShowsObject(int objHandle);
void smallview_DrawAll();
void smallview_ResetAll();
