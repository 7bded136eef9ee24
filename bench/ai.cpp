// The frame tick reaches every drawn robot once a frame, and a saved game writes and reads the AI record of
// every robot: both must stay small beside a frame of 16 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/room.h"
#include "robots/ai.h"
#include "audio/soundtable.h"
#include "content/content.h"
#include "content/levels.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "game/init.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/gamefile.h"
#include "gamedata/manage/manage.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "objects/physics.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/lighting.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "writers/tablewriter.h"

#include "boxroom.h"

namespace {

struct Robots {
    std::vector<AiRecord> records;
    explicit Robots(int count) : records(static_cast<size_t>(count)) {
        ai_ClearFrameCounts();
        for (int i = 0; i < count; i++) {
            Object &o = Objects[i];
            o = Object{};
            o.type = OBJ_ROBOT;
            o.control_type = CT_AI;
            o.handle = i + 2048;
            o.ai = &records[static_cast<size_t>(i)];
            o.ai->event_mask = AI_FORCED_EVENT_MASK;
            ai_AddActiveRobot(i);
        }
        ObjectHighest = count - 1;
    }
    ~Robots() {
        for (size_t i = 0; i < records.size(); i++)
            Objects[i] = Object{};
        ObjectHighest = -1;
        ai_ClearFrameCounts();
    }
};

// Target: under 50 microseconds for 200 robots.
void BM_NotifyAllFrame200(benchmark::State &state) {
    Robots robots(200);
    for (auto _ : state)
        ai_NotifyAllFrame();
}
BENCHMARK(BM_NotifyAllFrame200)->Unit(benchmark::kMicrosecond);

// Target: under 10 ms for the 1,500 records of a full object table.
void BM_WriteAndRead1500Records(benchmark::State &state) {
    std::vector<AiRecord> records(1500);
    std::vector<uint8_t> stored(AI_RECORD_BYTES * records.size());
    for (auto _ : state) {
        for (size_t i = 0; i < records.size(); i++)
            ai_WriteRecord(records[i], &stored[i * AI_RECORD_BYTES]);
        for (size_t i = 0; i < records.size(); i++)
            benchmark::DoNotOptimize(ai_ReadRecord(&records[i], &stored[i * AI_RECORD_BYTES]));
    }
}
BENCHMARK(BM_WriteAndRead1500Records)->Unit(benchmark::kMillisecond);

// A row of four rooms of 100 units joined by portals, the player's ship in the second, and robots that
// fight him spread through the rooms: the AI frame of each, with the frame tick, for 10 s of game time.
struct Arena {
    std::vector<AiRecord> records;
    explicit Arena(int robots) : records(static_cast<size_t>(robots)) {
        mem_StartHeap();
        angle_InitTables();
        room_Init();
        for (int index = 0; index < 4; index++)
            MakeBoxRoom(index, 4, 100.0f);
        boa_RebuildRoomBoxes(1);
        object_InitSystem();
        fvi_PrepareLevel();
        GameClock = 10.0f;
        FrameDuration = 1.0f / 60.0f;
        int ship = Place(OBJ_PLAYER, 1, {150, 50, 50}, 4.0f);
        Players[0].object_index = static_cast<int16_t>(ship);
        PlayerObject = ViewerObject = &Objects[ship];
        for (int i = 0; i < robots; i++) {
            Vector3 at{20.0f + (i * 37) % 360, 10.0f + (i * 13) % 80, 10.0f + (i * 29) % 80};
            int slot = Place(OBJ_ROBOT, static_cast<int>(at.x / 100.0f), at, 3.0f);
            if (slot < 0) break;
            Object &o = Objects[slot];
            o.control_type = CT_AI;
            o.movement_type = MT_PHYSICS;
            o.phys.mass = 2.0f;
            o.phys.drag = 0.5f;
            AiRecord &r = records[static_cast<size_t>(i)];
            o.ai = &r;
            r.behaviour = 2;
            r.max_velocity = 30;
            r.max_delta_velocity = 40;
            r.max_turn_rate = 16000;
            r.goal_speed_factor_3 = 1;
            r.circle_distance = 40;
            r.fov = 0;
            r.flags = AIF_FIRE | AIF_CHOOSES_TARGETS | AIF_AVOID_FRIENDS;
            r.avoid_friend_distance = 4;
            r.event_mask = AI_FORCED_EVENT_MASK | 1u << AIE_SAW_TARGET;
            r.awareness = 60;
            r.last_seen_time = r.last_heard_time = GameClock;
            r.sense_timer = 3.0f + (i % 20) * 0.1f;
            ai_SetDefaultGoals(&o, 2);
        }
    }
    ~Arena() {
        for (int i = 0; i <= ObjectHighest; i++)
            Objects[i].ai = nullptr;
        object_RemoveAllAtExit();
        room_FreeAllRooms();
        room_Init();
        PlayerObject = ViewerObject = nullptr;
        exit_Reset();
    }
    static int Place(int type, int room, Vector3 pos, float size) {
        int slot = object_AllocSlot();
        if (slot < 0) return -1;
        Object &obj = Objects[slot];
        object_InitRecord(&obj, type, 0, obj.handle + OBJECT_HANDLE_STEP, &pos, 0, OBJECT_HANDLE_NONE);
        obj.size = size;
        object_LinkToRoom(slot, room);
        object_UpdateBounds(&obj);
        return slot;
    }
    void Frame() {
        ai_ClearFrameCounts();
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].ai) ai_AddActiveRobot(i);
        ai_NotifyAllFrame();
        for (int i = 0; i <= ObjectHighest; i++) {
            Object &o = Objects[i];
            if (!o.ai) continue;
            ai_UpdateRobot(&o);
            vec_ScaleAdd(&o.pos, &o.pos, &o.phys.velocity, FrameDuration);
            object_UpdateBounds(&o);
        }
        GameClock += FrameDuration;
    }
};

