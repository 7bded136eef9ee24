/*
 * Shows the guide-bot's commands in a window and carries out the one picked. Outside a client,
 * both filling the menu and running a command are one event to the bot object, told apart by the
 * action field. A client sends a request, waits in a modal window until guidebot_ReceiveMenu
 * stores the menu and breaks the wait, and then sends the picked command in a second message.
 * GuideBotMenu is shared by these steps: a fetch must fill it before guidebot_ExecuteCommand can
 * turn a window result into a command id.
 */
#include "robots/guidebot.h"

#include <cstdio>
#include <cstring>

#include "core/ddio/input.h"
#include "core/localization.h"
#include "core/mem/bytecursor.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"
#include "graphics/grtext/grtext.h"
#include "net/multi.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "robots/aievent.h"
#include "view/hudmessage.h"

GuideBotCommandMenu GuideBotMenu;
int GuideBotMenuReady = -1;

namespace {

constexpr int TXT_NO_COMMANDS = 47;
constexpr int TXT_CLOSE = 48;
constexpr int TXT_WAIT_TITLE = 837;
constexpr int TXT_WAIT_LINE_1 = 838;
constexpr int TXT_WAIT_LINE_2 = 839;
constexpr int MENU_WIDTH = 320, MENU_HEIGHT = 384;
constexpr int ENTRY_WRAP_WIDTH = 226;
// Entries with a hot key: '1'-'9', then 'a'-'z'.
constexpr int HOTKEY_ENTRIES = 9 + 26;
constexpr int RESULT_CLOSE = 1;
constexpr int RESULT_CANCEL_WAIT = 2;
constexpr int HEADER_BYTES = 3;

bool Client() {
    return multi_InGame() && NetIsClient;
}

// Null for a player number out of range as well as for a player without a living guide-bot, so
// callers need only the one test.
Object *GuideBotOf(int player) {
    if (player < 0 || player >= MAX_PLAYERS) return nullptr;
    return object_FromHandle(GuideBotHandles[player]);
}

// Without a bot the command is dropped and the caller is not told, which is why FillMenu empties
// the menu beforehand.
void Deliver(int player, GuideBotCommand *command) {
    if (Object *bot = GuideBotOf(player)) ai_DeliverEvent(bot, AIE_GUIDEBOT_COMMAND, command);
}

// Asks the player's guide-bot to fill the menu; an empty menu when there is none or it does not answer.
void FillMenu(int player, GuideBotCommandMenu *menu) {
    menu->title[0] = 0;
    menu->command_count = 0;
    GuideBotCommand command{GUIDEBOT_FILL_MENU, 0, menu};
    Deliver(player, &command);
    // The script writes straight into the menu, so its count and text ends are brought into range
    // before anything here reads them.
    guidebot_ClampMenu(menu);
}

// Messages over the shared byte cursor: a type byte and the length, then the fields; texts carry their
// length, counting the zero.
struct Writer : ByteWriter {
    void Text(const char *text) {
        int n = static_cast<int>(std::strlen(text)) + 1;
        I16(n);
        Bytes(text, n);
    }
    // The length goes in as 0 to hold its place, because it is known only once the fields are
    // written.
    void Begin(int type) {
        U8(type);
        I16(0);
    }
    // Call it after the last field. It stores the whole size, header included, low byte first: 300
    // bytes (0x12C) become 0x2C, 0x01.
    int End() {
        data[1] = static_cast<uint8_t>(at & 0xFF);
        data[2] = static_cast<uint8_t>((at >> 8) & 0xFF);
        return at;
    }
};

struct Reader : ByteReader {
    // A text of a length counting its zero, which must lie inside it; copied into a field of fieldSize.
    void Text(char *out, int fieldSize) {
        int n = I16();
        // A length of 0 is refused too, as even an empty text takes one byte for its zero. On
        // failure nothing is copied and ok turns false, so callers must test ok before they use
        // what was read.
        if (n < 1 || n > fieldSize || !Need(n) || !std::memchr(data + at, 0, n)) {
            ok = false;
            return;
        }
        std::memcpy(out, data + at, n);
        out[n - 1] = 0;
        at += n;
    }
};

// The message's own length, checked against the bytes received; 0 when it cannot be read.
int MessageLength(const uint8_t *packet, int length, int type) {
    // Bytes past the stated length are left unread: a 30-byte packet stating 22 is read as 22
    // bytes, while one stating 31, or less than 3, is refused.
    if (!packet || length < HEADER_BYTES || packet[0] != type) return 0;
    int stated = packet[1] | packet[2] << 8;
    return stated >= HEADER_BYTES && stated <= length ? stated : 0;
}

// Must match what guidebot_PackMenu writes for an entry: two texts, each with a 2-byte length and
// a zero, and one byte each for id and text flag. A 9-letter command with an empty prompt takes 2
// + 9 + 1 + 2 + 2 + 0 + 1 = 17.
int EntryBytes(const GuideBotCommandMenu *menu, int i) {
    return 2 + int(std::strlen(menu->command_text[i])) + 1 + 2 + 2 + int(std::strlen(menu->prompt[i])) + 1;
}

} // namespace

