// The HUD's items, its files, modes and saved block, the item drawers and the reticle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <cstdio>
#include <random>
#include <set>
#include <utility>

#include "content/hud.h"
#include "content/strings.h"
#include "core/cfile/cfile.h"
#include "core/controls/controller.h"
#include "core/controls/controls.h"
#include "frontend/ctlconfig.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "hudfixture.h"
#include "mutation.h"
#include "objects/objinfo.h"
#include "robots/battery.h"
#include "robots/inventory.h"
#include "robots/weapon.h"

namespace {

using h3writers::HudFileDesc;
using h3writers::HudItemDesc;
using h3writers::HudPoint;

// Stage names in the order they were reported. It is a global because the trace sink is a plain
// function that carries no context.
std::vector<std::string> Trace;
void Collect(const char *stage) {
    Trace.emplace_back(stage);
}
// How often a stage was reported since SetUp; 0 proves that a step did not run.
int Count(const std::string &stage) {
    return static_cast<int>(std::count(Trace.begin(), Trace.end(), stage));
}

// Adds two things to the base fixture: a record of trace stages, and helpers that look items up by
// type, read a HUD file from text and draw a single item.
class Hud : public HudTest {
  protected:
    void SetUp() override {
        HudTest::SetUp();
        Trace.clear();
        // Installed after the base SetUp and a clear, so the stages of the set-up itself are not
        // counted.
        trace_Sink = Collect;
    }
    void TearDown() override {
        // Unhooked first, so the base TearDown no longer adds to the record.
        trace_Sink = nullptr;
        HudTest::TearDown();
    }

