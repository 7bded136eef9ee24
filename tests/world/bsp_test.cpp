/*
 * Feeds trees written as bytes to bsp_ReadTree and checks their shape and the count of live nodes.
 * A tree is stored in pre-order: a split record, its whole front, then its whole back, with one
 * byte for a leaf. Whether a tree is freed after loading or its read fails halfway, bsp_LiveNodes
 * has to return to 0.
 */
#include <cstring>
#include <random>

#include "mutation.h"
#include "worldfixture.h"

namespace {

using BspTest = WorldTest;

// Appends a split record of 22 bytes: type 0, four plane floats, two 16-bit values with the low
// byte first, and one last byte. A negative value keeps its sign: -2 is written as FE FF. Only d
// varies in the plane, so plane[3] tells the nodes apart.
void PutSplit(std::vector<uint8_t> &b, float d, int16_t a, int16_t bb, uint8_t c) {
    b.push_back(0);
    float plane[4] = {0, 1, 0, d};
    for (float f : plane) {
        uint8_t raw[4];
        std::memcpy(raw, &f, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    b.push_back(static_cast<uint8_t>(a));
    b.push_back(static_cast<uint8_t>(a >> 8));
    b.push_back(static_cast<uint8_t>(bb));
    b.push_back(static_cast<uint8_t>(bb >> 8));
    b.push_back(c);
}

TEST_F(BspTest, ReadsPreOrderAndFreesOnReset) {
    CFILE *f = Open({1});
    bsp_Reset();
    ASSERT_TRUE(bsp_ReadTree(f, &LevelBsp.root, 1));
    cfile_CloseFile(f);
    ASSERT_NE(LevelBsp.root, nullptr);
    EXPECT_EQ(LevelBsp.root->type, 1);
    EXPECT_EQ(LevelBsp.root->front, nullptr);
    EXPECT_EQ(LevelBsp.root->back, nullptr);
    EXPECT_EQ(bsp_LiveNodes(), 1);

    // A second tree frees the first: a split whose front is a split, then leaves.
    std::vector<uint8_t> bytes;
    // The first leaf byte after the two splits is the inner front, the second the inner back and
    // the third the root's back: 2 splits and 3 leaves, 5 nodes.
    PutSplit(bytes, 5, 7, -2, 9);
    PutSplit(bytes, 6, 1, 2, 3);
    bytes.insert(bytes.end(), {1, 2, 2});
    bsp_Reset();
    EXPECT_EQ(bsp_LiveNodes(), 0);
    f = Open(bytes);
    ASSERT_TRUE(bsp_ReadTree(f, &LevelBsp.root, static_cast<int>(bytes.size())));
    cfile_CloseFile(f);
    BspNode *root = LevelBsp.root;
    EXPECT_EQ(root->value_a, 7);
    EXPECT_EQ(root->value_b, -2);
    EXPECT_EQ(root->value_c, 9);
    EXPECT_EQ(root->plane[3], 5.0f);
    EXPECT_EQ(root->front->plane[3], 6.0f);
    EXPECT_EQ(root->front->front->type, 1);
    EXPECT_EQ(root->front->back->type, 2);
    EXPECT_EQ(root->back->type, 2);
    EXPECT_EQ(bsp_LiveNodes(), 5);
    bsp_FreeAtLevelEnd();
    EXPECT_EQ(bsp_LiveNodes(), 0);
    EXPECT_FALSE(LevelBsp.tree_present);
    // Without a tree there is nothing to free.
    bsp_FreeAtLevelEnd();
    EXPECT_EQ(bsp_LiveNodes(), 0);

    // A node type other than the leaves reads as a split, and its children are freed with it.
    bytes.clear();
    PutSplit(bytes, 1, 0, 0, 0);
    // Only the type byte changes, so the record keeps its length and the two leaves after it are
    // still its children.
    bytes[0] = 7;
    bytes.insert(bytes.end(), {1, 1});
    f = Open(bytes);
    bsp_Reset();
    ASSERT_TRUE(bsp_ReadTree(f, &LevelBsp.root, static_cast<int>(bytes.size())));
    cfile_CloseFile(f);
    EXPECT_EQ(bsp_LiveNodes(), 3);
    bsp_FreeAtLevelEnd();
    EXPECT_EQ(bsp_LiveNodes(), 0);
}

TEST_F(BspTest, DeepTreeNeedsNoDeepStack) {
    std::vector<uint8_t> bytes;
    const int depth = 100000;
    for (int i = 0; i < depth; i++)
        PutSplit(bytes, static_cast<float>(i), 0, 0, 0);
    // Each split is the front of the one before, a chain 100000 deep. It needs one leaf more than
    // it has splits, hence 2 * depth + 1 nodes. One nested call per level could exhaust the stack,
    // in reading or in freeing.
    bytes.insert(bytes.end(), depth + 1, 1);
    CFILE *f = Open(bytes);
    bsp_Reset();
    ASSERT_TRUE(bsp_ReadTree(f, &LevelBsp.root, static_cast<int>(bytes.size())));
    cfile_CloseFile(f);
    EXPECT_EQ(bsp_LiveNodes(), 2 * depth + 1);
    bsp_FreeAtLevelEnd();
    EXPECT_EQ(bsp_LiveNodes(), 0);
}

TEST_F(BspTest, BytesBeyondTheChunkAreNotRead) {
    std::vector<uint8_t> bytes;
    PutSplit(bytes, 1, 0, 0, 0);
    bytes.insert(bytes.end(), {1, 1});
    CFILE *f = Open(bytes);
    BspNode *root = nullptr;
    // The chunk ends one byte before the tree does.
    EXPECT_FALSE(bsp_ReadTree(f, &root, static_cast<int>(bytes.size()) - 1));
    cfile_CloseFile(f);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(bsp_LiveNodes(), 0);
}

TEST_F(BspTest, DamagedTreesFailOrLoadAndFreeEveryNode) {
    MutationSample sample;
    for (int i = 0; i < 6; i++) {
        // Notes where each split and the leaf after it begin. The leaf is the split's front and
        // the next split its back; the single byte after the loop closes the last one, 13 nodes in
        // all.
        sample.fields.push_back(sample.bytes.size());
        PutSplit(sample.bytes, static_cast<float>(i), static_cast<int16_t>(i), 0, 0);
        sample.fields.push_back(sample.bytes.size());
        sample.bytes.push_back(i % 2 ? 1 : 2);
    }
    sample.bytes.push_back(1);
    // A fixed seed starts each run with the same random sequence.
    std::mt19937 rng(26);
    int loaded = 0;
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        // Long runs of split records: a huge tree as far as the bytes go.
        if (round % 10 == 0)
            for (int k = 0; k < 200; k++)
                PutSplit(bytes, 0, 0, 0, 0);
        CFILE *f = Open(bytes);
        ASSERT_NE(f, nullptr);
        bsp_Reset();
        bool ok = bsp_ReadTree(f, &LevelBsp.root, static_cast<int>(bytes.size()));
        cfile_CloseFile(f);
        if (ok) {
            loaded++;
            ASSERT_NE(LevelBsp.root, nullptr);
        } else {
            ASSERT_EQ(LevelBsp.root, nullptr);
            ASSERT_EQ(bsp_LiveNodes(), 0) << "round " << round;
        }
        bsp_FreeAtLevelEnd();
        ASSERT_EQ(bsp_LiveNodes(), 0);
    }
    // Without a single loaded tree the success branch would go untested.
    EXPECT_GT(loaded, 0);
}

} // namespace
