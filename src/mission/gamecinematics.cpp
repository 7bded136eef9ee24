/*
 * Runs one camera sequence at a time over the live game: a request becomes the single State
 * record, a per-frame tick walks it through time windows, and an overlay pass draws its caption
 * and fades. Begin creates the camera object and hands it to Launch, which turns window fractions
 * into game-clock times and sets the camera flying; End undoes the locks and view changes, and its
 * closing transition may go on drawing afterwards. Canned sequences build a request for the same
 * Launch and steer the ship or end the level from a callback. Demo code stores either kind as
 * bytes and replays it through the same functions.
 */
#include "mission/gamecinematics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/ddio/keyboard.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/gamestate.h"
#include "core/mem/bytecursor.h"
#include "core/math/vecmat.h"
#include "core/trace.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "mission/demofile.h"
#include "mission/talvor.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "objects/objinit.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "robots/ai.h"
#include "robots/aievent.h"
#include "robots/aigoal.h"
#include "robots/airoute.h"
#include "robots/trigger.h"
#include "view/hud.h"
#include "view/hudmessage.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/terrain.h"

namespace {

// Request flags.
enum : uint32_t {
    // The style and place bits are compared as masked groups, not tested one by one. A place value
    // of 0x30, for example, equals none of the three constants and falls to the bottom placement
    // in DrawCaption.
    CF_NO_LETTERBOX = 0x1,
    CF_FIXED_CAMERA = 0x2,
    CF_STYLE_MASK = 0x0C,
    CF_STYLE_WIPE = 0x4,
    CF_STYLE_FADE = 0x8,
    CF_PLACE_MASK = 0x70,
    CF_PLACE_TOP = 0x10,
    CF_PLACE_CENTRE = 0x20,
    CF_PLACE_TWO_THIRDS = 0x40,
    CF_END_WITHOUT_TARGET = 0x100,
    CF_SKIP_MOVES_TARGET = 0x200,
    CF_KEEP_CAMERA = 0x400,
    CF_WITHOUT_SHIP = 0x800,
    CF_TRANSITION_FIRST = 0x1000,
};

// The five windows, each a start and an end.
enum { WIN_TEXT = 0, WIN_LOOK = 2, WIN_LOCK = 4, WIN_VIEW = 6, WIN_SKIP = 8 };

// Counts characters without the terminating zero, so buffers need one byte more. The demo payload
// buffer is sized from it too.
constexpr int MAX_CAPTION = 1023;
// Also the fallback of PathSpeed when a path or a duration gives no usable speed.
constexpr float FIXED_CAMERA_SPEED = 75.0f;

// Everything the running cinematic needs between frames. It owns the caption memory and the
// backing bitmap; the target and camera are handles looked up again at each use, because either
// object may vanish while the cinematic runs.
struct CinematicState {
    // Absolute game-clock times in start and end pairs, indexed by the WIN_ constants:
    // times[WIN_LOCK] is the lock window's start and times[WIN_LOCK + 1] its end.
    float times[10];
    float end_time;
    // Called with 1 at the end of a launch, 2 when the cinematic ends and 3 after each overlay
    // drawn while it runs.
    CinematicCallback callback;
    int path;
    int room;
    Vector3 position;
    int target;
    int camera;
    BitmapHandle backing;
    // The widest caption line in pixels plus 10; the wipe uses it as the width of its cover.
    int caption_width;
    uint32_t flags;
    int saved_hud_mode;
    int line_count;
    int end_effect;
    int start_fade;
    // One allocation holding all lines back to back, each ended by a zero; line_count tells how
    // many there are.
    char *caption;
    bool target_told;
    bool transition_started;
    // Kept after the end of the cinematic, since the closing transition is still drawn from these
    // times.
    float transition_start, transition_end;
    // A negative start means the opening fade has not been drawn yet; DrawStartFade then sets both
    // times.
    float fade_start, fade_end;
    // The game time after which the tick may start the end effect: half a second before the end
    // for effects 1 and 3, the launch time for effect 4.
    float transition_reference;
    bool controls_locked;
    // The script module whose call started it; -1 none.
    int module;
};

CinematicState State;
// Holds a single refused request, so a later one replaces an earlier one. The tick reads just its
// target, to send that object the start and end events.
CinematicRequest Deferred;
bool DeferredPending = false;
BitmapHandle BlackImage = -1, WhiteImage = -1, RampImage = -1, ShieldImage = -1;
bool ExitRegistered = false;

// Frees what State owns before overwriting it, as the pointers and handles are lost afterwards.
// The fields set to -1 need it because 0 is a valid path index and bitmap handle.
void ClearState() {
    std::free(State.caption);
    if (State.backing >= 0) bitmap_Release(State.backing);
    State = CinematicState{};
    State.path = -1;
    State.target = State.camera = -1;
    State.backing = -1;
    State.fade_start = State.fade_end = -1.0f;
    State.module = -1;
}

bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}

Object *ObjectOf(int handle) {
    return handle == -1 ? nullptr : object_FromHandle(handle);
}

Object *LocalShip() {
    return player_Ship(LocalPlayer);
}

// Sets the flag and leaves the removal to the object code, so pointers held during the current
// call still point at the slot.
void FlagDead(int handle) {
    if (Object *obj = ObjectOf(handle)) obj->flags |= OF_DEAD;
}

// The start counts and the end does not, so a window whose two times are equal is never open. The
// canned sequences switch windows off this way with 1 and 1.
bool InWindow(int window, float now) {
    return now >= State.times[window] && now < State.times[window + 1];
}

float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

bool PathUsable(int path) {
    return path >= 0 && path < MAX_NAMED_PATHS && NamedPaths[path].used && NamedPaths[path].node_count > 0 &&
           NamedPaths[path].nodes;
}

// A room number can also stand for a terrain cell, which has a limit of its own and must not be
// used as an index into Rooms.
bool PlaceUsable(int room) {
    if (room_IsCell(room)) return room_CellOf(room) < TERRAIN_CELLS;
    return room >= 0 && room < MAX_ROOMS && Rooms[room].used;
}

// The sum of the straight node-to-node distances over the duration; 75 when the duration is not positive.
float PathSpeed(int path, float duration) {
    // Written as a negated comparison so that a duration that is not a number also takes the
    // fallback.
    if (!(duration > 0.0f) || !PathUsable(path)) return FIXED_CAMERA_SPEED;
    const NamedPath &p = NamedPaths[path];
    float length = 0;
    // Nodes 100 and then 50 units apart flown in 5 seconds give 150 / 5 = 30 units a second. A
    // one-node path has length 0 and so speed 0.
    for (int i = 1; i < p.node_count; i++)
        length += vec_Distance(&p.nodes[i - 1].position, &p.nodes[i].position);
    return length / duration;
}

// The orientation a path starts with: a one-node path its node's, else facing from node 0 to node 1.
Matrix3 PathStartOrientation(int path) {
    // The caller must have checked the path with PathUsable, since node 0 is read without a test.
    const NamedPath &p = NamedPaths[path];
    Matrix3 m;
    if (p.node_count == 1) {
        mat_FromVectors(&m, &p.nodes[0].forward, &p.nodes[0].up, nullptr);
    } else {
        Vector3 forward;
        vec_Sub(&forward, &p.nodes[1].position, &p.nodes[0].position);
        // Two nodes at the same place give no direction, so the identity is used instead.
        if (vec_Normalize(&forward) > 0)
            mat_FromVectors(&m, &forward, nullptr, nullptr);
        else
            mat_SetIdentity(&m);
    }
    return m;
}