    // A nonzero stat word marks a slot as taken. The pointers lead into the item table itself, in
    // slot order, so they go stale in meaning once the table is read or initialised again.
    std::vector<HudItem *> Used() {
        std::vector<HudItem *> out;
        for (int i = 0; i < MAX_HUD_ITEMS; i++)
            if (hud_GetItem(i)->stat) out.push_back(hud_GetItem(i));
        return out;
    }
    // The first match in slot order, or null when the type is absent; tests rely on the null to
    // show that an item was not made.
    HudItem *OfType(int type) {
        for (HudItem *it : Used())
            if (it->type == type) return it;
        return nullptr;
    }
    // Goes through a real file, so the reader's own line handling is tested. A read replaces the
    // items of the one before, which lets a test call this repeatedly and look only at the latest
    // text. The result is void because ASSERT_TRUE needs that, so a failed write ends this helper
    // but not the calling test.
    void ReadText(const std::string &text, HudKeywordHandler handler = nullptr, void *data = nullptr) {
        ASSERT_TRUE(Write("t.inf", std::vector<uint8_t>(text.begin(), text.end())));
        hud_ReadConfigFile("t.inf", handler, data);
    }
    // Draws one item alone and returns what was queued.
    void DrawAlone(HudItem *item) {
        // Strings and polygons left from an earlier draw would be taken for this item's. The font
        // is queued here because the item is drawn outside the normal frame.
        grtext_ClearQueue();
        grtext_QueueFont(HUD_FONT);
        Rec().Clear();
        hud_DrawItem(item);
    }
};

// Reading ------------------------------------------------------------------------------------------------

TEST_F(Hud, FileKeysFillTheItemsTheyDescribe) {
    // Each "create" ends one description and the next "type" starts from defaults again. The
    // second item gives pos twice, and the later one, 30,40, counts.
    ReadText("[HUD File]\n"
             "@ a comment line\n"
             "type 3\ntextpos 7,8\npos 100,200\ncreate\n"
             "type 4\npos 1,2\npos 30,40\nposA -5,6\nposB 7,-8\ngrscale 0.5,0.25\nalpha 10\nsat 2\n"
             "rgb 1,2,3\ntextrgb 255,0,128\nspecial\ncreate\n"
             "type 5\nalpha=99\nsat = 3\ncreate\n"
             "reticleprefix \"myret\"\nreticleoffset 4,-6\n");
    HudItem *shields = OfType(3);
    ASSERT_NE(shields, nullptr);
    EXPECT_EQ(shields->x, 100);
    EXPECT_EQ(shields->tx, 7) << "a text position given before the position is kept";
    EXPECT_EQ(shields->ty, 8);
    HudItem *energy = OfType(4);
    ASSERT_NE(energy, nullptr);
    EXPECT_EQ(energy->tx, 30) << "without one the text position is the last position";
    EXPECT_EQ(energy->ty, 40);
    EXPECT_EQ(energy->xa, -5);
    EXPECT_EQ(energy->yb, -8);
    EXPECT_FLOAT_EQ(energy->grscaley, 0.25f);
    EXPECT_EQ(energy->alpha, 10);
    EXPECT_EQ(energy->saturation, 2);
    // Red is the high byte and blue the low one: 1,2,3 becomes 0x010203, and 255,0,128 becomes
    // 0xFF0080.
    EXPECT_EQ(energy->color, 0x010203u);
    EXPECT_EQ(energy->textcolor, 0xFF0080u);
    // "special" adds its bit to the stat bit that the type brings with it.
    EXPECT_EQ(energy->stat, STAT_ENERGY | STAT_SPECIAL);
    EXPECT_EQ(energy->render, hud_DrawItem);
    HudItem *burner = OfType(5);
    ASSERT_NE(burner, nullptr);
    EXPECT_EQ(burner->alpha, 99) << "one equals sign is the delimiter";
    EXPECT_EQ(burner->saturation, 0) << "blanks around it leave the value unparsed";
    EXPECT_STREQ(HudReticlePrefix, "myret");
    EXPECT_EQ(HudReticleOffsetX, 4);
    EXPECT_EQ(HudReticleOffsetY, -6);
    // The score item always comes first.
    EXPECT_EQ(hud_GetItem(0)->type, HUD_ITEM_SCORE);
}

// The defaults show through wherever a value is refused: x 0, alpha 192, saturation 0 and green.
// Nothing is clamped or wrapped: 40000 is beyond the 16-bit maximum of 32767 and leaves x at 0,
// and 256 leaves alpha at 192. The limits themselves, -32768 and 255, are accepted. Too few
// numbers count as a refusal as well.
TEST_F(Hud, ValuesThatDoNotFitTheirFieldsAreLeft) {
    struct Case {
        const char *line;
        int16_t x;
        uint8_t alpha, sat;
        uint32_t color;
    } cases[] = {
        {"pos 40000,1", 0, 192, 0, 0x00FF00},      {"pos 12", 0, 192, 0, 0x00FF00},
        {"alpha 256", 0, 192, 0, 0x00FF00},        {"alpha -1", 0, 192, 0, 0x00FF00},
        {"sat 999999999999", 0, 192, 0, 0x00FF00}, {"rgb 256,0,0", 0, 192, 0, 0x00FF00},
        {"rgb 1,2", 0, 192, 0, 0x00FF00},          {"pos -32768,0", -32768, 192, 0, 0x00FF00},
        {"alpha 255", 0, 255, 0, 0x00FF00},        {"rgb 0,0,255", 0, 192, 0, 0x0000FF},
    };
    for (const Case &c : cases) {
        // The item is still created after a bad line; only the one value is dropped.
        ReadText(std::string("[hud file]\ntype 3\n") + c.line + "\ncreate\n");
        HudItem *it = OfType(3);
        ASSERT_NE(it, nullptr) << c.line;
        EXPECT_EQ(it->x, c.x) << c.line;
        EXPECT_EQ(it->alpha, c.alpha) << c.line;
        EXPECT_EQ(it->saturation, c.sat) << c.line;
        EXPECT_EQ(it->color, c.color) << c.line;
    }
}

TEST_F(Hud, ItemsOfNoKnownTypeStayFreeAndUncreatedOnesAreDropped) {
    ReadText("[hud file]\ntype 77\npos 1,1\ncreate\ntype 13\nspecial\ncreate\ntype 3\npos 5,5\n");
    // The score item, and the special one (whose stat word is its attribute alone); the last never reached
    // "create".
    ASSERT_EQ(Used().size(), 2u);
    // Slot 0 belongs to the score item, so the first item from the file is in slot 1.
    EXPECT_EQ(Used()[1]->type, 13);
    EXPECT_EQ(Used()[1]->stat, STAT_SPECIAL);
}

TEST_F(Hud, AFileThatIsNotAHudFileMakesOnlyTheScoreItem) {
    // A header without brackets, an empty file and a header whose bracket is never closed.
    for (const char *text : {"hud file\ntype 3\ncreate\n", "", "[hud file"}) {
        ReadText(text);
        EXPECT_EQ(Used().size(), 1u) << text;
    }
    // A file that cannot be opened ends the same way, with the score item in place.
    hud_ReadConfigFile("missing.inf", nullptr, nullptr);
    EXPECT_EQ(Used().size(), 1u);
}

// Shared with Handler through its data pointer: the keys it was given, and the answer it should
// return.
struct Offered {
    std::vector<std::string> keys;
    bool accept;
};
bool Handler(const char *key, const char *value, void *data) {
    auto *o = static_cast<Offered *>(data);
    // Key and value are copied at once into one string, so nothing depends on how long the reader
    // keeps its line.
    o->keys.push_back(std::string(key) + "=" + value);
    return o->accept;
}

TEST_F(Hud, AnUnknownKeyGoesToTheHandlerAndARefusalStopsTheReading) {
    // The unknown key sits between two items, so whether type 4 exists shows if the reading went
    // on past it.
    const char *text = "[hud file]\ntype 3\ncreate\nckptmodel cockpit.kof\ntype 4\ncreate\n";
    Offered accept{{}, true};
    ReadText(text, Handler, &accept);
    // Known keys such as type and create are not offered to the handler, so one entry is expected.
    EXPECT_EQ(accept.keys, std::vector<std::string>{"ckptmodel=cockpit.kof"});
    EXPECT_NE(OfType(4), nullptr);

    Offered refuse{{}, false};
    ReadText(text, Handler, &refuse);
    EXPECT_NE(OfType(3), nullptr) << "the items made before stay";
    EXPECT_EQ(OfType(4), nullptr);
    // Without a handler the unknown key has nobody to accept it, which ends the reading just as a
    // refusal does.
    ReadText(text);
    EXPECT_EQ(OfType(4), nullptr) << "no handler refuses too";
}

TEST_F(Hud, TheReticlePrefixIsABareNamePart) {
    // A parent path, both kinds of separator, and a name of 36 characters. The prefix becomes part
    // of image file names, so a separator would lead to another directory.
    for (const char *bad : {"../up", "a/b", "a\\b", "abcdefghijabcdefghijabcdefghijabcdef"}) {
        // Set again for each case, so that a bad prefix accepted once cannot affect the next
        // comparison. An unchanged "ret" also shows that a long name is refused, not cut.
        std::snprintf(HudReticlePrefix, sizeof HudReticlePrefix, "ret");
        ReadText(std::string("[hud file]\nreticleprefix ") + bad + "\n");
        EXPECT_STREQ(HudReticlePrefix, "ret") << bad;
    }
}

TEST_F(Hud, TheThirtyThirdItemIsNotAdded) {
    HudItem d = Description(HUD_ITEM_SHIELDS);
    // The table starts empty here, so the returned slot equals the loop index. One more addition
    // finds no free slot and gives -1.
    for (int i = 0; i < MAX_HUD_ITEMS; i++)
        EXPECT_EQ(hud_AddItem(&d), i);
    EXPECT_EQ(hud_AddItem(&d), -1);
}

TEST_F(Hud, SetCustomTextCutsAndTerminates) {
    HudItem d = Description(HUD_ITEM_CUSTOM_TEXT);
    // The size includes the terminator: 8 bytes leave room for the 7 characters "far lon".
    d.buffer_size = 8;
    int slot = hud_AddItem(&d);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(hud_FindCustomTextItem(), slot);
    hud_SetCustomText("far longer than the buffer");
    EXPECT_STREQ(hud_GetItem(slot)->text, "far lon");
}

// Modes --------------------------------------------------------------------------------------------------

TEST_F(Hud, LetterboxAndRestoreNeverWriteThePilotAndRestoreTheView) {
    // A size different from the full screen, so that the restore has something to bring back.
    game_SetViewSize(600, 400);
    hud_SetMode(HUD_LETTERBOX);
    EXPECT_EQ(ViewWidth, 640);
    EXPECT_EQ(ViewHeight, 480 - 160);
    EXPECT_EQ(ViewY, 80);
    EXPECT_EQ(RedrawFrames, 4);
    hud_SetMode(HUD_RESTORE);
    EXPECT_EQ(ViewWidth, 600);
    EXPECT_EQ(ViewHeight, 400);
    // The profile is the pilot's own choice of view; passing changes such as these must not be
    // stored in it.
    EXPECT_EQ(Count("pilot_WriteProfile"), 0);
    EXPECT_EQ(hud_GetMode(), HUD_RESTORE);
}

TEST_F(Hud, TheFrameRateSurvivesEveryModeAndMessagesAloneShowInTheLetterbox) {
    // The pilot's two masks are both honoured: full screen joins them, adds the score, and keeps
    // the frame rate bit from the mask set before.
    int mask1 = STAT_SHIELDS, mask2 = STAT_ENERGY;
    CurrentPilot.ChangeHudSettings(nullptr, &mask1, &mask2, nullptr, nullptr);
    hud_SetStatMask(STAT_FPS | STAT_WARNINGS, 0);
    hud_SetMode(HUD_FULLSCREEN);
    EXPECT_EQ(HudStatMask, STAT_FPS | STAT_SHIELDS | STAT_ENERGY | STAT_SCORE) << "warnings do not survive";
    hud_SetMode(HUD_LETTERBOX);
    EXPECT_EQ(HudStatMask, STAT_FPS | STAT_MESSAGES);
    hud_SetMode(HUD_RESTORE);
    // Restoring the view does not bring back the full-screen mask; the letterbox one stays in
    // force.
    EXPECT_EQ(HudStatMask, STAT_FPS | STAT_MESSAGES);
}

TEST_F(Hud, CockpitModeWithoutACockpitIsTheFullHud) {
    hud_SetMode(HUD_COCKPIT);
    // The mode falls back before it is stored, so the caller reads back the mode really in use.
    // The player is told by message 546.
    EXPECT_EQ(hud_GetMode(), HUD_FULLSCREEN);
    EXPECT_EQ(std::string(HudMessages.text[HudMessages.count - 1]), "s546");
    EXPECT_EQ(Count("pilot_WriteProfile"), 0) << "from 0 to 0 is no change";
}

TEST_F(Hud, TheStatMaskMarksTheGraphicalItems) {
    HudItem d = Description(HUD_ITEM_SHIELDS);
    int a = hud_AddItem(&d);
    d = Description(HUD_ITEM_ENERGY);
    int b = hud_AddItem(&d);
    // The second mask chooses the graphical form. Both masks together decide what is shown, so
    // shields count as visible although they are missing from the first.
    hud_SetStatMask(STAT_ENERGY, STAT_SHIELDS);
    EXPECT_EQ(HudStatMask, STAT_ENERGY | STAT_SHIELDS);
    EXPECT_TRUE(hud_GetItem(a)->stat & STAT_GRAPHICAL);
    EXPECT_FALSE(hud_GetItem(b)->stat & STAT_GRAPHICAL);
    // Marks are set anew on each call: shields stay visible here but lose the graphical form.
    hud_SetStatMask(STAT_SHIELDS, 0);
    EXPECT_FALSE(hud_GetItem(a)->stat & STAT_GRAPHICAL);
}

// The saved block ----------------------------------------------------------------------------------------

class HudBlock : public Hud {
  protected:
    std::string Path() { return StringDir + "/block.bin"; }
    // Writes the current items and returns the raw bytes of the file, for comparison or for
    // loading again. The file has to be closed before it is read back, or buffered bytes could be
    // missing.
    std::vector<uint8_t> Save() {
        CFILE *f = cfile_OpenFile(Path().c_str(), "wb");
        EXPECT_NE(f, nullptr);
        hud_SaveItems(f);
        cfile_CloseFile(f);
        return Bytes();
    }
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> out;
        FILE *f = std::fopen(Path().c_str(), "rb");
        // The test of f makes a file that did not open yield an empty vector. The character is
        // kept as an int so that a byte of 255 is not mistaken for EOF.
        for (int c; f && (c = std::fgetc(f)) != EOF;)
            out.push_back(static_cast<uint8_t>(c));
        if (f) std::fclose(f);
        return out;
    }
    // 1 loaded, 0 refused, -1 the file layer's error.
    int Load(const std::vector<uint8_t> &bytes) {
        EXPECT_TRUE(Write("block.bin", bytes));
        CFILE *f = cfile_OpenFile(Path().c_str(), "rb");
        // Stays -1 when hud_LoadItems throws, since the assignment is then never reached. The
        // exception is caught here, so the file is closed on every outcome.
        int result = -1;
        try {
            result = hud_LoadItems(f) ? 1 : 0;
        } catch (cfile_error *) {
        }
        cfile_CloseFile(f);
        return result;
    }
    // Builds a record by hand so that its parts can be wrong. Numbers have the low byte first; the
    // type is at offset 2, the buffer size at 14 and 15, and the text starts at 16. A size of -5
    // is written as FB FF. Leaving out the terminator makes the string run into whatever follows.
    static std::vector<uint8_t> Record(int type, int16_t size, const std::string &text,
                                       bool terminated = true) {
        std::vector<uint8_t> b = {0x00, 0x10, static_cast<uint8_t>(type), 1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 192};
        b.push_back(static_cast<uint8_t>(size));
        b.push_back(static_cast<uint8_t>(size >> 8));
        b.insert(b.end(), text.begin(), text.end());
        if (terminated) b.push_back(0);
        return b;
    }
};

