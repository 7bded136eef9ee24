// Controller configuration: the names bindings are shown under and the binding page lists.
#pragma once

// Key names by scan code (16-byte entries); the built-in English names until localised ones load.
extern char KeyNameTable[256][16];

// Puts the built-in names back, then, in any language but the default one, reads the localised key,
// mouse and joystick names from "bindkey.str", "bindmse.str" and "bindjoy.str"; a missing file
// changes nothing.
void ctlconfig_LoadBindingNames();
// The display text of one binding column: null when the column is empty (controller 255), an empty
// text for a kind outside 1..9, the key name for kind 4, else the controller's name for it.
const char *ctlconfig_BindingText(int kind, int controller, int value);
// The index of a control function in the keyboard page list (keyboard set) or the controller page
// list, -1 when it is not on that page.
int ctlconfig_FunctionSlot(int function, bool keyboard);

// The controller configuration menu's pages.
enum : int { CTLCONFIG_PAGE_KEYBOARD = 0, CTLCONFIG_PAGE_CONTROLLER = 1, CTLCONFIG_PAGE_WEAPONS = 2 };
// The menu on the page; returns when the player leaves, the pilot written.
void ctlconfig_ControllerMenu(int page);
// Sensitivities, the device switches, mouse look and force feedback; OK stores them.
void ctlconfig_SettingsDialog();
// The key-ramp value; OK stores it.
void ctlconfig_KeyRampDialog();
// The system's joystick panel, or the note that there is none.
void ctlconfig_JoystickPanel();
