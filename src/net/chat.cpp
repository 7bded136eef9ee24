/*
 * Carries chat lines, audio taunts, typing marks, the taunt interval and ratings between server
 * and clients. Senders build a message in an Outgoing buffer and hand its bytes to the reliable
 * layer, and the Do functions read the fields back in the same order. A client's taunt or typing
 * request arrives at the server, which checks that the slot in it is the sender's, broadcasts it
 * under a relay type and runs the relay handler on its own copy. Server and clients thus change
 * PlayerTypingMask and play taunts through the same handlers.
 */
#include "net/chat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audiotaunts.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/cfile/cfile.h"
#include "core/clock.h"
#include "core/ddio/winfile.h"
#include "core/gamestate.h"
#include "net/multi.h"
#include "objects/player.h"
#include "view/hudmessage.h"

namespace {

constexpr uint8_t MP_SERVER_MESSAGE = 27, MP_CLIENT_MESSAGE = 33, MP_AUDIO_TAUNT = 101,
                  MP_AUDIO_TAUNT_RELAY = 102, MP_TYPING_STATE = 104, MP_TYPING_STATE_RELAY = 105,
                  MP_TAUNT_DELAY = 116, MP_RANK_CHANGE = 117, MP_PLAYER_RATING = 120;
constexpr uint32_t CLIENT_MESSAGE_COLOR = 0x80FF;
// A text travels with a length byte that counts its terminator.
constexpr int TEXT_SIZE = 255;
constexpr int TAUNTS = 4;
constexpr float MESSAGE_VOLUME = 0.5f;
// Targets -2 to -5 address teams 0 to 3; -1 means everybody and 0 upwards a single slot.
constexpr int FIRST_TEAM_TARGET = -2, LAST_TEAM_TARGET = -5;

// -2 means not looked up yet. Other values are the lookup's answer, kept until
// multi_ResetChatSounds.
int HudMessageSound = -2;

// Falls back to slot 0, so the result can index the player arrays without a further check.
int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}

bool Playing(int slot) {
    return (NetPlayers[slot].flags & NPF_CONNECTED) && NetPlayers[slot].joinState == JOIN_STATE_PLAYING;
}

// The text as a message carries it: cut to 254 characters.
void Cut(char (&out)[TEXT_SIZE], const char *text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

void Play2d(int sound) {
    if (sound >= 0) GameSound.Start2d(sound, MESSAGE_VOLUME, 0.0f);
}

// Builds one message: the constructor writes the header, the caller adds the body through w, and
// End closes it. The bytes belong to this object, so they must be sent while it is still in scope.
struct Outgoing {
    uint8_t bytes[MULTI_SEND_BUFFER];
    int at = 0;
    MultiWriter w{};
    explicit Outgoing(uint8_t type) {
        int count = 0;
        at = multi_StartMessage(type, bytes, count);
        // The body starts at count, the offset that multi_StartMessage has moved past the header.
        w = multi_Writer(bytes, sizeof bytes, count);
    }
    // The message's length; 0 when it did not fit.
    int End() {
        if (w.failed) return 0;
        multi_EndMessage(w.count, bytes, at);
        return w.count;
    }
};

// Slot and one byte, the body of the taunt and typing messages.
bool ReadSlotAndValue(const uint8_t *message, int length, int *slot, int *value) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    *slot = r.Byte();
    *value = r.Byte();
    // The value is not checked here. It comes from a byte and cannot be negative, so the taunt
    // handlers test just its upper limit.
    return !r.failed && ValidSlot(*slot);
}

int SlotAndValue(Outgoing &m, int slot, int value) {
    m.w.Byte(static_cast<uint8_t>(slot));
    m.w.Byte(static_cast<uint8_t>(value));
    return m.End();
}

} // namespace

void multi_ResetChatSounds() {
    HudMessageSound = -2;
}

// For the server; a client that gets here reports an error and leaves the game. A target that is
// neither -1, a team nor a valid slot reaches nobody.
void multi_SendHudMessage(uint32_t color, const char *text, int target) {
    multi_NoteSend("HudMessage", static_cast<int>(color), target);
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    char line[TEXT_SIZE];
    Cut(line, text);
    Outgoing m(MP_SERVER_MESSAGE);
    m.w.Int(color);
    m.w.Text(line);
    int n = m.End();
    if (n == 0) return;
    int me = Local();
    bool show = false;
    if (target == -1) {
        multi_SendReliableToOthers(-1, m.bytes, n, JOIN_STATE_NONE, true);
        show = true;
    } else if (target <= FIRST_TEAM_TARGET && target >= LAST_TEAM_TARGET) {
        // Target -3 gives -2 - (-3) = 1, so the line goes to team 1.
        int team = FIRST_TEAM_TARGET - target;
        for (int i = 0; i < MAX_NET_PLAYERS; i++)
            if (i != me && Playing(i) && Players[i].team == team) multi_SendReliableToPlayer(i, m.bytes, n);
        show = Players[me].team == team;
    } else if (ValidSlot(target)) {
        if (target == me)
            show = true;
        else if (Playing(target))
            multi_SendReliableToPlayer(target, m.bytes, n);
    }
    // The server's own player is left out of the sends above, so its copy goes straight to the
    // handler that clients run on arrival.
    if (show) multi_DoHudMessage(m.bytes, n, me, nullptr);
}

