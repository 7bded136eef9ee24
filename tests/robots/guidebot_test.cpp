// The guide-bot's command menu: the window and its keys, commands with a text, and the two network
// messages between a client and the server.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "aiworld.h"
#include "core/ddio/input.h"
#include "game/gameshell.h"
#include "core/localization.h"
#include "core/cfile/cfile.h"
#include "dialogstage.h"
#include "frontend/newui/newuiwindow.h"
#include "testdir.h"
#include "mutation.h"
#include "net/multi.h"
#include "robots/guidebot.h"
#include "view/hudmessage.h"

namespace {

// The guide-bot's script: fills the menu with Offered commands and keeps the commands it is given.
int Offered = 0;
// Copied into needs_text for the offered commands. When true, choosing a command first opens a box
// that asks for its text.
bool OfferText = false;
// One command as the script got it. The text is copied into a string because the sender's buffer
// may be gone by the time a test looks, and hasText keeps a null pointer apart from an empty text,
// which the cancelled box depends on.
struct Received {
    int action, id;
    bool hasText;
    std::string text;
};
std::vector<Received> Commands;
// Counts requests to fill the menu, so a test can tell that the guide-bot was not even asked, as
// opposed to having offered nothing.
int Fills = 0;

// Puts one guide-bot in the world and answers its script events from the variables above. The same
// process plays both ends of a network game: Client() and Server() switch the global mode, and a
// message is carried across by taking it from the send log and handing it to the receiving
// function.
class GuideBotMenus : public AiWorld {
  protected:
    Object *bot = nullptr;
    DialogStage Stage;
    std::string StageDir;