TEST_F(HudBlock, TimerAndCustomTextRoundTrip) {
    EXPECT_EQ(Save(), (std::vector<uint8_t>{0, 0})) << "no script items: the terminator alone";
    HudItem timer = Description(HUD_ITEM_TIMER, STAT_CUSTOM);
    timer.x = 12;
    // A negative position checks that the sign survives the two-way trip.
    timer.y = -34;
    timer.color = 0x123456;
    // Script items are the ones saved; the shields item added further down lacks this flag and is
    // expected to be left out.
    timer.flags = HUDF_SCRIPT;
    timer.timer_handle = 0x0102;
    timer.render = hud_DrawTimerItem;
    hud_AddItem(&timer);
    HudItem text = Description(HUD_ITEM_CUSTOM_TEXT, STAT_CUSTOM);
    text.x = 300;
    text.color = 0xABCDEF;
    text.flags = HUDF_SCRIPT;
    text.alpha = 77;
    text.buffer_size = 255;
    hud_AddItem(&text);
    hud_SetCustomText("Reactor 3 of 4");
    // Items of other kinds are not saved.
    HudItem plain = Description(HUD_ITEM_SHIELDS);
    hud_AddItem(&plain);
    std::vector<uint8_t> block = Save();

    // Empties the table, so whatever is found afterwards came from the block.
    hud_Init();
    ASSERT_EQ(Load(block), 1);
    HudItem *t = OfType(HUD_ITEM_TIMER);
    HudItem *c = OfType(HUD_ITEM_CUSTOM_TEXT);
    ASSERT_TRUE(t && c);
    EXPECT_EQ(Used().size(), 2u);
    EXPECT_EQ(t->x, 12);
    EXPECT_EQ(t->y, -34);
    EXPECT_EQ(t->color, 0x123456u);
    EXPECT_EQ(t->flags, HUDF_SCRIPT);
    EXPECT_EQ(t->timer_handle, 0x0102);
    // No function pointer is stored in the record; loading has to choose the drawer from the
    // item's type.
    EXPECT_EQ(t->render, hud_DrawTimerItem);
    EXPECT_EQ(c->x, 300);
    EXPECT_EQ(c->alpha, 77);
    EXPECT_EQ(c->buffer_size, 255);
    // Loading allocates a buffer of the stored size and fills it, so the text does not depend on
    // the one held before.
    EXPECT_STREQ(c->text, "Reactor 3 of 4");
}

