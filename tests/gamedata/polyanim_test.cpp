// Model animation and sizes: values, poses, points in world space, measured radii.
#include <cmath>

#include "content/models.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polysize.h"
#include "modelfixture.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "robots/weapon.h"

using namespace h3writers;

namespace {

// Poses store their rotation as angles while keys store matrices; this brings a key's matrix into
// the form that ExpectAngles compares.
AngleSet AnglesOf(const Matrix3 &m) {
    AngleSet a;
    mat_ToAngles(&a, &m);
    return a;
}

// Blends the nine matrix elements one by one, without squaring the result up again. The pointers
// run from r.x through all three rows, so this relies on r, u and f lying next to each other.
// Tests use it to predict poses between two keys, where blending the angles could give another
// result.
Matrix3 Between(const Matrix3 &a, const Matrix3 &b, float t) {
    Matrix3 m;
    const float *pa = &a.r.x, *pb = &b.r.x;
    float *pm = &m.r.x;
    for (int i = 0; i < 9; i++)
        pm[i] = pa[i] + t * (pb[i] - pa[i]);
    return m;
}

// Compares without a tolerance, so the wanted angles have to be worked out by the same steps as
// the pose, down to the rounding.
void ExpectAngles(const AngleSet &got, const AngleSet &want) {
    EXPECT_EQ(got.p, want.p);
    EXPECT_EQ(got.h, want.h);
    EXPECT_EQ(got.b, want.b);
}

// A sub-object with five untimed keys: each a further 0x1000 about z, positions along x.
KofModel FiveKeyModel() {
    KofModel m = QuadModel(1900, 1);
    for (int k = 0; k < 5; k++) {
        m.subobjects[0].rotKeys.push_back({0, {0, 0, 1}, 0x1000});
        m.subobjects[0].posKeys.push_back({0, {float(k), 0, 0}});
    }
    // A value that would show at once if the pose ever used it: the tests expect position zero at
    // the start of the track, not 9.
    m.subobjects[0].posKeys[0].pos = {9, 9, 9};
    return m;
}

} // namespace

// 0x4000 is a quarter turn. About z it takes the right row to +y and the up row to -x and leaves
// forward alone, which fixes both the direction of turning and the row layout.
TEST_F(ModelFiles, AxisAngleMatrixRows) {
    Matrix3 m;
    Vector3 z{0, 0, 1};
    polymodel_AxisAngleMatrix(&m, 0x4000, &z);
    EXPECT_NEAR(m.r.x, 0, 1e-4);
    EXPECT_NEAR(m.r.y, 1, 1e-4);
    EXPECT_NEAR(m.u.x, -1, 1e-4);
    EXPECT_NEAR(m.f.z, 1, 1e-4);
}