    void SetUp() override {
        AiWorld::SetUp();
        MakeGuideDefinition();
        bot = Robot(2, RoomCentre(2), OBJECT_HANDLE_NONE, 0);
        ASSERT_NE(bot, nullptr);
        // One robot serves two slots: 0 for the local player's menu, and 3 for the remote player
        // whose messages the server tests handle.
        GuideBotHandles[0] = GuideBotHandles[3] = bot->handle;
        Offered = 0;
        OfferText = false;
        Commands.clear();
        Fills = 0;
        // The lambda captures nothing, so what it offers and what it records live in the file's
        // variables. SetUp has to reset those, or one test's commands would be counted in the
        // next.
        ai_ScriptDispatch = [](int, ScriptEventData *d) -> uint8_t {
            // Other events, and a command event with no data, are answered with 1 and leave no
            // record.
            if (d->u.ai.code != AIE_GUIDEBOT_COMMAND || !d->pointer) return 1;
            const GuideBotCommand &c = *static_cast<const GuideBotCommand *>(d->pointer);
            if (c.action == GUIDEBOT_FILL_MENU) {
                Fills++;
                auto *menu = static_cast<GuideBotCommandMenu *>(c.pointer);
                std::snprintf(menu->title, sizeof menu->title, "Guide-Bot");
                menu->command_count = Offered;
                for (int i = 0; i < Offered; i++) {
                    std::snprintf(menu->command_text[i], GUIDEBOT_TEXT_LEN, "Command %d", i);
                    // Ids start at 100 so that they differ from the entry's position: entry 10,
                    // labelled B, carries id 110. A test that sees 110 knows the id was sent and
                    // not the index. Sixty entries reach 159, which still fits the byte.
                    menu->command_id[i] = static_cast<uint8_t>(100 + i);
                    menu->needs_text[i] = OfferText;
                    std::snprintf(menu->prompt[i], GUIDEBOT_TEXT_LEN, "Name?");
                }
            } else {
                // For an execute command the pointer is the text, or null when the command has
                // none. For a fill request the same field points to the menu.
                const char *text = static_cast<const char *>(c.pointer);
                Commands.push_back({c.action, c.command_id, text != nullptr, text ? text : ""});
            }
            return 1;
        };
        StageDir = MakeScratchDir("h3bot");
        ASSERT_FALSE(StageDir.empty());
        ASSERT_TRUE(cfile_AddSearchDir(StageDir.c_str(), nullptr));
        ASSERT_TRUE(Stage.Start(StageDir));
        // Messages and HUD text outlast a test, so both are emptied here. Otherwise LastSent() or
        // HudLastMessage could satisfy a check with something left by an earlier test.
        multi_ClearSendLog();
        UiBreakFlag = false;
        GuideBotMenuReady = -1;
        hud_ResetMessages();
        HudLastMessage[0] = 0;
    }
    void TearDown() override {
        Stage.Stop();
        // googletest runs TearDown even after a fatal failure in SetUp, so the directory may not
        // have been made and the path may still be empty.
        if (!StageDir.empty()) std::filesystem::remove_all(StageDir);
        UiBreakFlag = false;
        GuideBotMenuReady = -1;
        GameModeFlags = 0;
        NetIsClient = false;
        Netgame->flags = 0;
        for (NetPlayer &p : multi_AllPlayers())
            p = NetPlayer{};
        GuideBotHandles[3] = -1;
        AiWorld::TearDown();
    }
    // Makes this process a client in a network game that allows guide-bots. The player slots are
    // left as they are.
    static void Client() {
        GameModeFlags = GM_NETWORK;
        NetIsClient = true;
        Netgame->flags = NF_ALLOW_GUIDEBOT;
    }
    // Makes this process the server and fills slot 3 with a connected, playing client. The
    // messages in these tests are handed in as coming from player 3, and without that record they
    // would be refused.
    static void Server() {
        GameModeFlags = GM_NETWORK;
        NetIsClient = false;
        Netgame->flags = NF_ALLOW_GUIDEBOT;
        NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    }
    // The log is indexed modulo its size, so the newest message is at count - 1 wrapped round:
    // after the first message that is slot 0. At least one message must have been sent. The result
    // refers into the log, so a test that needs the message after further sends must copy it.
    static const MultiReliableMessage &LastSent() {
        return MultiReliableLog[(MultiReliableCount - 1) % MULTI_RELIABLE_LOG];
    }
};

// What the menu window held while it was up.
struct Seen {
    std::string title;
    int w = 0, h = 0;
    std::vector<std::string> labels;
    std::vector<int> ids, flags;
    std::vector<std::pair<int, int>> hotkeys;
    // Stays 0 unless the reading step ran, which is how a test sees that no menu opened.
    int windows = 0;
};
Seen Shown;

// A step that reads the window on top once its gadgets are built.
void ReadMenu() {
    // This only queues the step. It runs later, inside guidebot_ShowCommandMenu, once a gadget
    // with the first entry's id exists, so ReadMenu must be called before the menu is shown and
    // before the key that closes it is queued.
    DialogStage::WhenGadget(GUIDEBOT_ENTRY_RESULT, [](UIControl *) {
        auto *w = dynamic_cast<newuiFramedWindow *>(DialogStage::Top());
        ASSERT_NE(w, nullptr);
        Shown = Seen{};
        Shown.windows = 1;
        Shown.title = w->Title();
        Shown.w = w->W;
        Shown.h = w->H;
        newuiSheet *sheet = w->PageSheet();
        for (int i = 0; i < sheet->Count(); i++) {
            const newuiGadgetDesc &d = sheet->Desc(i);
            // The sheet may hold other kinds of gadget too. Hot labels are the command entries, so
            // labels, ids and flags stay in step with the command index.
            if (d.kind != NEWUI_GK_HOT_LABEL) continue;
            Shown.labels.push_back(d.title);
            Shown.ids.push_back(d.id);
            // Just the two group bits are kept, so the tests can compare for equality whatever
            // else the gadget has set.
            Shown.flags.push_back(d.live->Flags & (UIF_GROUP_FIRST | UIF_GROUP_LAST));
        }
        for (int i = 0; i < w->HotkeysUsed; i++)
            Shown.hotkeys.push_back({w->Hotkeys[i].key, w->Hotkeys[i].id});
    });
}

TEST_F(GuideBotMenus, TwelveCommandsAreNumberedThenLetteredWithTheirKeys) {
    Offered = 12;
    ReadMenu();
    // Nine digits come first, then letters from a, so 'b' stands for index 9 + 1 = 10, whose id is
    // 110.
    DialogStage::Key(ddio_AsciiToKey('b'));
    guidebot_ShowCommandMenu();
    EXPECT_EQ(Shown.title, "Guide-Bot");
    EXPECT_EQ(Shown.w, 320);
    EXPECT_EQ(Shown.h, 384);
    const char *labels[12] = {"1. Command 0", "2. Command 1", "3. Command 2",  "4. Command 3",
                              "5. Command 4", "6. Command 5", "7. Command 6",  "8. Command 7",
                              "9. Command 8", "A. Command 9", "B. Command 10", "C. Command 11"};
    ASSERT_EQ(Shown.labels.size(), 12u);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(Shown.labels[i], labels[i]);
        EXPECT_EQ(Shown.ids[i], GUIDEBOT_ENTRY_RESULT + i);
    }
    EXPECT_EQ(Shown.flags[0], UIF_GROUP_FIRST) << "the entries move as one group";
    EXPECT_EQ(Shown.flags[11], UIF_GROUP_LAST);
    // Twelve entry keys plus F4 and Escape. The order matters to the checks below: entry keys from
    // 0 to 11, then the two window keys.
    ASSERT_EQ(Shown.hotkeys.size(), 14u);
    const char keys[] = "123456789abc";
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(Shown.hotkeys[i], std::make_pair(int(ddio_AsciiToKey(keys[i])), GUIDEBOT_ENTRY_RESULT + i));
    EXPECT_EQ(Shown.hotkeys[12].first, KEY_F4);
    EXPECT_EQ(Shown.hotkeys[13].first, KEY_ESC);
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_EQ(Commands[0].action, 1);
    EXPECT_EQ(Commands[0].id, 110) << "entry B";
    EXPECT_FALSE(Commands[0].hasText);

