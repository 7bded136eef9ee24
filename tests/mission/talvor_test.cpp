/*
 * Drives the script system through the probe library and checks what reached it. A test hands the
 * probe a list of steps (the ids it gives out, its answers, the slots it calls), opens modules or
 * raises events, then reads back the log of entry points, events and slot results. Setting a new
 * scenario also empties the log, so tests set one just before the action they measure. The timer
 * and archive fixtures build on the module fixture and share its global tables, so cases detach
 * objects, free modules and reset timers before the next one starts.
 */
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/cfile/cfile.h"
#include "core/modules/moduletrust.h"
#include "mission/mission.h"
#include "mission/objscript.h"
#include "objects/damage.h"
#include "scriptworld.h"
#include "writers/hog2writer.h"

namespace {

// Adds a ready-made level module to the script world. Its tests share the global module, trigger
// and object tables, which the base fixture clears again in its TearDown.
class ScriptModuleTest : public ScriptWorld {
  protected:
    // A level module of the plain probe, with a trigger on room 1 face 2 (script 7) and the scenario's
    // other steps.
    int OpenLevel(std::vector<ProbeStep> steps = {}) {
        // The triggers must stand in the table before the module is opened, because opening it is
        // what binds them. Room 1 face 2 matches the step added below and gets script 7. Room 3
        // face 0 matches no step and keeps script id -1, so tests can see both outcomes.
        trigger_count = 2;
        Triggers[0].room = 1;
        Triggers[0].face = 2;
        Triggers[1].room = 3;
        Triggers[1].face = 0;
        steps.push_back({PROBE_ON_TRIGGER, -1, 0, 1, 2, 7, 0, nullptr});
        Scenario(steps);
        // The name has a directory, mixed case and an extension on purpose: it comes down to
        // "scriptprobe", the same name as the robot definition's module, so level and robot share
        // one module slot.
        return talvor_OpenLevelScriptDll("levels\\ScriptProbe.dll");
    }
    // Reads in binary mode so that the bytes go into archives and digests unchanged. A file that
    // can't be opened gives an empty vector, not an error.
    static std::vector<uint8_t> FileBytes(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// The codes tell how far a load got: -1 when no file is found, -3 when the module is turned away
// before InitializeDLL, -2 when InitializeDLL ran and refused. In each case the name must stay
// unknown and the slot free.
TEST_F(ScriptModuleTest, RefusedModulesLeaveTheirSlotEmptyAndRunNoEntryPoint) {
    struct Case {
        const char *name;
        bool level;
        int code;
        bool initialised; // InitializeDLL ran (and said no)
    } cases[] = {
        {"scriptprobe_version", false, -3, false}, // another interface version
        {"scriptprobe_noentry", true, -3, false},  // a level module without GetTriggerScriptID
        {"scriptprobe_refuse", false, -2, true},   {"nosuchmodule", false, -1, false}, {"", false, -1, false},
    };
    // Each variant is a library of its own with its own log, so the fixture's probe can't show
    // what happened in it. The test opens the variant first, which makes the loader's later open
    // of the same file share that log. The two names without a file have no log to check.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DllHandle own{};
        ProbeLogFn variantLog = nullptr;
        if (c.name[0] && std::filesystem::exists(scripts + "/" + c.name + ".so")) {
            ASSERT_TRUE(dll_Open(&own, (scripts + "/" + c.name + ".so").c_str(), 0));
            reinterpret_cast<ProbeScenarioFn>(dll_LookupSymbol(&own, "probe_Scenario", 255))(nullptr, 0);
            variantLog = reinterpret_cast<ProbeLogFn>(dll_LookupSymbol(&own, "probe_Log", 255));
        }
        // A module lacking GetTriggerScriptID is a fault for a level module, so that variant has
        // to go through the level loader to be turned away for it.
        int code = c.level ? talvor_OpenLevelScriptDll(c.name) : talvor_OpenObjectScriptDll(c.name);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(talvor_LookupModule(c.name), -1);
        EXPECT_FALSE(LevelModule.loaded);
        if (variantLog) {
            int count = 0;
            const ProbeCall *calls = variantLog(&count);
            // A refusing module logs its InitializeDLL and nothing after it: a module that said no
            // gets no shutdown call either.
            EXPECT_EQ(count, c.initialised ? 1 : 0);
            if (count) {
                EXPECT_EQ(calls[0].entry, PROBE_INIT);
            }
            dll_Close(&own);
        }
    }
    for (const ScriptModuleSlot &slot : ScriptModules)
        EXPECT_EQ(slot.flags, 0);
}

// References count the users of a slot. Two opens give refs 2 but one InitializeDLL; the first
// release leaves 1 and runs nothing, the second reaches 0, calls the shutdown entry and frees the
// name.
TEST_F(ScriptModuleTest, ASecondRequestSharesTheModuleAndTheLastReleaseDropsIt) {
    int first = talvor_OpenObjectScriptDll("ScriptProbe");
    ASSERT_GE(first, 0);
    EXPECT_EQ(talvor_OpenObjectScriptDll("scripts\\scriptprobe.dll"), first) << "cut to its base name";
    EXPECT_EQ(ScriptModules[first].refs, 2);
    ASSERT_EQ(Calls(PROBE_INIT).size(), 1u);
    ProbeCall init = Calls(PROBE_INIT)[0];
    // InitializeDLL is told its own slot index, the interface version and the base name in lower
    // case, whatever spelling the request used.
    EXPECT_EQ(init.id, first);
    EXPECT_EQ(static_cast<uint32_t>(init.event), H3_SCRIPT_INTERFACE_VERSION);
    EXPECT_STREQ(reinterpret_cast<const char *>(init.data), "scriptprobe");
    EXPECT_EQ(ScriptModules[first].flags, SMF_IN_USE);
    talvor_ReleaseModule(first);
    EXPECT_TRUE(Calls(PROBE_SHUTDOWN).empty());
    talvor_ReleaseModule(first);
    EXPECT_EQ(Calls(PROBE_SHUTDOWN).size(), 1u);
    EXPECT_EQ(talvor_LookupModule("scriptprobe"), -1);
}

// Follows a level module from opening to closing. Script id 0 in the log is the level's own
// script; 7 is the one the scenario gives to the first trigger.
TEST_F(ScriptModuleTest, TheLevelModuleBindsTriggersAndStaysTheOneLoaded) {
    int level = OpenLevel();
    ASSERT_GE(level, 0);
    EXPECT_EQ(ScriptModules[level].flags, SMF_IN_USE | SMF_LEVEL);
    // While a level module is loaded, a further level request answers with its index and doesn't
    // look at the name.
    EXPECT_EQ(talvor_OpenLevelScriptDll("anything else"), level) << "the level shortcut";
    EXPECT_EQ(Triggers[0].script_id, 7);
    EXPECT_NE(Triggers[0].script_instance, nullptr);
    EXPECT_EQ(Triggers[1].script_id, -1);
    EXPECT_TRUE(LevelModule.live);
    ASSERT_NE(LevelModule.instance, nullptr);
    std::vector<int> created;
    for (const ProbeCall &c : Calls(PROBE_CREATE))
        created.push_back(c.id);
    EXPECT_EQ(created, (std::vector<int>{7, 0})) << "the trigger's script, then the level's";

    // Closing has to undo the trigger bindings as well, since their instances belong to the module
    // that is about to go. Instances are destroyed in the order they were made, before the one
    // shutdown call.
    talvor_CloseLevelModule();
    EXPECT_FALSE(LevelModule.loaded);
    EXPECT_EQ(Triggers[0].script_id, -1);
    EXPECT_EQ(Triggers[0].script_instance, nullptr);
    std::vector<int> destroyed;
    for (const ProbeCall &c : Calls(PROBE_DESTROY))
        destroyed.push_back(c.id);
    EXPECT_EQ(destroyed, (std::vector<int>{7, 0})) << "the trigger's instance, then the level's";
    EXPECT_EQ(Calls(PROBE_SHUTDOWN).size(), 1u);
}

// With SMF_KEEP a release down to no users leaves the module in its slot. Closing the level frees
// it, even though no level module was opened in this test.
TEST_F(ScriptModuleTest, AKeptModuleOutlivesItsLastUserUntilTheLevelEnds) {
    int keep = talvor_OpenObjectScriptDll("scriptprobe_keep");
    ASSERT_GE(keep, 0);
    EXPECT_TRUE(ScriptModules[keep].flags & SMF_KEEP);
    talvor_ReleaseModule(keep);
    EXPECT_EQ(talvor_LookupModule("scriptprobe_keep"), keep);
    talvor_CloseLevelModule();
    EXPECT_EQ(talvor_LookupModule("scriptprobe_keep"), -1);
}

// An adopted game module fills a slot under a name of its own, but the handle still belongs to
// whoever opened it. Releasing the slot therefore neither calls the shutdown entry nor closes the
// library, and the test closes the handle itself at the end.
TEST_F(ScriptModuleTest, TheGameModuleSurvivesTheLevelAndItsLibraryIsNotOurs) {
    DllHandle game{};
    ASSERT_TRUE(dll_Open(&game, (scripts + "/scriptprobe.so").c_str(), 0));
    int index = talvor_AdoptGameDll(&game, "anarchy");
    ASSERT_GE(index, 0);
    EXPECT_EQ(ScriptModules[index].flags, SMF_IN_USE | SMF_GAME);
    OpenLevel();
    talvor_CloseLevelModule();
    EXPECT_EQ(talvor_LookupModule("anarchy"), index);
    talvor_ReleaseGameDll();
    EXPECT_EQ(talvor_LookupModule("anarchy"), -1);
    EXPECT_TRUE(Calls(PROBE_INIT).size() == 1u) << "only the level module's";
    EXPECT_EQ(Calls(PROBE_SHUTDOWN).size(), 1u) << "only the level module's";
    EXPECT_NE(dll_LookupSymbol(&game, "probe_Log", 255), nullptr) << "still loaded for its loader";
    dll_Close(&game);
}

// Which links an object gets depends on its kind and on the steps: a robot takes one from its
// definition's module and one from the level for its type, while a custom link needs a step naming
// the object's handle. Links without a script keep a null instance.
TEST_F(ScriptModuleTest, ObjectsGetTheirFourLinks) {
    int robot = Robot();
    int camera = Place(OBJ_CAMERA, 1);
    int twice = Robot();
    ObjectHandle cam = Objects[camera].handle, dup = Objects[twice].handle;
    ASSERT_GE(OpenLevel({GoId("Sentry", 3),
                         {PROBE_ON_CUSTOM, -1, 0, cam, 0, 5, 0, nullptr},
                         {PROBE_ON_CUSTOM, -1, 0, dup, 0, 8, 0, nullptr},
                         {PROBE_ON_CUSTOM, -1, 0, dup, 0, 9, 0, nullptr}}),
              0);
    int level = LevelModule.index;
    // All three must be attached before the count below holds: one reference from the level itself
    // plus one for the own link of each of the two robots makes 3. The camera has no own link and
    // adds none.
    for (int slot : {robot, camera, twice})
        EXPECT_TRUE(talvor_AttachObjectScript(&Objects[slot]));
    // The robot: its own script from its definition's module (here the level's too) and the level's
    // script for its kind.
    ASSERT_NE(Objects[robot].scripts, nullptr);
    const ScriptLink *links = Objects[robot].scripts->link;
    EXPECT_EQ(links[LINK_OWN].module, level);
    EXPECT_EQ(links[LINK_OWN].id, 3);
    EXPECT_EQ(links[LINK_LEVEL_TYPE].id, 3);
    EXPECT_EQ(links[LINK_CUSTOM].instance, nullptr);
    EXPECT_EQ(ScriptModules[level].refs, 3) << "each own link holds the module";
    // A camera: only its custom script.
    ASSERT_NE(Objects[camera].scripts, nullptr);
    links = Objects[camera].scripts->link;
    EXPECT_EQ(links[LINK_CUSTOM].id, 5);
    EXPECT_EQ(links[LINK_OWN].instance, nullptr);
    EXPECT_EQ(links[LINK_LEVEL_TYPE].instance, nullptr);
    // A handle named twice: the later script.
    EXPECT_EQ(Objects[twice].scripts->link[LINK_CUSTOM].id, 9);

    EXPECT_FALSE(talvor_AttachObjectScript(&Objects[Place(OBJ_WEAPON, 0)])) << "not a scriptable kind";
    // A dormant object keeps its real kind in saved_type, and attaching goes by that. The new own
    // link raises the module's count from 3 to 4, so it is back at 3 once the first robot is
    // detached.
    int dormant = Robot();
    Objects[dormant].saved_type = OBJ_ROBOT;
    Objects[dormant].type = OBJ_DORMANT;
    EXPECT_TRUE(talvor_AttachObjectScript(&Objects[dormant])) << "a dormant robot is a robot";

    // Detaching destroys two instances, the own script's and the level's script for the type, and
    // clears the object's link block.
    size_t destroyed = Calls(PROBE_DESTROY).size();
    talvor_DetachObjectScript(&Objects[robot]);
    EXPECT_EQ(Objects[robot].scripts, nullptr);
    EXPECT_EQ(Calls(PROBE_DESTROY).size(), destroyed + 2);
    EXPECT_EQ(ScriptModules[level].refs, 3) << "the robot's own link let go, the dormant one's holds";
}

// An answer has two parts: the low byte is the yes or no, and bit 0x100 lets the event go on to
// the next link. The custom script is asked first, so 0x01 or 0x00 from it ends the round with
// {5}, while 0x100 passes it on to both scripts with id 3 and their answer replaces its 0.
TEST_F(ScriptModuleTest, ObjectEventsVisitTheLinksUntilOneStopsThem) {
    struct Case {
        int customAnswer;
        std::vector<int> reached; // script ids, in order
        uint8_t answer;
    } cases[] = {
        {0x01, {5}, 1},        // answers yes and stops the rest
        {0x00, {5}, 0},        // answers no and stops
        {0x100, {5, 3, 3}, 1}, // lets it go on; the own script has the last word (0x101)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.customAnswer);
        // Each case frees all modules at its end, so the system is started afresh here before the
        // next open.
        talvor_StartUp();
        int robot = Robot();
        ObjectHandle h = Objects[robot].handle;
        ASSERT_GE(OpenLevel({GoId("Sentry", 3),
                             {PROBE_ON_CUSTOM, -1, 0, h, 0, 5, 0, nullptr},
                             Answer(1000, 5, c.customAnswer)}),
                  0);
        ASSERT_TRUE(talvor_AttachObjectScript(&Objects[robot]));
        // The links are bound by now, so the new scenario leaves out the custom step. It also
        // clears the calls made while binding, so that the log below holds just the raised event.
        scenario(nullptr, 0);
        Scenario({GoId("Sentry", 3), Answer(1000, 5, c.customAnswer)});
        ScriptEventData data{};
        // A wrong handle is planted in the record so that the check below proves the raise
        // overwrites it with the receiver's.
        data.me = 12345;
        EXPECT_EQ(talvor_RaiseObjectEvent(h, 1000, &data), c.answer);
        std::vector<int> reached;
        for (const ProbeCall &call : Calls(PROBE_EVENT)) {
            reached.push_back(call.id);
            ScriptEventData seen;
            std::memcpy(&seen, call.data, sizeof seen);
            EXPECT_EQ(seen.me, h) << "the receiver's handle at 20";
        }
        EXPECT_EQ(reached, c.reached);
        talvor_DetachObjectScript(&Objects[robot]);
        talvor_FreeAllModules();
        object_Remove(robot);
    }
}

// The damaged event goes out before the amount is applied, and what the script leaves in the
// record is what counts. From 100 shields, 25 leaves 75, -10 gives 110 without a cap at the
// starting value, and 0 makes the hit report false with the shields untouched.
TEST_F(ScriptModuleTest, ADamagedScriptCanCancelOrTurnAHitIntoHealing) {
    struct Case {
        float scripted; // the amount the script leaves in the record
        bool hit;
        float shields;
    } cases[] = {
        {25.0f, true, 75.0f}, // left alone
        {0.0f, false, 100.0f},
        {-10.0f, true, 110.0f},
        {7.0f, true, 93.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scripted);
        talvor_StartUp();
        int robot = Robot();
        Objects[robot].flags |= OF_DESTROYABLE;
        Objects[robot].shields = 100.0f;
        ASSERT_GE(OpenLevel({GoId("Sentry", 3)}), 0);
        ASSERT_TRUE(talvor_AttachObjectScript(&Objects[robot]));
        std::vector<ProbeStep> steps{GoId("Sentry", 3)};
        // The 25 case adds no step, so the amount passes through unchanged. The others store a
        // fixed value at the field's offset in the record; as it is a set and not a change by some
        // amount, it doesn't matter that script 3 sits on two links of the robot.
        if (c.scripted != 25.0f)
            steps.push_back({EVT_DAMAGED, 3, PROBE_DO_SET_FLOAT,
                             static_cast<int>(offsetof(ScriptEventData, u.damage.damage)), 0, 0, c.scripted,
                             nullptr});
        Scenario(steps);
        EXPECT_EQ(damage_HitObject(&Objects[robot], nullptr, DT_SCRIPT, 25.0f, false, WEAPON_NONE), c.hit);
        EXPECT_FLOAT_EQ(Objects[robot].shields, c.shields);
        EXPECT_FALSE(Events(3).empty()) << "the script saw the hit";
        talvor_DetachObjectScript(&Objects[robot]);
        talvor_FreeAllModules();
        object_Remove(robot);
    }
}

// An AI notification may be sent as a second, more specific event chosen by its code. The object
// lists are twice as long because script 3 is on two links; for each link the specific event comes
// before the general 272. The level hears 272 first, and for code 4 it gets no specific event at
// all. Code 3 has none for either.
TEST_F(ScriptModuleTest, AINotificationsAreRefinedPerReceiver) {
    int robot = Robot();
    ASSERT_GE(OpenLevel({GoId("Sentry", 3)}), 0);
    ASSERT_TRUE(talvor_AttachObjectScript(&Objects[robot]));
    struct Case {
        int code;
        std::vector<int> object, level;
    } cases[] = {
        {4, {284, 272, 284, 272}, {272}},
        {9, {286, 272, 286, 272}, {272, 286}},
        {11, {287, 272, 287, 272}, {272, 287}},
        {3, {272, 272}, {272}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Scenario({GoId("Sentry", 3)});
        ScriptEventData data{};
        data.u.ai.code = c.code;
        talvor_RaiseObjectEvent(Objects[robot].handle, EVT_AI_NOTIFY, &data);
        EXPECT_EQ(Events(3), c.object);
        // Clears the log between the two raises, so that the object's deliveries don't count as
        // the level's.
        Scenario({});
        talvor_RaiseLevelEvent(EVT_AI_NOTIFY, &data);
        EXPECT_EQ(Events(0), c.level);
        // A level event has no receiving object, so the caller's record holds -1 as the handle
        // after the raise.
        EXPECT_EQ(data.me, -1);
    }
}

// Whether a script hears anything depends on the enabled event classes, a running restore and the
// network role. A raise that is held back answers 1, the same as a script letting things take
// their course, so callers carry on as usual.
TEST_F(ScriptModuleTest, TheGateDecidesWhatIsDelivered) {
    int robot = Robot();
    ASSERT_GE(OpenLevel({GoId("Sentry", 3)}), 0);
    ASSERT_TRUE(talvor_AttachObjectScript(&Objects[robot]));
    ObjectHandle h = Objects[robot].handle;
    auto raiseAll = [&] {
        // Answer 0x100 for id -1, which matches every script, keeps a script from stopping the
        // event before the other links. The returned ids are then the full list of receivers: 3
        // twice for the robot's two links, 0 for the level, 7 for the trigger.
        Scenario({Answer(1000, -1, 0x100)});
        int answers = talvor_RaiseObjectEvent(h, 1000, nullptr) + talvor_RaiseLevelEvent(1000, nullptr) +
                      talvor_RaiseTriggerEvent(0, 1000, nullptr);
        (void)answers;
        std::vector<int> ids;
        for (const ProbeCall &c : Calls(PROBE_EVENT))
            ids.push_back(c.id);
        return ids;
    };
    EXPECT_EQ(raiseAll(), (std::vector<int>{3, 3, 0, 7}));
    talvor_DisableEvents(EVENTS_OBJECT);
    EXPECT_EQ(raiseAll(), (std::vector<int>{0, 7})) << "level and trigger scripts still run";
    talvor_EnableEvents(EVENTS_OBJECT);
    // Trigger indices outside the table.
    for (int index : {-1, trigger_count, MAX_TRIGGERS}) {
        // Covers the index below the table, the first one past the two triggers in use, and the
        // table's capacity. Each must answer 1 without entering the probe.
        Scenario({});
        EXPECT_EQ(talvor_RaiseTriggerEvent(index, 1000, nullptr), 1);
        EXPECT_TRUE(Calls().empty());
    }
    // A restore: no set-up and no creation events.
    int restored = Robot();
    // Both this robot and the later fresh one are under AI control and bound with the same
    // arguments, so the restore is the one thing that can explain the different events.
    Objects[restored].control_type = CT_AI;
    talvor_BeginRestore();
    Scenario({GoId("Sentry", 3)});
    objscript_Bind(&Objects[restored], true);
    EXPECT_TRUE(Events().empty());
    talvor_EndRestore();
    int fresh = Robot();
    Objects[fresh].control_type = CT_AI;
    Scenario({GoId("Sentry", 3)});
    objscript_Bind(&Objects[fresh], true);
    // The set-up event 273 reaches both links before the creation event 260 reaches either, so a
    // script can count on set-up being finished everywhere on its object when it is told of its
    // creation.
    EXPECT_EQ(Events(), (std::vector<int>{273, 273, 260, 260}));
    // A multiplayer client runs no script and loads nothing.
    GameModeFlags = GM_NETWORK;
    // The module and links from before are still in place, so an empty list shows that the raise
    // itself is held back on a client, and not that nothing was bound. Opening another module
    // answers -2, and attaching fails.
    NetIsClient = true;
    EXPECT_TRUE(raiseAll().empty());
    EXPECT_EQ(talvor_RaiseObjectEvent(h, 1000, nullptr), 1);
    EXPECT_EQ(talvor_OpenObjectScriptDll("scriptprobe_keep"), -2);
    EXPECT_FALSE(talvor_AttachObjectScript(&Objects[Robot()]));
    GameModeFlags = 0;
    NetIsClient = false;
}

TEST_F(ScriptModuleTest, UnbindingSendsDestroyedOnlyWhenAsked) {
    int robot = Robot(), other = Robot();
    // Builds a mission of one level by hand. Level numbers count from 1, so cur_level 1 goes with
    // the first array element, and both pointers must name it.
    mission_Clear();
    Current_mission.num_levels = Current_mission.cur_level = 1;
    Current_mission.levels = Current_mission.level = new MissionLevel[1]();
    ASSERT_GE(OpenLevel({GoId("Sentry", 3)}), 0);
    objscript_BindAll();
    ASSERT_NE(Objects[robot].scripts, nullptr);
    Scenario({});
    // The two events are for the robot's two links, and the two instances are destroyed as well.
    // Unbinding a single object is the case that tells its scripts.
    objscript_Unbind(&Objects[robot], false);
    ASSERT_EQ(Calls(PROBE_EVENT).size(), 2u);
    EXPECT_EQ(Calls(PROBE_EVENT)[0].event, EVT_DESTROYED);
    EXPECT_EQ(Calls(PROBE_EVENT)[0].data[0], 0);
    EXPECT_EQ(Calls(PROBE_DESTROY).size(), 2u);
    // The level end: the objects go without events, then the level hears its end before its module closes.
    Scenario({});
    // Only one EVT_DESTROYED may show up in the log, the level's own. The other robot still had
    // two scripts, and events to them would make the list longer. The shutdown, written as -1,
    // must come last because the level's script needs its module for that event.
    objscript_UnbindAll();
    EXPECT_EQ(Objects[other].scripts, nullptr);
    std::vector<int> entries;
    for (const ProbeCall &c : Calls())
        if (c.entry == PROBE_EVENT || c.entry == PROBE_SHUTDOWN)
            entries.push_back(c.entry == PROBE_EVENT ? c.event : -1);
    EXPECT_EQ(entries, (std::vector<int>{EVT_DESTROYED, -1}));
    EXPECT_EQ(talvor_LookupModule("scriptprobe"), -1);
    mission_Clear();
}

// Opening a level's module also binds the objects already in the world. The module's name comes
// from the level's file name with the directory and extension dropped, and the letter case doesn't
// matter.
TEST_F(ScriptModuleTest, TheMissionOpensTheModuleNamedLikeItsLevel) {
    int robot = Robot();
    Objects[robot].control_type = CT_AI;
    mission_Clear();
    Current_mission.num_levels = Current_mission.cur_level = 1;
    Current_mission.levels = Current_mission.level = new MissionLevel[1]();
    Current_mission.levels[0].filename = mission_DupString("levels\\ScriptProbe.h3l");
    // The step must be set before the module is opened, since the robot's script id is asked for
    // during the opening.
    Scenario({GoId("Sentry", 3)});
    mission_OpenLevelDll();
    EXPECT_TRUE(Current_mission.level_script_loaded);
    std::vector<std::pair<int, int>> events; // script id, event
    for (const ProbeCall &c : Calls(PROBE_EVENT))
        events.emplace_back(c.id, c.event);
    // The level's script hears of its creation first. After that the robot's two links get set-up
    // and then creation, so an object's script can rely on a level script that is already running.
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 260}, {3, 273}, {3, 273}, {3, 260}, {3, 260}}));
    Scenario({});
    objscript_UnbindAll();
    std::vector<int> entries;
    // Events keep their positive code and other entry points are written as negative numbers, so
    // one list can show how both kinds follow each other.
    for (const ProbeCall &c : Calls())
        entries.push_back(c.entry == PROBE_EVENT ? c.event : -c.entry);
    EXPECT_EQ(entries,
              (std::vector<int>{-PROBE_DESTROY, -PROBE_DESTROY, 261, -PROBE_DESTROY, -PROBE_SHUTDOWN}))
        << "the robot's scripts, the level's end, its instance, then the module";
    EXPECT_FALSE(Current_mission.level_script_loaded);
    mission_Clear();
}

