/*
 * Holds the rain, snow and lightning settings in one shared state and turns them, on each frame
 * step, into short-lived visual effects and sounds. The setters switch a kind of weather on and
 * store its parameters; the frame step reads them and calls the rain and snow steps before it
 * rolls for lightning. Rain and snow spawn around the viewer object and need it in a terrain cell,
 * while the sounds of lightning depend on whether the player object can see the sky. The state is
 * also packed to and from a fixed byte layout, and a rejected block leaves the current weather as
 * it was.
 */
#include "objects/weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "core/mem/bytecursor.h"
#include "core/trace.h"
#include "objects/object.h"
#include "objects/viseffect.h"
#include "world/room.h"
#include "world/terrain.h"

WeatherState Weather{};

namespace {
constexpr int LIGHTNING_SOUND = 25;
constexpr int BIG_DROP_SOUND = 24;
constexpr float WEATHER_VOLUME = 0.5f;
constexpr int MAX_SNOWFLAKES = 250;
constexpr float GRID_EXTENT = 4096.0f;
// These equal VIS_HIT_SPARK, VIS_RAIN_DROP, VIS_PUDDLE and VIS_SNOWFLAKE and pick the effect's row
// of defaults, so they must change together with that enum.
constexpr uint8_t KIND_STREAK = 19;
constexpr uint8_t KIND_DROP = 28;
constexpr uint8_t KIND_SPLASH = 29;
constexpr uint8_t KIND_FLAKE = 39;
constexpr uint16_t STREAK_COLOR = 0x673F;
constexpr uint16_t FLAKE_COLOR = 0x6720;

// A terrain cell has the top bit set. -1 has that bit too but means no place, so it is ruled out
// first.
bool InCell(int place) {
    return place != -1 && (place & 0x80000000);
}
bool OnGrid(const Vector3 &p) {
    return p.x >= 0 && p.x < GRID_EXTENT && p.z >= 0 && p.z < GRID_EXTENT;
}
// The viewer's velocity where its movement record holds one.
Vector3 ViewerVelocity(const Object *viewer) {
    if (viewer->movement_type == MT_PHYSICS || viewer->movement_type == MT_WALKING)
        return viewer->phys.velocity;
    return Vector3{0, 0, 0};
}

// The weather's effects set these fields and nothing more.
int Effect(uint8_t kind, int room, const Vector3 &pos, float life, uint16_t flags) {
    int e = viseffect_New(1, kind, room, &pos);
    if (e < 0) return -1;
    VisEffect &v = VisEffects[e];
    v.lifetime = v.life_left = life;
    v.flags |= flags;
    return e;
}

// Looked up at each thunder: a level's table may name them or not.
int ThunderSound(bool odd) {
    return sound_LookupSound(odd ? "ThunderA" : "ThunderB");
}

// A point around the viewer: across, up and ahead along the frame's rows.
Vector3 Around(const Vector3 &origin, const Matrix3 &frame, float across, float up, float ahead) {
    Vector3 p = origin;
    vec_ScaleAdd(&p, &p, &frame.r, across);
    vec_ScaleAdd(&p, &p, &frame.u, up);
    vec_ScaleAdd(&p, &p, &frame.f, ahead);
    return p;
}
} // namespace

// Densities, interval and chance keep their old values; they have no effect until a setter turns
// its flag on, which overwrites them.
void weather_Reset() {
    Weather.weather_flags = 0;
    Weather.last_lightning_time = 0;
}

void weather_SetRain(bool on, float density) {
    if (!on) {
        Weather.weather_flags &= ~WEATHER_RAIN;
        return;
    }
    Weather.weather_flags |= WEATHER_RAIN;
    Weather.rain_density = density;
}

void weather_SetSnow(bool on, float density) {
    if (!on) {
        Weather.weather_flags &= ~WEATHER_SNOW;
        return;
    }
    Weather.weather_flags |= WEATHER_SNOW;
    Weather.snow_density = density;
}

void weather_SetLightning(bool on, float interval, int chance) {
    if (!on) {
        Weather.weather_flags &= ~WEATHER_LIGHTNING;
        return;
    }
    Weather.weather_flags |= WEATHER_LIGHTNING;
    Weather.lightning_state = 0;
    Weather.lightning_interval = interval;
    Weather.lightning_chance = chance;
}

// Looks one portal deep: a room counts when a portal has no connected room or leads to a used room
// flagged as outside. This is wider than the test for rain and snow, so thunder can be heard in a
// room where nothing falls.
bool weather_SkyVisible(const Object *viewer) {
    if (!viewer) return false;
    int room = viewer->room;
    if (InCell(room)) return true;
    if (room < 0 || room >= MAX_ROOMS || !Rooms[room].used) return false;
    const Room &r = Rooms[room];
    for (int p = 0; p < r.portal_count; p++) {
        int next = r.portals[p].connected_room;
        if (next == -1) return true;
        if (next >= 0 && next < MAX_ROOMS && Rooms[next].used && (Rooms[next].flags & ROOMF_OUTSIDE))
            return true;
    }
    return false;
}