    // Escape closes the window without a command; Down and Enter give the second one.
    DialogStage::Script.clear();
    DialogStage::Idle();
    DialogStage::Key(KEY_ESC);
    guidebot_ShowCommandMenu();
    EXPECT_EQ(Commands.size(), 1u);
    DialogStage::Script.clear();
    DialogStage::Idle();
    // The first entry has the focus when the window opens, so one Down reaches index 1, id 101.
    DialogStage::Key(KEY_DOWN);
    DialogStage::Key(KEY_ENTER);
    guidebot_ShowCommandMenu();
    ASSERT_EQ(Commands.size(), 2u);
    EXPECT_EQ(Commands[1].id, 101);
}

TEST_F(GuideBotMenus, SixtyCommandsKeepEveryHotKeyTheWindowAccepts) {
    Offered = 60;
    ReadMenu();
    // 'z' is the last key handed out: nine digits and then the 26th letter give index 9 + 25 = 34,
    // so the command id is 134.
    DialogStage::Key(ddio_AsciiToKey('z'));
    guidebot_ShowCommandMenu();
    EXPECT_EQ(Shown.labels.size(), 60u);
    EXPECT_EQ(Shown.hotkeys.size(), 35u + 2) << "'1'-'9' and 'a'-'z', then F4 and Escape";
    EXPECT_EQ(Shown.hotkeys.back().first, KEY_ESC);
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_EQ(Commands[0].id, 100 + 34);
    // Entries past the keys are reached by moving to them.
    DialogStage::Script.clear();
    // Entry 40 has a label but no key of its own. The step gives it the focus directly, and Enter
    // then has to send id 140.
    DialogStage::WhenGadget(GUIDEBOT_ENTRY_RESULT + 40,
                            [](UIControl *g) { DialogStage::Top()->SetFocusGadget(g); });
    DialogStage::Key(KEY_ENTER);
    guidebot_ShowCommandMenu();
    ASSERT_EQ(Commands.size(), 2u);
    EXPECT_EQ(Commands[1].id, 140);
}

