/*
 * Works out the light an object throws in the current frame, and also manages the per-face
 * lightmap records and the cloaking state of objects. object_CastLight picks a path by object
 * type: fireballs and players have rules of their own, while robots, powerups, clutter, buildings
 * and weapons are driven by a LightInfo record. These paths end in Cast, which hands position,
 * radius and colour to object_LightSink. Lightmap records belong to the object from
 * object_AllocLightmaps until object_FreeLightmaps, and has_lightmaps tells whether there is
 * anything to free. Cloaking writes flags and timers into the effect record and, for players, may
 * add a sound and a message.
 */
#include "objects/object_lighting.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/gamestate.h"
#include "view/hud.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/procedural.h"
#include "objects/fireball.h"
#include "objects/lightmapface.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "robots/weapon.h"
#include "view/postrender.h"
#include "world/fvi.h"
#include "world/lighting.h"
#include "world/lightmapinfo.h"
#include "world/room.h"

ObjectLightSink object_LightSink = object_LightToWorld;

namespace {
constexpr int STRING_CLOAK_ON = 642;
constexpr int STRING_CLOAK_OFF = 634;
constexpr float HEADLIGHT_REACH = 300.0f;
// After four hours of play a headlight on a flagged texture marks it for the procedural code.
constexpr float HEADLIGHT_MARK_TIME = 14400.0f;
constexpr uint32_t HEADLIGHT_MARK_TEXTURE_FLAGS = 0x3000000;
constexpr float ORBIT_LIGHT_RADIUS = 25.0f;

// Looked up by name once; -2 not yet.
int CloakOnSound = -2, CloakOffSound = -2;
int YellowFlare = -2, GreenFlare = -2;

// Whatever the lookup returns is cached, a failure included, so callers test for at least 0 before
// playing the sound.
int SoundNamed(int *cache, const char *name) {
    if (*cache == -2) *cache = sound_LookupSound(name);
    return *cache;
}
bool DynamicLighting() {
    return RenderDetail.dynamicLighting != 0;
}
bool IsFlare(int id);
// A weapon's light switch: the byte after the first-frame byte of its control record, 0 while the light
// is on (the set-up leaves it so).
constexpr int WEAPON_LIGHT_WORD = 22;
constexpr uint32_t WEAPON_LIGHT_OFF = 0xFF00;
bool WeaponLightOn(const Object *obj) {
    return (obj->ctl.weapon.data[WEAPON_LIGHT_WORD] & WEAPON_LIGHT_OFF) == 0;
}
// The cached index of a weapon, looked up again when the table no longer has it there.
int WeaponNamed(int *cache, const char *name) {
    // The range tests must come first, since they guard the table access. The name comparison
    // catches a slot that has since been given to another weapon.
    if (*cache < 0 || *cache >= MAX_WEAPONS || !Weapons[*cache].used ||
        strcasecmp(Weapons[*cache].name, name) != 0)
        *cache = weapon_IndexOfName(name);
    return *cache;
}
// A float from a table file as a whole number; out of range reads as 0.
int WholeOf(float v) {
    // NaN fails the comparison and so also gives 0. The fraction is cut towards zero: 7.9 gives 7
    // and -7.9 gives -7.
    return std::fabs(v) < 1e9f ? static_cast<int>(v) : 0;
}

bool IsFlare(int id) {
    // A negative id is turned away first so that it can't match a negative index left by a failed
    // lookup.
    return id >= 0 &&
           (id == WeaponNamed(&YellowFlare, "Yellow flare") || id == WeaponNamed(&GreenFlare, "GreenFlare"));
}

void Cast(const Vector3 *pos, int place, float radius, float red, float green, float blue, const Vector3 *dir,
          float cone) {
    // A null sink drops the light, so callers needn't test for one.
    if (object_LightSink) object_LightSink(pos, place, radius, red, green, blue, dir, cone);
}

// Either casts a cone from the object itself or, with fastHeadlight, follows the beam and puts one
// small round light where it ends.
void Headlight(Object *obj) {
    if (!RenderDetail.fastHeadlight) {
        Cast(&obj->pos, obj->room, 150, 1, 1, 1, &obj->orient.f, 0.75f);
        return;
    }
    Vector3 end;
    vec_ScaleAdd(&end, &obj->pos, &obj->orient.f, HEADLIGHT_REACH);
    CastQuery q = fvi_Query(&obj->pos, &end, obj->room, 0, object_Slot(obj), nullptr, CQ_OBJECTS);
    CastResult hit{};
    // Preset to a miss at full reach, so the light has a place and a room even if the cast fills
    // in neither.
    hit.hit_point = end;
    hit.end_room = obj->room;
    int type = fvi_Cast(&q, &hit);
    Vector3 at;
    // Pulled back a quarter unit along the beam, so that the light sits in front of the surface it
    // hit and not in it.
    vec_ScaleAdd(&at, &hit.hit_point, &obj->orient.f, -0.25f);
    Cast(&at, hit.end_room, 20, 1, 1, 1, nullptr, 0);
    // Only a wall hit names a room face whose texture can be marked; the light itself has already
    // been cast by now.
    if (hit.end_room < 0 || !(GameClock > HEADLIGHT_MARK_TIME) || type != HIT_WALL) return;
    int room = hit.hit_room[0], face = hit.hit_face[0];
    if (room < 0 || room > highest_room || !Rooms[room].used || face < 0 || face >= Rooms[room].face_count)
        return;
    int texture = Rooms[room].faces[face].texture;
    // The texture's next water update stamps the eye where the light falls.
    if (texture >= 0 && texture < MAX_TEXTURES &&
        (GameTextures[texture].flags & HEADLIGHT_MARK_TEXTURE_FLAGS) && GameTextures[texture].procedural)
        GameTextures[texture].procedural->eye_request = true;
}

// The headlight works whatever the dynamic lighting setting and ignores sign. The player's glow
// and the orbiting lights need the setting, and sign is applied to their colours.
void PlayerLights(Object *obj, float sign) {
    if (obj->id >= MAX_PLAYERS) return;
    const PlayerRecord &player = Players[obj->id];
    if (player.flags & PF_HEADLIGHT) Headlight(obj);
    if (player.light_distance > 0.5f && DynamicLighting() &&
        object_LightVisible(&obj->pos, player.light_distance, nullptr))
        Cast(&obj->pos, obj->room, player.light_distance, player.light_red * sign, player.light_green * sign,
             player.light_blue * sign, nullptr, 0);
    if (!DynamicLighting()) return;
    // Capped because the count comes from the player record and i indexes the orbit colours.
    int count = player.orbit_count > PLAYER_ORBIT_LIGHTS ? PLAYER_ORBIT_LIGHTS : player.orbit_count;
    for (int i = 0; i < count; i++) {
        Vector3 p;
        player_OrbitPosition(&p, obj->id, i);
        // The lights circle together: one out of view means the rest are too.
        if (!object_LightVisible(&p, ORBIT_LIGHT_RADIUS, nullptr)) return;
        Cast(&p, obj->room, ORBIT_LIGHT_RADIUS, player.orbit_red[i] * sign, player.orbit_green[i] * sign,
             player.orbit_blue[i] * sign, nullptr, 0);
    }
}

void FireballLight(Object *obj, float sign) {
    if (!DynamicLighting() || !(obj->flags & OF_USES_LIFETIME)) return;
    if (obj->id >= NUM_FIREBALLS || Fireballs[obj->id].type != 0) return;
    // Guards the division below against a lifetime of zero.
    if (!(obj->lifetime > 0)) return;
    float b = (obj->lifetime - obj->life_left) / obj->lifetime;
    // Folds the elapsed share of life into a rise and a fall, peaking at half life. At a quarter
    // of its life b goes from 0.25 to 0.5, a radius of 20; at half it is 1, a radius of 40; at
    // three quarters it is back to 0.5.
    b = b > 0.5f ? 1 - (b - 0.5f) * 2 : b * 2;
    if (b > 0.05f) Cast(&obj->pos, obj->room, b * 40, 1 * sign, 0.5f * sign, 0, nullptr, 0);
}

// x of a pulse: 0..1 and back over two periods.
float PulsePhase(float period) {
    double p = period;
    // Whole there-and-back cycles are taken off first. With a period of 2 and the clock at 7, n is
    // 1 and x is (7 - 4) / 2 = 1.5, which folds back to 0.5. The period is a divisor, so callers
    // must make sure it is above zero.
    double n = std::trunc(GameClock / (2 * p));
    double x = (GameClock - 2 * p * n) / p;
    if (x > 1) x = 2 - x;
    return static_cast<float>(x);
}

// Turns a light record into at most one cast. The flags combine, each step adjusting the distance,
// scale or colours left by the one before, and several steps can drop the light for this frame by
// returning.
void DescribedLight(Object *obj, const LightInfo &L, float sign) {
    float d = L.light_distance;
    // Scaled before the visibility test, so that the sphere tested is as large as the lengthened
    // light.
    if (KatmaiPresent) d *= 1.5f;
    if (!(d > 0)) return;
    if (!object_LightVisible(&obj->pos, d, obj)) return;
    float k = 1.0f;
    float red = L.red_light1, green = L.green_light1, blue = L.blue_light1;
    const Vector3 *dir = (L.flags & LF_DIRECTIONAL) ? &obj->orient.f : nullptr;
    float p = L.time_interval;
    if (L.flags & LF_JITTER) {
        // flicker_distance has two uses: the jitter range here and the lowest scale of a pulse
        // further down. A whole part of zero would divide by zero in the remainder, so such a
        // light isn't cast.
        int c = WholeOf(L.flicker_distance);
        if (c == 0) return;
        int draw = rnd_Next();
        // A negative range draws the same way the positive one does.
        int m = draw % c;
        // Centres the draw around zero: with a range of 10, remainders 0 to 9 change the distance
        // by -5 to +4.
        d += static_cast<float>(m - c / 2);
        if (d < 0) return;
    }
    if ((L.flags & LF_PULSE) && p > 0) {
        float x = PulsePhase(p);
        // The scale swings between flicker_distance and 1. With 0.4 it is 0.4 at x = 0, 0.7 at x =
        // 0.5 and 1 at x = 1. It multiplies the radius, not the colours.
        k = x * (1 - L.flicker_distance) + L.flicker_distance;
    }
    if ((L.flags & LF_COLOR_PULSE) && p > 0) {
        // Uses the same clock and period as the size pulse, so a light with both flags changes
        // size and colour in step. The first colour shows at x = 0, the second at x = 1.
        float x = PulsePhase(p);
        red = L.red_light1 * (1 - x) + L.red_light2 * x;
        green = L.green_light1 * (1 - x) + L.green_light2 * x;
        blue = L.blue_light1 * (1 - x) + L.blue_light2 * x;
    }
    // A negative flicker_distance can take the scale below zero; the radius must not follow it.
    if (k < 0) k = 0;
    // An odd draw leaves the light out for this call.
    if ((L.flags & LF_FLICKER) && (rnd_Next() & 1)) return;
    // A pattern without a period has no eighths to choose from, like pulses without one: no effect.
    if ((L.flags & LF_PATTERN) && p > 0 && std::isfinite(p)) {
        // Finds which eighth of the period the clock is in, and the bit of that number in timebits
        // decides whether the light shows. With a period of 4 and the clock at 9, two periods are
        // gone, 1 is left, and 1 / 0.5 picks bit 2. The mask with 31 keeps the shift within the
        // 32-bit word.
        double c = std::trunc(GameClock / p);
        double i = std::trunc((GameClock - c * p) / (p * 0.125));
        int bit = std::isfinite(i) && std::fabs(i) < 1e9 ? static_cast<int>(static_cast<int64_t>(i) & 31) : 0;
        if (!(static_cast<uint32_t>(L.timebits) & (1u << bit))) return;
    }
    Cast(&obj->pos, obj->room, d * k, red * sign, green * sign, blue * sign, dir, L.directional_dot);
}
} // namespace