TEST_F(HudBlock, DamagedBlocksFailWithoutOverrunningOrLeaking) {
    std::vector<uint8_t> end = {0, 0};
    // The first vector is taken by value and extended, so the callers' vectors stay as they are.
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Two kinds of failure are told apart. A record with an impossible value is refused with 0,
    // while data that ends too soon raises the file layer's error, -1. A text too long for its
    // buffer is neither: it loads, cut to fit.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"a buffer size of 0", join(Record(23, 0, ""), end), 0},
        {"a negative buffer size", join(Record(23, -5, "x"), end), 0},
        {"a record of another kind", join(Record(3, 4, ""), end), 0},
        {"cut inside a record", std::vector<uint8_t>{0x00, 0x10, 23, 1, 0}, -1},
        {"no terminator", Record(23, 16, "ok"), -1},
        {"an unterminated string", Record(23, 16, "never ends", false), -1},
        {"a text longer than its buffer", join(Record(23, 4, "abcdefgh"), end), 1},
    };
    for (const Case &c : cases) {
        hud_Init();
        EXPECT_EQ(Load(c.bytes), c.result) << c.what;
        // A refused block may have made no item, so there is nothing to measure then. For the
        // buffer of 4, at most 3 characters may remain.
        if (HudItem *it = OfType(HUD_ITEM_CUSTOM_TEXT)) {
            EXPECT_LT(std::strlen(it->text), size_t(it->buffer_size)) << c.what;
        }
    }
    hud_Init();
    std::vector<uint8_t> many;
    // Forty records against 32 slots: the last eight must still be read through to reach the
    // terminator, or the load would fail.
    for (int i = 0; i < 40; i++)
        many = join(many, Record(23, 8, "t"));
    ASSERT_EQ(Load(join(many, end)), 1) << "records beyond the 32 slots add nothing";
    EXPECT_EQ(Used().size(), size_t(MAX_HUD_ITEMS));
}

TEST_F(HudBlock, SeededDamageOfTheBlockNeverOverruns) {
    MutationSample sample;
    sample.bytes = Record(23, 32, "a custom text");
    std::vector<uint8_t> timer = {0x00, 0x10, 22, 1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 192, 9, 0, 0, 0};
    // Offsets offered to the damage routine as places worth hitting: the record's start, its type,
    // its buffer size, and the end of the text record. That last value is taken before the timer
    // is appended, so it is the start of the second record: 16 + 13 + 1 = 30.
    sample.fields = {0, 2, 14, sample.bytes.size()};
    sample.bytes.insert(sample.bytes.end(), timer.begin(), timer.end());
    sample.bytes.push_back(0);
    sample.bytes.push_back(0);
    // A fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 rng(51);
    for (int i = 0; i < 300; i++) {
        hud_Init();
        int r = Load(mutation_Damage(sample, rng));
        // Any of the three outcomes is acceptable for damaged data. What counts is the string
        // length checked for each text item that was made.
        EXPECT_GE(r, -1);
        for (HudItem *it : Used())
            if (it->type == HUD_ITEM_CUSTOM_TEXT) {
                EXPECT_LT(std::strlen(it->text), size_t(it->buffer_size));
            }
    }
}

// HUD files from strangers --------------------------------------------------------------------------------

TEST_F(Hud, SeededDamageOfHudFilesNeverOverruns) {
    MutationSample sample;
    sample.bytes = h3content::content_HudFile();
    // The start of each line after the first is marked, since keys begin there and damage is most
    // telling at that point.
    for (size_t i = 0; i < sample.bytes.size(); i++)
        if (sample.bytes[i] == '\n') sample.fields.push_back(i + 1);
    // Cases that random damage would hardly hit: very long keys and values, a zero byte inside a
    // line, numbers far out of range or not a number, and a description without "create". The
    // explicit length of 32 is needed to carry the zero byte, as a plain literal would end there;
    // it also leaves off the last newline.
    std::vector<std::string> extremes = {
        "[hud file]\n" + std::string(5000, 'k') + " " + std::string(5000, 'v') + "\ncreate\n",
        std::string("[hud file]\ntype 3\0pos 1,2\ncreate\n", 32),
        "[hud file]\ntype 99999999999999999999\npos 99999999999999999999,-99999999999999999999\n"
        "grscale 1e99,nan\nalpha 1e9\nrgb -1,-1,-1\ncreate\n",
        "[hud file]\ntype 3\npos 10,10\ntype 4\nreticleprefix " + std::string(200, 'r') + "\n",
        "[hud file]\nnot-a-key\ntype 3\ncreate\n",
    };
    for (const std::string &text : extremes) {
        ReadText(text);
        // The score item is made whatever the file holds, so the count cannot fall below 1.
        EXPECT_GE(Used().size(), 1u);
        EXPECT_LT(std::strlen(HudReticlePrefix), size_t(HUD_NAME_LENGTH));
    }
    std::mt19937 rng(110);
    for (int i = 0; i < 300; i++) {
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        ReadText(std::string(bytes.begin(), bytes.end()));
        EXPECT_GE(Used().size(), 1u);
        EXPECT_LE(Used().size(), size_t(MAX_HUD_ITEMS));
    }
}

// Drawing ------------------------------------------------------------------------------------------------

int ProbeCalls = 0, ProbeWidth = 0;
// Used as an item's drawer. It counts its calls and notes the width of the window in force, which
// tells which of the two passes called it. Plain globals are used because a drawer gets nothing
// but the item.
void Probe(HudItem *) {
    ProbeCalls++;
    int x, y, h;
    hud_Window(&x, &y, &ProbeWidth, &h);
}