TEST_F(GuideBotMenus, NoCommandsNoGuideBotAndGuideBotsNotAllowed) {
    Offered = 0;
    Shown = Seen{};
    ReadMenu();
    guidebot_ShowCommandMenu();
    // With nothing offered the window is not opened, so the queued reading step finds no gadget,
    // and the player gets a HUD message instead.
    EXPECT_EQ(Shown.windows, 0);
    EXPECT_STREQ(HudLastMessage, loc_StringById(47));
    // Without a guide-bot in slot 0 the fetch returns -1 although three commands are on offer. The
    // other two results, 0 for a wait given up and 1 for a menu received, are checked in the
    // client test below.
    GuideBotHandles[0] = -1;
    Offered = 3;
    EXPECT_EQ(guidebot_FetchMenu(), -1);
    GuideBotHandles[0] = bot->handle;
    // In a network game without guide-bots the key does nothing.
    GameModeFlags = GM_NETWORK;
    Netgame->flags = 0;
    // The first call above already asked the script once, so the count starts again before
    // checking that a forbidden menu does not reach it.
    Fills = 0;
    guidebot_ShowCommandMenu();
    EXPECT_EQ(Fills, 0);
    EXPECT_EQ(Shown.windows, 0);
    EXPECT_EQ(ui_OpenPanelCount(), 0);
}

TEST_F(GuideBotMenus, ACommandsTextIsCutToSevenAndACancelledBoxSendsAnEmptyOne) {
    Offered = 2;
    OfferText = true;
    // The first box is answered with a long text, every later one cancelled.
    static int boxes;
    // The counter is static so that the lambda can use it without a capture. It therefore keeps
    // its value if the test is repeated in one process, and must be reset here.
    boxes = 0;
    DialogStage::Respond = [](newuiNoticeWindow *notice) {
        UIEdit *field = DialogStage::TextField(notice);
        // A notice without a text field is not the prompt. It gets 0 and does not advance the
        // counter.
        if (!field) return 0;
        if (boxes++ > 0) return int(KEY_ESC);
        EXPECT_EQ(DialogStage::NoticeText(notice), "Name?");
        EXPECT_STREQ(field->Text(), "") << "the box starts empty";
        // Eleven characters go in and "Barthol", seven, comes out. The cut is made after the box
        // and not by the field in this test.
        field->AssignText("Bartholomew");
        return int(KEY_ENTER);
    };
    DialogStage::Idle();
    DialogStage::Key(ddio_AsciiToKey('2'));
    guidebot_ShowCommandMenu();
    DialogStage::Script.clear();
    DialogStage::Idle();
    DialogStage::Key(ddio_AsciiToKey('1'));
    guidebot_ShowCommandMenu();
    ASSERT_EQ(Commands.size(), 2u);
    EXPECT_EQ(Commands[0].text, "Barthol");
    EXPECT_EQ(Commands[0].id, 101);
    // Cancelling the box does not cancel the command: it is still sent, with a pointer to an empty
    // string and not a null one.
    EXPECT_TRUE(Commands[1].hasText);
    EXPECT_EQ(Commands[1].text, "") << "cancelled: the command goes with an empty text";

    // On a client the same command travels with its terminator only.
    Client();
    GuideBotMenu.command_count = 1;
    // The menu is filled by hand so that no fetch from a server is needed. The box opened for
    // entry 0 is cancelled by the same Respond function, since its counter is already past the
    // first box.
    GuideBotMenu.needs_text[0] = 1;
    GuideBotMenu.command_id[0] = 7;
    guidebot_ExecuteCommand(GUIDEBOT_ENTRY_RESULT);
    const MultiReliableMessage &m = LastSent();
    EXPECT_EQ(m.to, -1) << "to the server";
    // Fifteen bytes: a 3-byte header, the request kind at 3, two 4-byte values at 4 and 8, the
    // 2-byte text length at 12 and the text from 14. An empty text still has length 1, for its
    // zero.
    ASSERT_EQ(m.length, 3 + 1 + 4 + 4 + 2 + 1);
    EXPECT_EQ(m.bytes[0], MSG_GUIDEBOT_MENU_REQUEST);
    EXPECT_EQ(m.bytes[3], GUIDEBOT_REQUEST_EXECUTE);
    EXPECT_EQ(m.bytes[12], 1) << "text length";
    EXPECT_EQ(m.bytes[14], 0);
}