int weather_DropInterval(const Object *viewer) {
    float density = std::isfinite(Weather.rain_density) ? Weather.rain_density : 0.0f;
    int c = std::max(static_cast<int>(std::trunc((1 - density) * 50 + 1)), 20);
    // With the viewer's up axis pointing below the horizon, drops become very rare.
    if (viewer->orient.u.y < 0) return 8000;
    Vector3 v = ViewerVelocity(viewer);
    float s = vec_FastMagnitude(&v);
    // At rest there is no direction: the viewer counts as not flying forward.
    float w = 0;
    if (s > 0 && std::isfinite(s)) {
        Vector3 u;
        vec_Scale(&u, &v, 1.0f / s);
        w = vec_Dot(&u, &viewer->orient.f);
    }
    float d = std::trunc(static_cast<float>(c) - w * (s * 0.01f + 1) * 10);
    if (!std::isfinite(d)) d = 2;
    // The lower bound of 2 also keeps the caller's modulo from dividing by zero.
    return static_cast<int>(std::clamp(d, 2.0f, 80.0f));
}

void weather_RunFrame() {
    trace_Record("weather_RunFrame");
    bool sky = weather_SkyVisible(PlayerObject);
    if (Weather.weather_flags & WEATHER_RAIN) weather_DoRain();
    if (Weather.weather_flags & WEATHER_SNOW) weather_DoSnow();
    if (!(Weather.weather_flags & WEATHER_LIGHTNING)) return;
    if (!(GameClock - Weather.last_lightning_time > Weather.lightning_interval)) return;
    // Stamped before the roll, so a failed roll also waits a full interval before the next one.
    Weather.last_lightning_time = GameClock;
    // A higher chance makes the flash likelier here but the thunder below rarer: a chance of 100
    // gives one in 300. The two rolls are independent, so thunder can come without a flash.
    if (Weather.lightning_chance >= rnd_Next()) {
        Weather.lightning_state = 1;
        if (rnd_Next() % 7 == 0 && sky) GameSound.Start2d(LIGHTNING_SOUND, WEATHER_VOLUME, 0);
    }
    // Without a chance there is no thunder (the draw's divisor would be 0).
    if (sky && Weather.lightning_chance > 0 && rnd_Next() % (Weather.lightning_chance * 3) == 0)
        GameSound.Start2d(ThunderSound(rnd_Next() % 2 == 1), WEATHER_VOLUME, 0);
}

void weather_DoRain() {
    Object *viewer = ViewerObject;
    if (!viewer) return;
    int d = weather_DropInterval(viewer);
    bool indoors = !InCell(viewer->room);
    if (viewer->type == OBJ_PLAYER) {
        if (indoors) return;
        if (rnd_Next() % d == 0) {
            float x = static_cast<float>(rnd_Next() % 1000 - 500) * 0.004f;
            float y = static_cast<float>(rnd_Next() % 1000 - 500) * 0.002857143f;
            // Not offset by the viewer's position, unlike the streaks and splashes: x spans about
            // -2 to 2 and y about -1.43 to 1.43 at a fixed depth of 3.
            Vector3 onGlass{x, y, 3.0f};
            float life = static_cast<float>(rnd_Next() % 500) * 0.001f + 0.4f;
            float size = static_cast<float>(rnd_Next() % 500) * 0.000333f + 0.01f;
            int e = Effect(KIND_DROP, viewer->room, onGlass, life, 0x2);
            if (e >= 0) {
                VisEffects[e].size = size;
                if (size > 0.05f) GameSound.Start2d(BIG_DROP_SOUND, WEATHER_VOLUME, 0);
            }
        }
    }
    if (indoors) return;

    AngleSet a;
    mat_ToAngles(&a, &viewer->orient);
    // Only the heading is kept, so pitch and bank don't tilt the volume the rain falls in and its
    // up axis stays vertical.
    Matrix3 heading;
    mat_FromAngles(&heading, 0, a.h, 0);
    Vector3 velocity = ViewerVelocity(viewer);
    int n = rnd_Next() % 15 + 20;
    auto point = [&] {
        float across = static_cast<float>(rnd_Next() % 1000 - 500) * 0.002f * 300;
        float up = static_cast<float>(rnd_Next() % 1000 - 500) * 0.002f * 200;
        float ahead = static_cast<float>(rnd_Next() % 1000) * 0.001f * 700;
        return Around(viewer->pos, heading, across, up, ahead);
    };
    for (int i = 0; i < n; i++) {
        Vector3 p = point();
        int e = Effect(KIND_STREAK, viewer->room, p, 0.001f, 0x2);
        if (e < 0) continue;
        VisEffect &v = VisEffects[e];
        v.light_color = STREAK_COLOR;
        v.end = Vector3{p.x, p.y + 20, p.z};
        // Only the near end is shifted, by half the velocity, while the far end stays 20 above the
        // original point. The streak therefore slants with the viewer's motion: at speed 100 the
        // shift is 50 units.
        vec_ScaleAdd(&v.pos, &v.pos, &velocity, -0.5f);
    }
    for (int i = 0; i < n / 2; i++) {
        Vector3 p = point();
        // The ground height is looked up only for points on the terrain grid; others are dropped
        // without a replacement, so fewer than n / 2 splashes may appear.
        if (!OnGrid(p)) continue;
        Vector3 normal{0, 1, 0};
        p.y = terrain_GroundHeightAt(&p, &normal);
        int e = Effect(KIND_SPLASH, viewer->room, p, 0.2f, 0x8);
        // For an oriented effect the end field holds the plane normal, which lays the splash along
        // the slope.
        if (e >= 0) VisEffects[e].end = normal;
    }
}