void object_WeaponLightOff(Object *weapon) {
    // Sets only the switch byte and keeps the first-frame byte below it: 0x0003 becomes 0xFF03.
    if (weapon && weapon->type == OBJ_WEAPON) weapon->ctl.weapon.data[WEAPON_LIGHT_WORD] |= WEAPON_LIGHT_OFF;
}

void object_LightToWorld(const Vector3 *pos, int place, float radius, float red, float green, float blue,
                         const Vector3 *direction, float cone) {
    // Must come before the top-bit test: -1 has all bits set and would otherwise pass for terrain
    // cell 0x7FFFFFFF.
    if (place == -1) return;
    // The top bit only marks terrain and is stripped to get the cell: 0x80000005 means cell 5.
    if (place & 0x80000000)
        lighting_LightTerrainCells(pos, place & 0x7FFFFFFF, radius, red, green, blue, direction, cone);
    else
        lighting_LightRoomFaces(pos, place, radius, red, green, blue, direction, cone);
}

bool object_LightVisible(const Vector3 *point, float radius, const Object *obj) {
    // A drawn object skips the sphere test. PlayerLights passes no object, so its lights are
    // judged by their spheres alone.
    if (obj && (obj->flags & OF_DRAWN)) return true;
    return render_SphereVisible(point, radius, nullptr) != 0;
}

