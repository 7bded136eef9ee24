/*
 * Exercises the pilot picture library, an archive PPics.Hog whose member PPics.idx ties names and
 * ids to picture files. Each test writes an archive into the scratch directory, opens it, and then
 * asks for pictures by name or id, directly or through the entry list and dialog a pilot sees.
 * Further tests hand it absent, miscounted or randomly damaged indexes. An open library answers a
 * second open at once, so it has to be closed before a changed archive can be seen.
 */
#include <random>

#include "content/pilots.h"
#include "core/errors/exithandlers.h"
#include "dialogstage.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/pilotpics.h"
#include "graphics/bitmap/bitmain.h"
#include "pilotfixture.h"
#include "writers/hog2writer.h"
#include "writers/ppicswriter.h"
#include "restore.h"

using h3writers::PPicsRecord;

namespace {

// Adds the bitmap library to the pilot fixture, since loaded pictures live in its table.
class PilotPics : public PilotFixture {
  protected:
    void SetUp() override {
        PilotFixture::SetUp();
        bitmap_InitLibrary();
    }
    void TearDown() override {
        // Undone in reverse order: the picture library is closed before the bitmaps go and before
        // the base class deletes the directory that holds the archive.
        pilotpics_Close();
        bitmap_CloseLibrary();
        PilotFixture::TearDown();
    }

    // Bob has three pictures, the others one each; "_x" sorts after every letter.
    static std::vector<PPicsRecord> Library() {
        // Bob's ids 300, 65000 and 7 are in no numeric order, so a lookup that returns them this
        // way has kept the order of the list. "_" (0x5F) follows "Z" (0x5A) but precedes "a"
        // (0x61), so it comes last just when names are compared in upper case.
        return {{"Alice", 5, "alice.tga"}, {"Bob", 300, "bob1.tga"}, {"bob", 65000, "bob2.tga"},
                {"Bob", 7, "bob3.tga"},    {"Carl", 12, "carl.tga"}, {"Zed", 40, "zed.tga"},
                {"_x", 41, "under.tga"}};
    }

    void WriteLibrary(const std::vector<PPicsRecord> &records) {
        ASSERT_TRUE(h3writers::ppics_WriteArchive(Path("PPics.Hog"), records));
    }
};

} // namespace

// Each name is looked up three ways, by count, by stepping through and by first record, and the
// three must agree. Case is ignored: "BOB" finds the records filed as "Bob" and "bob".
TEST_F(PilotPics, LookupsByNameAndById) {
    WriteLibrary(Library());
    ASSERT_TRUE(pilotpics_Open());
    EXPECT_TRUE(pilotpics_Open()) << "a second open answers at once";

    struct NameCase {
        const char *name;
        int count;
        std::vector<int> ids;
    };
    // The missing names fall at different places in the order: "" before Alice, "Bo" just before
    // Bob, "Bz" between Bob and Carl, "Dave" between Carl and Zed, "Zz" between Zed and "_x".
    for (const NameCase &c : {NameCase{"BOB", 3, {300, 65000, 7}}, NameCase{"alice", 1, {5}},
                              NameCase{"Zed", 1, {40}}, NameCase{"_x", 1, {41}},
                              // Names between two stored ones: the scan stops at the later name.
                              NameCase{"Bo", 0, {}}, NameCase{"Bz", 0, {}}, NameCase{"Zz", 0, {}},
                              NameCase{"Dave", 0, {}}, NameCase{"", 0, {}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pilotpics_CountForName(c.name), c.count);
        std::vector<int> ids;
        int id = 0;
        // FindNext is given no name, so the library itself remembers the search between calls
        // until EndFind. One search has to be finished before the next begins.
        for (bool more = pilotpics_FindFirst(c.name, &id); more; more = pilotpics_FindNext(&id))
            ids.push_back(id);
        // The id began at 0, so -1 was written by the search, both when it ran out of matches and
        // when it had none from the start.
        EXPECT_EQ(id, -1);
        pilotpics_EndFind();
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(pilotpics_FindName(c.name) >= 0, c.count > 0);
    }

    // Ids are unsigned 16-bit values: 65,000 sorts above 300.
    for (int id : {5, 300, 65000, 7, 41}) {
        int record = pilotpics_FindById(uint16_t(id));
        ASSERT_GE(record, 0) << id;
        EXPECT_GE(pilotpics_RecordById(uint16_t(id)), 4);
    }
    // 6 lies between the stored ids 5 and 7, and 65535 lies above the largest, so the search
    // misses once inside the range and once past its end.
    EXPECT_EQ(pilotpics_FindById(6), -1);
    EXPECT_EQ(pilotpics_FindById(65535), -1);
    char name[8];
    ASSERT_TRUE(pilotpics_NameById(65000, name, sizeof name));
    EXPECT_STREQ(name, "bob");
    // A size of 3 leaves room for two characters and the terminator, so "Alice" comes back as
    // "Al".
    ASSERT_TRUE(pilotpics_NameById(5, name, 3));
    EXPECT_STREQ(name, "Al");
    EXPECT_FALSE(pilotpics_NameById(6, name, sizeof name));
}

TEST_F(PilotPics, PicturesLoadFromTheArchiveOnly) {
    std::vector<PPicsRecord> records = Library();
    WriteLibrary(records);
    // A record naming a file outside the archive, and one naming a path, load nothing.
    std::vector<PPicsRecord> sorted = records;
    sorted.push_back({"Carl", 13, "missing.tga"});
    sorted.push_back({"Carl", 14, "../PPics.Hog"});
    h3writers::ppics_Sort(sorted);
    // Replaces the archive written above. It holds the index and carl.tga alone, so the records
    // for ids 13 and 14 exist without a picture that can be loaded.
    std::vector<h3writers::Hog2Member> members = {{"PPics.idx", h3writers::ppics_BuildIndex(sorted)},
                                                  {"carl.tga", h3writers::ppics_Face(1)}};
    ASSERT_TRUE(h3writers::hog2_Write(Path("PPics.Hog"), members));
    ASSERT_TRUE(pilotpics_Open());
    int handle = pilotpics_LoadPicture(12);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Bitmaps[handle].width, 64);
    bitmap_Release(handle);
    // The results differ by cause: a positive value is a bitmap handle, 0 means the record was
    // found but its picture did not load, and -1 means no record has the id.
    EXPECT_EQ(pilotpics_LoadPicture(13), 0);
    EXPECT_EQ(pilotpics_LoadPicture(14), 0);
    EXPECT_EQ(pilotpics_LoadPicture(999), -1);
}