void weather_DoSnow() {
    Object *viewer = ViewerObject;
    if (viewer && InCell(viewer->room)) {
        int n = rnd_Next() % 15 + 20;
        // With 240 flakes counted and 30 drawn, 10 are made. A count already above the cap makes n
        // negative and the loop doesn't run.
        if (SnowflakeCount + n > MAX_SNOWFLAKES) n = MAX_SNOWFLAKES - SnowflakeCount;
        for (int i = 0; i < n; i++) {
            float across = static_cast<float>(rnd_Next() % 1000 - 500) * 0.002f * 200;
            float up = static_cast<float>(rnd_Next() % 80);
            float ahead = static_cast<float>(rnd_Next() % 1000) * 0.001f * 300;
            // The full orientation is used here, so the volume tilts with the view, unlike the
            // rain's.
            Vector3 p = Around(viewer->pos, viewer->orient, across, up, ahead);
            if (!OnGrid(p)) continue;
            float life = static_cast<float>(rnd_Next() % 100) * 0.01f + 1.5f;
            // The added amount runs from 25 to 31 and the base has its low five bits clear, so
            // only the lowest 5-bit colour channel varies, with no carry into the next.
            uint16_t color = static_cast<uint16_t>(FLAKE_COLOR + (rnd_Next() % 50 + 200) / 8);
            float size = static_cast<float>(rnd_Next() % 1000) * 0.001f + 0.5f;
            int e = Effect(KIND_FLAKE, viewer->room, p, life, 0x1 | 0x2);
            if (e < 0) continue;
            VisEffect &v = VisEffects[e];
            v.light_color = color;
            v.size = size;
            // The effect step moves flakes along their velocity itself.
            v.velocity = Vector3{0, -30, 0};
        }
    }
    // Cleared even when no flakes could be made, so the effect step starts counting afresh for the
    // next call.
    SnowflakeCount = 0;
}

void weather_EncodeState(uint8_t out[WEATHER_STATE_BYTES]) {
    // Clears the bytes no field covers, such as 13 to 15 after the one-byte state, so equal states
    // give equal bytes.
    std::memset(out, 0, WEATHER_STATE_BYTES);
    ByteWriter w{out, WEATHER_STATE_BYTES};
    w.At(0).U32(Weather.weather_flags);
    w.At(4).F32(Weather.snow_density);
    w.At(8).F32(Weather.rain_density);
    w.At(12).U8(Weather.lightning_state);
    w.At(16).F32(Weather.last_lightning_time);
    w.At(20).F32(Weather.lightning_interval);
    w.At(24).I32(Weather.lightning_chance);
}

bool weather_DecodeState(const uint8_t in[WEATHER_STATE_BYTES]) {
    ByteReader r{in, WEATHER_STATE_BYTES};
    // Filled as a local copy and assigned only after the checks, so a failure never leaves Weather
    // half changed. Unknown flag bits are dropped and a lightning state above 2 becomes 0, rather
    // than failing the read.
    WeatherState w{};
    w.weather_flags = r.At(0).U32() & (WEATHER_RAIN | WEATHER_LIGHTNING | WEATHER_SNOW);
    w.snow_density = r.At(4).F32();
    w.rain_density = r.At(8).F32();
    uint8_t lightning = r.At(12).U8();
    w.lightning_state = lightning <= 2 ? lightning : 0;
    w.last_lightning_time = r.At(16).F32();
    w.lightning_interval = r.At(20).F32();
    w.lightning_chance = r.At(24).I32();
    for (float f : {w.snow_density, w.rain_density, w.last_lightning_time, w.lightning_interval})
        if (!std::isfinite(f)) return false;
    Weather = w;
    return true;
}
