// A player's death and new life: the four ways of dying, the death view, the final explosion of the ship,
// the field-of-view sweep after a respawn and the reset of the ship for every new life.
#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/ddio/serial.h"
#include "core/errors/error.h"
#include "objects/gameevent.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/localization.h"
#include "core/trace.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"
#include "objects/simcalls.h"
#include "mission/gamecinematics.h"
#include "scriptapi.h"
#include "objects/fireball.h"
#include "objects/object_lighting.h"
#include "objects/objinit.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/trigger.h"
#include "view/hud.h"
#include "view/hudmessage.h"
#include "world/fvi.h"

// Runs a ship's death in stages, kept in the flags of the PlayerRecord and in one DeathRecord per
// slot. player_Die marks the player as dying and has the record filled. player_DeathFrame then
// damps the ship, keeps the camera on it and sheds parts until the time is up, when
// player_ExplodeShip runs and the dying flag gives way to the dead flag. player_Revive ends the
// sequence from either stage, restores view and HUD and has player_ResetShip undo what the death
// changed on the ship. Camera and HUD steps apply to the local player alone, and the sub-object
// bits of the ship tell which parts are still attached.
DeathRecord PlayerDeaths[MAX_PLAYERS];

// The six axis directions and the twelve diagonals between two axes. The diagonals are longer than
// 1, so player_FindDeathViewPoint normalizes an entry before using it.
const Vector3 DeathViewDirections[DEATH_VIEW_DIRECTIONS] = {
    {0, 1, 0},  {0, 1, -1}, {0, 0, -1}, {0, -1, -1}, {0, -1, 0},  {0, -1, 1},
    {0, 0, 1},  {0, 1, 1},  {1, 0, 0},  {1, 0, -1},  {-1, 0, -1}, {-1, 0, 0},
    {-1, 0, 1}, {1, 0, 1},  {1, 1, 0},  {1, -1, 0},  {-1, -1, 0}, {-1, 1, 0}};