TEST_F(Hud, ScreenItemsGoToTheFullScreenPassUpToFourFifthsOfTheWidth) {
    HudItem d = Description(HUD_ITEM_TEXT, STAT_MESSAGES);
    d.text = const_cast<char *>("on the screen");
    d.flags = HUDF_SCREEN;
    d.render = Probe;
    hud_AddItem(&d);
    // The item's stat bit has to be in the mask, or neither pass would draw it.
    hud_SetStatMask(STAT_MESSAGES, 0);
    struct Case {
        int width;
        bool fullScreen;
    } cases[] = {{512, true}, {518, false}, {640, false}};
    // Four fifths of 640 is 512, which still counts as small; 518 is already above it.
    for (const Case &c : cases) {
        game_SetViewSize(c.width, 480);
        ProbeCalls = 0;
        hud_Render();
        // Taken between the two calls: the first draws inside the view, the second over the full
        // screen. The final count of 1 shows that the item is drawn in exactly one of them.
        int inView = ProbeCalls;
        hud_RenderItems();
        EXPECT_EQ(HudFullScreen, c.fullScreen) << c.width;
        EXPECT_EQ(inView, c.fullScreen ? 0 : 1) << c.width;
        EXPECT_EQ(ProbeCalls, 1) << c.width;
        EXPECT_EQ(ProbeWidth, c.fullScreen ? 640 : c.width) << c.width;
    }
}

TEST_F(Hud, ShieldsWarnAtOneFifthAndPickTheirRing) {
    // Each image has its own handle, so the recorded polygons can be told apart by bitmap.
    HudBitmaps.dot = Image(32, 32);
    for (int i = 0; i < 5; i++)
        HudBitmaps.shield_rings[i] = Image(64, 64);
    HudItem d = Description(HUD_ITEM_SHIELDS, STAT_GRAPHICAL);
    int slot = hud_AddItem(&d);
    HudItem *item = hud_GetItem(slot);
    // The warning includes exactly 20 and ends just above it. Ring 0 belongs to full shields and
    // stays for 250, ring 4 is still shown at 20, and at 5 or below zero no ring is left.
    struct Case {
        float shields;
        bool dot;
        int ring; // -1 none
    } cases[] = {{20.0f, true, 4},   {20.1f, false, 4}, {5.0f, true, -1}, {100.0f, false, 0},
                 {250.0f, false, 0}, {-3.0f, true, -1}, {70.0f, false, 1}};
    for (const Case &c : cases) {
        Objects[0].shields = c.shields;
        DrawAlone(item);
        EXPECT_EQ(PolygonsOf(HudBitmaps.dot).size(), c.dot ? 2u : 0u)
            << c.shields << ": one pass and a saturation";
        // With ring -1 the right side is true for every i, so all five must be absent.
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(PolygonsOf(HudBitmaps.shield_rings[i]).empty(), i != c.ring)
                << c.shields << " ring " << i;
    }
    // The plain form: the name and the value, one saturation more when warning.
    hud_SetStatMask(STAT_SHIELDS, 0);
    // Below the warning limit of 20, so the text is queued twice. The value is padded to three
    // digits: 15 gives "015".
    Objects[0].shields = 15;
    DrawAlone(item);
    std::vector<Queued> s = Strings();
    ASSERT_EQ(std::count_if(s.begin(), s.end(), [](const Queued &q) { return q.text == "s550: 015"; }), 2);
}

TEST_F(Hud, EnergyBarsAreLitFromTheBottomByTheFraction) {
    HudBitmaps.energy = Image(32, 128);
    // Half energy splits each bar in the middle. Alpha 200 gives the unlit part 200 / 4 = 50.
    HudItem d = Description(HUD_ITEM_ENERGY, STAT_GRAPHICAL);
    d.alpha = 200;
    d.xa = 10;
    d.xb = 100;
    int slot = hud_AddItem(&d);
    Players[0].energy = 50;
    DrawAlone(hud_GetItem(slot));
    std::vector<Drawn> bars = PolygonsOf(HudBitmaps.energy);
    // Two bars of two parts each, in the order upper left, upper right, lower left, lower right;
    // hence i and i + 2 are the two parts of one bar.
    ASSERT_EQ(bars.size(), 4u);
    // Upper halves at a quarter of the alpha, lower halves at full alpha; the right bar mirrored.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(bars[i].alpha, 50);
        EXPECT_FLOAT_EQ(bars[i].v1, 0.0f);
        EXPECT_FLOAT_EQ(bars[i].v2, 0.5f);
        EXPECT_EQ(bars[i + 2].alpha, 200);
        EXPECT_FLOAT_EQ(bars[i + 2].v1, 0.5f);
        EXPECT_FLOAT_EQ(bars[i + 2].v2, 1.0f);
        EXPECT_FLOAT_EQ(bars[i + 2].y2 - bars[i + 2].y1, 32.0f) << "half of 128 × 0.5";
    }
    EXPECT_FLOAT_EQ(bars[0].u1, 0.0f);
    // Starting at u = 1 runs the image backwards, which mirrors the right bar.
    EXPECT_FLOAT_EQ(bars[1].u1, 1.0f);
    EXPECT_FLOAT_EQ(bars[1].x2, 100.0f) << "the right bar ends at the second anchor";
    EXPECT_TRUE(Find("050"));
}

TEST_F(Hud, TextItemsDrawPercentSignsAsTheyStand) {
    HudItem d = Description(HUD_ITEM_TEXT);
    // A text passed on as a format string would read arguments that were never given; the exact
    // match shows that it is not.
    d.text = const_cast<char *>("100% %s %d done");
    int slot = hud_AddItem(&d);
    DrawAlone(hud_GetItem(slot));
    EXPECT_TRUE(Find("100% %s %d done"));
}

