#include "robots/weapon.h"

#include "core/trace.h"

// TODO: weapon selection comes with robots, weapons and items.
void weapon_SelectByKey(int) { trace_Record("weapon_SelectByKey"); }