namespace {
constexpr int SOUND_BUILDING_EXPLODE = 4;
// The kind of the sweep's timed event: a game event.
constexpr int GEK_GAME = 1;
constexpr int FIREBALL_EXPLOSION = 2;
constexpr int FIREBALL_LARGE_EXPLOSION = 4;
constexpr int FIREBALL_BLACK_SMOKE = 8;
constexpr int FIREBALL_BLAST_RING = 9;
constexpr int FIREBALL_HOT_SPARK = 15;
constexpr int STRING_DEAD_PROMPT = 165;
constexpr int EVT_SHIP_EXPLODES = 1281;
constexpr float RESPAWN_PROMPT_DELAY = 3.0f;
// Seconds. player_DeathViewTimer holds the reciprocal, 1.4285715, as a literal, so the two must
// change together.
constexpr float DEATH_VIEW_SWEEP = 0.7f;
// Full turns through the direction table before the search for a camera point gives up: at most 18
// * 32 = 576 directions.
constexpr int CAMERA_SEARCH_CYCLES = 32;
// Bit s stands for sub-object s, which is why the loops over parts stop at 32.
constexpr uint32_t SUBOBJ_ALL = 0xFFFFFFFFu;
constexpr uint32_t DEBRIS_DEATH_FLAGS = 0x10000;
// Network game options read here: respawn at placement points; no bobbing ships.
constexpr int GUIDEBOT_TYPE = OBJ_ROBOT;

// How the ship moves in one way of dying. duration is in seconds; velocity_scale and damp are
// factors applied once per damping step, whatever the length of that step.
struct DeathKind {
    float duration;
    uint32_t phys_flags;
    float drag, mass, restitution;
    bool zero_bounces;
    float velocity_scale;
    // Damping of the spin about x, y and z each step.
    float damp[3];
};
// Indexed by DeathRecord::kind, so the order matters to player_ChooseDeathKind. Kinds 0 and 1 fall
// under gravity with no bounces left. Kind 2 has almost no drag, keeps its speed and is the one
// that sheds parts on the way.
const DeathKind DeathKinds[4] = {
    {2.5f, PHYS_GRAVITY | PHYS_FIXED_SPIN, 50, 2500, 0.03f, true, 0.96f, {0.9090909f, 0.952381f, 1}},
    {3.0f, PHYS_GRAVITY | PHYS_FIXED_SPIN, 50, 2500, 0.03f, true, 0.96f, {0.86956525f, 0.9090909f, 1}},
    {4.0f, PHYS_FIXED_SPIN, 0.005f, 3000, 0.3f, false, 1.0f, {0.9090909f, 0.952381f, 1}},
    {2.0f, PHYS_FIXED_SPIN, 50, 3000, 0.3f, false, 0.96f, {0.86956525f, 1, 0.952381f}},
};

bool ValidSlot(int p) {
    return p >= 0 && p < MAX_PLAYERS;
}
bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}
bool InRoom(int room) {
    return room >= 0;
}
// The player whose ship this is; -1 for anything else.
int PlayerOfShip(const Object *ship) {
    // Ghosts and observers count as well, because a network ship is ghosted by its explosion and
    // must still lead back to its slot.
    if (!ship || (ship->type != OBJ_PLAYER && ship->type != OBJ_OBSERVER && ship->type != OBJ_GHOST))
        return -1;
    return ship->id < MAX_PLAYERS ? ship->id : -1;
}
// The player's chosen ship if the table still has it, otherwise the result of ship_NextUsed. A
// caller must treat a negative result as no ship.
int ShipOf(const PlayerRecord &player) {
    int s = player.ship;
    if (s >= 0 && s < MAX_SHIPS && Ships[s].used) return s;
    return ship_NextUsed(s);
}
// Null also when the handle leads to an object that is not a camera; the callers then leave the
// camera alone.
Object *Camera(const DeathRecord &d) {
    Object *camera = object_FromHandle(d.camera);
    return camera && camera->type == OBJ_CAMERA ? camera : nullptr;
}
// Clears the pending mark first, so the switch to the letterbox happens once per death, even if
// the camera object is gone by then.
void ShowCamera(DeathRecord &d) {
    d.view_pending = 0;
    hud_SetMode(HUD_LETTERBOX);
    if (Object *camera = Camera(d)) ViewerObject = camera;
}
int SubobjectCount(const PolyModel *model) {
    return model ? model->subobject_count : 0;
}
int ModelOf(const Object *obj) {
    return obj->render_type == RT_POLYOBJ ? obj->rend.pm.model_num : -1;
}

// Casts from start to end; the hit type, with the result filled.
int Cast(const Vector3 *start, const Vector3 *end, int room, float radius, const Object *mover,
         CastResult *hit) {
    CastQuery q = fvi_Query(start, end, room, radius, mover ? object_Slot(mover) : -1, nullptr, 0);
    *hit = CastResult{};
    // Preset to an unobstructed path, so whatever the cast leaves unset still holds the far end
    // and the starting room.
    hit->hit_point = *end;
    hit->end_room = room;
    return fvi_Cast(&q, hit);
}

void Smoke(Object *ship) {
    // One frame in six leaves a puff, half the ship's size behind its centre and scaled to 1, 1.33
    // or 1.67.
    if (rnd_Next() % 6 != 0) return;
    Vector3 at;
    vec_ScaleAdd(&at, &ship->pos, &ship->orient.f, -ship->size * 0.5f);
    int e = fireball_Spawn(&at, FIREBALL_BLACK_SMOKE, ship->room, false);
    if (e >= 0) VisEffects[e].size = (rnd_Next() % 3) * 0.33333334f + 1.0f;
}

// One frame in five sets a small explosion on a random vertex of sub-object 0, the part that
// player_BreakOffPart leaves on the ship.
void SmallExplosion(Object *ship, const DeathRecord &d) {
    if (rnd_Next() % 5 != 0) return;
    PolyModel *model = d.dying_model;
    if (!model || model->subobject_count < 1 || !model->submodel || model->submodel[0].nverts <= 0) return;
    const PolySubobject &sub = model->submodel[0];
    int v = rnd_Next() % sub.nverts;
    Vector3 at;
    if (!polymodel_SubobjPointToWorld(&at, model, &ship->pos, &ship->orient, 0, &sub.verts[v], nullptr))
        return;
    int e = fireball_Spawn(&at, fireball_RandomSmallExplosion(), ship->room, false);
    if (e < 0) return;
    VisEffect &fx = VisEffects[e];
    // Adds 0 to 2.85 in steps of 0.15.
    fx.size += (rnd_Next() % 20) * 0.05f * 3.0f;
    // Half of the explosions take over the ship's motion and travel with it.
    if (rnd_Next() % 2) {
        fx.movement = VMT_PHYSICS;
        fx.velocity = ship->phys.velocity;
        fx.mass = ship->phys.mass;
        fx.drag = ship->phys.drag;
    }
}

