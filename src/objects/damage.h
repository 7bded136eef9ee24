// Damage to objects and the view shake it causes.
#pragma once

// Shakes the viewer's orientation before drawing; the undo restores it afterwards.
void damage_ApplyShake();
void damage_UndoShake();
// The view-shake amount (0 at start); the vest record reads it.
extern float ViewShakeAmount;
