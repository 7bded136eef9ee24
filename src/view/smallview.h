// The three small views: windows on the world from another object (a guided missile, a shot, the rear
// view, a script's camera), in a row at the bottom of the 3D view or on the cockpit's weapon monitors.
#pragma once

#include <cstdint>

constexpr int NUM_SMALL_VIEWS = 3;
constexpr int SMALLVIEW_LABEL_LENGTH = 20;

enum : int {
    SVF_TEMPORARY = 0x01, // covers a permanent view, which comes back when it closes
    SVF_BIGGER = 0x02,    // 1.25 × the size
    SVF_REAR_VIEW = 0x04,
    SVF_TIMED = 0x08, // set when a time is given
    SVF_CROSSHAIR = 0x10,
    SVF_STATIC = 0x20,
};

struct SmallView {
    int object; // the watched object's handle; -1 closed
    int flags;
    float time;
    float zoom;
    int gun_point; // -1: the object's own position and orientation
    char label[SMALLVIEW_LABEL_LENGTH];
};

// Opens view `view` (0 left, 1 centre, 2 right; others are 0) on an object; the index, -1 when the object
// does not exist. A zoom that is not a finite positive number is the default; a gun point the object's
// model does not have is its own position.
int smallview_Create(int view, int objHandle, int flags, float time, float zoom, int gunPoint,
                     const char *label);
void smallview_Close(int view);
void smallview_CloseIfTemporary(int view);
void smallview_ResetAll();
// The object handle a view shows, -1 when it is closed.
int smallview_GetObject(int view);
// Whether an open view shows the object.
bool smallview_ShowsObject(int objHandle);
void smallview_DrawAll();
// The view and its saved copy (tests).
const SmallView *smallview_Get(int view);
const SmallView *smallview_Saved(int view);
// The rectangle a view is drawn in with the cockpit closed: left, top, right, bottom in screen pixels.
void smallview_Rect(int view, bool bigger, int *left, int *top, int *right, int *bottom);
// Set while a view watches the local player's guided missile.
extern bool SmallViewGuided;
