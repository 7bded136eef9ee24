/*
 * Checks texture pages at two levels. ReadBack passes a single page body to texpage_Read and
 * compares the raw fields, version by version and at the limits of the element count. The other
 * tests write whole tables, load them with manage_LoadTables and look at GameTextures, where names
 * have become indices and flags have been settled from the page's contents. The last tests cover
 * image scaling, the release of a replaced image and the allocation of slots.
 */
#include "tablefixture.h"

#include <memory>

#include "gamedata/manage/soundpage.h"
#include "gamedata/manage/texpage.h"
#include "graphics/bitmap/bitmain.h"
#include "writers/kgfwriter.h"
#include "lookups.h"

using namespace h3writers;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes TextureBytes(const TexturePageDesc &d) {
    return table_Page(TABLE_TEXTURE, table_TextureBody(d));
}

TexturePageDesc Texture(const std::string &name, const std::string &image) {
    TexturePageDesc d;
    d.name = name;
    d.image = image;
    return d;
}

class TexturePages : public TableFiles {
  protected:
    void SetUp() override {
        TableFiles::SetUp();
        // Touch writes just the four bytes "RIFF", so these files exist by name but hold no
        // picture. A test that looks at pixels has to write a real image first.
        for (const char *f : {"rock.kgf", "lava.kgf", "hum.wav", "fire.kaf"})
            Touch(f);
    }

    // Reads one page body through the page reader, as the table files hold it after tag and length.
    bool ReadBack(const TexturePageDesc &d, TexturePage &page) {
        Write("one.bin", {table_TextureBody(d).bytes()});
        CFILE *f = cfile_OpenFile((dir / "one.bin").c_str(), "rb");
        bool ok = texpage_Read(f, page);
        // The position is taken before the file closes and counts towards the result, so a reader
        // that leaves bytes of the page unread fails as surely as one that reports an error.
        bool atEnd = cfile_AtEnd(f);
        cfile_CloseFile(f);
        return ok && atEnd;
    }
};

// Every version of the page reads back field by field; the ambient sound and the oscillation values
// come with their versions.
TEST_F(TexturePages, EveryVersionReadsBackFieldByField) {
    // What each version should yield from the same description. A value the version lacks takes
    // its default: version 5 reads the volume 0.25, yet gives an oscillation of 0.0 and 8 although
    // the description says 2.5 and 12.
    struct Case {
        int version;
        const char *sound;
        float volume;
        float osc_time;
        int osc_value;
    };
    const Case cases[] = {{4, "", 1.0f, 0.0f, 8},
                          {5, "", 0.25f, 0.0f, 8},
                          {6, "", 0.25f, 2.5f, 12},
                          {7, "Hum", 0.25f, 2.5f, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        TexturePageDesc d = Texture("Lava", "lava.kgf");
        d.version = c.version;
        d.destroyed = "Rock";
        d.red = 0.5f;
        d.green = 0.25f;
        d.blue = 0.125f;
        d.alpha = 0.75f;
        d.anim_time = 2.0f;
        d.slide_u = 3.0f;
        d.slide_v = -4.0f;
        d.light_factor = 0.3f;
        d.glow_image = 9;
        d.page_value = 0x12345678;
        d.flags = 0x1000080 | 0x20;
        // Each entry has its own value, so a palette read one entry off shows at index 0 or 254.
        for (int i = 0; i < 255; i++)
            d.palette[i] = static_cast<uint16_t>(0x8000 + i);
        d.heat = 150;
        d.light = 3;
        d.thickness = 5;
        d.eval_time = 0.05f;
        d.osc_time = 2.5f;
        d.osc_value = 12;
        // The second element is the one checked: its fields are right only if the first was read
        // at its full size, and as they all differ, two swapped fields would show.
        d.elements = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 0, 10, 11, 12, 13, 14, 15}};
        d.sound = "Hum";
        d.sound_volume = 0.25f;
        auto page = std::make_unique<TexturePage>();
        ASSERT_TRUE(ReadBack(d, *page));
        const TextureInfo &t = page->tex;
        EXPECT_STREQ(t.name, "Lava");
        EXPECT_STREQ(page->image_name, "lava.kgf");
        EXPECT_STREQ(page->destroyed_name, "Rock");
        EXPECT_FLOAT_EQ(t.r, 0.5f);
        EXPECT_FLOAT_EQ(t.g, 0.25f);
        EXPECT_FLOAT_EQ(t.b, 0.125f);
        EXPECT_FLOAT_EQ(t.alpha, 0.75f);
        EXPECT_FLOAT_EQ(t.anim_time, 2.0f);
        EXPECT_FLOAT_EQ(t.slide_u, 3.0f);
        EXPECT_FLOAT_EQ(t.slide_v, -4.0f);
        EXPECT_FLOAT_EQ(t.light_factor, 0.3f);
        EXPECT_EQ(t.glow_image, 9);
        EXPECT_EQ(t.page_value, 0x12345678);
        EXPECT_EQ(t.flags, 0x10000a0u);
        EXPECT_EQ(page->palette[0], 0x8000);
        EXPECT_EQ(page->palette[254], 0x8000 + 254);
        EXPECT_EQ(page->heat, 150);
        EXPECT_EQ(page->light, 3);
        EXPECT_EQ(page->thickness, 5);
        EXPECT_FLOAT_EQ(page->eval_time, 0.05f);
        EXPECT_FLOAT_EQ(page->osc_time, c.osc_time);
        EXPECT_EQ(page->osc_value, c.osc_value);
        ASSERT_EQ(page->num_elements, 2);
        const ProcElement &e = page->elements[1];
        EXPECT_EQ(e.type, 9);
        EXPECT_EQ(e.frequency, 0);
        EXPECT_EQ(e.speed, 10);
        EXPECT_EQ(e.size, 11);
        EXPECT_EQ(e.x1, 12);
        EXPECT_EQ(e.y1, 13);
        EXPECT_EQ(e.x2, 14);
        EXPECT_EQ(e.y2, 15);
        EXPECT_STREQ(page->sound_name, c.sound);
        EXPECT_FLOAT_EQ(t.ambient_volume, c.volume);
    }
}

