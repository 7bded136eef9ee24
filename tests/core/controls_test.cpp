/*
 * Feeds simulated key, mouse and joystick input to controls_Read and checks both the
 * PlayerControls record it fills and the calls it makes into other game code. The fixture creates
 * and resumes the controls, and each Frame moves the clock and FrameDuration on by the same time
 * before it polls. Text sent to trace_Sink is collected in a list, so tests can count effects such
 * as weapon selection. Later tests pass bindings through a pilot profile and rebuild the
 * controller under other device options. Much of the state is global, so set-up and tear-down both
 * reset it.
 */
#include "controller_fixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/controls/controls.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "core/trace.h"
#include "frontend/pilot.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "view/hud.h"

namespace {

std::vector<std::string> Calls;
void RecordCall(const char *stage) {
    Calls.push_back(stage);
}
// Compares whole strings, so arguments in the traced text matter: weapon_SelectNextInOrder(0) and
// weapon_SelectNextInOrder(1) are counted apart.
int CallsOf(const char *stage) {
    int n = 0;
    for (const std::string &s : Calls)
        n += s == stage;
    return n;
}

class Controls : public ControllerTest {
  protected:
    PlayerControls pc{};

    // Options, pilot and request are reset before controls_Create, because creation picks up the
    // pilot's devices and the dead zone options. The sink is hooked up last, after the list is
    // cleared, so nothing traced by creation or the first poll is counted.
    void SetUp() override {
        ControllerTest::SetUp();
        args_Reset();
        CurrentPilot = PilotProfile{};
        GameRequest = GAMEREQ_NONE;
        HudMessageTyping = false;
        controls_Create();
        controls_Resume();
        // Half a second to full deflection: each 50 ms frame of a held key adds 0.05 / 0.5 = 0.1.
        // The key values expected below rest on this.
        KeyRampTime = 0.5f;
        Frame(0); // the first poll after the resume only takes the time
        Calls.clear();
        trace_Sink = RecordCall;
    }
    // The sink is removed first, so calls made while the controls are destroyed are not recorded.
    void TearDown() override {
        trace_Sink = nullptr;
        controls_Destroy();
        args_Reset();
        GameRequest = GAMEREQ_NONE;
        HudMessageTyping = false;
        // The inventory tests write to the global player and to Object_info slots 5 and 6, so both
        // are emptied here for the next test.
        Players[LocalPlayer].inventory->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
        player_ClearRecord(0);
        for (int d : {5, 6}) {
            Object_info[d] = ObjectTypeInfo{};
            Object_info[d].type = OBJ_TYPE_FREE;
        }
        ControllerTest::TearDown();
    }
    // One game frame of ms milliseconds.
    void Frame(uint32_t ms) {
        Advance(ms);
        FrameDuration = float(ms) * 0.001f;
        controls_Read(&pc);
    }
    void Frames(int n, uint32_t ms) {
        for (int i = 0; i < n; i++)
            Frame(ms);
    }
    // Replaces both sources of a function: the first becomes the given one, the second
    // CTLSRC_NONE, with 255 in the place of the second controller.
    static void Bind(int id, int kind, int controller, int element) {
        const int kinds[2] = {kind, CTLSRC_NONE};
        const uint8_t flags[2] = {0, 0};
        Controller->SetBinding(id, kinds, ctl_Pack(controller, 255, element, 0), flags);
    }
};

// The 0x5A fill shows that controls_Read writes zeros over old content instead of leaving the
// record alone, first with no controller and then with a suspended one. Up is held, so the zeros
// do not come from a lack of input.
TEST_F(Controls, RecordIsZeroUntilCreatedAndResumed) {
    controls_Destroy();
    std::memset(&pc, 0x5A, sizeof pc);
    Key(SDL_SCANCODE_UP, true);
    Frame(50);
    const PlayerControls zero{};
    EXPECT_EQ(std::memcmp(&pc, &zero, sizeof pc), 0);

    controls_Create(); // created suspended
    std::memset(&pc, 0x5A, sizeof pc);
    Frame(50);
    EXPECT_EQ(std::memcmp(&pc, &zero, sizeof pc), 0);
    EXPECT_FALSE(ControlsActive);
}

TEST_F(Controls, KeyRampReachesFullDeflectionAfterTheRampTime) {
    Key(SDL_SCANCODE_UP, true);
    const float pitches[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    for (float expected : pitches) {
        Frame(50);
        EXPECT_NEAR(pc.pitch, expected, 1e-4);
    }
    Key(SDL_SCANCODE_UP, false);
    Frame(50);
    EXPECT_EQ(pc.pitch, 0.0f) << "a release stops at once";

    // The ramp formula would divide by zero here, so the plain held time in seconds is expected.
    KeyRampTime = 0.0f;
    Key(SDL_SCANCODE_UP, true);
    Frame(50);
    EXPECT_NEAR(pc.pitch, 0.05f, 1e-4) << "no ramp: the held time of the frame";
    Key(SDL_SCANCODE_UP, false);
}

// Twelve frames of 50 ms make 0.6 s, past the 0.5 s ramp, so the strength has stopped at 1.
// Changing keys between two polls only flips the sign; a ramp begun afresh would give -0.1.
TEST_F(Controls, ReversalKeepsTheBuiltUpStrength) {
    Key(SDL_SCANCODE_RIGHT, true);
    Frames(12, 50);
    EXPECT_FLOAT_EQ(pc.heading, 1.0f);
    Key(SDL_SCANCODE_RIGHT, false);
    Key(SDL_SCANCODE_LEFT, true);
    Frame(50);
    EXPECT_FLOAT_EQ(pc.heading, -1.0f);
    Key(SDL_SCANCODE_LEFT, false);
}

TEST_F(Controls, PitchIsClampedToThreeQuarters) {
    // Binding elements count buttons from 1 while Button counts from 0, so element 1 is Button(0).
    Bind(PitchPositiveButton, CTLSRC_JOYBUTTON, 2, 1);
    stick.state.y = ControllerTest::LOW; // full pitch up from the stick
    Button(0, true);
    Key(SDL_SCANCODE_UP, true);
    Frames(2, 50);
    EXPECT_FLOAT_EQ(pc.pitch, 0.75f);
    // With the button and key released, the stick alone must still stop at the lower limit.
    stick.state.y = FULL;
    Button(0, false);
    Key(SDL_SCANCODE_UP, false);
    Frame(50);
    EXPECT_FLOAT_EQ(pc.pitch, -0.75f);
}

// While left Alt is held, heading input goes to side_slide and pitch input to vertical_slide, and
// the turning fields read zero.
TEST_F(Controls, SlideModeTurnsHeadingAndPitchIntoSliding) {
    Key(SDL_SCANCODE_LALT, true);
    stick.state.x = FULL;
    Frame(50);
    EXPECT_EQ(pc.slide_mode, 1);
    EXPECT_EQ(pc.heading, 0.0f);
    EXPECT_NEAR(pc.side_slide, 0.9903f, 2e-4);

    stick.state.x = CENTRE;
    Key(SDL_SCANCODE_RIGHT, true);
    Key(SDL_SCANCODE_UP, true);
    Frame(50);
    EXPECT_NEAR(pc.side_slide, 0.1f, 1e-4);
    EXPECT_NEAR(pc.vertical_slide, 0.1f, 1e-4);
    EXPECT_EQ(pc.heading, 0.0f);
    EXPECT_EQ(pc.pitch, 0.0f);
    Key(SDL_SCANCODE_RIGHT, false);
    Key(SDL_SCANCODE_UP, false);
    // One frame with the keys up, so the mouse values below have no key share in them.
    Frame(50);

    // The mouse's vertical slide is inverted unless the command line says otherwise.
    for (bool option : {false, true}) {
        args_Reset();
        // The controls are not recreated between the rounds, so the option has to take effect at
        // the next poll. 240 × 0.05 s is 12 counts, and 6 / 12 gives 0.5 with the option, -0.5
        // without.
        if (option) args_Gather("halvorn3 -invertmouseslide");
        MouseMove(0, 6); // 6 / (half range 240 × 0.05 s)
        Frame(50);
        EXPECT_FLOAT_EQ(pc.vertical_slide, option ? 0.5f : -0.5f) << option;
    }
    Key(SDL_SCANCODE_LALT, false);
}

TEST_F(Controls, TypingSkipsTheKeysButNotTheDevices) {
    HudMessageTyping = true;
    Key(SDL_SCANCODE_RIGHT, true);
    Key(SDL_SCANCODE_LCTRL, true);
    Frame(50);
    EXPECT_EQ(pc.heading, 0.0f);
    EXPECT_EQ(pc.primary_firing, 0);
    // The keys are still held in this second frame, so the heading and the shot must come from the
    // stick and its button.
    stick.state.x = FULL;
    Button(0, true); // fire primary
    Frame(50);
    EXPECT_NEAR(pc.heading, 0.9903f, 2e-4);
    EXPECT_EQ(pc.primary_firing, 1);
    Key(SDL_SCANCODE_RIGHT, false);
    Key(SDL_SCANCODE_LCTRL, false);
}

// The first frame asserts that the same input does move and fire, so the zeros of the second frame
// can only come from the pending request. Left Alt goes down between the two, to show that
// slide_mode still follows it.
TEST_F(Controls, PendingRequestReadsNoMovementOrFire) {
    Key(SDL_SCANCODE_UP, true);
    Key(SDL_SCANCODE_A, true);
    stick.state.x = FULL;
    Button(0, true);
    Frame(50);
    ASSERT_NE(pc.pitch, 0.0f);
    ASSERT_EQ(pc.primary_firing, 1);
    Key(SDL_SCANCODE_LALT, true);
    GameRequest = GAMEREQ_PAUSE;
    Frame(50);
    for (float v : {pc.pitch, pc.heading, pc.bank, pc.vertical_slide, pc.side_slide, pc.forward_thrust,
                    pc.afterburner, pc.primary_held})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(pc.primary_firing, 0);
    EXPECT_EQ(pc.primary_fire_count, 0);
    EXPECT_EQ(pc.slide_mode, 1) << "the actions still run";
    Key(SDL_SCANCODE_UP, false);
    Key(SDL_SCANCODE_A, false);
    Key(SDL_SCANCODE_LALT, false);
}

// The firing fields stay 1 for as long as a control is held, while the fire counts give only the
// presses new in this frame.
TEST_F(Controls, WeaponsAndTheirKeys) {
    Key(SDL_SCANCODE_LCTRL, true);
    Frame(50);
    EXPECT_EQ(pc.primary_firing, 1);
    EXPECT_EQ(pc.primary_fire_count, 1);
    EXPECT_NEAR(pc.primary_held, 0.05f, 1e-4);
    Key(SDL_SCANCODE_LCTRL, false);

    Button(1, true); // fire secondary
    Frame(50);
    EXPECT_EQ(pc.secondary_firing, 1);
    EXPECT_EQ(pc.secondary_fire_count, 1) << "the press";
    Frame(50);
    EXPECT_EQ(pc.secondary_firing, 1);
    EXPECT_EQ(pc.secondary_fire_count, 0) << "held: no new press";
    // Held time covers one frame: after two frames of holding it is 0.05, not 0.1.
    EXPECT_NEAR(pc.secondary_held, 0.05f, 1e-4);
    Button(1, false);

    // All five taps fall between two polls, and each must count: two commas give two selections in
    // one frame.
    Tap(SDL_SCANCODE_COMMA);
    Tap(SDL_SCANCODE_COMMA);
    Tap(SDL_SCANCODE_PERIOD);
    Tap(SDL_SCANCODE_F);
    Tap(SDL_SCANCODE_R);
    Frame(50);
    EXPECT_EQ(CallsOf("weapon_SelectNextInOrder(0)"), 2);
    EXPECT_EQ(CallsOf("weapon_SelectNextInOrder(1)"), 1);
    EXPECT_EQ(pc.flare_count, 1);
    EXPECT_EQ(pc.rear_view_presses, 1);
    // The tap was over before the poll, so it counts as a press but not as held.
    EXPECT_EQ(pc.rear_view_held, 0);
    // The motion seat is driven by the flight control, after the ship's control mask.
    EXPECT_EQ(CallsOf("serialout_SendControls"), 0);

    Tap(SDL_SCANCODE_TAB);
    Frame(50);
    EXPECT_EQ(GameRequest, 6) << "the automap";
}

// With the converter in use, the key converts once in each frame it is held, and a button once per
// press however long it stays down. Three held frames give three calls; two presses of two frames
// each give two.
TEST_F(Controls, ConverterRunsWhileHeldAndOncePerButtonPress) {
    // The name has to be in place before the controls are recreated below, because the lookup goes
    // by it.
    std::strcpy(Object_info[5].name, "converter");
    Object_info[5].type = 7;
    // The converter's definition is looked up once after the controls are created.
    controls_Destroy();
    controls_Create();
    controls_Resume();
    Frame(0);
    Inventory &inv = *Players[LocalPlayer].inventory;
    Object_info[5].flags = OIF_INV_USABLE;
    inv.AddEntry(7, 5);

    Key(SDL_SCANCODE_BACKSLASH, true);
    Frames(3, 50);
    Key(SDL_SCANCODE_BACKSLASH, false);
    Frame(50);
    EXPECT_EQ(CallsOf("player_ConvertEnergy"), 3);
    EXPECT_EQ(CallsOf("inventory_UseSelectedItem"), 0);

    Bind(UseInventoryButton, CTLSRC_JOYBUTTON, 2, 6); // a button no default uses
    Calls.clear();
    for (int i = 0; i < 2; i++) {
        Button(5, true);
        Frames(2, 50);
        Button(5, false);
        Frame(50);
    }
    EXPECT_EQ(CallsOf("player_ConvertEnergy"), 2);
    EXPECT_EQ(CallsOf("inventory_UseSelectedItem"), 0);

    // Another item is used by a press.
    Object_info[6].type = 7;
    // Once item 6 is added it is the one used, so a key tap and a button press in the same frame
    // give two uses and no conversion.
    Object_info[6].flags = OIF_INV_USABLE;
    inv.AddEntry(7, 6);
    Calls.clear();
    Tap(SDL_SCANCODE_BACKSLASH);
    Button(5, true);
    Frame(50);
    EXPECT_EQ(CallsOf("inventory_UseSelectedItem"), 2);
    EXPECT_EQ(CallsOf("player_ConvertEnergy"), 0);
    Button(5, false);
}

// Three toggles post three messages: the key, the direct call, and the locked one, which leaves
// the light off but still reports.
TEST_F(Controls, HeadlightToggle) {
    PlayerRecord &player = Players[LocalPlayer];
    Tap(SDL_SCANCODE_H);
    Frame(50);
    EXPECT_TRUE(player.flags & PF_HEADLIGHT);
    EXPECT_EQ(CallsOf("hud_AddMessage"), 1);
    controls_ToggleHeadlight();
    EXPECT_FALSE(player.flags & PF_HEADLIGHT);
    player.flags |= PF_NO_HEADLIGHT;
    controls_ToggleHeadlight();
    EXPECT_FALSE(player.flags & PF_HEADLIGHT) << "locked";
    EXPECT_EQ(CallsOf("hud_AddMessage"), 3);
}

TEST_F(Controls, InventoryCyclingNamesALoneItem) {
    Inventory &inv = *Players[LocalPlayer].inventory;
    for (int d : {5, 6}) {
        Object_info[d].type = 7;
        Object_info[d].flags = OIF_INV_USABLE;
    }
    inv.AddEntry(7, 5, 0, -1, -1, 0, "Flare Gun");
    // The effects follow the order in which the functions are handled, not the order of the taps.
    // Right is tapped first, yet its inventory_CycleItem(1) comes after the left bracket's
    // inventory_CycleItem(0).
    Tap(SDL_SCANCODE_RIGHTBRACKET);
    Tap(SDL_SCANCODE_LEFTBRACKET);
    Frame(50);
    std::vector<std::string> effects;
    // Keeps only HUD and inventory calls, so other traced calls cannot upset the exact comparison.
    for (const std::string &c : Calls)
        if (c.find("hud_") == 0 || c.find("inventory_") == 0) effects.push_back(c);
    EXPECT_EQ(effects, (std::vector<std::string>{"hud_AddMessage", "inventory_CycleItem(0)", "hud_AddMessage",
                                                 "inventory_CycleItem(1)"}));
    inv.AddEntry(7, 6);
    Calls.clear();
    Tap(SDL_SCANCODE_RIGHTBRACKET);
    Frame(50);
    EXPECT_EQ(CallsOf("hud_AddMessage"), 0);
    EXPECT_EQ(CallsOf("inventory_CycleItem(1)"), 1);
}

TEST_F(Controls, FrameOfNoLengthAddsNoAfterburner) {
    Key(SDL_SCANCODE_S, true);
    Advance(50);
    // Dividing by a zero duration would give infinity or NaN. NaN needs its own round because
    // every ordered comparison with it is false, so a check such as duration <= 0 would let it
    // through.
    for (float duration : {0.0f, NAN}) {
        FrameDuration = duration;
        controls_Read(&pc);
        EXPECT_EQ(pc.afterburner, 0.0f) << duration;
        EXPECT_EQ(pc.forward_thrust, 0.0f);
    }
    Frame(50);
    EXPECT_FLOAT_EQ(pc.afterburner, 1.0f);
    Key(SDL_SCANCODE_S, false);
}

// Saves the defaults, damages some entries, loads the profile and saves again. A bad source gives
// way to the binding already in place, while good values in the same profile are still taken.
TEST_F(Controls, PilotBindingsRoundTripAndBadOnesAreIgnored) {
    PilotProfile pilot;
    controls_SaveToPilot(&pilot);
    // The fixed indices pin the order of the saved table as well as its contents.
    EXPECT_EQ(pilot.bindings[15].id, PitchAxis);
    EXPECT_EQ(pilot.bindings[15].binding, ctl_Pack(2, 1, 2, 2));
    EXPECT_EQ(pilot.bindings[31].binding, ctl_Pack(0, 0, 0x1D, 0x9D));

    // Each change replaces the saved entry of its function.
    auto set = [&](int id, int k1, int k2, PackedBinding b, int newId) {
        // Finds the entry by id, since positions differ from ids. With newId a call can damage the
        // id itself: SpareKeyFunction's entry gets -5, so its key 0x30 must not be loaded.
        for (PilotControlRecord &e : pilot.bindings)
            if (e.id == id) {
                e.id = newId;
                e.source_kinds[0] = k1;
                e.source_kinds[1] = k2;
                e.binding = b;
            }
    };
    set(HeadingAxis, CTLSRC_JOYAXIS, CTLSRC_MOUSEAXIS, ctl_Pack(2, 1, 9, 1), HeadingAxis);     // axis 9
    set(FireSecondaryButton, CTLSRC_JOYBUTTON, 6, ctl_Pack(2, 1, 40, 2), FireSecondaryButton); // button 40
    set(SlideUpHat, CTLSRC_HAT0, CTLSRC_JOYBUTTON, ctl_Pack(2, 255, 0x20, 0), SlideUpHat);     // no direction
    set(SpareKeyFunction, CTLSRC_KEY, CTLSRC_KEY, ctl_Pack(0, 0, 0x30, 0), -5);
    set(FirePrimaryKey, CTLSRC_KEY, CTLSRC_KEY, ctl_Pack(0, 0, 0x30, 0), FirePrimaryKey); // B
    set(BankAxis, CTLSRC_JOYAXIS, CTLSRC_JOYAXIS, ctl_Pack(2, 255, 3, 200), BankAxis);    // no second source
    pilot.mouseSensitivity[1] = 0.4f;
    pilot.joystickSensitivity[5] = 1.8f;
    pilot.keyRamp = 0.25f;
    controls_LoadFromPilot(&pilot);

    PilotProfile after;
    controls_SaveToPilot(&after);
    auto find = [&](int id) {
        for (const PilotControlRecord &b : after.bindings)
            if (b.id == id) return b.binding;
        return 0u;
    };
    // Only the bad half of a binding is dropped. Axis 9 comes back as 1 with the mouse half
    // unchanged, and button 40 as 2, the element WeaponsAndTheirKeys presses as Button(1).
    EXPECT_EQ(find(HeadingAxis), ctl_Pack(2, 1, 1, 1));
    EXPECT_EQ(find(FireSecondaryButton), ctl_Pack(2, 1, 2, 2));
    EXPECT_EQ(find(SlideUpHat), ctl_Pack(2, 255, 0, 0));
    EXPECT_EQ(find(FirePrimaryKey), ctl_Pack(0, 0, 0x30, 0));
    EXPECT_EQ(find(SpareKeyFunction), ctl_Pack(0, 0, 0, 0));
    // 255 means there is no second controller, so the stray element 200 is saved as 0.
    EXPECT_EQ(find(BankAxis), ctl_Pack(2, 255, 3, 0));
    EXPECT_FLOAT_EQ(after.mouseSensitivity[1], 0.4f);
    EXPECT_FLOAT_EQ(after.joystickSensitivity[5], 1.8f);
    EXPECT_FLOAT_EQ(KeyRampTime, 0.25f);
    EXPECT_FLOAT_EQ(after.keyRamp, 0.25f);
}

TEST_F(Controls, PilotDevicesAndDeadZoneOptions) {
    // The fixture's controller was made from a blank profile, so it has to go before the flags and
    // options are set.
    controls_Destroy();
    CurrentPilot.controlFlags = 1; // joysticks only
    CurrentPilot.joystickSensitivity[0] = 1.5f;
    args_Gather("halvorn3 -deadzone0 0.45 -deadzone1 0.3");
    controls_Create();
    controls_Resume();
    // static_cast checks nothing at run time; this relies on controls_Create having made a
    // WinControlMapper.
    const WinControlMapper &m = static_cast<const WinControlMapper &>(*Controller);
    EXPECT_FLOAT_EQ(m.Controller(2).dead_zone, 0.45f);
    EXPECT_FLOAT_EQ(m.Controller(2).sensitivity[0], 1.5f);
    Frame(50);
    MouseMove(8, 0);
    Frame(50);
    EXPECT_EQ(pc.heading, 0.0f) << "the pilot's mouse is off";

    // A new pilot: a new controller, suspended, with the new pilot's devices.
    CurrentPilot.controlFlags = 2; // the mouse only
    controls_Rebuild();
    EXPECT_FALSE(ControlsActive);
    EXPECT_NE(Controller, nullptr);
    controls_Resume();
    // As in SetUp, the first poll after a resume only takes the time, so one frame is spent before
    // the mouse moves.
    Frame(50);
    stick.state.x = FULL;
    MouseMove(8, 0);
    Frame(50);
    EXPECT_FLOAT_EQ(pc.heading, 0.5f) << "the mouse, not the stick";
}

} // namespace