// Target: under 1 ms a frame for 200 robots; 500 reported beside it. The counter shows the casts a frame.
void BM_AiFrame(benchmark::State &state) {
    Arena arena(static_cast<int>(state.range(0)));
    int64_t casts = 0, frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (int f = 0; f < 600; f++) {
            CastCount = 0;
            auto start = std::chrono::steady_clock::now();
            arena.Frame();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            casts += CastCount;
            frames++;
        }
    }
    state.counters["ms_per_frame"] = seconds * 1000.0 / static_cast<double>(frames);
    state.counters["casts_per_frame"] = static_cast<double>(casts) / static_cast<double>(frames);
}
BENCHMARK(BM_AiFrame)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(2);

// The sample level with its table file: the sentries' definition, models and weapons as the game loads
// them, the level read from its file, the player at his start and the door to the reactor hall open. The
// tables load once; each fight reads the level again and spreads its robots through the rooms.
struct SampleLevel {
    std::filesystem::path dir;
    SampleLevel() {
        mem_StartHeap();
        dir = std::filesystem::temp_directory_path() / ("h3aibench" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
        cfile_ClearSearchDirs();
        bitmap_InitLibrary();
        gametexture_Init();
        vclip_Init();
        objinfo_InitTable();
        ship_InitTable();
        sound_ClearTables();
        door_ClearAll();
        gamefile_Init();
        polymodel_ClearAll();
        manage_Init();
        for (const h3content::Item &item : h3content::content_Manifest())
            if (item.place == h3content::Place::H3Hog)
                h3writers::table_Write((dir / item.name).string(), item.build());
        loaded = manage_LoadTables(false);
        angle_InitTables();
        lightmap_Init();
        room_Init();
        lightmapinfo_Init();
        specialface_Init();
        lighting_Init();
        terrain_Init();
        object_InitSystem();
        fvi_ClearVisited();
        h3writers::table_Write((dir / "level1.h3l").string(), h3content::content_Level1());
    }
    ~SampleLevel() { std::filesystem::remove_all(dir); }
    bool loaded = false;

    // The level read again with this many sentries fighting the player; false when it cannot be had.
    bool Start(int robots) {
        room_FreeAllRooms();
        object_RemoveAllAtExit();
        object_InitTable();
        if (!loaded || loadlevel_ReadLevelFile((dir / "level1.h3l").string().c_str()) != 1) return false;
        rnd_Seed(45);
        GameClock = 0;
        FrameDuration = 1.0f / 60;
        boa_RecomputeIfChanged();
        boa_RebuildRoomBoxes(1);
        ai_SetUpLevelRobots();
        LocalPlayer = 0;
        Players[0].ship = ship_IndexByName("Zivo-VU");
        Players[0].object_index = 0;
        PlayerObject = ViewerObject = &Objects[0];
        player_ResetShip(0, 0);
        Objects[0].control_type = CT_NONE;
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_DOOR && Objects[i].room == 2) {
                doorway_MoveTo(Objects[i].handle, 1.0f);
                for (int f = 0; f < 300; f++)
                    doorway_AdvanceAll();
                object_Remove(i);
            }
        int sentry = objinfo_IndexByName("Sentry");
        if (sentry < 0) return false;
        // Rows of robots through every room, a few units inside its walls.
        int placed = 0;
        for (int k = 0; placed < robots && k < robots * 8; k++) {
            int room = k % (highest_room + 1);
            if (!Rooms[room].used || room == 2 || room == 5) continue;
            const Vector3 &lo = Rooms[room].box_min, &hi = Rooms[room].box_max;
            float fx = ((k * 37) % 97) / 97.0f, fy = ((k * 13) % 89) / 89.0f, fz = ((k * 29) % 83) / 83.0f;
            Vector3 at{lo.x + 5 + fx * (hi.x - lo.x - 10), lo.y + 5 + fy * (hi.y - lo.y - 10),
                       lo.z + 5 + fz * (hi.z - lo.z - 10)};
            if (object_New(OBJ_ROBOT, sentry, room, &at, nullptr, OBJECT_HANDLE_NONE) >= 0) placed++;
        }
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT && Objects[i].ai) {
                AiRecord &r = *Objects[i].ai;
                r.target = Objects[0].handle;
                r.awareness = 60;
                r.last_seen_time = r.last_heard_time = GameClock;
            }
        return placed == robots;
    }

    // One frame: the timed AI part (the frame tick and every robot's AI frame), then physics and the shots.
    double Frame(int64_t *casts) {
        Objects[0].shields = 1e9f; // the pilot outlasts the benchmark
        auto start = std::chrono::steady_clock::now();
        CastCount = 0;
        ai_ClearFrameCounts();
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type != OBJ_NONE && Objects[i].control_type == CT_AI) ai_AddActiveRobot(i);
        ai_NotifyAllFrame();
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type != OBJ_NONE && Objects[i].control_type == CT_AI) ai_UpdateRobot(&Objects[i]);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        *casts += CastCount;
        for (int i = 0; i <= ObjectHighest; i++) {
            Object &o = Objects[i];
            if (o.type == OBJ_NONE || (o.flags & OF_DEAD)) continue;
            o.last_pos = o.pos;
            if (o.control_type == CT_AI)
                physics_Simulate(&o);
            else if (o.type == OBJ_WEAPON)
                object_RunFrame(&o);
        }
        object_RemoveDead();
        GameClock += FrameDuration;
        return seconds;
    }
};

// Target: under 1 ms a frame for 200 sentries fighting the player in the sample level, over 10 s of game
// time at 60 frames a second; 500 reported beside it. The counter shows the casts a frame.
void BM_AiFrameSampleLevel(benchmark::State &state) {
    static SampleLevel level;
    if (!level.Start(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the sample level did not start");
        return;
    }
    int64_t casts = 0, frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (int f = 0; f < 600; f++) {
            seconds += level.Frame(&casts);
            frames++;
        }
    }
    state.counters["ms_per_frame"] = seconds * 1000.0 / static_cast<double>(frames);
    state.counters["casts_per_frame"] = static_cast<double>(casts) / static_cast<double>(frames);
}
BENCHMARK(BM_AiFrameSampleLevel)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
