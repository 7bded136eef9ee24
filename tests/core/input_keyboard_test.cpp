/*
 * Follows key events from SDL into the game's key numbers and checks the down table, queue, press
 * counts, held times, layouts and character tables. Key and Tap feed events, and Advance moves the
 * clock in milliseconds. Reading consumes: a queued code is popped, and a count or held time
 * starts again from zero, so the order of the expectations matters. Codes carry modifiers above
 * the key's byte: 0x100 for Shift, 0x200 for Alt, 0x400 for Ctrl.
 */
#include "input_fixture.h"

#include <utility>
#include <vector>

namespace {

using Keyboard = InputTest;

std::vector<int> DrainQueue() {
    std::vector<int> codes;
    // Zero means the queue is empty, so no key can have the code 0.
    while (int code = ddio_NextQueuedKey())
        codes.push_back(code);
    return codes;
}

TEST_F(Keyboard, KeysArriveAsSetOneNumbersWithModifiers) {
    Start();
    // Plain, keypad and extended keys (the extended ones + 0x80).
    const std::pair<SDL_Scancode, int> keys[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},
        {SDL_SCANCODE_1, 0x02},
        {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_KP_MINUS, 0x4A},
        {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_KP_PERIOD, 0x53},
        {SDL_SCANCODE_RCTRL, 0x9D},
        {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5},
        {SDL_SCANCODE_UP, 0xC8},
        {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD},
        {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_DELETE, 0xD3},
        {SDL_SCANCODE_HOME, 0xC7},
        // The game's Pause key is 0x45, where set 1 has NumLock; NumLock takes set 1's Pause number.
        {SDL_SCANCODE_PAUSE, 0x45},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0xC5},
    };
    // A press gives one code and the release none; a stray code would turn up as a mismatch on the
    // next key. Right Ctrl queues plain 0x9D, without its own modifier bit.
    for (auto [scancode, key] : keys) {
        Key(scancode, true);
        EXPECT_TRUE(ddio_KeyDown[key]) << SDL_GetScancodeName(scancode);
        Key(scancode, false);
        EXPECT_FALSE(ddio_KeyDown[key]);
        EXPECT_EQ(ddio_NextQueuedKey(), key) << SDL_GetScancodeName(scancode);
    }

    // "a" with right Shift, with right Alt, with left Ctrl and right Shift.
    Key(SDL_SCANCODE_RSHIFT, true);
    Tap(SDL_SCANCODE_A);
    Key(SDL_SCANCODE_RSHIFT, false);
    Key(SDL_SCANCODE_RALT, true);
    Tap(SDL_SCANCODE_A);
    Key(SDL_SCANCODE_RALT, false);
    Key(SDL_SCANCODE_LCTRL, true);
    Key(SDL_SCANCODE_RSHIFT, true);
    Tap(SDL_SCANCODE_A);
    Key(SDL_SCANCODE_RSHIFT, false);
    Key(SDL_SCANCODE_LCTRL, false);
    // A code holds the modifiers that were down before the key: right Shift pressed under left
    // Ctrl is 0x400 + 0x36 = 0x436, and the A after it is 0x400 + 0x100 + 0x1E = 0x51E.
    EXPECT_EQ(DrainQueue(), (std::vector<int>{0x36, 0x11E, 0xB8, 0x21E, 0x1D, 0x436, 0x51E}));
    EXPECT_EQ(ddio_KeyToAscii(0x11E), 'A');
    EXPECT_EQ(ddio_KeyToAscii(0x1E), 'a');
}

TEST_F(Keyboard, PrintScreenIsPressedAndReleasedOnItsRelease) {
    Start();
    // The press event alone changes nothing. The release then stands for a press and a release
    // together, so the key is queued and counted once but not left down.
    Key(SDL_SCANCODE_PRINTSCREEN, true);
    EXPECT_EQ(ddio_NextQueuedKey(), 0);
    EXPECT_FALSE(ddio_KeyDown[KEY_PRINTSCREEN]);
    Key(SDL_SCANCODE_PRINTSCREEN, false);
    EXPECT_EQ(ddio_NextQueuedKey(), KEY_PRINTSCREEN);
    EXPECT_FALSE(ddio_KeyDown[KEY_PRINTSCREEN]);
    EXPECT_EQ(ddio_KeyPressCount(KEY_PRINTSCREEN), 1);
}

TEST_F(Keyboard, QueueHoldsFifteenWhileCountsGoOn) {
    Start();
    const SDL_Scancode letters[] = {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R,
                                    SDL_SCANCODE_T, SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I,
                                    SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_A, SDL_SCANCODE_S,
                                    SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H};
    // Sixteen taps against room for fifteen: the newest is lost and the oldest stays, so Q is
    // still at the front.
    for (SDL_Scancode s : letters)
        Tap(s);
    std::vector<int> codes = DrainQueue();
    ASSERT_EQ(codes.size(), 15u);
    EXPECT_EQ(codes.front(), 0x10);
    EXPECT_EQ(codes.back(), 0x22); // "g": "h" was dropped
    // Counts don't depend on the queue, so the dropped H still has its press. Reading the count
    // clears it, as the second call shows.
    EXPECT_EQ(ddio_KeyPressCount(0x23), 1);
    EXPECT_EQ(ddio_KeyPressCount(0x23), 0);

    // The ring works on after wrapping.
    Tap(SDL_SCANCODE_Z);
    EXPECT_EQ(DrainQueue(), std::vector<int>{0x2C});
}

