/*
 * Matches what the player types against stored scrambled codes and carries out the effect of a
 * match. cheat_FeedKey takes one key at a time, pushes its character into CheatWindow, scrambles
 * the whole window twice and compares the results with three code tables. A penalty match is
 * handled on the spot, while other matches go to Run, which switches a display or grants a favour.
 * Effects from REVEAL_MAP onward are refused in multiplayer. The toggles live in globals that
 * other code can read, and cheat_Reset puts the window and several of those toggles back.
 */
#include "mission/cheat.h"

#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/ddio/input.h"
#include "core/gamestate.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/telcom/automap.h"
#include "gamedata/gametexture.h"
#include "objects/simcalls.h"
#include "objects/chaseview.h"
#include "objects/damage.h"
#include "objects/objectflags.h"
#include "objects/object.h"
#include "objects/object_lighting.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/battery.h"
#include "robots/inventory.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "view/hudmessage.h"
#include "view/render.h"
#include "world/room.h"

bool RenderStatsShown = false;
int CheatOutlineState = 0, CheatOutlineMode = 0;
char CheatWindow[9] = "AAAAAAAA";

namespace {

// The order carries meaning: a value is the row of its code in EffectCodes, and cheat_FeedKey
// treats REVEAL_MAP and everything after it as single-player. A new effect needs its code at the
// same position, on the right side of that border.
enum Effect {
    FRAME_RATE,
    PLAIN_TEXTURES,
    OUTSIDE_CAMERA,
    SUN_SWAP,
    OUTLINE,
    RENDER_STATS,
    REVEAL_MAP,
    LEVEL_WARP,
    INVULNERABLE,
    CLOAK,
    ALL_WEAPONS,
    NO_ROBOTS,
    FAREWELL,
    CHEAT_EFFECTS
};

// The codes as the two routines make them from the typed words; the words themselves are not kept.
const char EffectCodes[CHEAT_EFFECTS][9] = {"QRMXBIXF", "KYMEGYRX", "IEACICZM", "VNRHVOSY", "VHVRXCMW",
                                            "NLFMHTRB", "CMQCQYOV", "LMBOOIZY", "NONFWOCQ", "UDEABWTZ",
                                            "RQPOMGYZ", "KBMLRQPA", "RZBKNXRQ"};
// Compared with the second scramble, unlike EffectCodes, which holds first scrambles. Entries 0
// and 1 are more ways to FRAME_RATE, entries 2 and 3 more ways to PLAIN_TEXTURES.
const char FurtherCodes[4][9] = {"SNJ\?[Q[K", "R4QOCVCS", "U]JR7VFH", "RR]U<MUX"};
const char PenaltyCodes[24][9] = {"^^^PU^RM",  "GOXFN^V9", "WWZ[[JUI",   "V5U7T=L5",  "LQBQWS[W", "ZS0^HCHQ",
                                  "IXXHBCYK",  "35M8D63F", "AAQ<]\?1G",  "9K92@M6U",  "IIIKGPIF", "^0Q^UUHL",
                                  "D^^SQV^2",  "IIXEEEN]", "UQUZ\\\\Z=", "X]]]\\PWG", "^:@W[AMN", "^YXGCYEK",
                                  "HHZ0G\\RK", "NRCOEG>X", "S\\UV^RRJ",  "TRLGBHI\\", "WZLAV<I5", "UHX1YJRD"};
// The last favour's farewell, each byte XORed with 0x5A.
const uint8_t Farewell[20] = {0x1D, 0x35, 0x35, 0x3E, 0x38, 0x23, 0x3F, 0x76, 0x7A, 0x39,
                              0x28, 0x2F, 0x3F, 0x36, 0x7A, 0x37, 0x33, 0x34, 0x3F, 0x74};

constexpr uint8_t FAREWELL_KEY = 0x5A;

constexpr int CHEAT_SOUND = 19;
constexpr int TXT_CHEATER = 529, TXT_PENALTY = 530, TXT_FRAME_RATE = 531, TXT_ON = 532, TXT_OFF = 533;
constexpr int TXT_TEXTURES_ON = 534, TXT_TEXTURES_OFF = 535, TXT_INVULNERABLE_OFF = 536;
constexpr int TXT_INVULNERABLE_ON = 537, TXT_CLOAK_OFF = 538, TXT_CLOAK_ON = 539, TXT_ALL_WEAPONS = 540;
constexpr int TXT_NO_ROBOTS = 541, TXT_MAP = 661;

// Each routine's three constants keep every character it makes printable.
const char *Scramble(const char *text, int step, int modulus, int offset) {
    // One buffer for each scramble, so a result of the first survives a call of the second. A
    // repeated call of the same scramble overwrites its earlier result.
    static char out[2][9];
    char *o = out[step == 1 ? 0 : 1];
    int n = static_cast<int>(strnlen(text, 8));
    std::memset(o, 0, 9);
    // The window is always eight characters; a shorter text is read as if padded with zeros.
    uint8_t t[8] = {};
    std::memcpy(t, text, static_cast<size_t>(n));
    // Each output character folds all eight input bytes into a running value, so changing one
    // typed character can change the whole result. With eight 'A' (65), step 1, modulus 26 and
    // offset 65, c goes 65, 78, 65, 78 and so on, ending at 78, which gives "NNNNNNNN". The index
    // i % (j + step) cannot exceed i, so it stays inside t.
    for (int i = 0; i < n; i++) {
        int c = 0;
        for (int j = 0; j < 8; j++)
            c = ((t[i % (j + step)] ^ c ^ t[j]) % modulus) + offset;
        o[i] = static_cast<char>(c);
    }
    return o;
}

void CheatSound() {
    GameSound.Start2d(CHEAT_SOUND, 0.5f, 0, 22050);
}

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}

