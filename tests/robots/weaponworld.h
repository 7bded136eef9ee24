// The object tests' world with what the weapon tests need: a ship whose model carries eight guns on its
// first battery, a robot whose gun sits three sub-objects deep under a turret, weapons, sounds, a player
// with a ship object, rooms the view has just drawn (so effects are made) and recorders of the AI events.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "soundfake.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "mission/demofile.h"
#include "net/multi.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "objects/objworld.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/weapon.h"

// One call of the AI event hook. The slot is -1 when the event came without an object, and noise
// stays zeroed unless the event is AIE_NOISE with a record.
struct RecordedEvent {
    int slot;
    int event;
    AiNoiseRecord noise;
};

// Nearly all the state here is global, so SetUp builds it from empty tables and TearDown puts it
// back for the next test. A fixture that overrides either must call this one's as well: its SetUp
// before using the ship, its TearDown after its own cleanup.
class WeaponWorld : public ObjectWorld {
  protected:
    static constexpr int SHIP_GUNS = 8;
    static constexpr int LASER = 0;
    static constexpr int MASS_DRIVER = 6;
    static constexpr int HOMING = 11;
    int shipModel = -1, robotModel = -1;
    int ship = -1, robotDef = -1;
    int player = -1;
    int beep = -1, changePrimary = -1, changeSecondary = -1, fireSound = -1;

    // Static, because the hook set in SetUp is a lambda without captures and cannot reach a
    // fixture's members. The list therefore outlives each test and is cleared in SetUp.
    static std::vector<RecordedEvent> &Events() {
        static std::vector<RecordedEvent> events;
        return events;
    }
    static int EventCount(int event) {
        int n = 0;
        for (const RecordedEvent &e : Events())
            n += e.event == event;
        return n;
    }

    void SetUp() override {
        ObjectWorld::SetUp();
        objinfo_InitTable();
        ship_InitTable();
        sound_ClearTables();
        viseffect_RemoveAll();
        for (WeaponDef &w : Weapons)
            w = WeaponDef{};
        Num_weapons = 0;
        weapon_ResetOrderLists();
        weapon_SetKeyToggleMask(0);
        // The clock must be set before the loop below, which stamps the rooms with it.
        GameClock = 10.0f;
        FrameDuration = 0.05f;
        for (int r = 0; r < ROOM_COUNT; r++)
            Rooms[r].last_render_time = GameClock;

        // The ship: eight guns across its nose, all on model battery 0.
        h3writers::KofModel hull;
        hull.version = 1908;
        hull.subobjects.resize(1);
        KofAddBox(hull.subobjects[0], {-4, -1, -4}, {4, 1, 4}, -1);
        std::vector<int> guns;
        // Guns sit 1 apart from x = -3.5 (g = 0) to x = 3.5 (g = 7), on the hull's front face at z
        // = 4.
        for (int g = 0; g < SHIP_GUNS; g++) {
            hull.guns.push_back({0, {-3.5f + g, 0, 4}, {0, 0, 1}});
            guns.push_back(g);
        }
        hull.batteries = {{guns, {}}};
        shipModel = LoadModel(hull, "ship.kof");
        // The robot: root, a turret, and two sub-objects below it that turn and slide; the gun is on the
        // last of them.
        h3writers::KofModel bot;
        bot.version = 1908; // the first to name each gun's sub-object
        bot.subobjects.resize(4);
        KofAddBox(bot.subobjects[0], {-3, -3, -3}, {3, 3, 3}, -1);
        // Each sub-object hangs from the one before it, so the gun's position needs the whole
        // chain 3, 2, 1, 0. Offsets, turn angles and slides grow with i, so a skipped or swapped
        // link gives a different place: the angles are 6000, 12000 and 18000.
        for (int i = 1; i < 4; i++) {
            h3writers::KofSubobject &s = bot.subobjects[i];
            s.parent = i - 1;
            s.offset = Vector3{0.5f * i, 2.0f, 0.25f * i};
            KofAddBox(s, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, -1);
            s.rotKeys = {{0, {0, 1, 0}, 0}, {0, i == 1 ? Vector3{0, 1, 0} : Vector3{1, 0, 0}, 6000 * i}};
            s.posKeys = {{0, {0, 0, 0}}, {0, {0, 0.3f * i, 0.1f}}};
        }
        // The root has two keys as well, but both are at rest, so the movement comes from the
        // sub-objects alone.
        bot.subobjects[0].rotKeys = {{0, {0, 1, 0}, 0}, {0, {0, 1, 0}, 0}};
        bot.subobjects[0].posKeys = {{0, {0, 0, 0}}, {0, {0, 0, 0}}};
        bot.guns = {{3, {0, 0, 0.5f}, {0, 0, 1}}};
        bot.batteries = {{{0}, {1}}};
        robotModel = LoadModel(bot, "robot.kof");
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs.
        ASSERT_GE(shipModel, 0);
        ASSERT_GE(robotModel, 0);

        beep = AddSound("You don't have it BEEP");
        changePrimary = AddSound("Change primary weapon");
        changeSecondary = AddSound("Change secondary weapon");
        fireSound = AddSound("Laser fire");
        Sounds[fireSound].max_distance = 250;

        AddWeapon(LASER, "Laser", 100.0f);
        AddWeapon(MASS_DRIVER, "Mass Driver", 400.0f);
        AddWeapon(HOMING, "Homing", 0.0f);
        // Replaces the PHYS_FIXED_VELOCITY that AddWeapon set; this weapon starts at speed 0 and
        // relies on thrust.
        Weapons[HOMING].phys.flags = PHYS_THRUST_DRIVEN;
        Weapons[HOMING].phys.max_thrust = 60;
        Weapons[HOMING].phys.drag = 0.5f;

        ship = ship_Alloc();
        ShipInfo &s = Ships[ship];
        std::strcpy(s.name, "Pyro");
        s.model_handle = shipModel;
        s.phys_info.mass = 2.0f;
        for (int slot = 0; slot < MAX_WBS_PER_OBJ; slot++) {
            BatteryDef &b = s.static_wb[slot];
            for (uint16_t &gun : b.gp_weapon_index)
                gun = LASER;
            b.gp_fire_masks[0] = 0x01;
            // At the frame time of 0.05 set above, this wait lasts five frames.
            b.gp_fire_wait[0] = 0.25f;
            b.fm_fire_sound_index[0] = static_cast<uint16_t>(fireSound);
            // Primary slots cost energy and the others ammo, so a test can tell from what was
            // spent which kind fired.
            if (slot < NUM_PRIMARY_SLOTS)
                b.energy_usage = 1.0f;
            else
                b.ammo_usage = 1.0f;
            s.max_ammo[slot] = 20;
        }
        for (int p = 0; p < MAX_PLAYERS; p++) {
            // Clearing comes before the ship, energy and object index are filled in.
            player_ClearRecord(p);
            Players[p].ship = ship;
        }
        LocalPlayer = 0;
        Players[0].energy = 100.0f;
        Vector3 at = RoomCentre(1);
        player = object_New(OBJ_PLAYER, 0, 1, &at, nullptr, OBJECT_HANDLE_NONE);
        ASSERT_GE(player, 0);
        Players[0].object_index = static_cast<int16_t>(player);

        robotDef = objinfo_Alloc(OBJ_ROBOT, true, true, true);
        ObjectTypeInfo &def = Object_info[robotDef];
        std::strcpy(def.name, "Sentry");
        def.flags |= 0x1;
        def.render_handle = robotModel;
        def.hit_points = 50;
        for (uint16_t &gun : def.static_wb[0].gp_weapon_index)
            gun = LASER;

        // Drops the events of earlier tests. The hook goes in only now, after the player object is
        // made, so building the world leaves nothing in the list.
        Events().clear();
        ai_EventRecorder = [](Object *obj, int event, const void *record) {
            RecordedEvent e{obj ? object_Slot(obj) : -1, event, {}};
            // The record is copied, so the stored event does not depend on the caller's memory.
            if (event == AIE_NOISE && record) e.noise = *static_cast<const AiNoiseRecord *>(record);
            Events().push_back(e);
        };
        multi_ClearSendLog();
        // Sounds are heard where the player's ship starts, by a listener of their own: the ship stays
        // out of the view.
        listener = Object{};
        listener.room = 1;
        listener.pos = RoomCentre(1);
        listener.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // Start is given the address of a fixture member, which stays in place until Stop in
        // TearDown.
        sound.Start(&listener);
    }