TEST_F(GuideBotMenus, AClientThatGivesUpGetsNothingAndALateMenuIsStoredNotShown) {
    Client();
    static std::string title;
    title.clear();
    DialogStage::Idle();
    // Reads the title while the waiting window is up. Once Escape has ended the wait there is no
    // window left to ask.
    DialogStage::Do([] {
        if (auto *w = dynamic_cast<newuiFramedWindow *>(DialogStage::Top())) title = w->Title();
    });
    DialogStage::Key(KEY_ESC);
    EXPECT_EQ(guidebot_FetchMenu(), 0);
    // Back at -1, so a menu that arrives from now on is treated as one nobody waits for.
    EXPECT_EQ(GuideBotMenuReady, -1);
    const MultiReliableMessage &request = LastSent();
    EXPECT_EQ(request.length, 4);
    EXPECT_EQ(request.bytes[3], GUIDEBOT_REQUEST_MENU);
    EXPECT_EQ(title, loc_StringById(837));

    // The server's answer comes late.
    GuideBotCommandMenu menu{};
    std::snprintf(menu.title, sizeof menu.title, "Late");
    menu.command_count = 1;
    std::snprintf(menu.command_text[0], GUIDEBOT_TEXT_LEN, "Find the exit");
    uint8_t packet[GUIDEBOT_MESSAGE_BYTES];
    int n = guidebot_PackMenu(&menu, packet, sizeof packet);
    guidebot_ReceiveMenu(packet, n);
    EXPECT_STREQ(GuideBotMenu.command_text[0], "Find the exit");
    // The flag breaks off an open window's loop. If a late menu raised it, the next window to open
    // could be closed at once.
    EXPECT_FALSE(UiBreakFlag) << "no window waits for it";
    EXPECT_EQ(ui_OpenPanelCount(), 0);

    // In time, it ends the wait and is shown.
    static uint8_t Packet[GUIDEBOT_MESSAGE_BYTES];
    static int Length;
    std::memcpy(Packet, packet, sizeof packet);
    Length = n;
    DialogStage::Script.clear();
    DialogStage::Idle(2);
    // The answer arrives while the waiting window is running, as it would from the network. The
    // packet and its length are static because the step has no captures.
    DialogStage::Do([] { guidebot_ReceiveMenu(Packet, Length); });
    EXPECT_EQ(guidebot_FetchMenu(), 1);
    // The fetch must take the flag back down after the wait, or it would also end the menu window
    // that follows.
    EXPECT_FALSE(UiBreakFlag);
}