// A hook the probe calls through slot 200: unbinds the object a, which holds the probe's last reference.
void UnbindHandle(int handle, int) {
    if (Object *obj = object_FromHandle(handle)) talvor_DetachObjectScript(obj);
}

// Scripts may pass handles, indices and pointers that mean nothing. Such a request must give a
// plain failure value, and the script that made it must go on to its next step.
TEST_F(ScriptModuleTest, BadRequestsFromScriptsChangeNothing) {
    int robot = Robot();
    ObjectHandle h = Objects[robot].handle;
    ASSERT_GE(OpenLevel({GoId("Sentry", 3)}), 0);
    ASSERT_TRUE(talvor_AttachObjectScript(&Objects[robot]));
    float nan = std::numeric_limits<float>::quiet_NaN();
    // The values are, in order, the flags, a 0, the timer's id, the repeat count, the owner's
    // handle, the watched handle and the interval in seconds.
    ScriptTimerRequest nanTimer{TIMER_REQ_LEVEL, 0, 4, 0, 0, 0, nan};
    ScriptTimerRequest negative{TIMER_REQ_LEVEL, 0, 5, 0, 0, 0, -3.0f};
    Scenario({Call(1000, 0, SLOT_SEND_OBJECT_EVENT, h + OBJECT_HANDLE_STEP, 1001),
              Call(1000, 0, SLOT_SEND_OBJECT_EVENT, -1, 1001),
              Call(1000, 0, SLOT_SEND_TRIGGER_EVENT, -1, 1001),
              Call(1000, 0, SLOT_SEND_TRIGGER_EVENT, 2, 1001), Call(1000, 0, SLOT_ADD_TIMER, 0, 0, nullptr),
              Call(1000, 0, SLOT_ADD_TIMER, 0, 0, &nanTimer), Call(1000, 0, SLOT_ADD_TIMER, 0, 0, &negative),
              Call(1000, 0, SLOT_KILL_TIMER, 12345), Call(1000, 0, SLOT_IS_TIMER_LIVE, -1),
              Call(1000, 0, SLOT_SEND_OBJECT_EVENT, h, 1002, nullptr)});
    talvor_RaiseLevelEvent(1000, nullptr);
    std::vector<int> results;
    for (const ProbeCall &c : Calls(PROBE_SLOT))
        results.push_back(c.event);
    // One result per step, in order. The two bad object handles and two bad trigger indices give
    // 0, and the null request gives -1. A timer handle is a running number times 256 plus the
    // slot: the first timer is 1 * 256 + 0 = 256, the second 2 * 256 + 1 = 513. Killing an unknown
    // timer and asking after -1 give 0, and the last send is delivered and gives 1.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, -1, 0 * 256 + 0 + 256, 512 + 1, 0, 0, 1}));
    EXPECT_EQ(ScriptTimers[0].interval, 0) << "a NaN interval counts as 0";
    EXPECT_EQ(ScriptTimers[1].interval, 0) << "so does a negative one";
    // The object's script got a zeroed record for the null pointer.
    std::vector<ProbeCall> events = Calls(PROBE_EVENT);
    ASSERT_EQ(events.back().event, 1002);
    ScriptEventData seen;
    // The log keeps the record as raw bytes, so it is copied into a typed variable before its
    // fields are read.
    std::memcpy(&seen, events.back().data, sizeof seen);
    EXPECT_EQ(seen.me, h);
    EXPECT_EQ(seen.u.timer.id, 0);
    EXPECT_EQ(seen.pointer, nullptr);

    // A script raising its own event from inside it: 32 deep, then the raise answers 1.
    Scenario({Call(1003, 3, SLOT_SEND_OBJECT_EVENT, 0, 1003), Answer(1003, 3, 0x01)});
    talvor_DisableEvents(EVENTS_LEVEL);
    talvor_RaiseObjectEvent(h, 1003, nullptr);
    talvor_EnableEvents(EVENTS_LEVEL);
    int delivered = 0;
    for (int e : Events(3))
        delivered += e == 1003;
    EXPECT_EQ(delivered, MAX_EVENT_NESTING);

    // A script that unbinds its own object in the middle of an event: its module goes, after the call.
    talvor_DetachObjectScript(&Objects[robot]);
    talvor_FreeAllModules();
    ScriptFunctionTable[200] = reinterpret_cast<void *>(UnbindHandle);
    Scenario({GoId("Sentry", 3), Call(1004, 3, 200, h)});
    ASSERT_GE(talvor_OpenObjectScriptDll("scriptprobe"), 0);
    ASSERT_TRUE(talvor_AttachObjectScript(&Objects[robot]));
    // Opening takes one reference and attaching a second. Letting the first go here leaves the
    // robot's link as the last user, so the hook's detach brings the count to 0 while the probe's
    // code is still running.
    talvor_ReleaseModule(talvor_LookupModule("scriptprobe"));
    EXPECT_EQ(talvor_RaiseObjectEvent(h, 1004, nullptr), 1);
    EXPECT_EQ(Objects[robot].scripts, nullptr);
    EXPECT_EQ(talvor_LookupModule("scriptprobe"), -1);
    EXPECT_EQ(Calls(PROBE_SHUTDOWN).size(), 1u);
    EXPECT_EQ(Calls(PROBE_SLOT).size(), 1u) << "the probe went on after the hook returned";
    // The table is global, so the hook is taken out again; another test expects the slots past the
    // filled ones to be null.
    ScriptFunctionTable[200] = nullptr;
}

