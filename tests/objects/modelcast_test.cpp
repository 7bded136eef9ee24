// Casts against the faces of polygon models: the sub-object walk, what it leaves out, the radius shots at
// players get in network games, and the way back to world coordinates.
#include <cmath>
#include <cstring>

#include "objects/collide.h"
#include "objects/physics.h"
#include "objworld.h"
#include "world/fvi.h"

namespace {

class ModelCasts : public ObjectWorld {
  protected:
    int tower = -1;
    int target = -1;
    int shot = -1;

    // A tower: a root block, a middle block above it and a small block offset to the side on top of
    // that (two levels down), and below the root two blocks in one place.
    void SetUp() override {
        ObjectWorld::SetUp();
        h3writers::KofModel m;
        m.subobjects.resize(5);
        KofAddBox(m.subobjects[0], {-2, -2, -2}, {2, 2, 2}, -1);
        m.subobjects[1].parent = 0;
        m.subobjects[1].offset = {0, 5, 0};
        KofAddBox(m.subobjects[1], {-1, -1, -1}, {1, 1, 1}, -1);
        m.subobjects[2].parent = 1;
        m.subobjects[2].offset = {2, 3, 0};
        KofAddBox(m.subobjects[2], {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, -1);
        for (int i = 3; i < 5; i++) {
            m.subobjects[i].parent = 0;
            m.subobjects[i].offset = {0, -5, 0};
            KofAddBox(m.subobjects[i], {-1, -1, -1}, {1, 1, 1}, -1);
        }
        tower = LoadModel(m, "tower.kof");
        ASSERT_GE(tower, 0);
        target = Place(OBJ_CLUTTER, 0, 3);
        Object &t = Objects[target];
        t.flags |= OF_POLYGON_MODEL;
        t.rend.pm.model_num = tower;
        t.rend.pm.subobj_flags = 0xFFFFFFFFu;
        // A quarter turn about the vertical: model x runs along world z.
        mat_FromAngles(&t.orient, 0, 0x4000, 0);
        t.box_min = {t.pos.x - 12, t.pos.y - 12, t.pos.z - 12};
        t.box_max = {t.pos.x + 12, t.pos.y + 12, t.pos.z + 12};
        shot = Place(OBJ_WEAPON, 0, 0.5f);
        std::memset(CollisionKindTable, 0, sizeof CollisionKindTable);
        std::memset(WallCollisionKinds, 0, sizeof WallCollisionKinds);
        WallCollisionKinds[OBJ_CLUTTER] = 2;
        CollisionKindTable[OBJ_WEAPON][OBJ_CLUTTER] = 2;
        CollisionKindTable[OBJ_WEAPON][OBJ_PLAYER] = 2;
        Netgame->flags = 0;
    }
    void TearDown() override {
        std::memset(CollisionKindTable, 0, sizeof CollisionKindTable);
        std::memset(WallCollisionKinds, 0, sizeof WallCollisionKinds);
        Netgame->flags = 0;
        ObjectWorld::TearDown();
    }

    // A model point in world coordinates.
    Vector3 World(Vector3 p) const {
        const Object &t = Objects[target];
        return {t.pos.x + p.x * t.orient.r.x + p.y * t.orient.u.x + p.z * t.orient.f.x,
                t.pos.y + p.x * t.orient.r.y + p.y * t.orient.u.y + p.z * t.orient.f.y,
                t.pos.z + p.x * t.orient.r.z + p.y * t.orient.u.z + p.z * t.orient.f.z};
    }
    // Along world x through a point, from 20 units before it to 20 after.
    static CastResult Across(Vector3 at, float radius = 0, uint32_t flags = CQ_OBJECTS, int mover = -1) {
        Vector3 s{at.x - 20, at.y, at.z}, e{at.x + 20, at.y, at.z};
        // A moving object casts from where it is.
        if (mover >= 0) Objects[mover].pos = s;
        CastQuery q = fvi_Query(&s, &e, 0, radius, mover, nullptr, flags);
        CastResult r{};
        fvi_Cast(&q, &r);
        return r;
    }
};

TEST_F(ModelCasts, AHitTwoLevelsDownComesBackInWorldCoordinates) {
    Vector3 centre = World({2, 8, 0});
    CastResult r = Across(centre, 0, CQ_OBJECTS, shot);
    ASSERT_EQ(r.hit_type[0], HIT_MODEL_FACE);
    EXPECT_EQ(r.hit_object[0], target);
    EXPECT_EQ(r.hit_subobject, 2);
    EXPECT_NEAR(r.hit_face_point[0].x, centre.x - 0.5f, 1e-4f);
    EXPECT_NEAR(r.hit_face_point[0].y, centre.y, 1e-4f);
    EXPECT_NEAR(r.hit_face_point[0].z, centre.z, 1e-4f);
    EXPECT_NEAR(r.hit_wall_normal[0].x, -1, 1e-4f);
    EXPECT_NEAR(r.hit_point.x, centre.x - 0.5f, 1e-4f);
    // For a shot the contact stays in the sub-object's own frame: on its face half a unit from its origin,
    // across the model's z (world x after the quarter turn).
    EXPECT_NEAR(std::fabs(r.hit_model_data[2].z), 0.5f, 1e-4f);
    EXPECT_NEAR(r.hit_model_data[2].x, 0, 1e-4f);
    EXPECT_NEAR(r.hit_model_data[2].y, 0, 1e-4f);
}

TEST_F(ModelCasts, BrokenOffAndLeftOutSubobjects) {
    const Vector3 middle = World({0, 5, 0}), top = World({2, 8, 0});
    ASSERT_EQ(Across(middle).hit_subobject, 1);
    // Broken off: the middle block's faces are gone, its child's are still there.
    Objects[target].rend.pm.subobj_flags &= ~(1u << 1);
    EXPECT_EQ(Across(middle).hit_type[0], HIT_NONE);
    EXPECT_EQ(Across(top).hit_subobject, 2);
    Objects[target].rend.pm.subobj_flags = 0xFFFFFFFFu;
    // A shell or front-face sub-object is left out with everything below it.
    PolyModel *model = polymodel_Get(tower);
    for (int flag : {SOF_SHELL, SOF_FRONTFACE}) {
        model->submodel[1].flags |= flag;
        EXPECT_EQ(Across(middle).hit_type[0], HIT_NONE);
        EXPECT_EQ(Across(top).hit_type[0], HIT_NONE);
        model->submodel[1].flags &= ~flag;
    }
    EXPECT_EQ(Across(top).hit_subobject, 2);
}

TEST_F(ModelCasts, AnEqualDistanceDoesNotReplaceTheHit) {
    // Two blocks in one place: the first walked keeps the hit.
    CastResult r = Across(World({0, -5, 0}));
    ASSERT_EQ(r.hit_type[0], HIT_MODEL_FACE);
    EXPECT_EQ(r.hit_subobject, 3);
}

TEST_F(ModelCasts, FromInsideAModelOnlyBackFacesOutsideStopTheCast) {
    Vector3 s = Objects[target].pos, e{s.x + 20, s.y, s.z};
    CastQuery q = fvi_Query(&s, &e, 0, 0, -1, nullptr, CQ_OBJECTS);
    CastResult r{};
    EXPECT_EQ(fvi_Cast(&q, &r), HIT_NONE);
    q.flags |= CQ_BACKFACES_OUTSIDE;
    ASSERT_EQ(fvi_Cast(&q, &r), HIT_MODEL_FACE);
    EXPECT_EQ(r.hit_subobject, 0);
    EXPECT_NEAR(r.hit_point.x, s.x + 2, 1e-4f);
}

TEST_F(ModelCasts, ShotsAtPlayersInNetworkGamesGetAWiderSphere) {
    Object &t = Objects[target];
    t.type = OBJ_PLAYER;
    t.id = 0;
    // The root block's side lies 2 units off the centre; the shot passes beside it at the given distance.
    struct Case {
        const char *name;
        float radius, beside;
        uint32_t netFlags, shotPhysics;
        bool hit;
    } cases[] = {
        {"1 becomes 2.4", 1, 2.3f, 0, 0, true},
        {"not beyond 2.4", 1, 2.5f, 0, 0, false},
        {"1 becomes 1.7 with the small pad", 1, 1.6f, 0, PHYS_SMALL_HIT_PAD, true},
        {"not beyond 1.7", 1, 1.8f, 0, PHYS_SMALL_HIT_PAD, false},
        {"3 becomes 5.5", 3, 5.4f, 0, 0, true},
        {"accurate collisions keep 1", 1, 1.1f, 0x400, 0, false},
        {"accurate collisions: within 1", 1, 0.9f, 0x400, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameModeFlags = 0x04;
        Netgame->flags = c.netFlags;
        Objects[shot].phys.flags = c.shotPhysics;
        // Along world x, beside the block's face that looks along world +z.
        Vector3 at{t.pos.x, t.pos.y, t.pos.z + 2 + c.beside};
        CastResult r = Across(at, c.radius, CQ_OBJECTS, shot);
        EXPECT_EQ(r.hit_type[0] == HIT_MODEL_FACE, c.hit) << r.hit_type[0];
    }
    // Outside network games the radius is the shot's own.
    GameModeFlags = 0;
    Netgame->flags = 0;
    Objects[shot].phys.flags = 0;
    EXPECT_EQ(Across({t.pos.x, t.pos.y, t.pos.z + 4.3f}, 1, CQ_OBJECTS, shot).hit_type[0], HIT_NONE);
}

} // namespace
