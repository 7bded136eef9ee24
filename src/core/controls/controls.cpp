/*
 * Turns raw input into the player's control record once a frame and holds the one controller that
 * all reading goes through. controls_Read polls the devices, then fills the record in three
 * passes: weapons, actions, flight. Each pass takes keys first, unless a HUD message is being
 * typed, and then buttons, hats and axes. Held movement keys go through ramp channels that keep
 * their state between frames, and the summed movement is clamped last. A new controller starts
 * suspended, so controls_Resume must run before anything is read; it also applies the current
 * pilot's devices and sensitivities again.
 */
#include "core/controls/controls.h"

#include <cstdlib>

#include "audio/sndlib/soundmanager.h"
#include "core/args.h"
#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/ddio/serial.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "frontend/pilot.h"
#include "core/localization.h"
#include "core/errors/error.h"
#include "core/trace.h"
#include "net/multi.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "robots/inventory.h"
#include "robots/weapon.h"
#include "view/hud.h"

// Element "none" is 0 (for a hat source, 0 is "up"); no default flags.
const ControlFunctionDef ControlFunctionDefs[NUM_CONTROL_FUNCTIONS] = {
    {ForwardThrustAxis, 1, {1, 1}, {0, 0}, {0, 0}},
    {ForwardThrustKey, 4, {4, 4}, {0x1E, 0}, {0, 0}},
    {ReverseThrustKey, 4, {4, 4}, {0x2C, 0}, {0, 0}},
    {ForwardThrustButton, 4, {3, 3}, {0, 0}, {0, 0}},
    {ReverseThrustButton, 4, {3, 3}, {0, 0}, {0, 0}},
    {VerticalSlideAxis, 1, {1, 1}, {6, 0}, {0, 0}},
    {SlideUpHat, 2, {2, 3}, {CTLHAT_UP, 0}, {0, 0}},
    {SlideUpKey, 4, {4, 4}, {0x4A, 0}, {0, 0}},
    {SlideDownHat, 2, {2, 3}, {CTLHAT_DOWN, 0}, {0, 0}},
    {SlideDownKey, 4, {4, 4}, {0x4E, 0}, {0, 0}},
    {SideSlideAxis, 1, {1, 1}, {5, 0}, {0, 0}},
    {SlideRightHat, 2, {2, 3}, {CTLHAT_RIGHT, 0}, {0, 0}},
    {SlideRightKey, 4, {4, 4}, {0x51, 0}, {0, 0}},
    {SlideLeftHat, 2, {2, 3}, {CTLHAT_LEFT, 0}, {0, 0}},
    {SlideLeftKey, 4, {4, 4}, {0x4F, 0}, {0, 0}},
    {PitchAxis, 1, {1, 5}, {2, 2}, {0, 0}},
    {PitchPositiveKey, 4, {4, 4}, {0xC8, 0x48}, {0, 0}},
    {PitchPositiveButton, 2, {3, 3}, {0, 0}, {0, 0}},
    {PitchNegativeKey, 4, {4, 4}, {0xD0, 0x50}, {0, 0}},
    {PitchNegativeButton, 2, {3, 3}, {0, 0}, {0, 0}},
    {BankAxis, 1, {1, 1}, {4, 0}, {0, 0}},
    {BankNegativeKey, 4, {4, 4}, {0x12, 0x49}, {0, 0}},
    {BankNegativeButton, 2, {3, 3}, {0, 0}, {0, 0}},
    {BankPositiveKey, 4, {4, 4}, {0x10, 0x47}, {0, 0}},
    {BankPositiveButton, 2, {3, 3}, {0, 0}, {0, 0}},
    {HeadingAxis, 1, {1, 5}, {1, 1}, {0, 0}},
    {HeadingPositiveKey, 4, {4, 4}, {0xCD, 0x4D}, {0, 0}},
    {HeadingPositiveButton, 2, {3, 3}, {0, 0}, {0, 0}},
    {HeadingNegativeKey, 4, {4, 4}, {0xCB, 0x4B}, {0, 0}},
    {HeadingNegativeButton, 2, {3, 3}, {0, 0}, {0, 0}},
    {FirePrimaryButton, 4, {3, 6}, {1, 1}, {0, 0}},
    {FirePrimaryKey, 4, {4, 4}, {0x1D, 0x9D}, {0, 0}},
    {SpareKeyFunction, 4, {4, 4}, {0, 0}, {0, 0}},
    {FireSecondaryButton, 4, {3, 6}, {2, 2}, {0, 0}},
    {FireSecondaryKey, 4, {4, 4}, {0x39, 0}, {0, 0}},
    {SlideModeButton, 4, {3, 3}, {0, 0}, {0, 0}},
    {SlideModeKey, 4, {4, 4}, {0x38, 0}, {0, 0}},
    {BankModeButton, 4, {3, 3}, {0, 0}, {0, 0}},
    {BankModeKey, 4, {4, 4}, {0, 0}, {0, 0}},
    {FlareButton, 4, {3, 6}, {3, 3}, {0, 0}},
    {FlareKey, 3, {4, 4}, {0x21, 0}, {0, 0}},
    {AfterburnerButton, 4, {3, 3}, {0, 0}, {0, 0}},
    {AfterburnerKey, 4, {4, 4}, {0x1F, 0}, {0, 0}},
    {AutomapKey, 3, {4, 4}, {0x0F, 0}, {0, 0}},
    {InventoryPreviousKey, 3, {4, 4}, {0x1A, 0}, {0, 0}},
    {InventoryNextKey, 3, {4, 4}, {0x1B, 0}, {0, 0}},
    {UseInventoryKey, 3, {4, 4}, {0x2B, 0}, {0, 0}},
    {CountermeasurePreviousKey, 3, {4, 4}, {0x27, 0}, {0, 0}},
    {CountermeasureNextKey, 3, {4, 4}, {0x28, 0}, {0, 0}},
    {UseCountermeasureKey, 3, {4, 4}, {0x1C, 0}, {0, 0}},
    {HeadlightKey, 3, {4, 4}, {0x23, 0}, {0, 0}},
    {HeadlightButton, 3, {3, 3}, {0, 0}, {0, 0}},
    {AutomapButton, 3, {3, 3}, {0, 0}, {0, 0}},
    {InventoryPreviousButton, 3, {3, 3}, {0, 0}, {0, 0}},
    {InventoryNextButton, 3, {3, 3}, {0, 0}, {0, 0}},
    {UseInventoryButton, 3, {3, 3}, {0, 0}, {0, 0}},
    {CountermeasurePreviousButton, 3, {3, 3}, {0, 0}, {0, 0}},
    {CountermeasureNextButton, 3, {3, 3}, {0, 0}, {0, 0}},
    {UseCountermeasureButton, 3, {3, 6}, {4, 4}, {0, 0}},
    {NextPrimaryKey, 3, {4, 4}, {0x33, 0}, {0, 0}},
    {NextPrimaryButton, 3, {3, 6}, {0, 5}, {0, 0}},
    {NextSecondaryKey, 3, {4, 4}, {0x34, 0}, {0, 0}},
    {NextSecondaryButton, 3, {3, 6}, {0, 6}, {0, 0}},
    {RearViewKey, 3, {4, 4}, {0x13, 0}, {0, 0}},
    {RearViewButton, 3, {3, 3}, {0, 0}, {0, 0}},
    {Taunt1Key, 3, {4, 4}, {0, 0}, {0, 0}},
    {Taunt1Button, 3, {3, 3}, {0, 0}, {0, 0}},
    {Taunt2Key, 3, {4, 4}, {0, 0}, {0, 0}},
    {Taunt2Button, 3, {3, 3}, {0, 0}, {0, 0}},
    {Taunt3Key, 3, {4, 4}, {0, 0}, {0, 0}},
    {Taunt3Button, 3, {3, 3}, {0, 0}, {0, 0}},
    {Taunt4Key, 3, {4, 4}, {0, 0}, {0, 0}},
    {Taunt4Button, 3, {3, 3}, {0, 0}, {0, 0}},
};