void DeathView(int p, Object *ship, DeathRecord &d) {
    Object *camera = Camera(d);
    if (!camera) return;
    // The view switches in the first frame in which the clock has moved on since the death. The
    // camera was made at the ship itself, so the next frame finds the distance below 40 and looks
    // for a real viewpoint.
    if (d.view_pending) {
        if (d.elapsed > 0) ShowCamera(d);
        return;
    }
    float distance = vec_FastDistance(&camera->pos, &ship->pos);
    if (distance < 40 || distance > 150) player_FindDeathViewPoint(p, 80.0f);
    CastResult hit;
    // A wall between camera and ship also calls for a new viewpoint, even at a good distance.
    if (Cast(&camera->pos, &ship->pos, camera->room, 0.5f, camera, &hit) == HIT_WALL)
        player_FindDeathViewPoint(p, 80.0f);
    // Taken after the moves above, so that the camera turns to the ship from its new place.
    Vector3 dir;
    vec_Sub(&dir, &ship->pos, &camera->pos);
    // A zero vector gives no direction to build the matrix from.
    if (vec_FastMagnitude(&dir) == 0) dir.x += 1;
    mat_FromVectors(&camera->orient, &dir, nullptr, nullptr);
}
} // namespace

// Forgets the handles without removing any object.
void player_ClearDeathCameras() {
    for (DeathRecord &d : PlayerDeaths)
        d.camera = OBJECT_HANDLE_NONE;
}

int player_ChooseDeathKind(int p, float overkill, bool forced) {
    Object *ship = player_Ship(p);
    float speed = ship ? vec_Magnitude(&ship->phys.velocity) : 0;
    bool inRoom = !ship || InRoom(ship->room);
    int kind;
    // Weak kills of a moving ship outside the rooms take the other branch; a missing ship counts
    // as inside. An overkill of 120 gives kind 0, but if forced it gives kind 1 in a quarter of
    // the cases and kind 3 in the rest, as does an overkill of 60.
    if (overkill > 40 || speed == 0 || forced || inRoom) {
        if (overkill > 100 && !forced)
            kind = 0;
        else
            kind = rnd_Next() % 4 == 3 ? 1 : 3;
    } else {
        // An even choice between the drifting death and kind 3.
        kind = rnd_Next() % 4 > 1 ? 2 : 3;
    }
    // Kind 2 needs a dying model, so a ship without one falls back to kind 1.
    if (kind == 2 && (!ship || ship->render_type != RT_POLYOBJ || ship->rend.pm.dying_model_num == -1))
        kind = 1;
    return kind;
}

void player_Die(Object *ship, bool forced, int kind) {
    trace_Record("player_Die");
    int p = PlayerOfShip(ship);
    if (p < 0 || ship->type != OBJ_PLAYER) return;
    PlayerRecord &player = Players[p];
    if (player.flags & (PF_DYING | PF_DEAD)) return;
    // Set before anything else happens, so that a further call for the same death returns at the
    // test above.
    player.flags |= PF_DYING;
    weapon_ReleaseTrigger(ship, 0);
    weapon_ReleaseTrigger(ship, 1);
    // The shields must already include the killing hit: at -35 the overkill is 35.
    player_BeginDeathSequence(p, -ship->shields, forced, kind);
    if (p == LocalPlayer) serialout_SendGameState(0);
}

