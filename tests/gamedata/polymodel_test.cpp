// Polygon models: the kof reader, its checks, properties, slots and paging.
#include <cstring>

#include "content/models.h"
#include "gamedata/model/polymodel.h"
#include "modelfixture.h"
#include "writers/kgfwriter.h"

using namespace h3writers;

namespace {

// Nothing here checks slot or i, and a refused load gives -1, so each test asserts slot >= 0
// before it calls this. The reference points into the loaded model's own data, so read it before
// polymodel_Release or polymodel_FreeData, not after.
const PolySubobject &Sub(int slot, int i) {
    return PolyModels[slot].submodel[i];
}

} // namespace

// The number in the file comes in two spellings: 1807 and 2200 stand for themselves, while 19 and
// 23 are multiplied by 100 to 1900 and 2300. The cases 1806 and 2301 sit one step outside the
// accepted range, and -5 covers a negative field.
TEST_F(ModelFiles, VersionFieldRules) {
    struct Case {
        int field;
        int version; // 0: refused
        bool timed;
    } cases[] = {{19, 1900, false}, {1807, 1807, false}, {2200, 2200, true}, {23, 2300, true},
                 {1806, 0, false},  {2301, 0, false},    {-5, 0, false}};
    for (const Case &c : cases) {
        // The body is written in the layout of the expected version, or of 1900 for a refused
        // case, and only then is the stored number overridden. The field is thus the only thing
        // wrong with a refused file.
        KofModel m = QuadModel(c.version ? c.version : 1900);
        m.versionField = c.field;
        int slot = Load(m);
        SCOPED_TRACE(c.field);
        if (!c.version) {
            EXPECT_EQ(slot, -1);
            // A refused load must also leave no name behind, or a later load of test.kof would
            // find a model that was never read.
            EXPECT_EQ(polymodel_LookupByName("test.kof"), -1);
            continue;
        }
        ASSERT_GE(slot, 0);
        EXPECT_EQ(PolyModels[slot].version, c.version);
        EXPECT_EQ((PolyModels[slot].flags & PMF_TIMED) != 0, c.timed);
        EXPECT_EQ(PolyModels[slot].new_style, 1);
        // Every round uses the same file name, and loading a name that is already held returns the
        // held slot. Without this release the next case would look at the previous version's
        // model.
        polymodel_Release(slot);
    }
}

// 2299 and 2300 are the two sides of the boundary. Below it a vertex alpha reads as 1 and the
// model gets no PMF_ALPHA; from 2300 on the 0.5 arrives and sets that flag, although no texture is
// see-through.
TEST_F(ModelFiles, VertexAlphasOnlyFromVersion2300) {
    for (int version : {2299, 2300}) {
        KofModel m = QuadModel(version);
        m.subobjects[0].alphas = {0.5f, 1, 1, 1};
        int slot = Load(m);
        ASSERT_GE(slot, 0);
        EXPECT_FLOAT_EQ(Sub(slot, 0).alphas[0], version == 2300 ? 0.5f : 1.0f);
        EXPECT_EQ((PolyModels[slot].flags & PMF_ALPHA) != 0, version == 2300);
        polymodel_Release(slot);
    }
}