// controls_Create and controls_LoadFromPilot replace this with the pilot's own value.
float KeyRampTime = 0.5f;

// Owned here: controls_Destroy and controls_Rebuild delete it, so a copy of the pointer does not
// outlive either call.
ControlMapper *Controller = nullptr;
bool ControlsActive = false;

namespace {

// The level interrupt that opens the automap screen of the TelCom.
constexpr int REQUEST_AUTOMAP = 6;
constexpr int OBJECT_TYPE_GENERIC = 7;
constexpr int HEADLIGHT_TOGGLE_SOUND = 18;

bool Created = false;

// Keyboard movement is ramped per channel.
enum { RAMP_PITCH, RAMP_BANK, RAMP_HEADING, RAMP_SIDE, RAMP_VERTICAL, RAMP_THRUST, RAMP_CHANNELS };
// The accumulator is signed held time in seconds, kept within plus or minus KeyRampTime; previous
// is the last frame's input and serves to notice a change of direction.
struct RampChannel {
    float accumulator, previous;
};
// Both controls_Read and controls_ReadAnalog advance these channels.
RampChannel Ramp[RAMP_CHANNELS];

// The converter's object definition, looked up on first use after the controls are created.
int ConverterIndex = -2;

// Needs a controller, which the public functions check first. Count and time reads cover the span
// since the last read, so reading a function a second time in a frame does not give the same
// answer again.
float Read(int id, int kind = CTLREAD_OWN, int *flags = nullptr) {
    ControlValue v;
    Controller->ReadFunction(id, &v, kind);
    if (flags) *flags = v.flags;
    return v.value;
}
int Times(int id, int kind = CTLREAD_OWN) {
    return int(Read(id, kind));
}

// Held seconds over the frame's duration; a frame of no length (or none measured) adds nothing.
float PerFrame(float held) {
    // For example, a key held 0.01 s in a frame of 0.04 s gives 0.25.
    return FrameDuration > 0.0f ? held / FrameDuration : 0.0f;
}

// Not-a-number becomes 0, so one bad axis value cannot spread into the ship's movement.
float Clamp(float v, float limit) {
    // The negated test is true for values below the range and for not-a-number, which fails every
    // comparison; v != v then tells the two apart.
    if (!(v >= -limit)) return v != v ? 0.0f : -limit;
    return v > limit ? limit : v;
}

float RampDelta(int channel, float d) {
    const float r = KeyRampTime;
    if (r == 0.0f) return d;
    RampChannel &c = Ramp[channel];
    // Reversing mirrors the deflection already reached instead of unwinding it through zero: at
    // 0.3, an input of -0.1 first gives -0.3 and then -0.4, which is -0.8 with a ramp time of 0.5.
    if (d != 0.0f && c.previous != 0.0f && (d > 0.0f) != (c.previous > 0.0f)) c.accumulator = -c.accumulator;
    // Release, or two opposite keys held equally long, drops the deflection to zero at once; there
    // is no ramp down.
    if (d != 0.0f)
        c.accumulator += d;
    else
        c.accumulator = 0.0f;
    // Without this limit a long hold would push the result past 1.
    if (c.accumulator > r) c.accumulator = r;
    if (c.accumulator < -r) c.accumulator = -r;
    c.previous = d;
    return c.accumulator / r;
}

// The index is looked up once and kept; -2 means not looked up yet, and a negative index matches
// no item.
bool SelectionIsConverter() {
    if (ConverterIndex == -2) ConverterIndex = objinfo_IndexByName("Converter");
    int type = 0, id = 0;
    Players[LocalPlayer].inventory->SelectedKey(&type, &id);
    return ConverterIndex >= 0 && type == OBJECT_TYPE_GENERIC && id == ConverterIndex;
}

// With a single entry the cycle has nothing else to move to, so the item's name is shown as the
// answer to the key. Direction 0 is previous and 1 is next.
void CycleInventory(int direction) {
    const Inventory &inv = *Players[LocalPlayer].inventory;
    const char *name = inv.EntryCount() == 1 ? inv.SelectedName() : nullptr;
    char text[200];
    if (name) hud_AddMessage("%s", loc_Format(text, sizeof text, 242, name));
    inventory_CycleItem(direction);
}

void ApplyPilotDevices(const PilotProfile &pilot) {
    // Bit 0 of the flags enables the joysticks and bit 1 the mouse.
    Controller->EnableDevices(pilot.controlFlags & 1, pilot.controlFlags & 2);
}

// Axes count from 1 and the pilot's arrays from 0. Mouse axis 3 has no setting of its own and
// shares the one of axis 1.
void ApplyPilotSensitivities(const PilotProfile &pilot) {
    Controller->SetSensitivity(CTLSRC_MOUSEAXIS, 1, pilot.mouseSensitivity[0]);
    Controller->SetSensitivity(CTLSRC_MOUSEAXIS, 2, pilot.mouseSensitivity[1]);
    Controller->SetSensitivity(CTLSRC_MOUSEAXIS, 3, pilot.mouseSensitivity[0]);
    for (int axis = 1; axis <= 6; axis++)
        Controller->SetSensitivity(CTLSRC_JOYAXIS, axis, pilot.joystickSensitivity[axis - 1]);
}

void ApplyDeadZones() {
    const char *const options[2] = {"-deadzone0", "-deadzone1"};
    // The digit in the option is the joystick number, and the argument after it is the value.
    // Index 0 from args_Find counts as not given; text that is not a number reads as 0.
    for (int n = 0; n < 2; n++)
        if (int i = args_Find(options[n])) Controller->SetDeadZone(n, float(std::atof(args_Value(i + 1))));
}

ControlMapper *CreateMapper() {
    ControlMapper *mapper = ctl_CreateMapper(NUM_CONTROL_FUNCTIONS, ControlFunctionDefs);
    if (!mapper) err_Fatal("%s", loc_StringById(83));
    return mapper;
}

// Whether a source's element fits its kind; one that does not never reaches the controller.
bool ElementFits(int kind, int controller, int element) {
    // A source with no controller is unbound, so its element does not matter. This lets
    // CTL_NO_BINDING through, whose controllers are both 255 and elements both 0.
    if (kind == CTLSRC_KEY || controller == CTL_NO_CONTROLLER) return true;
    switch (kind) {
    case CTLSRC_JOYAXIS:
    case CTLSRC_MOUSEAXIS:
        // Axes and buttons count from 1, so element 0, the table's "none", fits them only when the
        // controller is 255.
        return element >= 1 && element <= 6;
    case CTLSRC_JOYBUTTON:
    case CTLSRC_MOUSEBUTTON:
        return element >= 1 && element <= CTL_BUTTONS;
    case CTLSRC_HAT0:
    case CTLSRC_HAT1:
    case CTLSRC_HAT2:
    case CTLSRC_HAT3:
        // Only the four exact direction codes fit; here 0 is a real direction, up.
        return element == CTLHAT_UP || element == CTLHAT_RIGHT || element == CTLHAT_DOWN ||
               element == CTLHAT_LEFT;
    default:
        return true;
    }
}

// Both sources must fit, or the whole record is refused. For example, 0xFF000003 is controller 0
// with element 3 for source 1, and controller 255, unbound, for source 2.
bool BindingFits(const PilotControlRecord &b) {
    if (b.id < 0 || b.id >= CTL_MAX_FUNCTIONS) return false;
    return ElementFits(b.source_kinds[0], int((b.binding >> 16) & 0xFF), int(b.binding & 0xFF)) &&
           ElementFits(b.source_kinds[1], int((b.binding >> 24) & 0xFF), int((b.binding >> 8) & 0xFF));
}

// Fields are cleared before the request check, so a pending request leaves no shot from the frame
// before in the record.
void ReadWeapons(PlayerControls *c) {
    c->primary_fire_count = 0;
    c->primary_firing = 0;
    c->primary_held = 0.0f;
    c->secondary_fire_count = 0;
    c->secondary_firing = 0;
    c->secondary_held = 0.0f;
    c->flare_count = 0;
    if (GameRequest != GAMEREQ_NONE) return;

    if (!HudMessageTyping) {
        // The fire keys are read as held time, so any hold reports a count of 1 each frame; the
        // buttons below report their real number of presses.
        if (float v = Read(FirePrimaryKey); v > 0.0f) {
            c->primary_firing = 1;
            c->primary_fire_count = 1;
            c->primary_held = v;
        }
        if (float v = Read(FireSecondaryKey); v > 0.0f) {
            c->secondary_firing = 1;
            c->secondary_fire_count = 1;
            c->secondary_held = v;
        }
        c->flare_count = Times(FlareKey);
        // A request made here also stops this frame's movement, because ReadFlight runs later and
        // tests GameRequest.
        if (Read(AutomapKey) != 0.0f) GameRequest = REQUEST_AUTOMAP;
        // One step for each press since the last read, so quick presses within a long frame are
        // not lost.
        for (int n = Times(NextPrimaryKey); n > 0; n--)
            weapon_SelectNextInOrder(0);
        for (int n = Times(NextSecondaryKey); n > 0; n--)
            weapon_SelectNextInOrder(1);
    }

    // Count and time are read separately because either alone must fire: a button held from an
    // earlier frame has time but no new press. When the button is active its values replace the
    // key's instead of adding to them.
    int count = Times(FirePrimaryButton, CTLREAD_COUNT);
    float held = Read(FirePrimaryButton, CTLREAD_TIME);
    if (count > 0 || held != 0.0f) {
        c->primary_firing = 1;
        c->primary_fire_count = count;
        c->primary_held = held;
    }
    count = Times(FireSecondaryButton, CTLREAD_COUNT);
    held = Read(FireSecondaryButton, CTLREAD_TIME);
    if (count > 0 || held != 0.0f) {
        c->secondary_firing = 1;
        c->secondary_fire_count = count;
        c->secondary_held = held;
    }
    // Replaces the key's count only when the button was pressed, so an idle button does not erase
    // a flare fired by key.
    if (int flares = Times(FlareButton, CTLREAD_COUNT); flares > 0) c->flare_count = flares;
    if (Read(AutomapButton) != 0.0f) GameRequest = REQUEST_AUTOMAP;
    for (int n = Times(NextPrimaryButton); n > 0; n--)
        weapon_SelectNextInOrder(0);
    for (int n = Times(NextSecondaryButton); n > 0; n--)
        weapon_SelectNextInOrder(1);
}

// Unlike weapons and flight, this pass does not test GameRequest. The slide and bank modes are
// rebuilt from zero each frame, so they last only while their input is active.
void ReadActions(PlayerControls *c) {
    c->slide_mode = 0;
    c->bank_mode = 0;
    c->rear_view_presses = 0;
    c->rear_view_held = 0;
    // The first row holds the keys and the second the buttons; the column is the taunt number
    // passed on, 0 to 3.
    const int taunts[2][4] = {{Taunt1Key, Taunt2Key, Taunt3Key, Taunt4Key},
                              {Taunt1Button, Taunt2Button, Taunt3Button, Taunt4Button}};

    if (!HudMessageTyping) {
        if (Read(SlideModeKey) != 0.0f) c->slide_mode = 1;
        if (Read(BankModeKey) != 0.0f) c->bank_mode = 1;
        // Sends a taunt at most once per frame from its key, however many presses were counted.
        for (int t = 0; t < 4; t++)
            if (Read(taunts[0][t]) != 0.0f) multi_SendAudioTaunt(t);
        for (int n = Times(CountermeasurePreviousKey); n > 0; n--)
            inventory_CycleCountermeasure(0);
        for (int n = Times(CountermeasureNextKey); n > 0; n--)
            inventory_CycleCountermeasure(1);
        for (int n = Times(UseCountermeasureKey); n > 0; n--)
            inventory_UseSelectedCountermeasure();
        for (int n = Times(InventoryPreviousKey); n > 0; n--)
            CycleInventory(0);
        for (int n = Times(InventoryNextKey); n > 0; n--)
            CycleInventory(1);
        // Held, the key runs the converter every frame; pressed, it uses any other item.
        bool converter = SelectionIsConverter();
        // The digital read reports the held state apart from the press count taken below. The
        // selection was tested once before, so the same answer governs both uses of the key in
        // this frame.
        if (Read(UseInventoryKey, CTLREAD_DIGITAL) != 0.0f && converter) player_ConvertEnergy(LocalPlayer);
        // The presses are read even with the converter selected. Otherwise they would wait and be
        // spent on whichever item is selected next.
        for (int n = Times(UseInventoryKey); n > 0; n--)
            if (!converter) inventory_UseSelectedItem();
        for (int n = Times(HeadlightKey); n > 0; n--)
            controls_ToggleHeadlight();
        c->rear_view_presses += Times(RearViewKey);
        c->rear_view_held = Read(RearViewKey, CTLREAD_DIGITAL) != 0.0f;
    }

    // Buttons can switch a mode on but not off, so a mode held by key stays on.
    if (Read(SlideModeButton) != 0.0f) c->slide_mode = 1;
    if (Read(BankModeButton) != 0.0f) c->bank_mode = 1;
    for (int t = 0; t < 4; t++)
        if (Read(taunts[1][t]) != 0.0f) multi_SendAudioTaunt(t);
    for (int n = Times(CountermeasurePreviousButton); n > 0; n--)
        inventory_CycleCountermeasure(0);
    for (int n = Times(CountermeasureNextButton); n > 0; n--)
        inventory_CycleCountermeasure(1);
    for (int n = Times(UseCountermeasureButton); n > 0; n--)
        inventory_UseSelectedCountermeasure();
    for (int n = Times(InventoryPreviousButton); n > 0; n--)
        CycleInventory(0);
    for (int n = Times(InventoryNextButton); n > 0; n--)
        CycleInventory(1);
    // Unlike the key, the button runs the converter once per press, not for as long as it is held.
    // The selection is tested again for each press, so a change made by one use counts for the
    // next.
    for (int n = Times(UseInventoryButton); n > 0; n--) {
        if (SelectionIsConverter())
            player_ConvertEnergy(LocalPlayer);
        else
            inventory_UseSelectedItem();
    }
    for (int n = Times(HeadlightButton); n > 0; n--)
        controls_ToggleHeadlight();
    // Presses of key and button add up, while the held state is true when either is down.
    c->rear_view_presses += Times(RearViewButton);
    if (!c->rear_view_held) c->rear_view_held = Read(RearViewButton, CTLREAD_DIGITAL) != 0.0f;
}

// Every key is read whatever the mode, so held time of a key the mode ignores does not pile up for
// a later frame. Opposite keys held equally long cancel out.
void ReadFlightKeys(PlayerControls *c) {
    float thrust = Read(ForwardThrustKey) - Read(ReverseThrustKey);
    float vertical = Read(SlideUpKey) - Read(SlideDownKey);
    float side = Read(SlideRightKey) - Read(SlideLeftKey);
    float pitch = Read(PitchPositiveKey) - Read(PitchNegativeKey);
    float bank = Read(BankPositiveKey) - Read(BankNegativeKey);
    float heading = Read(HeadingPositiveKey) - Read(HeadingNegativeKey);

    c->side_slide += RampDelta(RAMP_SIDE, side);
    c->vertical_slide += RampDelta(RAMP_VERTICAL, vertical);
    c->forward_thrust += RampDelta(RAMP_THRUST, thrust);
    // The afterburner skips the ramp: a key held for the whole frame gives full strength at once.
    c->afterburner += PerFrame(Read(AfterburnerKey));
    if (!c->slide_mode && !c->bank_mode) {
        c->pitch += RampDelta(RAMP_PITCH, pitch);
        c->heading += RampDelta(RAMP_HEADING, heading);
    }
    // The ramp channel belongs to the key pair, not to the movement it drives. A heading key held
    // while slide mode starts therefore carries its deflection over into the side slide.
    if (c->slide_mode) {
        c->side_slide += RampDelta(RAMP_HEADING, heading);
        c->vertical_slide += RampDelta(RAMP_PITCH, pitch);
    }
    // In bank mode the heading keys take over banking, and the bank keys have no effect.
    if (c->bank_mode)
        c->bank += RampDelta(RAMP_HEADING, heading);
    else
        c->bank += RampDelta(RAMP_BANK, bank);
}

// Adds to what the keys left in the record. Vertical slide, thrust, bank and pitch are subtracted
// because their axes run opposite to the record's signs.
void ReadFlightDevices(PlayerControls *c) {
    c->side_slide += Read(SideSlideAxis);
    c->vertical_slide -= Read(VerticalSlideAxis);
    c->forward_thrust -= Read(ForwardThrustAxis);
    c->bank -= c->bank_mode ? Read(HeadingAxis) : Read(BankAxis);
    if (c->slide_mode) {
        c->side_slide += Read(HeadingAxis);
        // The flags tell whether the value came from the mouse, whose vertical direction is turned
        // round here unless the option is given; a joystick value keeps its sign.
        int flags = 0;
        float v = Read(PitchAxis, CTLREAD_OWN, &flags);
        if ((flags & CTLVAL_MOUSE) && !args_Find("-invertmouseslide")) v = -v;
        c->vertical_slide += v;
    } else if (!c->bank_mode) {
        c->pitch -= Read(PitchAxis);
        c->heading += Read(HeadingAxis);
    }
    // Read only when the key gave nothing, so key and button do not add up.
    if (c->afterburner == 0.0f) c->afterburner = PerFrame(Read(AfterburnerButton));
    // These buttons give full deflection whatever the held time, and they act in slide and bank
    // mode too.
    if (Read(HeadingNegativeButton) != 0.0f) c->heading -= 1.0f;
    if (Read(HeadingPositiveButton) != 0.0f) c->heading += 1.0f;
    if (Read(PitchNegativeButton) != 0.0f) c->pitch -= 1.0f;
    if (Read(PitchPositiveButton) != 0.0f) c->pitch += 1.0f;
    if (Read(BankPositiveButton) != 0.0f) c->bank += 1.0f;
    if (Read(BankNegativeButton) != 0.0f) c->bank -= 1.0f;
    // Thrust buttons are timed, so their effect is the held share of the frame: 0.02 s in a frame
    // of 0.04 s gives 0.5.
    c->forward_thrust += PerFrame(Read(ForwardThrustButton) - Read(ReverseThrustButton));
    if (Read(SlideUpHat) != 0.0f) c->vertical_slide += 1.0f;
    if (Read(SlideDownHat) != 0.0f) c->vertical_slide -= 1.0f;
    if (Read(SlideRightHat) != 0.0f) c->side_slide += 1.0f;
    if (Read(SlideLeftHat) != 0.0f) c->side_slide -= 1.0f;
}

// Adds to the record, so the caller must clear the movement fields and settle the two modes first.
void ReadFlightInputs(PlayerControls *c) {
    if (!HudMessageTyping) ReadFlightKeys(c);
    ReadFlightDevices(c);
    // Clamping comes after all sources are summed: a key at 1.0 with a button at 1.0 makes 2.0,
    // which becomes 0.75 for pitch.
    c->pitch = Clamp(c->pitch, 0.75f);
    c->heading = Clamp(c->heading, 1.0f);
    c->bank = Clamp(c->bank, 1.0f);
    c->vertical_slide = Clamp(c->vertical_slide, 1.0f);
    c->side_slide = Clamp(c->side_slide, 1.0f);
    c->forward_thrust = Clamp(c->forward_thrust, 1.0f);
    c->afterburner = Clamp(c->afterburner, 1.0f);
}

void ReadFlight(PlayerControls *c) {
    c->pitch = c->heading = c->bank = 0.0f;
    c->vertical_slide = c->side_slide = c->forward_thrust = c->afterburner = 0.0f;
    // The movement is already zero here, so the ship does not keep the last frame's input while a
    // request is pending.
    if (GameRequest != GAMEREQ_NONE) return;
    ReadFlightInputs(c);
}

} // namespace