TEST_F(TexturePages, InvalidDestroyedNamesAndBadElementCounts) {
    auto page = std::make_unique<TexturePage>();
    TexturePageDesc d = Texture("Rock", "rock.kgf");
    // A destroyed name the reader turns into an empty one, so it is never looked up as a texture.
    d.destroyed = "invalid texture";
    ASSERT_TRUE(ReadBack(d, *page));
    EXPECT_STREQ(page->destroyed_name, "");

    d.flags = 0x1000000;
    for (int count : {8001, -1}) {
        SCOPED_TRACE(count);
        // Overrides the count written to the page while the list stays empty, so the page claims
        // 8001 or -1 elements.
        d.element_count = count;
        EXPECT_FALSE(ReadBack(d, *page));
    }
    // The count follows the list again. Exactly 8000 elements is still accepted, one below the
    // refused 8001.
    d.element_count = TABLE_COUNT_OF_LIST;
    d.elements.assign(8000, ProcElementDesc{});
    EXPECT_TRUE(ReadBack(d, *page));
}

TEST_F(TexturePages, AssignResolvesNamesFlagsAndTheProceduralBlock) {
    TexturePageDesc own = Texture("Mirror", "rock.kgf");
    own.flags = 0x80;
    // Names the texture itself, in another case. A texture can't be its own destroyed form, so the
    // load clears the destroyable flag and leaves destroyed at -1.
    own.destroyed = "mirror";
    TexturePageDesc cracked = Texture("Cracked", "rock.kgf");
    cracked.flags = 0x80;
    cracked.destroyed = "Rubble"; // later in the file
    TexturePageDesc lost = Texture("Lost", "rock.kgf");
    lost.flags = 0x80;
    lost.destroyed = "Nowhere";
    TexturePageDesc lit = Texture("Lamp", "lava.kgf");
    lit.blue = 0.5f;
    lit.sound = "Hum";
    TexturePageDesc dark = Texture("Dark", "lava.kgf");
    dark.flags = 0x80000 | 0x40; // neither is the page's to say
    dark.sound = "No such sound";
    // Asks for a procedural texture but brings no elements: the flag is dropped and no block is
    // allocated.
    TexturePageDesc bare = Texture("Bare", "lava.kgf");
    bare.flags = 0x1000000;
    TexturePageDesc fire = Texture("Fire", "lava.kgf");
    fire.flags = 0x1000000 | 0x2000;
    fire.heat = 180;
    fire.palette[254] = 0xFFFF;
    fire.elements = {{2, 0, 1, 50, 64, 64, 0, 0}};
    TexturePageDesc clip = Texture("Flicker", "fire.kaf");
    SoundPageDesc hum;
    hum.name = "Hum";
    hum.sample = "hum.wav";
    Write("Table.gam",
          {TextureBytes(own), TextureBytes(cracked), TextureBytes(lost), TextureBytes(lit),
           TextureBytes(dark), TextureBytes(bare), TextureBytes(fire), TextureBytes(clip),
           TextureBytes(Texture("Rubble", "rock.kgf")), table_Page(TABLE_SOUND, table_SoundBody(hum))});
    ASSERT_TRUE(manage_LoadTables(false));

    // Slot 0 is taken by the sample texture, which shows bitmap 0. That is why a destroyed name
    // with no match, as in "Lost", ends at 0, while -1 means there is no destroyed form.
    EXPECT_EQ(gametexture_LookupByName("sample texture"), 0);
    EXPECT_EQ(GameTextures[0].image, 0);
    const TextureInfo &m = GameTextures[FOUND(gametexture_LookupByName("Mirror"))];
    EXPECT_EQ(m.flags & TF_DESTROYABLE, 0u);
    EXPECT_EQ(m.destroyed, -1);
    int rubble = gametexture_LookupByName("Rubble");
    ASSERT_GT(rubble, 0);
    EXPECT_EQ(GameTextures[FOUND(gametexture_LookupByName("Cracked"))].destroyed, rubble);
    EXPECT_EQ(GameTextures[FOUND(gametexture_LookupByName("Lost"))].destroyed, 0);

    const TextureInfo &l = GameTextures[FOUND(gametexture_LookupByName("Lamp"))];
    // The page never set this flag; its blue of 0.5 is enough to make it a light.
    EXPECT_NE(l.flags & TF_LIGHT, 0u);
    EXPECT_EQ(l.ambient_sound, FOUND(sound_LookupSound("Hum")));
    EXPECT_GT(l.ambient_sound, 0);
    const TextureInfo &k = GameTextures[FOUND(gametexture_LookupByName("Dark"))];
    EXPECT_EQ(k.flags & (TF_LIGHT | TF_ANIMATED), 0u);
    // An ambient sound that isn't found gives -1, unlike a ship's firing sound, which falls back
    // to 0.
    EXPECT_EQ(k.ambient_sound, -1);

    const TextureInfo &b = GameTextures[FOUND(gametexture_LookupByName("Bare"))];
    EXPECT_EQ(b.flags & TF_PROCEDURAL, 0u);
    EXPECT_EQ(b.procedural, nullptr);
    const TextureInfo &f = GameTextures[FOUND(gametexture_LookupByName("Fire"))];
    ASSERT_NE(f.procedural, nullptr);
    EXPECT_EQ(f.procedural->heat, 180);
    EXPECT_EQ(f.procedural->num_elements, 1);
    EXPECT_EQ(f.procedural->elements[0].size, 50);
    // The page holds 255 colours and the block 256: the page's last one, index 254, is found at
    // index 255 here.
    EXPECT_EQ(f.procedural->palette[255], 0xFFFF);
    EXPECT_EQ(bitmap_Width(f.procedural->bitmap), 64);

    const TextureInfo &c = GameTextures[FOUND(gametexture_LookupByName("Flicker"))];
    EXPECT_NE(c.flags & TF_ANIMATED, 0u);
    // For an animated texture, image is an index into GameVClips and not a bitmap handle, so 0 is
    // a valid value here.
    ASSERT_GE(c.image, 0);
    EXPECT_STREQ(GameVClips[c.image].name, "fire.kaf");
}

