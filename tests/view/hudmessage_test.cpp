// The message lines, word wrap, timed texts, the chat input and the message logs with their windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "game/appstart.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/ddio/keyboard.h"
#include "hudfixture.h"
#include "mission/mission.h"
#include "mutation.h"
#include "net/multi.h"

namespace {

// Drives the HUD's messages as a running game would, by moving the clock and feeding key codes,
// and checks the lines, items, log entries and sent records that result. Message lines run on
// GameClock, which Frame sets before drawing; timed texts run on FrameDuration, which
// hud_UpdateMessages counts down. Chat tests type with Type and find the outcome through LastSend,
// so SetUp empties the send log. Net players, game mode and level are globals, and TearDown resets
// them for the next test. LogBlock adds loading a saved log from raw bytes.
class Messages : public HudTest {
  protected:
    void SetUp() override {
        HudTest::SetUp();
        multi_ClearSendLog();
        for (NetPlayer &p : multi_AllPlayers())
            p = NetPlayer{};
        IsTeamGame = 0;
        // The chat goes to the server from a client.
        NetIsClient = true;
    }
    void TearDown() override {
        NetIsClient = false;
        GameModeFlags = GM_NORMAL;
        for (NetPlayer &p : multi_AllPlayers())
            p = NetPlayer{};
        IsTeamGame = 0;
        Current_mission.cur_level = 0;
        HudTest::TearDown();
    }
    static std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (int i = 0; i < HudMessages.count; i++)
            out.emplace_back(HudMessages.text[i]);
        return out;
    }
    // One frame of the message lines at the game time.
    static void Frame(float at) {
        GameClock = at;
        // The queue is emptied first so that Strings gives this frame's text alone.
        grtext_ClearQueue();
        hud_DrawMessages();
    }
    static void Type(const std::string &text) {
        for (char c : text)
            hud_MessageInputKey(ddio_AsciiToKey(static_cast<unsigned char>(c)));
    }
    static const MultiSendRecord *LastSend(const char *what) {
        // The send log is a ring, read from the newest record back and no further than
        // MULTI_SEND_LOG entries, as older ones have been overwritten. The result points into the
        // ring, so a later send may replace it.
        for (int i = MultiSendCount - 1; i >= 0 && i >= MultiSendCount - MULTI_SEND_LOG; i--)
            if (std::string(MultiSendLog[i % MULTI_SEND_LOG].what) == what)
                return &MultiSendLog[i % MULTI_SEND_LOG];
        return nullptr;
    }
    void Playing(int slot, const char *callsign) {
        // Both are needed for a callsign to be found: the recipients test has a player who is
        // connected but not playing, and a message to him finds nobody.
        NetPlayers[slot].flags = NPF_CONNECTED;
        NetPlayers[slot].joinState = JOIN_STATE_PLAYING;
        std::snprintf(Players[slot].callsign, sizeof Players[slot].callsign, "%s", callsign);
    }
};

// Lines --------------------------------------------------------------------------------------------------

TEST_F(Messages, TheLastThreeStayAndARepeatShowsOnce) {
    for (const char *m : {"one", "two", "three", "four"})
        hud_AddMessage("%s", m);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"two", "three", "four"}));
    hud_AddMessage("four");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"two", "three", "four"}));
    // Only the newest line counts for a repeat: "three" is still on show, but "four" came after
    // it, so it is added and pushes "two" out.
    hud_AddMessage("three");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"three", "four", "three"}));
    EXPECT_EQ(HudMessages.color[2], 0x00FF00u);
    // Every line also went into the HUD log, the repeat once.
    EXPECT_EQ(HudMessageLogLines.Count(), 5);
}