TEST_F(GuideBotMenus, TheTwoMessagesRoundTripThroughTheServer) {
    Offered = 5;
    Server();
    // The smallest request, written by hand: type, a two-byte length of 4 with the low byte first,
    // and the request kind. The client test above checks the same length and kind on a message the
    // client sent.
    uint8_t request[] = {MSG_GUIDEBOT_MENU_REQUEST, 4, 0, GUIDEBOT_REQUEST_MENU};
    guidebot_HandleClientPacket(request, sizeof request, 3);
    EXPECT_EQ(Fills, 1);
    const MultiReliableMessage &reply = LastSent();
    EXPECT_EQ(reply.to, 3);
    GuideBotCommandMenu back{};
    ASSERT_TRUE(guidebot_UnpackMenu(reply.bytes, reply.length, &back));
    EXPECT_STREQ(back.title, "Guide-Bot");
    ASSERT_EQ(back.command_count, 5);
    EXPECT_STREQ(back.command_text[4], "Command 4");
    EXPECT_EQ(back.command_id[4], 104);

    // A client's command reaches that player's guide-bot, its text cut to seven characters.
    Client();
    char name[] = "Wilhelmina";
    GuideBotCommand command{GUIDEBOT_EXECUTE, 44, name};
    guidebot_SendCommand(&command);
    // A copy, not a reference: the message is delivered here and again for the refusals below,
    // whatever the log does in between.
    MultiReliableMessage sent = LastSent();
    Server();
    guidebot_HandleClientPacket(sent.bytes, sent.length, 3);
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_EQ(Commands[0].id, 44);
    EXPECT_EQ(Commands[0].text, "Wilhelm");

    // Nothing for a slot not in use or not playing, or without guide-bots; a client ignores both.
    struct Refusal {
        // Each row spoils one condition and keeps the others good, so a refusal can be traced to
        // that condition alone.
        const char *what;
        NetPlayer sender;
        uint32_t flags;
        bool client;
    };
    for (const Refusal &r :
         {Refusal{"free slot", multi_PlayerRecord(0, JOIN_STATE_PLAYING), NF_ALLOW_GUIDEBOT, false},
          Refusal{"joining", multi_PlayerRecord(NPF_CONNECTED, 5), NF_ALLOW_GUIDEBOT, false},
          Refusal{"no guide-bots", multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING), 0, false},
          Refusal{"client", multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING), NF_ALLOW_GUIDEBOT,
                  true}}) {
        NetPlayers[3] = r.sender;
        Netgame->flags = r.flags;
        NetIsClient = r.client;
        // Both kinds of message are sent, an execute and a menu request. The two counters stay at
        // the 1 they had from the accepted messages above.
        guidebot_HandleClientPacket(sent.bytes, sent.length, 3);
        guidebot_HandleClientPacket(request, sizeof request, 3);
        EXPECT_EQ(Commands.size(), 1u) << r.what;
        EXPECT_EQ(Fills, 1) << r.what;
    }
}

TEST_F(GuideBotMenus, TheNameCommandReachesTheGuideBot) {
    char name[32] = "Sparky";
    GuideBotCommand command{GUIDEBOT_EXECUTE, 44, name};
    // Delivered straight to the robot, without menu or network, so this path does not depend on
    // the prompt or the message format.
    ai_DeliverEvent(bot, AIE_GUIDEBOT_COMMAND, &command);
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_EQ(Commands[0].id, 44);
    EXPECT_EQ(Commands[0].text, "Sparky");
}

TEST_F(GuideBotMenus, APackedMenuHoldsWholeEntriesAndALongOneIsClamped) {
    static GuideBotCommandMenu menu;
    menu = GuideBotCommandMenu{};
    std::memset(menu.title, 'T', sizeof menu.title); // no terminator: the script's fault
    // Far above the number of entries the arrays hold. The packer must limit the count before it
    // reads an entry.
    menu.command_count = 1000;
    for (int i = 0; i < GUIDEBOT_MAX_COMMANDS; i++) {
        // Forty characters, and the zeros from the reset above end the text.
        std::memset(menu.command_text[i], 'a' + i % 26, 40);
        std::snprintf(menu.prompt[i], GUIDEBOT_TEXT_LEN, "p");
    }
    uint8_t packet[GUIDEBOT_MESSAGE_BYTES];
    int n = guidebot_PackMenu(&menu, packet, sizeof packet);
    ASSERT_GT(n, 0);
    EXPECT_LE(n, GUIDEBOT_MESSAGE_BYTES);
    static GuideBotCommandMenu back;
    ASSERT_TRUE(guidebot_UnpackMenu(packet, n, &back));
    EXPECT_EQ(std::strlen(back.title), 255u);
    EXPECT_GT(back.command_count, 0);
    EXPECT_LT(back.command_count, GUIDEBOT_MAX_COMMANDS);
    // Bytes per entry: 2 for a length and 41 for the text with its zero, 2 and 2 for the prompt
    // "p", and 2 for the rest, 49 in all. If one more entry would still fit, the packer stopped
    // too soon.
    int each = 2 + 41 + 2 + 2 + 2;
    EXPECT_GT(n + each, GUIDEBOT_MESSAGE_BYTES) << "as many whole entries as fit";
    EXPECT_EQ(std::strlen(back.command_text[0]), 40u);
}

