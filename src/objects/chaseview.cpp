/*
 * Records the ship's pose into a ring of samples and replays it through a camera object that reads
 * the same ring further back. The update call makes or drops the camera and then hands over to the
 * move call, which advances the writer, then the reader, and finally places the camera. The
 * indices and clocks are shared globals that are reset together and fed the same frame time, so
 * the gap between writer and reader, and with it the delay, stays constant.
 */
#include "objects/chaseview.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/fvi.h"

bool ChaseViewOn = false;
ChaseSample ChaseSamples[CHASE_SAMPLES];
int32_t chase_write_index = CHASE_LEAD, chase_read_index = 0;
float chase_write_time = 0, chase_read_time = 0;

namespace {
// Turns the reader's leftover time into a blend fraction. It is just under 1 / 0.002, so 0.001 s
// gives about 0.5 and the fraction stays below 1.
constexpr float READ_FRACTION_SCALE = 499.99997f;
constexpr float BEHIND = 3.0f;
constexpr float ABOVE = 0.5f;
constexpr float CAMERA_RADIUS = 0.5f;
// Whole periods are counted with this give: 0.05 s is 25 samples, though 25 float periods sum a little above
// it.
constexpr float PERIOD_GIVE = 1e-6f;

Object *LocalShip() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_PLAYERS ? player_Ship(LocalPlayer) : nullptr;
}

int Wrap(int index) {
    return index >= CHASE_SAMPLES ? 0 : index;
}

Vector3 Mix(const Vector3 &a, const Vector3 &b, float t) {
    return Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
// Blends row by row without making the result orthonormal again, which is close enough between
// neighbouring samples.
Matrix3 Mix(const Matrix3 &a, const Matrix3 &b, float t) {
    return Matrix3{Mix(a.r, b.r, t), Mix(a.u, b.u, t), Mix(a.f, b.f, t)};
}
} // namespace

void player_UpdateDeathCamera() {
    Object *ship = LocalShip();
    if (!ship) return;
    if (!ChaseViewOn) {
        if (Object *camera = object_FromHandle(ChaseCamera)) camera->flags |= OF_DEAD;
        ChaseCamera = -1;
        return;
    }
    Object *camera = object_FromHandle(ChaseCamera);
    if (!camera) {
        int slot = object_New(OBJ_CAMERA, 0, ship->room, &ship->pos, &ship->orient, OBJECT_HANDLE_NONE);
        // Clearing the switch stops a failed creation from being tried again every frame.
        if (slot < 0) {
            ChaseViewOn = false;
            ChaseCamera = -1;
            return;
        }
        camera = &Objects[slot];
        ChaseCamera = camera->handle;
        // The whole ring is filled with the present pose because the reader uses slots 0 to 49
        // before it reaches one the writer has touched.
        chase_read_index = 0;
        chase_write_index = CHASE_LEAD;
        chase_write_time = chase_read_time = 0;
        for (ChaseSample &s : ChaseSamples)
            s = ChaseSample{ship->orient, ship->pos, ship->room};
    }
    if (ViewerObject == ship) ViewerObject = camera;
    player_MoveDeathCamera();
}

void player_MoveDeathCamera() {
    Object *ship = LocalShip();
    Object *camera = object_FromHandle(ChaseCamera);
    float dt = FrameDuration;
    // A frame time that is not a number would never be used up.
    if (!ship || !camera || !std::isfinite(dt) || dt < 0) return;
    chase_write_time += dt;
    chase_read_time += dt;
    chase_write_index = chase_write_index < 0 || chase_write_index >= CHASE_SAMPLES ? 0 : chase_write_index;
    chase_read_index = chase_read_index < 0 || chase_read_index >= CHASE_SAMPLES ? 0 : chase_read_index;

    int n = 0;
    while (chase_write_time + PERIOD_GIVE >= CHASE_SAMPLE_PERIOD) {
        chase_write_time = std::max(chase_write_time - CHASE_SAMPLE_PERIOD, 0.0f);
        n++;
    }
    if (n > 0) {
        // A copy, since a frame of more than 100 samples comes round to this slot again. For 0.05
        // s from index 50, n is 25: slots 50 to 74 take t = 0, 0.04 up to 0.96, and slot 75 takes
        // the exact pose.
        const ChaseSample from = ChaseSamples[chase_write_index];
        for (int k = 0; k < n; k++) {
            float t = static_cast<float>(k) / static_cast<float>(n);
            ChaseSample &s = ChaseSamples[chase_write_index];
            s.pos = Mix(from.pos, ship->pos, t);
            s.orient = Mix(from.orient, ship->orient, t);
            s.room = k < n / 2 ? from.room : ship->room;
            chase_write_index = Wrap(chase_write_index + 1);
        }
        ChaseSamples[chase_write_index] = ChaseSample{ship->orient, ship->pos, ship->room};
    }
    while (chase_read_time + PERIOD_GIVE >= CHASE_SAMPLE_PERIOD) {
        chase_read_index = Wrap(chase_read_index + 1);
        chase_read_time = std::max(chase_read_time - CHASE_SAMPLE_PERIOD, 0.0f);
    }

    float f = chase_read_time * READ_FRACTION_SCALE;
    const ChaseSample &a = ChaseSamples[chase_read_index];
    const ChaseSample &b = ChaseSamples[Wrap(chase_read_index + 1)];
    Vector3 q = Mix(a.pos, b.pos, f);
    Matrix3 m = Mix(a.orient, b.orient, f);
    int room = f <= 0.5f ? b.room : a.room;
    Vector3 eye;
    vec_ScaleAdd(&eye, &q, &m.f, -BEHIND * ship->size);
    vec_ScaleAdd(&eye, &eye, &m.u, ABOVE * ship->size);
    CastQuery query = fvi_Query(&q, &eye, room, CAMERA_RADIUS, object_Slot(ship), nullptr,
                                CQ_OBJECTS | CQ_ONLY_LIGHTMAPPED);
    // The result starts out as the path point itself, so the camera has a usable place even if the
    // cast leaves these fields alone.
    CastResult r{};
    r.hit_point = q;
    r.end_room = room;
    fvi_Cast(&query, &r);
    object_MoveTo(camera, &r.hit_point, r.end_room, &m, 0);
}