// Does nothing when already created. The bindings are the table's defaults until
// controls_LoadFromPilot is called.
void controls_Create() {
    trace_Record("controls_Create");
    if (Created) return;
    Controller = CreateMapper();
    Created = true;
    // Forces a new lookup of the converter, as the index from an earlier creation may no longer
    // match.
    ConverterIndex = -2;
    Controller->EnableDevices(false, false);
    Controller->EnableDevices(true, true);
    ApplyPilotDevices(CurrentPilot);
    ApplyPilotSensitivities(CurrentPilot);
    ApplyDeadZones();
    KeyRampTime = CurrentPilot.keyRamp;
    controls_Suspend();
    for (RampChannel &c : Ramp)
        c = RampChannel{};
}

// Resumes first, so the controller is not deleted while suspended. That leaves ControlsActive set,
// and it is the tests of Created and Controller that stop later reads.
void controls_Destroy() {
    trace_Record("controls_Destroy");
    if (!Created) return;
    controls_Resume();
    delete Controller;
    Controller = nullptr;
    Created = false;
}

// Works without a controller too, since resuming and deleting null do nothing. The new one has
// default bindings and is left suspended, so the pilot's bindings must be loaded and
// controls_Resume called afterwards.
void controls_Rebuild() {
    trace_Record("controls_Rebuild");
    controls_Resume();
    delete Controller;
    Controller = CreateMapper();
    Created = true;
    controls_Suspend();
    ApplyPilotDevices(CurrentPilot);
    ApplyPilotSensitivities(CurrentPilot);
}