void guidebot_ClampMenu(GuideBotCommandMenu *menu) {
    if (menu->command_count < 0) menu->command_count = 0;
    if (menu->command_count > GUIDEBOT_MAX_COMMANDS) menu->command_count = GUIDEBOT_MAX_COMMANDS;
    menu->title[GUIDEBOT_TEXT_LEN - 1] = 0;
    // Slots beyond the count are ended as well. A text that fills all 256 bytes loses its last one
    // to the zero.
    for (int i = 0; i < GUIDEBOT_MAX_COMMANDS; i++) {
        menu->command_text[i][GUIDEBOT_TEXT_LEN - 1] = 0;
        menu->prompt[i][GUIDEBOT_TEXT_LEN - 1] = 0;
    }
}

int guidebot_FetchMenu() {
    trace_Record("guidebot_FetchMenu");
    if (!Client()) {
        FillMenu(LocalPlayer, &GuideBotMenu);
        if (GuideBotMenu.command_count == 0) {
            hud_AddMessage("%s", loc_StringById(TXT_NO_COMMANDS));
            return -1;
        }
        return 1;
    }
    if (!newui_CanAsk()) return 0;
    // Set before the request goes out, since guidebot_ReceiveMenu breaks only a wait that it finds
    // at 0.
    GuideBotMenuReady = 0;
    guidebot_RequestMenu();
    // The menu's arrival ends the wait through the guide-bot's break.
    newuiFramedWindow wait;
    wait.Build(loc_StringById(TXT_WAIT_TITLE), 0, 0, 256, 128, 0);
    newuiSheet *sheet = wait.PageSheet();
    sheet->PutLabel(loc_StringById(TXT_WAIT_LINE_1));
    sheet->PutLabel(loc_StringById(TXT_WAIT_LINE_2));
    wait.AddHotkey(KEY_ESC, RESULT_CANCEL_WAIT);
    wait.Display();
    // Any other result of RunModal leads back into the wait. The arrived menu is tested first, so
    // it wins over a cancel in the same pass.
    for (;;) {
        int result = wait.RunModal();
        if (GuideBotMenuReady == 1) break;
        if (result == RESULT_CANCEL_WAIT || result == -2) {
            GuideBotMenuReady = -1;
            break;
        }
    }
    // Lowered again so that the break meant for this wait does not carry over to the next window.
    UiBreakFlag = false;
    wait.Withdraw();
    wait.Dispose();
    if (GuideBotMenuReady != 1) return 0;
    if (GuideBotMenu.command_count == 0) {
        hud_AddMessage("%s", loc_StringById(TXT_NO_COMMANDS));
        return -1;
    }
    return 1;
}