// Timers ---------------------------------------------------------------------------------------------

class ScriptTimerTest : public ScriptModuleTest {
  protected:
    // The base must be set up first, as it loads the probe functions that OpenLevel uses. The
    // level module stays open for the whole test because level timers are delivered to its script.
    void SetUp() override {
        ScriptModuleTest::SetUp();
        ASSERT_GE(OpenLevel(), 0);
        // A watched player's timer stops while the player dies: the player starts alive.
        Players[0].flags &= ~(PF_DEAD | PF_DYING);
    }
    // Game times at which the level heard 262.
    std::vector<float> Firings() const {
        // The times come from the event records and not from the test's own clock, so they show
        // what the script was told.
        std::vector<float> out;
        for (const ProbeCall &c : Calls(PROBE_EVENT))
            if (c.event == EVT_TIMER) {
                ScriptEventData d;
                std::memcpy(&d, c.data, sizeof d);
                out.push_back(d.u.timer.game_time);
            }
        return out;
    }
    // Game time stands still unless a test moves it, and timers are looked at just in the tick. A
    // timer therefore fires at the first tick at or after its due time.
    void TickAt(float time) {
        GameClock = time;
        talvor_TickTimers();
    }
};

// A repeat count sets an end time, not a number of firings still owed. With count 3 at 1 s the end
// is at 3 s: after a stall the tick at 6 fires once and finishes the timer, so the tick at 7
// brings nothing. Time that was missed is not made up, which is also why the endless timer fires
// once at 9 after 2.
TEST_F(ScriptTimerTest, FiringsFollowTheGameClock) {
    struct Case {
        const char *what;
        ScriptTimerRequest request;
        std::vector<float> ticks;
        std::vector<float> firings;
    } cases[] = {
        {"one shot of 0 s fires on the next tick",
         {TIMER_REQ_LEVEL, 0, 1, 0, 0, 0, 0.0f},
         {0.1f, 0.2f},
         {0.1f}},
        {"count 3 at 1 s",
         {TIMER_REQ_LEVEL | TIMER_REQ_REPEAT, 0, 1, 3, 0, 0, 1.0f},
         {0.5f, 1, 2, 3, 4, 5},
         {1, 2, 3}},
        {"count 3 with a 5 s stall after the first",
         {TIMER_REQ_LEVEL | TIMER_REQ_REPEAT, 0, 1, 3, 0, 0, 1.0f},
         {1, 6, 7},
         {1, 6}},
        {"forever ignores the end",
         {TIMER_REQ_LEVEL | TIMER_REQ_REPEAT, 0, 1, -1, 0, 0, 1.0f},
         {1, 2, 9, 10},
         {1, 2, 9, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Timers and clock go back to the start for each case, as due times are reckoned from the
        // clock at the moment a timer is added.
        talvor_ResetTimers();
        GameClock = 0;
        Scenario({});
        int handle = talvor_AddTimer(&c.request);
        ASSERT_GE(handle, 0);
        for (float t : c.ticks)
            TickAt(t);
        EXPECT_EQ(Firings(), c.firings);
        // A count of -1 has no end, so that timer is still live after the last tick; the others
        // must have given up their handle.
        if (c.request.repeat_count != -1) {
            EXPECT_FALSE(talvor_IsTimerLive(handle));
        }
    }
}

// A handle joins a slot number in its low byte with a part that changes at each use. That lets an
// old handle be told from a new timer in the same slot, where the slot number alone would match
// both.
TEST_F(ScriptTimerTest, HandlesNameOneUseOfASlot) {
    ScriptTimerRequest once{TIMER_REQ_LEVEL, 0, 42, 0, 0, 0, 1.0f};
    int first = talvor_AddTimer(&once);
    EXPECT_EQ(first & 0xFF, 0);
    EXPECT_TRUE(talvor_IsTimerLive(first));
    EXPECT_EQ(talvor_TimerHandleForId(42), first);
    EXPECT_FLOAT_EQ(talvor_TimerRemaining(first), 1.0f);
    TickAt(1.0f);
    EXPECT_FALSE(talvor_IsTimerLive(first));
    EXPECT_EQ(talvor_TimerRemaining(first), -1.0f);
    // Cancelling a timer that ran out, its slot not reused: 282 with reason 0 all the same.
    Scenario({});
    // The ended timer's slot still holds its handle until something reuses it, so the cancel finds
    // it and the level is told.
    talvor_KillTimer(first);
    ASSERT_EQ(Events(), (std::vector<int>{EVT_TIMERCANCEL}));
    ScriptEventData d;
    std::memcpy(&d, Calls(PROBE_EVENT)[0].data, sizeof d);
    EXPECT_EQ(d.u.cancel.handle, first);
    EXPECT_EQ(d.u.cancel.reason, 0);

    int second = talvor_AddTimer(&once);
    EXPECT_EQ(second & 0xFF, 0) << "the slot again";
    EXPECT_NE(second, first);
    Scenario({});
    talvor_KillTimer(first);
    EXPECT_TRUE(Events().empty()) << "a stale handle cancels nothing";
    EXPECT_TRUE(talvor_IsTimerLive(second));
    talvor_KillTimerById(42);
    EXPECT_FALSE(talvor_IsTimerLive(second));

    // The second timer was killed just before, so all slots are free and the loop can fill them.
    // One more request must fail with -1 and not push out a running timer.
    for (int i = 0; i < MAX_SCRIPT_TIMERS; i++)
        EXPECT_GE(talvor_AddTimer(&once), 0);
    EXPECT_EQ(talvor_AddTimer(&once), -1) << "all 64 in use";
}

TEST_F(ScriptTimerTest, WatchedAndOwningObjects) {
    int ship = Place(OBJ_PLAYER, 0, 1.0f, 0);
    int robot = Robot();
    ObjectHandle watched = Objects[ship].handle;
    ScriptTimerRequest watch{
        TIMER_REQ_LEVEL | TIMER_REQ_WATCH | TIMER_REQ_REPEAT, 0, 9, -1, 0, watched, 1.0f};
    int handle = talvor_AddTimer(&watch);
    TickAt(1.0f);
    EXPECT_EQ(Firings().size(), 1u);
    // The flag is looked at during the tick. At 2 s the timer is due, but the watched player is
    // dead, so the level gets a cancel with reason 1 in place of a firing.
    Players[0].flags |= PF_DEAD;
    Scenario({});
    TickAt(2.0f);
    // Players is global, so the flag is cleared at once, before an assertion can leave the test
    // early.
    Players[0].flags &= ~PF_DEAD;
    ASSERT_EQ(Events(), (std::vector<int>{EVT_TIMERCANCEL}));
    ScriptEventData d;
    std::memcpy(&d, Calls(PROBE_EVENT)[0].data, sizeof d);
    EXPECT_EQ(d.u.cancel.handle, handle);
    EXPECT_EQ(d.u.cancel.reason, 1);
    EXPECT_FALSE(talvor_IsTimerLive(handle));

    // An object's timer ends without a word when its owner is gone by the time it fires.
    ScriptTimerRequest owned{0, 0, 3, 0, Objects[robot].handle, 0, 1.0f};
    // The clock stands at 2 s, so this timer is due at 3 s. The owner goes before that, and
    // neither a firing nor a cancel may reach the level script.
    int ownedHandle = talvor_AddTimer(&owned);
    object_Remove(robot);
    Scenario({});
    TickAt(3.0f);
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(talvor_IsTimerLive(ownedHandle));
}

// Slots reached through the table must work on the same timers and clock as direct calls. The
// request lives on the test's stack, and the probe gets its address, so it has to stay in scope
// until the raise returns.
TEST_F(ScriptTimerTest, ScriptsMakeTimersThroughTheTable) {
    ScriptTimerRequest request{TIMER_REQ_LEVEL, 0, 77, 0, 0, 0, 2.0f};
    Scenario({Call(1000, 0, SLOT_ADD_TIMER, 0, 0, &request), Call(1000, 0, SLOT_GAME_TIME)});
    GameClock = 1.5f;
    talvor_RaiseLevelEvent(1000, nullptr);
    std::vector<ProbeCall> slots = Calls(PROBE_SLOT);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_TRUE(talvor_IsTimerLive(slots[0].event));
    // The log keeps a slot's result in an int. For a slot returning a float that int holds the
    // float's bits, so they are copied back and not converted.
    float now;
    std::memcpy(&now, &slots[1].event, sizeof now);
    EXPECT_EQ(now, 1.5f);
    // The timer was added at 1.5 s and the clock hasn't moved since, so the full 2 s remain.
    EXPECT_FLOAT_EQ(talvor_TimerRemaining(slots[0].event), 2.0f);
    for (int slot = H3_FILLED_SLOTS; slot < H3_FUNCTION_SLOTS; slot++)
        EXPECT_EQ(ScriptFunctionTable[slot], nullptr) << slot;
}

// Archives and copies --------------------------------------------------------------------------------

class ScriptCopyTest : public ScriptModuleTest {
  protected:
    std::vector<int> mounted;
    // Archives are unmounted first, because the base class deletes the directory their files lie
    // in.
    void TearDown() override {
        for (int h : mounted)
            cfile_UnmountArchive(h);
        ScriptModuleTest::TearDown();
    }
    // Answers 0 when the file can't be written or mounted, so callers can test for that. The file
    // name uses the number of archives mounted so far, which keeps a second archive from
    // overwriting the first.
    int Mount(const std::vector<h3writers::Hog2Member> &members) {
        std::string path = root + "/pack" + std::to_string(mounted.size()) + ".hog";
        if (!h3writers::hog2_Write(path, members)) return 0;
        int h = cfile_MountArchive(path.c_str());
        if (h) mounted.push_back(h);
        return h;
    }
    // Uses lstat so that a link would show its own mode and not its target's. The record starts
    // zeroed, so a missing path gives 0 and fails the comparison.
    static mode_t Mode(const std::string &path) {
        struct stat info {};
        lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    }
};

TEST_F(ScriptCopyTest, ModulesInArchivesLoadFromPrivateCopies) {
    std::vector<uint8_t> probeBytes = FileBytes(scripts + "/scriptprobe.so");
    // Three members but one expected copy: readme.txt and unpacked.dl don't end in .dll and must
    // be left behind, although the second holds a real module.
    int archive =
        Mount({{"hogprobe.dll", probeBytes}, {"readme.txt", {'h', 'i'}}, {"unpacked.dl", probeBytes}});
    ASSERT_NE(archive, 0);
    EXPECT_EQ(talvor_OpenObjectScriptDll("hogprobe"), -1) << "in the archive but not unpacked";
    EXPECT_EQ(talvor_UnpackHogDlls(archive, 1), 1);
    std::string dir = talvor_CopyDirectory();
    ASSERT_FALSE(dir.empty());
    // Searching backwards from position 0 can match just there, so this checks that the path
    // starts with the given text.
    EXPECT_EQ(dir.rfind(root + "/tmp/h3s-", 0), 0u) << dir;
    EXPECT_EQ(Mode(dir), 0700u);
    std::string copy = dir + "/" + ScriptCopies[0].file;
    EXPECT_EQ(Mode(copy), 0600u);
    int index = talvor_OpenObjectScriptDll("HogProbe.dll");
    ASSERT_GE(index, 0);
    EXPECT_EQ(ScriptModules[index].flags, SMF_IN_USE | SMF_COPY);
    EXPECT_EQ(ScriptModules[index].copy_index, 0);
    // The module is let go before its file is deleted. The first delete takes the mission's
    // copies, and the second clears the rest along with the directory.
    talvor_ReleaseModule(index);
    talvor_DeleteUnpackedDlls(true);
    EXPECT_FALSE(std::filesystem::exists(copy)) << "gone with the mission";
    talvor_DeleteUnpackedDlls(false);
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(ScriptCopyTest, ModulesOutOfADownloadedMissionLoadOnlyWhenTrusted) {
    std::vector<uint8_t> probeBytes = FileBytes(scripts + "/scriptprobe.so");
    std::string settings = root + "/trustlists";
    std::filesystem::create_directories(settings);
    trust_Reset();
    trust_SetDirectory(settings.c_str());
    // The notice callback is a plain function pointer, so its lambda can't capture anything; a
    // static list can be reached without that. It is cleared because it would outlive a repeated
    // run of the test.
    static std::vector<std::string> notices;
    notices.clear();
    trust_SetNotice([](const char *text) { notices.push_back(text); });
    std::string downloaded = root + "/fetched.mn3";
    ASSERT_TRUE(h3writers::hog2_Write(downloaded, {{"fetchedprobe.dll", probeBytes}}));
    ASSERT_TRUE(trust_RecordDownload(downloaded.c_str()));
    int archive = cfile_MountArchive(downloaded.c_str());
    ASSERT_NE(archive, 0);
    mounted.push_back(archive);
    // Passing the archive's path ties the copies to the recorded download. Unpacking still
    // succeeds; the refusal comes when the module is opened.
    EXPECT_EQ(talvor_UnpackHogDlls(archive, 1, downloaded.c_str()), 1);

    EXPECT_EQ(talvor_OpenObjectScriptDll("fetchedprobe"), -3);
    EXPECT_TRUE(Calls().empty()) << "none of its code ran";
    ASSERT_EQ(notices.size(), 1u);
    // The notice must name the module by the SHA-256 of its bytes, since that same text is what
    // the player's list is matched against.
    uint8_t digest[SHA256_BYTES];
    sha256_Of(probeBytes.data(), probeBytes.size(), digest);
    char hex[SHA256_HEX_SIZE];
    sha256_ToHex(digest, hex);
    EXPECT_NE(notices[0].find(hex), std::string::npos) << notices[0];

    // The player trusts it: the same copy loads.
    std::ofstream(settings + "/" + TRUST_TRUSTED_LIST) << hex << " the probe\n";
    // The list's stream was a temporary, so the file is complete by now. The answer changes
    // without unpacking again or a restart, so the list must be consulted when a module is opened.
    int index = talvor_OpenObjectScriptDll("fetchedprobe");
    EXPECT_GE(index, 0);
    if (index >= 0) talvor_ReleaseModule(index);
    talvor_DeleteUnpackedDlls(true);
    // The trust settings are global and point into the scratch directory, which is about to be
    // deleted.
    trust_Reset();
}

TEST_F(ScriptCopyTest, FilesThatAreNoModuleOfOursAreRefused) {
    std::vector<uint8_t> elf32 = FileBytes(scripts + "/scriptprobe.so");
    elf32[4] = 1; // ELFCLASS32
    std::ofstream(scripts + "/text.so") << "not a library at all";
    std::ofstream(scripts + "/elf32.so", std::ios::binary)
        .write(reinterpret_cast<const char *>(elf32.data()), elf32.size());
    // The link leads to the working probe, so it is refused for being a link and not for what it
    // contains.
    std::filesystem::create_symlink(scripts + "/scriptprobe.so", scripts + "/linked.so");
    for (const char *name : {"text", "elf32", "linked"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(talvor_OpenObjectScriptDll(name), -3);
    }
    EXPECT_TRUE(Calls().empty()) << "none of their code ran";

    // A copy swapped for a link, or changed after it was made.
    std::vector<uint8_t> probeBytes = FileBytes(scripts + "/scriptprobe.so");
    // Both copies are made from a good module and altered afterwards, so the refusals below must
    // come from checks done at opening time.
    int archive = Mount({{"swapped.dll", probeBytes}, {"grown.dll", probeBytes}});
    ASSERT_EQ(talvor_UnpackHogDlls(archive, 0), 2);
    std::string dir = talvor_CopyDirectory();
    for (const ScriptCopy &c : ScriptCopies) {
        if (!(c.flags & SCF_IN_USE)) continue;
        std::string path = dir + "/" + c.file;
        // Copies are listed under the member's name without its extension.
        if (std::string(c.member) == "swapped") {
            // The copy has to go first, because a link can't be created where a file already
            // exists.
            std::filesystem::remove(path);
            std::filesystem::create_symlink(scripts + "/scriptprobe.so", path);
        } else {
            // A library with bytes appended can still be loaded by the system, so the loader has
            // to compare the copy with what it wrote to notice the change.
            std::ofstream(path, std::ios::app) << "more";
        }
    }
    EXPECT_EQ(talvor_OpenObjectScriptDll("swapped"), -3);
    EXPECT_EQ(talvor_OpenObjectScriptDll("grown"), -3);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ScriptCopyTest, MembersWithPathsOrTooLargeAreNotCopied) {
    std::vector<uint8_t> probeBytes = FileBytes(scripts + "/scriptprobe.so");
    std::vector<uint8_t> huge(MAX_SCRIPT_COPY_BYTES + 1, 0);
    // One member per reason: a parent directory, two dots inside a plain name, either kind of
    // slash, and a size one byte over the limit. A refused member must not stop the ones after it,
    // so the good one stands last.
    int archive = Mount({{"..\\up.dll", probeBytes},
                         {"a..b.dll", probeBytes},
                         {"sub/x.dll", probeBytes},
                         {"sub\\y.dll", probeBytes},
                         {"huge.dll", huge},
                         {"fine.dll", probeBytes}});
    ASSERT_NE(archive, 0);
    EXPECT_EQ(talvor_UnpackHogDlls(archive, 0), 1);
    int copies = 0;
    for (const ScriptCopy &c : ScriptCopies)
        if (c.flags & SCF_IN_USE) {
            copies++;
            EXPECT_STREQ(c.member, "fine");
        }
    EXPECT_EQ(copies, 1);
    // Lists the directory itself as well as the table, which would reveal a file left over from a
    // refused member.
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(talvor_CopyDirectory()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files.size(), 1u);
}

TEST_F(ScriptCopyTest, StartUpRemovesTheCopiesOfACrashedRun) {
    // A process id no process has: above the kernel's largest.
    std::string left = root + "/tmp/h3s-4194305-abcdef", alive = root + "/tmp/h3s-1-abcdef";
    // The number in the directory name is the id of the process that made it. Each directory gets
    // a file, so that removing it has to deal with contents too.
    for (const std::string &d : {left, alive}) {
        std::filesystem::create_directory(d);
        std::ofstream(d + "/h3s00_old.dll") << "x";
    }
    // SetUp has already started the system once, before these directories existed; this second
    // start is the one that finds them.
    talvor_StartUp();
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(alive)) << "process 1 still runs";
}

} // namespace