void controls_Suspend() {
    trace_Record("controls_Suspend");
    ControlsActive = false;
    if (Controller) Controller->Suspend();
}

// Sensitivities and devices come from the current pilot again here, so values set directly on the
// controller are replaced unless they were saved to the pilot. Bindings and the key ramp time are
// left alone.
void controls_Resume() {
    trace_Record("controls_Resume");
    if (!Controller) return;
    Controller->Resume();
    // Drops input gathered during the suspension, so that it does not act as fresh presses in the
    // first frame.
    Controller->Flush();
    ddio_FlushKeys();
    ddio_FlushMouse();
    ControlsActive = true;
    ApplyPilotDevices(CurrentPilot);
    ApplyPilotSensitivities(CurrentPilot);
    ApplyDeadZones();
}

void controls_Poll() {
    trace_Record("controls_Poll");
    if (ControlsActive && Controller) Controller->Poll();
}

// While inactive the whole record is zeroed, so the caller can use it without a check. Weapons go
// first because an automap press there must stop the flight of the same frame.
void controls_Read(PlayerControls *c) {
    if (!Created || !ControlsActive || !Controller) {
        *c = PlayerControls{};
        return;
    }
    controls_Poll();
    ReadWeapons(c);
    // The actions set the slide and bank modes that the flight reads.
    ReadActions(c);
    ReadFlight(c);
}