void guidebot_ShowCommandMenu() {
    trace_Record("guidebot_ShowCommandMenu");
    if (multi_InGame() && !(Netgame->flags & NF_ALLOW_GUIDEBOT)) return;
    if (guidebot_FetchMenu() != 1) return;
    // guidebot_FetchMenu asks this only on a client, so the direct path is checked here.
    if (!newui_CanAsk()) return;
    const GuideBotCommandMenu &menu = GuideBotMenu;
    int count = menu.command_count;
    newuiFramedWindow window;
    window.Build(menu.title, 0, 0, MENU_WIDTH, MENU_HEIGHT, 0);
    newuiSheet *sheet = window.PageSheet();
    bool keys = true;
    // Labels, keys and results all follow the index: entry 8 is '9', entry 9 is 'A' with result
    // 265, entry 34 is 'Z'. Results start at 256, which keeps them apart from RESULT_CLOSE.
    for (int i = 0; i < count; i++) {
        char label[GUIDEBOT_TEXT_LEN + 16], wrapped[2 * (GUIDEBOT_TEXT_LEN + 16)];
        if (i < 9)
            std::snprintf(label, sizeof label, "%d. %s", i + 1, menu.command_text[i]);
        else
            std::snprintf(label, sizeof label, "%c. %s", 'A' + (i - 9), menu.command_text[i]);
        grtext_WrapText(label, wrapped, ENTRY_WRAP_WIDTH, grtext_CurrentFont());
        sheet->PutHotLabel(wrapped, ENTRY_WRAP_WIDTH, grtext_TextHeight(wrapped), GUIDEBOT_ENTRY_RESULT + i,
                           i == 0 || i == count - 1);
        // Past 'z' there are no more keys; the window's limit is checked all the same.
        if (keys && i < HOTKEY_ENTRIES)
            keys =
                window.AddHotkey(ddio_AsciiToKey(i < 9 ? '1' + i : 'a' + (i - 9)), GUIDEBOT_ENTRY_RESULT + i);
    }
    sheet->PutWideButton(loc_StringById(TXT_CLOSE), RESULT_CLOSE);
    window.AddHotkey(KEY_F4, RESULT_CLOSE);
    window.AddHotkey(KEY_ESC, RESULT_CLOSE);
    window.Display();
    int result = window.RunModal();
    // The window is taken down before the command runs, because the command may open a text box of
    // its own.
    window.Withdraw();
    window.Dispose();
    if (result >= GUIDEBOT_ENTRY_RESULT && result < GUIDEBOT_ENTRY_RESULT + count)
        guidebot_ExecuteCommand(result);
}

void guidebot_ExecuteCommand(int result) {
    int i = result - GUIDEBOT_ENTRY_RESULT;
    // Checked against the menu as it is now: one that arrived while the window was open has
    // replaced the menu the entry was picked from.
    if (i < 0 || i >= GuideBotMenu.command_count || i >= GUIDEBOT_MAX_COMMANDS) return;
    GuideBotCommand command{GUIDEBOT_EXECUTE, GuideBotMenu.command_id[i], nullptr};
    char text[GUIDEBOT_ARGUMENT_LEN + 1] = {};
    if (GuideBotMenu.needs_text[i]) {
        // A cancelled box still carries out the command, with an empty text.
        if (!newui_AskText(GuideBotMenu.prompt[i], text, GUIDEBOT_ARGUMENT_LEN, true)) text[0] = 0;
        text[GUIDEBOT_ARGUMENT_LEN] = 0;
        // The text is a local buffer, so the pointer holds only until this function returns.
        command.pointer = text;
    }
    if (Client())
        guidebot_SendCommand(&command);
    else
        Deliver(LocalPlayer, &command);
}

void guidebot_RequestMenu() {
    uint8_t buffer[8];
    Writer w{{buffer, static_cast<int>(sizeof buffer)}};
    w.Begin(MSG_GUIDEBOT_MENU_REQUEST);
    w.U8(GUIDEBOT_REQUEST_MENU);
    multi_SendReliableToServer(buffer, w.End());
}

void guidebot_SendCommand(const GuideBotCommand *command) {
    trace_Record("guidebot_SendCommand");
    if (!command) return;
    // Sized for the largest request: 3 + 1 + 4 + 4 + 2 + 7 + 1 = 22 bytes. The text is cut to 7
    // characters below to stay within it.
    uint8_t buffer[HEADER_BYTES + 1 + 4 + 4 + 2 + GUIDEBOT_ARGUMENT_LEN + 1];
    Writer w{{buffer, static_cast<int>(sizeof buffer)}};
    w.Begin(MSG_GUIDEBOT_MENU_REQUEST);
    w.U8(GUIDEBOT_REQUEST_EXECUTE);
    w.I32(command->action);
    w.I32(command->command_id);
    if (command->pointer) {
        char text[GUIDEBOT_ARGUMENT_LEN + 1];
        std::snprintf(text, sizeof text, "%s", static_cast<const char *>(command->pointer));
        w.Text(text);
    } else {
        // Length 0 means no text at all and leaves the receiver's pointer null; an empty text is
        // sent as length 1, its zero.
        w.I16(0);
    }
    multi_SendReliableToServer(buffer, w.End());
}

