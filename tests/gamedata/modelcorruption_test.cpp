// The sample models load, page in and pose; damaged copies of them (cut short, bytes overwritten, chunk
// lengths and counts made huge or negative) load or fail, never overrun (run under ASan), hang or end
// in a fatal other than a wrong magic.
#include <cmath>
#include <random>

#include "content/models.h"
#include "gamedata/model/polyanim.h"
#include "heapcount.h"
#include "modelfixture.h"
#include "lookups.h"

namespace {

using namespace h3writers;

struct SampleModel {
    const char *name;
    std::vector<uint8_t> (*build)();
};

const SampleModel Samples[] = {
    {"pyrogl.kof", h3content::content_ShipModel},         {"sentry.kof", h3content::content_RobotModel},
    {"orb.kof", h3content::content_PowerupModel},         {"door01.kof", h3content::content_DoorModel},
    {"marker.kof", h3content::content_MarkerModel},       {"crate.kof", h3content::content_CrateModel},
    {"laserbolt.kof", h3content::content_LaserBoltModel},
};

// Offsets of every chunk's length field and of the first field of its body.
std::vector<size_t> ChunkFields(const std::vector<uint8_t> &bytes) {
    std::vector<size_t> at;
    for (size_t p = 8; p + 8 <= bytes.size();) {
        uint32_t length =
            bytes[p + 4] | bytes[p + 5] << 8 | bytes[p + 6] << 16 | uint32_t(bytes[p + 7]) << 24;
        at.push_back(p + 4);
        if (length >= 4) at.push_back(p + 8);
        p += 8 + length;
    }
    return at;
}

std::vector<uint8_t> Damage(const std::vector<uint8_t> &good, const std::vector<size_t> &fields,
                            std::mt19937 &rng) {
    std::vector<uint8_t> bytes = good;
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    switch (rng() % 4) {
    case 0:
        bytes.resize(8 + pick(bytes.size() - 8));
        break;
    case 1:
        for (size_t n = 1 + pick(8); n > 0; n--)
            bytes[8 + pick(bytes.size() - 8)] = static_cast<uint8_t>(rng());
        break;
    case 2: {
        size_t at = fields[pick(fields.size())] + pick(4);
        bytes[at] = static_cast<uint8_t>(rng() % 2 ? 0xFF : 0x80 + rng() % 128);
        break;
    }
    default: {
        // An int32 anywhere made huge, negative or small: counts, indices, ticks and parents.
        size_t at = 8 + 4 * pick((bytes.size() - 8) / 4);
        const int32_t values[] = {
            -1, 0x7FFFFFFF, -0x7FFFFFFF, 31, 65536, 2501, 128, 37, static_cast<int32_t>(rng())};
        int32_t v = values[pick(std::size(values))];
        for (int k = 0; k < 4 && at + k < bytes.size(); k++)
            bytes[at + k] = static_cast<uint8_t>(uint32_t(v) >> (8 * k));
        break;
    }
    }
    return bytes;
}

} // namespace

TEST_F(ModelFiles, SampleModelsLoadPageInAndPose) {
    for (const SampleModel &s : Samples) {
        SCOPED_TRACE(s.name);
        Save(s.name, s.build());
        int slot = polymodel_LoadByName(s.name, 1);
        ASSERT_GE(slot, 0);
        float size = 0;
        polymodel_PageIn(slot, 2, &size);
        PolyModel *pm = polymodel_Access(slot);
        ASSERT_FALSE(pm->flags & PMF_NOT_RESIDENT);
        EXPECT_GE(pm->subobject_count, 1);
        EXPECT_GT(size, 0.5f);
        EXPECT_TRUE(pm->flags & PMF_SIZED);
        float values[MAX_SUBOBJECTS] = {};
        polymodel_FrameKeyValues(1, values, pm);
        polymodel_PoseSubobjects(pm, values, 0xFFFFFFFFu);
    }
    // The robot's turret sits on its battery with its barrel; the ship's canopy is see-through.
    const PolyModel &robot = PolyModels[FOUND(polymodel_LookupByName("sentry.kof"))];
    EXPECT_TRUE(robot.flags & PMF_TIMED);
    EXPECT_TRUE(robot.submodel[2].flags & SOF_TURRET);
    EXPECT_TRUE(robot.submodel[3].flags & SOF_BATTERY);
    EXPECT_TRUE(robot.submodel[4].flags & SOF_ROTATE);
    const PolyModel &ship = PolyModels[FOUND(polymodel_LookupByName("pyrogl.kof"))];
    EXPECT_TRUE(ship.flags & PMF_ALPHA);
    EXPECT_TRUE(ship.flags & PMF_GLOW_PASS);
    EXPECT_EQ(ship.n_guns, 2);
    // A pilot's logo has textured plates to go on, drawn only with a custom texture.
    int logoFaces = 0;
    for (int i = 0; i < ship.subobject_count; i++)
        if (ship.submodel[i].flags & SOF_CUSTOM)
            for (int f = 0; f < ship.submodel[i].num_faces; f++)
                logoFaces += ship.submodel[i].faces[f].texnum >= 0;
    EXPECT_GE(logoFaces, 2);
}

TEST_F(ModelFiles, DamagedSampleModelsFailOrLoadButNeverOverrun) {
    std::mt19937 rng(20261226);
    int loaded = 0, refused = 0;
    // The file layer keeps what it learnt of the directory from the first open of the name on.
    Save("damaged.kof", Samples[0].build());
    polymodel_Release(polymodel_LoadByName("damaged.kof", 0));
    for (const SampleModel &s : Samples) {
        std::vector<uint8_t> good = s.build();
        std::vector<size_t> fields = ChunkFields(good);
        for (int i = 0; i < 100; i++) {
            Save("damaged.kof", Damage(good, fields, rng));
            int slot = -1;
            const size_t before = heap_BytesInUse();
            std::string fatal = FatalOf([&] { slot = polymodel_LoadByName("damaged.kof", 0); });
            ASSERT_TRUE(fatal.empty()) << fatal;
            if (slot < 0) {
                // A refused model leaves the heap as it found it.
                ASSERT_EQ(heap_BytesInUse(), before) << i;
                refused++;
                continue;
            }
            loaded++;
            float size = 0;
            polymodel_PageIn(slot, 5, &size);
            PolyModel *pm = polymodel_Access(slot);
            float values[MAX_SUBOBJECTS];
            for (float &v : values)
                v = static_cast<float>(static_cast<int32_t>(rng())) / 1e8f;
            values[0] = NAN;
            polymodel_PoseSubobjects(pm, values, rng());
            Vector3 out, point{1, 2, 3};
            Matrix3 orient;
            mat_SetIdentity(&orient);
            polymodel_SubobjPointToWorld(&out, pm, &point, &orient, static_cast<int>(rng() % 32), &point,
                                         nullptr);
            polymodel_Release(slot);
            ASSERT_EQ(polymodel_UseCount(slot), 0);
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}