TEST_F(Messages, TwoHundredWordsWrapAndTheLastThreeStay) {
    std::string text;
    for (int i = 0; i < 200; i++)
        text += "w" + std::to_string(i % 10) + " ";
    EXPECT_TRUE(hud_AddWrappedMessage(text.c_str(), -1));
    EXPECT_EQ(HudMessages.count, 3);
    EXPECT_GT(HudMessageLogLines.Count(), 3);
    int limit = static_cast<int>(0.7f * 640);
    for (const std::string &line : Lines()) {
        EXPECT_LE(grtext_TextWidthFor(&HUD_FONT_METRICS, line.c_str()), limit) << line;
        EXPECT_NE(line.back(), ' ');
    }
    // And each is as full as it may be: the first word of the one after would not have fitted.
    auto width = [](const std::string &s) { return grtext_TextWidthFor(&HUD_FONT_METRICS, s.c_str()); };
    for (int i = 0; i + 1 < HudMessageLogLines.Count(); i++) {
        std::string line = HudMessageLogLines.GetLine(i), after = HudMessageLogLines.GetLine(i + 1);
        EXPECT_GT(width(line + " ") + width(after.substr(0, after.find(' '))), limit) << line;
    }
    // The text is taken up to 400 characters: 133 words and the first letter of the next.
    int words = 0;
    for (int i = 0; i < HudMessageLogLines.Count(); i++)
        for (const char *p = HudMessageLogLines.GetLine(i); *p; p++)
            words += *p == 'w';
    EXPECT_EQ(words, 134);
}

TEST_F(Messages, AWrappedLineCarriesTheLastColourOn) {
    // A colour code is the byte 1 and three colour bytes. Two of them here are 0x20, the same
    // value as a blank, so a wrap that looked at single bytes would split the code.
    std::string text = "\x01\xFF\x20\x20red";
    for (int i = 0; i < 60; i++)
        text += " word";
    hud_AddWrappedMessage(text.c_str(), -1);
    ASSERT_GE(HudMessages.count, 2);
    EXPECT_EQ(std::string(HudMessages.text[1]).substr(0, 4), "\x01\xFF\x20\x20")
        << "the code's blanks are not breaks";
}

TEST_F(Messages, AnOverLongLineIsCutWithoutHalfAColourCode) {
    // A line keeps 199 characters. The code would take places 198 to 201, so it goes whole and 197
    // stay; in the second case it fills places 196 to 199 and only the z is lost.
    std::string text(197, 'x');
    text += "\x01\x10\x20\x30tail";
    hud_AddMessageLine(text.c_str(), 0x123456);
    EXPECT_EQ(std::string(HudMessages.text[0]), std::string(197, 'x'));
    EXPECT_EQ(HudMessages.color[0], 0x123456u);
    std::string whole(195, 'y');
    whole += "\x01\x10\x20\x30z";
    hud_AddMessageLine(whole.c_str(), -1);
    EXPECT_EQ(std::string(HudMessages.text[1]).size(), 199u) << "a code that fits stays";
}

TEST_F(Messages, TheTopLineSlidesOutInItsLastHalfSecond) {
    GameClock = 100;
    hud_AddMessage("first");
    hud_AddMessage("second");
    // A line's step is the font height and three pixels. At 104.75 half of the last half second is
    // gone, so the scroll is half of this step, upwards.
    int lineHeight = grfont_LineHeight(HUD_FONT) + 3;
    Frame(104.4f);
    EXPECT_EQ(HudMessages.scroll, 0);
    Frame(104.75f);
    EXPECT_EQ(HudMessages.scroll, -static_cast<int>(0.25f * 2 * lineHeight));
    Frame(105.01f);
    EXPECT_EQ(Lines(), std::vector<std::string>{"second"});
    EXPECT_EQ(HudMessages.scroll, 0);
    // The second line's time runs from the frame that removed the first, 105.01, and not from when
    // it was added, so it ends at 110.01.
    Frame(109.9f);
    EXPECT_EQ(HudMessages.count, 1) << "the next line starts its own five seconds";
    Frame(110.1f);
    EXPECT_EQ(HudMessages.count, 0);
}