TEST_F(PilotPics, TheDialogListNamesEachPictureAndPreselectsThePilots) {
    WriteLibrary(Library());
    ASSERT_TRUE(pilotpics_Open());
    PilotProfile bob;
    bob.RenamePilot("Bob");
    PilotPictureList list = pilot_PictureEntries(bob);
    // Entry 0 stands for no picture and has id -1. Several pictures under one name are numbered
    // from 0, so entry n is shown as Bob followed by n - 1, while a single picture keeps the bare
    // name, as with Alice below.
    EXPECT_EQ(list.texts, (std::vector<std::string>{"s71:%s", "Bob0", "Bob1", "Bob2"}));
    EXPECT_EQ(list.ids, (std::vector<int>{-1, 300, 65000, 7}));
    EXPECT_EQ(list.selected, 0);
    // The pilot stores the id as a signed 16-bit value, so 65000 is held as 65000 - 65536 = -536.
    // The preselection has to compare it as unsigned to find the entry again.
    int16_t picture = int16_t(uint16_t(65000));
    bob.ChangeMedia(nullptr, nullptr, nullptr, &picture);
    EXPECT_EQ(pilot_PictureEntries(bob).selected, 2) << "name1 is the second picture";

    PilotProfile alice;
    alice.RenamePilot("Alice");
    picture = 5;
    alice.ChangeMedia(nullptr, nullptr, nullptr, &picture);
    list = pilot_PictureEntries(alice);
    EXPECT_EQ(list.texts, (std::vector<std::string>{"s71:%s", "Alice"}));
    EXPECT_EQ(list.selected, 1);
}

TEST_F(PilotPics, AMissingOrDamagedLibraryStaysClosed) {
    EXPECT_FALSE(pilotpics_Open());
    EXPECT_EQ(pilotpics_CountForName("Bob"), 0);
    EXPECT_EQ(pilotpics_LoadPicture(5), -1);
    EXPECT_EQ(pilotpics_FindById(5), -1);
    PilotProfile p;
    p.RenamePilot("Bob");
    // The entry for no picture is there even without a library.
    EXPECT_EQ(pilot_PictureEntries(p).texts.size(), 1u);

    // The library has seven records. The counts tried are a negative one, one too large for 16
    // bits, and 8, which promises one record more than the index holds. The open must refuse each
    // of them.
    for (int32_t count : {-1, 65536, 8}) {
        SCOPED_TRACE(count);
        std::vector<h3writers::Hog2Member> members = {
            {"PPics.idx", h3writers::ppics_BuildIndex(Library(), count)}};
        ASSERT_TRUE(h3writers::hog2_Write(Path("PPics.Hog"), members));
        EXPECT_FALSE(pilotpics_Open());
    }
}