// Without a light of its own, the object gets a pointer into the shared definition table, and a
// write through it changes every object using that definition. Call object_CopyCustomLight before
// altering one object's light.
LightInfo *object_GetLightInfo(Object *obj) {
    if (!obj) return nullptr;
    if (obj->light) return obj->light;
    switch (obj->type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
        return obj->id < MAX_OBJECT_IDS ? &Object_info[obj->id].lighting_info : nullptr;
    case OBJ_WEAPON:
        return obj->id < MAX_WEAPONS ? &Weapons[obj->id].light : nullptr;
    default:
        return nullptr;
    }
}

void object_CopyCustomLight(Object *obj) {
    if (!obj || obj->light) return;
    // Fetched before obj->light is set, because afterwards object_GetLightInfo would return the
    // new, still unfilled block. If the allocation fails, the object simply goes on using its
    // definition.
    const LightInfo *def = object_GetLightInfo(obj);
    obj->light = static_cast<LightInfo *>(mem_malloc(sizeof(LightInfo)));
    if (!obj->light) return;
    if (def)
        *obj->light = *def;
    else
        *obj->light = LightInfo{};
}

void object_CastLight(Object *obj) {
    if (!obj || (obj->flags & OF_DEAD) || obj->render_type == RT_NONE) return;
    // A negative light sends its colours out negated; the radius keeps its sign.
    float sign = obj->effect && (obj->effect->flags & EF_NEGATIVE_LIGHT) ? -1.0f : 1.0f;
    switch (obj->type) {
    case OBJ_FIREBALL:
        FireballLight(obj, sign);
        return;
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING: {
        // Clutter and buildings cast their light even with dynamic lighting off; robots and
        // powerups don't.
        if (!DynamicLighting() && (obj->type == OBJ_ROBOT || obj->type == OBJ_POWERUP)) return;
        if (const LightInfo *L = object_GetLightInfo(obj)) DescribedLight(obj, *L, sign);
        return;
    }
    case OBJ_PLAYER:
        PlayerLights(obj, sign);
        return;
    case OBJ_WEAPON: {
        // Flares are the one kind of weapon that still gives light with dynamic lighting off.
        if (!DynamicLighting() && !IsFlare(obj->id)) return;
        if (!WeaponLightOn(obj)) return;
        if (const LightInfo *L = object_GetLightInfo(obj)) DescribedLight(obj, *L, sign);
        return;
    }
    default:
        return;
    }
}

