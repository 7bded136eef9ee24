// The pilot's difficulty on the sample mission's first level: chosen when the pilot dialog closes, it is the
// difficulty the whole game plays at: what a player's shot does to a sentry, the ammunition a new life
// starts with and the results page's first line.
#include "frontend/pilot.h"
#include "frontend/pilotprofile.h"
#include "frontend/results.h"
#include "core/localization.h"
#include "objects/collide.h"
#include "objects/objinfo.h"
#include "robots/ai.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "samplemission.h"

namespace {

class SampleDifficulty : public SampleMissionTest {
  protected:
    int savedDifficulty = 1;

    void SetUp() override {
        SampleMissionTest::SetUp();
        if (HasFatalFailure()) return;
        savedDifficulty = CurrentPilot.DifficultyLevel();
        GameDifficulty = 2;
    }
    void TearDown() override {
        CurrentPilot.ChangeDifficulty(savedDifficulty);
        GameDifficulty = 2;
        SampleMissionTest::TearDown();
    }

    static Object *FirstSentry() {
        int sentry = objinfo_IndexByName("Sentry");
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT && Objects[i].id == sentry) return &Objects[i];
        return nullptr;
    }
    // The shields one laser shot of the player's ship takes off the sentry.
    static float ShotDamage(Object *sentry) {
        Object *ship = &Objects[Players[0].object_index];
        int laser = weapon_IndexOfName("Laser");
        if (laser < 0) return -1;
        int shot = weapon_ShootFromGunPoint(ship, laser, -1, false, false);
        if (shot < 0) return -1;
        sentry->shields = 10000;
        Vector3 normal{0, 0, -1};
        collide_WeaponWithObject(sentry, &Objects[shot], &sentry->pos, &normal, false, nullptr);
        return 10000 - sentry->shields;
    }
};

TEST_F(SampleDifficulty, ThePilotsChoiceScalesTheShotsTheAmmunitionAndTheResultsLine) {
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    Object *sentry = FirstSentry();
    ASSERT_NE(sentry, nullptr);
    // The sample's sentries are built without the destroyable flag; this one takes damage as any robot.
    sentry->flags |= OF_DESTROYABLE;

    CurrentPilot.ChangeDifficulty(2);
    pilot_DialogClose();
    const float hotshot = ShotDamage(sentry);
    ASSERT_GT(hotshot, 0) << "a laser shot hurts a sentry";

    struct Case {
        int difficulty;
        float factor;
        int text; // the difficulty's name on the results page
    } cases[] = {{0, 2.75f, 22}, {1, 1.5f, 23}, {2, 1.0f, 24}, {3, 0.8f, 25}, {4, 0.6f, 26}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.difficulty);
        CurrentPilot.ChangeDifficulty(c.difficulty);
        pilot_DialogClose();
        EXPECT_FLOAT_EQ(ShotDamage(sentry), hotshot * c.factor);
        player_ResetState(0);
        EXPECT_EQ(Players[0].ammo[10], 7 - c.difficulty) << "the secondary a new life starts with";
        results_BuildStats();
        EXPECT_STREQ(Results.lines[0].value, loc_StringById(c.text));
    }

    // The next level plays at the pilot's choice too, also when something else changed the setting.
    CurrentPilot.ChangeDifficulty(0);
    GameDifficulty = 3;
    ASSERT_TRUE(gameseq_LoadLevel());
    EXPECT_EQ(GameDifficulty, 0);
}

} // namespace