// Every single-player favour but the last gives up the score.
void Favoured() {
    CheatUsed = true;
    Players[LocalPlayer].score = 0;
}

void AllWeapons() {
    PlayerRecord &p = Players[LocalPlayer];
    Object *ship = player_Ship(LocalPlayer);
    // Sets all 32 ownership bits, whether or not a weapon stands behind each bit.
    p.weapon_flags = 0xFFFFFFFFu;
    // The ship number indexes Ships, so ammunition is left alone when it is out of range.
    if (p.ship >= 0 && p.ship < MAX_SHIPS)
        for (int i = 0; i < PLAYER_WEAPON_SLOTS; i++)
            p.ammo[i] = static_cast<int16_t>(Ships[p.ship].max_ammo[i]);
    p.energy = 200;
    p.afterburner_charge = 5.0f;
    if (ship) {
        ship->shields = 200;
        for (int slot : {0, 5})
            if (BatteryState *state = weapon_BatteryState(ship, slot)) state->flags |= BSF_QUAD;
    }
    int quad = objinfo_IndexByName("QuadLaser");
    if (quad >= 0 && p.inventory) p.inventory->AddEntry(OBJ_POWERUP, quad, 0, -1, -1, 0x84);
    const struct {
        const char *weapon, *powerup, *fallback;
    } charges[] = {{"Chaff", "chaff", "Shield"},
                   {"Betty", "Betty4pack", "Energy"},
                   {"SeekerMine", "Seeker3pack", "Shield"},
                   {"Gunboy", "gunboypowerup", "Energy"},
                   {"ProxMine", "ProxMinepowerup", "Shield"}};
    // Adds 30 charges of each weapon that is found. The powerup's object id goes with the entry,
    // and the fallback object takes its place when the powerup's name is not found.
    for (const auto &c : charges) {
        int weapon = weapon_IndexOfName(c.weapon);
        if (weapon < 0 || !p.countermeasures) continue;
        int id = objinfo_IndexByName(c.powerup);
        if (id < 0) id = objinfo_IndexByName(c.fallback);
        for (int n = 0; n < 30; n++)
            p.countermeasures->AddEntry(INVENTORY_WEAPON_CHARGE, weapon, 0, OBJ_POWERUP, id);
    }
    hud_AddMessage("%s", loc_StringById(TXT_ALL_WEAPONS));
    CheatSound();
}

