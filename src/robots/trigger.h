// The player's triggers: firing while held, charge and zoom weapons, and the firing-state flags.
#pragma once

struct Object;

// Ends everything of a trigger at once (weapon change, death, cinematics).
// TODO: the fire cycle, charge and zoom come with the trigger.
void weapon_ReleaseTrigger(Object *obj, int kind);