TEST_F(Keyboard, HeldKeyRepeatingCountsOnce) {
    Start();
    Key(SDL_SCANCODE_A, true);
    // The third argument marks an auto-repeat, which adds neither a code nor a count.
    Key(SDL_SCANCODE_A, true, true);
    Key(SDL_SCANCODE_A, true, true);
    Key(SDL_SCANCODE_A, false);
    EXPECT_EQ(DrainQueue(), std::vector<int>{0x1E});
    EXPECT_EQ(ddio_KeyPressCount(0x1E), 1);
}

TEST_F(Keyboard, HeldTimesSliceAcrossCalls) {
    Start();
    Key(SDL_SCANCODE_W, true);
    for (int i = 0; i < 3; i++) {
        Advance(250);
        Key(SDL_SCANCODE_W, true, true); // repeats keep the first down time
        // Each call returns the time since the one before. The repeat comes just before the read,
        // so a repeat that reset the down time would give about 0 instead of 0.25.
        EXPECT_NEAR(ddio_KeyHeldTime(0x11), 0.25f, 1e-4);
    }
    Advance(150);
    Key(SDL_SCANCODE_W, false);
    Advance(100);
    // The 150 ms up to the release count, the 100 ms after it don't.
    EXPECT_NEAR(ddio_KeyHeldTime(0x11), 0.15f, 1e-4);
    EXPECT_EQ(ddio_KeyHeldTime(0x11), 0);

    // Two holds between calls: only the second counts.
    Key(SDL_SCANCODE_W, true);
    Advance(100);
    Key(SDL_SCANCODE_W, false);
    Advance(100);
    Key(SDL_SCANCODE_W, true);
    Advance(300);
    Key(SDL_SCANCODE_W, false);
    Advance(50);
    EXPECT_NEAR(ddio_KeyHeldTime(0x11), 0.3f, 1e-4);
    EXPECT_EQ(ddio_KeyHeldTime(0x11), 0);
    EXPECT_EQ(ddio_KeyHeldTime(0x12), 0);
    EXPECT_EQ(ddio_KeyHeldTime(300), 0);
}

TEST_F(Keyboard, LayoutsRemapToTheUnitedStatesMeaning) {
    Start();
    struct Case {
        int layout;
        SDL_Scancode scancode;
        int key;
    };
    // SDL scancodes name places on a United States keyboard. The French layout has A where Q is
    // there, so that place gives A's number 0x1E; the German one swaps Y and Z.
    const Case cases[] = {
        {KBLAYOUT_FRENCH, SDL_SCANCODE_Q, 0x1E},         {KBLAYOUT_FRENCH, SDL_SCANCODE_A, 0x10},
        {KBLAYOUT_FRENCH, SDL_SCANCODE_W, 0x2C},         {KBLAYOUT_FRENCH, SDL_SCANCODE_Z, 0x11},
        {KBLAYOUT_FRENCH, SDL_SCANCODE_SEMICOLON, 0x32}, {KBLAYOUT_FRENCH, SDL_SCANCODE_M, 0x33},
        {KBLAYOUT_FRENCH, SDL_SCANCODE_COMMA, 0x27},     {KBLAYOUT_FRENCH, SDL_SCANCODE_Y, 0x15},
        {KBLAYOUT_GERMAN, SDL_SCANCODE_Y, 0x2C},         {KBLAYOUT_GERMAN, SDL_SCANCODE_Z, 0x15},
        {KBLAYOUT_GERMAN, SDL_SCANCODE_Q, 0x10},         {KBLAYOUT_STANDARD, SDL_SCANCODE_Q, 0x10},
        {KBLAYOUT_STANDARD, SDL_SCANCODE_Z, 0x2C},
    };
    // The layout changes while input runs and applies to the next key. The standard cases come
    // last, so they check that a remap is undone and leave the standard layout set.
    for (const Case &c : cases) {
        ddio_SetKeyboardType(c.layout);
        Tap(c.scancode);
        EXPECT_EQ(ddio_NextQueuedKey(), c.key)
            << "layout " << c.layout << " " << SDL_GetScancodeName(c.scancode);
    }
}