TEST_F(ModelFiles, EveryChunkRoundTrips) {
    // Each version picks another path through the reader: 1908 is the first here whose gun points
    // carry their parent index, 2200 brings timed keys, and 2300 adds vertex alphas.
    for (int version : {1900, 1908, 2200, 2300}) {
        SCOPED_TRACE(version);
        KofModel m;
        m.version = version;
        m.textures = {"Hull"};
        KofSubobject root = QuadPart("root");
        root.faces[0].texture = 0;
        root.faces[0].u = {0.25f, 0.5f, 0.75f, 1};
        root.offset = {1, 2, 3};
        root.stored[2] = {7, 8, 9};
        root.storedInts[3] = 42;
        // The empty name is deliberate: the reader replaces it with "unknown object name", which
        // is checked below. The 0 makes the root this part's parent.
        KofSubobject child = QuadPart("", 0, "$shell");
        child.faces[0].color = 0x123456;
        child.offset = {0, 5, 0};
        // The first axis has length 2 to show that the reader normalizes it. The keys at ticks 0
        // and 10 match rotLast, which timed versions use as the end of the track.
        child.rotKeys = {{0, {0, 0, 2}, 0}, {10, {0, 0, 1}, 0x4000}};
        child.rotLast = 10;
        child.posKeys = {{0, {0, 0, 0}}, {10, {0, 1, 0}}};
        child.posLast = 10;
        m.subobjects = {root, child};
        m.guns = {{1, {1, 0, 0}, {0, 0, 1}}};
        m.grounds = {{0, {0, -1, 0}, {0, -1, 0}}};
        m.attaches = {{1, {0, 1, 0}, {0, 1, 0}}};
        m.attachUps = {{0, 0, 1}};
        m.batteries = {{{0}, {1}}};
        // No reader handles this id, so the chunk must be skipped by its length without disturbing
        // the chunks around it.
        m.extraChunks = {{"ZZZZ", {1, 2, 3}}};
        int slot = Load(m);
        ASSERT_GE(slot, 0);
        const PolyModel &pm = PolyModels[slot];
        ASSERT_EQ(pm.subobject_count, 2);
        EXPECT_EQ(pm.n_textures, 1);
        EXPECT_STREQ(Sub(slot, 0).name, "root");
        EXPECT_STREQ(Sub(slot, 1).name, "unknown object name");
        EXPECT_EQ(Sub(slot, 1).parent, 0);
        EXPECT_EQ(Sub(slot, 0).num_children, 1);
        EXPECT_EQ(Sub(slot, 0).children[0], 1);
        EXPECT_TRUE(Sub(slot, 1).flags & SOF_SHELL);
        EXPECT_FLOAT_EQ(Sub(slot, 0).offset.z, 3);
        EXPECT_FLOAT_EQ(Sub(slot, 0).stored_vectors[2].y, 8);
        EXPECT_EQ(Sub(slot, 0).stored_ints[3], 42);
        EXPECT_EQ(Sub(slot, 0).faces[0].texnum, 0);
        EXPECT_FLOAT_EQ(Sub(slot, 0).faces[0].u[1], 0.5f);
        // A face without a texture keeps -1 as its texture number and carries a colour instead, so
        // code that draws it has to test for -1 before indexing the texture list.
        EXPECT_EQ(Sub(slot, 1).faces[0].texnum, -1);
        EXPECT_EQ(Sub(slot, 1).faces[0].color, 0x123456);
        EXPECT_EQ(Sub(slot, 1).faces[0].nverts, 4);
        // The pools hold the faces' vertices one after another.
        EXPECT_EQ(Sub(slot, 0).faces[0].vertnums, Sub(slot, 0).vertnum_pool);
        EXPECT_EQ(Sub(slot, 1).num_rot_keys, 2);
        EXPECT_FLOAT_EQ(Sub(slot, 1).rot_axis[0].z, 1); // scaled to unit length
        EXPECT_EQ(Sub(slot, 1).rot_angle[1], 0x4000);
        EXPECT_FLOAT_EQ(Sub(slot, 1).pos_keys[1].y, 1);
        EXPECT_EQ(pm.n_guns, 1);
        EXPECT_EQ(pm.gun_slots[0].parent, version >= 1908 ? 1 : 0); // earlier versions hold no index
        EXPECT_EQ(pm.n_ground, 1);
        EXPECT_FLOAT_EQ(pm.ground_slots[0].pnt.y, -1);
        EXPECT_EQ(pm.attach_point_count, 1);
        EXPECT_EQ(pm.attach_slots[0].up_valid, 1);
        EXPECT_FLOAT_EQ(pm.attach_slots[0].up.z, 1);
        EXPECT_EQ(pm.num_wbs, 1);
        EXPECT_EQ(pm.poly_wb[0].gp_index[0], 0);
        EXPECT_EQ(pm.poly_wb[0].turret_index[0], 1);
        // The box of the model at rest: the child's quad sits 5 above the root's, both moved by the root.
        EXPECT_FLOAT_EQ(pm.mins.y, 1);
        EXPECT_FLOAT_EQ(pm.maxs.y, 8);
        EXPECT_FLOAT_EQ(pm.mins.x, 0);
        if (version >= 2200) {
            EXPECT_EQ(Sub(slot, 1).rot_end_tick, 10);
            EXPECT_EQ(pm.frame_max, 10);
            ASSERT_NE(Sub(slot, 1).rot_tick_table, nullptr);
            // The table maps a tick to the key in force at it. Tick 9 still belongs to key 0, as
            // key 1 starts at tick 10.
            EXPECT_EQ(Sub(slot, 1).rot_tick_table[9], 0);
        } else {
            // Untimed models have no ticks, so their length is counted in keys: two keys make two
            // frames.
            EXPECT_EQ(pm.frame_count, 2);
        }
        polymodel_Release(slot);
    }
}

