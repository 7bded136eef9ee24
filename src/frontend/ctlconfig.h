// Controller configuration: the menu of the keyboard and controller binding pages and the weapon order, the
// controller settings and key-ramp dialogs, and the names bindings are shown under.
#pragma once

#include <cstdint>

class BindingRow;
class newuiPanedMenu;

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

// One page of the controller menu: its option attached to the menu (with the bindings it can undo to), a
// spare step, its gadgets built and torn down as it is shown and left, and the results it acts on.
struct ControllerPage {
    void (*attach)();
    void (*spare)();
    void (*build)();
    void (*teardown)();
    void (*handle)(int result);
};
void ctlconfig_KeyboardPageAttach();
void ctlconfig_KeyboardPageBuild();
void ctlconfig_KeyboardPageTeardown();
void ctlconfig_KeyboardPageHandle(int result);
void ctlconfig_ControllerPageAttach();
void ctlconfig_ControllerPageBuild();
void ctlconfig_ControllerPageTeardown();
void ctlconfig_ControllerPageHandle(int result);
void ctlconfig_WeaponPageAttach();
void ctlconfig_WeaponPageBuild();
void ctlconfig_WeaponPageTeardown();
void ctlconfig_WeaponPageHandle(int result);
// The menu's change callback: the page left is torn down, the page shown built.
void ctlconfig_PageChanged(newuiPanedMenu *menu, int id, int16_t id16, void *user);
// Before each UI frame: a network game runs its frames, a game under way its sound and music.
void ctlconfig_FrameCallback();
// The frame a network game runs behind the menu: the game's own frame, or a stand-in of a test that counts
// them without a running level.
extern void (*ctlconfig_GameFrame)();

// Captures the input for the row's chosen column; true with what was taken (or the binding it had, when
// nothing was), false when the column cannot take a binding or a quit ended the wait.
bool ctlconfig_AskBinding(BindingRow *row, int *value, int *controller, int *kind, int *column);
// Gives the function's column the binding, taken away from every control of its page that had it.
void ctlconfig_ApplyBinding(int function, int value, int kind, int controller, int column);
// Clears the function's bound columns and sets their invert bits.
void ctlconfig_EditBindingDialog(int function);
// A weapon order entry's button text: the weapon's name, marked when the entry is skipped.
void ctlconfig_WeaponEntryText(int value, char *out, int size);
