/*
 * Checks how an object's movement, control, render and effect data are written to fixed-size byte
 * blocks and read back. The round-trip tests write a filled object, compare single bytes with the
 * offsets and values expected, then read the block into a second object. The block does not say
 * which kind of record it holds, so the receiving object must have its types and flags set before
 * a reader is called. The last two tests feed the readers bad blocks: chosen ones, which must be
 * refused without changing the object, and random ones, after which whatever was accepted is put
 * to use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/errors/error.h"
#include "objects/objrecords.h"
#include "objworld.h"

namespace {

// The helpers put together and take apart little-endian values byte by byte, on their own, so a
// mistake in the writers and readers cannot cancel itself out in the checks.
class ObjectRecords : public ObjectWorld {
  protected:
    static uint32_t U32At(const uint8_t *b, int at) {
        // The top byte is cast before the shift because a byte is promoted to int, and 0x80 or
        // more shifted by 24 would not fit a signed int.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }
    static float F32At(const uint8_t *b, int at) {
        // The bits go through an integer and memcpy, which keeps every bit pattern and needs no
        // alignment at b + at.
        uint32_t bits = U32At(b, at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    static void PutF32(uint8_t *b, int at, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; i++)
            b[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    static void PutU32(uint8_t *b, int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Looks at the bytes from from up to, but not including, to.
    static bool AllZero(const uint8_t *b, int from, int to) {
        for (int i = from; i < to; i++)
            if (b[i]) return false;
        return true;
    }
};

TEST_F(ObjectRecords, PhysicsRoundTripsAtItsFixedOffsets) {
    Object a{}, b{};
    // Both objects get the type: it picks the record, and the block, which opens with the
    // velocity, has no place for it.
    a.movement_type = b.movement_type = MT_PHYSICS;
    a.phys.velocity = {1, 2, 3};
    a.phys.torque = {10, 11, 12};
    a.phys.bank_angle = -300;
    a.phys.bounces_left = -1;
    a.phys.mass = 4.5f;
    a.phys.bob_rate = 0.25f;
    a.phys.target_position = {7, 8, 9};
    // Offset 112 is shared. It holds this cosine for a free object and the anchor room for one
    // with OF_STUCK. The flag is not set here, so the anchor portal 6 below is not checked against
    // any room either.
    a.phys.wall_death_cosine = 0.5f;
    a.phys.anchor_portal = 6;
    a.phys.flags = PHYS_GRAVITY | PHYS_BOUNCES;
    uint8_t block[OBJ_MOVEMENT_BYTES];
    // Filled with a pattern first, so that a byte the writer skips shows up as 0xAA instead of
    // passing for zero.
    std::memset(block, 0xAA, sizeof block);
    object_WriteMovement(&a, block);
    EXPECT_FLOAT_EQ(F32At(block, 4), 2);
    EXPECT_FLOAT_EQ(F32At(block, 36), 10);
    // -300 in 16 bits is 65536 - 300 = 65236, or 0xFED4. The sign must not spread into the upper
    // half, which is padding.
    EXPECT_EQ(U32At(block, 48), 0xFED4u) << "bank in the low half, the pad zero";
    EXPECT_EQ(U32At(block, 56), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(F32At(block, 64), 4.5f);
    EXPECT_FLOAT_EQ(F32At(block, 96), 0.25f);
    EXPECT_FLOAT_EQ(F32At(block, 108), 9);
    EXPECT_FLOAT_EQ(F32At(block, 112), 0.5f);
    EXPECT_EQ(U32At(block, 116), 6u);
    EXPECT_EQ(U32At(block, 120), PHYS_GRAVITY | PHYS_BOUNCES);
    EXPECT_TRUE(AllZero(block, 124, OBJ_MOVEMENT_BYTES));

    ASSERT_TRUE(object_ReadMovement(&b, block));
    // Compares the whole record, including the fields without an offset check above. It relies on
    // both objects having started out zeroed.
    EXPECT_EQ(std::memcmp(&a.phys, &b.phys, sizeof a.phys), 0);
}

TEST_F(ObjectRecords, MountsAndBlastSetsRoundTrip) {
    // The reader looks the parent up by its handle and checks the sub-object against the parent's
    // model, so a real object with a model is needed. Of 3 sub-objects, 2 is the last valid index.
    int parent = Place(OBJ_ROBOT, 0);
    Objects[parent].flags |= OF_POLYGON_MODEL;
    Objects[parent].rend.pm.model_num = static_cast<int16_t>(hullModel); // 3 sub-objects
    Object a{}, b{};
    a.movement_type = b.movement_type = MT_MOUNTED;
    a.mount = SubobjectMount{Objects[parent].handle, 2, {0, 0, 1}, {0, 1, 0}, {3, 4, 5}};
    uint8_t block[OBJ_MOVEMENT_BYTES];
    object_WriteMovement(&a, block);
    EXPECT_EQ(U32At(block, 0), static_cast<uint32_t>(Objects[parent].handle));
    EXPECT_EQ(U32At(block, 4), 2u);
    // The three vectors follow the handle and the sub-object at 8, 20 and 32, so 16 is the z of
    // the first and 40 the z of the third.
    EXPECT_FLOAT_EQ(F32At(block, 16), 1);
    EXPECT_FLOAT_EQ(F32At(block, 40), 5);
    ASSERT_TRUE(object_ReadMovement(&b, block));
    EXPECT_EQ(b.mount.subobject, 2);
    EXPECT_FLOAT_EQ(b.mount.position.y, 4);

    a.movement_type = b.movement_type = MT_BLAST;
    std::memset(a.blast_hits, 0, sizeof a.blast_hits);
    // One bit per object slot, lowest bit first: 0x81 marks slots 0 and 7. Byte 187 starts at slot
    // 187 * 8 = 1496, and its bit 3 is slot 1499.
    a.blast_hits[0] = 0x81;
    a.blast_hits[187] = 0x08; // slot 1499
    object_WriteMovement(&a, block);
    ASSERT_TRUE(object_ReadMovement(&b, block));
    EXPECT_EQ(std::memcmp(a.blast_hits, b.blast_hits, sizeof a.blast_hits), 0);
}

TEST_F(ObjectRecords, ControlVariantsRoundTrip) {
    uint8_t block[OBJ_CONTROL_BYTES];
    Object a{}, b{};

    a.control_type = b.control_type = CT_DYING;
    // The six fields take four bytes each, so the last one lies at 20 and the rest of the block,
    // from 24 on, must be zero.
    a.ctl.dying = DyingControl{0x25, 1.5f, 3, -1.0f, -1.0f, 2.0f};
    object_WriteControl(&a, block);
    EXPECT_EQ(U32At(block, 0), 0x25u);
    EXPECT_EQ(U32At(block, 8), 3u);
    EXPECT_FLOAT_EQ(F32At(block, 20), 2.0f);
    EXPECT_TRUE(AllZero(block, 24, OBJ_CONTROL_BYTES));
    ASSERT_TRUE(object_ReadControl(&b, block));
    EXPECT_FLOAT_EQ(b.ctl.dying.death_delay, 1.5f);

    a.control_type = b.control_type = CT_FRAGMENT;
    // The control variants are all kept in ctl, so it is cleared before each new one to keep the
    // last variant's values out of the block.
    a.ctl = ControlData{};
    a.ctl.fragment.frag_state = 1;
    a.ctl.fragment.frag_face = 300;
    a.ctl.fragment.frag_points[3] = {1, 2, 3};
    a.ctl.fragment.frag_offset = {4, 5, 6};
    object_WriteControl(&a, block);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 0);
    // The face number takes two bytes, low one first: 300 is 0x012C, stored as 0x2C and 0x01.
    EXPECT_EQ(block[2] | block[3] << 8, 300);
    // The points start at 4 and take 12 bytes each, which puts point 3 at 4 + 3 * 12 = 40. The
    // offset vector follows at 52, with its z at 60.
    EXPECT_FLOAT_EQ(F32At(block, 40), 1);
    EXPECT_FLOAT_EQ(F32At(block, 60), 6);
    ASSERT_TRUE(object_ReadControl(&b, block));
    EXPECT_EQ(b.ctl.fragment.frag_face, 300);
    EXPECT_FLOAT_EQ(b.ctl.fragment.frag_offset.x, 4);

    a.control_type = b.control_type = CT_WEAPON;
    a.ctl = ControlData{};
    a.ctl.weapon.parent_type = OBJ_PLAYER;
    a.ctl.weapon.data[0] = 0xFFFFFFFF;
    a.ctl.weapon.data[16] = 77;
    object_WriteControl(&a, block);
    EXPECT_EQ(U32At(block, 0), 4u);
    EXPECT_EQ(U32At(block, 4), 0xFFFFFFFFu);
    // The data words start at 4, after the parent type, so word 16 lies at 4 + 16 * 4 = 68.
    EXPECT_EQ(U32At(block, 68), 77u);
    ASSERT_TRUE(object_ReadControl(&b, block));
    EXPECT_EQ(b.ctl.weapon.data[16], 77u);

    a.control_type = b.control_type = CT_SOUNDSOURCE;
    a.ctl = ControlData{};
    a.ctl.sound = SoundEmitterControl{12, 0.75f};
    object_WriteControl(&a, block);
    ASSERT_TRUE(object_ReadControl(&b, block));
    EXPECT_EQ(b.ctl.sound.sound_index, 12);
    EXPECT_FLOAT_EQ(b.ctl.sound.volume, 0.75f);
}

TEST_F(ObjectRecords, RenderRecordsRoundTripWithoutTheirPointers) {
    uint8_t block[OBJ_RENDER_BYTES];
    std::memset(block, 0xAA, sizeof block);
    int slot = Place(OBJ_ROBOT, 0);
    Object &a = Objects[slot];
    a.flags |= OF_POLYGON_MODEL;
    a.render_type = RT_POLYOBJ;
    ModelRender &m = a.rend.pm;
    m.model_num = static_cast<int16_t>(turretModel);
    m.dying_model_num = -1;
    m.anim_frame = 12.5f;
    m.anim_flags = AIF_LOOPING;
    m.net_anim[22] = 0x11;
    m.turret_count = 3;
    // 12 bytes are three floats, one for each turret counted above. They are left unset because
    // neither the arrays nor their addresses go into the block.
    m.turret_prev = static_cast<float *>(mem_malloc(12));
    m.turret_target = static_cast<float *>(mem_malloc(12));
    m.turret_new = 1;
    m.subobj_flags = 0xFFFFFFFF;
    m.texture_override = 5;
    object_WriteRender(&a, block);
    EXPECT_EQ(block[0] | block[1] << 8, turretModel);
    // The dying model shares the first word with the model number. Its -1 means there is none and
    // fills the upper half with ones.
    EXPECT_EQ(U32At(block, 0) >> 16, 0xFFFFu);
    EXPECT_FLOAT_EQ(F32At(block, 8), 12.5f);
    EXPECT_EQ(block[28 + 22], 0x11);
    EXPECT_EQ(block[60], 3);
    EXPECT_TRUE(AllZero(block, 61, 72)) << "pointers and pads are written as zero";
    EXPECT_EQ(block[72], 1);
    EXPECT_EQ(U32At(block, 76), 0xFFFFFFFFu);
    EXPECT_EQ(U32At(block, 80), 5u);

    int other = Place(OBJ_ROBOT, 0);
    Object &b = Objects[other];
    b.flags |= OF_POLYGON_MODEL;
    b.render_type = RT_POLYOBJ;
    ASSERT_TRUE(object_ReadRender(&b, block));
    EXPECT_EQ(b.rend.pm.model_num, turretModel);
    EXPECT_FLOAT_EQ(b.rend.pm.anim_frame, 12.5f);
    EXPECT_EQ(b.rend.pm.turret_count, 3);
    ASSERT_NE(b.rend.pm.turret_target, nullptr) << "arrays of the count read";
    // The reader must allocate arrays of its own. If both objects held the same ones, freeing one
    // object would leave the other with dead pointers.
    EXPECT_NE(b.rend.pm.turret_target, m.turret_target);
    // The block carries only the turret count, so the new arrays start at zero. Index 2 is the
    // last of the three.
    EXPECT_FLOAT_EQ(b.rend.pm.turret_target[2], 0);
    // Reading again replaces the arrays; the sanitizer run sees a leak otherwise.
    ASSERT_TRUE(object_ReadRender(&b, block));

    Object s{}, t{};
    s.render_type = t.render_type = RT_SHARD;
    s.rend.shard.points[2] = {1, 2, 3};
    s.rend.shard.v[2] = 0.5f;
    s.rend.shard.normal = {0, 1, 0};
    s.rend.shard.texture = 9;
    object_WriteRender(&s, block);
    // The points start at 0, so the z of point 2 is at 2 * 12 + 8 = 32. In the same way the normal
    // starts at 60 and its y, the only part set, is at 64.
    EXPECT_FLOAT_EQ(F32At(block, 32), 3);
    EXPECT_FLOAT_EQ(F32At(block, 56), 0.5f);
    EXPECT_FLOAT_EQ(F32At(block, 64), 1);
    EXPECT_EQ(block[72], 9);
    ASSERT_TRUE(object_ReadRender(&t, block));
    EXPECT_EQ(t.rend.shard.texture, 9);
}

TEST_F(ObjectRecords, EffectRoundTripsAtItsFixedOffsets) {
    EffectInfo a{}, b{};
    a.flags = EF_ROOM_BLEND_ON | EF_BURNING;
    a.hit_time = 0.3f;
    a.cloak_fade_left = 1.25f;
    a.burner = 2055;
    a.blend_pos = {1, 2, 3};
    a.blend_room = 2;
    a.light_color[2] = 0.75f;
    a.light_listed = 1;
    a.light_sum[2] = 0.5f;
    a.wobble_amount = 7;
    a.speed_factor = 0.3f;
    a.burn_sound = 99;
    a.spark_time = 4;
    uint8_t block[EFFECT_INFO_BYTES];
    object_WriteEffect(&a, block);
    EXPECT_EQ(U32At(block, 0), EF_ROOM_BLEND_ON | EF_BURNING);
    EXPECT_FLOAT_EQ(F32At(block, 16), 0.3f);
    EXPECT_TRUE(AllZero(block, 20, 36));
    EXPECT_FLOAT_EQ(F32At(block, 36), 1.25f);
    EXPECT_EQ(U32At(block, 56), 2055u);
    // The blend position starts at 64, so 72 is its z. The checks at 112 and 128 likewise look at
    // the last element of three-float arrays that start at 104 and 120.
    EXPECT_FLOAT_EQ(F32At(block, 72), 3);
    EXPECT_EQ(U32At(block, 76), 2u);
    EXPECT_FLOAT_EQ(F32At(block, 112), 0.75f);
    EXPECT_EQ(U32At(block, 116), 1u);
    EXPECT_FLOAT_EQ(F32At(block, 128), 0.5f);
    EXPECT_EQ(U32At(block, 136), 7u);
    EXPECT_FLOAT_EQ(F32At(block, 140), 0.3f);
    EXPECT_EQ(U32At(block, 144), 0u);
    EXPECT_EQ(U32At(block, 148), 99u);
    EXPECT_FLOAT_EQ(F32At(block, 160), 4);
    ASSERT_TRUE(object_ReadEffect(&b, block));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST_F(ObjectRecords, ReadersRefuseBlocksNamingWhatDoesNotExist) {
    int parent = Place(OBJ_ROBOT, 0);
    Objects[parent].flags |= OF_POLYGON_MODEL;
    Objects[parent].rend.pm.model_num = static_cast<int16_t>(hullModel);

    struct Case {
        const char *what;
        int kind; // 0 movement, 1 control, 2 render, 3 effect
        // A plain function pointer, so the lambdas cannot capture anything; the parent's handle
        // and the turret model, known only at run time, are passed in instead.
        void (*setUp)(Object &obj, uint8_t *block, int parentHandle, int turretModel);
    } cases[] = {
        {"a non-finite velocity", 0, [](Object &, uint8_t *b, int, int) { PutF32(b, 0, std::nanf("")); }},
        {"a stuck anchor naming no portal", 0,
         [](Object &o, uint8_t *b, int, int) {
             o.flags |= OF_STUCK;
             // With OF_STUCK the reader takes the word at 112 as a room and the one at 116 as a
             // portal of that room. Portal 2 is the first that room 1 does not have.
             PutU32(b, 112, 1);
             PutU32(b, 116, 2); // room 1 has portals 0 and 1
         }},
        {"a stuck anchor in an unused room", 0,
         [](Object &o, uint8_t *b, int, int) {
             o.flags |= OF_STUCK;
             PutU32(b, 112, 5);
         }},
        {"a mount sub-object outside its model", 0,
         [](Object &o, uint8_t *b, int parent, int) {
             o.movement_type = MT_MOUNTED;
             PutU32(b, 0, static_cast<uint32_t>(parent));
             // The hull model has 3 sub-objects, numbered 0 to 2, so 3 is the first one outside.
             PutU32(b, 4, 3);
         }},
        {"a negative mount sub-object", 0,
         [](Object &o, uint8_t *b, int, int) {
             o.movement_type = MT_MOUNTED;
             // All ones is -1 when read as signed. A check against the upper limit alone would let
             // it through.
             PutU32(b, 4, 0xFFFFFFFF);
         }},
        {"a non-finite death delay", 1,
         [](Object &o, uint8_t *b, int, int) {
             o.control_type = CT_DYING;
             PutF32(b, 4, std::numeric_limits<float>::infinity());
         }},
        {"a sound outside the table", 1,
         [](Object &o, uint8_t *b, int, int) {
             o.control_type = CT_SOUNDSOURCE;
             PutU32(b, 0, 1000);
         }},
        {"a model outside the table", 2,
         [](Object &o, uint8_t *b, int, int) {
             o.flags |= OF_POLYGON_MODEL;
             b[0] = 0xE8; // 1000
             b[1] = 0x03;
         }},
        {"a dying model outside the table", 2,
         [](Object &o, uint8_t *b, int, int) {
             o.flags |= OF_POLYGON_MODEL;
             // 0x8080 is -32640 as a signed 16-bit number. Of the negative numbers, -1 is accepted
             // as no dying model, and this shows that others are not.
             b[2] = b[3] = 0x80;
         }},
        {"more turrets than the model has", 2,
         [](Object &o, uint8_t *b, int, int turret) {
             o.flags |= OF_POLYGON_MODEL;
             b[0] = static_cast<uint8_t>(turret);
             // One turret more than the three that the round-trip test reads without trouble for
             // the same model.
             b[60] = 4;
         }},
        {"a non-finite animation frame", 2,
         [](Object &o, uint8_t *b, int, int) {
             o.flags |= OF_POLYGON_MODEL;
             PutF32(b, 8, std::nanf(""));
         }},
        {"a shard texture outside the table", 2,
         [](Object &o, uint8_t *b, int, int) {
             o.render_type = RT_SHARD;
             b[72] = 0xF0;
             b[73] = 0x0A; // 2800
         }},
        {"a non-finite blend", 3, [](Object &, uint8_t *b, int, int) { PutF32(b, 60, std::nanf("")); }},
        {"a blend room outside the table", 3, [](Object &, uint8_t *b, int, int) { PutU32(b, 76, 400); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The marks set here, mass 7, control word 0x1234, model 42 and blend 0.75, are values the
        // blocks do not hold, so a reader that writes before it has finished checking gives itself
        // away.
        Object obj{};
        obj.movement_type = MT_PHYSICS;
        obj.phys.mass = 7;
        obj.ctl.words[0] = 0x1234;
        obj.rend.pm.model_num = 42;
        EffectInfo effect{};
        effect.blend = 0.75f;
        // One buffer serves all four readers, so it must be no shorter than any of their blocks.
        // It starts as zeros, leaving what setUp puts in as the reason for a refusal.
        uint8_t block[OBJ_MOVEMENT_BYTES] = {};
        c.setUp(obj, block, Objects[parent].handle, turretModel);
        // Copied after setUp, which may change the object's types and flags; from here on only the
        // reader could make a difference.
        const Object before = obj;
        bool read = c.kind == 0   ? object_ReadMovement(&obj, block)
                    : c.kind == 1 ? object_ReadControl(&obj, block)
                    : c.kind == 2 ? object_ReadRender(&obj, block)
                                  : object_ReadEffect(&effect, block);
        EXPECT_FALSE(read);
        EXPECT_EQ(std::memcmp(before.blast_hits, obj.blast_hits, sizeof obj.blast_hits), 0)
            << "movement untouched";
        EXPECT_EQ(std::memcmp(&before.ctl, &obj.ctl, sizeof obj.ctl), 0) << "control untouched";
        EXPECT_EQ(std::memcmp(&before.rend, &obj.rend, sizeof obj.rend), 0) << "render untouched";
        EXPECT_FLOAT_EQ(effect.blend, 0.75f);
    }

    // The same anchor naming a portal that exists is read.
    Object stuck{};
    stuck.flags = OF_STUCK;
    uint8_t block[OBJ_MOVEMENT_BYTES] = {};
    PutU32(block, 112, 1);
    // Portal 1 is the last one of room 1. The block differs from the refused case only in this
    // number, so it was the portal that caused the refusal there.
    PutU32(block, 116, 1);
    ASSERT_TRUE(object_ReadMovement(&stuck, block));
    EXPECT_EQ(stuck.phys.anchor_room, 1);
}

// Random blocks are read over and over into the same two objects, so each read meets whatever the
// last accepted one left behind, turret arrays included.
TEST_F(ObjectRecords, DamagedBlocksNeverOverrun) {
    int parent = Place(OBJ_ROBOT, 0);
    Objects[parent].flags |= OF_POLYGON_MODEL;
    Objects[parent].rend.pm.model_num = static_cast<int16_t>(turretModel);
    // One object drawn from a model and one glass shard, as the game keeps them.
    Object &model = Objects[Place(OBJ_ROBOT, 1)];
    model.flags |= OF_POLYGON_MODEL;
    model.render_type = RT_POLYOBJ;
    Object &shard = Objects[Place(OBJ_SHARD, 1)];
    shard.render_type = RT_SHARD;
    // A fixed seed makes a failing round come back on the next run.
    rnd_Seed(1234);
    const uint8_t movements[] = {MT_NONE, MT_PHYSICS, MT_WALKING, MT_BLAST, MT_MOUNTED};
    const uint8_t controls[] = {CT_NONE,    CT_AI,       CT_FIREBALL,    CT_WEAPON, CT_DEBRIS,
                                CT_POWERUP, CT_FRAGMENT, CT_SOUNDSOURCE, CT_DYING,  CT_DYING_AI};
    int accepted = 0;
    for (int round = 0; round < 4000; round++) {
        uint8_t block[OBJ_MOVEMENT_BYTES];
        for (uint8_t &byte : block)
            byte = static_cast<uint8_t>(rnd_Next());
        // Often small numbers where the readers check them, so both ways are taken.
        if (rnd_Next() & 1) {
            block[0] = static_cast<uint8_t>(rnd_Next() % 4);
            block[1] = block[2] = block[3] = block[5] = block[6] = block[7] = block[73] = 0;
            block[4] = static_cast<uint8_t>(rnd_Next() % 5);
            block[60] = static_cast<uint8_t>(rnd_Next() % 5);
            for (int at : {112, 116, 76})
                for (int i = 0; i < 4; i++)
                    block[at + i] = i ? 0 : static_cast<uint8_t>(rnd_Next() % 6);
        }
        for (Object *obj : {&model, &shard}) {
            obj->movement_type = movements[rnd_Next() % 5];
            obj->control_type = controls[rnd_Next() % 10];
            obj->flags = (obj->flags & ~OF_STUCK) | (rnd_Next() & 1 ? uint32_t(OF_STUCK) : 0u);
            // A random handle would almost never match, so the parent's real one is put in. It
            // stays in the block for the reads that follow, for the second object too.
            if (obj->movement_type == MT_MOUNTED) std::memcpy(block, &Objects[parent].handle, 4);
            bool moved = object_ReadMovement(obj, block);
            accepted += moved;
            accepted += object_ReadControl(obj, block);
            accepted += object_ReadRender(obj, block);
            // What was read is used as the game would: turret arrays to their count, the portal named.
            if (obj == &model)
                for (int t = 0; t < model.rend.pm.turret_count; t++)
                    model.rend.pm.turret_target[t] += model.rend.pm.turret_prev[t];
            // Only mounts and blasts have movement records of their own; the other types in the
            // list use the physics record, anchor included.
            bool physics = obj->movement_type != MT_MOUNTED && obj->movement_type != MT_BLAST;
            if (moved && physics && (obj->flags & OF_STUCK)) {
                EXPECT_LT(obj->phys.anchor_portal, Rooms[obj->phys.anchor_room].portal_count);
            }
            if (moved && obj->movement_type == MT_MOUNTED) {
                // The parent was given the turret model above, so that model's count is the limit
                // for each mount that is accepted.
                EXPECT_LT(obj->mount.subobject, PolyModels[turretModel].subobject_count);
            }
        }
        EffectInfo effect{};
        accepted += object_ReadEffect(&effect, block);
    }
    // There are 4000 * 7 = 28000 reads in all, three for each object and one for the effect. The
    // floor is set low; it only guards against a loop in which nearly everything is refused and
    // the checks above are hardly reached.
    EXPECT_GT(accepted, 1000) << "the loop reaches the readers' accepting paths";
    // The last round may have left the objects stuck to an anchor from a random block, so the flag
    // is cleared before the fixture takes the world down.
    model.flags &= ~OF_STUCK;
    shard.flags &= ~OF_STUCK;
}

} // namespace