TEST_F(TexturePages, MissingImageLeavesTheSlotNamedOnTheErrorBitmap) {
    Write("Table.gam", {TextureBytes(Texture("Ghost", "ghost.kgf")), TextureBytes(Texture("Short", "ab"))});
    // A bad image does not fail the load. The texture keeps its slot and name, so pages that refer
    // to it still resolve.
    ASSERT_TRUE(manage_LoadTables(false));
    for (const char *name : {"Ghost", "Short"}) {
        int t = gametexture_LookupByName(name);
        ASSERT_GT(t, 0) << name;
        EXPECT_EQ(GameTextures[t].image, 0) << name;
    }
}

// An image file made to another size is scaled to its size class once read; deferred it stays declared.
TEST_F(TexturePages, LoadedImagesAreScaledToTheirSizeClass) {
    KgfImage img;
    img.name = "small.kgf";
    img.width = img.height = 16;
    // One level of 16 x 16 pixels, 256 in all, in a single colour, so the expected pixel is the
    // same whatever way the image is scaled.
    img.levels = {std::vector<uint16_t>(256, 0x801F)};
    ASSERT_TRUE(SaveBytes((dir / "small.kgf").string(), WriteKgf(img)));
    for (int sizeClass : {SIZE_CLASS_128, SIZE_CLASS_64, SIZE_CLASS_32, SIZE_CLASS_256}) {
        SCOPED_TRACE(sizeClass);
        // Starts out true so that the check below proves the call wrote false for a still image.
        bool animated = true;
        int bm = gametexture_LoadImageFile("small.kgf", &animated, sizeClass, true, false, 0);
        ASSERT_GT(bm, 0);
        EXPECT_FALSE(animated);
        int size = sizeClass == SIZE_CLASS_128  ? 128
                   : sizeClass == SIZE_CLASS_64 ? 64
                   : sizeClass == SIZE_CLASS_32 ? 32
                                                : 256;
        EXPECT_EQ(bitmap_Width(bm), size);
        // The far corner lies outside the 16 x 16 source at every size, so it has the colour only
        // if scaling filled the whole bitmap.
        EXPECT_EQ(bitmap_GetPixel(bm, size - 1, size - 1), 0x801F);
        EXPECT_STREQ(Bitmaps[bm].name, "small.kgf");
        bitmap_Release(bm);
    }
    // The fifth argument defers the read: the bitmap gets a handle but is marked as paged out. The
    // animated result may be null when the caller doesn't need it.
    int declared = gametexture_LoadImageFile("small.kgf", nullptr, SIZE_CLASS_128, true, true, 0);
    ASSERT_GT(declared, 0);
    EXPECT_NE(Bitmaps[declared].flags & BITMAP_PAGED_OUT, 0);
    EXPECT_EQ(gametexture_LoadImageFile("a.b", nullptr, SIZE_CLASS_128, true, true, 0), -1);
}

