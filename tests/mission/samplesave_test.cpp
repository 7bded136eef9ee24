// The sample mission's first level, loaded from the sample data set as the game loads it: a quick save
// and its restore give back the ship where it was, with its shields and weapons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "content/content.h"
#include "content/missions.h"
#include "game/appstart.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "game/modeloop.h"
#include "core/testrenderer.h"
#include "gamedata/tablefixture.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "gamedata/manage/manage.h"
#include "graphics/bitmap/bitmain.h"
#include "mission/loadstate.h"
#include "mission/mission.h"
#include "mission/savegame.h"
#include "mission/talvor.h"
#include "net/multi.h"
#include "objects/collide.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "recording.h"
#include "view/hud.h"
#include "testdir.h"
#include "dialogstage.h"
#include "samplemission.h"
#include "graphics/bitmap/lightmap.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/trigger.h"
#include "writers/tablewriter.h"

namespace fs = std::filesystem;

namespace {

class SampleMissionSave : public SampleMissionTest {};

TEST_F(SampleMissionSave, QuickSaveAndRestoreKeepTheShip) {
    ASSERT_GE(Players[0].ship, 0) << "the sample table's ship";
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    ASSERT_NE(PlayerObject, nullptr);
    ASSERT_NE(PlayerObject->battery_state, nullptr);

    Object *ship = PlayerObject;
    Vector3 moved{ship->pos.x + 2, ship->pos.y + 1, ship->pos.z - 3};
    object_MoveTo(ship, &moved, ship->room, &ship->orient);
    Vector3 at = ship->pos;
    int room = ship->room;
    ship->shields = 37;
    PlayerRecord &p = Players[0];
    p.weapon_flags |= 0x6;
    p.ammo[1] = 150;
    p.weapon[0].slot = 2;
    p.energy = 88;

    // The save key with no slot used yet opens the dialog: slot 3, "Entrance".
    DialogStage stage;
    ASSERT_TRUE(stage.Start(dir.string()));
    DialogStage::Respond = [](newuiNoticeWindow *notice) {
        UIEdit *field = DialogStage::TextField(notice);
        if (!field) return int(KEY_ENTER);
        field->AssignText("Entrance");
        return int(KEY_ENTER);
    };
    DialogStage::ClickGadget(0x1003);
    savegame_QuickSlotSave();
    ASSERT_EQ(SavegameSlot, 3);
    // Once a slot is used the key saves there again at once.
    ship->shields = 41;
    savegame_QuickSlotSave();

    ship->shields = 2;
    p.ammo[1] = 0;
    p.weapon_flags = 1;
    Vector3 away = at;
    away.x -= 5;
    object_MoveTo(ship, &away, room, &ship->orient);

    // A restore counts as one more play of the mission in the pilot (registered as a game from the menu
    // registers it).
    pilot_RecordMissionProgress(true);
    int mission = CurrentPilot.MissionIndex(Current_mission.name);
    ASSERT_GE(mission, 0);
    PilotMissionRecord before;
    CurrentPilot.MissionAt(mission, &before);

    DialogStage::ClickGadget(0x1003);
    ASSERT_TRUE(savegame_LoadScreen());
    stage.Stop();
    ASSERT_TRUE(savegame_LoadPicked());
    PilotMissionRecord after;
    CurrentPilot.MissionAt(mission, &after);
    EXPECT_EQ(after.play_count, before.play_count + 1);
    ASSERT_NE(PlayerObject, nullptr);
    EXPECT_EQ(PlayerObject->room, room);
    EXPECT_FLOAT_EQ(PlayerObject->pos.x, at.x);
    EXPECT_FLOAT_EQ(PlayerObject->pos.y, at.y);
    EXPECT_FLOAT_EQ(PlayerObject->pos.z, at.z);
    EXPECT_FLOAT_EQ(PlayerObject->shields, 41);
    EXPECT_EQ(Players[0].weapon_flags & 0x6, 0x6u);
    EXPECT_EQ(Players[0].ammo[1], 150);
    EXPECT_EQ(Players[0].weapon[0].slot, 2);
    EXPECT_FLOAT_EQ(Players[0].energy, 88);
    EXPECT_NE(PlayerObject->battery_state, nullptr);
}

// The names of the pictures one in-view pass of the HUD draws, each as often as it is drawn.
std::multiset<std::string> HudPictures(RecordingBackend &screen) {
    screen.Clear();
    game_RenderHud();
    std::multiset<std::string> names;
    for (const RecordedCall *polygon : screen.Polygons()) {
        int handle = static_cast<int>(polygon->args[0]);
        if (handle > 0 && handle < MAX_BITMAPS) names.insert(Bitmaps[handle].name);
    }
    return names;
}

// A restored game draws the HUD the saved level had, its gauges' pictures (shield ring, energy bars, ship)
// among them, and keeps it through a death and the new life after it.
TEST_F(SampleMissionSave, ARestoredGameDrawsTheHudItWasSavedWith) {
    static RecordingBackend screen;
    ASSERT_TRUE(UseRecorder(screen));
    ScreenMode = SM_GAME;
    struct Reset {
        ~Reset() {
            ScreenMode = SM_NULL;
            renderer_Reset();
        }
    } reset;
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    ASSERT_NE(PlayerObject, nullptr);
    const std::multiset<std::string> level = HudPictures(screen);
    for (BitmapHandle gauge : {HudBitmaps.shield_rings[0], HudBitmaps.energy, HudBitmaps.ship}) {
        ASSERT_GT(gauge, 0);
        EXPECT_GT(level.count(Bitmaps[gauge].name), 0u) << Bitmaps[gauge].name;
    }

    char path[260];
    ASSERT_TRUE(savegame_SlotPath(0, path, sizeof path));
    ASSERT_TRUE(savegame_WriteFile(path, "Before the vault"));
    std::snprintf(SavegamePickedPath, sizeof SavegamePickedPath, "%s", path);
    ASSERT_TRUE(savegame_LoadPicked());
    // What the sequencer does once the game is back.
    hud_SetMode(hud_GetMode());
    EXPECT_EQ(HudPictures(screen), level);

    player_Die(PlayerObject, false, 0);
    player_Revive(LocalPlayer);
    hud_SetMode(hud_GetMode());
    // A new life starts invulnerable, which the ship gauge shows over what it showed before.
    const std::multiset<std::string> reborn = HudPictures(screen);
    EXPECT_TRUE(std::includes(reborn.begin(), reborn.end(), level.begin(), level.end()))
        << ::testing::PrintToString(reborn);
}

// The entry hall's weapon powerups go to the ship that touches them, through the level script's pickup,
// and the weapon keys then choose the new cannon.
TEST_F(SampleMissionSave, TheEntryHallsPowerupsArmTheShipForItsWeaponKeys) {
    // The level's script module is copied out of the mission archive into the temporary directory.
    fs::create_directories(dir / "tmp");
    std::snprintf(TempDirectory, sizeof TempDirectory, "%s", (dir / "tmp").c_str());
    struct Reset {
        ~Reset() { TempDirectory[0] = 0; }
    } reset;
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    gameseq_NewGame();
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    ASSERT_NE(PlayerObject, nullptr);
    Object *vauss = nullptr, *missiles = nullptr;
    for (int i = 0; i <= ObjectHighest; i++) {
        Object &o = Objects[i];
        if (o.type != OBJ_POWERUP) continue;
        if (std::string(Object_info[o.id].name) == "Vauss") vauss = &o;
        if (std::string(Object_info[o.id].name) == "4PackConc") missiles = &o;
    }
    ASSERT_TRUE(vauss && missiles) << "both powerups are in the level";
    EXPECT_EQ(vauss->room, 0);
    ASSERT_NE(vauss->scripts, nullptr) << "the level script takes the powerup";

    PlayerRecord &p = Players[0];
    EXPECT_FALSE(p.weapon_flags & 0x2) << "the Vauss is not a starting weapon";
    game_HandleKey(KEY_1 + 1);
    EXPECT_EQ(p.primary, 0) << "refused before the pickup";

    Vector3 normal{0, 0, 1};
    int missilesBefore = p.ammo[10];
    for (Object *powerup : {vauss, missiles})
        collide_ObjectPair(PlayerObject, powerup, &powerup->pos, &normal, nullptr);
    EXPECT_TRUE(p.weapon_flags & 0x2);
    EXPECT_EQ(p.ammo[1], 200);
    EXPECT_EQ(p.ammo[10], std::min(missilesBefore + 4, Ships[p.ship].max_ammo[10]));
    EXPECT_TRUE(vauss->flags & OF_DEAD) << "picked up";
    EXPECT_TRUE(missiles->flags & OF_DEAD);

    game_HandleKey(KEY_1);
    EXPECT_EQ(p.primary, 0);
    game_HandleKey(KEY_1 + 1);
    EXPECT_EQ(p.primary, 1) << "the Vauss";
}

} // namespace