// Walks nine floats on from rvec.x, so it relies on the three vectors of the matrix lying next to
// each other without gaps.
bool FiniteMatrix(const H3Matrix &m) {
    const float *v = &m.rvec.x;
    for (int i = 0; i < 9; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

Matrix3 ToMatrix(const H3Matrix &m) {
    Matrix3 out;
    out.r = {m.rvec.x, m.rvec.y, m.rvec.z};
    out.u = {m.uvec.x, m.uvec.y, m.uvec.z};
    out.f = {m.fvec.x, m.fvec.y, m.fvec.z};
    return out;
}

// Turns the camera to face a direction, when it is not zero and not the way it already faces.
void FaceDirection(Object *camera, Vector3 direction) {
    // The direction is a copy, so normalizing it leaves the caller's vector alone. A zero length,
    // when camera and goal coincide, keeps the old orientation.
    if (vec_Normalize(&direction) <= 0.0f) return;
    if (vec_Dot(&direction, &camera->orient.f) >= 1.0f) return;
    // World up as the hint keeps the camera from rolling while it turns.
    Vector3 up{0, 1, 0};
    Matrix3 m;
    mat_FromVectors(&m, &direction, &up, nullptr);
    mat_Orthogonalize(&m);
    camera->orient = m;
}

// The node the camera flies toward on its path, -1 none.
int NextPathNode(const Object *camera) {
    if (!PathUsable(State.path) || !camera->ai) return -1;
    int count = NamedPaths[State.path].node_count;
    // Before a route exists the camera stands on node 0, so node 1 is taken as its goal, or node 0
    // when it is the only one.
    int node = camera->ai->route.segment_count > 0 ? camera->ai->route.cur_node : (count > 1 ? 1 : 0);
    return node >= 0 && node < count ? node : -1;
}

// A living target inside the look window comes first. Otherwise a path camera faces the node it
// flies toward, and a fixed camera keeps its orientation.
void TurnCamera(Object *camera, float now) {
    Object *target = ObjectOf(State.target);
    if (target && InWindow(WIN_LOOK, now)) {
        Vector3 d;
        vec_Sub(&d, &target->pos, &camera->pos);
        FaceDirection(camera, d);
        return;
    }
    if (State.flags & CF_FIXED_CAMERA) return;
    int node = NextPathNode(camera);
    if (node < 0) return;
    Vector3 d;
    vec_Sub(&d, &NamedPaths[State.path].nodes[node].position, &camera->pos);
    FaceDirection(camera, d);
}

// The object's own AI gets its event in any case; the level event is raised only when the target
// is a player.
void TellTarget(int handle, int aiEvent, int levelEvent) {
    Object *target = ObjectOf(handle);
    if (!target) return;
    ai_DeliverEvent(target, aiEvent, nullptr);
    if (target->type == OBJ_PLAYER) talvor_RaiseLevelEvent(levelEvent, nullptr);
}

// A ship counts as gone when it is missing, has turned into a ghost, or its pilot is dying or
// dead. The tick ends the cinematic on this unless CF_WITHOUT_SHIP is set.
bool ShipGone() {
    Object *ship = LocalShip();
    return !ship || ship->type == OBJ_GHOST || (Players[LocalPlayer].flags & (PF_DYING | PF_DEAD));
}

void Cleanup() {
    gamecine_Shutdown();
}

} // namespace

void gamecine_Shutdown() {
    // Has to come before ClearState: ending needs the callback, target and camera still stored in
    // State. The images are then set to -1, so a later set-up makes them anew.
    gamecine_End();
    ClearState();
    for (BitmapHandle *image : {&BlackImage, &WhiteImage, &RampImage, &ShieldImage}) {
        if (*image >= 0) bitmap_Release(*image);
        *image = -1;
    }
    DeferredPending = false;
}

namespace {

// Returns the bitmap even if its pixels cannot be reached, in which case it is left unfilled; -1
// means that none was created.
BitmapHandle SolidImage(uint16_t pixel) {
    BitmapHandle image = bitmap_Create(32, 32, 0);
    if (image < 0) return -1;
    uint16_t *pixels = bitmap_Pixels(image);
    for (int i = 0; pixels && i < 32 * 32; i++)
        pixels[i] = pixel;
    return image;
}

} // namespace

// Set-up -------------------------------------------------------------------------------------------------

void gamecine_Setup() {
    trace_Record("gamecine_Setup");
    // Drops the old state without gamecine_End, so no callback runs and no end event is sent.
    ClearState();
    CinematicRunning = false;
    DeferredPending = false;
    // The images outlive a cinematic and a level; a repeated set-up creates just those still at
    // -1.
    if (BlackImage < 0) BlackImage = SolidImage(0x8000);
    if (ShieldImage < 0) ShieldImage = bitmap_LoadFile("ShieldBitmap.kgf", false, 0);
    if (WhiteImage < 0) WhiteImage = SolidImage(0xFFFF);
    // Starts out black, but DrawTransition rewrites its pixels during effect 4, so it cannot share
    // BlackImage.
    if (RampImage < 0) RampImage = SolidImage(0x8000);
    // The flag keeps a second set-up from registering the handler again, and a failed registration
    // is tried anew next time.
    if (!ExitRegistered) ExitRegistered = exit_Register(Cleanup);
}

// Stops the cinematic without the callback or the end event, unlike gamecine_End.
void gamecine_ResetForLevel() {
    trace_Record("gamecine_ResetForLevel");
    CinematicRunning = false;
    DeferredPending = false;
    // The overlay draws a started transition even when nothing runs, so without this one from the
    // last level could show up in the new one.
    State.transition_started = false;
}

void gamecine_DeferRequest(const CinematicRequest *request) {
    Deferred = *request;
    DeferredPending = true;
}

// Starting ---------------------------------------------------------------------------------------------

uint8_t gamecine_Begin(const CinematicRequest *request, const char *caption) {
    // During playback the recorded payload starts the cinematic, so a script's own request is
    // answered as started and otherwise ignored.
    if (DemoState == DEMO_PLAYBACK) return 1;
    if (!request || !caption) return 0;
    // Refused requests are not queued to run later. The next tick sends the target a start and an
    // end event, so a script waiting for the end can go on.
    if (CinematicRunning || NetworkGame()) {
        gamecine_DeferRequest(request);
        return 0;
    }
    CinematicRequest r = *request;
    // An orientation counts for a fixed camera alone; dropping it here also keeps it out of the
    // demo.
    if (!(r.flags & CF_FIXED_CAMERA)) r.orientation = nullptr;
    Object *ship = LocalShip();
    int camera = -1;
    // The camera is born at the ship merely to have a valid place; Launch moves it. Without a ship
    // the handle stays -1 and Launch returns 0.
    if (ship) {
        int slot = object_New(OBJ_CAMERA, 0, ship->room, &ship->pos, nullptr, -1);
        if (slot >= 0) camera = Objects[slot].handle;
    }
    // Recorded before the launch is tried, so the payload holds the request as given and the slot
    // of the new camera.
    if (DemoState == DEMO_RECORDING) gamecine_RecordToDemo(false, caption, &r, camera);
    int module = talvor_ModuleInCall();
    uint8_t started = gamecine_Launch(&r, caption, camera);
    // Stored after the launch, because Launch clears State and with it the module.
    if (started) State.module = module;
    return started;
}

// Takes over the camera object: the paths that refuse the request flag an existing camera dead, so
// the caller has nothing to remove. Returns 1 once the cinematic runs and 0 otherwise.
uint8_t gamecine_Launch(const CinematicRequest *request, const char *caption, int cameraHandle) {
    trace_Record("gamecine_Launch");
    // 1.
    if (!request || !caption) {
        FlagDead(cameraHandle);
        return 0;
    }
    // Tested here as well as in gamecine_Begin, because demo playback and the canned sequences
    // call this function directly.
    if (CinematicRunning || NetworkGame()) {
        gamecine_DeferRequest(request);
        FlagDead(cameraHandle);
        return 0;
    }
    // 2. Windows and duration from a script may be anything: what is not a number counts as 0.
    ClearState();
    const float *given[5] = {request->text_window, request->look_window, request->lock_window,
                             request->view_window, request->skip_window};
    float fractions[10];
    for (int w = 0; w < 5; w++) {
        // Clamps each fraction to 0..1 and puts the pair in order. A window given as 0.8 and 0.2
        // becomes 0.2 to 0.8; with a duration of 10 seconds launched at clock 100 it is open from
        // 102 to 108.
        float a = std::fmin(std::fmax(Finite(given[w][0]), 0.0f), 1.0f);
        float b = std::fmin(std::fmax(Finite(given[w][1]), 0.0f), 1.0f);
        if (b < a) std::swap(a, b);
        fractions[2 * w] = a;
        fractions[2 * w + 1] = b;
    }
    float duration = Finite(request->duration);
    // 3.
    State.flags = request->flags;
    State.target = static_cast<int>(request->target);
    State.callback = request->callback;
    // Read before step 10 changes the HUD mode, so that gamecine_End can put it back.
    State.saved_hud_mode = hud_GetMode();
    // 4.
    Object *camera = ObjectOf(cameraHandle);
    if (!camera) return 0;
    Vector3 start;
    int startRoom;
    Matrix3 orient;
    if (request->flags & CF_FIXED_CAMERA) {
        Vector3 pos{request->position.x, request->position.y, request->position.z};
        // The place comes from a script, so room and coordinates are checked before the camera is
        // moved there.
        if (!PlaceUsable(request->room) || !std::isfinite(pos.x) || !std::isfinite(pos.y) ||
            !std::isfinite(pos.z)) {
            camera->flags |= OF_DEAD;
            return 0;
        }
        State.room = request->room;
        State.position = pos;
        if (request->orientation && FiniteMatrix(*request->orientation))
            orient = ToMatrix(*request->orientation);
        else
            mat_SetIdentity(&orient);
        start = pos;
        startRoom = request->room;
        object_MoveTo(camera, &pos, startRoom, &orient, 0);
    } else {
        if (!PathUsable(request->path)) {
            camera->flags |= OF_DEAD;
            return 0;
        }
        State.path = request->path;
        const PathNode &first = NamedPaths[State.path].nodes[0];
        start = first.position;
        startRoom = first.room;
        object_MoveTo(camera, &start, startRoom, nullptr, 0);
        // Computed here but applied by the second move below, after the camera's control has been
        // changed.
        orient = PathStartOrientation(State.path);
    }
    // 5. The caption: at most MAX_CAPTION characters, its lines split at "|".
    State.camera = cameraHandle;
    // Longer captions are cut at MAX_CAPTION; the extra byte is for the terminating zero.
    size_t length = strnlen(caption, MAX_CAPTION);
    State.caption = static_cast<char *>(std::malloc(length + 1));
    if (!State.caption) err_Fatal("Out of Memory\n");
    std::memcpy(State.caption, caption, length);
    State.caption[length] = 0;
    State.line_count = 1;
    // "One|Two" becomes two zero-ended strings in the same memory with line_count 2. Readers get
    // to the next line by stepping over the length plus one.
    for (size_t i = 0; i < length; i++)
        if (State.caption[i] == '|') {
            State.caption[i] = 0;
            State.line_count++;
        }
    // 6.
    float t = GameClock;
    State.end_time = t + duration;
    for (int i = 0; i < 10; i++)
        State.times[i] = t + fractions[i] * duration;
    State.start_fade = request->start_fade;
    State.end_effect = request->end_effect;
    // Effects 1 and 3 last one second and peak in the middle, so starting half a second early puts
    // the peak at the end. With an end at 110 the effect runs from about 109.5 to 110.5.
    if (State.end_effect == 1 || State.end_effect == 3)
        State.transition_reference = State.end_time - 0.5f;
    else if (State.end_effect == 4)
        State.transition_reference = t;
    // With a fade wanted, -1 leaves its start to the first drawn frame, so time lost between
    // launch and drawing does not shorten it.
    State.fade_start = State.fade_end = State.start_fade != 0 ? -1.0f : t;
    // 7.
    if (Object *ship = LocalShip()) ship->flags &= ~OF_DESTROYABLE;
    Players[LocalPlayer].flags &= ~PF_AFTERBURNING;
    // 8. The camera flies as a robot would, along its path goal.
    float speed = (request->flags & CF_FIXED_CAMERA) ? FIXED_CAMERA_SPEED : PathSpeed(State.path, duration);
    // The camera must not be destroyed by the level it flies through; the ship gets the same
    // protection until gamecine_End.
    camera->flags &= ~OF_DESTROYABLE;
    camera->movement_type = MT_PHYSICS;
    PhysicsInfo &phys = camera->phys;
    // Self-levelling would work against the orientation that TurnCamera sets directly, and
    // movement is left to the AI.
    phys.flags &= ~(PHYS_SELF_LEVELS | PHYS_THRUST_DRIVEN);
    phys.mass = 2.0f;
    phys.drag = 0.1f;
    phys.angular_drag = 0.1f;
    phys.velocity = phys.thrust = phys.angular_velocity = phys.torque = Vector3{};
    object_ChangeControl(camera, CT_AI);
    // If the change of control gave no AI record, the camera stays at its start and the cinematic
    // still runs.
    if (camera->ai) {
        AiRecord &r = *camera->ai;
        // Wipes the whole record first, so that only the values set below apply. The default goals
        // are set before the fields after them, which therefore have the last word.
        r = AiRecord{};
        r.ai_class = 0;
        r.behaviour = 5;
        ai_SetDefaultGoals(camera, 5);
        r.flags = 0x21800440;
        // Path length over duration, so that the flight takes about as long as the cinematic.
        r.max_velocity = speed;
        r.max_delta_velocity = 40.0f;
        r.max_turn_rate = 14000.0f;
        r.awareness = 60.0f;
        r.anim_class = 1;
        r.aux_state_byte = 255;
        r.state_sound_handle = 0;
        r.state_bits = 0;
        r.state_sound = -1;
        r.lead_weapon_speed = 0;
        r.anim_state = 0;
        r.next_melee_time = r.flinch_until = r.next_look_time = r.last_seen_time = r.next_target_time = t;
        r.target = -1;
        r.last_alert_time = -1.0f;
        r.event_mask |= 0x01E30EA2;
        r.last_target_pos = Vector3{};
        r.dodge_speed_factor = r.goal_speed_factor_3 = 1.0f;
        r.retaliate_chance = r.retaliate_kin_chance = r.aggression = r.avoid_friend_distance = r.lift =
            r.circle_distance = r.dodge_chance = 0;
        airoute_ResetPathInfo(&r.route);
    }
    // 9.
    if (!(request->flags & CF_FIXED_CAMERA) && camera->ai) {
        int count = NamedPaths[State.path].node_count;
        // The goal names the path and its nodes from 1 to the last, as the camera already stands
        // on node 0. A path of four nodes gives 1 and 3, a one-node path 0 and 0.
        int32_t goal[4] = {State.path, 0, count == 1 ? 0 : 1, count - 1};
        ai_PlaceGoal(camera, GOAL_NAMED_PATH, goal, 0, 10.0f, 0x10100, -1, 0);
    }
    // Puts the camera at its start again, now with its orientation, after control and goal have
    // been set up.
    object_MoveTo(camera, &start, startRoom, &orient, 1);
    // 10.
    hud_SetMode((State.flags & CF_NO_LETTERBOX) ? HUD_RESTORE : HUD_LETTERBOX);
    // 11.
    if ((State.flags & CF_STYLE_MASK) == CF_STYLE_WIPE) {
        // Only the wipe needs this black cover. If it cannot be created the handle stays negative
        // and the caption is shown without it.
        State.backing = bitmap_Create(128, 128, 0);
        if (uint16_t *pixels = State.backing >= 0 ? bitmap_Pixels(State.backing) : nullptr)
            for (int i = 0; i < 128 * 128; i++)
                pixels[i] = 0x8000;
    }
    // 12.
    FontHandle previous = grtext_CurrentFont();
    // Widths depend on the current font, so the caption's font is chosen for measuring and the
    // previous one restored below.
    grtext_QueueFont(BBRIEFING_FONT);
    const char *line = State.caption;
    for (int i = 0; i < State.line_count; i++) {
        int w = grtext_TextWidth(line);
        if (w > State.caption_width) State.caption_width = w;
        const char *c = line;
        // A line of blanks or tabs still takes up a caption row but is not put into the message
        // log.
        while (*c == ' ' || *c == '\t')
            c++;
        if (*c) hud_LogGameMessage(line);
        line += std::strlen(line) + 1;
    }
    State.caption_width += 10;
    grtext_QueueFont(previous);
    // 13.
    CinematicRunning = true;
    // Stopped for the length of the cinematic; gamecine_End starts it again.
    hud_PauseMessageTimer();
    // 14.
    if (State.times[WIN_VIEW] <= t) {
        // When the view window opens at once, the camera becomes the viewer now, so no frame is
        // shown from the ship before the next tick.
        ViewerObject = camera;
        TurnCamera(camera, t);
    }
    // 15.
    if (State.callback) State.callback(1);
    return 1;
}

// Every frame ----------------------------------------------------------------------------------------------

void gamecine_Tick() {
    trace_Record("gamecine_Tick");
    // 1.
    if (DeferredPending) {
        // Cleared before the events go out, so a request deferred by one of their handlers is kept
        // for the next tick.
        DeferredPending = false;
        Object *target = ObjectOf(static_cast<int>(Deferred.target));
        if (target) {
            // Start and end follow each other directly: to the target it looks like a cinematic
            // that is over at once.
            ai_DeliverEvent(target, AIE_CINEMATIC_START, nullptr);
            ai_DeliverEvent(target, AIE_CINEMATIC_END, nullptr);
            if (target->type == OBJ_PLAYER) {
                talvor_RaiseLevelEvent(EVT_PLAYER_MOVIE_START, nullptr);
                talvor_RaiseLevelEvent(EVT_PLAYER_MOVIE_END, nullptr);
            }
        }
    }
    // 2.-4.
    if (!CinematicRunning) return;
    if (!(State.flags & CF_WITHOUT_SHIP) && ShipGone()) {
        gamecine_End();
        return;
    }
    float now = GameClock;
    if (now > State.end_time) {
        gamecine_End();
        return;
    }
    // 5.
    if (InWindow(WIN_SKIP, now) && gamecine_AnyKeyDown()) {
        // The keys are flushed so that the press which skips the cinematic does not also act in
        // the game.
        ddio_FlushKeys();
        Object *target = ObjectOf(State.target);
        if ((State.flags & CF_SKIP_MOVES_TARGET) && target && target->ai) {
            // Skipping must leave the target where it would have ended up. If its current route
            // segment follows a named path, it is put on that path's last node, facing as the node
            // does.
            const AiRouteState &route = target->ai->route;
            int seg = route.cur_segment;
            if (route.segment_count > 0 && seg < AI_ROUTE_SEGMENTS && !route.dynamic[seg] &&
                PathUsable(route.source[seg])) {
                const NamedPath &p = NamedPaths[route.source[seg]];
                const PathNode &last = p.nodes[p.node_count - 1];
                Matrix3 m;
                mat_FromVectors(&m, &last.forward, &last.up, nullptr);
                object_MoveTo(target, &last.position, last.room, &m, 1);
            }
        }
        gamecine_End();
        return;
    }
    // 6.
    Object *camera = ObjectOf(State.camera);
    Object *target = ObjectOf(State.target);
    if (target) {
        // The target hears of the start on the first tick that finds it, and the flag keeps this
        // to one time.
        if (!State.target_told) {
            State.target_told = true;
            ai_DeliverEvent(target, AIE_CINEMATIC_START, nullptr);
            if (target->type == OBJ_PLAYER) talvor_RaiseLevelEvent(EVT_PLAYER_MOVIE_START, nullptr);
        }
    } else if (State.flags & CF_END_WITHOUT_TARGET) {
        gamecine_End();
        return;
    }
    // Chosen anew each frame, so the view falls back to the ship when the window closes or the
    // camera is lost.
    ViewerObject = (camera && InWindow(WIN_VIEW, now)) ? camera : LocalShip();
    if (InWindow(WIN_LOCK, now)) {
        Players[LocalPlayer].control_mask = 0;
        // The flag makes suspend and resume run once per change of the window, not on every frame.
        if (!State.controls_locked) {
            State.controls_locked = true;
            controls_Suspend();
        }
    } else {
        Players[LocalPlayer].control_mask = -1;
        if (State.controls_locked) {
            State.controls_locked = false;
            controls_Resume();
        }
    }
    if (camera) TurnCamera(camera, now);
    if (!State.transition_started) {
        if ((State.end_effect == 1 || State.end_effect == 3) && now > State.transition_reference) {
            State.transition_started = true;
            // Effects 1 and 3 take a full second from this frame. Effect 4 below spans the whole
            // cinematic, from launch to end.
            State.transition_start = now;
            State.transition_end = now + 1.0f;
        } else if (State.end_effect == 4 && now > State.transition_reference) {
            State.transition_started = true;
            State.transition_start = State.transition_reference;
            State.transition_end = State.end_time;
        }
    }
}

void gamecine_End() {
    // 1.
    trace_Record("gamecine_End");
    // Makes a second call harmless, such as one from the shutdown after a normal end.
    if (!CinematicRunning) return;
    std::free(State.caption);
    // DrawCaption and ClearState both look at this pointer, so it must not keep the freed address.
    State.caption = nullptr;
    // 2. Only once: a callback that ends the cinematic again finds it ended.
    CinematicRunning = false;
    if (State.callback) State.callback(2);
    // 3.
    Object *ship = LocalShip();
    // With CF_KEEP_CAMERA the view stays where it is, and the camera is not flagged dead below,
    // since it may still be the viewer.
    if (!(State.flags & CF_KEEP_CAMERA)) ViewerObject = ship;
    // 4.
    Players[LocalPlayer].control_mask = -1;
    if (ship) ship->flags |= OF_DESTROYABLE;
    controls_Resume();
    State.controls_locked = false;
    // 5.
    if (ship && !ShipGone() && ScreenMode == SM_GAME) hud_SetMode(State.saved_hud_mode);
    // 6.
    if (State.backing >= 0) bitmap_Release(State.backing);
    // The handle is released once; ClearState would otherwise release it again.
    State.backing = -1;
    if (!(State.flags & CF_KEEP_CAMERA)) FlagDead(State.camera);
    // 7.
    hud_ResumeMessageTimer();
    // 8.
    if (!State.transition_started) {
        // Reached when the tick has not started the effect, for instance after a skip. Effect 2 is
        // started nowhere else: it clears from black in the second after the end.
        float now = GameClock;
        switch (State.end_effect) {
        case 2:
            State.transition_start = now;
            State.transition_end = now + 1.0f;
            break;
        case 1:
        case 3:
            // Dated back by half a second, so progress is already 0.5 and the effect starts at its
            // peak, then fades over the remaining half second.
            State.transition_start = now - 0.5f;
            State.transition_end = now + 0.5f;
            break;
        case 4:
            State.transition_start = State.transition_reference;
            State.transition_end = State.end_time;
            break;
        default:
            break;
        }
        State.transition_started = true;
    }
    // 9.
    TellTarget(State.target, AIE_CINEMATIC_END, EVT_PLAYER_MOVIE_END);
    // The cinematic no longer belongs to a script module once it is over.
    State.module = -1;
}

int gamecine_SavedHudMode() {
    return State.saved_hud_mode;
}

bool gamecine_AnyKeyDown() {
    for (int key = 0; key < 256; key++)
        if (ddio_KeyDownFlag(key)) return true;
    return false;
}

// Ending the cinematic calls the module's callback with stage 2, so this must run while the
// module's code can still be called.
void gamecine_ModuleGoing(int module) {
    if (CinematicRunning && module >= 0 && State.module == module) gamecine_End();
    // The callback is gone with its module even when the cinematic has ended.
    if (module >= 0 && State.module == module) State.callback = nullptr;
}

// Drawing
// ----------------------------------------------------------------------------------------------------

namespace {

// An image over a screen rectangle, unlit, unfiltered, clamped and without the depth test, in a blend
// mode; alpha -1 leaves the constant alpha as it is, alphas (or null) give the corners'.
void DrawImage(int x1, int y1, int x2, int y2, BitmapHandle image, int blend, int alpha,
               const float *alphas) {
    // An image that could not be made has a negative handle, and its effect is then left out.
    if (image < 0) return;
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureWrap(WRAP_CLAMP);
    renderer_SetTextureFilter(false);
    renderer_EnableDepthTest(false);
    renderer_SetBlendMode(static_cast<uint8_t>(blend));
    if (alpha >= 0) renderer_SetConstantAlpha(alpha);
    renderer_DrawBitmapRect(x1, y1, x2, y2, image, 0, 0, 1, 1, 1.0f, -1, alphas);
    // Filtering and the depth test are switched on again for later drawing; the other modes stay
    // as set above.
    renderer_SetTextureFilter(true);
    renderer_EnableDepthTest(true);
}

void FullScreen(BitmapHandle image, int blend, int alpha) {
    DrawImage(0, 0, ScreenWidth, ScreenHeight, image, blend, alpha, nullptr);
}

float Progress(float now, float start, float end) {
    // An empty or reversed span counts as finished, which also avoids dividing by zero. From 10 to
    // 12 at time 10.5 the result is 0.25.
    if (!(end > start)) return 1.0f;
    return std::fmin(std::fmax((now - start) / (end - start), 0.0f), 1.0f);
}

void DrawStartFade(float now) {
    if (State.start_fade == 0) return;
    // The two seconds start with the first frame drawn, not with the launch.
    if (State.fade_start < 0) {
        State.fade_start = now;
        State.fade_end = now + 2.0f;
    }
    if (now < State.fade_start || now > State.fade_end) return;
    float p = Progress(now, State.fade_start, State.fade_end);
    // Fades from white for value 4 and from black for any other. Half a second in, p is 0.25 and
    // the alpha 191.
    FullScreen(State.start_fade == 4 ? WhiteImage : BlackImage, BLEND_CONST,
               static_cast<int>((1.0f - p) * 255));
}

void DrawCaption(float now) {
    if (!(now >= State.times[WIN_TEXT] && now < State.times[WIN_TEXT + 1]) || !State.caption) return;
    // 1.-2.
    FontHandle previous = grtext_CurrentFont();
    grtext_QueueFont(BBRIEFING_FONT);
    grtext_QueueColor(0xFFFFFF);
    // Two pixels of space are added between lines.
    int spacing = grfont_LineHeight(BBRIEFING_FONT) + 2;
    int n = State.line_count;
    int H = ScreenHeight;
    uint32_t place = State.flags & CF_PLACE_MASK;
    int y;
    // With a height of 480, a spacing of 20 and three lines, the first line is at 2 for the top,
    // 210 for the centre, 260 for two thirds and 420 for the bottom.
    switch (place) {
    case CF_PLACE_TOP:
        y = 2;
        break;
    case CF_PLACE_CENTRE:
        y = H / 2 - spacing * n / 2;
        break;
    case CF_PLACE_TWO_THIRDS:
        y = static_cast<int>(H * 0.6667f) - spacing * n;
        break;
    default: // the bottom, also for the placements that have no position of their own
        y = H - spacing * n;
        break;
    }
    // 3. The wipe needs the letterbox bar behind the caption.
    if ((State.flags & CF_STYLE_MASK) == CF_STYLE_WIPE &&
        ((State.flags & CF_NO_LETTERBOX) || place == CF_PLACE_CENTRE || place == CF_PLACE_TWO_THIRDS))
        State.flags = (State.flags & ~CF_STYLE_MASK) | CF_STYLE_FADE;
    // 4.
    float p = Progress(now, State.times[WIN_TEXT], State.times[WIN_TEXT + 1]);
    // 5.
    int alpha = 255;
    // Read after the wipe may have been turned into a fade. That change is written to State.flags,
    // so it holds for the following frames too.
    uint32_t style = State.flags & CF_STYLE_MASK;
    if (style == CF_STYLE_FADE) {
        // Fades in over the first third of the window and out over the last. At p = 0.1 the alpha
        // is 77, at 0.5 it is 255, at 0.83 about 123.
        if (p <= 0.33f)
            alpha = static_cast<int>(p * 3.030303f * 255);
        else if (p > 0.66f)
            alpha = static_cast<int>(255 - std::fmin(1.0f, (p - 0.66f) * 3.030303f) * 255);
    } else if (style == CF_STYLE_WIPE) {
        // The wipe fades in the same way but stays at full strength until the window closes.
        if (p <= 0.33f) alpha = static_cast<int>(p * 3.030303f * 255);
    }
    grtext_QueueAlpha(alpha);
    const char *line = State.caption;
    for (int i = 0; i < n; i++, y += spacing) {
        grtext_QueueString((ScreenWidth - grtext_TextWidth(line)) / 2, y, line);
        line += std::strlen(line) + 1;
    }
    // The text must be on the screen before the cover is drawn over it below.
    grtext_DrawAll();
    grtext_QueueFont(previous);
    if (style == CF_STYLE_WIPE && State.backing >= 0) {
        // The cover shrinks toward the caption's right edge during the first 18 percent of the
        // window, uncovering the text from the left. With a clip window of 0 to 640 and a width of
        // 200, x2 is 420; at p = 0.09, w is 0.5 and x1 is 320, so the left half shows.
        float w = p <= 0.18f ? p * 5.5555553f : 1.0f;
        int L, T, R, B, tab;
        grtext_GetClipWindow(&L, &T, &R, &B, &tab);
        int W = State.caption_width;
        int x2 = L + (R - L) / 2 + W / 2;
        int x1 = x2 - static_cast<int>((1.0f - w) * W) + L;
        int top, bottom;
        // The cover fills the height of the letterbox bar that holds the caption, above or below
        // the view.
        if (place == CF_PLACE_TOP) {
            top = 0;
            bottom = ViewY;
        } else {
            top = ViewY + ViewHeight;
            bottom = ScreenHeight;
        }
        const float alphas[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        DrawImage(x1, top, x2, bottom, State.backing, BLEND_VERTEX, -1, alphas);
    }
}

void DrawTransition(float now) {
    // Does not ask whether a cinematic runs, because effects 1 to 3 go on after its end.
    if (!State.transition_started || now > State.transition_end) return;
    float f = Progress(now, State.transition_start, State.transition_end);
    switch (State.end_effect) {
    case 1: {
        if (ShieldImage < 0) return;
        // Rises from 0 to 1 at half time and falls back: 0.25 gives 0.5, and so does 0.75.
        float s = f < 0.5f ? 2.0f * f : 1.0f - (f - 0.5f) * 2.0f;
        int bw = bitmap_Width(ShieldImage), bh = bitmap_Height(ShieldImage);
        if (bw <= 0 || bh <= 0) return;
        // The largest scale at which the image fits the screen undistorted, times the growth. A
        // 256 by 256 image on a 640 by 480 screen gets 1.875, so at s = 0.5 it is 240 pixels wide.
        float fit =
            std::fmin(static_cast<float>(ScreenWidth) / bw, static_cast<float>(ScreenHeight) / bh) * s;
        int w = static_cast<int>(bw * fit), h = static_cast<int>(bh * fit);
        int x = (ScreenWidth - w) / 2, y = (ScreenHeight - h) / 2;
        DrawImage(x, y, x + w, y + h, ShieldImage, BLEND_TEX, 255, nullptr);
        break;
    }
    case 2:
        FullScreen(BlackImage, BLEND_CONST, static_cast<int>((1.0f - f) * 255));
        break;
    case 3:
        // The same rise and fall as in effect 1, used as the alpha of black: the screen is fully
        // black at the middle.
        FullScreen(BlackImage, BLEND_CONST,
                   static_cast<int>((f < 0.5f ? 2.0f * f : 1.0f - (f - 0.5f) * 2.0f) * 255));
        break;
    case 4:
        // White covers the picture more and more and is solid at f = 0.8; the last fifth then
        // darkens that solid white to black.
        if (f < 0.8f) {
            FullScreen(WhiteImage, BLEND_CONST, static_cast<int>(f * 1.25f * 255));
        } else if (RampImage >= 0) {
            int g = static_cast<int>((1.0f - (f - 0.8f) * 5.0000005f) * 255);
            // Rounding can push the value slightly out of range, and the channels below have room
            // for 0 to 31 only.
            g = g < 0 ? 0 : (g > 255 ? 255 : g);
            uint16_t c = static_cast<uint16_t>(g / 8);
            // The same grey in three five-bit channels under the top bit. At f = 0.9, g is 127, c
            // is 15 and the pixel 0xBDEF.
            uint16_t pixel = static_cast<uint16_t>(0x8000 | c << 10 | c << 5 | c);
            if (uint16_t *pixels = bitmap_Pixels(RampImage)) {
                for (int i = 0; i < 32 * 32; i++)
                    pixels[i] = pixel;
                // The pixels were changed in place, so the bitmap has to be marked for the
                // renderer to take up the new ones.
                Bitmaps[RampImage].flags |= BITMAP_DIRTY;
            }
            FullScreen(RampImage, BLEND_CONST, 255);
        }
        break;
    default:
        break;
    }
}

} // namespace

void gamecine_DrawOverlay() {
    trace_Record("gamecine_DrawOverlay");
    float now = GameClock;
    if (!CinematicRunning) {
        // Lets a closing transition finish after gamecine_End has stopped the cinematic.
        DrawTransition(now);
        return;
    }
    if (hud_GetMode() == HUD_LETTERBOX) RedrawFrames = 4;
    DrawStartFade(now);
    // What is drawn later lies on top. With the flag set the caption stays readable over the
    // transition; otherwise the transition covers it.
    if (State.flags & CF_TRANSITION_FIRST) {
        DrawTransition(now);
        DrawCaption(now);
    } else {
        DrawCaption(now);
        DrawTransition(now);
    }
    if (State.callback) State.callback(3);
}

// Canned sequences ------------------------------------------------------------------------------------------

namespace {

// What CannedCallback needs to know, since the callback is passed nothing but a stage number.
struct CannedState {
    // Kinds 1 to 3 fly the player's ship, 4 holds a player object in place, and 5 closes the level
    // with a white-out.
    int kind;
    int path;
    float duration;
    // False when the ship is merely held at the first node because the path is too short to fly.
    bool flies;
    int ship;
    int room;
    Vector3 position;
    Matrix3 orientation;
};
CannedState Canned;

void EndLevelNow() {
    if (NetworkGame())
        multi_EndLevel();
    else
        SeqState = SEQ_LEVEL_DONE;
}

bool FliesShip(int kind) {
    return kind >= 1 && kind <= 3;
}

void ShipFlightSetUp() {
    Object *ship = LocalShip();
    if (!ship) return;
    PlayerRecord &player = Players[LocalPlayer];
    // 1. A fly-out takes a dead pilot along too.
    if (Canned.kind == 2 || Canned.kind == 3) {
        if (player.flags & (PF_DYING | PF_DEAD)) {
            // A pilot still marked dead would make ShipGone end the fly-out on the next tick, as
            // its flags lack CF_WITHOUT_SHIP.
            player.flags &= ~(PF_DYING | PF_DEAD);
            ship->shields = 1;
        }
        player_InvulnerableOn(LocalPlayer, Canned.duration, false);
    }
    // 2.-4.
    float speed = PathSpeed(Canned.path, Canned.duration);
    // Controls, triggers and motion are stopped before the ship is placed, so nothing from play
    // carries over into the flight. Stage 2 of the callback resumes the controls.
    controls_Suspend();
    weapon_ReleaseTrigger(ship, 0);
    weapon_ReleaseTrigger(ship, 1);
    player_StopMotion(LocalPlayer, speed);
    // 5.-7.
    Canned.flies = false;
    // Without a usable path the ship stays where it is and no goal is set.
    if (!PathUsable(Canned.path)) return;
    const NamedPath &p = NamedPaths[Canned.path];
    Matrix3 m = PathStartOrientation(Canned.path);
    // Two nodes 30 units apart or less count as a place to stand; three or more nodes are flown
    // whatever their distance.
    if (p.node_count > 1)
        Canned.flies = p.node_count > 2 || vec_Distance(&p.nodes[0].position, &p.nodes[1].position) > 30.0f;
    object_MoveTo(ship, &p.nodes[0].position, p.nodes[0].room, &m, 1);
    if (Canned.flies && ship->ai) {
        int32_t goal[4] = {Canned.path, 0, 1, p.node_count - 1};
        ai_PlaceGoal(ship, GOAL_NAMED_PATH, goal, 0, 1.0f, 0x100100, -1, 0);
    }
}

void CannedCallback(int stage) {
    Object *ship = LocalShip();
    PlayerRecord &player = Players[LocalPlayer];
    switch (stage) {
    case 1:
        if (FliesShip(Canned.kind)) ShipFlightSetUp();
        break;
    case 2:
        if (FliesShip(Canned.kind)) {
            // Undoes ShipFlightSetUp. After kind 1 play goes on with the ship at rest, while the
            // other two flights end the level.
            player_RestoreFlight(LocalPlayer);
            controls_Resume();
            if (ship) ship->phys.velocity = Vector3{};
            if (Canned.kind == 1)
                player.flags &= ~PF_THRUSTING;
            else
                SeqState = SEQ_LEVEL_DONE;
        } else if (Canned.kind == 5) {
            SeqState = SEQ_LEVEL_DONE;
        }
        break;
    case 3:
        if (FliesShip(Canned.kind)) {
            // Set again on every drawn frame, so the ship looks under thrust for the whole flight.
            if (Canned.flies)
                player.flags |= PF_THRUSTING;
            else
                player.flags &= ~PF_THRUSTING;
        } else if (Canned.kind == 4) {
            // Moved back on every drawn frame, so whatever else moves the object cannot carry it
            // away from its place.
            if (Object *held = ObjectOf(Canned.ship))
                object_MoveTo(held, &Canned.position, Canned.room, &Canned.orientation, 1);
        }
        break;
    default:
        break;
    }
}

void SetWindow(float (&window)[2], float start, float end) {
    window[0] = start;
    window[1] = end;
}

H3Matrix ToH3(const Matrix3 &m) {
    H3Matrix out;
    out.rvec = {m.r.x, m.r.y, m.r.z};
    out.uvec = {m.u.x, m.u.y, m.u.z};
    out.fvec = {m.f.x, m.f.y, m.f.z};
    return out;
}

void FixAt(CinematicRequest &r, const Object &at) {
    r.position = {at.pos.x, at.pos.y, at.pos.z};
    r.room = at.room;
}

// Turns a canned record into a request and launches it. A camera of -1 asks for a new one, while a
// given camera is used up even on failure. Without the callback just the camera work and drawing
// run: the ship is not flown and the level does not end, as demo playback needs.
void RunCanned(const CannedCinematic *c, int camera, bool withCallback) {
    if (!c) return;
    Object *ship = LocalShip();
    int kind = c->kind;
    // 1.
    if (CinematicRunning || NetworkGame()) {
        // The sequence cannot run now, so its target gets the deferred start and end events, and
        // the kinds that close a level do so at once.
        CinematicRequest r{};
        r.target = (kind >= 1 && kind <= 5 && ship) ? ship->handle : -1;
        gamecine_DeferRequest(&r);
        if (kind == 2 || kind == 3 || kind == 5) EndLevelNow();
        FlagDead(camera);
        return;
    }
    // 2.-3.
    if (camera == -1 && ship) {
        int slot = object_New(OBJ_CAMERA, 0, ship->room, &ship->pos, nullptr, -1);
        if (slot >= 0) camera = Objects[slot].handle;
    }
    if (DemoState == DEMO_RECORDING) gamecine_RecordToDemo(true, nullptr, c, camera);
    // 4.
    CinematicRequest r{};
    // Lives on this stack frame; that is enough, because Launch converts the orientation before it
    // returns.
    H3Matrix fixed;
    const char *caption = c->text ? c->text : "";
    r.end_effect = 3;
    r.start_fade = 2;
    r.duration = c->duration;
    r.path = -1;
    if (kind >= 1 && kind <= 3) {
        // All three let a skip move the ship to the end of its path. Kind 1 uses the fading
        // caption; 2 and 3 use the wipe and keep the camera as viewer afterwards, and 3 also has a
        // fixed camera.
        r.flags = kind == 1 ? 0x208 : (kind == 2 ? 0x604 : 0x606);
        r.target = ship ? ship->handle : -1;
        // For a flight of 10 seconds the caption shows from second 4 to second 8, while the look,
        // lock and view windows cover the whole time.
        SetWindow(r.text_window, 0.4f, 0.8f);
        SetWindow(r.look_window, 0, 1);
        SetWindow(r.lock_window, 0, 1);
        SetWindow(r.view_window, 0, 1);
        if (kind == 1)
            SetWindow(r.skip_window, 0.25f, 1);
        else
            SetWindow(r.skip_window, 1, 1);
        // The camera stands at the spot object. The identity will do as orientation, since the
        // look window turns it to the ship throughout.
        if (kind == 3) {
            Object *spot = ObjectOf(c->spot);
            if (!spot) {
                FlagDead(camera);
                SeqState = SEQ_LEVEL_DONE;
                return;
            }
            FixAt(r, *spot);
            Matrix3 identity;
            mat_SetIdentity(&identity);
            fixed = ToH3(identity);
            r.orientation = &fixed;
        } else {
            r.path = c->camera_path;
        }
    } else if (kind == 4 || kind == 5) {
        Object *at = kind == 4 ? ObjectOf(c->ship) : ship;
        // Kind 4 accepts a player object only; kind 5 needs the local ship.
        if (!at || (kind == 4 && at->type != OBJ_PLAYER)) {
            FlagDead(camera);
            // The level still ends when its closing white-out cannot run.
            if (kind == 5 && withCallback) SeqState = SEQ_LEVEL_DONE;
            return;
        }
        // Kind 4 is a fixed camera without letterbox. Kind 5 also keeps the camera, runs without a
        // ship, centres its caption and draws it over the transition.
        r.flags = kind == 4 ? 0x003 : 0x1C22;
        r.target = -1;
        r.start_fade = 0;
        r.end_effect = kind == 4 ? 3 : 4;
        FixAt(r, *at);
        fixed = ToH3(at->orient);
        r.orientation = &fixed;
        if (kind == 4) {
            r.duration = 1.0f;
            caption = "";
            SetWindow(r.text_window, 1, 1);
            SetWindow(r.view_window, 0, 1);
        } else {
            // Kind 5 shows its text all the time, and its empty view window leaves the view with
            // the ship.
            SetWindow(r.text_window, 0, 1);
            SetWindow(r.view_window, 1, 1);
        }
        SetWindow(r.look_window, 1, 1);
        SetWindow(r.lock_window, 1, 1);
        SetWindow(r.skip_window, 1, 1);
    } else {
        FlagDead(camera);
        return;
    }
    // Filled before the launch, because Launch already calls the callback with stage 1, which
    // reads it.
    Canned = CannedState{};
    Canned.kind = kind;
    Canned.path = c->ship_path;
    Canned.duration = std::isfinite(c->duration) ? c->duration : 0.0f;
    if (kind == 4) {
        Canned.ship = static_cast<int>(c->ship);
        // An unusable room or position is replaced by the object's own, so the callback has a
        // valid place to hold it at.
        Canned.room = PlaceUsable(c->room) ? c->room : ObjectOf(c->ship)->room;
        Canned.position = {c->position.x, c->position.y, c->position.z};
        if (!std::isfinite(Canned.position.x) || !std::isfinite(Canned.position.y) ||
            !std::isfinite(Canned.position.z))
            Canned.position = ObjectOf(c->ship)->pos;
        if (FiniteMatrix(c->orientation))
            Canned.orientation = ToMatrix(c->orientation);
        else
            mat_SetIdentity(&Canned.orientation);
    }
    r.callback = withCallback ? CannedCallback : nullptr;
    // The level-ending kinds end the level even when their cinematic cannot run.
    if (!gamecine_Launch(&r, caption, camera) && withCallback && (kind == 2 || kind == 3 || kind == 5))
        SeqState = SEQ_LEVEL_DONE;
}

} // namespace

void gamecine_BeginCanned(const CannedCinematic *canned) {
    // During playback the recorded payload runs the sequence, through gamecine_ReplayFromDemo.
    if (DemoState == DEMO_PLAYBACK) return;
    RunCanned(canned, -1, true);
}

void gamecine_RunCanned(const CannedCinematic *canned, int cameraHandle) {
    RunCanned(canned, cameraHandle, true);
}

// Demos
// ------------------------------------------------------------------------------------------------------

namespace {

// The payload's vectors and orientations (forward, up, right rows), over the shared byte cursor.
struct PayloadWriter : ByteWriter {
    void Vec(const H3Vector &v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Orientation(const H3Matrix &m) {
        Vec(m.fvec);
        Vec(m.uvec);
        Vec(m.rvec);
    }
    // Null is written as an empty string. The text is cut at MAX_CAPTION, and its zero marks the
    // end for the reader.
    void Text(const char *text) {
        if (text) Bytes(text, static_cast<int>(strnlen(text, MAX_CAPTION)));
        U8(0);
    }
};

// Must read in the order PayloadWriter writes, as the stream has no field names or lengths.
struct PayloadReader : ByteReader {
    H3Vector Vec() {
        H3Vector v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    H3Matrix Orientation() {
        H3Matrix m;
        m.fvec = Vec();
        m.uvec = Vec();
        m.rvec = Vec();
        return m;
    }
};

// The playback's camera for a recorded slot, through the demo's object table while one plays; -1 none.
int CameraOfSlot(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS) return -1;
    if (DemoState == DEMO_PLAYBACK) {
        // Slots without an object in this playback hold 0xFFFF, which is beyond the table and ends
        // here.
        if (DemoObjectMap[slot] >= MAX_OBJECTS) return -1;
        slot = DemoObjectMap[slot];
    }
    // A slot may hold some other object by now; only a camera may be taken over and later flagged
    // dead.
    if (Objects[slot].type != OBJ_CAMERA) return -1;
    return Objects[slot].handle;
}

} // namespace

int gamecine_WriteDemoPayload(uint8_t *out, int capacity, bool canned, const char *caption,
                              const void *record, int cameraSlot) {
    // The canned flag decides which type the record pointer is read as, so the two must agree. The
    // result is the number of bytes written, or 0 on failure.
    if (!out || !record) return 0;
    PayloadWriter w{{out, capacity}};
    w.U8(canned ? 1 : 0);
    if (!canned) {
        const CinematicRequest &r = *static_cast<const CinematicRequest *>(record);
        w.I32(static_cast<int32_t>(r.flags));
        w.I32(static_cast<int32_t>(r.target));
        w.I32(r.end_effect);
        w.I32(r.start_fade);
        w.I32(r.path);
        w.Vec(r.position);
        w.I32(r.room);
        // A byte tells whether the nine floats of an orientation follow.
        w.U8(r.orientation ? 1 : 0);
        if (r.orientation) w.Orientation(*r.orientation);
        w.F32(r.duration);
        for (const float *window :
             {r.text_window, r.look_window, r.lock_window, r.view_window, r.skip_window}) {
            // Each window is stored with its end before its start, and the reader expects it so.
            w.F32(window[1]);
            w.F32(window[0]);
        }
        w.Text(caption);
    } else {
        const CannedCinematic &c = *static_cast<const CannedCinematic *>(record);
        w.I32(c.kind);
        w.I32(c.camera_path);
        w.I32(c.ship_path);
        w.I32(static_cast<int32_t>(c.ship));
        w.F32(c.duration);
        w.I32(static_cast<int32_t>(c.spot));
        w.I32(c.room);
        w.Vec(c.position);
        w.Orientation(c.orientation);
        w.Text(c.text);
    }
    // The slot is stored instead of the handle, since playback maps recorded slots to its own
    // objects.
    w.I32(cameraSlot);
    // A payload that did not fit gives 0, and gamecine_RecordToDemo then writes nothing at all.
    return w.ok ? w.at : 0;
}

void gamecine_RecordToDemo(bool canned, const char *caption, const void *record, int cameraHandle) {
    Object *camera = ObjectOf(cameraHandle);
    int slot = camera ? static_cast<int>(camera - Objects) : -1;
    // Large enough for either kind: a request with an orientation and a full caption takes 118 +
    // 1024 + 4 = 1146 bytes, and the buffer has 2112.
    uint8_t payload[64 + 2 * (MAX_CAPTION + 1)];
    int length = gamecine_WriteDemoPayload(payload, sizeof payload, canned, caption, record, slot);
    if (length > 0) demo_PutCinematic(payload, length);
}

// Launches directly, since gamecine_Begin and gamecine_BeginCanned do nothing during playback. A
// payload that is cut short or out of range is dropped without starting anything.
void gamecine_ReplayFromDemo(const uint8_t *payload, int length) {
    trace_Record("gamecine_ReplayFromDemo");
    if (!payload || length <= 0) return;
    PayloadReader rd{{payload, length}};
    uint8_t canned = rd.U8();
    if (canned > 1) return;
    if (canned == 0) {
        CinematicRequest r{};
        H3Matrix orientation;
        r.flags = static_cast<uint32_t>(rd.I32());
        r.target = static_cast<H3ObjectHandle>(rd.I32());
        r.end_effect = rd.I32();
        r.start_fade = rd.I32();
        r.path = rd.I32();
        r.position = rd.Vec();
        r.room = rd.I32();
        uint8_t hasOrientation = rd.U8();
        if (hasOrientation) {
            orientation = rd.Orientation();
            r.orientation = &orientation;
        }
        r.duration = rd.F32();
        for (float *window : {r.text_window, r.look_window, r.lock_window, r.view_window, r.skip_window}) {
            window[1] = rd.F32();
            window[0] = rd.F32();
        }
        const char *caption = rd.Text();
        int camera = CameraOfSlot(rd.I32());
        // All fields are read first and the reader's state is tested once, before any of them
        // starts a cinematic.
        if (!rd.ok || hasOrientation > 1) return;
        if (!(r.flags & CF_FIXED_CAMERA) && (r.path < 0 || r.path >= MAX_NAMED_PATHS)) return;
        gamecine_Launch(&r, caption, camera);
        return;
    }
    CannedCinematic c{};
    c.kind = rd.I32();
    c.camera_path = rd.I32();
    c.ship_path = rd.I32();
    c.ship = static_cast<H3ObjectHandle>(rd.I32());
    c.duration = rd.F32();
    c.spot = static_cast<H3ObjectHandle>(rd.I32());
    c.room = rd.I32();
    c.position = rd.Vec();
    c.orientation = rd.Orientation();
    const char *caption = rd.Text();
    int camera = CameraOfSlot(rd.I32());
    if (!rd.ok || c.kind < 1 || c.kind > 5) return;
    // -1 is allowed and means no path; other values must lie within the path table.
    if (c.camera_path < -1 || c.camera_path >= MAX_NAMED_PATHS || c.ship_path < -1 ||
        c.ship_path >= MAX_NAMED_PATHS)
        return;
    // RunCanned would create a camera of its own for -1, so a sequence whose recorded camera is
    // not found has to stop here.
    if (camera == -1) return;
    c.text = caption && *caption ? caption : nullptr;
    RunCanned(&c, camera, false);
}