TEST_F(Messages, PausingStopsTheClockOfTheLines) {
    GameClock = 10;
    hud_AddMessage("held");
    hud_PauseMessageTimer();
    // Twenty seconds go by in the pause, four times a line's life. None of that life was used
    // before it, so resuming at 40 leaves the full five seconds, up to 45.
    Frame(30);
    EXPECT_EQ(HudMessages.count, 1);
    GameClock = 40;
    hud_ResumeMessageTimer();
    Frame(44);
    EXPECT_EQ(HudMessages.count, 1);
    Frame(45.5f);
    EXPECT_EQ(HudMessages.count, 0);
}

TEST_F(Messages, AGameMessageBlinksOnceASecond) {
    GameClock = 20;
    EXPECT_TRUE(hud_AddGameMessage("%s", "Flag captured"));
    EXPECT_FALSE(hud_AddGameMessage("%s", "Flag captured"));
    EXPECT_EQ(HudMessages.kind[0], 1);
    EXPECT_EQ(HudMessageLogLines.Count(), 0) << "game messages are not logged";
    auto shown = [] {
        for (const auto &s : Strings())
            if (s.text == "Flag captured") return s.color == 0xFF0000u;
        return false;
    };
    // The message is drawn 0.2 s into a second and missing at 0.7 s.
    Frame(21.2f);
    EXPECT_TRUE(shown());
    Frame(21.7f);
    EXPECT_FALSE(shown());
}

TEST_F(Messages, ADedicatedServerPrintsToItsConsole) {
    DedicatedServer = true;
    EXPECT_TRUE(hud_AddMessage("%s", "to the console"));
    DedicatedServer = false;
    EXPECT_EQ(HudMessages.count, 0);
}

// Timed texts --------------------------------------------------------------------------------------------

TEST_F(Messages, TimedTextsShowInOrderAndAFourthWaitingOneIsDropped) {
    hud_SetStatMask(STAT_MESSAGES, 0);
    for (const char *t : {"A", "B", "C", "D", "E"})
        hud_ShowTextItem(0xFFFFFF, 100, 100, 1.0f, 0, -1, "%s", t);
    // A is on show, B, C and D wait, and E found no room.
    EXPECT_EQ(hud_TimedTextsWaiting(), 3);
    std::string seen;
    // Four texts of one second at 0.25 s a frame need about 16 frames; the bound of 100 ends the
    // loop if a text never goes away.
    for (int frame = 0; frame < 100 && hud_TimedTextSlot() != HUD_SLOT_FREE; frame++) {
        HudItem *it = hud_GetItem(hud_TimedTextSlot());
        if (seen.empty() || seen.back() != it->text[0]) seen += it->text[0];
        FrameDuration = 0.25f;
        hud_UpdateMessages();
    }
    EXPECT_EQ(seen, "ABCD");
}

TEST_F(Messages, ATimedTextIsPlacedInHudUnitsAndCentredWhenAsked) {
    ScreenWidth = 1280;
    ScreenHeight = 960;
    game_SetViewSize(1280, 960);
    hud_ShowTextItem(0x00FF00, 640, 480, 5.0f, 0, -1, "%s", "centre");
    HudItem *it = hud_GetItem(hud_TimedTextSlot());
    EXPECT_EQ(it->x, 320);
    EXPECT_EQ(it->y, 240);
    EXPECT_EQ(it->flags, HUDF_PERSISTENT | HUDF_SCREEN);
    EXPECT_EQ(it->stat, STAT_MESSAGES | STAT_CUSTOM);
    // Without this the second text would wait behind the first, and the slot would still hold the
    // first one.
    hud_ClearTextItems();
    hud_ShowTextItem(0x00FF00, -1, -1, 5.0f, 0, -1, "%s", "centre");
    it = hud_GetItem(hud_TimedTextSlot());
    int w = grtext_TextWidth("centre");
    // Centring is done in pixels and then scaled to HUD units, and each division rounds down: a
    // width of 50 gives 615, then 307.
    EXPECT_EQ(it->x, ((1280 - w) / 2) * 640 / 1280);
    EXPECT_EQ(it->y, ((960 - grfont_LineHeight(HUD_FONT)) / 2) * 480 / 960);
}