void player_BeginDeathSequence(int p, float overkill, bool forced, int kind) {
    Object *ship = player_Ship(p);
    if (!ship) return;
    PlayerRecord &player = Players[p];
    DeathRecord &d = PlayerDeaths[p];
    player.deaths++;
    player.deaths_this_level++;
    if (p == LocalPlayer) {
        d.camera = OBJECT_HANDLE_NONE;
        // Made at the ship's own place and direction; it becomes the viewer only when ShowCamera
        // runs.
        int slot = object_New(OBJ_CAMERA, 0, ship->room, &ship->pos, &ship->orient, OBJECT_HANDLE_NONE);
        if (slot >= 0) {
            d.camera = Objects[slot].handle;
            DeathCameraHandle = d.camera;
        }
        d.saved_viewer = ViewerObject;
        // During a cinematic the current HUD mode belongs to the cinematic, so the mode it put
        // aside is the one player_Revive has to bring back.
        d.saved_hud_mode = CinematicRunning ? gamecine_SavedHudMode() : hud_GetMode();
        d.view_pending = 1;
    }
    d.parts_broken = 0;
    // A kind from a peer or a demo outside the table is chosen here.
    d.kind =
        static_cast<int16_t>(kind >= 0 && kind <= 3 ? kind : player_ChooseDeathKind(p, overkill, forced));
    // The swap comes before dying_model is read, so that the parts counted later belong to the
    // model that is shown.
    if (ship->render_type == RT_POLYOBJ && ship->rend.pm.dying_model_num != -1)
        ship->rend.pm.model_num = ship->rend.pm.dying_model_num;
    int shown = ship->render_type == RT_POLYOBJ ? ship->rend.pm.model_num : -1;
    d.dying_model = polymodel_Get(shown) ? polymodel_Access(shown) : nullptr;
    ship->rend.pm.subobj_flags = SUBOBJ_ALL;
    object_ChangeControl(ship, CT_NONE);

    const DeathKind &k = DeathKinds[d.kind];
    PhysicsInfo &phys = ship->phys;
    // Replaces the whole set, so no flag from normal flight survives; player_ResetShip copies the
    // ship's own values back.
    phys.flags = k.phys_flags;
    if (k.zero_bounces) phys.bounces_left = 0;
    phys.restitution = k.restitution;
    phys.mass = k.mass;
    phys.drag = k.drag;
    // A very fast start that the damping wears down: for kind 0 the first step takes x from 32768
    // to about 29789, while z, with a factor of 1, stays as it is.
    phys.angular_velocity = Vector3{32768, 32768, 32768};
    d.velocity_scale = k.velocity_scale;
    d.duration = k.duration;
    // The three clocks start together because the first damping and breaking steps are measured
    // from the start of the death.
    d.start_time = d.last_damp_time = d.last_break_time = GameClock;
    d.elapsed = 0;
    if (p == LocalPlayer) PlayerDeadTime = 0;
}

void player_DeathFrame(int p) {
    if (!ValidSlot(p)) return;
    PlayerRecord &player = Players[p];
    DeathRecord &d = PlayerDeaths[p];
    Object *ship = player_Ship(p);
    if (!ship) return;
    bool local = p == LocalPlayer;
    // A local player whose camera could not be made still dies: only the view steps are left out.
    bool view = local && Camera(d);
    d.elapsed = GameClock - d.start_time;
    // The time still counts from the start of the death and not from the explosion. A full death
    // of kind 3 explodes after 2 seconds and prompts a second later; kind 2 takes 4 seconds, so
    // its prompt comes with the first dead frame.
    if (local && (player.flags & PF_DEAD)) {
        PlayerDeadTime = d.elapsed;
        if (PlayerDeadTime > RESPAWN_PROMPT_DELAY) {
            int height = ScreenResolutions[ResolutionIndex & 7].height;
            hud_ShowTextItem(0xff00, -1, height - 20, 10000.0f, 0, -1, "%s",
                             loc_StringById(STRING_DEAD_PROMPT));
        }
    }
    if (!(player.flags & PF_DYING)) return;

    // Keeps the table index in range whatever the record holds.
    int kind = d.kind >= 0 && d.kind <= 3 ? d.kind : 0;
    const DeathKind &k = DeathKinds[kind];
    // Both steps run while frames stay short; one long frame ends them for this death.
    if (GameClock < d.last_damp_time + 0.1f) {
        Vector3 &spin = ship->phys.angular_velocity;
        spin.x *= k.damp[0];
        spin.y *= k.damp[1];
        spin.z *= k.damp[2];
        vec_Scale(&ship->phys.velocity, &ship->phys.velocity, d.velocity_scale);
        d.last_damp_time = GameClock;
    }
    if (view) DeathView(p, ship, d);

    if (d.elapsed < d.duration) {
        if (GameClock < d.last_break_time + 0.5f) {
            // Kind 2 alone sheds parts, at most two, with seven chances in eight per frame and a
            // strength of 20 to 29.
            if (kind == 2 && rnd_Next() % 8 != 0 && d.parts_broken < 2) {
                player_BreakOffPart(ship, static_cast<float>(rnd_Next() % 10 + 20));
                d.parts_broken++;
            }
            d.last_break_time = GameClock;
        }
    } else {
        player_ExplodeShip(ship, 40.0f);
        // Without the dying flag later frames return before this point, so the explosion happens
        // once, while the dead flag keeps the respawn prompt going.
        player.flags = (player.flags | PF_DEAD) & ~PF_DYING;
        return;
    }
    Smoke(ship);
    SmallExplosion(ship, d);
}