    void TearDown() override {
        // Sound stops and the event hook goes before the world is taken down, so neither is active
        // while objects and sound tables are cleared.
        sound.Stop();
        ai_EventRecorder = nullptr;
        ObjectWorld::TearDown();
        objinfo_FreeAllAtExit();
        ship_InitTable();
        sound_ClearTables();
        viseffect_RemoveAll();
        for (WeaponDef &w : Weapons)
            w = WeaponDef{};
        Num_weapons = 0;
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        weapon_ResetOrderLists();
        weapon_SetKeyToggleMask(0);
        // SetUp does not set these three, so a test that changes them relies on this to keep the
        // change from the next one.
        GuideBotHandles[0] = -1;
        Netgame->flags = 0;
        DemoState = DEMO_NONE;
        GameClock = 0;
        FrameDuration = 0;
    }

    static int AddSound(const char *name) {
        int i = sound_TakeSoundSlot();
        std::strcpy(Sounds[i].name, name);
        return i;
    }
    // Fills a chosen index instead of taking a free slot, so that LASER, MASS_DRIVER and HOMING
    // stay valid. Num_weapons counts the entries and is no upper bound: it is 3 after SetUp, while
    // HOMING is at 11.
    static void AddWeapon(int index, const char *name, float speed) {
        WeaponDef &w = Weapons[index];
        w = WeaponDef{};
        std::strcpy(w.name, name);
        w.used = 1;
        w.alpha = 1;
        w.life_time = 2.0f;
        w.size = 0.5f;
        w.phys.velocity = {0, 0, speed};
        w.phys.mass = 0.1f;
        w.phys.flags = PHYS_FIXED_VELOCITY;
        w.spawn_handle = w.alternate_spawn_handle = -1;
        Num_weapons++;
    }

    Object &Ship() { return Objects[player]; }
    BatteryState &State(int slot) { return *weapon_BatteryState(&Ship(), slot); }
    BatteryDef &Battery(int slot) { return Ships[ship].static_wb[slot]; }

    // Returns the new object's slot in Objects. The default room 2 keeps the robot out of the
    // ship's room 1.
    int MakeRobot(int room = 2) {
        Vector3 at = RoomCentre(room);
        return object_New(OBJ_ROBOT, robotDef, room, &at, nullptr, OBJECT_HANDLE_NONE);
    }

    // Weapon objects in the table.
    static int Shots() {
        int n = 0;
        // ObjectHighest is itself a slot in use, hence the inclusive bound.
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type == OBJ_WEAPON;
        return n;
    }
    // The newest sound started without a position, -1 when none plays.
    static int Last2dSound() {
        std::vector<HeardSound> heard = GameSoundOnFake::Heard();
        // Walks from the back, where the newest sound is, and passes over those with a position.
        for (auto h = heard.rbegin(); h != heard.rend(); ++h)
            if (h->two_d) return h->sound;
        return -1;
    }
    GameSoundOnFake sound;
    Object listener;
};
