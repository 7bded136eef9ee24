#include <gtest/gtest.h>

#include <SDL.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/app/appshell.h"
#include "core/console/dbgcon.h"
#include "platform/terminal.h"
#include "platform/window.h"

namespace {

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { dbgcon_OnCreate(nullptr); }
    static void Type(const std::string &text) {
        for (char c : text)
            dbgcon_OnChar(static_cast<unsigned char>(c));
    }
    static std::string Taken() {
        char buf[100];
        return dbgcon_TakeInput(buf, sizeof buf) ? std::string(buf) : std::string("(none)");
    }
};

TEST_F(ConsoleTest, BannerPromptTypingAndRecall) {
    EXPECT_STREQ(dbgcon_Row(0), "Kestrom PC Console v1.0");
    dbgcon_ShowPrompt();
    EXPECT_STREQ(dbgcon_Row(1), "%");
    dbgcon_ShowPrompt(); // not due again
    EXPECT_STREQ(dbgcon_Row(1), "%");

    Type("status\r");
    EXPECT_EQ(Taken(), "status");
    EXPECT_EQ(Taken(), "(none)");
    EXPECT_EQ(dbgcon_CursorRow(), 2);
    EXPECT_EQ(dbgcon_CursorColumn(), 0);
    dbgcon_ShowPrompt();

    // Blanks are a completed line but not a command to recall.
    Type("   \r");
    EXPECT_EQ(Taken(), "   ");
    dbgcon_ShowPrompt();
    dbgcon_OnKeyDown(DBGCON_KEY_UP);
    EXPECT_STREQ(dbgcon_InputLine(), "status");
    EXPECT_STREQ(dbgcon_Row(dbgcon_CursorRow()), "%status");
    EXPECT_EQ(dbgcon_EditPosition(), 6);
    EXPECT_EQ(dbgcon_CursorColumn(), 7);
    Type("\r");
    EXPECT_EQ(Taken(), "status");

    // An empty Enter leaves nothing to take; a small buffer gets a cut, terminated copy.
    dbgcon_ShowPrompt();
    Type("\r");
    EXPECT_EQ(Taken(), "(none)");
    Type("kick 3\r");
    char small[5];
    ASSERT_TRUE(dbgcon_TakeInput(small, sizeof small));
    EXPECT_STREQ(small, "kick");
}

TEST_F(ConsoleTest, EditingStaysWithinTheInputLine) {
    dbgcon_ShowPrompt();
    Type("abc");
    // Right at the end of the input moves nothing.
    dbgcon_OnKeyDown(DBGCON_KEY_RIGHT);
    EXPECT_EQ(dbgcon_EditPosition(), 3);
    EXPECT_EQ(dbgcon_CursorColumn(), 4);
    dbgcon_OnKeyDown(DBGCON_KEY_LEFT);
    dbgcon_OnKeyDown(DBGCON_KEY_LEFT);
    EXPECT_EQ(dbgcon_EditPosition(), 1);
    EXPECT_EQ(dbgcon_CursorColumn(), 2);
    dbgcon_OnKeyDown(DBGCON_KEY_DELETE);
    EXPECT_STREQ(dbgcon_InputLine(), "ac");
    EXPECT_STREQ(dbgcon_Row(1), "%ac");
    dbgcon_OnChar(8);
    EXPECT_STREQ(dbgcon_InputLine(), "c");
    EXPECT_STREQ(dbgcon_Row(1), "%c");
    EXPECT_EQ(dbgcon_CursorColumn(), 1);
    // At the start of the line neither Left nor Backspace reaches the prompt.
    dbgcon_OnKeyDown(DBGCON_KEY_LEFT);
    dbgcon_OnChar(8);
    EXPECT_STREQ(dbgcon_Row(1), "%c");
    EXPECT_EQ(dbgcon_CursorColumn(), 1);
    dbgcon_OnKeyDown(DBGCON_KEY_RIGHT);
    EXPECT_EQ(dbgcon_CursorColumn(), 2);
    // Escape clears the line back to the prompt.
    dbgcon_OnChar(27);
    EXPECT_STREQ(dbgcon_InputLine(), "");
    EXPECT_STREQ(dbgcon_Row(1), "%");
    EXPECT_EQ(dbgcon_CursorColumn(), 1);
    // 78 characters at most.
    Type(std::string(90, 'x'));
    EXPECT_EQ(std::string(dbgcon_InputLine()), std::string(78, 'x'));
    EXPECT_EQ(dbgcon_CursorRow(), 1);
    EXPECT_EQ(dbgcon_CursorColumn(), 79);
}