// Tries the table's directions in order from a random start and moves the camera only; DeathView
// turns it towards the ship afterwards.
void player_FindDeathViewPoint(int p, float distance) {
    Object *ship = player_Ship(p);
    if (!ValidSlot(p) || !ship) return;
    Object *camera = Camera(PlayerDeaths[p]);
    int start = rnd_Next() % DEATH_VIEW_DIRECTIONS;
    int i = start;
    float scale = 1.0f;
    int cycles = 0;
    for (;;) {
        Vector3 dir = DeathViewDirections[i];
        // Shifts x and y by -0.2 to 0.2 so that repeated deaths do not show the same few angles.
        // Normalizing afterwards makes distance the true length.
        dir.x += ((rnd_Next() % 5) - 2) * 0.1f;
        dir.y += ((rnd_Next() % 5) - 2) * 0.1f;
        vec_Normalize(&dir);
        Vector3 a, b;
        vec_ScaleAdd(&a, &ship->pos, &dir, distance);
        vec_ScaleAdd(&b, &ship->pos, &dir, distance * scale);
        if (++i == DEATH_VIEW_DIRECTIONS) i = 0;
        // One full turn is done. The wanted distance shrinks while the first probe shrinks more
        // slowly: from 80 the next turn uses 64 for the camera and 64 * 1.05 = 67.2 for the probe.
        if (i == start) {
            distance *= 0.8f;
            scale *= 1.05f;
            cycles++;
        }
        CastResult hit;
        // The thin probe along b comes first, then a wider one to the camera point itself. Once
        // the cycle limit is reached the second cast is made regardless.
        if (Cast(&ship->pos, &b, ship->room, 0.5f, ship, &hit) == HIT_NONE ||
            cycles >= CAMERA_SEARCH_CYCLES) {
            CastResult near;
            bool clear = Cast(&ship->pos, &a, ship->room, 0.75f, ship, &near) == HIT_NONE;
            // With the way blocked the camera still goes to the point of impact, as a stopgap
            // until a later direction is clear or the limit ends the search.
            if (camera) {
                if (clear)
                    object_MoveTo(camera, &a, near.end_room, nullptr);
                else
                    object_MoveTo(camera, &near.hit_point, near.end_room, nullptr);
            }
            if (clear || cycles >= CAMERA_SEARCH_CYCLES) return;
            continue;
        }
        if (vec_FastDistance(&hit.hit_point, &ship->pos) < distance) return;
    }
}

void player_BreakOffPart(Object *ship, float strength) {
    int p = PlayerOfShip(ship);
    if (p < 0) return;
    const DeathRecord &d = PlayerDeaths[p];
    int n = SubobjectCount(d.dying_model);
    uint32_t present = ship->rend.pm.subobj_flags;
    int count = 0;
    // Starts at 1 because sub-object 0 carries the rest.
    for (int s = 1; s < n && s < 32; s++)
        count += (present >> s) & 1;
    // Picks the k-th part still present. With 3 parts and a random value of 20000, 60000 / 32767 +
    // 1 gives the second. With no part left k is 0, the loop is skipped and the death is cut short
    // instead.
    int k = count > 0 ? rnd_Next() * count / 32767 + 1 : 0;
    for (int s = 1, seen = 0; s < n && s < 32 && k > 0; s++) {
        if (!((present >> s) & 1)) continue;
        if (++seen == k) {
            player_ThrowSubobject(ship, s, strength);
            return;
        }
    }
    player_EndDeathView(p);
}

