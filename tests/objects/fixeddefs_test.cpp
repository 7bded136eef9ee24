/*
 * Checks that objinfo_PlaceFixedEntries finds GuideBot, ChaffChunk and GuideBotRed by name and
 * brings them to entries 0, 1 and 2 of Object_info. The tables are global, so the fixture empties
 * them around each test; Define then adds entries and Put adds objects that refer to them by id.
 * One test starts with a place taken and follows the references through the move, one has the
 * names defined out of order, and one lacks a name, which must end the process.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "objects/object.h"
#include "objects/objinfo.h"

namespace {

class FixedDefinitions : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        objinfo_InitTable();
        for (Object &o : Objects)
            o = Object{};
        ObjectHighest = -1;
    }
    void TearDown() override {
        objinfo_FreeAllAtExit();
        for (Object &o : Objects)
            o = Object{};
        ObjectHighest = -1;
        exit_Reset();
    }
    static int Define(int type, const char *name) {
        int i = objinfo_Alloc(type, true, false, true);
        std::snprintf(Object_info[i].name, sizeof Object_info[i].name, "%s", name);
        return i;
    }
    static void Put(int slot, int type, int id) {
        Objects[slot].type = static_cast<uint8_t>(type);
        Objects[slot].id = static_cast<uint16_t>(id);
        // Slots are written directly, so the highest one in use must be raised here; it starts at
        // -1, meaning none.
        if (slot > ObjectHighest) ObjectHighest = slot;
    }
};

TEST_F(FixedDefinitions, AFixedNameElsewhereMovesInAndWhatHeldItsPlaceMovesOut) {
    // Place 0 holds a building; "GuideBot" was read into 17; the other two are already home.
    ObjectTypeInfo &zero = Object_info[0];
    std::strcpy(zero.name, "Husk");
    zero.type = OBJ_BUILDING;
    zero.hit_points = 55;
    // Entries 0 to 2 are filled without Define, so their per-type counts are raised by hand for
    // the totals at the end to hold.
    Num_object_ids[OBJ_BUILDING]++;
    std::strcpy(Object_info[1].name, "ChaffChunk");
    Object_info[1].type = OBJ_CLUTTER;
    std::strcpy(Object_info[2].name, "GuideBotRed");
    Object_info[2].type = OBJ_ROBOT;
    Num_object_ids[OBJ_CLUTTER]++;
    Num_object_ids[OBJ_ROBOT]++;
    int last = -1;
    // Fourteen fillers take 3 to 16, leaving 17 for GuideBot and 18 for Spender.
    for (int i = 3; i < 17; i++)
        last = Define(OBJ_POWERUP, ("Filler" + std::to_string(i)).c_str());
    ASSERT_EQ(last, 16);
    int guidebot = Define(OBJ_ROBOT, "GuideBot");
    ASSERT_EQ(guidebot, 17);
    void *guidebotAi = Object_info[17].ai_info;
    int spender = Define(OBJ_ROBOT, "Spender");
    Object_info[spender].dspew[0] = 17;
    Object_info[spender].dspew[1] = 0;
    Put(0, OBJ_ROBOT, 17);   // a guide-bot
    Put(1, OBJ_BUILDING, 0); // a husk
    Put(2, OBJ_POWERUP, 0);  // another type's id 0 is not a husk
    Put(3, OBJ_ROBOT, 0);    // nor a robot's

    objinfo_PlaceFixedEntries();

    EXPECT_STREQ(Object_info[0].name, "GuideBot");
    EXPECT_EQ(Object_info[0].ai_info, guidebotAi) << "moved whole, blocks and all";
    EXPECT_EQ(Object_info[17].type, OBJ_TYPE_FREE);
    EXPECT_EQ(Object_info[17].ai_info, nullptr);
    int husk = objinfo_IndexByName("Husk");
    EXPECT_EQ(husk, 19) << "the first free place after the ones in use";
    EXPECT_EQ(Object_info[husk].hit_points, 55);
    EXPECT_EQ(Objects[0].id, 0);
    EXPECT_EQ(Objects[1].id, husk);
    EXPECT_EQ(Objects[2].id, 0);
    EXPECT_EQ(Objects[3].id, 0);
    // Two renumberings meet here: 17 becomes 0 and 0 becomes 19. Applied in turn to one value, 17
    // would go to 0 and on to 19, so a reference must change just once.
    EXPECT_EQ(Object_info[spender].dspew[0], 0);
    EXPECT_EQ(Object_info[spender].dspew[1], husk);
    EXPECT_EQ(Num_object_ids[OBJ_BUILDING], 1);
    EXPECT_EQ(Num_object_ids[OBJ_ROBOT], 3);

    // Everything home: nothing moves.
    objinfo_PlaceFixedEntries();
    EXPECT_EQ(objinfo_IndexByName("Husk"), husk);
    EXPECT_EQ(Objects[1].id, husk);
}

TEST_F(FixedDefinitions, AFreeFixedPlaceIsSimplyFilled) {
    // Reverse of the final order, and all robots: the place follows from the name alone.
    for (const char *name : {"GuideBotRed", "ChaffChunk", "GuideBot"})
        Define(OBJ_ROBOT, name);
    objinfo_PlaceFixedEntries();
    EXPECT_STREQ(Object_info[0].name, "GuideBot");
    EXPECT_STREQ(Object_info[1].name, "ChaffChunk");
    EXPECT_STREQ(Object_info[2].name, "GuideBotRed");
    for (int i = 3; i < 6; i++)
        EXPECT_EQ(Object_info[i].type, OBJ_TYPE_FREE);
    EXPECT_EQ(Num_object_ids[OBJ_ROBOT], 3);
}

TEST_F(FixedDefinitions, AMissingFixedNameEndsTheProgram) {
    Define(OBJ_ROBOT, "GuideBot");
    Define(OBJ_CLUTTER, "ChaffChunk");
    // The call runs in a child process, so its exit leaves this one alive to reach TearDown.
    EXPECT_EXIT(objinfo_PlaceFixedEntries(), ::testing::ExitedWithCode(1),
                "Cannot find object <GuideBotRed>");
}

} // namespace