TEST_F(Hud, InventoryWithoutASelectionListsItsUnusableEntriesFromSixteenDown) {
    HudBitmaps.arrow = Image(32, 32);
    objinfo_InitTable();
    // Fills a fresh object type with a name and flags and returns its index, which is what
    // inventory entries refer to.
    auto define = [](const char *name, uint32_t flags) {
        int d = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        std::snprintf(Object_info[d].name, sizeof Object_info[d].name, "%s", name);
        Object_info[d].flags = flags;
        return d;
    };
    // Flags of 0 make the key and the chip unusable; the flare and the beacon can be used and thus
    // selected.
    int key = define("Key", 0), flare = define("Flare", OIF_INV_USABLE), chip = define("Chip", 0);
    int beacon = define("Beacon", OIF_INV_USABLE);
    Inventory &inv = *Players[0].inventory;
    inv.AddEntry(OBJ_POWERUP, key);
    inv.AddEntry(OBJ_POWERUP, chip);
    // The second chip joins the first entry, which is then listed with its count as "Chip (2)".
    inv.AddEntry(OBJ_POWERUP, chip);
    // Unusable entries do not become the selection, so the list is drawn without an arrow and
    // starts at 50 + 16 = 66.
    ASSERT_EQ(inv.SelectedName(), nullptr);
    HudItem d = Description(HUD_ITEM_INVENTORY);
    d.x = 100;
    d.y = 50;
    int slot = hud_AddItem(&d);
    DrawAlone(hud_GetItem(slot));
    EXPECT_TRUE(PolygonsOf(HudBitmaps.arrow).empty());
    auto keyLine = Find("Key");
    auto chipLine = Find("Chip (2)");
    ASSERT_TRUE(keyLine && chipLine);
    EXPECT_EQ(keyLine->y, 66);
    EXPECT_EQ(chipLine->y, 66 + grtext_TextHeight("Chip (2)"));

    for (int n = 0; n < 3; n++)
        inv.AddEntry(OBJ_POWERUP, flare);
    inv.AddEntry(OBJ_POWERUP, beacon);
    // A selection moves to the item's own line at y 50, with the arrow. The unusable entries then
    // follow below it, after the height of that line and a gap of 6.
    ASSERT_TRUE(inv.SelectEntry(OBJ_POWERUP, flare));
    DrawAlone(hud_GetItem(slot));
    EXPECT_EQ(PolygonsOf(HudBitmaps.arrow).size(), 1u);
    ASSERT_TRUE(Find("Flare (3)"));
    EXPECT_EQ(Find("Flare (3)")->y, 50);
    EXPECT_EQ(Find("Key")->y, 50 + grtext_TextHeight("Flare (3)") + 6);
    EXPECT_FALSE(Find("Beacon")) << "usable entries other than the selected one are not listed";
    // The entries refer to types by index, so they are removed before the type table is reset.
    inv.RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
    objinfo_InitTable();
}

TEST_F(Hud, AnExpiredTimerIsGoneTheNextFrame) {
    HudItem d = Description(HUD_ITEM_TIMER, STAT_CUSTOM);
    // A handle that belongs to no running timer. Its drawer clears the stat word, and that alone
    // frees the slot, so one pass over the items is enough.
    d.timer_handle = -1;
    d.render = hud_DrawTimerItem;
    int slot = hud_AddItem(&d);
    hud_SetStatMask(STAT_CUSTOM, 0);
    hud_RenderStats(HudStatMask);
    EXPECT_EQ(hud_GetItem(slot)->stat, 0);
    EXPECT_EQ(Used().size(), 0u);
}

// The reticle --------------------------------------------------------------------------------------------

class Reticle : public Hud {
  protected:
    // The reticle is drawn from what object 0's model and ship say about guns and batteries. SetUp
    // therefore builds a model with nine guns, a blank ship and zeroed battery states, and each
    // test fills in just the fire masks it needs.
    int model = -1;
    void SetUp() override {
        Hud::SetUp();
        // The images must be on disk before hud_LoadReticle looks for them.
        for (const h3content::NamedImage &image : h3content::content_HudImages())
            ASSERT_TRUE(Write(image.name, image.build()));
        hud_LoadReticle(0);
        model = 700;
        PolyModels[model] = PolyModel{};
        PolyModels[model].used = 1;
        PolyModels[model].n_guns = 9;
        Objects[0].rend.pm.model_num = static_cast<int16_t>(model);
        // Raw memory, so it is cleared before use; zero flags mean that no battery starts with an
        // upgrade. It comes from mem_malloc and has to go back through mem_free.
        Objects[0].battery_state = static_cast<uint8_t *>(mem_malloc(MAX_WBS_PER_OBJ * 108));
        std::memset(Objects[0].battery_state, 0, MAX_WBS_PER_OBJ * 108);
        Ships[0] = ShipInfo{};
    }
    void TearDown() override {
        mem_free(Objects[0].battery_state);
        // Cleared so that the base TearDown finds no pointer to freed memory.
        Objects[0].battery_state = nullptr;
        PolyModels[model] = PolyModel{};
        Ships[0] = ShipInfo{};
        hud_FreeReticle();
        Hud::TearDown();
    }
    // Turns the recorded polygons back into part numbers. A part counts whether its lit or its
    // unlit image was drawn.
    std::set<int> PartsDrawn() {
        std::set<int> parts;
        for (const Drawn &d : Polygons())
            for (int p = 0; p < RETICLE_PARTS; p++)
                if (d.bitmap >= 0 &&
                    (d.bitmap == hud_ReticleImage(p, true) || d.bitmap == hud_ReticleImage(p, false)))
                    parts.insert(p);
        return parts;
    }
};

TEST_F(Reticle, QuadFireAndSlotSixPickTheirParts) {
    EXPECT_GT(hud_ReticleImage(0, true), 0);
    // Part 6 has no image at all, and the pip, part 16, has none for the unlit state; both report
    // -1.
    EXPECT_EQ(hud_ReticleImage(6, true), -1);
    EXPECT_EQ(hud_ReticleImage(16, false), -1);
    BatteryDef &laser = Ships[0].static_wb[0];
    laser.num_masks = 2;
    laser.gp_fire_masks[0] = 0x1;
    laser.gp_fire_masks[1] = 0x2;
    // The quad mask adds guns to the ordinary ones: 0x1 | 0x2 | 0x0C gives 0xF, as long as the
    // battery's state carries the quad flag.
    laser.gp_quad_fire_mask = 0x0C;
    Players[0].primary = 0;
    Players[0].secondary = 10;
    Ships[0].static_wb[10].num_masks = 1;
    Ships[0].static_wb[10].gp_fire_masks[0] = 0x3;
    weapon_BatteryState(&Objects[0], 0)->flags = BSF_QUAD;
    Rec().Clear();
    hud_DrawReticle();
    EXPECT_EQ(hud_ReticlePrimaryMask(), 0xFu);
    // Guns do not map to parts in plain order: guns 0, 1, 2 and 3 are parts 0, 2, 1 and 4. The
    // secondary's guns 0 and 1 are parts 8 and 10.
    EXPECT_EQ(hud_ReticleSecondaryMask(), 0x3u);
    // Guns 0 to 3 of the primary and 0, 1 of the secondary, then the two gun pips.
    EXPECT_EQ(PartsDrawn(), (std::set<int>{0, 2, 1, 4, 8, 10, 16, 17}));

    // The upgrade lost: the masks follow at the next draw.
    weapon_BatteryState(&Objects[0], 0)->flags = 0;
    Rec().Clear();
    hud_DrawReticle();
    EXPECT_EQ(hud_ReticlePrimaryMask(), 0x3u);

    // Slot 6 shows gun 0 as the centre part.
    Ships[0].static_wb[6].num_masks = 1;
    // For slot 6 gun 0 moves to bit 8 while gun 1 keeps its own bit: 0x100 | 0x002 = 0x102. Part 5
    // is then drawn in place of part 0.
    Ships[0].static_wb[6].gp_fire_masks[0] = 0x3;
    Players[0].primary = 6;
    Rec().Clear();
    hud_DrawReticle();
    EXPECT_EQ(hud_ReticlePrimaryMask(), 0x102u);
    std::set<int> parts = PartsDrawn();
    EXPECT_TRUE(parts.count(5) && parts.count(2) && !parts.count(0));
}

