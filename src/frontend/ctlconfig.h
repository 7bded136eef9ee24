// Controller configuration and the names of control bindings.
#pragma once

// TODO: the binding names come with the front end.
void ctlconfig_LoadBindingNames();
// The index of a control function in the keyboard (table 0) or controller (1) binding list, -1 none; the
// text naming the binding at that index of that table, null when none.
// TODO: the binding tables come with controller configuration; until then nothing is bound.
int ctlconfig_FunctionSlot(int function, int table);
const char *ctlconfig_BindingText(int table, int slot);
