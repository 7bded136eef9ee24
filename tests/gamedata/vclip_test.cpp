/*
 * Writes small kaf clips, frame lists and pictures into the test's directory and loads them
 * through vclip_LoadByName, then checks the resulting slot, its frames and their reference counts.
 * Clips are shared by a name derived from the file name, so a test that wants a fresh read must
 * first release the clip or use another name. Deferred loads take a slot without reading frames,
 * which vclip_LoadFrames or a write brings in later. The last test feeds damaged files in a loop
 * and checks only the limits that hold for whatever comes out.
 */
#include "tablefixture.h"

#include <random>

#include "writers/kafwriter.h"
#include "writers/tgawriter.h"

using namespace h3writers;

namespace {

// The low byte of the colour numbers the frame, so 0x8002 becomes frame2.kgf and a pixel read
// later tells which frame it is. Just one level is stored, so mip levels have to be made by the
// loader.
KgfImage Frame(int size, uint16_t colour) {
    KgfImage img;
    img.name = "frame" + std::to_string(colour & 0xFF) + ".kgf";
    img.width = img.height = size;
    img.levels = {std::vector<uint16_t>(static_cast<size_t>(size) * size, colour)};
    return img;
}

std::vector<uint8_t> Tga(int size, uint32_t argb) {
    TgaImage t;
    t.width = t.height = size;
    t.pixels.assign(static_cast<size_t>(size) * size, argb);
    return WriteTga(t);
}

class Clips : public TableFiles {
  protected:
    // name may use backslashes, as the game's paths do.
    void Put(std::string name, const std::vector<uint8_t> &bytes) {
        // Backslashes are turned round so that the file lands in real subdirectories on platforms
        // where a backslash is an ordinary character.
        for (char &c : name)
            if (c == '\\') c = '/';
        std::filesystem::create_directories((dir / name).parent_path());
        // A failed assertion here leaves Put, not the test that called it.
        ASSERT_TRUE(SaveBytes((dir / name).string(), bytes));
    }
    void PutKaf(const std::string &name, const KafClip &clip) { Put(name, WriteKaf(clip)); }
    static KafClip ThreeFrames(int size) {
        KafClip clip;
        // Differs on purpose from the 0.07 that the tests expect after loading: the time stored in
        // the file is not taken over.
        clip.frame_time = 0.5f;
        clip.frames = {Frame(size, 0x8001), Frame(size, 0x8002), Frame(size, 0x8003)};
        return clip;
    }
};

TEST_F(Clips, ClipsAreSharedByTheirKafName) {
    PutKaf("fire.kaf", ThreeFrames(128));
    // The directory is dropped and the extension replaced by .kaf, so this request and the later
    // "FIRE.kaf" meet in one slot. The two flags after the size class ask for mip levels and for
    // deferred loading.
    int clip = vclip_LoadByName("art\\fire.tga", 1, false, false, 0);
    ASSERT_GE(clip, 0);
    EXPECT_STREQ(GameVClips[clip].name, "fire.kaf");
    EXPECT_EQ(GameVClips[clip].num_frames, 3);
    EXPECT_FLOAT_EQ(GameVClips[clip].frame_time, 0.07f);
    EXPECT_EQ(vclip_LoadByName("FIRE.kaf", 1, false, false, 0), clip);
    EXPECT_EQ(GameVClips[clip].used, 2);
    // Kept now because the last release empties the slot. The clip holds each frame once however
    // many users it has, so the first release leaves the frame's count at 1.
    int frame = GameVClips[clip].frames[0];
    vclip_Release(clip);
    EXPECT_EQ(GameVClips[clip].used, 1);
    EXPECT_EQ(bitmap_RefCount(frame), 1);
    vclip_Release(clip);
    EXPECT_EQ(vclip_LookupByName("fire.kaf"), -1);
    EXPECT_EQ(bitmap_RefCount(frame), 0);
    EXPECT_EQ(Num_vclips, 0);

    char name[36];
    // The stem is cut to 30 characters; with ".kaf" and the terminator that takes 35 of the 36
    // bytes.
    vclip_AnimFileName(("dir\\" + std::string(40, 'a') + ".tga").c_str(), name);
    EXPECT_EQ(std::string(name), std::string(30, 'a') + ".kaf");
    // Only ".ifl" in lower case is a frame list.
    int logo = vclip_LoadByName("logo.IFL", 1, false, true, 0);
    // Deferred loading needs no file to exist, so the name alone is tested: taken as a frame list,
    // this would have been read at once and failed.
    EXPECT_GE(logo, 0);
    EXPECT_EQ(vclip_LookupByName("logo.kaf"), logo);
}

TEST_F(Clips, DeferredClipsReadTheirFramesWhenFirstNeeded) {
    PutKaf("spin.kaf", ThreeFrames(16));
    int clip = vclip_LoadByName("spin.kaf", 2, true, true, 0);
    ASSERT_GE(clip, 0);
    // Until the frames are read, the slot has a name and the VCF_NOT_LOADED flag but a frame count
    // of 0.
    EXPECT_EQ(GameVClips[clip].num_frames, 0);
    EXPECT_NE(GameVClips[clip].flags & VCF_NOT_LOADED, 0);
    vclip_LoadFrames(clip);
    ASSERT_EQ(GameVClips[clip].num_frames, 3);
    EXPECT_EQ(GameVClips[clip].flags & VCF_NOT_LOADED, 0);
    // Scaled to the size class, mipped as asked.
    int frame = GameVClips[clip].frames[2];
    EXPECT_EQ(bitmap_Width(frame), 64);
    EXPECT_EQ(bitmap_IsMipped(frame), 1);
    EXPECT_EQ(bitmap_GetPixel(frame, 63, 63), 0x8003);

    // A missing kaf: not deferred, no clip; deferred, a clip without frames.
    EXPECT_EQ(vclip_LoadByName("nothere.kaf", 1, false, false, 0), -1);
    EXPECT_EQ(vclip_LookupByName("nothere.kaf"), -1);
    int missing = vclip_LoadByName("nothere.kaf", 1, false, true, 0);
    vclip_LoadFrames(missing);
    EXPECT_EQ(GameVClips[missing].num_frames, 0);
}

TEST_F(Clips, KafFramesShrinkWithLowTextureMemory) {
    PutKaf("big.kaf", ThreeFrames(128));
    struct Case {
        int sizeClass;
        bool low;
        int size;
    };
    // Classes 1, 2, 3 and 4 stand for 128, 64, 32 and 256 texels, and class 0 keeps the stored
    // size. Low memory halves the first two here, yet leaves class 0 at 128.
    for (const Case c : {Case{1, false, 128}, Case{1, true, 64}, Case{2, true, 32}, Case{3, false, 32},
                         Case{4, false, 256}, Case{0, true, 128}}) {
        SCOPED_TRACE(testing::Message() << c.sizeClass << (c.low ? " low" : ""));
        mem_LowMemory = c.low;
        int clip = vclip_LoadByName("big.kaf", c.sizeClass, false, false, 0);
        mem_LowMemory = false;
        ASSERT_GE(clip, 0);
        EXPECT_EQ(bitmap_Width(GameVClips[clip].frames[0]), c.size);
        // Without this release the next case would be handed the same clip, already scaled for the
        // case before.
        vclip_Release(clip);
    }
}

TEST_F(Clips, WrittenKafReadsBackAndTheOlderFormReads) {
    PutKaf("spin.kaf", ThreeFrames(32));
    int clip = vclip_LoadByName("spin.kaf", 3, false, true, 0);
    // The clip was loaded deferred and has no frames yet, so writing it must read them first; the
    // copy's three frames show that it did.
    ASSERT_EQ(vclip_WriteFile(clip, (dir / "copy.kaf").c_str()), 1);
    int copy = vclip_LoadByName("copy.kaf", 3, false, false, 0);
    ASSERT_GE(copy, 0);
    ASSERT_EQ(GameVClips[copy].num_frames, 3);
    EXPECT_FLOAT_EQ(GameVClips[copy].frame_time, 0.07f);
    for (int f = 0; f < 3; f++)
        EXPECT_EQ(bitmap_GetPixel(GameVClips[copy].frames[f], 5, 5), 0x8001 + f);
    // The directories do not exist, and the failed open is reported as 0.
    EXPECT_EQ(vclip_WriteFile(clip, (dir / "no" / "such" / "dir.kaf").c_str()), 0);

    KafClip older = ThreeFrames(32);
    older.older = true;
    PutKaf("old.kaf", older);
    int old = vclip_LoadByName("old.kaf", 0, false, false, 0);
    ASSERT_GE(old, 0);
    EXPECT_EQ(GameVClips[old].num_frames, 3);
    EXPECT_EQ(bitmap_GetPixel(GameVClips[old].frames[1], 0, 0), 0x8002);
}

// Names with a directory are taken from the working directory: the test works in its own.
struct WorkingDirectory {
    // The member is initialised before the constructor's body changes directory, so it holds the
    // old one.
    std::filesystem::path saved = std::filesystem::current_path();
    explicit WorkingDirectory(const std::filesystem::path &dir) { std::filesystem::current_path(dir); }
    // Runs on a failed ASSERT's early return too, and before the fixture's TearDown.
    ~WorkingDirectory() { std::filesystem::current_path(saved); }
};

TEST_F(Clips, FrameListsNameTheirFramesLineByLine) {
    WorkingDirectory here(dir);
    Put("art/frame1.tga", Tga(16, 0xFFFF0000));
    Put("art/sub/frame2.tga", Tga(16, 0xFF00FF00));
    // Lines that are empty, start with a space or "$", or hold a ";" anywhere give no frame and
    // use up no number. So frame1.tga is frame 0, frame2.tga is frame 1, and the long line is the
    // frame 2 named in the fatal message below.
    Put("art/list.ifl", WriteFrameList({"; a comment", "f;rame skipped", " frame1.tga", "$frame1.tga",
                                        "frame1.tga", "", "art\\sub\\frame2.tga", std::string(250, 'x')}));
    // The last line, cut to 199 characters, names no file: everything before it is checked first.
    Put("art/good.ifl", WriteFrameList({"frame1.tga", "art\\sub\\frame2.tga", "frame1.tga"}));
    int clip = vclip_LoadByName("art\\good.ifl", 1, true, false, 0);
    ASSERT_GE(clip, 0);
    EXPECT_STREQ(GameVClips[clip].name, "good.kaf");
    ASSERT_EQ(GameVClips[clip].num_frames, 3);
    EXPECT_EQ(GameVClips[clip].flags & VCF_NOT_LOADED, 0);
    EXPECT_EQ(bitmap_Width(GameVClips[clip].frames[0]), 128);
    EXPECT_EQ(bitmap_GetPixel(GameVClips[clip].frames[0], 0, 0), 0xFC00);
    EXPECT_EQ(bitmap_GetPixel(GameVClips[clip].frames[1], 0, 0), 0x83E0);
    EXPECT_EQ(vclip_LoadByName("art\\good.ifl", 1, true, false, 0), clip);
    // A frame list is loaded: its release releases its frames.
    int frame = GameVClips[clip].frames[1];
    // Two releases answer the two loads above.
    vclip_Release(clip);
    vclip_Release(clip);
    EXPECT_EQ(bitmap_RefCount(frame), 0);

    EXPECT_EQ(FatalOf([] { vclip_LoadByName("art\\list.ifl", 1, false, false, 0); }),
              "Error loading frame 2 of ILS file art\\list.ifl!\n");
    Put("art/empty.ifl", WriteFrameList({"; nothing", "# here"}));
    // Counted here and not assumed to be 0, since the fatal load above was cut short. An empty
    // list must give its slot back.
    int before = Num_vclips;
    EXPECT_EQ(vclip_LoadByName("art\\empty.ifl", 1, false, false, 0), -1);
    EXPECT_EQ(Num_vclips, before);
    EXPECT_EQ(vclip_LoadByName("art\\missing.ifl", 1, false, false, 0), -1);
    // Names that leave the list's tree count as frames that cannot be loaded, even where a file is.
    int n = 0;
    for (const char *outside : {"art\\..\\art\\frame1.tga", "c:\\secret.tga", "art\\sub\\..\\frame1.tga"}) {
        // Each list gets its own name, since a second load under the same one could be answered
        // with an existing clip. The good first line makes the refused name frame 1.
        std::string list = "art\\outside" + std::to_string(n++) + ".ifl";
        Put(list, WriteFrameList({"frame1.tga", outside}));
        EXPECT_EQ(FatalOf([&list] { vclip_LoadByName(list.c_str(), 1, false, false, 0); }),
                  "Error loading frame 1 of ILS file " + list + "!\n")
            << outside;
    }
}

// Damaged kaf files and frame lists give a failed or shorter clip, or the frame list's fatal message,
// never a read outside a buffer.
TEST_F(Clips, DamagedClipsFailOrShortenButNeverOverrun) {
    KafClip clip = ThreeFrames(8);
    std::vector<uint8_t> kaf = WriteKaf(clip);
    Put("f.kgf", WriteKgf(Frame(8, 0x8004)));
    std::vector<std::string> lines = {"f.kgf", "; note", "f.kgf", "f.kgf"};
    // A fixed seed lets a failing round be run again.
    std::mt19937 rng(20261228);
    int clips = 0, refused = 0, lists = 0;
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> bytes = kaf;
        switch (rng() % 4) {
        case 0:
            // The remainder is less than the size, so at least one byte is lost and the file may
            // end up empty.
            bytes.resize(rng() % bytes.size());
            break;
        case 1:
            bytes[2] = static_cast<uint8_t>(rng() % 2 ? 0x80 + rng() % 128 : 51 + rng() % 70);
            break;
        case 2:
            for (int n = 1 + rng() % 6; n > 0; n--)
                bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            break;
        default:
            bytes[0] = static_cast<uint8_t>(rng());
            break;
        }
        Put("d.kaf", bytes);
        // The two draws among the arguments may be made in either order, so the sequence can
        // differ between toolchains.
        int c = vclip_LoadByName("d.kaf", rng() % 5, rng() % 2, false, 0);
        if (c >= 0) {
            clips++;
            // A kaf without a single usable frame must give -1, not an empty clip.
            EXPECT_GE(GameVClips[c].num_frames, 1);
            EXPECT_LE(GameVClips[c].num_frames, VCLIP_MAX_FRAMES);
            // Must come before the list is loaded: d.ifl also becomes "d.kaf", and a clip still
            // held would be returned in its place.
            vclip_Release(c);
        } else {
            refused++;
        }

        std::vector<std::string> list = lines;
        std::string &line = list[rng() % list.size()];
        switch (rng() % 4) {
        case 0:
            line.assign(150 + rng() % 200, 'f');
            break;
        case 1:
            line = rng() % 2 ? "..\\f.kgf" : "\\f.kgf";
            break;
        case 2:
            // This replaces the strings that `line` refers to, so `line` must not be used after it
            // in this branch.
            list.assign(60 + rng() % 20, "f.kgf");
            break;
        default:
            line[rng() % line.size()] = static_cast<char>(rng());
            break;
        }
        std::vector<uint8_t> text = WriteFrameList(list);
        if (rng() % 3 == 0) text.resize(rng() % text.size());
        Put("d.ifl", text);
        // Stays -1 when a fatal error ends the load before the assignment.
        int l = -1;
        std::string fatal =
            FatalOf([&l, &rng] { l = vclip_LoadByName("d.ifl", rng() % 5, false, false, 0); });
        EXPECT_TRUE(fatal.empty() || fatal.find("Error loading frame") == 0) << fatal;
        if (l >= 0) {
            lists++;
            EXPECT_LE(GameVClips[l].num_frames, VCLIP_MAX_FRAMES);
            vclip_Release(l);
        }
        // A load broken off by a fatal error can leave a clip behind, which would answer for
        // "d.kaf" in the next round.
        vclip_FreeAllAtExit();
    }
    // The damage both spares and spoils files: the checks above ran on loaded clips and frame lists.
    EXPECT_GT(clips, 10);
    EXPECT_GT(refused, 10);
    EXPECT_GT(lists, 10);
}

} // namespace