TEST_F(ConsoleTest, PrintWrapsScrollsAndFilters) {
    dbgcon_Print("%s", std::string(85, 'w').c_str());
    EXPECT_EQ(std::string(dbgcon_Row(1)), std::string(80, 'w'));
    EXPECT_STREQ(dbgcon_Row(2), "wwwww");
    EXPECT_EQ(dbgcon_CursorColumn(), 5);

    // Tabs, bytes from 128 and colour codes (1 and three bytes) are dropped; backspace erases.
    dbgcon_Print("\na\tb\xe9"
                 "c\x01\xff\x02\x03"
                 "d!x\by\n");
    EXPECT_STREQ(dbgcon_Row(3), "abcd!y ");

    for (int i = 0; i < 30; i++)
        dbgcon_Print("line %d\n", i);
    EXPECT_EQ(dbgcon_CursorRow(), 24);
    EXPECT_EQ(dbgcon_CursorColumn(), 0);
    EXPECT_STREQ(dbgcon_Row(24), "");
    EXPECT_STREQ(dbgcon_Row(23), "line 29");
    EXPECT_STREQ(dbgcon_Row(0), "line 6");
}

std::vector<SDL_Event> Keys;
bool RecordKey(const SDL_Event *e) {
    if (e->type == SDL_KEYDOWN) Keys.push_back(*e);
    return false;
}

TEST_F(ConsoleTest, TerminalKeysDriveTheConsoleAndTheKeyboard) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    term_SetInput(fds[0]);
    Keys.clear();
    ASSERT_TRUE(plat_AddEventHandler(RecordKey));
    dbgcon_ShowPrompt();
    // "Sax", Left, Delete, "y", Backspace (127), Enter; then Up and Enter.
    const char typed[] = "Sax\x1b[D\x1b[3~y\x7f\n\x1b[A\r";
    ASSERT_EQ(write(fds[1], typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
    while (dbgcon_PumpTerminal()) {
    }
    EXPECT_EQ(Taken(), "Sa");
    EXPECT_FALSE(dbgcon_PumpTerminal());
    ASSERT_GE(Keys.size(), 3u);
    EXPECT_EQ(Keys[0].key.keysym.scancode, SDL_SCANCODE_S);
    EXPECT_EQ(Keys[0].key.keysym.mod, KMOD_LSHIFT);
    EXPECT_EQ(Keys[1].key.keysym.scancode, SDL_SCANCODE_A);
    EXPECT_EQ(Keys[3].key.keysym.scancode, SDL_SCANCODE_LEFT);
    EXPECT_EQ(Keys[4].key.keysym.scancode, SDL_SCANCODE_DELETE);
    EXPECT_EQ(Keys.back().key.keysym.scancode, SDL_SCANCODE_RETURN);

    // A lone Escape is the Escape key; the end of the input stops the waits from returning at once.
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    close(fds[1]);
    EXPECT_TRUE(dbgcon_PumpTerminal());
    EXPECT_EQ(Keys.back().key.keysym.scancode, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(dbgcon_PumpTerminal());
    EXPECT_FALSE(dbgcon_WaitTerminal(1));
    plat_RemoveEventHandler(RecordKey);
    term_SetInput(-1);
    close(fds[0]);
}

// A dedicated server's shell: no SDL video, the console on the terminal, keys through the pump.
TEST_F(ConsoleTest, ConsoleShellRunsWithoutVideo) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    term_SetInput(fds[0]);
    {
        GameAppShell shell("Halvorn 3", APPFLAG_CONSOLE, nullptr);
        ASSERT_TRUE(shell.Registered);
        ASSERT_EQ(shell.CreateMainWindow(), 1);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
        EXPECT_EQ(shell.Width, DBGCON_COLUMNS);
        EXPECT_EQ(shell.Height, DBGCON_ROWS);
        EXPECT_STREQ(dbgcon_Row(0), "Kestrom PC Console v1.0");
        ASSERT_EQ(write(fds[1], "status\n", 7), 7);
        EXPECT_EQ(shell.PumpMessages(), 0);
        EXPECT_STREQ(dbgcon_Row(1), "%status");
        EXPECT_EQ(Taken(), "status");
        EXPECT_EQ(shell.WaitSeconds(0.02f), 3);
        // SDL's quit (as an interrupt gives it once SDL's events run) ends the program as a Quit does.
        SDL_InitSubSystem(SDL_INIT_EVENTS);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        AppQuitRequested = false;
        EXPECT_EQ(app_ShellMessagePump(&shell), 1);
        EXPECT_TRUE(AppQuitRequested);
        AppQuitRequested = false;
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    term_SetInput(-1);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