void multi_DoHudMessage(const uint8_t *message, int length, int, const NetworkAddress *) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    uint32_t color = r.Int();
    char line[TEXT_SIZE];
    // The text is read before the sound starts, so a message cut short neither plays nor shows
    // anything.
    if (!r.Text(line, sizeof line, true)) return;
    if (HudMessageSound == -2) HudMessageSound = sound_LookupSound("Hudmessage");
    Play2d(HudMessageSound);
    // The line is passed as an argument to "%s", so a percent sign typed by a player is printed
    // and not taken as a format.
    hud_AddColoredMessage(color, "%s", line);
}

// The kind goes into the send note alone and is not part of the message. On the server the call
// does nothing more than that note.
void multi_SendChatToServer(int kind, const char *text, int target) {
    multi_NoteSend("ChatToServer", kind, target);
    if (!NetIsClient) return;
    char line[TEXT_SIZE];
    Cut(line, text);
    Outgoing m(MP_CLIENT_MESSAGE);
    m.w.Byte(static_cast<uint8_t>(Local()));
    // 255 (everybody) travels as the signed -1 it stands for.
    m.w.Byte(static_cast<uint8_t>(target));
    m.w.Text(line);
    int n = m.End();
    if (n > 0) multi_SendReliableToServer(m.bytes, n);
}

void multi_DoClientMessage(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    // The cast restores the sign: byte 254 becomes -2, which is team 0, and 255 becomes -1.
    int target = static_cast<int8_t>(r.Byte());
    char line[TEXT_SIZE];
    // A line is passed on only when the slot written in it is the one it arrived from.
    if (!r.Text(line, sizeof line, true) || slot != sender || !ValidSlot(slot)) return;
    multi_SendHudMessage(CLIENT_MESSAGE_COLOR, line, target);
}

void multi_SendAudioTaunt(int taunt) {
    if (!multi_InGame() || taunt < 0 || taunt >= TAUNTS || !taunts_IsAllowed()) return;
    int me = Local();
    // Entry 0 holds the logo, so taunts 0 to 3 are entries 1 to 4.
    const char *name = NetPlayers[me].customFiles[taunt + 1];
    char path[DDIO_MAX_PATH];
    if (!name[0] || ddio_JoinPath(path, BaseDirectory, "custom", "sounds", name, nullptr) != 0 ||
        cfile_Exists(path) != 1)
        return;
    // With an interval of 5 seconds and a last taunt at 100, a request at 103 is dropped. The time
    // is stored only after this test, so refused requests do not lengthen the wait.
    if (GameClock - Multi->lastTauntTime < taunts_MinInterval()) return;
    Multi->lastTauntTime = GameClock;
    // The server has nobody to ask and relays its own taunt directly.
    if (!NetIsClient) {
        multi_SendAudioTauntRelay(me, taunt);
        return;
    }
    Outgoing m(MP_AUDIO_TAUNT);
    int n = SlotAndValue(m, me, taunt);
    if (n > 0) multi_SendReliableToServer(m.bytes, n);
}

void multi_DoAudioTaunt(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    int slot, taunt;
    if (NetIsClient || !ReadSlotAndValue(message, length, &slot, &taunt) || slot != sender || taunt >= TAUNTS)
        return;
    multi_SendAudioTauntRelay(slot, taunt);
}

void multi_SendAudioTauntRelay(int slot, int taunt) {
    if (NetIsClient || !ValidSlot(slot) || taunt < 0 || taunt >= TAUNTS) return;
    Outgoing m(MP_AUDIO_TAUNT_RELAY);
    int n = SlotAndValue(m, slot, taunt);
    if (n == 0) return;
    multi_SendReliableToOthers(-1, m.bytes, n, JOIN_STATE_PLAYERS);
    // Handing the finished bytes to the relay handler makes the server play the taunt by the same
    // path as the clients.
    multi_DoAudioTauntRelay(m.bytes, n, Local(), nullptr);
}

void multi_DoAudioTauntRelay(const uint8_t *message, int length, int, const NetworkAddress *) {
    int slot, taunt;
    if (!ReadSlotAndValue(message, length, &slot, &taunt) || taunt >= TAUNTS) return;
    // A dedicated server has nobody to play it to.
    if (!DedicatedServer) taunts_PlayForPlayer(slot, taunt);
}