// Works in two passes: the first makes one record array per subobject and adds up the vertices,
// the second shares out a single float block among all the faces. Lightmaps the object already has
// are freed first, so a repeated call doesn't leak them.
void object_AllocLightmaps(Object *obj) {
    if (!obj || obj->render_type != RT_POLYOBJ) return;
    if (obj->has_lightmaps) object_FreeLightmaps(obj);
    PolyModel *model = polymodel_Get(obj->rend.pm.model_num);
    if (!model || !model->submodel) return;
    int count = model->subobject_count;
    if (count < 0) count = 0;
    if (count > MAX_SUBOBJECTS) count = MAX_SUBOBJECTS;
    // Set before any allocation, so that object_FreeLightmaps also cleans up when only some of
    // them succeed.
    obj->has_lightmaps = 1;
    obj->lm_subobj_count = static_cast<uint8_t>(count);
    // Counts come from the model, never from a file; the block's size is reckoned in size_t.
    size_t total = 0;
    for (int s = 0; s < count; s++) {
        obj->lm_face_count[s] = 0;
        obj->lm_faces[s] = nullptr;
        const PolySubobject &sub = model->submodel[s];
        if (polymodel_SubobjSkipped(model, s) || sub.num_faces <= 0) continue;
        auto *faces =
            static_cast<ObjectLightmapFace *>(mem_malloc(sizeof(ObjectLightmapFace) * sub.num_faces));
        if (!faces) continue;
        for (int f = 0; f < sub.num_faces; f++) {
            faces[f] = ObjectLightmapFace{};
            faces[f].lmi_handle = LIGHTMAP_INFO_NONE;
            int n = sub.faces[f].nverts;
            faces[f].vertex_count = static_cast<uint8_t>(n > 0 ? n : 0);
            // Adds the stored 8-bit count and not n, so the block's size agrees with the steps
            // taken when it is shared out.
            total += faces[f].vertex_count;
        }
        obj->lm_face_count[s] = static_cast<uint16_t>(sub.num_faces);
        obj->lm_faces[s] = faces;
    }
    if (total == 0) return;
    auto *block = static_cast<float *>(mem_malloc(total * 2 * sizeof(float)));
    if (!block) return;
    // Faces the level gives no coordinates keep zeros, never what the heap held.
    std::memset(block, 0, total * 2 * sizeof(float));
    float *next = block;
    for (int s = 0; s < count; s++) {
        auto *faces = static_cast<ObjectLightmapFace *>(obj->lm_faces[s]);
        for (int f = 0; faces && f < obj->lm_face_count[s]; f++) {
            // Each face gets its u run followed by its v run. Faces of 4 and 3 vertices need 14
            // floats: the first has u at 0 and v at 4, the second u at 8 and v at 11.
            faces[f].u2 = next;
            next += faces[f].vertex_count;
            faces[f].v2 = next;
            next += faces[f].vertex_count;
        }
    }
}

