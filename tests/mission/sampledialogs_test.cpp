// The game's own dialogs over the sample mission's first level, answered by keys typed a frame at a time: a
// save to slot 2 under a typed description that loads back (an overwrite answered No keeping it), and a demo
// picked by its path typed into the file dialog, which then plays the flight it recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

#include "core/args.h"
#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "dialogstage.h"
#include "game/gameframe.h"
#include "mission/demofile.h"
#include "mission/loadstate.h"
#include "samplemission.h"

namespace fs = std::filesystem;

namespace {

class SampleDialogs : public SampleMissionTest {
  protected:
    void TearDown() override {
        Stage.Stop();
        args_Reset();
        SampleMissionTest::TearDown();
    }
    void FlyTheFirstLevel() {
        ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
        gameseq_SetLevel(1);
        ASSERT_TRUE(gameseq_LoadLevel());
        ASSERT_NE(PlayerObject, nullptr);
    }
    static std::string SystemPath(const char *path) {
        char out[DDIO_MAX_PATH];
        return ddio_SystemPath(out, sizeof out, path) ? out : path;
    }
    static void ExpectAt(const Object *ship, const Vector3 &at, const char *what) {
        EXPECT_NEAR(ship->pos.x, at.x, 1e-3f) << what;
        EXPECT_NEAR(ship->pos.y, at.y, 1e-3f) << what;
        EXPECT_NEAR(ship->pos.z, at.z, 1e-3f) << what;
    }
    DialogStage Stage;
};

TEST_F(SampleDialogs, ASaveToSlotTwoUnderATypedDescriptionLoadsBackAndNoToAnOverwriteKeepsIt) {
    FlyTheFirstLevel();
    Object *ship = PlayerObject;
    Vector3 at{ship->pos.x + 1, ship->pos.y - 1, ship->pos.z + 2};
    object_MoveTo(ship, &at, ship->room, &ship->orient);
    at = ship->pos;
    int room = ship->room;
    ship->shields = 61;

    ASSERT_TRUE(Stage.Start(dir.string()));
    // The third slot of the list, then the description typed into the box that asks for it.
    DialogStage::ClickGadget(0x1002);
    DialogStage::WhenTop<newuiNoticeWindow>([&](newuiNoticeWindow *box) {
        UIEdit *field = DialogStage::TextField(box);
        ASSERT_NE(field, nullptr) << "a text box";
        EXPECT_EQ(box->Focus, field) << "the text field takes the keys";
    });
    DialogStage::Text("BAY 2, AT LAST");
    DialogStage::Key(KEY_ENTER);
    savegame_SaveScreen();
    EXPECT_EQ(SavegameSlot, 2);
    char slot[DDIO_MAX_PATH];
    ASSERT_TRUE(savegame_SlotPath(2, slot, sizeof slot));
    char description[SAVEGAME_DESC_LEN];
    ASSERT_TRUE(loadstate_PeekDescription(SystemPath(slot).c_str(), description, nullptr));
    EXPECT_STREQ(description, "BAY 2, AT LAST");

    ship->shields = 4;
    Vector3 away{at.x - 3, at.y, at.z};
    object_MoveTo(ship, &away, room, &ship->orient);
    // Saving over the used slot asks once the new description is typed; N answers No and the old save stays.
    DialogStage::ClickGadget(0x1002);
    DialogStage::WhenTop<newuiNoticeWindow>([](newuiNoticeWindow *box) {
        UIEdit *field = DialogStage::TextField(box);
        ASSERT_NE(field, nullptr);
        field->AssignText("");
    });
    DialogStage::Text("OTHER");
    DialogStage::Key(KEY_ENTER);
    std::string question;
    DialogStage::AnswerNotice(KEY_N, &question);
    DialogStage::ClickGadget(UIID_CANCEL);
    savegame_SaveScreen();
    EXPECT_EQ(question, loc_StringById(743));
    ASSERT_TRUE(loadstate_PeekDescription(SystemPath(slot).c_str(), description, nullptr));
    EXPECT_STREQ(description, "BAY 2, AT LAST");
    // The load list shows the slot under its description; choosing it restores the game saved there.
    std::string listed;
    DialogStage::WhenGadget(0x1002, [&](UIControl *g) {
        if (auto *b = dynamic_cast<newuiArtButton *>(g)) listed = b->TitleText() ? b->TitleText() : "";
    });
    DialogStage::ClickGadget(0x1002);
    ASSERT_TRUE(savegame_LoadScreen());
    Stage.Stop();
    EXPECT_EQ(listed, "BAY 2, AT LAST");
    EXPECT_EQ(SystemPath(SavegamePickedPath), SystemPath(slot));
    ASSERT_TRUE(savegame_LoadPicked());
    ASSERT_NE(PlayerObject, nullptr);
    EXPECT_EQ(PlayerObject->room, room);
    ExpectAt(PlayerObject, at, "the ship where it was saved");
    EXPECT_FLOAT_EQ(PlayerObject->shields, 61);
}

TEST_F(SampleDialogs, ADemoPickedByItsTypedPathPlaysTheFlightItRecorded) {
    FlyTheFirstLevel();
    fs::create_directories(dir / "demo");
    demo_RecordAs("flight");
    ASSERT_EQ(DemoState, DEMO_RECORDING);
    Object *ship = PlayerObject;
    const Vector3 start = ship->pos;
    const int room = ship->room;
    std::vector<Vector3> flown;
    for (int k = 0; k < 60; k++) {
        demo_PutMovedObjects();
        demo_PutFrameMark();
        Vector3 to{start.x + std::sin(k * 0.1f), start.y + k * 0.01f, start.z};
        object_MoveTo(ship, &to, room, &ship->orient);
        flown.push_back(ship->pos);
        GameClock += FrameDuration;
    }
    demo_BeginRecord();
    ASSERT_EQ(DemoState, DEMO_NONE);
    const std::string path = (dir / "demo" / "flight.dem").string();
    ASSERT_TRUE(fs::exists(path));
    Vector3 elsewhere{start.x, start.y - 2, start.z};
    object_MoveTo(ship, &elsewhere, room, &ship->orient);

    // Into the path field, once the dialog has filled it: Backspace until it is empty, then the whole path
    // typed key by key. The sample font has capitals only, so the path comes in as capitals, and the file
    // layer finds the file whatever the case.
    ASSERT_TRUE(Stage.Start(dir.string()));
    DialogStage::WhenGadget(28, [](UIControl *) {});
    DialogStage::Idle(2);
    DialogStage::Do([] {
        UIControl *field = DialogStage::Gadget(28);
        ASSERT_NE(field, nullptr);
        DialogStage::Top()->SetFocusGadget(field);
        size_t n = std::strlen(static_cast<UIEdit *>(field)->Text());
        for (size_t i = 0; i < n; i++)
            DialogStage::Script.push_front([] {
                ddio_KeyEvent(KEY_BACKSPACE, true);
                ddio_KeyEvent(KEY_BACKSPACE, false);
            });
    });
    DialogStage::Text(path.c_str());
    DialogStage::Key(KEY_ENTER);
    DemoFileName[0] = 0;
    ASSERT_TRUE(demo_PickFile());
    Stage.Stop();
    EXPECT_EQ(strcasecmp(DemoFileName, path.c_str()), 0) << DemoFileName;

    // As the sequencer plays the chosen demo: the level from the recording, then its frames.
    args_Gather("halvorn3 -fastdemo");
    ASSERT_TRUE(demo_BeginPlay(DemoFileName));
    ASSERT_EQ(DemoState, DEMO_PLAYBACK);
    ASSERT_NE(PlayerObject, nullptr);
    // The last move was never recorded: the recording ended before the next frame.
    for (size_t j = 0; j < flown.size() + 1; j++) {
        demo_PlayOneFrame();
        ASSERT_EQ(DemoState, DEMO_PLAYBACK) << "frame " << j;
        if (j >= 2) ExpectAt(PlayerObject, flown[j - 2], ("frame " + std::to_string(j)).c_str());
    }
    demo_PlayOneFrame();
    EXPECT_EQ(DemoState, DEMO_NONE) << "the end of the file ends the playback";
}

} // namespace
