// The places where the ground calls up into the game. Each is a function of an upper folder that the
// game's start-up installs (game_InstallHooks); until it does, each does nothing or gives the answer
// written beside it, so the ground runs, and is tested, on its own.
#pragma once

struct GroundHooks {
    // The app shell: the window lost the foreground, or regained it; the game tears its devices down
    // and builds them again.
    void (*deactivate)();
    void (*activate)();
    // The app shell: the window was closed from outside, the player's own quit.
    void (*quit)();
    // The disc locator: ask the player to insert a disc; true for OK (none installed: Cancel).
    bool (*askForDisc)(const char *question);
    // The controller: a mouse axis read while mouse look may be on. True when mouse look decides what the
    // axis reads, left in *value (0 once the game turned the ship by it); false when mouse look is off and
    // the axis is scaled as any mouse axis is (none installed: mouse look is off).
    bool (*mouseLook)(int axis, float *value, bool invert);
};

extern GroundHooks Hooks;
