// The object world with the script system started and the probe module at hand: the probe's variants are
// copied into a "scripts" directory beside a program directory of the test's own, and the test holds
// the plain probe open itself, so that it shares the log and the scenario with the copy the game loads.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/init.h"
#include "core/mem/mem.h"
#include "core/modules/module.h"
#include "mission/talvor.h"
#include "objects/objinfo.h"
#include "objects/objworld.h"
#include "platform/modules.h"
#include "probe.h"
#include "testdir.h"
#include "world/trigger.h"

class ScriptWorld : public ObjectWorld {
  protected:
    std::string root;    // the program directory
    std::string scripts; // its "scripts"
    DllHandle probe{};
    ProbeScenarioFn scenario = nullptr;
    ProbeLogFn log = nullptr;
    int robotDef = -1;

    void SetUp() override {
        ObjectWorld::SetUp();
        root = MakeScratchDir("h3scripts");
        ASSERT_FALSE(root.empty());
        scripts = root + "/scripts";
        std::filesystem::create_directory(scripts);
        std::filesystem::create_directory(root + "/tmp");
        for (const char *variant : {"scriptprobe", "scriptprobe_version", "scriptprobe_noentry",
                                    "scriptprobe_refuse", "scriptprobe_keep"})
            std::filesystem::copy_file(std::string(H3_SCRIPT_PROBE_DIR) + "/scripts/" + variant + ".so",
                                       scripts + "/" + variant + ".so");
        plat_SetProgramDirectory(root.c_str());
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s/tmp", root.c_str());
        ASSERT_TRUE(dll_Open(&probe, (scripts + "/scriptprobe.so").c_str(), 0));
        scenario = reinterpret_cast<ProbeScenarioFn>(dll_LookupSymbol(&probe, "probe_Scenario", 255));
        log = reinterpret_cast<ProbeLogFn>(dll_LookupSymbol(&probe, "probe_Log", 255));
        ASSERT_TRUE(scenario && log);
        scenario(nullptr, 0);

        trigger_Init();
        objinfo_InitTable();
        robotDef = objinfo_Alloc(OBJ_ROBOT, false, false, false);
        ASSERT_GE(robotDef, 0);
        std::snprintf(Object_info[robotDef].name, sizeof Object_info[robotDef].name, "Sentry");
        std::snprintf(Object_info[robotDef].module_name, sizeof Object_info[robotDef].module_name,
                      "scriptprobe");
        GameClock = 0;
        talvor_StartUp();
    }

    void TearDown() override {
        GameModeFlags = 0;
        NetIsClient = false;
        for (Object &obj : Objects)
            talvor_DetachObjectScript(&obj);
        talvor_FreeAllModules();
        talvor_DeleteUnpackedDlls(false);
        talvor_EndRestore();
        for (int i = 0; i < MAX_SCRIPT_TIMERS; i++)
            ScriptTimers[i] = ScriptTimer{};
        // Objects still bound lose their links without scripts being called.
        for (Object &obj : Objects) {
            std::free(obj.scripts);
            obj.scripts = nullptr;
        }
        trigger_FreeAtExit();
        objinfo_InitTable();
        dll_Close(&probe);
        plat_SetProgramDirectory(nullptr);
        TempDirectory[0] = 0;
        GameClock = 0;
        std::filesystem::remove_all(root);
        ObjectWorld::TearDown();
    }

    void Scenario(const std::vector<ProbeStep> &steps) {
        scenario(steps.data(), static_cast<int>(steps.size()));
    }

    std::vector<ProbeCall> Calls() const {
        int count = 0;
        const ProbeCall *calls = log(&count);
        return {calls, calls + count};
    }
    // The calls of one entry point, in order.
    std::vector<ProbeCall> Calls(int entry) const {
        std::vector<ProbeCall> out;
        for (const ProbeCall &c : Calls())
            if (c.entry == entry) out.push_back(c);
        return out;
    }
    // The event codes that reached scripts, in order; with id >= 0 only those of that script id.
    std::vector<int> Events(int id = -1) const {
        std::vector<int> out;
        for (const ProbeCall &c : Calls(PROBE_EVENT))
            if (id < 0 || c.id == id) out.push_back(c.event);
        return out;
    }

    // A robot of the probe's definition in room 0, not yet bound.
    int Robot(const char *ownScript = nullptr) {
        int slot = Place(OBJ_ROBOT, 0, 1.0f, robotDef);
        if (ownScript) Objects[slot].custom_script = mem_strdup(ownScript);
        return slot;
    }

    static ProbeStep GoId(const char *name, int id) {
        return {PROBE_ON_GOID, -1, 0, 0, 0, id, 0, const_cast<char *>(name)};
    }
    static ProbeStep Answer(int event, int id, int answer) {
        return {event, id, PROBE_DO_ANSWER, answer, 0, 0, 0, nullptr};
    }
    static ProbeStep Call(int event, int id, int slot, int a = 0, int b = 0, void *p = nullptr) {
        return {event, id, slot, a, b, 0, 0, p};
    }
};