void multi_SendTypingState(bool on) {
    int me = Local();
    // One bit per slot, so slot 3 uses the value 8.
    uint32_t bit = 1u << me;
    // Switching on twice is dropped here, while switching off is sent even when the bit is already
    // clear.
    if (on && (PlayerTypingMask & bit)) return;
    if (!NetIsClient) {
        // The server's bit is not touched here; the relay sets it through
        // multi_DoTypingStateRelay.
        multi_SendTypingStateRelay(me, on);
        return;
    }
    Outgoing m(MP_TYPING_STATE);
    int n = SlotAndValue(m, me, on ? 1 : 0);
    if (n == 0) return;
    multi_SendReliableToServer(m.bytes, n);
    // Kept at once, so that the next request before the server's relay is not sent again.
    PlayerTypingMask = on ? PlayerTypingMask | bit : PlayerTypingMask & ~bit;
}

void multi_DoTypingState(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    int slot, on;
    if (NetIsClient || !ReadSlotAndValue(message, length, &slot, &on) || slot != sender) return;
    // Whatever nonzero byte came in goes out again as 1.
    multi_SendTypingStateRelay(slot, on != 0);
}

void multi_SendTypingStateRelay(int slot, bool on) {
    if (NetIsClient || !ValidSlot(slot)) return;
    Outgoing m(MP_TYPING_STATE_RELAY);
    int n = SlotAndValue(m, slot, on ? 1 : 0);
    if (n == 0) return;
    multi_SendReliableToOthers(-1, m.bytes, n, JOIN_STATE_PLAYERS);
    multi_DoTypingStateRelay(m.bytes, n, Local(), nullptr);
}

void multi_DoTypingStateRelay(const uint8_t *message, int length, int, const NetworkAddress *) {
    int slot, on;
    if (!ReadSlotAndValue(message, length, &slot, &on)) return;
    uint32_t bit = 1u << slot;
    // The bit is set or cleared outright, not toggled, so a client that already changed its own
    // bit is not upset by the relay.
    PlayerTypingMask = on ? PlayerTypingMask | bit : PlayerTypingMask & ~bit;
}

// Sets the server's interval first and then sends the value read back, so clients receive what the
// taunt code holds and not the raw argument.
void multi_SendTauntDelay(float seconds, int target) {
    if (NetIsClient) return;
    taunts_SetMinInterval(seconds);
    Outgoing m(MP_TAUNT_DELAY);
    m.w.Float(taunts_MinInterval());
    int n = m.End();
    if (target == -1) {
        multi_SendReliableToOthers(-1, m.bytes, n, JOIN_STATE_NONE, true);
    } else if (ValidSlot(target)) {
        // The server's own slot needs no message, its interval being set already. A slot that is
        // not yet playing gets none either.
        if (target != Local() && Playing(target)) multi_SendReliableToPlayer(target, m.bytes, n);
    } else {
        multi_ErrorAndLeave();
    }
}

void multi_DoTauntDelay(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    float seconds = r.Float();
    // An infinite or NaN interval is ignored and the old one stays in force.
    if (r.failed || !std::isfinite(seconds)) return;
    taunts_SetMinInterval(seconds);
}

void multi_DoRankChange(const uint8_t *message, int length, int, const NetworkAddress *) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    char line[TEXT_SIZE];
    r.Text(line, sizeof line, true);
    bool up = r.Byte() != 0;
    float rating = r.Float();
    // All fields are read before this one test, so a short message shows no line, plays no sound
    // and leaves the rating alone.
    if (r.failed || !ValidSlot(slot) || !std::isfinite(rating)) return;
    hud_AddGameMessage("%s", line);
    int sound = sound_LookupSound(up ? "CTFScore1" : "CTFLostFlag1");
    // Stricter than Play2d, which would also start sound 0.
    if (sound > 0) Play2d(sound);
    Players[slot].net_rank = rating;
}

void multi_SendPlayerRating(int slot) {
    if (NetIsClient || !ValidSlot(slot)) return;
    Outgoing m(MP_PLAYER_RATING);
    m.w.Byte(static_cast<uint8_t>(slot));
    m.w.Float(Players[slot].net_rank);
    int n = m.End();
    multi_SendReliableToOthers(-1, m.bytes, n, JOIN_STATE_PLAYERS);
}

void multi_DoPlayerRating(const uint8_t *message, int length, int, const NetworkAddress *) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    float rating = r.Float();
    if (r.failed || !ValidSlot(slot) || !std::isfinite(rating)) return;
    Players[slot].net_rank = rating;
}