TEST_F(Messages, TypingOutEndsWithTheWholeTextAndItsSoundStopped) {
    hud_ShowTextItem(0x00FF00, 10, 10, 10.0f, 2, 3, "%s", "Hello");
    int text = hud_TimedTextSlot(), cursor = hud_TimedCursorSlot();
    ASSERT_NE(cursor, HUD_SLOT_FREE);
    // Typing out uses two items: one holds the letters already typed, the cursor item holds the
    // next letter and stands right behind them.
    EXPECT_STREQ(hud_GetItem(text)->text, "");
    EXPECT_STREQ(hud_GetItem(cursor)->text, "H");
    EXPECT_EQ(hud_GetItem(cursor)->saturation, 2);
    FrameDuration = 0.04f;
    hud_UpdateMessages();
    EXPECT_STREQ(hud_GetItem(text)->text, "H");
    EXPECT_STREQ(hud_GetItem(cursor)->text, "e");
    EXPECT_EQ(hud_GetItem(cursor)->x, hud_GetItem(text)->x + hud_TextWidth("H"));
    // The first step of 0.04 s typed the H. Ten more finish the other four letters and make 0.44 s
    // in all, well inside the text's ten seconds, so the text is still there to check.
    for (int i = 0; i < 10; i++)
        hud_UpdateMessages();
    EXPECT_STREQ(hud_GetItem(text)->text, "Hello");
    EXPECT_EQ(hud_TimedCursorSlot(), HUD_SLOT_FREE);
    EXPECT_EQ(hud_GetItem(cursor)->stat, 0) << "the cursor item is freed";
}

TEST_F(Messages, AFadingTextLosesItsAlphaInTheLastHalfSecond) {
    hud_ShowTextItem(0x00FF00, 10, 10, 1.0f, 1, -1, "%s", "fade");
    HudItem *it = hud_GetItem(hud_TimedTextSlot());
    FrameDuration = 0.75f;
    hud_UpdateMessages();
    // A quarter second is left, half of the fading time, and an even fade from 192 then stands at
    // 96. The next step runs past the end and frees the slot.
    EXPECT_EQ(it->alpha, 96);
    hud_UpdateMessages();
    EXPECT_EQ(hud_TimedTextSlot(), HUD_SLOT_FREE);
}

// Message input ------------------------------------------------------------------------------------------

TEST_F(Messages, RecipientsAreASlotTheTeamOrACallsign) {
    Playing(3, "Hunter");
    Playing(5, "Hunted");
    Playing(7, "Bob");
    NetPlayers[9].flags = NPF_CONNECTED; // joining, not playing
    std::snprintf(Players[9].callsign, 20, "Hunting");
    // A team is addressed as -2 minus its number: team 2 gives -4 here, and team 1 gives -3 in the
    // team message test.
    Players[LocalPlayer].team = 2;
    struct Case {
        const char *text;
        // The slot, or -1 when no single player or team is meant. A prefix that finds nobody is
        // still taken off the text, as with 32, which is past the accepted slots. "hunte" fits
        // both Hunter and Hunted and goes to slot 5, and 007 does not reach slot 7.
        int recipient;
        const char *message;
    } cases[] = {
        {"hello all", -1, "hello all"},
        {"12:psst", 12, "psst"},
        {"31:x", 31, "x"},
        {"32:x", -1, "x"},
        {"007:x", -1, "x"},
        {"team:go", -4, "go"},
        {"TEAM:go", -4, "go"},
        {"bob:hi", 7, "hi"},
        {"hunte:hi", 5, "hi"},
        {"hunter:hi", 3, "hi"},
        {"huntin:hi", -1, "hi"},
        {"nobody:hi", -1, "hi"},
    };
    for (const Case &c : cases) {
        int r = 99;
        const char *m = hud_FindMessageRecipient(c.text, &r);
        EXPECT_EQ(r, c.recipient) << c.text;
        EXPECT_STREQ(m, c.message) << c.text;
    }
}

