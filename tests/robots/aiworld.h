// The weapon tests' world with robots that think: the sentry definition gets an AI block, the guide robot
// gets definition 0, and the robots' script events are recorded and answered as a test sets.
#pragma once

#include <cstring>
#include <vector>

#include "mission/demofile.h"
#include "robots/ai.h"
#include "robots/matcen.h"
#include "scriptapi.h"
#include "weaponworld.h"

struct ScriptCall {
    int handle; // -1 the level
    int code;
    int other;
    int slot;
    int notify;
    int extra;
    void *pointer;
};

class AiWorld : public WeaponWorld {
  protected:
    static std::vector<ScriptCall> &Calls() {
        static std::vector<ScriptCall> calls;
        return calls;
    }
    static uint8_t &Answer() {
        static uint8_t answer = 1;
        return answer;
    }
    static int CallCount(int code, int handle) {
        int n = 0;
        for (const ScriptCall &c : Calls())
            n += c.code == code && c.handle == handle;
        return n;
    }

    void SetUp() override {
        WeaponWorld::SetUp();
        GameDifficulty = 2;
        NetTeamCount = 1;
        Netgame->flags = 0;
        MatcenCreatingRobot = false;
        ai_ClearFrameCounts();
        for (int &h : GuideBotHandles)
            h = -1;
        Calls().clear();
        Answer() = 1;
        ai_ScriptDispatch = [](int handle, ScriptEventData *d) -> uint8_t {
            Calls().push_back({handle, d->u.ai.code, d->u.ai.other, d->u.ai.goal_slot, d->u.ai.goal_id,
                               d->u.ai.attack, d->pointer});
            return Answer();
        };
        AiSettings &ai = *Object_info[robotDef].ai_info;
        ai.ai_type = 4;            // no default goals
        ai.movement[0] = 30.0f;    // top speed
        ai.movement[1] = 10.0f;    // change of speed
        ai.movement[2] = 16384.0f; // a quarter turn a second
        ai.movement[6] = 1.0f;     // dodge speed
        ai.movement[7] = 20.0f;    // circle distance
        ai.movement[8] = 0.5f;     // dodge chance
        ai.flags = AIF_FIRE | AIF_CHOOSES_TARGETS | AIF_DODGE;
        ai.event_mask = 1 << 4 | 1 << 8 | 1 << 14;
        ai.aiming[0] = 0.5f;  // sees 60 degrees either way
        ai.aiming[13] = 1.0f; // hearing
    }

    void TearDown() override {
        ai_ScriptDispatch = nullptr;
        ai_ClearFrameCounts();
        GameDifficulty = 2;
        NetTeamCount = 1;
        MatcenCreatingRobot = false;
        for (int &h : GuideBotHandles)
            h = -1;
        WeaponWorld::TearDown();
    }

    AiSettings &Settings() { return *Object_info[robotDef].ai_info; }

    Object *Robot(int room, Vector3 at, ObjectHandle parent = OBJECT_HANDLE_NONE, int def = -1) {
        int slot = object_New(OBJ_ROBOT, def < 0 ? robotDef : def, room, &at, nullptr, parent);
        return slot >= 0 ? &Objects[slot] : nullptr;
    }
    Object *Robot(int room = 2) { return Robot(room, RoomCentre(room)); }

    // Definition 0, the guide robot, as a copy of the sentry.
    void MakeGuideDefinition() {
        ObjectTypeInfo &g = Object_info[0];
        const ObjectTypeInfo &s = Object_info[robotDef];
        std::memcpy(static_cast<void *>(&g), &s, sizeof g);
        std::strcpy(g.name, "GuideBot");
        g.ai_info = static_cast<AiSettings *>(mem_malloc(sizeof(AiSettings)));
        *g.ai_info = *s.ai_info;
        size_t animBytes = sizeof(AnimState) * NUM_MOVEMENT_CLASSES * NUM_ANIMS_PER_CLASS;
        g.anim = static_cast<AnimState(*)[NUM_ANIMS_PER_CLASS]>(mem_malloc(animBytes));
        std::memcpy(g.anim, s.anim, animBytes);
        g.static_wb = static_cast<BatteryDef *>(mem_malloc(sizeof(BatteryDef) * MAX_WBS_PER_OBJ));
        std::memcpy(g.static_wb, s.static_wb, sizeof(BatteryDef) * MAX_WBS_PER_OBJ);
        g.description = nullptr;
    }
};