// Throws a part together with everything attached below it, walking the tree with an explicit
// stack. If part 1 has the children 2 and 3, the order is 2, 3, 1.
void player_ThrowSubobject(Object *ship, int k, float strength) {
    PolyModel *model = polymodel_Get(ModelOf(ship));
    if (!model || k < 0 || k >= model->subobject_count || k >= 32 || !model->submodel) return;
    // Children first, in the model's child order; a model file cannot make this loop (children are checked
    // against the count), but depth is bounded by the sub-object count all the same.
    struct Frame {
        int subobject;
        int next_child;
    } stack[MAX_SUBOBJECTS];
    int top = 0;
    stack[top++] = {k, 0};
    while (top > 0) {
        Frame &f = stack[top - 1];
        const PolySubobject &sub = model->submodel[f.subobject];
        // A frame stays on the stack until its children are used up; next_child remembers where to
        // go on. On a full stack the remaining children are passed over.
        if (f.next_child < sub.num_children && top < MAX_SUBOBJECTS) {
            int child = sub.children[f.next_child++];
            // Sub-object 0 is not accepted as a child, so a broken-off part cannot take the root
            // with it.
            if (child > 0 && child < model->subobject_count) stack[top++] = {child, 0};
            continue;
        }
        int s = f.subobject;
        top--;
        Vector3 dir;
        // The upward share is favoured: a physics ship draws from about -10900 to 21800, any other
        // ship from zero upwards, against an even spread for x and z.
        float y = ship->movement_type == MT_PHYSICS ? 21844.666f - rnd_Next() : rnd_Next() * 0.5f;
        dir.x = static_cast<float>(16383 - rnd_Next());
        dir.y = y;
        dir.z = static_cast<float>(16383 - rnd_Next());
        vec_FastNormalize(&dir);
        if (Object *debris = fireball_MakeDebris(ship, s, &dir, strength, DEBRIS_DEATH_FLAGS)) {
            Vector3 at;
            vec_Add(&at, &debris->pos, &model->submodel[s].offset);
            int e = fireball_Spawn(&at, FIREBALL_EXPLOSION, debris->room, false);
            if (e >= 0) {
                // At strength 34 the effect grows by 34 * 0.0625 = 2.125.
                VisEffects[e].size *= strength * 0.025f * 2.5f;
                VisEffects[e].life_left *= 2;
                Vector3 push;
                // The recoil: the ship is pushed away from the flying part, by 850 at strength 34.
                vec_Scale(&push, &dir, -strength * 25);
                physics_Push(ship, &push);
            }
        }
        // Cleared even when no debris could be made, so the part is neither counted by
        // player_BreakOffPart nor thrown again by the loop in player_ExplodeShip.
        if (s < 32) ship->rend.pm.subobj_flags &= ~(1u << s);
    }
}

// Leaves the dying and dead flags alone; setting them is up to the caller.
void player_ExplodeShip(Object *ship, float strength) {
    trace_Record("player_ExplodeShip");
    int p = PlayerOfShip(ship);
    if (p < 0) return;
    SimNet.callGameEvent(EVT_SHIP_EXPLODES, ship->handle, ship->handle, 0);
    int n = SubobjectCount(PlayerDeaths[p].dying_model);
    // The bit is tested anew for each part, since a throw also clears the bits of the children. A
    // strength of 40 reaches the parts as 34.
    for (int s = 1; s < n && s < 32; s++)
        if (ship->rend.pm.subobj_flags & (1u << s)) player_ThrowSubobject(ship, s, strength * 0.85f);
    fireball_AddBlastRing(&ship->pos, FIREBALL_BLAST_RING, 1.5f, ship->size * 3, ship->room, false);
    ship->rend.pm.subobj_flags = 0;
    GameSound.Start3dOnObject(SOUND_BUILDING_EXPLODE, ship->handle, 1.0f, 0, 0);
    viseffect_SpraySparks(80, &ship->pos, ship->room, FIREBALL_HOT_SPARK,
                          static_cast<float>(rnd_Next() % 3 + 2));
    int e = fireball_Spawn(&ship->pos, FIREBALL_LARGE_EXPLOSION, ship->room, false);
    if (e >= 0) VisEffects[e].size *= strength * 0.025f * 3;
    // The blast reads these fields from the ship, so they must be set before fireball_ApplyBlast.
    // A ship of size 5 gets a radius of 15, a damage of 45 and a force of 30.
    float r = ship->size * 3;
    ship->impact_size = r;
    ship->impact_time = 0;
    ship->impact_player_damage = 3 * r;
    ship->impact_generic_damage = 3 * r;
    ship->impact_force = 2 * r;
    fireball_ApplyBlast(ship, ship->handle, 1.0f);
    player_DropItems(ship, true, false);
    // Undone by player_ResetShip in the next life.
    if (NetworkGame()) SimNet.ghostPlayerObject(ship);
    if (ship->effect) ship->effect->flags = 0;
    player_StopSounds(p);
    // Input gathered while dying is dropped, so that it does not carry over past the explosion.
    if (p == LocalPlayer) {
        ddio_FlushKeys();
        if (Controller) Controller->Flush();
    }
}