TEST_F(PilotPics, CorruptedIndexesOpenOrAreRefused) {
    std::vector<PPicsRecord> records = Library();
    h3writers::ppics_Sort(records);
    const std::vector<uint8_t> good = h3writers::ppics_BuildIndex(records);
    // The fixed seed makes the rounds the same on every run, so a failing one can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bytes = good;
        // One to six bytes are overwritten. The same place may be hit twice, and a byte may get
        // its old value back.
        for (int i = 1 + int(random() % 6); i > 0; i--)
            bytes[random() % bytes.size()] = uint8_t(random());
        // About a quarter of the rounds also cut the index, to a length from 0 up to one byte less
        // than the whole.
        if (random() % 4 == 0) bytes.resize(random() % bytes.size());
        ASSERT_TRUE(h3writers::hog2_Write(Path("PPics.Hog"), {{"PPics.idx", bytes}}));
        // Both outcomes are accepted. What counts is that an index which opens can be searched
        // without a crash or an endless loop, so the counts are not compared with anything.
        if (pilotpics_Open()) {
            for (const char *name : {"Bob", "Alice", "Zed", "_x", "Zz"})
                pilotpics_CountForName(name);
            int id;
            // The empty body is intended: the walk has to end by itself, however the records are
            // damaged.
            for (bool more = pilotpics_FindFirst("Bob", &id); more; more = pilotpics_FindNext(&id)) {
            }
            // The archive has no member but the index, so no id can give a picture. 0 and -1 are
            // both right, depending on whether the record survived.
            for (int id2 : {5, 300, 65000})
                EXPECT_EQ(pilotpics_LoadPicture(uint16_t(id2)) <= 0, true);
            // Without this the next open would answer at once for the library already open, and
            // the new bytes would never be read.
            pilotpics_Close();
        }
    }
}

TEST_F(PilotPics, TheSampleLibraryFilesThreeFacesUnderOneName) {
    std::vector<uint8_t> hog = h3content::content_PilotPictures();
    {
        // The inner block closes the stream, so the whole archive is on disk before it is opened.
        std::ofstream out(Path("PPics.Hog"), std::ios::binary);
        out.write(reinterpret_cast<const char *>(hog.data()), std::streamsize(hog.size()));
    }
    ASSERT_TRUE(pilotpics_Open());
    PilotProfile p;
    p.RenamePilot("Blake");
    PilotPictureList list = pilot_PictureEntries(p);
    ASSERT_EQ(list.texts, (std::vector<std::string>{"s71:%s", "Blake0", "Blake1", "Blake2"}));
    // Starts at 1 because entry 0 has the id -1, which is no picture.
    for (size_t i = 1; i < list.ids.size(); i++) {
        int handle = pilotpics_LoadPicture(uint16_t(list.ids[i]));
        EXPECT_GT(handle, 0);
        if (handle > 0) bitmap_Release(handle);
    }
    EXPECT_EQ(pilotpics_CountForName("Mara"), 1);
}

TEST_F(PilotPics, WithoutALibraryThePictureDialogGivesNone) {
    // The lambda below captures nothing and can reach this list because it is static. Being
    // static, it outlives the test, so it is cleared first in case the test is repeated in one
    // process.
    static std::vector<std::string> shown;
    shown.clear();
    Restore keepShowMessage(PilotBoxes.showMessage);
    PilotBoxes.showMessage = [](const char *title, const char *text, int) {
        shown.push_back(std::string(title) + "|" + text);
        return true;
    };
    PilotProfile p;
    p.RenamePilot("Bob");
    int16_t picture = 300;
    p.ChangeMedia(nullptr, nullptr, nullptr, &picture);
    pilot_FacePictureDialog(&p);
    p.MediaFiles(nullptr, nullptr, nullptr, &picture);
    // The pilot came in with picture 300. With no library to choose from, the dialog resets it to
    // -1 and shows one message.
    EXPECT_EQ(picture, -1);
    EXPECT_EQ(shown, (std::vector<std::string>{"s134:%s|s682:%s"}));
}