// A sub-object that names itself as parent is accepted as a root, unlike a ring of two, which
// DamagedModelsAreRefused expects to fail. The stored parent becomes -1, so that a walk up the
// parents ends there.
TEST_F(ModelFiles, ParentLinksAndKeyedMatrices) {
    KofModel m = QuadModel(1900, 3);
    m.subobjects[1].parent = 1; // its own index: a root
    m.subobjects[2].parent = 0;
    // A full turn is 65536 angle units, so 0x4000 is a quarter turn. Both keys turn about z, which
    // makes the sum easy to check: 90 degrees after key 0 and 180 after key 1.
    m.subobjects[2].rotKeys = {{0, {0, 0, 1}, 0x4000}, {0, {0, 0, 1}, 0x4000}};
    int slot = Load(m);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Sub(slot, 1).parent, -1);
    EXPECT_EQ(Sub(slot, 0).num_children, 1);
    // Each key's matrix holds the rotations of the keys before it: two quarter turns make a half.
    const Matrix3 &half = Sub(slot, 2).rot_matrix[1];
    EXPECT_NEAR(half.r.x, -1, 1e-3);
    EXPECT_NEAR(half.u.y, -1, 1e-3);
    // Key 0's matrix already includes its own quarter turn, which carries the right vector from x
    // to y.
    EXPECT_NEAR(Sub(slot, 2).rot_matrix[0].r.y, 1, 1e-3);
}