void guidebot_HandleClientPacket(const uint8_t *packet, int length, int player) {
    if (!multi_IsServer() || player < 0 || player >= MAX_NET_PLAYERS) return;
    const NetPlayer &sender = NetPlayers[player];
    if (!(sender.flags & NPF_CONNECTED) || sender.joinState != JOIN_STATE_PLAYING) return;
    if (!(Netgame->flags & NF_ALLOW_GUIDEBOT)) return;
    int stated = MessageLength(packet, length, MSG_GUIDEBOT_MENU_REQUEST);
    if (!stated) return;
    Reader r{{packet, stated, HEADER_BYTES}};
    int code = r.I8();
    if (!r.ok) return;
    if (code == GUIDEBOT_REQUEST_MENU) {
        // The record takes 31100 bytes, so it is static and not on the stack. Each request refills
        // it from empty.
        static GuideBotCommandMenu menu;
        FillMenu(player, &menu);
        guidebot_SendMenuToClient(&menu, player);
        return;
    }
    if (code != GUIDEBOT_REQUEST_EXECUTE) return;
    GuideBotCommand command{};
    command.action = static_cast<uint8_t>(r.I32());
    command.command_id = static_cast<uint8_t>(r.I32());
    int n = r.I16();
    if (!r.ok || n < 0 || n > GUIDEBOT_TEXT_LEN || !r.Need(n)) return;
    char text[GUIDEBOT_ARGUMENT_LEN + 1] = {};
    if (n > 0) {
        const char *from = reinterpret_cast<const char *>(packet + r.at);
        // The zero must lie within the n bytes, since the copy below reads up to it. Longer texts
        // are cut to 7 characters.
        if (!std::memchr(from, 0, n)) return;
        std::snprintf(text, sizeof text, "%s", from);
        command.pointer = text;
    }
    Deliver(player, &command);
}

int guidebot_PackMenu(const GuideBotCommandMenu *menu, uint8_t *buffer, int size) {
    GuideBotCommandMenu safe = *menu;
    guidebot_ClampMenu(&safe);
    Writer w{{buffer, size}};
    int titleBytes = int(std::strlen(safe.title)) + 1;
    // Header, title and count must fit before anything is written. A 255-character title needs 3 +
    // 2 + 256 + 2 = 263 bytes, leaving 249 of a 512-byte buffer for entries.
    if (!w.Fits(HEADER_BYTES + 2 + titleBytes + 2)) return 0;
    w.Begin(MSG_GUIDEBOT_MENU);
    w.Text(safe.title);
    int countAt = w.at;
    w.I16(0);
    int count = 0;
    // The first entry that does not fit ends the list, even if a shorter one follows, so the
    // entries sent keep their indices.
    for (int i = 0; i < safe.command_count && w.Fits(EntryBytes(&safe, i)); i++, count++) {
        w.Text(safe.command_text[i]);
        w.U8(safe.command_id[i]);
        w.U8(safe.needs_text[i] ? 1 : 0);
        w.Text(safe.prompt[i]);
    }
    // Filled in now that the number of packed entries is known. It is at most 60, so the high byte
    // stays 0.
    buffer[countAt] = static_cast<uint8_t>(count);
    buffer[countAt + 1] = 0;
    return w.End();
}

bool guidebot_UnpackMenu(const uint8_t *packet, int length, GuideBotCommandMenu *menu) {
    int stated = MessageLength(packet, length, MSG_GUIDEBOT_MENU);
    if (!stated) return false;
    static GuideBotCommandMenu read;
    // Cleared because it is static and would still hold the previous message. The caller's menu is
    // written only after every field has been read without error.
    read = GuideBotCommandMenu{};
    Reader r{{packet, stated, HEADER_BYTES}};
    r.Text(read.title, GUIDEBOT_TEXT_LEN);
    int count = r.I16();
    if (!r.ok || count < 0 || count > GUIDEBOT_MAX_COMMANDS) return false;
    for (int i = 0; i < count && r.ok; i++) {
        r.Text(read.command_text[i], GUIDEBOT_TEXT_LEN);
        read.command_id[i] = static_cast<uint8_t>(r.U8());
        read.needs_text[i] = r.U8() != 0;
        r.Text(read.prompt[i], GUIDEBOT_TEXT_LEN);
    }
    if (!r.ok) return false;
    read.command_count = count;
    *menu = read;
    return true;
}

void guidebot_SendMenuToClient(const GuideBotCommandMenu *menu, int player) {
    uint8_t buffer[GUIDEBOT_MESSAGE_BYTES];
    int n = guidebot_PackMenu(menu, buffer, sizeof buffer);
    if (n > 0) multi_SendReliableToPlayer(player, buffer, n);
}

void guidebot_ReceiveMenu(const uint8_t *packet, int length) {
    if (!guidebot_UnpackMenu(packet, length, &GuideBotMenu)) return;
    // Stored whenever it comes; only a wait still running is ended.
    bool waiting = GuideBotMenuReady == 0;
    // Set before the break is raised, as the wait loop tests it once RunModal returns.
    GuideBotMenuReady = 1;
    if (waiting) UiBreakFlag = true;
}