void player_EndDeathView(int p) {
    if (!ValidSlot(p)) return;
    DeathRecord &d = PlayerDeaths[p];
    // With no duration left the next death frame goes straight to the explosion. A view still
    // pending is shown now, so the local player sees it from outside.
    d.duration = 0;
    if (d.view_pending) ShowCamera(d);
}

void player_DeathViewTimer(int, void *data) {
    // Without data the time left counts as zero, which ends the sweep.
    float t = 0;
    if (data) std::memcpy(&t, data, sizeof t);
    float next = t - FrameDuration;
    // Written as a negation so that a NaN ends the sweep too.
    if (!(next >= 0)) {
        RenderZoom = 0.726f;
        return;
    }
    float half = RenderFov / 2;
    // Half the angle runs from 85 degrees at 0.7 seconds left down to the normal half angle at
    // zero. With a RenderFov of 72 and 0.35 seconds left it is 36 + 49 / 2 = 60.5 degrees.
    RenderZoom = static_cast<float>(std::tan(((85 - half) * t * 1.4285715f + half) * 0.017444444444444446));
    // Hands itself the remaining time, so the sweep goes on step by step until the time falls
    // below zero.
    gameevent_Create(GEK_GAME, 5, 0, &next, sizeof next, player_DeathViewTimer, -1);
}

void player_Revive(int p) {
    trace_Record("player_Revive");
    if (!ValidSlot(p)) return;
    PlayerRecord &player = Players[p];
    DeathRecord &d = PlayerDeaths[p];
    Object *ship = player_Ship(p);
    bool local = p == LocalPlayer;
    if (local) {
        // The camera may already be gone, in which case the viewer is left as it is;
        // player_ResetShip makes the ship the viewer in the end.
        if (Object *camera = object_FromHandle(d.camera)) {
            object_Remove(object_Slot(camera));
            if (DeathCameraHandle == d.camera) DeathCameraHandle = OBJECT_HANDLE_NONE;
            ViewerObject = d.saved_viewer;
        }
        d.camera = OBJECT_HANDLE_NONE;
        // The mode put aside at the death; a player revived without one keeps the HUD it has.
        if (player.flags & (PF_DYING | PF_DEAD)) hud_SetMode(d.saved_hud_mode);
        hud_ClearTextItems();
    }
    // A player revived before the time was up still gets the explosion with its blast and dropped
    // goods. It must come before the resets, which make the ship whole again.
    if (ship && (player.flags & PF_DYING) && !(player.flags & PF_DEAD)) player_ExplodeShip(ship, 50.0f);
    player_StopSounds(p);
    if (!NetworkGame()) object_RemoveTransient();
    player_ResetState(p, 2);
    player_ResetShip(p, 1);
    if (local) {
        // The first step is called directly; the later ones come as timed events.
        float t = DEATH_VIEW_SWEEP;
        player_DeathViewTimer(-1, &t);
        if (!NetworkGame()) player_InvulnerableOn(p, 2.0f, false);
    }
    // Raised last, so that handlers find the ship already reset and in place.
    if (ship) {
        ScriptEventData data{};
        data.u.object.other = ship->handle;
        SimScript.raiseLevelEvent(EVT_PLAYER_RESPAWN, &data);
    }
}

