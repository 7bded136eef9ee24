/*
 * Fires the weapon batteries of ships and robots: it decides when a battery may shoot, makes a
 * shot for each usable gun in the current step's mask and moves on to the next step. What changes
 * per object lives in BatteryState records packed into obj->battery_state, while BatteryDef tables
 * and the model's gun lists are read. weapon_ShootCurrentBattery tests weapon_BatteryCanShoot
 * before it discharges; an animated battery begins with weapon_StartBatteryAnim, is advanced by
 * weapon_StepBatteryAnim and fires through the same weapon_DischargeBattery.
 * weapon_ReadBatteryState and weapon_WriteBatteryState convert a state from and to a fixed byte
 * layout.
 */
#include "robots/battery.h"

#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"
#include "objects/simcalls.h"
#include "objects/objinfo.h"
#include "objects/physics.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "robots/ai.h"
#include "robots/launch.h"
#include "robots/weaponflight.h"
#include "view/render.h"
#include "view/smallview.h"
#include "world/fvi.h"

namespace {
// The small view that follows a guided missile.
constexpr int SMALLVIEW_GUIDED = 19;
constexpr float GUIDED_VIEW_ZOOM = 0.726f;
constexpr int GUIDED_VIEW_LABEL = 547;
// The stream's in-between particles at most.
constexpr int MAX_STREAM_PARTICLES = 8;

uint32_t GetU32(const uint8_t *b, int at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void PutU32(uint8_t *b, int at, uint32_t v) {
    for (int k = 0; k < 4; k++)
        b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
float GetFloat(const uint8_t *b, int at) {
    uint32_t bits = GetU32(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return std::isfinite(f) ? f : 0.0f;
}
void PutFloat(uint8_t *b, int at, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(b, at, bits);
}

int StepOf(uint8_t step) {
    return step < MAX_WB_FIRING_MASKS ? step : 0;
}
// Step counts from table files; above 8 counts as 8.
int StepCount(const BatteryDef *bd) {
    return bd->num_masks > MAX_WB_FIRING_MASKS ? MAX_WB_FIRING_MASKS : bd->num_masks;
}

bool IsPlayer(const Object *obj) {
    return obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS;
}
bool IsLocalPlayer(const Object *obj) {
    return IsPlayer(obj) && obj == PlayerObject;
}
bool PermissableClient() {
    return multi_InGame() && NetIsClient && (Netgame->flags & NF_PERMISSABLE);
}

const PolyModel *ModelOf(const Object *obj) {
    if (!(obj->flags & OF_POLYGON_MODEL)) return nullptr;
    const PolyModel *pm = polymodel_Get(obj->rend.pm.model_num);
    return pm && pm->new_style ? pm : nullptr;
}

// Null when the model has no such battery; weapon_DischargeBattery then fires nothing and leaves
// the state as it was.
const ModelBattery *ModelBatteryOf(const Object *obj, int modelBattery) {
    const PolyModel *pm = ModelOf(obj);
    if (!pm || !pm->poly_wb || modelBattery < 0 || modelBattery >= pm->num_wbs) return nullptr;
    return &pm->poly_wb[modelBattery];
}

int GunCount(const ModelBattery &mb) {
    return mb.num_gps < MAX_WB_GUNPOINTS ? mb.num_gps : MAX_WB_GUNPOINTS;
}

// A gun's weapon from a table file: 200 or more, or a record not in use, fires nothing.
const WeaponDef *GunWeapon(const BatteryDef *bd, int gun) {
    int w = bd->gp_weapon_index[gun];
    return w < MAX_WEAPONS && Weapons[w].used ? &Weapons[w] : nullptr;
}

// Thrust against drag settles at max_thrust / drag: 90 over 0.5 gives 180. Weapons of neither kind
// give 0.
float ExpectedSpeed(const WeaponDef &w) {
    if (w.phys.flags & PHYS_FIXED_VELOCITY) return w.phys.velocity.z;
    if (w.phys.flags & PHYS_THRUST_DRIVEN) return w.phys.drag > 0 ? w.phys.max_thrust / w.phys.drag : 0.0f;
    return 0.0f;
}

// The parent's velocity a shot or particle takes: forward when positive, a tenth across.
void AddInheritedVelocity(Vector3 *v, const Object *owner) {
    const Vector3 &ov = owner->phys.velocity;
    float f = vec_Dot(&ov, &owner->orient.f);
    // A shooter flying backwards takes nothing from its shots' speed. One moving 50 forward and 20
    // to the right adds 50 forward and 2 to the right.
    if (f > 0) vec_ScaleAdd(v, v, &owner->orient.f, f);
    vec_ScaleAdd(v, v, &owner->orient.r, 0.1f * vec_Dot(&ov, &owner->orient.r));
    vec_ScaleAdd(v, v, &owner->orient.u, 0.1f * vec_Dot(&ov, &owner->orient.u));
}
} // namespace

// The pointer leads into the object's own block and goes stale when that block is moved, so
// callers fetch it again after firing.
BatteryState *weapon_BatteryState(Object *obj, int index) {
    if (!obj || index < 0 || index >= weapon_BatteryStateCount(obj)) return nullptr;
    return reinterpret_cast<BatteryState *>(obj->battery_state + index * BATTERY_STATE_SIZE);
}

int weapon_BatteryStateCount(const Object *obj) {
    if (!obj || !obj->battery_state) return 0;
    return static_cast<int>(mem_size(obj->battery_state)) / BATTERY_STATE_SIZE;
}

// Reads the layout that weapon_WriteBatteryState writes; the offsets of the two have to change
// together. Non-finite floats, and steps or turret directions out of range, become 0, so the steps
// can index the tables.
void weapon_ReadBatteryState(const uint8_t *b, BatteryState *s) {
    std::memset(s, 0, sizeof *s);
    s->last_fire_time = GetFloat(b, 0);
    s->firing_step = b[4] < MAX_WB_FIRING_MASKS ? b[4] : 0;
    for (int k = 0; k < 8; k++) {
        s->turret_values[k] = GetFloat(b, 8 + 4 * k);
        s->turret_spin[k] = GetFloat(b, 40 + 4 * k);
        s->turret_dirs[k] = b[72 + k] <= 2 ? b[72 + k] : 0;
    }
    s->anim_step = b[80] < MAX_WB_FIRING_MASKS ? b[80] : 0;
    s->anim_time = GetFloat(b, 84);
    for (int k = 0; k < 3; k++)
        s->values[k] = GetFloat(b, 88 + 4 * k);
    s->flags = GetU32(b, 100);
}

void weapon_WriteBatteryState(const BatteryState *s, uint8_t *b) {
    std::memset(b, 0, BATTERY_STATE_SIZE);
    PutFloat(b, 0, s->last_fire_time);
    b[4] = s->firing_step;
    for (int k = 0; k < 8; k++) {
        PutFloat(b, 8 + 4 * k, s->turret_values[k]);
        PutFloat(b, 40 + 4 * k, s->turret_spin[k]);
        b[72 + k] = s->turret_dirs[k];
    }
    b[80] = s->anim_step;
    PutFloat(b, 84, s->anim_time);
    for (int k = 0; k < 3; k++)
        PutFloat(b, 88 + 4 * k, s->values[k]);
    PutU32(b, 100, s->flags);
}

void weapon_ResetBatteryStates(Object *obj) {
    trace_Record("weapon_ResetBatteryStates");
    int count = weapon_BatteryStateCount(obj);
    for (int i = 0; i < count; i++) {
        BatteryState *s = weapon_BatteryState(obj, i);
        std::memset(s, 0, sizeof *s);
        // A last shot at -1 lets a battery with a wait under one second fire even while the clock
        // is at 0.
        s->last_fire_time = -1.0f;
        s->flags = BSF_ENABLED | BSF_RESET;
    }
}

// A player's batteries come from the ship being flown, those of other objects from their
// Object_info entry. A bad battery index, ship or id gives null.
const BatteryDef *weapon_BatteryDefOf(const Object *obj, int battery) {
    if (!obj || battery < 0 || battery >= MAX_WBS_PER_OBJ) return nullptr;
    if (IsPlayer(obj)) {
        int ship = Players[obj->id].ship;
        return ship >= 0 && ship < MAX_SHIPS ? &Ships[ship].static_wb[battery] : nullptr;
    }
    if (obj->id >= MAX_OBJECT_IDS || Object_info[obj->id].type == OBJ_TYPE_FREE) return nullptr;
    const BatteryDef *wb = Object_info[obj->id].static_wb;
    return wb ? &wb[battery] : nullptr;
}

bool weapon_BatteryCanShoot(Object *obj, const BatteryDef *bd, int battery) {
    BatteryState *s = weapon_BatteryState(obj, battery);
    if (!s || !bd) return false;
    float factor = IsPlayer(obj) ? Players[obj->id].fire_delay_scale : 1.0f;
    if (s->flags & BSF_ANIMATING) return false;
    float wait = bd->gp_fire_wait[StepOf(s->firing_step)];
    float extra = (s->flags & BSF_QUAD) ? wait * 0.25f : 0.0f;
    // A quad shot waits a quarter longer, and that part is not scaled. Last fired at 10.0 with a
    // wait of 0.4 and a factor of 0.5, the battery is ready after 10.2, or after 10.3 with quad.
    return s->last_fire_time + wait * factor + extra < GameClock;
}

void weapon_ShootCurrentBattery(Object *obj) {
    if (!obj) return;
    if (IsPlayer(obj)) {
        int slot = Players[obj->id].weapon[0].slot;
        const BatteryDef *bd = weapon_BatteryDefOf(obj, slot);
        // The slot picks definition and state, but the guns come from model battery 0.
        if (bd && weapon_BatteryCanShoot(obj, bd, slot)) weapon_DischargeBattery(obj, bd, 0, slot, 1.0f);
        return;
    }
    if (!obj->ai) return;
    int battery = ai_FireBattery(obj);
    const BatteryDef *bd = weapon_BatteryDefOf(obj, battery);
    if (bd && weapon_BatteryCanShoot(obj, bd, battery)) weapon_DischargeBatteryPlain(obj, bd, battery);
}

void weapon_StartBatteryAnim(Object *obj, const BatteryDef *bd, int battery) {
    BatteryState *s = weapon_BatteryState(obj, battery);
    if (!s || !bd) return;
    int step = StepOf(s->firing_step);
    // The animation keeps its own step, because the discharge in the middle of it moves
    // firing_step on to the next.
    s->anim_step = static_cast<uint8_t>(step);
    s->flags |= BSF_ANIMATING;
    s->flags &= ~BSF_ANIM_FIRED;
    s->anim_time = bd->anim_start_frame[step];
    // With no lead-in the shot leaves in this call; BSF_ANIM_FIRED then keeps
    // weapon_StepBatteryAnim from firing it again.
    if (bd->anim_start_frame[step] == bd->anim_fire_frame[step]) {
        weapon_DischargeBatteryPlain(obj, bd, battery);
        s = weapon_BatteryState(obj, battery);
        if (s) s->flags |= BSF_ANIM_FIRED;
    }
}

void weapon_StepBatteryAnim(Object *obj, const BatteryDef *bd, int battery) {
    BatteryState *s = weapon_BatteryState(obj, battery);
    if (!s || !bd || !(s->flags & BSF_ANIMATING)) return;
    int step = StepOf(s->anim_step);
    float start = bd->anim_start_frame[step], fire = bd->anim_fire_frame[step],
          end = bd->anim_end_frame[step];
    // Frames 10 to 25 in 0.5 seconds advance 3 animation frames in a 0.1 second game frame.
    float duration = bd->anim_time[step];
    // A duration of 0 (the page default) plays the whole animation in this frame.
    if (duration > 0 && std::isfinite(duration))
        s->anim_time += (end - start) / duration * FrameDuration;
    else
        s->anim_time = end;
    if (!std::isfinite(s->anim_time)) s->anim_time = end;
    // Fires in the first call that reaches the fire frame, even if the time jumps over it. A fire
    // frame past the end is not fired here, so the animation just plays out.
    if (!(s->flags & BSF_ANIM_FIRED) && s->anim_time >= fire && fire <= end) {
        s->flags |= BSF_ANIM_FIRED;
        weapon_DischargeBatteryPlain(obj, bd, battery);
        s = weapon_BatteryState(obj, battery);
        if (!s) return;
    }
    if (s->anim_time >= end) {
        s->anim_time = 0;
        s->flags &= ~(BSF_ANIMATING | BSF_ANIM_FIRED);
    }
}

void weapon_DischargeBatteryPlain(Object *obj, const BatteryDef *bd, int battery) {
    weapon_DischargeBattery(obj, bd, battery, battery, 1.0f);
}

// Fires one step of a battery: modelBattery selects the guns on the model, battery the state
// record. The shots come first, since sound, guided and remote weapons and the echo depend on how
// many were made. Without a state or guns nothing happens.
void weapon_DischargeBattery(Object *obj, const BatteryDef *bd, int modelBattery, int battery,
                             float damageScale) {
    if (!obj || !bd || battery < 0 || battery >= MAX_WBS_PER_OBJ) return;
    BatteryState *s = weapon_BatteryState(obj, battery);
    const ModelBattery *mb = ModelBatteryOf(obj, modelBattery);
    if (!s || !mb) return;
    // Kept apart from the state because firing_step moves on below, while the sound and the fire
    // record need the step that was fired.
    const int step = StepOf(s->firing_step);
    const int mask = (s->flags & BSF_QUAD) ? bd->gp_quad_fire_mask : bd->gp_fire_masks[step];
    const bool player = IsPlayer(obj);
    const bool local = IsLocalPlayer(obj);
    const bool permissable = PermissableClient();

    int made = 0, lastShot = -1, lastWeapon = -1;
    bool survives = false;
    Vector3 sum{0, 0, 0};
    for (int g = 0; g < GunCount(*mb); g++) {
        if (!(mask & (1 << g))) continue;
        const WeaponDef *w = GunWeapon(bd, g);
        if (!w) continue;
        int weapon = static_cast<int>(w - Weapons);
        int shot = weapon_ShootFromGunPoint(obj, weapon, mb->gp_index[g], (bd->flags & WBF_FIRE_FORWARD) != 0,
                                            (bd->flags & WBF_AIM_DIRECTION) != 0);
        if (shot < 0) continue;
        // Recoil pushes once at most, decided by the first shot made: if that weapon has none,
        // later guns add none.
        if (local && made == 0 && w->recoil_force > 0) {
            Vector3 force;
            vec_Scale(&force, &obj->orient.f, -w->recoil_force);
            physics_Push(obj, &force);
        }
        Object &o = Objects[shot];
        vec_Add(&sum, &sum, &o.pos);
        weapon_SetDamageScale(&o, damageScale);
        if (permissable) o.flags |= OF_LAG_STEP;
        if (w->flags & WF_SURVIVES_RESPAWN) survives = true;
        made++;
        lastShot = shot;
        lastWeapon = weapon;
    }
    // The shots' own set-up may have moved the state's block: look it up again.
    s = weapon_BatteryState(obj, battery);
    if (!s) return;

    const int sound = bd->fm_fire_sound_index[step];
    if (made > 0) {
        Vector3 at;
        vec_Scale(&at, &sum, 1.0f / static_cast<float>(made));
        int objectNumber = object_Slot(obj);
        if (multi_IsServer() && obj->control_type == CT_AI) SimNet.sendBatteryFire(sound, objectNumber);
        if (DemoState == DEMO_RECORDING) SimDemo.put3dSound(sound, objectNumber, 4, 0.5f);
        // The viewer's own shots sound where they were fired: the front end does not place them again.
        SoundPosition place{&at, &obj->orient, nullptr, obj->room};
        GameSound.Start3dAtPosition(sound, 4, &place, 1.0f,
                                    obj == ViewerObject ? static_cast<int>(SIF_FIXED) : 0, 0);
        if (player) {
            float reach = sound >= 0 && sound < MAX_SOUNDS ? Sounds[sound].max_distance : 0.0f;
            AiNoiseRecord noise{1, reach, 1.0f, 0.0f};
            ai_DeliverEvent(obj, AIE_NOISE, &noise);
        }
    }

    if (player && made > 0) {
        PlayerRecord &p = Players[obj->id];
        // When several guns fired, just the last shot becomes the guided or remote weapon.
        Object &shot = Objects[lastShot];
        if (bd->flags & WBF_GUIDED) {
            // A player has one guided weapon at a time, so the earlier one is let go before its
            // pointer is overwritten. The remote weapon below follows the same rule, but the
            // earlier one is detonated.
            if (p.guided_weapon) weapon_LetGoGuided(obj->id);
            p.guided_weapon = &shot;
            shot.phys.flags |= PHYS_GUIDED | PHYS_HOMING;
            if (local && !GuidedViewOff)
                smallview_Create(MissileView == -1 ? 0 : MissileView, shot.handle, SMALLVIEW_GUIDED, 0,
                                 GUIDED_VIEW_ZOOM, -1, loc_StringById(GUIDED_VIEW_LABEL));
        }
        if (bd->flags & WBF_REMOTE) {
            if (p.remote_weapon) weapon_DetonateRemote(obj->id);
            p.remote_weapon = &shot;
        }
    }

    if (local && multi_InGame() && !(Netgame->flags & NF_PERMISSABLE) && !(bd->flags & WBF_CONTINUOUS))
        SimNet.storeFireRecord(obj->id, battery, step, survives, damageScale);

    // On a permissable client the local player's wait and step are left alone here. In other cases
    // they advance even if no gun fired, so an empty step cannot hold up the cycle.
    if (!(local && permissable)) {
        s->last_fire_time = GameClock;
        if (player && made > 0) Players[obj->id].last_fire_time = GameClock;
        int count = StepCount(bd);
        // A random value of 16384 with 3 steps gives 1.5, cut to step 1. In sequence, the step
        // after the last wraps to 0, and a battery with no steps stays at 0.
        int next = (bd->flags & WBF_RANDOM_STEP) ? static_cast<int>(rnd_Next() / 32768.0f * count) : step + 1;
        if (next >= count) next = 0;
        s->firing_step = static_cast<uint8_t>(next);
    }

    if (obj->ai) {
        // A robot aims for the step that comes next: the first gun in its mask sets the speed,
        // which is 0 if that gun has no weapon.
        int newMask = bd->gp_fire_masks[StepOf(s->firing_step)];
        float speed = 0;
        for (int g = 0; g < MAX_WB_GUNPOINTS; g++) {
            if (!(newMask & (1 << g))) continue;
            if (const WeaponDef *w = GunWeapon(bd, g)) speed = ExpectedSpeed(*w);
            break;
        }
        ai_SetLeadWeaponSpeed(obj, speed);
    }

    // A client stops here, so the echo below is made by the server or outside multiplayer.
    if (multi_InGame() && NetIsClient) return;

    // Slots 7 and 9 have no echo. The bot fires the last weapon made, from its gun point 0.
    if (player && made > 0 && battery < NUM_PRIMARY_SLOTS && battery != 7 && battery != 9) {
        Object *bot = object_FromHandle(GuideBotHandles[obj->id]);
        if (bot && bot->type == OBJ_ROBOT && (ai_Flags(bot) & AIF_GUIDEBOT_ECHO))
            weapon_ShootFromGunPoint(bot, lastWeapon, 0, true, false);
    }
}

// Finds a gun's position and direction in the world, with the model posed as the object stands
// now. False means the model has no such gun and the object's own position and forward vector were
// used. Either output may be null.
bool weapon_GunPointWorld(Vector3 *pos, Vector3 *normal, Object *obj, int gun) {
    const PolyModel *cpm = ModelOf(obj);
    if (!cpm || !cpm->gun_slots || gun < 0 || gun >= cpm->n_guns || cpm->gun_slots[gun].parent < 0 ||
        cpm->gun_slots[gun].parent >= cpm->subobject_count) {
        if (pos) *pos = obj->pos;
        if (normal) *normal = obj->orient.f;
        return false;
    }
    PolyModel *pm = const_cast<PolyModel *>(cpm);
    float values[MAX_SUBOBJECTS] = {};
    polymodel_ObjectKeyValues(obj, values);
    const ModelGunPoint &gp = pm->gun_slots[gun];
    // Posing fills in angs and mod_pos of the chain in the model itself, not in the object, so the
    // walk has to read them before another pose replaces them.
    polymodel_PoseChain(pm, values, gp.parent);
    Vector3 p = gp.pnt, d = gp.norm;
    // Climbs from the gun's part to the root, taking the point from each part's frame into its
    // parent's; the depth limit ends a chain that loops.
    for (int s = gp.parent, depth = 0; s >= 0 && s < pm->subobject_count && depth <= MAX_SUBOBJ_DEPTH;
         s = pm->submodel[s].parent, depth++) {
        const PolySubobject &sub = pm->submodel[s];
        Matrix3 R;
        mat_FromAngles(&R, sub.angs.p, sub.angs.h, sub.angs.b);
        Vector3 q;
        vec_RotateTransposed(&q, &p, &R);
        vec_Add(&q, &q, &sub.offset);
        vec_Add(&p, &q, &sub.mod_pos);
        vec_RotateTransposed(&d, &d, &R);
    }
    Vector3 w;
    vec_RotateTransposed(&w, &p, &obj->orient);
    if (pos) vec_Add(pos, &w, &obj->pos);
    if (normal) vec_RotateTransposed(normal, &d, &obj->orient);
    return true;
}

// Shows the guns of the current step as streams of particles, without making shots or advancing
// the step. A gun gets one particle that flies the whole way and, unless the shooter is the
// viewer, some more spread over this frame's flight.
void weapon_BatteryGunEffects(Object *obj, const BatteryDef *bd, int battery) {
    BatteryState *s = weapon_BatteryState(obj, battery);
    const ModelBattery *mb = ModelBatteryOf(obj, 0);
    if (!s || !bd || !mb) return;
    const int mask = bd->gp_fire_masks[StepOf(s->firing_step)];
    for (int g = 0; g < GunCount(*mb); g++) {
        if (!(mask & (1 << g))) continue;
        const WeaponDef *w = GunWeapon(bd, g);
        if (!w) continue;
        Vector3 pos, normal;
        weapon_GunPointWorld(&pos, &normal, obj, mb->gp_index[g]);
        int first = viseffect_New(1, VIS_CLIP_PARTICLE, obj->room, &pos);
        // No room for the stream this frame.
        if (first < 0) return;
        VisEffect &v = VisEffects[first];
        vec_Scale(&v.velocity, &normal, w->phys.velocity.z);
        if (w->phys.flags & PHYS_INHERITS_VELOCITY) AddInheritedVelocity(&v.velocity, obj);
        v.custom_handle = static_cast<int16_t>(w->fire_image_handle);
        v.mass = w->phys.mass;
        v.drag = w->phys.drag;
        v.phys_flags = w->phys.flags;
        v.size = w->size;
        v.lifetime = v.life_left = w->life_time;
        v.movement = VMT_PHYSICS;

        float speed = vec_FastMagnitude(&v.velocity);
        Vector3 end;
        vec_ScaleAdd(&end, &pos, &v.velocity, w->life_time);
        CastQuery q{};
        q.start = &pos;
        q.end = &end;
        q.start_room = obj->room;
        q.this_object = static_cast<int16_t>(object_Slot(obj));
        q.flags = CQ_OBJECTS | CQ_ONLY_LIGHTMAPPED;
        CastResult hit;
        float ratio = 1.0f;
        if (fvi_Cast(&q, &hit) != HIT_NONE && speed > 0) {
            // Ends the particle at what the ray hits: at speed 100 with a life of 2, a hit at 50
            // gives a life of 0.5 and a ratio of 0.25.
            v.lifetime = v.life_left = vec_FastDistance(&pos, &hit.hit_point) / speed;
            ratio = w->life_time > 0 ? v.lifetime / w->life_time : 1.0f;
        }
        if (obj == ViewerObject) continue;
        // Speed 100 in a frame of 0.031 seconds gives 6.2, so 6 particles; the limit of 8 holds
        // for faster streams or longer frames.
        float n = std::floor(2.0f * speed * FrameDuration);
        int count = n > MAX_STREAM_PARTICLES ? MAX_STREAM_PARTICLES : (n > 0 ? static_cast<int>(n) : 0);
        const VisEffect firstCopy = v;
        for (int j = 1; j <= count; j++) {
            float part = FrameDuration * static_cast<float>(j) / static_cast<float>(count);
            Vector3 at;
            vec_ScaleAdd(&at, &firstCopy.pos, &firstCopy.velocity, part);
            int e = viseffect_New(1, VIS_CLIP_PARTICLE, obj->room, &at);
            if (e < 0) continue;
            VisEffect &p = VisEffects[e];
            p.custom_handle = firstCopy.custom_handle;
            p.velocity = firstCopy.velocity;
            p.mass = firstCopy.mass;
            p.drag = firstCopy.drag;
            p.phys_flags = firstCopy.phys_flags;
            p.size = firstCopy.size;
            p.lifetime = w->life_time;
            p.movement = VMT_PHYSICS;
            p.life_left = 0.5f * ratio;
            p.creation_time = firstCopy.creation_time - part * ratio;
            // A hit right at the gun makes the ratio 0, which leaves no life, so the particle is
            // taken out again.
            if (!(p.life_left > 0)) viseffect_Remove(e);
        }
    }
}

// Has to hold before battery and step of a record are used as table indexes; negative values fail
// too.
bool weapon_FireRecordValid(const FireRecord &record) {
    return record.battery >= 0 && record.battery < MAX_WBS_PER_OBJ && record.step >= 0 &&
           record.step < MAX_WB_FIRING_MASKS;
}