namespace {

// The picture dialog on the scripted stage: the list is worked, then OK or Cancel clicked.
class PilotPictureDialog : public PilotPics {
  protected:
    void SetUp() override {
        PilotPics::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure is
        // checked for here before the stage is started.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Stage.Start(Dir, true));
    }
    void TearDown() override {
        Stage.Stop();
        PilotPics::TearDown();
    }
    // Counted before and after each dialog. An equal count shows that the dialog gave back the
    // references it took.
    static int BitmapsInUse() {
        int n = 0;
        for (const BitmapRecord &b : Bitmaps)
            n += b.ref_count > 0;
        return n;
    }
    DialogStage Stage;
};

} // namespace

TEST_F(PilotPictureDialog, TheChosenEntrysIdIsStoredOnOkOnly) {
    // Dan's second picture names a file the archive lacks.
    std::vector<PPicsRecord> records = Library();
    records.push_back({"Dan", 90, "dan.tga"});
    records.push_back({"Dan", 91, "gone.tga"});
    h3writers::ppics_Sort(records);
    std::vector<h3writers::Hog2Member> members = {{"PPics.idx", h3writers::ppics_BuildIndex(records)}};
    int seed = 0;
    // The index still lists gone.tga, but the archive gets no such member, so choosing Dan's
    // second picture finds a record and fails to load it.
    for (const PPicsRecord &r : records)
        if (r.file != "gone.tga") members.push_back({r.file, h3writers::ppics_Face(seed++)});
    ASSERT_TRUE(h3writers::hog2_Write(Path("PPics.Hog"), members));
    ASSERT_TRUE(pilotpics_Open());

    // One run of the dialog. In the second row Bob has picture 7, so entry 3 is preselected. Entry
    // 1 is chosen, but Cancel leaves 7 in place. In the fifth row Alice holds 40, which is Zed's
    // picture and not in her list, so entry 0 is preselected and OK stores -1.
    struct Case {
        const char *name;
        int16_t before;
        int preselected; // the entry chosen when the window opens
        int choose;      // the entry chosen, -1 none
        int shown;       // the entry the list holds after it
        int button;
        int16_t after;
    } cases[] = {
        // Entries: s71, Bob0 (300), Bob1 (65000), Bob2 (7).
        {"Bob", -1, 0, 2, 2, UIID_OK, int16_t(65000)},
        {"Bob", 7, 3, 1, 1, UIID_CANCEL, 7},
        {"Bob", 300, 1, 0, 0, UIID_OK, -1},
        // The single picture is listed under the bare name and preselected by id.
        {"Alice", 5, 1, -1, 1, UIID_OK, 5},
        {"Alice", 40, 0, -1, 0, UIID_OK, -1},
        // A picture that does not load falls back to no picture.
        {"Dan", 90, 1, 2, 0, UIID_OK, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " choosing " + std::to_string(c.choose));
        PilotProfile p;
        p.RenamePilot(c.name);
        int16_t picture = c.before;
        p.ChangeMedia(nullptr, nullptr, nullptr, &picture);
        int inUse = BitmapsInUse();
        // No row expects -2, so the checks below fail if the list step never runs.
        int preselected = -2, shown = -2;
        std::string entry;
        // The steps are queued here and run while pilot_FacePictureDialog has its window open. The
        // lambda refers to locals of this loop pass, so it must not run after the pass ends. The
        // cast relies on gadget 10 being the picture list.
        DialogStage::WhenGadget(10, [&](UIControl *g) {
            auto *list = static_cast<newuiArtList *>(g);
            preselected = list->ChosenIndex();
            if (c.choose >= 0) list->ChooseIndex(c.choose);
            shown = list->ChosenIndex();
            char text[32] = {};
            list->CopyChosenText(text, sizeof text);
            entry = text;
        });
        DialogStage::ClickGadget(c.button);
        pilot_FacePictureDialog(&p);
        EXPECT_TRUE(DialogStage::Script.empty()) << "the window closed before its script ended";
        // Steps left over would otherwise run in the next case, with references to variables that
        // are gone.
        DialogStage::Script.clear();
        EXPECT_EQ(preselected, c.preselected);
        EXPECT_EQ(shown, c.shown);
        if (c.shown == 1 && std::string(c.name) == "Alice") {
            EXPECT_EQ(entry, "Alice");
        }
        p.MediaFiles(nullptr, nullptr, nullptr, &picture);
        EXPECT_EQ(picture, c.after);
        EXPECT_EQ(BitmapsInUse(), inUse) << "the shown and the blank picture are released";
        EXPECT_EQ(ui_OpenPanelCount(), 0);
    }
}