TEST_F(Messages, TheSeventyNinthCharacterSendsThePartBeforeTheLastBlank) {
    GameModeFlags = GM_NETWORK;
    Playing(4, "Ace");
    hud_StartMessageInput();
    std::string typed = "ace:";
    while (typed.size() < 78)
        typed += "word ";
    // The cut removes the final blank, so the text ends in "word" and the split must go back to
    // the blank before it. With the x typed, "ace:wordx" stays in the input.
    typed.resize(78);
    Type(typed);
    EXPECT_EQ(std::string(HudTypedMessage), typed);
    std::string last = typed.substr(typed.rfind(' ') + 1) + "x";
    EXPECT_EQ(hud_MessageInputKey(ddio_AsciiToKey('x')), 0);
    EXPECT_TRUE(HudMessageTyping) << "typing goes on";
    EXPECT_EQ(std::string(HudTypedMessage), "ace:" + last);
    const MultiSendRecord *chat = LastSend("ChatToServer");
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->values[1], 4) << "sent to the addressed player";
}

TEST_F(Messages, ASplitRemainderWithItsAddressFitsTheInput) {
    hud_StartMessageInput();
    std::snprintf(HudTypedMessage, sizeof HudTypedMessage, "%s %s", std::string(40, 'a').c_str(),
                  std::string(38, 'b').c_str());
    // The first two a's become an address, which leaves 79 characters with one blank. The split
    // keeps the 40 before the blank and hands out the 38 after it with the address repeated in
    // front, 40 again.
    HudTypedMessage[0] = 'x';
    HudTypedMessage[1] = ':';
    char rest[HUD_INPUT_LENGTH];
    int n = hud_SplitTypedMessage(rest, sizeof rest);
    EXPECT_EQ(n, 2 + 38);
    EXPECT_EQ(std::string(rest), "x:" + std::string(38, 'b'));
    EXPECT_EQ(std::string(HudTypedMessage).size(), 40u);
    std::snprintf(HudTypedMessage, sizeof HudTypedMessage, "%s", "noblanks");
    EXPECT_EQ(hud_SplitTypedMessage(rest, sizeof rest), 0);
}

TEST_F(Messages, EditingKeysAndTheMarkerLimit) {
    hud_StartMessageInput();
    Type("abc");
    hud_MessageInputKey(0x0E);
    EXPECT_STREQ(HudTypedMessage, "ab");
    hud_MessageInputKey(KEY_ESC);
    EXPECT_FALSE(HudMessageTyping);
    EXPECT_STREQ(HudTypedMessage, "");
    EXPECT_EQ(hud_MessageInputKey(KEY_1), KEY_1) << "not typing: the key is handed back";

    hud_StartMarkerMessageInput();
    Type(std::string(50, 'm'));
    EXPECT_EQ(std::strlen(HudTypedMessage), 38u);
    hud_MessageInputKey(0x1C);
    EXPECT_FALSE(HudMessageTyping);
    EXPECT_FALSE(HudMarkerInput);
}

TEST_F(Messages, TeamMessagesAndCommandsOnAServer) {
    GameModeFlags = GM_NETWORK;
    IsTeamGame = 1;
    Players[LocalPlayer].team = 1;
    std::snprintf(Players[LocalPlayer].callsign, 20, "Me");
    hud_StartTeamMessageInput();
    EXPECT_EQ(HudInputMode, 2);
    Type("hold here");
    hud_SendTypedMessage();
    const MultiSendRecord *sent = LastSend("ChatToServer");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->values[1], -3);
    EXPECT_FALSE(HudMessageTyping);
}