void Run(int effect) {
    PlayerRecord &p = Players[LocalPlayer];
    Object *ship = player_Ship(LocalPlayer);
    char line[256];
    switch (effect) {
    case FRAME_RATE:
        // XOR flips this one bit and leaves the other HUD statistics as they were. The message
        // below reads the new state.
        HudStatMask ^= STAT_FPS;
        hud_AddMessage("%s", loc_Format(line, sizeof line, TXT_FRAME_RATE,
                                        loc_StringById((HudStatMask & STAT_FPS) ? TXT_ON : TXT_OFF)));
        break;
    case PLAIN_TEXTURES:
        TexturesOffFlag = !TexturesOffFlag;
        hud_AddMessage("%s", loc_StringById(TexturesOffFlag ? TXT_TEXTURES_ON : TXT_TEXTURES_OFF));
        break;
    case OUTSIDE_CAMERA:
        ChaseViewOn = !ChaseViewOn;
        break;
    case SUN_SWAP: {
        int sun = gametexture_LookupByName("Sun"), other = gametexture_LookupByName("Red Giant");
        // This replaces the sun's image outright. Entering the code again copies the same image
        // and does not bring the first one back.
        if (sun >= 0 && other >= 0) GameTextures[sun].image = GameTextures[other].image;
        break;
    }
    case OUTLINE: {
        static const char *const texts[] = {"Mine Outline Enabled", "Object Outline Enabled",
                                            "Mine and Object Outline Enabled", "Disabled"};
        static const int modes[] = {1, 2, 3, 0};
        // The state before the step picks both mode and message: 0 gives mode 1, 1 gives 2, 2
        // gives 3, and 3 gives 0 and returns to the start. The mask keeps the index inside the
        // four entries. In the mode, bit 1 stands for the mine and bit 2 for objects.
        int before = CheatOutlineState & 3;
        CheatOutlineMode = modes[before];
        CheatOutlineState = (before + 1) & 3;
        RenderOutlineMode = (CheatOutlineMode & 1) != 0;
        RenderObjectOutlineMode = (CheatOutlineMode & 2) != 0;
        hud_AddMessage("Outline mode: %s", texts[before]);
        break;
    }
    case RENDER_STATS:
        RenderStatsShown = !RenderStatsShown;
        hud_AddMessage("Renderer Stats: %s", RenderStatsShown ? "On" : "Off");
        break;
    case REVEAL_MAP:
        hud_AddMessage("%s", loc_StringById(TXT_MAP));
        for (int r = 0; r < AUTOMAP_ROOMS && r < MAX_ROOMS; r++)
            if (!(Rooms[r].flags & ROOMF_MESSAGE)) AutomapRooms[r] = 1;
        CheatSound();
        Favoured();
        break;
    case LEVEL_WARP:
        // Only the request is made here; this function loads no level.
        GameRequest = GAMEREQ_WARP;
        Favoured();
        break;
    case INVULNERABLE:
        // The score is given up whether the code turns the protection on or off, but the sound
        // plays only for on.
        if (p.flags & PF_INVULNERABLE) {
            player_InvulnerableOff(LocalPlayer);
            hud_AddMessage("%s", loc_StringById(TXT_INVULNERABLE_OFF));
        } else {
            player_InvulnerableOn(LocalPlayer, 10000.0f, false);
            hud_AddMessage("%s", loc_StringById(TXT_INVULNERABLE_ON));
            CheatSound();
        }
        Favoured();
        break;
    case CLOAK:
        // Without a ship nothing happens, and the score is kept as well.
        if (!ship) break;
        if (ship->effect && (ship->effect->flags & EF_CLOAKED)) {
            object_CloakOff(ship);
            hud_AddMessage("%s", loc_StringById(TXT_CLOAK_OFF));
        } else {
            object_CloakOn(ship, 10000.0f, 1.0f, false);
            hud_AddMessage("%s", loc_StringById(TXT_CLOAK_ON));
            CheatSound();
        }
        Favoured();
        break;
    case ALL_WEAPONS:
        AllWeapons();
        Favoured();
        break;
    case NO_ROBOTS:
        hud_AddMessage("%s", loc_StringById(TXT_NO_ROBOTS));
        CheatSound();
        // ObjectHighest is itself a valid slot, hence the inclusive bound. Buildings count as
        // robots when they have an ai. Objects are only marked dead here, so the slots stay valid
        // during the loop.
        for (int i = 0; i <= ObjectHighest; i++) {
            Object &obj = Objects[i];
            bool robot = obj.type == OBJ_ROBOT || (obj.type == OBJ_BUILDING && obj.ai);
            // The two guide-robot definitions stay.
            if (robot && obj.id != 0 && obj.id != 2) obj.flags |= OF_DEAD;
        }
        Favoured();
        break;
    case FAREWELL: {
        char text[21];
        for (int i = 0; i < 20; i++)
            text[i] = static_cast<char>(Farewell[i] ^ FAREWELL_KEY);
        text[20] = 0;
        hud_AddMessage("%s", text);
        // Damage of ten more than the shields exceeds them at any value: shields of 100 give 110.
        if (ship) damage_HitPlayer(ship, nullptr, 1, ship->shields + 10, false, 255, true);
        break;
    }
    default:
        break;
    }
}

} // namespace

