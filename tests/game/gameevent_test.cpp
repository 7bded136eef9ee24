/*
 * Drives the timed-event table by hand: a test sets GameClock, creates events, runs a pass and
 * compares the ids that fired with the expected list. The clock moves only when a test moves it,
 * so due times can be checked to the exact pass. Two passes share the one table, gameevent_RunDue
 * for frame events and gameevent_RunDueRender for render events. The table, clock, objects and
 * player flags are globals, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/gameevent.h"
#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "objects/object.h"
#include "objects/player.h"

namespace {

// The ids of the events that fired, in order.
std::vector<int> Fired;
// Stage names reported through trace_Sink; the tests read them to see when the spewers are run or
// reset.
std::vector<std::string> Trace;

// Looks the id up through the slot index, so it relies on the slot still holding its event while
// the callback runs.
void RecordId(int index, void *) {
    Fired.push_back(GameEvents[index].id);
}

class TimedEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        gameevent_ClearAll();
        Fired.clear();
        Trace.clear();
        trace_Sink = [](const char *s) { Trace.emplace_back(s); };
        GameClock = 0;
        FrameCount = 0;
        for (Object &o : Objects)
            o = Object{};
        ObjectHighest = -1;
        for (PlayerRecord &p : Players)
            p.flags = 0;
    }
    void TearDown() override {
        // Detached before the clearing, which itself reports a stage.
        trace_Sink = nullptr;
        gameevent_ClearAll();
        for (Object &o : Objects)
            o = Object{};
        ObjectHighest = -1;
    }

    // Returns the handle, not the slot: slot 3 gives 2051. Events are tied to objects by this
    // handle.
    static int MakeObject(int slot, uint8_t type, uint16_t id = 0) {
        Object &o = Objects[slot];
        o.type = type;
        o.id = id;
        o.handle = slot + 2048;
        if (slot > ObjectHighest) ObjectHighest = slot;
        return o.handle;
    }

    // Returns the slot taken, or -1 when the table is full. The default handle of -1 ties the
    // event to no object.
    static int Add(int id, float delay, int kind = 0, int objhandle = -1) {
        return gameevent_Create(kind, id, delay, nullptr, 0, RecordId, objhandle);
    }
};

TEST_F(TimedEvents, TableHoldsFiveHundredAndReusesTheLowestSlot) {
    for (int i = 0; i < MAX_GAME_EVENTS; i++)
        ASSERT_EQ(Add(i, 1.0f), i);
    EXPECT_EQ(NumGameEvents, MAX_GAME_EVENTS);
    EXPECT_EQ(Add(999, 1.0f), -1);
    EXPECT_EQ(NumGameEvents, MAX_GAME_EVENTS);

    gameevent_Free(200);
    gameevent_Free(7);
    gameevent_Free(7); // a second free of the same slot changes nothing
    // Two fewer, not three: the repeated free of slot 7 is not counted.
    EXPECT_EQ(NumGameEvents, MAX_GAME_EVENTS - 2);
    // The lowest free slot goes first, so 7 is taken before 200 although 200 was freed earlier;
    // after both, the table is full again.
    EXPECT_EQ(Add(1000, 1.0f), 7);
    EXPECT_EQ(Add(1001, 1.0f), 200);
    EXPECT_EQ(Add(1002, 1.0f), -1);
}

TEST_F(TimedEvents, CreateRecordsTimesFrameAndHandle) {
    GameClock = 10.0f;
    FrameCount = 42;
    int i = gameevent_Create(1, 77, 0.5f, nullptr, 0, RecordId, 1234);
    const GameEvent &ev = GameEvents[i];
    EXPECT_TRUE(ev.used);
    EXPECT_EQ(ev.kind, 1);
    EXPECT_EQ(ev.id, 77);
    EXPECT_FLOAT_EQ(ev.start_time, 10.0f);
    EXPECT_FLOAT_EQ(ev.due_time, 10.5f);
    EXPECT_EQ(ev.frame, 42);
    EXPECT_EQ(ev.objhandle, 1234);
    EXPECT_EQ(ev.data, nullptr);
}

TEST_F(TimedEvents, FiresAtTheFirstPassAtOrAfterItsDueTime) {
    GameClock = 10.0f;
    int i = Add(1, 0.5f);
    GameClock = 10.49f;
    gameevent_RunDue();
    EXPECT_TRUE(Fired.empty());
    EXPECT_TRUE(GameEvents[i].used);
    // The due time is 10 + 0.5, which a float holds exactly, so this checks that a clock equal to
    // the due time is enough.
    GameClock = 10.5f;
    gameevent_RunDue();
    EXPECT_EQ(Fired, std::vector<int>{1});
    EXPECT_FALSE(GameEvents[i].used);
    EXPECT_EQ(NumGameEvents, 0);
    // The slot was given up when the event fired, so another pass at the same clock does not fire
    // it again.
    gameevent_RunDue();
    EXPECT_EQ(Fired.size(), 1u);

    Add(2, 0.0f); // no delay: due at the next pass
    gameevent_RunDue();
    EXPECT_EQ(Fired, (std::vector<int>{1, 2}));
}

TEST_F(TimedEvents, DueEventsFireInSlotOrderAndTheSpewersFollow) {
    GameClock = 5.0f;
    Add(30, 0.3f);
    Add(10, 0.1f);
    Add(99, 2.0f); // not due yet
    Add(20, 0.2f);
    GameClock = 6.0f;
    gameevent_RunDue();
    // The due times are 5.3, 5.1 and 5.2 in slots 0, 1 and 3, so an order by time would have given
    // 10, 20, 30. The event in slot 2 is due at 7 and stays.
    EXPECT_EQ(Fired, (std::vector<int>{30, 10, 20}));
    EXPECT_EQ(NumGameEvents, 1);
    ASSERT_FALSE(Trace.empty());
    EXPECT_EQ(Trace.back(), "spewer_RunFrame");
}

// Kinds 0 and 1 both belong to the frame pass; only GEK_RENDER is left for the render pass, which
// keeps to due times just the same.
TEST_F(TimedEvents, RenderEventsFireOnlyInTheRenderPass) {
    Add(1, 0, GEK_RENDER);
    Add(2, 0, 0);
    Add(3, 0, 1);
    gameevent_RunDue();
    EXPECT_EQ(Fired, (std::vector<int>{2, 3}));
    EXPECT_EQ(NumGameEvents, 1);
    Add(4, 0, 0);
    gameevent_RunDueRender();
    EXPECT_EQ(Fired, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(NumGameEvents, 1); // the frame event waits for the frame pass
    Add(5, 1.0f, GEK_RENDER);
    gameevent_RunDueRender();
    EXPECT_EQ(Fired.size(), 3u); // not due yet
}

TEST_F(TimedEvents, TheCallbackGetsItsOwnCopyOfTheData) {
    struct Payload {
        int a;
        float b;
        char name[8];
    } payload{7, 2.5f, "flash"};
    // Static because the callback is a plain function pointer: its lambda can capture nothing, but
    // it can reach static locals.
    static Payload seen;
    static int seenIndex;
    int i = gameevent_Create(
        0, 1, 0, &payload, sizeof payload,
        [](int index, void *data) {
            seenIndex = index;
            std::memcpy(&seen, data, sizeof seen);
        },
        -1);
    EXPECT_NE(GameEvents[i].data, static_cast<void *>(&payload));
    payload = Payload{0, 0, "gone"}; // the creator's buffer may change or go away
    gameevent_RunDue();
    EXPECT_EQ(seenIndex, i);
    EXPECT_EQ(seen.a, 7);
    EXPECT_FLOAT_EQ(seen.b, 2.5f);
    EXPECT_STREQ(seen.name, "flash");
    // Once the event has fired, its slot no longer points at the copy.
    EXPECT_EQ(GameEvents[i].data, nullptr);
}

TEST_F(TimedEvents, EventsOfAnObjectThatWentAwayAreDropped) {
    struct Case {
        const char *what;
        uint8_t type;
        uint32_t playerFlags;
        bool removed;
        bool fires;
    };
    const Case cases[] = {
        {"live robot", OBJ_ROBOT, 0, false, true},
        {"live player", OBJ_PLAYER, 0, false, true},
        {"dying player", OBJ_PLAYER, PF_DYING, false, false},
        {"dead player", OBJ_PLAYER, PF_DEAD, false, false},
        {"ghost", OBJ_GHOST, 0, false, false},
        {"removed robot", OBJ_ROBOT, 0, true, false},
    };
    // Each case ties one frame event and one render event to the object in slot 3, whose id 5
    // picks the player record with the flags. The events are due a second later, so any that
    // vanish in the first pass were dropped for the object's state. That frame pass must drop the
    // render event too.
    for (const Case &c : cases) {
        Fired.clear();
        int h = MakeObject(3, c.type, 5);
        Players[5].flags = c.playerFlags;
        int frame = Add(1, 1.0f, 0, h);
        int render = Add(2, 1.0f, GEK_RENDER, h);
        if (c.removed) Objects[3].type = OBJ_NONE;
        gameevent_RunDue(); // not due yet: only the object test can drop them
        EXPECT_EQ(GameEvents[frame].used, c.fires) << c.what;
        EXPECT_EQ(GameEvents[render].used, c.fires) << c.what;
        GameClock += 1.0f;
        gameevent_RunDue();
        gameevent_RunDueRender();
        EXPECT_EQ(Fired, c.fires ? (std::vector<int>{1, 2}) : std::vector<int>{}) << c.what;
        EXPECT_EQ(NumGameEvents, 0) << c.what;
    }
}

TEST_F(TimedEvents, AStaleHandleDropsTheEvent) {
    int h = MakeObject(3, OBJ_ROBOT);
    Add(1, 0, 0, h);
    // The handle goes from 2051 to 4099. Both leave 3 when divided by 2048, but the event
    // remembers the first, so a match on the slot alone would wrongly let it fire.
    Objects[3].handle = h + 2048; // the slot now holds a newer object
    gameevent_RunDue();
    EXPECT_TRUE(Fired.empty());
    EXPECT_EQ(NumGameEvents, 0);
}

TEST_F(TimedEvents, FindByIdGivesTheLowestSlot) {
    Add(5, 1);
    Add(8, 1);
    Add(8, 1);
    Add(8, 1);
    // Id 8 sat in slots 1, 2 and 3; with slot 1 freed, the lowest one left is 2.
    gameevent_Free(1);
    EXPECT_EQ(gameevent_FindById(8), 2);
    EXPECT_EQ(gameevent_FindById(5), 0);
    EXPECT_EQ(gameevent_FindById(6), -1);
}

TEST_F(TimedEvents, EventsCreatedByACallbackRunWhenTheirSlotIsStillAhead) {
    // The child takes the lowest free slot: ahead of the pass it fires at once.
    gameevent_Create(
        0, 1, 0, nullptr, 0,
        [](int, void *) {
            Fired.push_back(1);
            // The parent still holds slot 0 during its callback and event 100 holds slot 1, so the
            // child gets slot 2. The pass must reach a slot that was empty when it began.
            EXPECT_EQ(Add(11, 0), 2);
        },
        -1);
    Add(100, 5.0f);
    gameevent_RunDue();
    EXPECT_EQ(Fired, (std::vector<int>{1, 11}));

    // Behind the pass it waits for the next one.
    gameevent_ClearAll();
    Fired.clear();
    Add(100, 5.0f);
    gameevent_Create(
        0, 2, 0, nullptr, 0,
        [](int, void *) {
            Fired.push_back(2);
            EXPECT_EQ(Add(22, 0), 0);
        },
        -1);
    // Opens slot 0 behind the parent in slot 1. The child lands there after the pass has gone by,
    // so although it is due at once it fires one pass later.
    gameevent_Free(0);
    gameevent_RunDue();
    EXPECT_EQ(Fired, std::vector<int>{2});
    gameevent_RunDue();
    EXPECT_EQ(Fired, (std::vector<int>{2, 22}));
    EXPECT_EQ(NumGameEvents, 0);
}

TEST_F(TimedEvents, ACallbackThatReusesItsOwnSlotKeepsTheNewEvent) {
    gameevent_Create(
        0, 1, 0, nullptr, 0,
        [](int index, void *) {
            Fired.push_back(1);
            // Slot 0 is freed and taken again before the callback returns. If the pass then freed
            // the slot without checking, it would destroy event 2, which is not due for another
            // second.
            gameevent_Free(index);
            EXPECT_EQ(Add(2, 1.0f), index);
        },
        -1);
    gameevent_RunDue();
    EXPECT_EQ(Fired, std::vector<int>{1});
    ASSERT_EQ(NumGameEvents, 1);
    EXPECT_EQ(gameevent_FindById(2), 0);
}

TEST_F(TimedEvents, ClearAllEmptiesTheTableAndResetsSpewersAndZoom) {
    int data = 3;
    for (int i = 0; i < 10; i++)
        gameevent_Create(i % 3, i, 0, &data, sizeof data, RecordId, -1);
    // Moved off its reset value so that the check below can tell that the clearing put it back.
    RenderZoom = 2.0f;
    Trace.clear();
    gameevent_ClearAll();
    EXPECT_EQ(NumGameEvents, 0);
    for (const GameEvent &ev : GameEvents)
        EXPECT_FALSE(ev.used);
    EXPECT_FLOAT_EQ(RenderZoom, 0.726f);
    EXPECT_EQ(Trace, std::vector<std::string>{"spewer_ResetAll"});
    // All ten events had no delay, so any that survived the clearing would fire in one of these
    // two passes.
    gameevent_RunDue();
    gameevent_RunDueRender();
    EXPECT_TRUE(Fired.empty());
}

} // namespace