// Logs ---------------------------------------------------------------------------------------------------

TEST_F(Messages, TheSixtyFifthLineDropsTheFirst) {
    HudMessageLog log;
    for (int i = 0; i < 65; i++)
        log.Add(("line " + std::to_string(i)).c_str());
    EXPECT_EQ(log.Count(), 64);
    EXPECT_STREQ(log.GetLine(0), "line 1");
    EXPECT_STREQ(log.GetLine(63), "line 64");
    EXPECT_EQ(log.GetLine(64), nullptr);
    EXPECT_EQ(log.GetLine(-1), nullptr);
}

TEST_F(Messages, GameMessagesAreStampedWithLevelAndTime) {
    Current_mission.cur_level = 4;
    // 3723.5 s is 1 hour, 2 minutes and 3 seconds with the fraction dropped, and the level comes
    // in front of them. At level 0 the line gets no stamp.
    GameClock = 3723.5f;
    hud_LogGameMessage("Reactor destroyed");
    Current_mission.cur_level = 0;
    hud_LogGameMessage("No stamp");
    EXPECT_STREQ(GameMessageLog.GetLine(0), "[4.1.2.3] Reactor destroyed");
    EXPECT_STREQ(GameMessageLog.GetLine(1), "No stamp");
}

TEST_F(Messages, OneWindowClosesTheOther) {
    hud_ToggleMessageLogWindow();
    EXPECT_TRUE(HudLogWindow.IsOpen());
    hud_ToggleGameMessageWindow();
    EXPECT_TRUE(GameMessageWindow.IsOpen());
    EXPECT_FALSE(HudLogWindow.IsOpen());
    hud_ToggleMessageLogWindow();
    EXPECT_FALSE(GameMessageWindow.IsOpen());
    hud_ToggleMessageLogWindow();
    EXPECT_FALSE(HudLogWindow.IsOpen());
}

TEST_F(Messages, WindowsScrollAboutTenRowsASecondAndJumpToANewLine) {
    for (int i = 0; i < 60; i++)
        GameMessageLog.Add(("entry " + std::to_string(i)).c_str());
    ASSERT_TRUE(GameMessageWindow.Open("log", 100, 100, 416, 256));
    int rows = GameMessageWindow.RowCount();
    ASSERT_GT(rows, 3);
    // BottomLine is one past the last line shown, so 60 puts entry 59 in the last row.
    EXPECT_EQ(GameMessageWindow.BottomLine(), 60);
    EXPECT_EQ(std::string(GameMessageWindow.Row(rows - 1)).substr(0, 8), "entry 59");
    for (int frame = 0; frame < 60; frame++) {
        // The key counts as held for the whole of each 1/60 s frame, so the 60 frames make one
        // second of scrolling.
        ddio_KeyTimings[KEY_UP] = KeyTiming{1.0f / 60, 0, 0};
        GameMessageWindow.ScrollStep();
    }
    int scrolled = 60 - GameMessageWindow.BottomLine();
    EXPECT_GE(scrolled, 7);
    EXPECT_LE(scrolled, 11);
    // A row's text runs on past its own line, so only its beginning is compared, and the newline
    // keeps entry 5 from matching entry 50. With 10 rows and 9 lines scrolled, the top row is
    // entry 41.
    EXPECT_EQ(std::string(GameMessageWindow.Row(0))
                  .rfind("entry " + std::to_string(60 - scrolled - rows) + "\n", 0),
              0u);
    // Up to the top and no further.
    for (int frame = 0; frame < 2000; frame++) {
        ddio_KeyTimings[KEY_UP] = KeyTiming{1.0f / 60, 0, 0};
        GameMessageWindow.ScrollStep();
    }
    EXPECT_EQ(GameMessageWindow.BottomLine(), rows);
    EXPECT_EQ(std::string(GameMessageWindow.Row(0)).rfind("entry 0\n", 0), 0u);
    // The key is let go so that scrolling plays no part in the jump to the new line.
    ddio_KeyTimings[KEY_UP] = KeyTiming{};
    GameMessageLog.Add("news");
    GameMessageWindow.Draw();
    EXPECT_EQ(GameMessageWindow.BottomLine(), GameMessageWindow.TotalLines());
    EXPECT_EQ(std::string(GameMessageWindow.Row(rows - 1)), "news");
    GameMessageWindow.Close();
}