void player_ResetShip(int p, int place) {
    trace_Record("player_ResetShip");
    if (!ValidSlot(p)) return;
    Object *ship = player_Ship(p);
    if (!ship) return;
    PlayerRecord &player = Players[p];
    int s = ShipOf(player);
    if (s < 0) return;
    const ShipInfo &info = Ships[s];
    bool local = p == LocalPlayer;
    ship->shields = 100;
    player.energy = 100;
    // Undoes the mass, drag, restitution and flags of the death kind.
    ship->phys = info.phys_info;
    if (!ship->effect) object_AllocEffectInfo(ship);
    if (ship->effect) {
        ship->effect->flags = EF_ROOM_BLEND_ON;
        if (ship->effect->burn_sound != 0) GameSound.EndSound(ship->effect->burn_sound);
        ship->effect->burn_sound = 0;
    }
    if (place) {
        // A network game uses the slot's own start unless the option asks for placement points;
        // with no start room the ship stays where it is.
        if (!NetworkGame() || (Netgame->flags & NF_RESPAWN_AT_PLACEMENTS))
            player_MoveToPlacement(ship);
        else if (player.start_room != -1)
            object_MoveTo(ship, &player.start_pos, player.start_room, &player.start_orient);
    }
    int model = info.model_handle, dying = info.dying_model_handle;
    // After a death the ship may still wear its dying model, which makes this test true.
    if (ship->render_type != RT_POLYOBJ || ship->rend.pm.model_num != model)
        object_SetModel(ship, model, dying);
    ship->render_type = RT_POLYOBJ;
    ship->rend.pm.model_num = static_cast<int16_t>(model);
    ship->rend.pm.dying_model_num = static_cast<int16_t>(dying);
    ship->rend.pm.texture_override = -1;
    ship->rend.pm.subobj_flags = SUBOBJ_ALL;
    ship->lighting_type = LT_VERTEX;
    object_FreeLightmaps(ship);
    // The table's own bookkeeping of large objects stays as it is.
    ship->flags = (ship->flags & OF_IN_BIG_LIST) | OF_DESTROYABLE | OF_POLYGON_MODEL;
    if (DemoState == DEMO_PLAYBACK) ship->flags |= OF_SERVER_OBJECT;
    if (NetworkGame()) ship->flags |= NetIsClient ? OF_SERVER_OBJECT : OF_DIE_WITH_NOTICE;
    float size = info.size;
    if (polymodel_Get(model)) polymodel_PageIn(model, OBJ_PLAYER, &size);
    ship->size = size;
    // The copied physics block may carry motion of its own, so the ship is brought to rest here.
    ship->phys.velocity = ship->phys.thrust = ship->phys.angular_velocity = ship->phys.torque = Vector3{};
    ship->phys.bank_angle = 0;
    if (local) {
        object_ChangeControl(ship, CT_FLYING);
        ship->movement_type = MT_PHYSICS;
    } else {
        object_ChangeControl(ship, CT_NONE);
        ship->movement_type = MT_PHYSICS;
        // Ships of other players do not fly by local controls; this flag replaces all those copied
        // from the ship table.
        ship->phys.flags = PHYS_FIXED_VELOCITY;
    }
    if (NetworkGame()) {
        SimNet.unghostPlayerObject(p);
    }
    if (local) PlayerObject = ViewerObject = ship;
    // Quad fire does not outlast the reset, whatever battery had it.
    for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
        if (BatteryState *state = weapon_BatteryState(ship, b)) state->flags &= ~BSF_QUAD;
    if (!NetworkGame() && DemoState != DEMO_PLAYBACK && !player.inventory->HasEntry(GUIDEBOT_TYPE, 0)) {
        Object *bot = object_FromHandle(GuideBotHandles[p]);
        // The entry is added only when the handle leads to an object that is no longer a robot. A
        // bot still out in the level, or no object at all, adds nothing.
        if (bot && bot->type != OBJ_ROBOT) player.inventory->AddEntry(GUIDEBOT_TYPE, 0);
    }
    hud_UpdateReticleWeapons();
}