TEST_F(Reticle, ARereadKeepsItsImagesAndAnotherPrefixLoadsItsOwn) {
    BitmapHandle centre = hud_ReticleImage(0, true);
    // Taken before the second read, so that a load without its matching release, or the reverse,
    // shows as a changed count.
    int refs = bitmap_RefCount(centre);
    ReadText("[hud file]\nreticleprefix ret\n");
    EXPECT_EQ(hud_ReticleImage(0, true), centre);
    EXPECT_EQ(bitmap_RefCount(centre), refs) << "no reference gained or lost";

    // Other pictures under another prefix (a wider centre one), one missing at first.
    ASSERT_EQ(bitmap_Width(centre), 32);
    // Keeps the builder of part 8's image, so that the file can be written later, after one read
    // has already missed it.
    std::vector<uint8_t> (*held_back)() = nullptr;
    for (const h3content::NamedImage &image : h3content::content_HudImages()) {
        if (image.name == "ret_se0a.kgf") {
            held_back = image.build;
        } else if (image.name == "hudicon.kgf") {
            // The 64 wide icon is written under the centre image's name. The different width
            // proves that the new prefix's picture was loaded and the old one was not kept.
            ASSERT_TRUE(Write("alt_pr0a.kgf", image.build()));
        } else if (image.name.rfind("ret_", 0) == 0 && image.name != "ret_pr0a.kgf") {
            // Dropping the first three letters keeps the underscore: "ret_x" becomes "_x" and then
            // "alt_x".
            ASSERT_TRUE(Write("alt" + image.name.substr(3), image.build()));
        }
    }
    ASSERT_NE(held_back, nullptr);
    ReadText("[hud file]\nreticleprefix alt\n");
    EXPECT_EQ(bitmap_Width(hud_ReticleImage(0, true)), 64);
    // One missing picture leaves just its own part without an image; the others still load.
    EXPECT_EQ(hud_ReticleImage(8, true), -1);
    ASSERT_TRUE(Write("alt_se0a.kgf", held_back()));
    // The prefix is the same as before, yet the read must not stop at that: parts still without an
    // image are tried again.
    ReadText("[hud file]\nreticleprefix alt\n");
    EXPECT_GT(hud_ReticleImage(8, true), 0) << "an image missing before is looked for again";
}

TEST_F(Reticle, ItIsPlacedAroundTheCentreWithTheOffset) {
    Ships[0].static_wb[0].num_masks = 1;
    // Guns 0, 1 and 2 in one mask, which light the centre part and one neighbour on each side.
    Ships[0].static_wb[0].gp_fire_masks[0] = 0x7;
    HudReticleOffsetX = 10;
    HudReticleOffsetY = -20;
    hud_SetStatMask(0, 0);
    Rec().Clear();
    hud_DrawReticle();
    // The upper left corner of each part's polygon, by part number. A part drawn more than once
    // keeps its last corner.
    std::map<int, std::pair<float, float>> at;
    for (const Drawn &d : Polygons())
        for (int p : {0, 1, 2})
            if (d.bitmap == hud_ReticleImage(p, false) || d.bitmap == hud_ReticleImage(p, true))
                at[p] = {d.x1, d.y1};
    // The neighbours lie 16 to either side of the centre part: 298, 314 and 330, at the same
    // height. The offset moves all three together.
    EXPECT_EQ(at[0], std::make_pair(314.0f, 210.0f));
    EXPECT_EQ(at[1], std::make_pair(298.0f, 210.0f)) << "gun 2, on the left";
    EXPECT_EQ(at[2], std::make_pair(330.0f, 210.0f)) << "gun 1, on the right";
}

} // namespace

TEST_F(Hud, ControlsHelpListsTheAllowedGroupsWithTheirBoundInputs) {
    std::unique_ptr<ControlMapper> mapper(ctl_CreateMapper(NUM_CONTROL_FUNCTIONS, ControlFunctionDefs));
    Controller = mapper.get();
    const uint8_t flags[2] = {0, 0};
    // Every function is unbound first, so the help can list nothing but the four inputs bound
    // below.
    for (int id = 0; id < NUM_CONTROL_FUNCTIONS; id++) {
        const int none[2] = {0, 0};
        mapper->SetBinding(id, none, CTL_NO_BINDING, flags);
    }
    // Binds the first of a function's two inputs and leaves the second empty.
    auto bind = [&](int id, int kind, int controller, int element) {
        const int kinds[2] = {kind, 0};
        mapper->SetBinding(id, kinds, ctl_Pack(controller, CTL_NO_CONTROLLER, element, 0), flags);
    };
    bind(ForwardThrustKey, CTLSRC_KEY, 0, 30);
    bind(ForwardThrustButton, CTLSRC_MOUSEBUTTON, 1, 1);
    bind(PitchNegativeKey, CTLSRC_KEY, 0, 208);
    bind(PitchAxis, CTLSRC_JOYAXIS, 2, 2);
    HudControlsHelp = true;

    // Sets which controls are allowed, draws the help afresh and returns its strings. The queue is
    // cleared first, or the lines of the previous call would be counted too.
    auto lines = [&](int32_t mask) {
        Players[0].control_mask = mask;
        grtext_ClearQueue();
        hud_DrawControlsHelp();
        return Strings();
    };
    EXPECT_TRUE(lines(-1).empty()) << "no help while every control is allowed";

    // Sliding (0x0004) has nothing bound and is left out; the pitch axis shows only with both pitch groups.
    std::vector<Queued> shown = lines(0x0001 | 0x0004 | 0x0040);
    // The title, forward thrust and one pitch direction. A key and a button bound to the same
    // group share a line, separated by a slash.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "s874");
    // The high byte is masked off, so the comparison covers the three colour channels.
    EXPECT_EQ(shown[0].color & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(shown[0].alpha, 192);
    EXPECT_EQ(shown[1].text, "s875 : a / mse-l");
    EXPECT_EQ(shown[2].text, "s881 : down");
    EXPECT_EQ(shown[2].y - shown[1].y, shown[1].y - shown[0].y)
        << "lines 14 apart, the first 14 below the title";
    EXPECT_GT(shown[1].x, shown[0].x);

    // With both pitch groups allowed the axis is listed under each of them. The second group has
    // no key bound and shows the axis alone.
    shown = lines(0x0040 | 0x0080);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].text, "s881 : down / Y-axis");
    EXPECT_EQ(shown[2].text, "s882 : Y-axis");
    EXPECT_EQ(shown[1].y, lines(0x0001).at(1).y)
        << "the first line drawn starts the list whichever group it is";

    HudControlsHelp = false;
    EXPECT_TRUE(lines(0x0001).empty());
    Players[0].control_mask = -1;
    // The mapper is destroyed at the end of this test, so the global must not keep pointing to it.
    Controller = nullptr;
}

