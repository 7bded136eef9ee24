/*
 * Exercises marker_Place for one ship: the limit of eight, the cutting of long texts, which player
 * types may drop a marker, a creation that fails, and the request a network client sends. Results
 * are read from the marker objects, Players[0].marker_count and MarkerMessages, which can differ
 * when a placing fails. These are globals, so the fixture sets them to a known state and makes a
 * fresh ship the PlayerObject.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/marker.h"
#include "objworld.h"

namespace {

class Markers : public ObjectWorld {
  protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        std::memset(MarkerMessages, 0, sizeof MarkerMessages);
        LocalPlayer = 0;
        Players[0].marker_count = 0;
        GameClock = 1;
        Object &ship = Objects[Place(OBJ_PLAYER, 1, 4)];
        PlayerObject = &ship;
    }
    void TearDown() override {
        Players[0].marker_count = 0;
        GameClock = 0;
        ObjectWorld::TearDown();
    }
    // The ids of the ship's markers, in slot order.
    static std::vector<int> Ids() {
        std::vector<int> ids;
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_MARKER && Objects[i].parent_handle == PlayerObject->handle)
                ids.push_back(Objects[i].id);
        return ids;
    }
};

TEST_F(Markers, TheNinthReplacesTheFirstAndTakesItsNumber) {
    // The clock moves on after each placing, so the eight markers are dropped at times 1 to 8 and
    // the first is the oldest.
    for (int i = 0; i < 8; i++) {
        marker_Place(("mark " + std::to_string(i)).c_str());
        GameClock += 1;
    }
    EXPECT_EQ(Ids().size(), 8u);
    EXPECT_EQ(Players[0].marker_count, 8);
    marker_Place("ninth");
    GameClock += 1;
    std::vector<int> ids = Ids();
    EXPECT_EQ(ids.size(), 8u);
    EXPECT_STREQ(MarkerMessages[0], "ninth");
    EXPECT_STREQ(MarkerMessages[1], "mark 1");
    marker_Place("tenth");
    EXPECT_STREQ(MarkerMessages[1], "tenth") << "the tenth takes the place of marker 1";
    EXPECT_EQ(Ids().size(), 8u);
    EXPECT_EQ(Players[0].marker_count, 8);
}

TEST_F(Markers, LongTextsAreCutAndOnlyShipsDropMarkers) {
    std::string sixty(60, 'x');
    marker_Place(sixty.c_str());
    EXPECT_EQ(std::strlen(MarkerMessages[0]), 39u);

    for (int type : {OBJ_OBSERVER, OBJ_GHOST}) {
        // The type differs only during the call; afterwards the count and ids still show just the
        // long-text marker.
        PlayerObject->type = static_cast<uint8_t>(type);
        marker_Place("none");
        PlayerObject->type = OBJ_PLAYER;
    }
    EXPECT_EQ(Players[0].marker_count, 1);
    EXPECT_EQ(Ids().size(), 1u);
}

TEST_F(Markers, AFailedCreationCountsTheMarkerButKeepsTheMessages) {
    std::strcpy(MarkerMessages[0], "kept");
    int room = PlayerObject->room;
    PlayerObject->room = 5; // a room that is not in use: the marker cannot be linked there
    marker_Place("lost");
    PlayerObject->room = room;
    // The count rises although no object was made, while slot 0 keeps its old text.
    EXPECT_EQ(Players[0].marker_count, 1);
    EXPECT_STREQ(MarkerMessages[0], "kept");
    EXPECT_TRUE(Ids().empty());

    // With eight counted and none left to replace, nothing is dropped.
    Players[0].marker_count = 8;
    marker_Place("none");
    EXPECT_TRUE(Ids().empty());
}

TEST_F(Markers, NetworkGamesAskTheServer) {
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    MultiRecorder sent;
    Multi->recorder = &sent;
    marker_Place("ask");
    // The recorder is a local and the mode flags are global, so all are undone before ASSERT_EQ,
    // which leaves the test at once when it fails.
    Multi->recorder = nullptr;
    NetIsClient = false;
    GameModeFlags = 0;
    auto asked = sent.Messages(MULTI_TO_SERVER, 103);
    ASSERT_EQ(asked.size(), 1u);
    // The text starts five bytes into the message.
    EXPECT_STREQ(reinterpret_cast<const char *>(asked[0].data()) + 5, "ask");
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(Players[0].marker_count, 0);
}

} // namespace
