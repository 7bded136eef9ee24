// The guide-bot's command menu: the guide-bot's script fills it, the player picks a command from a
// window, and the command goes back to the script. In a network game the menu lives on the server;
// clients ask for it and send their commands in two messages.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int GUIDEBOT_MAX_COMMANDS = 60;
constexpr int GUIDEBOT_TEXT_LEN = 256;
// A command's text argument: at most this many characters.
constexpr int GUIDEBOT_ARGUMENT_LEN = 7;
// The buffer a menu message is packed into.
constexpr int GUIDEBOT_MESSAGE_BYTES = 512;
// Message types.
enum : uint8_t { MSG_GUIDEBOT_MENU_REQUEST = 110, MSG_GUIDEBOT_MENU = 111 };
// Sub-codes of the request.
enum : int8_t { GUIDEBOT_REQUEST_MENU = 1, GUIDEBOT_REQUEST_EXECUTE = 2 };
// Actions of the command record.
enum : uint8_t { GUIDEBOT_FILL_MENU = 0, GUIDEBOT_EXECUTE = 1 };
// The result a menu entry gives: this plus its index.
constexpr int GUIDEBOT_ENTRY_RESULT = 256;

struct GuideBotCommandMenu {
    char title[GUIDEBOT_TEXT_LEN];
    int32_t command_count;
    char command_text[GUIDEBOT_MAX_COMMANDS][GUIDEBOT_TEXT_LEN];
    uint8_t command_id[GUIDEBOT_MAX_COMMANDS];
    uint8_t needs_text[GUIDEBOT_MAX_COMMANDS];
    char prompt[GUIDEBOT_MAX_COMMANDS][GUIDEBOT_TEXT_LEN];
};

// The data of the guide-bot command event, as the guide-bot's script reads it: fill the menu the pointer
// names (action 0), or carry out a command with the text the pointer names, or none (action 1).
struct GuideBotCommand {
    uint8_t action;
    uint8_t command_id;
    void *pointer;
};
static_assert(sizeof(GuideBotCommand) == 16 && offsetof(GuideBotCommand, command_id) == 1 &&
                  offsetof(GuideBotCommand, pointer) == 8,
              "the record scripts read");

// The local player's menu.
extern GuideBotCommandMenu GuideBotMenu;
// A client's wait for the server's menu: 0 waiting, 1 received, -1 given up.
extern int GuideBotMenuReady;

// The player's command key.
void guidebot_ShowCommandMenu();
// 1 when a menu with commands is ready, -1 when there are none, 0 when a client gave up waiting.
int guidebot_FetchMenu();
// Carries out the entry of that result (GUIDEBOT_ENTRY_RESULT + index).
void guidebot_ExecuteCommand(int result);
// Client senders.
void guidebot_RequestMenu();
void guidebot_SendCommand(const GuideBotCommand *command);
// Server receiver of the request from a player's slot.
void guidebot_HandleClientPacket(const uint8_t *packet, int length, int player);
// The menu message: sent to one player; packed into a buffer of GUIDEBOT_MESSAGE_BYTES with as many
// whole entries as fit (the length, 0 when not even the title fits); unpacked (false, leaving the menu
// as it was, when the message cannot be trusted); received by a client.
void guidebot_SendMenuToClient(const GuideBotCommandMenu *menu, int player);
int guidebot_PackMenu(const GuideBotCommandMenu *menu, uint8_t *buffer, int size);
bool guidebot_UnpackMenu(const uint8_t *packet, int length, GuideBotCommandMenu *menu);
void guidebot_ReceiveMenu(const uint8_t *packet, int length);
// A menu a script filled, made safe to read: count 0..60, every text ended within its field.
void guidebot_ClampMenu(GuideBotCommandMenu *menu);
