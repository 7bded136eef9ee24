// The script world with the level module open: slots are called from the probe through the table, the
// path a real module takes.
#pragma once

#include "core/cfile/cfile.h"
#include "mission/mission.h"
#include "scriptworld.h"

#include <initializer_list>

// A slot called with an argument block: ints, floats and pointers in the order of the slot's parameters.
struct SlotCall {
    int slot;
    ProbeArgs args;
};
inline ProbeArgs Args(std::initializer_list<int32_t> ints, std::initializer_list<float> floats = {},
                      std::initializer_list<void *> pointers = {}) {
    ProbeArgs a{};
    int n = 0;
    for (int32_t v : ints)
        if (n < 10) a.i[n++] = v;
    n = 0;
    for (float v : floats)
        if (n < 4) a.f[n++] = v;
    n = 0;
    for (void *v : pointers)
        if (n < 4) a.p[n++] = v;
    return a;
}

class ScriptSlotTest : public ScriptWorld {
  protected:
    // Runs the calls from the level script through the table; their results in order.
    std::vector<int> Run(const std::vector<ProbeStep> &calls) {
        std::vector<ProbeStep> steps = calls;
        Scenario(steps);
        talvor_RaiseLevelEvent(1000, nullptr);
        std::vector<int> results;
        for (const ProbeCall &c : Calls(PROBE_SLOT))
            results.push_back(c.event);
        return results;
    }
    void SetUp() override {
        ScriptWorld::SetUp();
        ASSERT_GE(talvor_OpenLevelScriptDll("scriptprobe"), 0);
    }
    void TearDown() override {
        mission_Clear();
        cfile_ClearSearchDirs();
        ScriptWorld::TearDown();
        // The table is emptied without its blocks: those of the definitions made here go back now.
        for (void *block : ownBlocks)
            mem_free(block);
        ownBlocks.clear();
    }
    std::vector<void *> ownBlocks;
    // A robot definition that thinks, drawn with the model, without default goals.
    int WalkerDefinition(int model) {
        int def = objinfo_Alloc(OBJ_ROBOT, true, true, true);
        if (def < 0) return -1;
        ObjectTypeInfo &d = Object_info[def];
        std::snprintf(d.name, sizeof d.name, "Walker");
        d.render_handle = model;
        d.flags |= OIF_USES_AI;
        d.ai_info->ai_type = 4;
        ownBlocks.insert(ownBlocks.end(), {d.ai_info, d.static_wb, d.anim});
        return def;
    }
    // The calls with argument blocks, which must stay in place while they run.
    std::vector<int> Run(std::vector<SlotCall> &calls) {
        std::vector<ProbeStep> steps;
        for (SlotCall &c : calls)
            steps.push_back({1000, 0, c.slot, 0, 0, PROBE_ARGS, 0, &c.args});
        return Run(steps);
    }
    static ProbeStep Slot(int slot, int a = 0, int b = 0, const void *p = nullptr) {
        return {1000, 0, slot, a, b, 0, 0, const_cast<void *>(p)};
    }
};

class ScriptAccessTest : public ScriptSlotTest {
  protected:
    static ProbeStep Access(int slot, int target, int op, int code, void *value, int index = 0) {
        return {1000, 0, slot, target, op, code, static_cast<float>(index), value};
    }
};