TEST_F(TexturePages, ReplacingATextureReleasesOnlyItsOwnImage) {
    TexturePageDesc cracked = Texture("Cracked", "lava.kgf");
    cracked.flags = 0x80;
    cracked.destroyed = "Rubble";
    Write("Table.gam", {TextureBytes(cracked), TextureBytes(Texture("Rubble", "rock.kgf"))});
    cracked.image = "rock.kgf";
    Write("extra.gam", {TextureBytes(cracked)});
    ASSERT_TRUE(manage_LoadTables(false));
    int c = gametexture_LookupByName("Cracked"), r = gametexture_LookupByName("Rubble");
    int rubbleImage = GameTextures[r].image;
    // Cracked's lava is gone; Rubble, its destroyed form, keeps its own image.
    EXPECT_GT(GameTextures[c].image, 0);
    // Both textures now name "rock.kgf", yet Rubble's bitmap has a count of 1: replacing Cracked
    // neither released it nor added a use.
    EXPECT_EQ(bitmap_RefCount(rubbleImage), 1);
    EXPECT_EQ(bitmap_FindByName("lava.kgf"), -1);
    EXPECT_EQ(GameTextures[c].destroyed, r);
}

TEST_F(TexturePages, FullTableAndFreedSlots) {
    int used = Num_textures;
    // Num_textures counts the slots in use, so exactly MAX_TEXTURES - used allocations succeed
    // before the table is full and the next returns -1.
    for (int i = used; i < MAX_TEXTURES; i++)
        ASSERT_GE(gametexture_AllocSlot(), 0);
    EXPECT_EQ(gametexture_AllocSlot(), -1);
    // With the table full this is the only free slot, so the next allocation must return 7, with
    // its fields back at their defaults.
    gametexture_FreeSlot(7);
    EXPECT_EQ(gametexture_AllocSlot(), 7);
    const TextureInfo &t = GameTextures[7];
    // A fresh slot has no image at all, -1, which differs from the 0 left after an image failed to
    // load.
    EXPECT_EQ(t.image, -1);
    EXPECT_FLOAT_EQ(t.light_factor, 0.6f);
    EXPECT_EQ(t.ambient_sound, 0);
    EXPECT_EQ(t.bumpmap, -1);
}

} // namespace