// Does not poll, so it works from the samples of the last controls_Poll. The cleared record leaves
// both modes off, so pitch and heading inputs turn the view, and a pending GameRequest does not
// stop it.
void controls_ReadAnalog(PlayerControls *c) {
    *c = PlayerControls{};
    if (!Created || !ControlsActive || !Controller) return;
    ReadFlightInputs(c);
}

void controls_LoadFromPilot(PilotProfile *pilot) {
    trace_Record("controls_LoadFromPilot");
    const PilotProfile &p = pilot ? *pilot : CurrentPilot;
    if (!Controller) return;
    // Records are matched by id, not by position. One that does not fit is skipped, and its
    // function keeps the binding it had.
    for (const PilotControlRecord &b : p.bindings)
        if (BindingFits(b)) Controller->SetBinding(b.id, b.source_kinds, b.binding, b.flags);
    for (int axis = 1; axis <= 2; axis++)
        Controller->SetSensitivity(CTLSRC_MOUSEAXIS, axis, p.mouseSensitivity[axis - 1]);
    for (int axis = 1; axis <= 6; axis++)
        Controller->SetSensitivity(CTLSRC_JOYAXIS, axis, p.joystickSensitivity[axis - 1]);
    KeyRampTime = p.keyRamp;
}

void controls_SaveToPilot(PilotProfile *pilot) {
    trace_Record("controls_SaveToPilot");
    PilotProfile &p = pilot ? *pilot : CurrentPilot;
    if (!Controller) return;
    // Records are written in table order, which is not id order: index 3 is ForwardThrustButton,
    // whose id is 33. The id stored in each record is what lets loading find the function.
    for (int i = 0; i < NUM_CONTROL_FUNCTIONS; i++) {
        PilotControlRecord &b = p.bindings[i];
        b.id = ControlFunctionDefs[i].id;
        Controller->GetBinding(b.id, b.source_kinds, &b.binding, b.flags);
    }
    for (int axis = 1; axis <= 2; axis++)
        p.mouseSensitivity[axis - 1] = Controller->GetSensitivity(CTLSRC_MOUSEAXIS, axis);
    for (int axis = 1; axis <= 6; axis++)
        p.joystickSensitivity[axis - 1] = Controller->GetSensitivity(CTLSRC_JOYAXIS, axis);
    p.keyRamp = KeyRampTime;
}

// Each call flips the state, so two presses in one frame end where they began. A player barred
// from the headlight gets a message and no change.
void controls_ToggleHeadlight() {
    PlayerRecord &player = Players[LocalPlayer];
    if (player.flags & PF_NO_HEADLIGHT) {
        hud_AddMessage("%s", loc_StringById(813));
        return;
    }
    player.flags ^= PF_HEADLIGHT;
    GameSound.Start2d(HEADLIGHT_TOGGLE_SOUND, 0.5f, 0.0f, 22050);
    char text[200];
    // The flag has already been flipped, so the message names the new state: string 501 when it is
    // set, 502 when it is cleared.
    hud_AddMessage(
        "%s", loc_Format(text, sizeof text, 500, loc_StringById(player.flags & PF_HEADLIGHT ? 501 : 502)));
}