const char *cheat_ScrambleFirst(const char *text) {
    // Results lie between 'A' and 'Z', since the remainder is 0 to 25.
    return Scramble(text, 1, 26, 'A');
}

const char *cheat_ScrambleSecond(const char *text) {
    // Results lie between '0' (48) and '^' (94). The starting window of eight 'A' gives
    // "77777777".
    return Scramble(text, 3, 47, '0');
}

void cheat_FeedKey(int key) {
    trace_Record("cheat_FeedKey");
    int c = ddio_KeyToAscii(key);
    // 255 is taken as a key without a character, so such a key does not disturb a half-typed code.
    if (c == 255) return;
    // Drops the oldest character and frees the last place: "AAAAAAAA" followed by x becomes
    // "AAAAAAAx". The code is tested after every character, so no closing key is needed.
    std::memmove(CheatWindow, CheatWindow + 1, 7);
    CheatWindow[7] = static_cast<char>(c);
    CheatWindow[8] = 0;
    char a[9], b[9];
    // Local copies keep both results independent of the static buffers while effects run.
    std::memcpy(a, cheat_ScrambleFirst(CheatWindow), 9);
    std::memcpy(b, cheat_ScrambleSecond(CheatWindow), 9);

    // A penalty does not end the function; the effect codes are still compared afterwards.
    for (const char *code : PenaltyCodes) {
        if (std::strcmp(code, b) != 0) continue;
        CheatSound();
        if (Multiplayer()) {
            cheat_AnnounceCheater();
        } else {
            hud_AddMessage("%s", loc_StringById(TXT_PENALTY));
            Players[LocalPlayer].energy = 1.0f;
            if (Object *ship = player_Ship(LocalPlayer)) ship->shields = 1.0f;
        }
    }
    for (int e = 0; e < CHEAT_EFFECTS; e++) {
        bool match = std::memcmp(a, EffectCodes[e], 8) == 0;
        if (e == FRAME_RATE)
            match = match || !std::strcmp(b, FurtherCodes[0]) || !std::strcmp(b, FurtherCodes[1]);
        if (e == PLAIN_TEXTURES)
            match = match || !std::strcmp(b, FurtherCodes[2]) || !std::strcmp(b, FurtherCodes[3]);
        // The multiplayer test after this can leave the loop instead of skipping one entry,
        // because the remaining effects are barred there too.
        if (!match) continue;
        // The favours that change play are for single player only.
        if (e >= REVEAL_MAP && Multiplayer()) break;
        Run(e);
    }
}

void cheat_AnnounceCheater() {
    char text[256];
    loc_Format(text, sizeof text, TXT_CHEATER, static_cast<const char *>(Players[LocalPlayer].callsign));
    // The server can send the HUD message itself; a client has to hand the text to the server as
    // chat.
    if (multi_IsServer())
        SimNet.sendHudMessage(0xFFFFFF, text, -1);
    else
        SimNet.sendChatToServer(0, text, 255);
}

void cheat_Reset() {
    // Nine bytes, so the terminator is restored too. The frame-rate bit, the swapped sun image,
    // invulnerability and cloak are not undone here.
    std::memcpy(CheatWindow, "AAAAAAAA", 9);
    CheatOutlineState = CheatOutlineMode = 0;
    ChaseViewOn = false;
    RenderStatsShown = false;
    TexturesOffFlag = 0;
    RenderOutlineMode = false;
    RenderObjectOutlineMode = false;
}