TEST_F(Keyboard, CharacterTables) {
    // Every printable character goes to a key and back.
    for (int c = 32; c < 127; c++)
        EXPECT_EQ(ddio_KeyToAscii(ddio_AsciiToKey(c)), c) << char(c);
    // '*' gives Shift+8 (0x109) rather than the keypad key, though 0x37 also converts back to '*'.
    // Characters with no key give 0.
    const std::pair<int, int> toKey[] = {{'A', 0x11E}, {'a', 0x1E}, {'?', 0x135}, {'!', 0x102}, {':', 0x127},
                                         {'*', 0x109}, {'7', 0x08}, {'-', 0x0C},  {'.', 0x34},  {'\t', 0x0F},
                                         {13, 0x1C},   {27, 0x01},  {200, 0},     {-1, 0},      {1, 0}};
    for (auto [c, key] : toKey)
        EXPECT_EQ(ddio_AsciiToKey(c), key) << c;
    // 255 stands for no character. Enter gives it although character 13 converts to Enter, so the
    // two tables don't mirror each other outside the printable characters.
    const std::pair<int, int> toChar[] = {{0x37, '*'},
                                          {0x37 | KeyModShift, 255},
                                          {0x4E | KeyModShift, '+'},
                                          {0x47, '7'},
                                          {0x28 | KeyModShift, '"'},
                                          {0x2B, '\\'},
                                          {0x1C, 255},
                                          {0x7E, 255},
                                          {0x7F, 255},
                                          {0xC8, 255},
                                          {0x9D | KeyModShift, 255}};
    for (auto [code, c] : toChar)
        EXPECT_EQ(ddio_KeyToAscii(code), c) << std::hex << code;
}

TEST_F(Keyboard, ModifiersNamedInTheCodeMustBeHeld) {
    Start();
    Key(SDL_SCANCODE_A, true);
    EXPECT_FALSE(ddio_KeyWithModifiersDown(0x41E));
    EXPECT_TRUE(ddio_KeyWithModifiersDown(0x1E));
    Key(SDL_SCANCODE_RCTRL, true);
    EXPECT_TRUE(ddio_KeyWithModifiersDown(0x41E));
    Key(SDL_SCANCODE_LSHIFT, true);
    // A modifier that is held but not named in the code is no obstacle.
    EXPECT_TRUE(ddio_KeyWithModifiersDown(0x41E));
    // With no key number in the code, the modifiers alone decide.
    EXPECT_TRUE(ddio_KeyWithModifiersDown(KeyModCtrl | KeyModShift));
    EXPECT_FALSE(ddio_KeyWithModifiersDown(0x21E));
    Key(SDL_SCANCODE_A, false);
    EXPECT_FALSE(ddio_KeyWithModifiersDown(0x41E));
    EXPECT_TRUE(ddio_KeyWithModifiersDown(KeyModCtrl));
}

TEST_F(Keyboard, FlushClearsOnlyAStartedKeyboard) {
    ddio_KeyEvent(0x1E, true);
    // Before Start the flush does nothing, though a key event fed in directly is still recorded.
    ddio_FlushKeys();
    EXPECT_TRUE(ddio_KeyDown[0x1E]);
    EXPECT_EQ(ddio_NextQueuedKey(), 0x1E);
    // Undoes the press and clears its count, so that the second half starts from nothing.
    ddio_KeyEvent(0x1E, false);
    ddio_KeyPressCount(0x1E);

    Start();
    Key(SDL_SCANCODE_A, true);
    ddio_FlushKeys();
    EXPECT_FALSE(ddio_KeyDown[0x1E]);
    EXPECT_EQ(ddio_NextQueuedKey(), 0);
    EXPECT_EQ(ddio_KeyPressCount(0x1E), 0);
    // The release after the flush reports nothing; the next press counts again.
    Key(SDL_SCANCODE_A, false);
    Tap(SDL_SCANCODE_A);
    EXPECT_EQ(ddio_KeyPressCount(0x1E), 1);
}

TEST_F(Keyboard, StoppedInputIgnoresKeysAndRestarts) {
    Start();
    EXPECT_TRUE(timer_Started());
    // Later starts leave the clock as it is.
    timer_StopAtExit();
    ddio_StopInput();
    EXPECT_FALSE(InputStarted);
    EXPECT_FALSE(KeyboardStarted);
    Tap(SDL_SCANCODE_A);
    EXPECT_EQ(ddio_KeyPressCount(0x1E), 0);

    Start();
    // The clock was stopped above, and this second start doesn't start it again.
    EXPECT_FALSE(timer_Started());
    Tap(SDL_SCANCODE_A);
    EXPECT_EQ(ddio_KeyPressCount(0x1E), 1);
    // The exit handler of the first start stops the input.
    exit_RunHandlers();
    EXPECT_FALSE(InputStarted);
}

class KeyboardWithoutDisplay : public InputTest {
  protected:
    // gtest builds the fixture before it calls SetUp, so the flag is already false by then.
    KeyboardWithoutDisplay() { withVideo = false; }
};

// A dedicated server: no SDL video, so no key or mouse events; everything still starts.
TEST_F(KeyboardWithoutDisplay, InputStartsWithoutVideo) {
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    Start();
    EXPECT_TRUE(InputStarted);
    EXPECT_TRUE(KeyboardStarted);
    EXPECT_FALSE(ddio_Mouse.device);
    ddio_PollInput();
    EXPECT_EQ(ddio_NextQueuedKey(), 0);
}

} // namespace
