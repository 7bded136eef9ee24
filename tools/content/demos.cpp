/*
 * Loads the sample game's first level in this process, flies the player's ship along the level's
 * patrol path and has the engine's demo recorder write the flight to disk. The loop here does the
 * work of a game loop: each pass writes a frame, moves the ship, then advances both the game clock
 * and the millisecond clock. Along turns the distance flown into a position and a heading. The
 * level must be loaded and the ship placed before recording starts.
 */
#include "content/demos.h"
#include "content/samplegame.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "gamedata/manage/manage.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"
#include "mission/demofile.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "view/hudmessage.h"
#include "world/fvi.h"
#include "world/lightmapinfo.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/trigger.h"

namespace h3content {

namespace {

// 900 frames of a thirtieth of a second make a flight of 30 seconds.
constexpr int FRAMES = 900;
constexpr float FRAME_TIME = 1.0f / 30.0f;

// The recording's clock: real time follows the recorded frames, so snapshots come every tenth of a
// second of the flight.
uint32_t FlightMs = 1000;
// The last entry moves FlightMs on by the time asked for instead of waiting.
const TimerSource FlightClock = {
    [](int64_t *) { return false; }, [] { return int64_t(0); },           [] { return FlightMs; },
    [] { return uint32_t(1); },      [](uint32_t ms) { FlightMs += ms; },
};

// Returns false so that a caller can report and leave in one statement; error may be null.
bool Fail(std::string *error, const std::string &why) {
    if (error) *error = "the sample demo: " + why;
    return false;
}

// The point at distance d along the path flown out and back; its direction of travel in dir.
Vector3 Along(const std::vector<Vector3> &points, float d, Vector3 *dir) {
    // Needs at least two points that do not all coincide: fmod divides by the length, and dir is
    // set only inside the second loop.
    float total = 0;
    for (size_t i = 1; i < points.size(); i++)
        total += vec_Distance(&points[i - 1], &points[i]);
    // Folds the distance into one lap out and back. On a path of length 100, d = 130 gives s = 70
    // on the way back, and d = 230 gives s = 30 on the way out again.
    float lap = std::fmod(d, 2 * total);
    bool back = lap > total;
    float s = back ? 2 * total - lap : lap;
    for (size_t i = 1; i < points.size(); i++) {
        float len = vec_Distance(&points[i - 1], &points[i]);
        // The last segment takes whatever is left, so rounding in the subtractions cannot carry s
        // past the end.
        if (s <= len || i + 1 == points.size()) {
            float t = len > 0 ? s / len : 0;
            Vector3 a = points[i - 1], b = points[i];
            vec_UnitDelta(dir, back ? &b : &a, back ? &a : &b);
            return Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        }
        s -= len;
    }
    return points.back();
}

} // namespace

bool content_RecordSampleDemo(const std::string &dataDir, std::string *error) {
    namespace fs = std::filesystem;
    mem_StartHeap();
    timer_SetSource(&FlightClock);
    // Nothing is drawn: a back end that only takes note stands in for the screen.
    static RecordingBackend screen;
    // The back end is static, so this pointer stays valid after the function returns.
    renderer_SetBackend(DRIVER_OPENGL, &screen);
    PreferredRenderer = DRIVER_OPENGL;
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dataDir.c_str());
    fs::create_directories(fs::path(dataDir) / "demo");
    if (!cfile_MountArchive((fs::path(dataDir) / "h3.hog").c_str()))
        return Fail(error, "h3.hog does not mount");
    if (!content_StartSampleGame(error)) return false;
    if (!mission_ParseMsn("h3.mn3")) return Fail(error, "the sample mission does not read");
    gameseq_SetLevel(1);
    if (!gameseq_LoadLevel() || !PlayerObject) return Fail(error, "the first level does not load");
    int path = namedpath_LookupByName("Patrol");
    if (path < 0 || NamedPaths[path].node_count < 2) return Fail(error, "the level has no patrol path");
    std::vector<Vector3> points;
    for (int i = 0; i < NamedPaths[path].node_count; i++)
        points.push_back(NamedPaths[path].nodes[i].position);
    hud_ResetMessages();

    Object *ship = PlayerObject;
    Vector3 dir;
    Vector3 at = Along(points, 0, &dir);
    Matrix3 orient;
    mat_FromVectors(&orient, &dir, nullptr, nullptr);
    object_MoveTo(ship, &at, NamedPaths[path].nodes[0].room, &orient);
    GameClock = 0;
    FrameDuration = FRAME_TIME;
    demo_RecordAs("gg");
    if (DemoState != DEMO_RECORDING) return Fail(error, "demo/gg.dem cannot be written");
    // About one and a half lengths of the path a second.
    for (int k = 0; k < FRAMES; k++) {
        // Written before the move, so the first frame has the ship at the start of the path and
        // each later one where the previous pass left it.
        demo_PutMovedObjects();
        demo_PutFrameMark();
        // 0.4 units further each frame, worked out from k rather than summed, so no rounding error
        // builds up.
        Vector3 to = Along(points, static_cast<float>(k + 1) * FRAME_TIME * 12.0f, &dir);
        // The cast only finds the room the new point lies in. The ship moves to that point
        // whatever is hit, and keeps its room if the cast names none.
        CastQuery q = fvi_Query(&ship->pos, &to, ship->room, 0.0f, object_Slot(ship), nullptr, 0x100209);
        CastResult hit;
        fvi_Cast(&q, &hit);
        mat_FromVectors(&orient, &dir, nullptr, nullptr);
        object_MoveTo(ship, &to, hit.end_room >= 0 ? hit.end_room : ship->room, &orient);
        if (k == 45) hud_AddMessage("Recording: a flight along the patrol route");
        if (k == 300) hud_ShowTextItem(0x00C0FF, -1, 40, 4.0f, 0, -1, "%s", "Halfway along the patrol");
        GameClock += FRAME_TIME;
        // Steps of 34, 33 and 33 ms add up to exactly 100 ms every three frames, which keeps this
        // clock level with GameClock.
        FlightMs += 33 + (k % 3 == 0);
    }
    // Called while a recording runs, this has to end it: the check below accepts only DEMO_NONE.
    demo_BeginRecord();
    if (DemoState != DEMO_NONE || !fs::exists(fs::path(dataDir) / "demo" / "gg.dem"))
        return Fail(error, "the recording did not end well");
    timer_SetSource(nullptr);
    return true;
}

} // namespace h3content