TEST_F(ModelFiles, PropertyKeywords) {
    // Numbers are turned into fractions. "$rotate=4" stores 1/4, and 0 or 25 is ignored.
    // "$FOV=180, 2, 3" stores 180/720 = 0.25 as fov, 1/2 as rate and 3 as turret value. Out of
    // range, 400 and 70 give the results of 1, namely 1/720 and 1.0, and 12 becomes 10. Keywords
    // ignore case. Some match by their beginning, as "$jitterX" and "$shellfish" show, while
    // "$customs" and "$monitor01 " with its trailing space fail because those need the whole text.
    struct Case {
        const char *text;
        int32_t flags;
        float rate, fov, turret;
    } cases[] = {
        {"$rotate=4", SOF_ROTATE, 0.25f, 0, 0},
        {"$rotate=25", 0, 0, 0, 0},
        {"$rotate=0", 0, 0, 0, 0},
        {"$fov=400, 70, 12", SOF_TURRET, 1.0f, 1.0f / 720, 10},
        {"$FOV=180, 2, 3", SOF_TURRET, 0.5f, 0.25f, 3},
        {"$monitor01 ", 0, 0, 0, 0},
        {"$monitor03", SOF_MONITOR3, 0, 0, 0},
        {"$monitor08", SOF_MONITOR8, 0, 0, 0},
        {"$jitterX", SOF_JITTER, 0, 0, 0},
        {"$shellfish", SOF_SHELL, 0, 0, 0},
        {"$facing", SOF_FACING, 0, 0, 0},
        {"$frontface", SOF_FRONTFACE, 0, 0, 0},
        {"$viewer", SOF_VIEWER, 0, 0, 0},
        {"$layer", SOF_LAYER, 0, 0, 0},
        {"$custom", SOF_CUSTOM, 0, 0, 0},
        {"$customs", 0, 0, 0, 0},
        {"$s", 0, 0, 0, 0},
        {"something else", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The zeroed sub-object matters: the parser adds to what is there, so leftover flags or a
        // stray glow pointer would spoil the comparison.
        PolySubobject s{};
        polymodel_ParseProperties(&s, c.text);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_FLOAT_EQ(s.rate, c.rate);
        EXPECT_FLOAT_EQ(s.fov, c.fov);
        EXPECT_FLOAT_EQ(s.turret_value, c.turret);
        EXPECT_EQ(s.glow, nullptr);
    }
    PolySubobject s{};
    polymodel_ParseProperties(&s, "$glow=0.5, 0.25, 1, 3");
    ASSERT_NE(s.glow, nullptr);
    EXPECT_EQ(s.flags, SOF_GLOW);
    EXPECT_FLOAT_EQ(s.glow->g, 0.25f);
    EXPECT_FLOAT_EQ(s.glow->size, 3);
    // A second property text on the same sub-object adds its flag to the earlier one, but the glow
    // values are replaced. Only one number is given here, so the size of 3 from the first text
    // falls back to 0.
    polymodel_ParseProperties(&s, "$thruster=1");
    EXPECT_EQ(s.flags, SOF_GLOW | SOF_THRUSTER);
    EXPECT_FLOAT_EQ(s.glow->r, 1);
    EXPECT_FLOAT_EQ(s.glow->size, 0);
    // This sub-object belongs to no model slot, so no release will free its glow block and the
    // test has to.
    mem_free(s.glow);
}

TEST_F(ModelFiles, FlagsSettledAfterReading) {
    // Timed, so that each sub-object has keys of its own.
    KofModel m = QuadModel(2200, 4);
    m.subobjects[0].props = "$rotate=2"; // no rotation keys: loses the spin
    m.subobjects[1].props = "$fov=90, 1, 1";
    // Real rotation keys set this sub-object apart from the first, whose "$rotate" is dropped for
    // want of any.
    m.subobjects[1].rotKeys = {{0, {0, 1, 0}, 0}, {0, {0, 1, 0}, 0}};
    m.subobjects[2].props = "$glow=1, 1, 1, 2";
    m.subobjects[3].props = "$facing";
    m.subobjects[3].parent = 1;
    // The first list holds guns, here none, and the second turrets. The child is listed before its
    // parent, so the result must not rest on the turrets standing in hierarchy order.
    m.batteries = {{{}, {3, 1}}};
    int slot = Load(m);
    ASSERT_GE(slot, 0);
    EXPECT_FALSE(Sub(slot, 0).flags & SOF_ROTATE);
    // The turret of battery 0 and its child carry the battery.
    EXPECT_EQ(Sub(slot, 1).flags & (SOF_BATTERY | SOF_BATTERY_MASK), SOF_BATTERY);
    EXPECT_TRUE(Sub(slot, 3).flags & SOF_BATTERY);
    EXPECT_FALSE(Sub(slot, 2).flags & SOF_BATTERY);
    // The quad's normal from its first three vertices faces -z; the facing quad (2 × 2) gets radius 1.
    EXPECT_NEAR(Sub(slot, 2).glow->normal.z, -1, 1e-5);
    EXPECT_NEAR(Sub(slot, 3).radius, 1, 1e-5);
    EXPECT_TRUE(PolyModels[slot].flags & PMF_GLOW_PASS);
}

// Guns past the eighth are dropped, but their entries must still be read from the file. Otherwise
// the turret list and the second battery would start at the wrong byte, which is what the checks
// of turret 1 and of gun 9 would show.
TEST_F(ModelFiles, BatteryOfTenGunsKeepsEight) {
    KofModel m = QuadModel(1900, 2);
    for (int g = 0; g < 10; g++)
        m.guns.push_back({0, {float(g), 0, 0}, {0, 0, 1}});
    m.batteries = {{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1}}, {{9}, {}}};
    int slot = Load(m);
    ASSERT_GE(slot, 0);
    const PolyModel &pm = PolyModels[slot];
    EXPECT_EQ(pm.poly_wb[0].num_gps, 8);
    EXPECT_EQ(pm.poly_wb[0].gp_index[7], 7);
    EXPECT_EQ(pm.poly_wb[0].num_turrets, 1);
    EXPECT_EQ(pm.poly_wb[0].turret_index[0], 1);
    EXPECT_EQ(pm.poly_wb[1].gp_index[0], 9);
}

