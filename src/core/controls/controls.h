// The game controls: the table of the 73 control functions with their default bindings, the one
// controller and its life cycle, bindings to and from the pilot, and the frame's reading into the
// player's control record, with the actions that are not movement (inventory, countermeasures, the
// converter, weapon selection, taunts, the automap).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/controls/controller.h"

class PilotProfile;

enum ControlFunctionId : int {
    ForwardThrustAxis = 0,
    ForwardThrustKey = 1,
    ReverseThrustKey = 2,
    VerticalSlideAxis = 3,
    SlideUpKey = 4,
    SlideDownKey = 5,
    SideSlideAxis = 6,
    SlideRightKey = 7,
    SlideLeftKey = 8,
    PitchAxis = 9,
    PitchPositiveKey = 10,
    PitchNegativeKey = 11,
    BankAxis = 12,
    BankNegativeKey = 13,
    BankPositiveKey = 14,
    HeadingAxis = 15,
    HeadingPositiveKey = 16,
    HeadingNegativeKey = 17,
    FirePrimaryButton = 18,
    FirePrimaryKey = 19,
    SpareKeyFunction = 20,
    FireSecondaryButton = 21,
    FireSecondaryKey = 22,
    SlideModeKey = 23,
    SlideModeButton = 24,
    FlareKey = 25,
    FlareButton = 26,
    SlideUpHat = 27,
    SlideDownHat = 28,
    SlideLeftHat = 29,
    SlideRightHat = 30,
    AfterburnerKey = 31,
    AfterburnerButton = 32,
    ForwardThrustButton = 33,
    ReverseThrustButton = 34,
    BankModeKey = 35,
    BankModeButton = 36,
    HeadingNegativeButton = 37,
    HeadingPositiveButton = 38,
    PitchNegativeButton = 39,
    PitchPositiveButton = 40,
    BankPositiveButton = 41,
    BankNegativeButton = 42,
    AutomapKey = 43,
    InventoryPreviousKey = 44,
    InventoryNextKey = 45,
    UseInventoryKey = 46,
    CountermeasurePreviousKey = 47,
    CountermeasureNextKey = 48,
    UseCountermeasureKey = 49,
    HeadlightKey = 50,
    HeadlightButton = 51,
    AutomapButton = 52,
    InventoryPreviousButton = 53,
    InventoryNextButton = 54,
    UseInventoryButton = 55,
    CountermeasurePreviousButton = 56,
    CountermeasureNextButton = 57,
    UseCountermeasureButton = 58,
    NextPrimaryKey = 59,
    NextPrimaryButton = 60,
    NextSecondaryKey = 61,
    NextSecondaryButton = 62,
    RearViewKey = 63,
    RearViewButton = 64,
    Taunt1Key = 65,
    Taunt1Button = 66,
    Taunt2Key = 67,
    Taunt2Button = 68,
    Taunt3Key = 69,
    Taunt3Button = 70,
    Taunt4Key = 71,
    Taunt4Button = 72,
};

constexpr int NUM_CONTROL_FUNCTIONS = 73;
extern const ControlFunctionDef ControlFunctionDefs[NUM_CONTROL_FUNCTIONS];

// Seconds a held movement key takes to reach full deflection; 0 turns the ramp off.
extern float KeyRampTime;

// The player's control record for one frame; other subsystems rely on its layout.
struct PlayerControls {
    float pitch;                                                   // -0.75..0.75
    float heading, bank;                                           // -1..1
    float vertical_slide, side_slide, forward_thrust, afterburner; // -1..1
    uint8_t slide_mode, bank_mode;
    int primary_fire_count;
    uint8_t primary_firing;
    float primary_held;
    int secondary_fire_count;
    uint8_t secondary_firing;
    float secondary_held;
    int flare_count;
    int rear_view_presses;
    uint8_t rear_view_held;
};
static_assert(offsetof(PlayerControls, pitch) == 0);
static_assert(offsetof(PlayerControls, heading) == 4);
static_assert(offsetof(PlayerControls, bank) == 8);
static_assert(offsetof(PlayerControls, vertical_slide) == 12);
static_assert(offsetof(PlayerControls, side_slide) == 16);
static_assert(offsetof(PlayerControls, forward_thrust) == 20);
static_assert(offsetof(PlayerControls, afterburner) == 24);
static_assert(offsetof(PlayerControls, slide_mode) == 28);
static_assert(offsetof(PlayerControls, bank_mode) == 29);
static_assert(offsetof(PlayerControls, primary_fire_count) == 32);
static_assert(offsetof(PlayerControls, primary_firing) == 36);
static_assert(offsetof(PlayerControls, primary_held) == 40);
static_assert(offsetof(PlayerControls, secondary_fire_count) == 44);
static_assert(offsetof(PlayerControls, secondary_firing) == 48);
static_assert(offsetof(PlayerControls, secondary_held) == 52);
static_assert(offsetof(PlayerControls, flare_count) == 56);
static_assert(offsetof(PlayerControls, rear_view_presses) == 60);
static_assert(offsetof(PlayerControls, rear_view_held) == 64);
static_assert(sizeof(PlayerControls) == 68);

// The one controller, null until created.
extern ControlMapper *Controller;
// Set while the controls are read (resumed, not suspended).
extern bool ControlsActive;

void controls_Create();
void controls_Destroy();
// After the pilot changed: a new controller with the pilot's devices and sensitivities.
void controls_Rebuild();
void controls_Suspend();
void controls_Resume();
void controls_Poll();
void controls_Read(PlayerControls *controls);
// Only the turning rates and thrusts, with none of the actions a full read performs (screens that fly a view
// of their own read this).
void controls_ReadAnalog(PlayerControls *controls);
// Null for the current pilot.
void controls_LoadFromPilot(PilotProfile *pilot = nullptr);
void controls_SaveToPilot(PilotProfile *pilot = nullptr);
void controls_ToggleHeadlight();
