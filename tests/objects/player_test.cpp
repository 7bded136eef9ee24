/*
 * Exercises the per-player rules: energy conversion, invulnerability, scoring, sunlight, special
 * abilities, resets, orbiting lights and damage. The tests share global tables and clocks, so the
 * fixture rebuilds them before a test and clears them after it. A test typically sets fields of a
 * player record or its ship object, runs one player call or one frame, then reads back the record,
 * the ship or the last HUD message. The later tests feed the same calls player numbers outside the
 * table and records full of random bytes, and let a loaded module read and write the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "objects/gameevent.h"
#include "core/localization.h"
#include "core/modules/module.h"
#include "frontend/telcom/automap.h"
#include "robots/ai.h"
#include "mission/cheat.h"
#include "mission/demofile.h"
#include "objects/damage.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "objworld.h"
#include "robots/weapon.h"
#include "view/hud.h"

namespace {

// Gives a test a world in which player 0 is local and owns a placed ship. Tests that need other
// players, weapons or ship types add them on top of this state.
class PlayerFrame : public ObjectWorld {
  protected:
    Object *ship = nullptr;

    // The base world comes first because the ship is placed into it. The clock values matter to
    // the tests: a frame lasts 0.1 s, so one player_RunFrame call uses up 0.1 s of any timer.
    void SetUp() override {
        ObjectWorld::SetUp();
        objinfo_InitTable();
        ship_InitTable();
        gameevent_ClearAll();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        player_SetupTable();
        LocalPlayer = 0;
        DemoState = DEMO_NONE;
        CheatUsed = false;
        Sky.lightDamage = 0;
        FrameDuration = 0.1f;
        GameClock = 10.0f;
        // Tests compare this text with an empty string to show that nothing was announced, so it
        // must not carry over a message from an earlier test.
        HudLastMessage[0] = 0;
        ship = &Objects[Place(OBJ_PLAYER, 1, 4.0f, 0)];
        // Ship and record refer to each other: the object's id is the player number, and the
        // record holds the object's slot. Calls that take a handle start from the ship, calls that
        // take a number start from the record, so both links must agree.
        ship->id = 0;
        Players[0].object_index = static_cast<int16_t>(object_Slot(ship));
        PlayerObject = ship;
        // Tests write flags through ship->effect directly, so the effect block has to exist before
        // they run.
        object_AllocEffectInfo(ship);
    }
    void TearDown() override {
        gameevent_ClearAll();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        Sky.lightDamage = 0;
        FrameDuration = 0;
        GameClock = 0;
        ObjectWorld::TearDown();
        objinfo_FreeAllAtExit();
        // The ships a test made would arm the next test's player objects.
        ship_InitTable();
        exit_Reset();
    }
    // Registers a powerup type under the given name and returns its id, which can then be put into
    // an inventory as an entry of type OBJ_POWERUP.
    static int Powerup(const char *name) {
        int id = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        std::snprintf(Object_info[id].name, sizeof Object_info[id].name, "%s", name);
        return id;
    }
};

// Energy up to 100 is kept back, and what lies above it buys shields at two units of energy for
// one of shield. At exactly 100 there is no excess, so nothing moves and the message names the
// limit.
TEST_F(PlayerFrame, TheConverterTakesOnlyTheExcess) {
    Players[0].energy = 100.0f;
    ship->shields = 50;
    player_ConvertEnergy(0);
    EXPECT_FLOAT_EQ(Players[0].energy, 100.0f);
    EXPECT_FLOAT_EQ(ship->shields, 50);
    char expect[400];
    EXPECT_STREQ(HudLastMessage, loc_Format(expect, sizeof expect, 691, 100));

    // The excess is 1.0 but the shields have room for only 0.2 below 200. That costs 0.4 energy,
    // leaving 100.6 rather than 100.
    Players[0].energy = 101.0f;
    ship->shields = 199.8f;
    player_ConvertEnergy(0);
    EXPECT_NEAR(Players[0].energy, 100.6f, 1e-4) << "at most twice what the shields still take";
    EXPECT_NEAR(ship->shields, 200.0f, 1e-4);
    // The shields are now full, so the second call leaves the remaining 0.6 of excess alone and
    // shows a different message.
    player_ConvertEnergy(0);
    EXPECT_STREQ(HudLastMessage, loc_StringById(692));
    EXPECT_NEAR(Players[0].energy, 100.6f, 1e-4);

    // A client reports the time instead of raising its own shields.
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    ClientConverterTime = 0;
    ship->shields = 10;
    // Energy is still 100.6, so there is an excess to convert. The shields stay at 10 and the time
    // grows by one frame, 0.1 s.
    player_ConvertEnergy(0);
    EXPECT_FLOAT_EQ(ship->shields, 10);
    EXPECT_FLOAT_EQ(ClientConverterTime, 0.1f);
}

// Checks both the timer and the memory of an announcement: after one announced grant, a later
// silent grant still starts silently but its end is reported.
TEST_F(PlayerFrame, InvulnerabilityRunsOutAndItsEndIsAnnouncedOnceAnnounced) {
    player_InvulnerableOn(0, 0.05f, false);
    EXPECT_TRUE(Players[0].flags & PF_INVULNERABLE);
    player_RunFrame(0);
    EXPECT_FALSE(Players[0].flags & PF_INVULNERABLE) << "0.05 s is gone in one 0.1 s frame";
    EXPECT_STREQ(HudLastMessage, "") << "a silent one ends silently";

    player_InvulnerableOn(0, 5, true);
    EXPECT_STREQ(HudLastMessage, loc_StringById(640));
    player_InvulnerableOff(0);
    EXPECT_STREQ(HudLastMessage, loc_StringById(632));
    // Emptied so that the next check can tell a silent start from the message left by the end
    // before it.
    HudLastMessage[0] = 0;
    player_InvulnerableOn(0, 0.1f, false);
    EXPECT_STREQ(HudLastMessage, "");
    player_RunFrame(0);
    EXPECT_STREQ(HudLastMessage, loc_StringById(632)) << "once announced, every end is";
}

// The sign of the points decides the counter: zero touches neither, a negative amount adds a
// penalty kill, a positive one a kill. With CheatUsed set the kill still counts, but the score
// stays at -5 instead of rising to 5.
TEST_F(PlayerFrame, ScoresCountKillsAndPenalties) {
    player_AddScore(0, 0);
    EXPECT_EQ(Players[0].kills + Players[0].penalty_kills, 0);
    EXPECT_EQ(Players[0].score, 0);
    player_AddScore(0, -5);
    EXPECT_EQ(Players[0].penalty_kills, 1);
    EXPECT_EQ(Players[0].score, -5);
    EXPECT_EQ(ScoreNotice.points, -5);
    player_AddScore(1, 30);
    EXPECT_EQ(Players[1].kills, 1);
    EXPECT_EQ(Players[1].score, 0) << "only the local player's score is kept here";
    CheatUsed = true;
    player_AddScore(0, 10);
    EXPECT_EQ(Players[0].kills, 1);
    EXPECT_EQ(Players[0].score, -5);
}

TEST_F(PlayerFrame, SunlightTintsAndOnlyStrongSunBurns) {
    int napalm = weapon_TakeFreeSlot();
    std::snprintf(Weapons[napalm].name, sizeof Weapons[napalm].name, "Napalm");
    // The cell number carries a flag in its top bit, which is masked off wherever a plain terrain
    // index is needed. The object's room keeps the flagged form.
    int cell = Cell(3, 3);
    Vector3 pos;
    terrain_CellCenter(&pos, cell & 0x7FFFFFFF);
    object_MoveTo(ship, &pos, cell, &ship->orient);
    ASSERT_EQ(ship->room, cell);
    Sky.lightDamage = 1;
    // The ship stands at the middle of its cell: the light is the mean of the four corners' sunlight.
    int c = cell & 0x7FFFFFFF;
    struct Case {
        // The means are 0, 0.5 and 1. Half light is enough for the tint but stays below the 0.7
        // needed to burn; full light passes both.
        uint8_t lit[4];
        bool tints, burns;
    } cases[] = {{{0, 0, 0, 0}, false, false}, {{1, 0, 1, 0}, true, false}, {{1, 1, 1, 1}, true, true}};
    for (const Case &k : cases) {
        // Events and effect flags outlast a frame, so both are cleared or an earlier case could
        // satisfy the checks of a later one.
        gameevent_ClearAll();
        ship->effect->flags = 0;
        // Rows of the terrain grid are 256 entries apart, so the corners are this point, its
        // neighbour, and the same pair one row on.
        int corners[4] = {c, c + 1, c + 256, c + 257};
        for (int i = 0; i < 4; i++)
            lightLayers[corners[i]] = k.lit[i];
        player_RunFrame(0);
        EXPECT_EQ(gameevent_FindById(0) != -1, k.tints);
        EXPECT_EQ((ship->effect->flags & EF_BURNING) != 0, k.burns) << "only above 0.7";
        if (k.burns) {
            EXPECT_FLOAT_EQ(ship->effect->burn_damage, 2.0f);
        }
    }
    for (int i : {c, c + 1, c + 256, c + 257})
        lightLayers[i] = 0;
    weapon_ReleaseSlot(napalm);
}

TEST_F(PlayerFrame, SpecialAbilities) {
    int handle = ship->handle;
    EXPECT_TRUE(player_HasSpecial(handle, PSPECIAL_FULL_MAP)) << "in single player, map or not";
    // Removing the map ability turns a room marked 1 into 2, and giving it back turns 2 into 1, so
    // the explored rooms are remembered while the map is withheld.
    AutomapRooms[5] = 1;
    player_RemoveSpecial(handle, PSPECIAL_FULL_MAP);
    EXPECT_EQ(AutomapRooms[5], 2);
    player_GiveSpecial(handle, PSPECIAL_FULL_MAP);
    EXPECT_EQ(AutomapRooms[5], 1);
    AutomapRooms[5] = 0;

    Players[0].flags |= PF_HEADLIGHT;
    // Removal does two things: it switches off a light that is on and sets the flag that denies
    // it. Giving the ability back lifts the denial.
    player_RemoveSpecial(handle, PSPECIAL_HEADLIGHT);
    EXPECT_EQ(Players[0].flags & (PF_HEADLIGHT | PF_NO_HEADLIGHT), uint32_t(PF_NO_HEADLIGHT));
    EXPECT_FALSE(player_HasSpecial(handle, PSPECIAL_HEADLIGHT));
    player_GiveSpecial(handle, PSPECIAL_HEADLIGHT);
    EXPECT_TRUE(player_HasSpecial(handle, PSPECIAL_HEADLIGHT));

    int converter = Powerup("Converter");
    // The fixture ran this before a powerup of that name existed, so it is run again with the
    // entry in place.
    player_SetupTable();
    EXPECT_FALSE(player_HasSpecial(handle, PSPECIAL_CONVERTER));
    Players[0].inventory->AddEntry(OBJ_POWERUP, converter);
    EXPECT_TRUE(player_HasSpecial(handle, PSPECIAL_CONVERTER));
    player_RemoveSpecial(handle, PSPECIAL_CONVERTER);
    EXPECT_FALSE(player_HasSpecial(handle, PSPECIAL_CONVERTER));

    // Rapid fire has no flag here; a delay scale below 1 is what counts as having it, and removal
    // puts the scale back to 1.
    Players[0].fire_delay_scale = 0.5f;
    EXPECT_TRUE(player_HasSpecial(handle, PSPECIAL_RAPID_FIRE));
    player_RemoveSpecial(handle, PSPECIAL_RAPID_FIRE);
    EXPECT_FLOAT_EQ(Players[0].fire_delay_scale, 1.0f);

    player_InvulnerableOn(0, 3, false);
    EXPECT_TRUE(player_HasSpecial(handle, PSPECIAL_INVULNERABLE));
    player_RemoveSpecial(handle, PSPECIAL_INVULNERABLE);
    EXPECT_FALSE(Players[0].flags & PF_INVULNERABLE);

    ship->effect->flags |= EF_CLOAKED;
    EXPECT_TRUE(player_HasSpecial(handle, PSPECIAL_CLOAK));
    player_RemoveSpecial(handle, PSPECIAL_CLOAK);
    EXPECT_FALSE(player_HasSpecial(handle, PSPECIAL_CLOAK));

    EXPECT_FALSE(player_HasSpecial(handle, 8));
    // Handles that name no player ship, or a ship of no real player, do nothing.
    Object &robot = Objects[Place(OBJ_ROBOT, 1)];
    EXPECT_FALSE(player_HasSpecial(robot.handle, PSPECIAL_HEADLIGHT));
    // The headlight is removed while the ship carries this id. Once the id is 0 again the ability
    // is still there, which shows the call left player 0 untouched.
    ship->id = 40;
    EXPECT_FALSE(player_HasSpecial(handle, PSPECIAL_HEADLIGHT));
    player_RemoveSpecial(handle, PSPECIAL_HEADLIGHT);
    ship->id = 0;
    EXPECT_TRUE(player_HasSpecial(handle, PSPECIAL_HEADLIGHT));
    GameModeFlags = GM_NETWORK;
    EXPECT_FALSE(player_HasSpecial(handle, PSPECIAL_HEADLIGHT)) << "not connected";
}

TEST_F(PlayerFrame, ResetsAtANewLifeAndANewLevel) {
    int s = ship_Alloc();
    ASSERT_GE(s, 0);
    Ships[s].max_ammo[10] = 3;
    Ships[s].max_ammo[2] = 5;
    Ships[s].static_wb[2].ammo_usage = 1;
    Ships[s].max_ammo[1] = 1;
    PlayerRecord &player = Players[0];
    player.ship = s;
    player.flags = PF_DEAD | PF_REAR_VIEW;
    player.damage_scale = 3;
    player.control_mask = 0x40;
    GameDifficulty = 4;
    player_ResetState(0, 2);
    EXPECT_EQ(player.flags, 0u);
    EXPECT_EQ(player.ammo[10], 3);
    // Bits 0, 10 and 20 are set. Bit 10 goes with slot 10, which was filled with 3 rounds; slots 1
    // and 2 have a capacity too but gain no bit.
    EXPECT_EQ(player.weapon_flags, 0x100401u);
    EXPECT_FLOAT_EQ(player.damage_scale, 1.0f);
    // All bits set, in place of the single bit 0x40 left from before.
    EXPECT_EQ(player.control_mask, -1);
    EXPECT_FLOAT_EQ(player.energy, 100);
    GameDifficulty = 2;

    // All three counts start above the ship's limits, so a refill shows as a drop: 9 to 3 and 9 to
    // 5. Slot 1 has a limit of 1 but no ammo_usage, so it stays at 9.
    player.ammo[10] = 9;
    player.ammo[2] = 9;
    player.ammo[1] = 9;
    player.keys = 5;
    player.flags = PF_REAR_VIEW;
    player_ResetWeapons(0);
    EXPECT_EQ(player.ammo[10], 3) << "secondaries always to the ship's most";
    EXPECT_EQ(player.ammo[2], 5);
    EXPECT_EQ(player.ammo[1], 9) << "a slot without ammunition usage keeps its count";
    EXPECT_EQ(player.keys, 0);
    EXPECT_FALSE(player.flags & PF_REAR_VIEW);

    // A ship number that names no ship falls to a used one.
    player.ship = 77;
    player.ammo[2] = 9;
    player_ResetWeapons(0);
    // Five is the limit in slot 2 of the ship made above, so the reset took its limits from there.
    EXPECT_EQ(player.ammo[2], 5);
}

TEST_F(PlayerFrame, LightsAndTheViewOverride) {
    float r[5] = {1, 2, 3, 4, 5}, g[5] = {}, b[5] = {};
    // The count is held between 0 and 3: asking for 7 stores 3 lights and asking for -4 stores
    // none.
    player_SetOrbitPattern(0, 7, 2.0f, r, g, b);
    EXPECT_EQ(Players[0].orbit_count, 3);
    EXPECT_FLOAT_EQ(Players[0].orbit_red[2], 3);
    player_SetOrbitPattern(0, -4, 2.0f, r, g, b);
    EXPECT_EQ(Players[0].orbit_count, 0);
    Players[0].orbit_period = 0;
    Vector3 out;
    player_OrbitPosition(&out, 0, 1);
    EXPECT_NEAR(vec_Distance(&out, &ship->pos), ship->size + 1, 1e-3) << "a period of 0 leaves its term out";
    EXPECT_TRUE(std::isfinite(out.x));

    player_SetViewAngleOverride(45);
    // The angle is halved as an integer, 45 to 22, before the tangent is taken; 22.5 would give
    // another value. A negative angle is stored unchanged.
    EXPECT_FLOAT_EQ(PlayerViewAngleOverride, std::tan(22 * 0.017444444444444446f));
    player_SetViewAngleOverride(-1);
    EXPECT_FLOAT_EQ(PlayerViewAngleOverride, -1.0f);
}

// Compares the whole table byte by byte, so a stray write into any player's record shows up,
// whichever field it hits.
TEST_F(PlayerFrame, NumbersOutsideTheTableChangeNothing) {
    std::vector<uint8_t> before(sizeof Players);
    std::memcpy(before.data(), Players, sizeof Players);
    float rgb[3] = {1, 1, 1};
    for (int p = -2; p <= 40; p++) {
        if (p >= 0 && p < MAX_PLAYERS) continue;
        player_RunFrame(p);
        player_ResetState(p, 0);
        player_ResetWeapons(p);
        player_ClearCounters(p);
        player_StopSounds(p);
        player_InvulnerableOn(p, 1, true);
        player_InvulnerableOff(p);
        player_ConvertEnergy(p);
        player_AddScore(p, 5);
        player_SetLight(p, 1, 1, 1, 1);
        player_SetOrbitPattern(p, 3, 1, rgb, rgb, rgb);
        Vector3 out;
        player_OrbitPosition(&out, p, 0);
        damage_PlayerShieldLoss(p, 5);
        damage_PlayerEnergyLoss(p, 5);
        player_Revive(p);
    }
    EXPECT_EQ(std::memcmp(before.data(), Players, sizeof Players), 0);
}

TEST_F(PlayerFrame, RecordsWrittenByStrangersAreSafeToRun) {
    // What a module or a peer could leave in the record: every byte random but the pointers.
    rnd_Seed(99);
    for (int round = 0; round < 200; round++) {
        int p = rnd_Next() % MAX_PLAYERS;
        PlayerRecord &player = Players[p];
        // Saved before the fill overwrites them, then put back, because the calls below work with
        // the real inventories.
        Inventory *inv = player.inventory, *cm = player.countermeasures;
        auto *bytes = reinterpret_cast<uint8_t *>(&player);
        for (size_t i = 0; i < sizeof player; i++)
            bytes[i] = static_cast<uint8_t>(rnd_Next());
        player.inventory = inv;
        player.countermeasures = cm;
        // Every third round this points into the middle of the record itself, which is not an
        // object at all. Every fifth round the remote weapon is the last object slot, and odd
        // rounds use the real ship while even ones use a random index.
        player.guided_weapon = round % 3 ? nullptr : reinterpret_cast<Object *>(bytes + 3);
        player.remote_weapon = round % 5 ? nullptr : &Objects[MAX_OBJECTS - 1];
        player.object_index = static_cast<int16_t>(round % 2 ? object_Slot(ship) : rnd_Next());
        // The calls that take a handle or the ship find the record through this id, so it must
        // follow the player chosen for the round.
        ship->id = static_cast<uint16_t>(p);
        LocalPlayer = p;
        FrameDuration = (rnd_Next() % 100) / 100.0f;
        player_RunFrame(p);
        player_ConvertEnergy(p);
        player_ResetWeapons(p);
        player_HasSpecial(ship->handle, rnd_Next() % 9);
        player_RemoveSpecial(ship->handle, rnd_Next() % 9);
        Vector3 out;
        player_OrbitPosition(&out, p, rnd_Next() % 3);
        damage_HitPlayer(ship, nullptr, rnd_Next() % 9, 1.0f, false, 255, true);
        // The fill leaves a random last byte, so the name is only terminated if one of the calls
        // above has ended it.
        EXPECT_EQ(player.callsign[sizeof player.callsign - 1], 0);
        player_ResetState(p, 0);
    }
    LocalPlayer = 0;
    ship->id = 0;
}

// The module sees the table through its own record type, so a field at a different offset would
// print or change the wrong value. Using record 6 also checks the record size, since a mismatch
// would add up over six records.
TEST_F(PlayerFrame, AModuleReadsAndWritesTheTable) {
    DllHandle module;
    ASSERT_TRUE(dll_Open(&module, H3_PLAYER_PROBE_MODULE, 0));
    auto version = reinterpret_cast<int (*)()>(dll_LookupSymbol(&module, "h3probe_InterfaceVersion", 255));
    auto describe = reinterpret_cast<int (*)(const H3PlayerRecord *, int, char *, int)>(
        dll_LookupSymbol(&module, "h3probe_Describe", 255));
    auto write =
        reinterpret_cast<void (*)(H3PlayerRecord *, int)>(dll_LookupSymbol(&module, "h3probe_Write", 255));
    ASSERT_TRUE(version && describe && write);
    EXPECT_EQ(version(), H3_MODULE_INTERFACE_VERSION);

    PlayerRecord &player = Players[6];
    std::snprintf(player.callsign, sizeof player.callsign, "Rook");
    player.ship = 2;
    player.flags = PF_HEADLIGHT | PF_DYING;
    player.score = -12;
    player.energy = 150.5f;
    player.keys = 9;
    player.team = 3;
    player.ammo[10] = 6;
    player.secondary = 13;
    player.orbit_blue[2] = 0.75f;
    player.damage_scale_b = 1.25f;
    player.allowed_ships = 0x205;
    player.control_mask = 0x1C0;
    player.deaths_this_level = 4;
    player.guided_weapon = &Objects[12];
    char line[512];
    ASSERT_GT(describe(player_ModuleTable(), 6, line, sizeof line), 0);
    char expect[512];
    // Fields set in hexadecimal come back in decimal: 0x205 is 517 and 0x1C0 is 448. The two
    // pointers are compared by their printed addresses.
    std::snprintf(expect, sizeof expect, "Rook|2|%u|-12|150.50|9|3|6|13|0.75|1.25|517|448|4|%p|%p",
                  unsigned(PF_HEADLIGHT | PF_DYING), static_cast<void *>(player.inventory),
                  static_cast<void *>(&Objects[12]));
    EXPECT_STREQ(line, expect);
    write(player_ModuleTable(), 6);
    EXPECT_EQ(player.score, 4242);
    EXPECT_FLOAT_EQ(player.damage_scale, 0.25f);
    EXPECT_FLOAT_EQ(player.last_hit_dir.y, -1.0f);
    EXPECT_EQ(player.deaths_this_level, 9);
    EXPECT_EQ(player.control_mask, 0x1C0) << "nothing beside what it wrote";
    // The pointer was only a value to print, so it is dropped before teardown works on the
    // records.
    player.guided_weapon = nullptr;
    dll_Close(&module);
}

} // namespace