// The sample full HUD at 640 x 480, with the sample's texts and images, in the graphical and in the plain
// form: no text of an item covers another item or comes within four pixels of the screen's edge, for
// every weapon's name.
TEST_F(Hud, TheSampleFullHudsTextsKeepClearOfTheOtherItemsAndTheEdges) {
    ASSERT_TRUE(Write("h3.str", h3content::content_MainStringTable()));
    // The fixture's numbered strings are dropped first; real texts are needed here because their
    // widths decide whether items overlap.
    loc_FreeMainTable();
    ASSERT_GT(loc_LoadMainTable(), 0);
    ASSERT_TRUE(Write("hud.inf", h3content::content_HudFile()));
    for (const auto *images : {&h3content::content_HudImages(), &h3content::content_CockpitImages()})
        for (const h3content::NamedImage &image : *images)
            ASSERT_TRUE(Write(image.name, image.build()));
    hud_LoadBitmaps();
    // Completes the set by hand: the rings, ship, bars and invulnerable image are loaded here,
    // while the dot is already there from hud_LoadBitmaps.
    auto load = [this](const char *name) {
        return bitmap_LoadFile((StringDir + "/" + name).c_str(), false, 0);
    };
    for (int i = 0; i < 5; i++)
        HudBitmaps.shield_rings[i] = load(("shieldring0" + std::to_string(i + 1) + ".kgf").c_str());
    HudBitmaps.ship = load("hudship.kgf");
    HudBitmaps.energy = load("hudenergy.kgf");
    HudBitmaps.afterburner = load("hudburn.kgf");
    HudBitmaps.invulnerable = load("shieldinv.kgf");
    ASSERT_GT(HudBitmaps.ship, 0);
    ASSERT_GT(HudBitmaps.dot, 0);
    hud_ReadConfigFile("hud.inf", nullptr, nullptr);
    grtext_SetClipWindow(0, 0, 640, 480, 4);
    // Everything each item can show at once: full gauges, a lock and gravity, a cloaked and invulnerable
    // ship.
    Players[0].energy = 100;
    Players[0].afterburner_charge = 5;
    Players[0].flags |= PF_INVULNERABLE;
    Players[0].lock_warning_time = GameClock;
    Objects[0].phys.flags |= PHYS_GRAVITY;
    EffectInfo fx{};
    fx.flags = EF_CLOAKED;
    Objects[0].effect = &fx;
    // Letters are recognised by their bitmap: a polygon that uses one of these font pages is text,
    // anything else is a picture.
    std::vector<int> fonts;
    for (int page = 0; page < 4; page++)
        fonts.push_back(grfont_PageBitmap(HUD_FONT, page));
    // Both forms are tried with ten pairs of weapons, primaries 0 to 9 and secondaries 10 to 19,
    // since the length of a name changes the space it takes.
    for (uint16_t graphical : {uint16_t{0xFFFF}, uint16_t{0}})
        for (int weapon = 0; weapon < 10; weapon++) {
            Players[0].primary = weapon;
            Players[0].secondary = 10 + weapon;
            hud_SetStatMask(0xFFFF, graphical);
            // One recorded polygon with the type of the item that drew it. Pieces of the same type
            // are never compared, so an item may overlap itself.
            struct Piece {
                int item;
                bool text;
                Drawn d;
            };
            std::vector<Piece> pieces;
            for (HudItem *item : Used()) {
                // This clears the recorder, so the polygons read below belong to this item. The
                // queued strings become letter polygons only in grtext_DrawAll, which must
                // therefore run before they are collected.
                DrawAlone(item);
                grtext_DrawAll();
                for (const Drawn &d : Polygons())
                    pieces.push_back(
                        {item->type, std::find(fonts.begin(), fonts.end(), d.bitmap) != fonts.end(), d});
            }
            std::string form = graphical ? "graphical" : "plain";
            for (const Piece &p : pieces) {
                // Pictures and the score's letters are not tested themselves, but remain in the
                // list as things that other letters must not cover.
                if (!p.text || p.item == HUD_ITEM_SCORE) continue;
                // The screen is 640 by 480, so a margin of four leaves 4 to 636 across and 4 to
                // 476 down.
                EXPECT_TRUE(p.d.x1 >= 4 && p.d.y1 >= 4 && p.d.x2 <= 636 && p.d.y2 <= 476)
                    << form << " weapon " << weapon << ": a letter of item type " << p.item << " at "
                    << p.d.x1 << "," << p.d.y1 << " to " << p.d.x2 << "," << p.d.y2;
                for (const Piece &q : pieces) {
                    if (q.item == p.item) continue;
                    // Two boxes overlap when each starts before the other ends, on both axes. The
                    // comparisons are strict: a letter that ends at x 100 beside a picture that
                    // starts at 100 passes.
                    EXPECT_FALSE(p.d.x1 < q.d.x2 && q.d.x1 < p.d.x2 && p.d.y1 < q.d.y2 && q.d.y1 < p.d.y2)
                        << form << " weapon " << weapon << ": a letter of item type " << p.item << " at "
                        << p.d.x1 << "," << p.d.y1 << " over item type " << q.item << " at " << q.d.x1 << ","
                        << q.d.y1 << " to " << q.d.x2 << "," << q.d.y2;
                }
            }
        }
    // The effect lives on this test's stack, so the object must let go of it before the test
    // returns.
    Objects[0].effect = nullptr;
    // Each handle is replaced by -1 as it is released, so the later hud_FreeBitmaps meets no
    // handle that was already given back.
    for (BitmapHandle &b : HudBitmaps.shield_rings)
        bitmap_Release(std::exchange(b, -1));
    for (BitmapHandle *b :
         {&HudBitmaps.ship, &HudBitmaps.energy, &HudBitmaps.afterburner, &HudBitmaps.invulnerable})
        bitmap_Release(std::exchange(*b, -1));
    hud_FreeBitmaps();
}