TEST_F(GuideBotMenus, DamagedMessagesAreRefusedWholeOrReadSafely) {
    GuideBotCommandMenu menu{};
    std::snprintf(menu.title, sizeof menu.title, "Guide-Bot");
    menu.command_count = 4;
    for (int i = 0; i < 4; i++) {
        std::snprintf(menu.command_text[i], GUIDEBOT_TEXT_LEN, "Go to room %d", i);
        std::snprintf(menu.prompt[i], GUIDEBOT_TEXT_LEN, "Where?");
    }
    MutationSample sample;
    sample.bytes.resize(GUIDEBOT_MESSAGE_BYTES);
    // The buffer is first given the full size to pack into. The inner call finishes before the
    // outer resize runs, which then trims the sample to the bytes used.
    sample.bytes.resize(guidebot_PackMenu(&menu, sample.bytes.data(), GUIDEBOT_MESSAGE_BYTES));
    sample.fields = {1, 3, 15, 17};
    // A text without its zero and a count above 60 leave the menu as it was.
    static GuideBotCommandMenu kept;
    kept = GuideBotCommandMenu{};
    // The sample holds 4 commands, so a count still at 2 shows that a refused message wrote
    // nothing into the caller's menu.
    kept.command_count = 2;
    std::vector<uint8_t> bad = sample.bytes;
    // Header 3, length 2 and the nine letters of "Guide-Bot" put the title's zero at byte 14. The
    // count follows at 15, where the next case writes 61.
    bad[3 + 2 + 9] = 'x';
    EXPECT_FALSE(guidebot_UnpackMenu(bad.data(), int(bad.size()), &kept));
    bad = sample.bytes;
    bad[3 + 2 + 10] = 61;
    EXPECT_FALSE(guidebot_UnpackMenu(bad.data(), int(bad.size()), &kept));
    EXPECT_EQ(kept.command_count, 2);

    Server();
    Client();
    char text[] = "Pat";
    GuideBotCommand command{GUIDEBOT_EXECUTE, 9, text};
    guidebot_SendCommand(&command);
    MutationSample request;
    request.bytes.assign(LastSent().bytes, LastSent().bytes + LastSent().length);
    request.fields = {1, 3, 4, 12};
    Server();

    // A fixed seed gives the same damage on each run with the same library, so a failing round can
    // be repeated.
    std::mt19937 rng(110);
    for (int round = 0; round < 2000; round++) {
        std::vector<uint8_t> m = mutation_Apply(sample, mutation_Pick(rng), rng);
        static GuideBotCommandMenu out;
        out = GuideBotCommandMenu{};
        // A refused message needs no check here. One that is accepted must have its count and
        // texts within the menu's limits.
        if (guidebot_UnpackMenu(m.data(), int(m.size()), &out)) {
            EXPECT_LE(out.command_count, GUIDEBOT_MAX_COMMANDS);
            EXPECT_LT(std::strlen(out.title), size_t(GUIDEBOT_TEXT_LEN));
            for (int i = 0; i < out.command_count; i++)
                EXPECT_LT(std::strlen(out.command_text[i]), size_t(GUIDEBOT_TEXT_LEN));
        }
        std::vector<uint8_t> r = mutation_Apply(request, mutation_Pick(rng), rng);
        guidebot_HandleClientPacket(r.data(), int(r.size()), 3);
    }
    // Some damaged requests still get through as commands. The limit of seven has to hold for
    // those too, even where the damage changed the stated text length.
    for (const Received &c : Commands)
        EXPECT_LE(c.text.size(), 7u);
}

} // namespace