TEST_F(Messages, ALogOverTwoKilobytesOpens) {
    for (int i = 0; i < 64; i++)
        GameMessageLog.Add(std::string(60, 'a' + i % 26).c_str());
    ASSERT_TRUE(GameMessageWindow.Open("log", 0, 0, 416, 256));
    EXPECT_GE(GameMessageWindow.TextSize(), 4096);
    EXPECT_EQ(GameMessageWindow.TotalLines() >= 64, true);
    GameMessageWindow.Close();
    HudMessageWindow unbound;
    EXPECT_FALSE(unbound.Open("none", 0, 0, 100, 100));
}

class LogBlock : public Messages {
  protected:
    // Gives 1 for a loaded log, 0 for a refused one and -1 when reading threw. The exception ends
    // at the catch, so the file is closed either way.
    int Load(const std::vector<uint8_t> &bytes) {
        EXPECT_TRUE(Write("log.bin", bytes));
        CFILE *f = cfile_OpenFile((StringDir + "/log.bin").c_str(), "rb");
        int r = -1;
        try {
            r = hud_LoadMessageLog(f) ? 1 : 0;
        } catch (cfile_error *) {
        }
        cfile_CloseFile(f);
        return r;
    }
};

TEST_F(LogBlock, TheGameLogRoundTripsAndDamageFails) {
    Current_mission.cur_level = 2;
    GameClock = 61;
    hud_LogGameMessage("first");
    hud_LogGameMessage("second");
    CFILE *f = cfile_OpenFile((StringDir + "/log.bin").c_str(), "wb");
    hud_SaveMessageLog(f);
    cfile_CloseFile(f);
    GameMessageLog.Clear();
    std::vector<uint8_t> bytes;
    {
        FILE *in = std::fopen((StringDir + "/log.bin").c_str(), "rb");
        for (int c; (c = std::fgetc(in)) != EOF;)
            bytes.push_back(static_cast<uint8_t>(c));
        // Load writes the same log.bin again, so this handle is closed first, and bytes keeps the
        // undamaged contents.
        std::fclose(in);
    }
    ASSERT_EQ(Load(bytes), 1);
    EXPECT_EQ(GameMessageLog.Count(), 2);
    EXPECT_STREQ(GameMessageLog.GetLine(0), "[2.0.1.1] first") << "no second stamp";

    // The block is a signed 16-bit count, low byte first, and then lines ended by a zero: FF FF is
    // -1, and 05 00 promises five lines where one follows.
    EXPECT_EQ(Load({0xFF, 0xFF}), 0) << "a negative count";
    EXPECT_EQ(Load({0x05, 0x00, 'a', 0}), 0) << "fewer lines than counted";
    std::vector<uint8_t> longLine = {1, 0};
    longLine.insert(longLine.end(), 2000, 'z');
    longLine.push_back(0);
    ASSERT_EQ(Load(longLine), 1);
    EXPECT_EQ(std::strlen(GameMessageLog.GetLine(0)), 511u);

    MutationSample sample{bytes, {0, 2}};
    // The fixed seed gives the same random draws on each run. Load returns -1, 0 or 1, so any
    // return meets the check: the loop asks only that damaged bytes lead to no crash or endless
    // read.
    std::mt19937 rng(113);
    for (int i = 0; i < 200; i++)
        EXPECT_GE(Load(mutation_Damage(sample, rng)), -1);
}

} // namespace