void object_FreeLightmaps(Object *obj) {
    if (!obj || obj->has_lightmaps != 1) return;
    obj->has_lightmaps = 0;
    // The shared block begins at the u values of the first face that has any.
    float *block = nullptr;
    // Must run before the arrays are freed, since the records hold the only pointers to the block.
    for (int s = 0; s < MAX_SUBOBJECTS && !block; s++)
        if (obj->lm_faces[s] && obj->lm_face_count[s] > 0)
            block = static_cast<ObjectLightmapFace *>(obj->lm_faces[s])[0].u2;
    mem_free(block);
    // Every array goes, whatever count it was left with.
    for (int s = 0; s < MAX_SUBOBJECTS; s++) {
        auto *faces = static_cast<ObjectLightmapFace *>(obj->lm_faces[s]);
        for (int f = 0; faces && f < obj->lm_face_count[s]; f++) {
            // Each face's lightmap handle is given back before its record goes, but only while the
            // lightmap table exists.
            if (faces[f].lmi_handle != LIGHTMAP_INFO_NONE && LightmapInfos)
                lightmapinfo_Release(faces[f].lmi_handle);
            faces[f].lmi_handle = LIGHTMAP_INFO_NONE;
            faces[f].vertex_count = 0;
            faces[f].u2 = faces[f].v2 = nullptr;
        }
        mem_free(faces);
        obj->lm_faces[s] = nullptr;
        obj->lm_face_count[s] = 0;
    }
    obj->lm_subobj_count = 0;
}

// Starts the fade-in and leaves EF_CLOAKED alone. A silent call returns before EF_CLOAK_ANNOUNCED
// is set, the flag object_CloakOff requires before it plays its sound or shows its message.
void object_CloakOn(Object *obj, float time, float fadeTime, bool silent) {
    if (!obj || !obj->effect) return;
    EffectInfo &e = *obj->effect;
    e.cloak_time = time;
    e.flags |= EF_CLOAK_FADING_IN;
    e.cloak_fade_left = e.cloak_fade_time = fadeTime;
    if (obj->type != OBJ_PLAYER || silent) return;
    int sound = SoundNamed(&CloakOnSound, "Cloak on");
    if (sound >= 0) GameSound.Start3dOnObjectWithPriority(sound, 4, obj->handle, 0.5f, 0, 0);
    if (obj->id == LocalPlayer) hud_AddMessage("%s", loc_StringById(STRING_CLOAK_ON));
    e.flags |= EF_CLOAK_ANNOUNCED;
}

void object_CloakOff(Object *obj) {
    if (!obj || !obj->effect) return;
    EffectInfo &e = *obj->effect;
    // The cloaked state ends at once and the fade-out begins, lasting as long as the fade time
    // given to object_CloakOn.
    e.flags = (e.flags & ~EF_CLOAKED) | EF_CLOAK_FADING_OUT;
    e.cloak_fade_left = e.cloak_fade_time;
    e.cloak_time = 0;
    if (obj->type != OBJ_PLAYER || !(e.flags & EF_CLOAK_ANNOUNCED)) return;
    int sound = SoundNamed(&CloakOffSound, "Cloak off");
    if (sound >= 0) GameSound.Start3dOnObjectWithPriority(sound, 4, obj->handle, 0.5f, 0, 0);
    // The sound belongs to the object, but only the local player gets the text.
    if (obj->id == LocalPlayer) hud_AddMessage("%s", loc_StringById(STRING_CLOAK_OFF));
}