// Up vectors belong to attach points by position, so a list of another length cannot be trusted
// for any of them. The one vector present is stored, yet up_valid stays 0 for both points. Code
// that uses up must test up_valid first.
TEST_F(ModelFiles, ShortAttachUpListLeavesUpInvalid) {
    KofModel m = QuadModel();
    m.attaches = {{0, {0, 0, 0}, {0, 0, 1}}, {0, {1, 0, 0}, {0, 0, 1}}};
    m.attachUps = {{0, 1, 0}};
    int slot = Load(m);
    ASSERT_GE(slot, 0);
    EXPECT_FLOAT_EQ(PolyModels[slot].attach_slots[0].up.y, 1);
    EXPECT_EQ(PolyModels[slot].attach_slots[0].up_valid, 0);
    EXPECT_EQ(PolyModels[slot].attach_slots[1].up_valid, 0);
}

TEST_F(ModelFiles, SlotsUseCountsAndLimits) {
    int a = Load(QuadModel(), "same.kof");
    // The second load finds the name already held, returns the same slot and raises its use count.
    // Each load therefore needs its own polymodel_Release, and the name disappears only with the
    // last one.
    int b = polymodel_LoadByName((dir / "same.kof").c_str(), 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(polymodel_UseCount(a), 2);
    EXPECT_EQ(polymodel_LookupByName("SAME.KOF"), a);
    polymodel_Release(a);
    EXPECT_EQ(polymodel_UseCount(a), 1);
    polymodel_Release(a);
    EXPECT_EQ(polymodel_UseCount(a), 0);
    EXPECT_EQ(polymodel_LookupByName("same.kof"), -1);

    // A model of 31 sub-objects is over the limit. It must be refused as a whole, name included,
    // and not cut down to the sub-objects that fit.
    EXPECT_EQ(Load(QuadModel(1900, 31), "big.kof"), -1);
    EXPECT_EQ(polymodel_LookupByName("big.kof"), -1);
    EXPECT_EQ(polymodel_LoadByName((dir / "missing.kof").c_str(), 0), -1);
    // The failed loads above must give back any slot they took, or repeated failures would use up
    // the table.
    EXPECT_EQ(polymodel_UseCount(0), 0);

    // The name keeps the first 30 characters of the file name and its extension.
    std::string longName = std::string(40, 'a') + ".kof";
    int slot = Load(QuadModel(), longName);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(std::string(PolyModels[slot].name), std::string(30, 'a') + ".kof");
}

TEST_F(ModelFiles, NoFreeSlotIsFatal) {
    for (int i = 0; i < MAX_POLY_MODELS; i++)
        PolyModels[i].used = 1;
    // All slots are marked used by hand, with no models behind them. An allocation that finds no
    // free slot ends in a fatal error, not in a -1 that the caller could handle.
    EXPECT_EQ(FatalOf([] { polymodel_AllocSlot(); }), "Couldn't find a free polymodel!");
    // PolyModels is shared by all tests, so the marks are cleared again; a slot left marked would
    // look like a loaded model.
    for (int i = 0; i < MAX_POLY_MODELS; i++)
        PolyModels[i].used = 0;
}

// A file that does not start with the right id stops the program, whereas damage further in, as in
// DamagedChunksAreRefused, only makes the load return -1.
TEST_F(ModelFiles, BadMagicIsFatal) {
    std::vector<uint8_t> bytes = WriteKof(QuadModel());
    bytes[0] = 'X';
    Save("bad.kof", bytes);
    EXPECT_EQ(FatalOf([&] { polymodel_LoadByName((dir / "bad.kof").c_str(), 0); }), "Bad ID in model file!");
}

TEST_F(ModelFiles, DeferredPageInFreeAndReread) {
    Save("later.kof", WriteKof(QuadModel(1900, 2)));
    // With 1 as the second argument the file is not read yet: the slot gets its name and
    // PMF_NOT_RESIDENT, and holds no sub-objects. The path with backslashes shows that only the
    // part after the last separator is kept.
    int slot = polymodel_LoadByName("data\\models\\later.kof", 1);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(PolyModels[slot].flags & PMF_NOT_RESIDENT);
    EXPECT_EQ(PolyModels[slot].subobject_count, 0);
    // The name is the file part; page-in finds it through the search directories.
    float size = 0;
    polymodel_PageIn(slot, 7, &size);
    EXPECT_FALSE(PolyModels[slot].flags & PMF_NOT_RESIDENT);
    EXPECT_TRUE(PolyModels[slot].flags & PMF_SIZED);
    EXPECT_EQ(PolyModels[slot].subobject_count, 2);
    EXPECT_GT(size, 0);
    // Freeing the data is not a release: the slot, its name and its use count stay, and only the
    // contents go. Slot numbers held elsewhere therefore remain valid.
    polymodel_FreeData(slot);
    EXPECT_TRUE(PolyModels[slot].flags & PMF_NOT_RESIDENT);
    EXPECT_EQ(PolyModels[slot].subobject_count, 0);
    EXPECT_EQ(polymodel_UseCount(slot), 1);
    // polymodel_Access reads a model that is not resident back in by itself, so callers that go
    // through it need no page-in of their own.
    EXPECT_EQ(polymodel_Access(slot)->subobject_count, 2);

    // A damaged file at page-in leaves the model not resident and empty.
    std::vector<uint8_t> bytes = WriteKof(QuadModel(1900, 2));
    // Cutting five bytes leaves the last chunk shorter than its stated length.
    bytes.resize(bytes.size() - 5);
    Save("later.kof", bytes);
    // The good copy has to go first, so that the page-in really turns to the damaged file.
    polymodel_FreeData(slot);
    polymodel_PageIn(slot, -1, nullptr);
    EXPECT_TRUE(PolyModels[slot].flags & PMF_NOT_RESIDENT);
    EXPECT_EQ(PolyModels[slot].subobject_count, 0);

    std::filesystem::remove(dir / "later.kof");
    // A missing file at page-in is fatal, although a damaged one is not, and although
    // polymodel_LoadByName returns -1 for a missing file.
    EXPECT_EQ(FatalOf([&] { polymodel_PageIn(slot, -1, nullptr); }), "Failed to page in later.kof.");
}

TEST_F(ModelFiles, TextureNamesResolve) {
    int hull = AddTexture("Hull");
    BitmapHandle glass = bitmap_Create(4, 4, 0);
    // The model asks for "Canopy" while the texture is called "Window". The match comes through
    // the bitmap's name, without its extension and without regard to case.
    std::snprintf(Bitmaps[glass].name, sizeof Bitmaps[glass].name, "canopy.kgf");
    int canopy = AddTexture("Window", glass);
    GameTextures[canopy].alpha = 0.5f;
    KofModel m = QuadModel();
    m.textures = {"hull", "Canopy", "Nowhere"};
    // The face has to use the see-through texture in slot 1, which is what gives the model
    // PMF_ALPHA below. The alpha is set before the load because the flags are settled then.
    m.subobjects[0].faces[0].texture = 1;
    int slot = Load(m);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(PolyModels[slot].textures[0], hull);
    // Found only through its bitmap's name, and see-through.
    EXPECT_EQ(PolyModels[slot].textures[1], canopy);
    EXPECT_TRUE(PolyModels[slot].flags & PMF_ALPHA);
    // A name that is found nowhere resolves to texture 0, not to -1, so the list stays usable as
    // an index.
    EXPECT_EQ(PolyModels[slot].textures[2], 0);
    // A texture that appears later is found when the lists are refreshed.
    int later = AddTexture("Nowhere");
    polymodel_RefreshTextureLists();
    EXPECT_EQ(PolyModels[slot].textures[2], later);
    // A list of another length is not taken.
    m.textures = {"hull"};
    // Slot 1 would lie past a list of one name and make the file itself invalid. Going back to
    // slot 0 leaves the changed length, one name against three, as the only reason to refuse.
    m.subobjects[0].faces[0].texture = 0;
    Save("test.kof", WriteKof(m));
    EXPECT_EQ(polymodel_ReloadTextureList(slot), 0);
}

// Each damaged model is refused whole: the load fails, no slot stays taken.
TEST_F(ModelFiles, DamagedModelsAreRefused) {
    // Each case starts from a sound model of two sub-objects at version 2300 and breaks one thing,
    // so a refusal points at one check. The lambdas capture nothing, which is what lets them
    // convert to plain function pointers.
    struct Case {
        const char *what;
        void (*damage)(KofModel &);
    } cases[] = {
        {"vertex index past the vertices", [](KofModel &m) { m.subobjects[0].faces[0].verts[2] = 4; }},
        {"texture slot past the list", [](KofModel &m) { m.subobjects[0].faces[0].texture = 0; }},
        {"face of 128 vertices",
         [](KofModel &m) {
             KofFace &f = m.subobjects[0].faces[0];
             // All 128 entries name vertex 0, which exists, so only the length of the face can be
             // at fault.
             f.verts.assign(128, 0);
         }},
        {"parent outside the model", [](KofModel &m) { m.subobjects[1].parent = 7; }},
        {"parents in a ring",
         [](KofModel &m) {
             // Both indices are in range, so a range check alone lets this through; following the
             // parents upwards would never end.
             m.subobjects[0].parent = 1;
             m.subobjects[1].parent = 0;
         }},
        {"a chain 30 deep",
         [](KofModel &m) {
             m.subobjects.clear();
             for (int i = 0; i < 30; i++)
                 m.subobjects.push_back(QuadPart("link", i - 1));
         }},
        {"name longer than its field", [](KofModel &m) { m.subobjects[0].name = std::string(36, 'n'); }},
        {"property text longer than its field",
         [](KofModel &m) { m.subobjects[0].props = std::string(256, 'p'); }},
        {"texture name longer than its field", [](KofModel &m) { m.textures = {std::string(128, 't')}; }},
        {"37 textures", [](KofModel &m) { m.textures.assign(37, "t"); }},
        {"gun point on a missing sub-object",
         [](KofModel &m) {
             m.guns = {{5, {0, 0, 0}, {0, 0, 1}}};
         }},
        {"battery naming a missing gun",
         [](KofModel &m) {
             m.batteries = {{{0}, {}}};
         }},
        {"battery naming a missing turret",
         [](KofModel &m) {
             m.batteries = {{{}, {12}}};
         }},
        {"up vectors without attach points",
         [](KofModel &m) {
             m.attachUps = {{0, 1, 0}};
         }},
        {"more up vectors than attach points",
         [](KofModel &m) {
             m.attaches = {{0, {0, 0, 0}, {0, 0, 1}}};
             m.attachUps = {{0, 1, 0}, {0, 1, 0}};
         }},
        {"sizing over every tick past its budget",
         [](KofModel &m) {
             m.version = 2200;
             // The last tick of 60,000 is within the allowed range, but 2,500 vertices at 60,001
             // ticks make about 150 million steps, which is what the budget has to stop. The faces
             // still use the first four vertices and stay valid.
             m.subobjects[0].verts.assign(2500, Vector3{0, 0, 0});
             m.subobjects[1].rotKeys = {{0, {0, 1, 0}, 0}, {60000, {0, 1, 0}, 0}};
             m.subobjects[1].rotLast = 60000;
         }},
        {"tick range over 65,535",
         [](KofModel &m) {
             m.version = 2200;
             m.subobjects[1].rotKeys = {{0, {0, 1, 0}, 0}, {70000, {0, 1, 0}, 0}};
             m.subobjects[1].rotLast = 70000;
         }},
        // Each check of the reader passed, but sizing walked every vertex up 26 parents at each of 65,536
        // ticks: minutes of page-in.
        {"2,048 vertices 26 deep under tracks to tick 65,535",
         [](KofModel &m) {
             m.version = 2200;
             m.subobjects.clear();
             // The chain is worth its cost only through the product: 2,048 vertices × 26 levels ×
             // 65,536 ticks is about 3.5 billion steps. A budget that counts vertices and ticks
             // but not depth would judge it 26 times too cheap.
             for (int i = 0; i < 26; i++) {
                 KofSubobject s = QuadPart("link", i - 1);
                 s.rotKeys = {{0, {0, 1, 0}, 0}, {65535, {1, 0, 0}, 9000}};
                 s.rotLast = 65535;
                 m.subobjects.push_back(s);
             }
             m.subobjects.back().verts.resize(2048, Vector3{1, 2, 3});
         }},
        {"one track's last tick raised to 51,712",
         [](KofModel &m) {
             m = h3content::content_RobotModelDesc();
             // This replaces the small model with a full one. Key and track end are raised
             // together so that they agree, and 51,712 is below 65,535, so the plain limit on
             // ticks does not catch it.
             m.subobjects[5].rotKeys.back().tick = 51712;
             m.subobjects[5].rotLast = 51712;
         }},
        // The last tick below the first: last - first wrapped in posing.
        {"track from tick 1,195,293,443 back to -2,143,329,857",
         [](KofModel &m) {
             m.version = 2200;
             m.subobjects[1].rotKeys = {{0, {0, 1, 0}, 0}, {100, {0, 1, 0}, 0}};
             // The true difference, -3,338,623,300, does not fit in 32 bits and would wrap to
             // +956,343,996, which looks like a forward track. First and last must therefore be
             // compared directly, not by the sign of their difference.
             m.subobjects[1].rotFirst = 1195293443;
             m.subobjects[1].rotLast = -2143329857;
         }},
        {"position track from tick 50 back to 10",
         [](KofModel &m) {
             m.version = 2200;
             // The keys themselves are in order; only the stated range runs backwards. The case
             // makes sure that position tracks are checked as well as rotation tracks.
             m.subobjects[1].posKeys = {{10, {0, 0, 0}}, {50, {0, 1, 0}}};
             m.subobjects[1].posFirst = 50;
             m.subobjects[1].posLast = 10;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KofModel m = QuadModel(2300, 2);
        c.damage(m);
        // Every case saves under its own name, so no load can be answered by a model from an
        // earlier round.
        EXPECT_EQ(Load(m, std::string(c.what) + ".kof"), -1);
        EXPECT_EQ(polymodel_UseCount(0), 0);
    }
}

TEST_F(ModelFiles, DamagedChunksAreRefused) {
    std::vector<uint8_t> good = WriteKof(QuadModel(1900, 2));
    // Builds a header body of 36 bytes: the given count and eight zero words. Put in a proper
    // chunk it is well formed, so the second header is refused for being the second.
    auto header = [](int n) {
        std::vector<uint8_t> b;
        PutLe32(b, static_cast<unsigned>(n));
        for (int i = 0; i < 8; i++)
            PutLe32(b, 0);
        return b;
    };
    auto withChunk = [&](const std::vector<uint8_t> &chunk) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return bytes;
    };
    std::vector<uint8_t> longer = good;
    // The header chunk says one byte more than it holds, so the next chunk's id is read into it.
    longer[12] += 1;
    std::vector<uint8_t> shorter = good;
    shorter[12] -= 4; // the header's last field falls outside it
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"file cut inside a chunk", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"file cut inside a chunk header", withChunk({'Z', 'Z'})},
        {"chunk longer than the file", withChunk({'Z', 'Z', 'Z', 'Z', 100, 0, 0, 0, 1, 2})},
        {"second header", withChunk(KofChunk("OHDR", header(1)))},
        {"known chunk with bytes left over", longer},
        {"known chunk shorter than its fields", shorter},
        {"sub-object read twice",
         [&] {
             std::vector<uint8_t> b = good;
             size_t at = 0;
             // The scan has no break, so it ends on the last "SOBJ" in the file. The length is
             // taken from its two low bytes, and the 8 added below covers the chunk's id and
             // length, so the copy is a complete second chunk for the same sub-object.
             for (size_t i = 8; i + 4 < b.size(); i++)
                 if (std::memcmp(&b[i], "SOBJ", 4) == 0) at = i;
             int length = b[at + 4] | b[at + 5] << 8;
             std::vector<uint8_t> chunk(b.begin() + static_cast<long>(at),
                                        b.begin() + static_cast<long>(at) + 8 + length);
             b.insert(b.end(), chunk.begin(), chunk.end());
             return b;
         }()},
        {"huge point count", withChunk(KofChunk("GPNT", std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Save(std::string(c.what) + ".kof", c.bytes);
        // Unlike a wrong file id, all of these must come back as a plain -1. The last case claims
        // 2,147,483,647 points in a chunk of four bytes, so the count has to be held against the
        // bytes present before it is used.
        EXPECT_EQ(polymodel_LoadByName((dir / (std::string(c.what) + ".kof")).c_str(), 0), -1);
    }
    // Unknown chunks are passed over.
    Save("test.kof", withChunk(KofChunk("ZZZZ", {1, 2, 3})));
    EXPECT_GE(polymodel_LoadByName((dir / "test.kof").c_str(), 0), 0);
}
