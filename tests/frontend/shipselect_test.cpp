// The TelCom's ship selection: which ships are offered, the choice made without the screen, the buttons
// and their focus moved by the arrow keys, and the ship the player leaves with.
#include <cstring>

#include "audio/soundtable.h"
#include "core/trace.h"
#include "frontend/telcom/shipselect.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "telcomfixture.h"

namespace {

// Frames of the screen's loop, the sounds started, and what the test does at given frames.
int Frames;
// Counted by the trace sink from the sound manager's start stage, so the tests can tell a click
// without listening to any output.
int SoundsStarted;
// Called at the start of each frame with its number, counted from 1. This is how a test reads the
// screen and presses keys while telcom_ShipSelect is still running.
std::function<void(int)> AtFrame;

// Sets up four ships, of which the first three have a plain and a lit button picture and the
// fourth has none. The ship table and the local player's record are saved whole and put back
// afterwards.
class ShipSelection : public TelcomHarness {
  protected:
    void SetUp() override {
        TelcomHarness::SetUp();
        std::memcpy(SavedShips, Ships, sizeof Ships);
        SavedPlayer = Players[LocalPlayer];
        for (ShipInfo &s : Ships)
            s = ShipInfo{};
        const char *names[4] = {"Zivo-VU", "darerev", "Rizuve-ZAV", "Phantom"};
        for (int i = 0; i < 4; i++) {
            Ships[i].used = 1;
            std::snprintf(Ships[i].name, sizeof Ships[i].name, "%s", names[i]);
            Ships[i].model_handle = -1;
        }
        for (const char *b :
             {"SS Rera button.kgf", "SS Lit Rera button.kgf", "SS Darerev button.kgf",
              "SS Lit Darerev button.kgf", "SS Ridaro button.kgf", "SS Lit Ridaro button.kgf"})
            Picture(b, 60, 30);
        sound_ClearTables();
        int click = sound_TakeSoundSlot();
        ASSERT_GT(click, 0);
        // The slot is named before telcom_InitSounds runs, so the click is already in the table
        // when the TelCom sets up its sounds.
        std::snprintf(Sounds[click].name, sizeof Sounds[click].name, "Menu Slider Click");
        telcom_InitSounds();
        telcom_InitButtons();
        telcom_ResetEffects();
        // Opening and closing the power page makes it the page last shown, which the selection
        // screen must bring back when it ends.
        telcom_BeginScreen(TELCOM_POWER_PAGE);
        telcom_EndScreen();
        shipsel_Reset();
        Frames = SoundsStarted = 0;
        AtFrame = nullptr;
        trace_Sink = [](const char *stage) {
            if (std::strcmp(stage, "SoundManager::Start2d") == 0) SoundsStarted++;
            if (std::strcmp(stage, "game_BeginFrame") != 0) return;
            ++Frames;
            if (AtFrame) AtFrame(Frames);
            // A screen that will not end fails, not hangs.
            if (Frames > 200) Telcom.running = 0;
        };
    }
    void TearDown() override {
        trace_Sink = nullptr;
        AtFrame = nullptr;
        ddio_KeyDown[KEY_ESC] = 0;
        shipsel_Reset();
        sound_ClearTables();
        std::memcpy(Ships, SavedShips, sizeof Ships);
        Players[LocalPlayer] = SavedPlayer;
        TelcomHarness::TearDown();
    }
    // The ship of the first offered button that has the focus, or -1 if none has. Buttons not
    // offered are skipped, as their effect number need not belong to this screen.
    static int Focused() {
        for (const ShipSelectButton &b : ShipSelectButtons)
            if (b.available && TelcomEffects[b.effect].focus) return b.ship;
        return -1;
    }
    ShipInfo SavedShips[MAX_SHIPS];
    PlayerRecord SavedPlayer;
};

TEST_F(ShipSelection, WithoutAChoiceTheLowestAllowedShipIsTakenAndNoScreenShown) {
    struct Case {
        uint32_t mask;
        int ship;
    } cases[] = {
        {1u << 2 | 1u << 3, 2}, // one of the three, and one never offered
        {1u << 3, 3},           // none of the three: the lowest of the mask still
        {0, 7},                 // nothing allowed: the ship stays
    };
    for (const Case &c : cases) {
        Players[LocalPlayer].allowed_ships = c.mask;
        // Ship 7 is in none of the masks, so it can remain only if the code left the player's ship
        // alone.
        Players[LocalPlayer].ship = 7;
        Frames = 0;
        telcom_ShipSelect(&Telcom);
        EXPECT_EQ(Players[LocalPlayer].ship, c.ship) << c.mask;
        EXPECT_EQ(Frames, 0);
        EXPECT_EQ(telcom_ScreenCallback(), nullptr);
    }
}

TEST_F(ShipSelection, TheCurrentShipHasTheFocusAndRightMovesItWithAClick) {
    struct Case {
        const char *leave;
        int key;
        bool held;
    } cases[] = {{"Enter accepts", KEY_ENTER, false},
                 {"Esc held leaves", KEY_ESC, true},
                 // Down and up again between two polls: only the key queue has it.
                 {"Esc tapped leaves", KEY_ESC, false}};
    for (const Case &c : cases) {
        // All four ships are allowed, yet three buttons are expected, so the mask alone does not
        // put a ship on the screen.
        Players[LocalPlayer].allowed_ships = 0xF;
        Players[LocalPlayer].ship = 1;
        telcom_ResetEffects();
        telcom_BeginScreen(TELCOM_POWER_PAGE);
        telcom_EndScreen();
        Frames = SoundsStarted = 0;
        int focusAtStart = -1, soundsAtStart = -1, selectedAtStart = -1, focusAfter = -1, soundsAfter = -1;
        // Each step first records what earlier frames led to and then gives the next input. The
        // five frames between them let the arrow key move the focus and start its click.
        AtFrame = [&](int frame) {
            if (frame == 3) {
                focusAtStart = Focused();
                soundsAtStart = SoundsStarted;
                selectedAtStart = ShipSelectView.selected;
                Tap(KEY_RIGHT);
            }
            if (frame == 8) {
                focusAfter = Focused();
                soundsAfter = SoundsStarted;
                // A held key is set only in the table of keys that are down, and a tap goes
                // through the key events, so the two Esc cases test separate ways of leaving.
                if (c.held)
                    ddio_KeyDown[KEY_ESC] = 1;
                else
                    Tap(c.key);
            }
        };
        telcom_ShipSelect(&Telcom);
        ddio_KeyDown[KEY_ESC] = 0;
        // The three named ships, the fourth never offered.
        EXPECT_EQ(ShipSelectCount, 3);
        EXPECT_EQ(focusAtStart, 1) << c.leave;
        EXPECT_EQ(selectedAtStart, 1);
        EXPECT_EQ(soundsAtStart, 0);
        EXPECT_EQ(focusAfter, 2);
        EXPECT_EQ(soundsAfter, 1);
        EXPECT_EQ(ShipSelectView.selected, 2);
        // The guard in the trace sink also clears Telcom.running, but only after 200 frames. Fewer
        // than 20 shows that the key ended the screen.
        EXPECT_LT(Frames, 20);
        // Esc does not undo the move: the player started with ship 1 and leaves with ship 2 in all
        // three cases.
        EXPECT_EQ(Players[LocalPlayer].ship, 2) << c.leave;
        EXPECT_EQ(Telcom.running, 0);
        EXPECT_EQ(TelcomPageShown, TELCOM_POWER_PAGE);
        EXPECT_EQ(telcom_ScreenCallback(), nullptr);
    }
}

TEST_F(ShipSelection, AMissingButtonPictureGivesAnEmptyButtonAndTheNextTenPixelsOn) {
    // SetUp has already written this picture, and the buttons are created further down, so
    // removing it here is early enough for them to miss it.
    std::filesystem::remove(Dir + "/SS Darerev button.kgf");
    Players[LocalPlayer].allowed_ships = 0x7;
    ASSERT_EQ(shipsel_FindShips(), 3);
    telcom_BeginScreen(0);
    shipsel_CreateButtons();
    telcom_EndScreen();
    const TelComEffect &zivo = TelcomEffects[ShipSelectButtons[0].effect];
    const TelComEffect &darerev = TelcomEffects[ShipSelectButtons[1].effect];
    const TelComEffect &rizuve = TelcomEffects[ShipSelectButtons[2].effect];
    EXPECT_EQ(zivo.x, 168);
    EXPECT_EQ(zivo.y, 362);
    EXPECT_EQ(zivo.width, 60);
    // The second button starts 58 pixels on, two less than the first one's width of 60. Being
    // empty it takes up just 10, which puts the third at 168 + 58 + 10 = 236.
    EXPECT_EQ(darerev.x, 168 + 58);
    EXPECT_EQ(darerev.width, 0);
    EXPECT_EQ(darerev.height, 0);
    EXPECT_EQ(rizuve.x, 168 + 58 + 10);
    EXPECT_TRUE(zivo.flags & TC_BUTF_FOCUS_ACTIVATE);
    // Without a focus the first record's ship is the answer.
    for (const ShipSelectButton &b : ShipSelectButtons)
        TelcomEffects[b.effect].focus = 0;
    EXPECT_EQ(shipsel_SelectedShip(), 0);
    // Two ships: the two-button group.
    Players[LocalPlayer].allowed_ships = 0x5;
    // Mask 0x5 has bits 0 and 2 set. The records keep their places, so the middle one is marked
    // unavailable and ship 2 stays at index 2.
    EXPECT_EQ(shipsel_FindShips(), 2);
    EXPECT_TRUE(ShipSelectButtons[0].available);
    EXPECT_FALSE(ShipSelectButtons[1].available);
    EXPECT_EQ(ShipSelectButtons[2].ship, 2);
}

} // namespace