TEST_F(ModelFiles, UntimedKeysPose) {
    int slot = Load(FiveKeyModel());
    ASSERT_GE(slot, 0);
    PolyModel *pm = polymodel_Access(slot);
    PolySubobject &s = pm->submodel[0];
    // Five keys make four equal segments, so a value of 0.5 falls on key 2 and 1.0 on key 4. Zero
    // comes last, so the pose must really be written back and not just be left over from loading.
    struct Case {
        float value;
        int matrix; // the key whose matrix gives the angles exactly
        float x;    // position along x
    } cases[] = {{0.5f, 2, 2}, {1.0f, 4, 4}, {0.0f, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        float v = c.value;
        polymodel_PoseSubobjects(pm, &v, 0xFFFFFFFFu);
        ExpectAngles(s.angs, AnglesOf(s.rot_matrix[c.matrix]));
        EXPECT_FLOAT_EQ(s.mod_pos.x, c.x);
        EXPECT_FLOAT_EQ(s.mod_pos.y, 0);
    }
    // Inside the first segment the position runs from zero to key 1, whatever key 0 holds.
    float v = 0.125f;
    polymodel_PoseSubobjects(pm, &v, 0xFFFFFFFFu);
    // 0.125 of four segments is halfway through the first, so x is half of key 1's position, 0.5.
    // Starting from key 0's 9 would give 5 instead, and z would be 4.5.
    EXPECT_FLOAT_EQ(s.mod_pos.x, 0.5f);
    EXPECT_FLOAT_EQ(s.mod_pos.z, 0);
    ExpectAngles(s.angs, AnglesOf(Between(s.rot_matrix[0], s.rot_matrix[1], 0.5f)));
    // Values out of range are held to the track; no values is the rest pose.
    v = 7;
    polymodel_PoseSubobjects(pm, &v, 0xFFFFFFFFu);
    // 7 is held to 1.0, the end of the track, where key 4 sits at x = 4.
    EXPECT_FLOAT_EQ(s.mod_pos.x, 4);
    // A null array means the rest pose, checked against plain zero angles, where value 0 above was
    // checked against the matrix of key 0.
    polymodel_PoseSubobjects(pm, nullptr, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(s.mod_pos.x, 0);
    ExpectAngles(s.angs, {0, 0, 0});
}

// A spinner takes its turn from GameClock and ignores its entry in the values; a turret does the
// opposite. Both turn about the axis of their second key, which is why the two keys get different
// axes and the wanted matrices use y.
TEST_F(ModelFiles, SpinnersFollowTheClockAndTurretsTheirValue) {
    KofModel m = QuadModel(1900, 2);
    m.subobjects[0].props = "$rotate=2";
    m.subobjects[1].props = "$fov=360, 1, 0";
    for (KofSubobject *s : {&m.subobjects[0], &m.subobjects[1]})
        s->rotKeys = {{0, {1, 0, 0}, 0}, {0, {0, 1, 0}, 0}};
    int slot = Load(m);
    ASSERT_GE(slot, 0);
    PolyModel *pm = polymodel_Access(slot);
    // The property gives seconds per turn and the rate is its reciprocal: 1 / 2 = 0.5 turns per
    // second.
    EXPECT_FLOAT_EQ(pm->submodel[0].rate, 0.5f);
    // Three seconds at half a turn per second is 1.5 turns, of which only the fraction 0.5 counts.
    // The fixture's SetUp puts the clock back to 0 for the next test.
    GameClock = 3.0f;
    float values[2] = {0.9f, 0.25f};
    polymodel_PoseSubobjects(pm, values, 0xFFFFFFFFu);
    Vector3 y{0, 1, 0};
    Matrix3 want;
    // Half of 65535, rounded down, is 32767; the turret's 0.25 gives 16383 in the same way. The
    // 0.9 passed for the spinner must leave no trace.
    polymodel_AxisAngleMatrix(&want, 32767, &y);
    ExpectAngles(pm->submodel[0].angs, AnglesOf(want));
    polymodel_AxisAngleMatrix(&want, 16383, &y);
    ExpectAngles(pm->submodel[1].angs, AnglesOf(want));
}

TEST_F(ModelFiles, TimedTrackPoseAndMask) {
    KofModel m = QuadModel(2200, 3);
    for (KofSubobject &s : m.subobjects) {
        // Keys at uneven ticks, 0, 40 and 100, so that treating the segments as equally long would
        // give a wrong pose.
        s.rotKeys = {{0, {0, 0, 1}, 0x1000}, {40, {0, 0, 1}, 0x1000}, {100, {0, 0, 1}, 0x1000}};
        s.posKeys = {{0, {0, 0, 0}}, {40, {6, 0, 0}}, {100, {12, 0, 0}}};
        s.rotLast = s.posLast = 100;
    }
    int slot = Load(m);
    ASSERT_GE(slot, 0);
    PolyModel *pm = polymodel_Access(slot);
    float values[3] = {0.5f, 0.5f, 0.5f};
    // A marker position that no key produces, to show below that an unmasked sub-object is left
    // untouched.
    pm->submodel[1].mod_pos = {-3, 0, 0};
    // Mask 0x5 has bits 0 and 2 set, so sub-objects 0 and 2 are posed and 1 is skipped.
    polymodel_PoseSubobjects(pm, values, 0x5);
    const PolySubobject &s = pm->submodel[0];
    // 0.5 of 100 ticks is tick 50, which lies 10 ticks into the 60 between keys 1 and 2: 6 + 6 *
    // 10 / 60 = 7.
    EXPECT_NEAR(s.mod_pos.x, 6 + 6.0f * 10 / 60, 1e-4);
    ExpectAngles(s.angs, AnglesOf(Between(s.rot_matrix[1], s.rot_matrix[2], 10.0f / 60)));
    EXPECT_NEAR(pm->submodel[2].mod_pos.x, s.mod_pos.x, 1e-6);
    EXPECT_FLOAT_EQ(pm->submodel[1].mod_pos.x, -3); // its mask bit is clear
    values[0] = 1.0f;
    polymodel_PoseSubobjects(pm, values, 0x1);
    // s refers to the live sub-object, so it shows the second pose here. Value 1.0 must land on
    // the last key and not look for one beyond it.
    EXPECT_FLOAT_EQ(s.mod_pos.x, 12);
    ExpectAngles(s.angs, AnglesOf(s.rot_matrix[2]));

    float frameValues[3];
    polymodel_FrameKeyValues(25, frameValues, pm);
    // Frame 25 of a 100-tick track is 0.25; frame 150 lies past the end and is held to 1.
    EXPECT_FLOAT_EQ(frameValues[0], 0.25f);
    polymodel_FrameKeyValues(150, frameValues, pm);
    EXPECT_FLOAT_EQ(frameValues[2], 1.0f);
}

// Players and weapons take their turrets from the frame; other objects from their batteries.
TEST_F(ModelFiles, TurretValuesComeFromBatteriesExceptForPlayersAndWeapons) {
    for (int version : {1900, 2200}) {
        SCOPED_TRACE(version);
        KofModel m = QuadModel(version, 2);
        m.subobjects[1].props = "$fov=360, 1, 0";
        m.subobjects[1].rotKeys = {{0, {0, 1, 0}, 0}, {10, {0, 1, 0}, 0}};
        m.subobjects[1].rotLast = 10;
        m.subobjects[0].rotKeys = {{0, {0, 1, 0}, 0}, {10, {0, 1, 0}, 0}};
        m.subobjects[0].rotLast = 10;
        // The battery lists sub-object 1 as its turret, which ties turret_values[0] to values[1]
        // below.
        m.batteries = {{{}, {1}}};
        // The first version's model is still loaded on the second pass, so each version gets a
        // file name of its own.
        int slot = Load(m, "turret" + std::to_string(version) + ".kof");
        ASSERT_GE(slot, 0);
        BatteryState state{};
        state.turret_values[0] = 0.25f;
        for (uint8_t type : {OBJ_ROBOT, OBJ_PLAYER, OBJ_WEAPON}) {
            Object obj;
            obj.type = type;
            obj.id = 0;
            obj.rend.pm.model_num = static_cast<int16_t>(slot);
            obj.rend.pm.anim_frame = 1;
            obj.battery_state = reinterpret_cast<uint8_t *>(&state);
            // -1 is neither 0.25 nor 0, so the robot checks can't pass on an entry that was never
            // written.
            float values[2] = {-1, -1};
            polymodel_ObjectKeyValues(&obj, values);
            if (type == OBJ_ROBOT)
                EXPECT_FLOAT_EQ(values[1], 0.25f);
            else
                EXPECT_NE(values[1], 0.25f);
            // Without a battery state there is no turret value to take: a robot's turret goes to
            // 0, and for the other types the call just has to get through.
            obj.battery_state = nullptr;
            polymodel_ObjectKeyValues(&obj, values);
            if (type == OBJ_ROBOT) {
                EXPECT_FLOAT_EQ(values[1], 0);
            }
        }
    }
}

// A battery that animates by firing drives its sub-objects by the battery's own time.
TEST_F(ModelFiles, FiringBatteryDrivesItsSubobjects) {
    KofModel m = QuadModel(2200, 2);
    m.subobjects[0].props = "$fov=360, 1, 0";
    m.subobjects[0].rotKeys = {{0, {0, 1, 0}, 0}, {10, {0, 1, 0}, 0}};
    // Only sub-object 0 is listed in the battery; sub-object 1 is its child, and it is the one
    // checked for following the battery's time.
    m.subobjects[1].parent = 0;
    for (KofSubobject &s : m.subobjects)
        s.rotLast = 10;
    m.subobjects[1].rotKeys = {{0, {0, 1, 0}, 0}, {10, {0, 1, 0}, 0}};
    m.batteries = {{{}, {0}}};
    int slot = Load(m);
    ASSERT_GE(slot, 0);
    BatteryDef defs[MAX_WBS_PER_OBJ] = {};
    defs[0].flags = 0x02;
    Object_info[5].type = OBJ_ROBOT;
    // The global table now points at a local array. The checks from here on are EXPECTs, which do
    // not leave the test early, so the reset at the end is reached before defs goes away.
    Object_info[5].static_wb = defs;
    BatteryState state{};
    state.anim_time = 5;
    Object obj;
    obj.type = OBJ_ROBOT;
    obj.id = 5;
    obj.rend.pm.model_num = static_cast<int16_t>(slot);
    obj.rend.pm.anim_frame = 2;
    obj.battery_state = reinterpret_cast<uint8_t *>(&state);
    float values[2];
    polymodel_ObjectKeyValues(&obj, values);
    // With flag 0x02 the battery's time drives the child: 5 of 10 ticks is 0.5, although the
    // object itself is at frame 2.
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    defs[0].flags = 0x06;
    polymodel_ObjectKeyValues(&obj, values);
    // Adding bit 0x04 hands the child back to the object's own frame: 2 of 10 ticks is 0.2.
    EXPECT_FLOAT_EQ(values[1], 0.2f);
    // Object_info outlives the test and the fixture does not reset it, so the entry has to be
    // cleared here.
    Object_info[5].type = OBJ_TYPE_FREE;
    Object_info[5].static_wb = nullptr;
}

TEST_F(ModelFiles, SubobjectPointsInWorldSpace) {
    KofModel m = QuadModel(1900, 2);
    m.subobjects[0].offset = {0, 0, 1};
    m.subobjects[1].offset = {2, 0, 0};
    int slot = Load(m);
    ASSERT_GE(slot, 0);
    PolyModel *pm = polymodel_Access(slot);
    // The model turned a quarter about y: its right is the world's -z, its forward the world's x.
    Matrix3 orient{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    Vector3 pos{10, 0, 0}, point{0, 1, 0}, out{}, dir{1, 0, 0};
    // Sub-object 1 hangs under 0, so the point sums both offsets to (2, 1, 1) in the model. Two
    // along right, one up and one forward, added to the position, give (11, 1, -2). The direction
    // is turned in place and gets no offset.
    ASSERT_EQ(polymodel_SubobjPointToWorld(&out, pm, &pos, &orient, 1, &point, &dir), 1);
    EXPECT_NEAR(out.x, 11, 1e-5);
    EXPECT_NEAR(out.y, 1, 1e-5);
    EXPECT_NEAR(out.z, -2, 1e-5);
    EXPECT_NEAR(dir.z, -1, 1e-5);
    // The model has sub-objects 0 and 1, so index 2 is the first one out of range and is refused
    // with 0.
    EXPECT_EQ(polymodel_SubobjPointToWorld(&out, pm, &pos, &orient, 2, &point, nullptr), 0);
    pm->new_style = 0;
    // Cleared because it still holds the point found above; the refused call must leave it alone.
    out = {};
    EXPECT_EQ(polymodel_SubobjPointToWorld(&out, pm, &pos, &orient, 1, &point, nullptr), 0);
    EXPECT_FLOAT_EQ(out.x, 0);
}

TEST_F(ModelFiles, MeasuredSizes) {
    KofModel span = QuadModel(1900, 1);
    // The vertices run from x = -1 to 3, so the box centre is 1 and the farthest vertex is 2 away.
    // The measured radius adds 0.01, giving 2.01.
    span.subobjects[0].verts = {{-1, 0, 0}, {3, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    int slot = Load(span, "span.kof");
    ASSERT_GE(slot, 0);
    Vector3 centre{};
    float r = 0;
    EXPECT_NEAR(polymodel_MeasureExtent(slot, &r, &centre, false), 2.01f, 1e-5);
    EXPECT_NEAR(r, 2.01f, 1e-5);
    EXPECT_NEAR(centre.x, 1, 1e-6);
    // With no centre to fill, the radius is taken about the origin, where the vertex at x = 3 is
    // the farthest: 3.01.
    EXPECT_NEAR(polymodel_MeasureExtent(slot, nullptr, nullptr, false), 3.01f, 1e-5);
    // The last argument asks for all frames instead of the rest frame; this model has no keys, so
    // both must agree.
    EXPECT_FLOAT_EQ(polymodel_MeasureExtent(slot, nullptr, &centre, true),
                    polymodel_MeasureExtent(slot, nullptr, &centre, false));

    KofModel powerup = QuadModel(1900, 1);
    powerup.subobjects[0].verts = {{0, 2, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 0}};
    int p = Load(powerup, "powerup.kof");
    float size = 0;
    // Type 7 gets twice the radius about the origin: 2 * (2 + 0.01) = 4.02. The same value goes
    // into both stored radii, and the offset stays zero although the box centre is at y = 0.5.
    EXPECT_NEAR(polymodel_ComputeSizeForType(7, p, &size), 4.02f, 1e-5);
    EXPECT_NEAR(size, 4.02f, 1e-5);
    EXPECT_NEAR(PolyModels[p].rest_radius, 4.02f, 1e-5);
    EXPECT_NEAR(PolyModels[p].anim_radius, 4.02f, 1e-5);
    EXPECT_FLOAT_EQ(PolyModels[p].rest_offset.y, 0);
    EXPECT_TRUE(PolyModels[p].flags & PMF_SIZED);

    // A player's animated size: 0.8 of the radius about the box centre over all frames, centred at zero.
    KofModel ship = QuadModel(2200, 1);
    ship.subobjects[0].verts = {{-1, 0, 0}, {3, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    ship.subobjects[0].posKeys = {{0, {0, 0, 0}}, {10, {0, 0, 4}}};
    ship.subobjects[0].posLast = 10;
    int s = Load(ship, "ship.kof");
    // The slide takes the vertex at x = 3 to z = 4, a distance of 5 from the origin. The returned
    // size covers all frames; the rest radius below covers frame 0 only.
    EXPECT_NEAR(polymodel_ComputeSizeForType(4, s, &size), std::sqrt(9.0f + 16.0f) + 0.01f, 1e-4);
    EXPECT_NEAR(PolyModels[s].rest_radius, 2.01f, 1e-4);
    EXPECT_NEAR(PolyModels[s].rest_offset.x, 1, 1e-5);
    // Over all frames the box runs from -1 to 3 in x and 0 to 4 in z, with its centre at (1, 0,
    // 2). The farthest vertex is sqrt(8) away, and 0.8 of that plus the margin is about 2.27. The
    // stored offset is zero, not that centre.
    EXPECT_NEAR(PolyModels[s].anim_radius, 0.8f * (std::sqrt(4.0f + 4.0f) + 0.01f), 1e-4);
    EXPECT_FLOAT_EQ(PolyModels[s].anim_offset.z, 0);
}

namespace {

// The sizes by the vertex-by-vertex walk: every frame posed whole, every vertex carried up its chain.
struct WalkedSizes {
    // All three include the 0.01 margin. aboutOrigin and animRadius cover every frame, restRadius
    // only frame 0.
    float aboutOrigin = 0, restRadius = 0, animRadius = 0;
    Vector3 restCentre{}, animCentre{};
};

// Works the sizes out the slow, plain way as a reference for the real sizing code. It poses the
// model itself frame by frame, so it leaves the model in its last frame's pose.
WalkedSizes WalkSizes(PolyModel *pm) {
    // Returns the largest distance from about over frames 0 to last, inclusive. lo and hi are
    // either both given, and then receive the box of all vertices, or both null.
    auto walk = [&](int last, const Vector3 *about, Vector3 *lo, Vector3 *hi) {
        float r = 0;
        // The box has to start from a real vertex; starting from the zeroed lo and hi would always
        // pull the origin into it.
        bool first = true;
        for (int f = 0; f <= last; f++) {
            float values[MAX_SUBOBJECTS] = {};
            polymodel_FrameKeyValues(static_cast<float>(f), values, pm);
            polymodel_PoseSubobjects(pm, values, 0xFFFFFFFFu);
            for (int i = 0; i < pm->subobject_count; i++)
                for (int v = 0; v < pm->submodel[i].nverts; v++) {
                    Vector3 p = pm->submodel[i].verts[v];
                    // Climbs by parent index until -1, so the order in which sub-objects are
                    // listed does not matter. At each step the point is turned by the sub-object's
                    // pose first and moved by its offset and animated position after, which puts
                    // it in the parent's space.
                    for (int k = i; k != -1; k = pm->submodel[k].parent) {
                        const PolySubobject &s = pm->submodel[k];
                        Matrix3 m;
                        mat_FromAngles(&m, s.angs.p, s.angs.h, s.angs.b);
                        Vector3 q;
                        vec_RotateTransposed(&q, &p, &m);
                        p = {q.x + s.offset.x + s.mod_pos.x, q.y + s.offset.y + s.mod_pos.y,
                             q.z + s.offset.z + s.mod_pos.z};
                    }
                    if (lo) {
                        *lo = first
                                  ? p
                                  : Vector3{std::min(lo->x, p.x), std::min(lo->y, p.y), std::min(lo->z, p.z)};
                        *hi = first
                                  ? p
                                  : Vector3{std::max(hi->x, p.x), std::max(hi->y, p.y), std::max(hi->z, p.z)};
                        first = false;
                    }
                    r = std::max(r, vec_Distance(&p, about));
                }
        }
        return r + 0.01f;
    };
    // Needs two passes, because the box centre is known only once every frame has been seen. The
    // first pass fills the box and its radius is thrown away; the second measures about the
    // centre.
    auto centred = [&](int last, Vector3 *centre) {
        Vector3 lo{}, hi{}, origin{0, 0, 0};
        walk(last, &origin, &lo, &hi);
        *centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        return walk(last, centre, nullptr, nullptr);
    };
    WalkedSizes w;
    Vector3 origin{0, 0, 0};
    w.aboutOrigin = walk(pm->frame_max, &origin, nullptr, nullptr);
    w.restRadius = centred(0, &w.restCentre);
    w.animRadius = centred(pm->frame_max, &w.animCentre);
    return w;
}

void ExpectNear(const Vector3 &got, const Vector3 &want) {
    EXPECT_NEAR(got.x, want.x, 1e-4);
    EXPECT_NEAR(got.y, want.y, 1e-4);
    EXPECT_NEAR(got.z, want.z, 1e-4);
}

} // namespace

// Sizing places each sub-object once per frame and skips what did not move; it must still find what the
// vertex-by-vertex walk over every frame finds.
TEST_F(ModelFiles, SizesAgreeWithTheVertexByVertexWalk) {
    KofModel robot = h3content::content_RobotModelDesc();
    // A chain 12 deep whose links turn and slide over overlapping tick ranges, some past the others' ends,
    // with the vertices at the far end, and a parent listed after its child.
    KofModel chain = QuadModel(2200, 12);
    for (int i = 0; i < 12; i++) {
        KofSubobject &s = chain.subobjects[static_cast<size_t>(i)];
        s.parent = i == 0 ? -1 : i - 1;
        s.offset = {0.5f, 0.25f * static_cast<float>(i % 3), 0.1f};
        // Link i runs from tick 7i to 10i + 20: link 0 from 0 to 20, link 11 from 77 to 130. So in
        // many frames some links move while others have stopped or not yet begun.
        int first = 7 * i, last = 7 * i + 20 + 3 * i;
        s.rotKeys = {{first, {0, 1, 0}, 0}, {first + 9, {1, 0, 0}, 5000}, {last, {0, 0, 1}, -7000}};
        s.rotFirst = first;
        s.rotLast = last;
        // Only the odd links slide as well as turn, so the chain mixes both kinds.
        if (i % 2) {
            s.posKeys = {{first, {0, 0, 0}}, {last, {0.3f, -0.2f, 0.4f}}};
            s.posFirst = first;
            s.posLast = last;
        }
    }
    // The end link moves to index 10 and the one before it to 11, so their parents have to be set
    // again: 10 hangs under 11, and 11 under 9. Code that assumed parents come first would place
    // link 10 wrongly.
    std::swap(chain.subobjects[10], chain.subobjects[11]);
    chain.subobjects[10].parent = 11;
    chain.subobjects[11].parent = 9;
    // Put on the end link, now at index 10, so that a mistake anywhere up the chain shows in the
    // sizes.
    chain.subobjects[10].verts.push_back({2, -1, 3});
    chain.subobjects[10].verts.push_back({-4, 0.5f, 1});
    struct Case {
        const char *name;
        KofModel model;
        int type;
    } cases[] = {{"robot.kof", robot, 2}, {"chain.kof", chain, 2}, {"ship.kof", chain, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int slot = Load(c.model, c.name);
        ASSERT_GE(slot, 0);
        PolyModel *pm = polymodel_Access(slot);
        // Walked before the sizing call, which therefore starts from a model left in its last
        // frame's pose and must not depend on that.
        WalkedSizes want = WalkSizes(pm);
        float size = 0;
        float got = polymodel_ComputeSizeForType(c.type, slot, &size);
        EXPECT_NEAR(got, want.aboutOrigin, 1e-4);
        EXPECT_NEAR(size, want.aboutOrigin, 1e-4);
        EXPECT_NEAR(pm->rest_radius, want.restRadius, 1e-4);
        ExpectNear(pm->rest_offset, want.restCentre);
        // Type 4 stores 0.8 of the animated radius and a zero offset; type 2 stores the measured
        // values as they are.
        EXPECT_NEAR(pm->anim_radius, c.type == 4 ? 0.8f * want.animRadius : want.animRadius, 1e-4);
        ExpectNear(pm->anim_offset, c.type == 4 ? Vector3{0, 0, 0} : want.animCentre);
        Vector3 centre{};
        // Measuring directly knows no object type, so the full radius and the real centre are
        // expected even for the type 4 case.
        EXPECT_NEAR(polymodel_MeasureExtent(slot, nullptr, &centre, true), want.animRadius, 1e-4);
        ExpectNear(centre, want.animCentre);
        polymodel_Release(slot);
    }
}
