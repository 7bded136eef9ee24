// Fetching a mission a joining client lacks: the server's location answer, the choice among its
// locations, where downloads land, and the unpacking of archives from strangers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <atomic>
#include <memory>
#include <thread>
#include <random>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "content/strings.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/localization.h"
#include "core/modules/moduletrust.h"
#include "mutation.h"
#include "dialogstage.h"
#include "frontend/newui.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/ui/uiconsole.h"
#include "frontend/ui/uigadgets.h"
#include "mission/mission.h"
#include "net/download/filedownload.h"
#include "net/download/missiondl.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "netfixture.h"
#include "scriptserver.h"
#include "objects/player.h"
#include "testdir.h"
#include "writers/hog2writer.h"
#include "writers/kgfwriter.h"
#include "writers/zipwriter.h"
#include "restore.h"

using namespace h3writers;
using nettest::IpAddress;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A file that cannot be opened reads as an empty string, so comparing with text that is not empty
// also proves that the file is there.
std::string ReadFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Asked {
    std::string title, text;
};
// The message answer is a plain function with no context argument, so what it records and what it
// replies are kept at file scope. SetUp puts both back for each test.
std::vector<Asked> Questions;
bool AnswerYes = true;
// Stands in for every message box, question or plain notice, and gives them all the same reply. A
// test that needs Yes to one question and No to another in the same call cannot get it from
// AnswerYes.
bool RecordQuestion(const char *title, const char *text, int) {
    Questions.push_back({title ? title : "", text ? text : ""});
    return AnswerYes;
}

class MissionDownload : public nettest::NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        missiondl_Reset();
        Questions.clear();
        AnswerYes = true;
        newui_SetMessageAnswer(RecordQuestion);
        // The directory must exist before the string table is written into it and before it joins
        // the search path, and the table can be loaded only after both.
        fs::create_directories(dir_ = TestDirectory("missiondl"));
        fs::create_directories(dir_ / "missions");
        // The texts the player is told come from the game's string table, loaded here whatever ran before.
        ASSERT_TRUE(h3writers::SaveBytes((dir_ / "h3.str").string(), h3content::content_MainStringTable()));
        ASSERT_TRUE(cfile_AddSearchDir(dir_.c_str(), nullptr));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        // What is unpacked is recorded as downloaded, in lists of the test's own.
        trust_Reset();
        trust_SetDirectory(dir_.c_str());
        // MissionsDirectory is a global buffer that the downloader reads its target from. It
        // points into the test's directory while a test runs, and TearDown copies the old text
        // back.
        std::snprintf(savedMissions_, sizeof savedMissions_, "%s", MissionsDirectory);
        std::snprintf(MissionsDirectory, sizeof MissionsDirectory, "%s", (dir_ / "missions").c_str());
        // A download's worker runs in real time while its time limits are kept on the test's clock: every
        // wait on that clock lets a little real time pass too, so that a worker that is quick is quick
        // on the clock as well.
        nettest::FakeClock::DuringSleep = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
    }
    void TearDown() override {
        std::snprintf(MissionsDirectory, sizeof MissionsDirectory, "%s", savedMissions_);
        newui_SetMessageAnswer(nullptr);
        missiondl_Reset();
        multi_SetAskedAddress(nullptr);
        Questions.clear();
        trust_Reset();
        // The search path is emptied before the directory it names is removed.
        cfile_ClearSearchDirs();
        fs::remove_all(dir_);
        NetTest::TearDown();
    }
    // Each call writes the same file, so a second archive replaces the first. It lies in the
    // missions directory itself, which means that a test finding that directory empty has also
    // shown that the archive was deleted.
    std::string Archive(const ZipSpec &spec) {
        std::string path = (dir_ / "missions" / "pack.zip").string();
        EXPECT_TRUE(zip_Write(path, spec));
        return path;
    }
    fs::path dir_;
    char savedMissions_[sizeof MissionsDirectory] = {};
};

TEST_F(MissionDownload, TargetPathKeepsOnlyTheLastPartOfAName) {
    // Both kinds of separator end a directory part, so "a\b\c.txt" leaves c.txt and
    // "../../etc/passwd" leaves only passwd. A name is refused when its last part is empty, "." or
    // "..", or holds a drive colon.
    const struct {
        const char *entry;
        const char *target; // null: no target
    } cases[] = {
        {"arena.mn3", "d/arena.mn3"},
        {"maps/arena.mn3", "d/arena.mn3"},
        {"a\\b\\c.txt", "d/c.txt"},
        {"../../etc/passwd", "d/passwd"},
        {"maps/", nullptr},
        {"", nullptr},
        {"x/.", nullptr},
        {"x/..", nullptr},
        {"c:evil.dll", nullptr},
        {"..", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        std::string out;
        bool ok = missiondl_TargetPath(out, "d", c.entry);
        EXPECT_EQ(ok, c.target != nullptr);
        if (c.target) {
            // want.substr(2) drops the "d/" in front, so "d/arena.mn3" is also accepted as
            // "d\arena.mn3".
            std::string want = c.target;
            // The path layer may join with either separator.
            EXPECT_TRUE(out == want || out == "d\\" + want.substr(2)) << out;
        }
    }
}

TEST_F(MissionDownload, DurationAndFittedTexts) {
    // The unit texts come from the string table, so the expected durations are put together from
    // the same entries and do not depend on their wording.
    const std::string h = loc_StringById(424), m = loc_StringById(425), s = loc_StringById(426);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. A unit that comes to zero is left out, so
    // 3600 shows hours alone, and zero or a negative time gives an empty text.
    const struct {
        int seconds;
        std::string text;
    } durations[] = {
        {0, ""},  {59, " 59" + s}, {60, " 1" + m}, {3600, " 1" + h}, {3725, " 1" + h + " 2" + m + " 5" + s},
        {-4, ""},
    };
    for (const auto &d : durations)
        EXPECT_EQ(missiondl_DurationText(d.seconds), d.text) << d.seconds;

    // Ten pixels a character.
    auto measure = [](const char *t) { return static_cast<int>(std::strlen(t)) * 10; };
    // With ten pixels a character "http" measures 40, and widths of 35 and 40 both end at these
    // four characters. A text that fits, here 50 pixels in 500, comes back whole.
    EXPECT_EQ(missiondl_FitText(35, "http://host/dir/file.zip", measure), "http");
    EXPECT_EQ(missiondl_FitText(40, "http://host/dir/file.zip", measure), "http");
    EXPECT_EQ(missiondl_FitText(500, "short", measure), "short");
    EXPECT_EQ(missiondl_FitText(10, "", measure), "");
}

TEST_F(MissionDownload, DestinationsOfDownloads) {
    // A url ending in .zip, in any capitals, gives a name with a lower-case .zip in place of the
    // mission's extension. Any other url keeps the mission's file name as it was given, capitals
    // included. Unlike missiondl_TargetPath, which cuts directory parts off, this refuses a name
    // that has a separator, a drive colon or nothing in it.
    const struct {
        const char *url, *file;
        const char *name; // null: refused
    } cases[] = {
        {"http://h/m/Arena.Zip", "arena.mn3", "arena.zip"},
        {"http://h/m/arena.ZIP", "arena.v2.mn3", "arena.zip"},
        {"http://h/m/arena.mn3", "arena.mn3", "arena.mn3"},
        {"ftp://h/arena.mn3", "Arena.MN3", "Arena.MN3"},
        {"http://h/a.zip", "../arena.mn3", nullptr},
        {"http://h/a.zip", "sub\\arena.mn3", nullptr},
        {"http://h/a.zip", "c:arena.mn3", nullptr},
        {"http://h/a.zip", "..", nullptr},
        {"http://h/a.zip", "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string out;
        EXPECT_EQ(missiondl_Destination(out, c.url, c.file, "dir"), c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(out.substr(0, 3), "dir");
            // Takes what follows the last separator of either kind, since the directory may be
            // joined with one or the other.
            EXPECT_EQ(out.substr(out.find_last_of("/\\") + 1), c.name);
        }
    }
    // A refused name downloads nothing.
    EXPECT_EQ(missiondl_DownloadTo("http://127.0.0.1/a.mn3", "../a.mn3", dir_.string().c_str()), 0);
}

TEST_F(MissionDownload, ModuleUrlsFromTheBaseUrl) {
    // The whole address is put in lower case, base url included, and spaces in the module's name
    // become underscores. The option itself is recognised in capitals too, and a space after its
    // value does no harm.
    const struct {
        const char *commandLine, *module, *url;
    } cases[] = {
        {"-h3mbaseurl http://Mods.Example/NG/", "Capture The Flag.d3m",
         "http://mods.example/ng/capture_the_flag.d3m"},
        {"-H3MBASEURL ftp://m/ ", "Anarchy.d3m", "ftp://m/anarchy.d3m"},
    };
    for (const auto &c : cases) {
        args_Reset();
        args_Gather(c.commandLine);
        EXPECT_EQ(missiondl_ModuleUrl(c.module), c.url);
    }
    // With the arguments cleared no base url is given and a built-in one is used. Only the
    // module's part of the result is checked, so the default can change without breaking this
    // test.
    args_Reset();
    std::string fallback = missiondl_ModuleUrl("Team Anarchy.d3m");
    EXPECT_NE(fallback.find("team_anarchy.d3m"), std::string::npos);
    EXPECT_EQ(fallback.find(' '), std::string::npos);
}

TEST_F(MissionDownload, ExtractionWritesGoodEntriesInsideItsDirectoryOnly) {
    // The last argument of an entry is its zip compression method: 8 is deflate, 0 is stored, and
    // 12 is one the unpacker does not support. The log tells the first two apart as Inflating and
    // Extracting.
    ZipSpec spec;
    spec.entries.emplace_back("maps/Arena.MN3", Bytes(std::string(5000, 'a')), 8);
    spec.entries.emplace_back("readme.txt", Bytes("stored text"), 0);
    // These four names climb out of the directory, are absolute, use a backslash or name a drive.
    // Extraction drops such entries altogether; it does not save them under their last part, as it
    // does with maps/Arena.MN3.
    spec.entries.emplace_back("../escape.txt", Bytes("out"), 0);
    spec.entries.emplace_back("/tmp/absolute.txt", Bytes("out"), 0);
    spec.entries.emplace_back("sub\\back.txt", Bytes("out"), 0);
    spec.entries.emplace_back("c:drive.txt", Bytes("out"), 0);
    spec.entries.emplace_back("maps/", Bytes(""), 0); // a directory: CRC 0
    spec.entries.emplace_back("odd.bin", Bytes("twelve"), 12);
    ZipEntrySpec bad("bad.txt", Bytes("crc lies"), 0);
    // The data is stored intact but the recorded checksum does not match it, so the entry is
    // written, found wrong and removed again.
    bad.crc = 0x12345678;
    spec.entries.push_back(bad);
    std::string archive = Archive(spec);

    AnswerYes = false; // keep the archive
    // The result is 1 in spite of the refused and damaged entries beside the mission, and although
    // the entry is spelled Arena.MN3 while the mission asked for is arena.mn3.
    EXPECT_EQ(missiondl_ExtractZip(archive.c_str(), "arena.mn3"), 1);
    fs::path missions = dir_ / "missions";
    EXPECT_TRUE(ReadFile(missions / "Arena.MN3") == std::string(5000, 'a'));
    EXPECT_EQ(ReadFile(missions / "readme.txt"), "stored text");
    EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
    // Something else on the machine may have made a file of this name, so the check fails only if
    // the file holds this archive's text.
    EXPECT_FALSE(fs::exists("/tmp/absolute.txt") && ReadFile("/tmp/absolute.txt") == "out");
    // The refused entries must not turn up inside the missions directory under their last part
    // either.
    for (const char *gone : {"escape.txt", "absolute.txt", "back.txt", "drive.txt", "bad.txt", "odd.bin"})
        EXPECT_FALSE(fs::exists(missions / gone)) << gone;
    const std::string &log = missiondl_ExtractLog();
    EXPECT_NE(log.find("Inflating Arena.MN3...CRC OK\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Extracting readme.txt...CRC OK\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Unsupported compression!!"), std::string::npos) << log;
    EXPECT_NE(log.find("Extracting bad.txt...CRC FAIL!\n"), std::string::npos) << log;
    ASSERT_FALSE(Questions.empty());
    EXPECT_EQ(Questions.back().text, "Do you want to delete the zip file? It is no longer needed.");
    EXPECT_TRUE(fs::exists(archive));

    // Again: every file is there; No keeps the old one, Yes replaces it.
    Questions.clear();
    // With readme.txt gone, Arena.MN3 is the one good entry whose file is already there, so the
    // overwrite question is about it.
    fs::remove(missions / "readme.txt");
    std::ofstream(missions / "Arena.MN3") << "old";
    AnswerYes = false;
    // No answers the question about deleting the archive as well, which is why the archive is
    // still there for the next call.
    EXPECT_EQ(missiondl_ExtractZip(archive.c_str(), "arena.mn3"), 0);
    EXPECT_EQ(ReadFile(missions / "Arena.MN3"), "old");
    EXPECT_NE(missiondl_ExtractLog().find("[Skipped] "), std::string::npos);
    EXPECT_EQ(Questions.front().title, "Confirm");
    EXPECT_NE(Questions.front().text.find("already exists. Overwrite?"), std::string::npos);
    AnswerYes = true;
    // Yes goes to both questions here: the old mission is replaced, and the archive is deleted at
    // the end.
    EXPECT_EQ(missiondl_ExtractZip(archive.c_str(), "arena.mn3"), 1);
    EXPECT_TRUE(ReadFile(missions / "Arena.MN3") == std::string(5000, 'a'));
    EXPECT_NE(missiondl_ExtractLog().find("[Overwriting] "), std::string::npos);
    EXPECT_FALSE(fs::exists(archive)); // Yes to the last question deletes it
}

TEST_F(MissionDownload, AnArchiveOfBadEntriesLeavesNothing) {
    ZipSpec spec;
    for (const char *name : {"arena.mn3", "arena.hog", "notes.txt"}) {
        ZipEntrySpec e(name, Bytes(std::string("data of ") + name), 8);
        // The recorded checksum is replaced by one the data does not have, so each entry inflates
        // properly and then fails its check.
        e.crc = 1;
        spec.entries.push_back(e);
    }
    std::string archive = Archive(spec);
    AnswerYes = true;
    EXPECT_EQ(missiondl_ExtractZip(archive.c_str(), "arena.mn3"), 0);
    // Archive put pack.zip into this same directory, so an empty listing shows that the damaged
    // files were removed and also that the Yes below deleted the archive.
    std::vector<std::string> left;
    for (const auto &f : fs::directory_iterator(dir_ / "missions"))
        left.push_back(f.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    // Nothing was there to overwrite, so the single question is whether to delete the archive. It
    // is asked although no entry came out well.
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].text, "Do you want to delete the zip file? It is no longer needed.");
    // Missing or broken archives are refused without a question.
    Questions.clear();
    // These two paths lie beside the missions directory, one with no file and one with plain text.
    // Neither gets as far as the question about deleting.
    EXPECT_EQ(missiondl_ExtractZip((dir_ / "none.zip").string().c_str(), "arena.mn3"), 0);
    std::ofstream(dir_ / "junk.zip") << "not an archive";
    EXPECT_EQ(missiondl_ExtractZip((dir_ / "junk.zip").string().c_str(), "arena.mn3"), 0);
    EXPECT_TRUE(Questions.empty());
}

// Archives that would write far more than they hold: 4 entries sharing one deflate stream of 256 MB,
// 65,535 little entries, two entries sharing a small stream, and three 256 MB entries each of its own.
// Each is refused before a byte is unpacked, and neither its files nor the archive stay.
TEST_F(MissionDownload, ArchivesPastTheBudgetsAreRefusedWhole) {
    uint32_t bigCrc = 0, smallCrc = 0;
    // 256 MB of one byte value deflate to a small fraction of that, so the archives stay small on
    // disk. The checksum of the unpacked data is filled in as well, so a refusal cannot be put
    // down to a wrong checksum.
    const std::vector<uint8_t> big = zip_DeflateFill(0, 256u << 20, &bigCrc);
    const std::vector<uint8_t> small = zip_DeflateFill('m', 1u << 20, &smallCrc);
    // Builds an entry around a stream that is already compressed. The entry is made with no data,
    // then body, checksum and unpacked size are set by hand, which also lets a body be left empty
    // while the sizes claim more.
    auto filled = [](const std::string &name, const std::vector<uint8_t> &body, uint32_t crc, uint32_t size) {
        ZipEntrySpec e(name, {}, 8);
        e.body = body;
        e.crc = crc;
        e.uncompressedSize = size;
        return e;
    };
    const struct {
        const char *what;
        std::function<ZipSpec()> build;
        const char *why;
    } cases[] = {
        {"four entries sharing one stream",
         [&] {
             ZipSpec spec;
             for (int i = 0; i < 4; i++) {
                 // Only entry 0 carries the stream. The others have no body, and their directory
                 // records point at offset 0 with entry 0's compressed size, so one stream is
                 // claimed four times: 4 x 256 MB is 1 GB unpacked. This breaks both the overlap
                 // rule and the limit on the total, so the case does not fix which reason is
                 // given.
                 spec.entries.push_back(filled("arena" + std::to_string(i) + ".mn3",
                                               i == 0 ? big : std::vector<uint8_t>{}, bigCrc, 256u << 20));
                 spec.entries.back().compressedSize = static_cast<uint32_t>(big.size());
                 spec.entries.back().localOffset = 0;
             }
             return spec;
         },
         nullptr},
        {"65,535 entries",
         [] {
             ZipSpec spec;
             // 65,535 is the largest number the 16-bit entry count of a zip directory can hold.
             // One byte each keeps the sum tiny, so only the number of entries can be the reason.
             for (int i = 0; i < 65535; i++)
                 spec.entries.emplace_back("f" + std::to_string(i), std::vector<uint8_t>{'x'}, 0);
             return spec;
         },
         "too many entries"},
        {"two entries sharing a small stream",
         [&] {
             ZipSpec spec;
             // Two claims on a 1 MB stream come to 2 MB, the same total as the good archive at the
             // end of this test, so the overlap alone is what gets it refused.
             spec.entries.push_back(filled("arena.mn3", small, smallCrc, 1u << 20));
             spec.entries.push_back(filled("arena.hog", {}, smallCrc, 1u << 20));
             spec.entries.back().compressedSize = static_cast<uint32_t>(small.size());
             spec.entries.back().localOffset = 0;
             return spec;
         },
         "entries that overlap"},
        {"three large entries of their own",
         [&] {
             ZipSpec spec;
             // Each entry has its own copy of the stream and nothing overlaps, so the refusal
             // comes from the sum: 3 x 256 MB is 768 MB.
             for (int i = 0; i < 3; i++)
                 spec.entries.push_back(
                     filled("arena" + std::to_string(i) + ".mn3", big, bigCrc, 256u << 20));
             return spec;
         },
         "too many bytes unpacked"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Questions.clear();
        // The archive is built here and not in the table, so the large specs exist one at a time.
        std::string archive = Archive(c.build());
        EXPECT_EQ(missiondl_ExtractZip(archive.c_str(), "arena0.mn3"), 0);
        std::vector<std::string> left;
        // The archive was in this directory too. It has to be gone without the player having been
        // asked, unlike the archive of damaged entries, which is deleted only after a Yes.
        for (const auto &f : fs::directory_iterator(dir_ / "missions"))
            left.push_back(f.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.size() << " files, the first " << left.front();
        const std::string &log = missiondl_ExtractLog();
        EXPECT_NE(log.find("nothing is unpacked"), std::string::npos) << log;
        if (c.why) {
            EXPECT_NE(log.find(c.why), std::string::npos) << log;
        }
        ASSERT_EQ(Questions.size(), 1u) << "the player is told, and asked nothing";
        // The one box shows the extraction log itself, so the reason found in the log above is
        // also what the player reads.
        EXPECT_EQ(Questions[0].text, log);
    }
    // An archive of a real mission's shape, a few megabytes in a few entries, is unpacked as before.
    ZipSpec fine;
    // Both entries hold the same bytes, but each has its own copy in the archive, so they do not
    // count as overlapping.
    fine.entries.push_back(filled("arena0.mn3", small, smallCrc, 1u << 20));
    fine.entries.push_back(filled("arena.hog", small, smallCrc, 1u << 20));
    AnswerYes = true;
    EXPECT_EQ(missiondl_ExtractZip(Archive(fine).c_str(), "arena0.mn3"), 1) << missiondl_ExtractLog();
    EXPECT_EQ(fs::file_size(dir_ / "missions" / "arena.hog"), 1u << 20);
}

int ChooserCalls = 0;
std::vector<std::string> Listed;
// Answers with a position in the list it was shown, not with a table index, and falls back to the
// first position when the list has a single line. It keeps the list so that a test can compare it.
int ChooseSecond(int count, const char *const *locations) {
    ChooserCalls++;
    Listed.assign(locations, locations + count);
    return count > 1 ? 1 : 0;
}

TEST_F(MissionDownload, TheLocationAnswerIsReadWithinItsBounds) {
    MissionLocationTable table{};
    std::snprintf(table.name, sizeof table.name, "arena.mn3");
    // Entries 1 and 3 are filled and the rest left empty, so that a position in the shown list and
    // an index into the table differ.
    std::snprintf(table.locations[1], MISSIONDL_LOCATION_SIZE, "http://a/arena.zip");
    std::snprintf(table.locations[3], MISSIONDL_LOCATION_SIZE, "ftp://b/arena.zip");
    uint8_t message[NW_QUEUE_DATA];
    int length = missiondl_BuildLocations(message, sizeof message, table);
    ASSERT_GT(length, 0);
    EXPECT_EQ(message[0], MSG_MISSION_LOCATIONS);
    // The length is stored low byte first and counts the whole message, header included.
    EXPECT_EQ(message[1] | message[2] << 8, length);
    EXPECT_EQ(message[3], 10); // the name and its zero
    // The name's length is in byte 3 and its 10 bytes follow in 4 to 13, so the count of locations
    // is at 3 + 1 + 10 = 14. Empty entries are counted and sent too, which keeps each location at
    // its own index on the client.
    EXPECT_EQ(message[3 + 1 + 10], MISSIONDL_LOCATIONS);

    // Nobody asked: nothing is taken.
    missiondl_DoLocations(message, length, 0, nullptr);
    EXPECT_EQ(missiondl_AnswerFlag(), 0);
    EXPECT_EQ(missiondl_ClientTable()->name[0], 0);

    NetworkAddress server = IpAddress(127, 0, 0, 1, 2092);
    // Opens the wait for an answer. The same bytes that were ignored a moment ago are now taken,
    // and the answer flag goes to 1.
    missiondl_BeginRequest(&server);
    missiondl_DoLocations(message, length, 0, nullptr);
    EXPECT_EQ(missiondl_AnswerFlag(), 1);
    EXPECT_STREQ(missiondl_ClientTable()->name, "arena.mn3");
    EXPECT_STREQ(missiondl_ClientTable()->locations[1], "http://a/arena.zip");
    EXPECT_STREQ(missiondl_ClientTable()->locations[0], "");

    // The choice maps the list position back to the table entry it shows.
    missiondl_SetChooser(ChooseSecond);
    ChooserCalls = 0;
    // The list has positions 0 and 1 for the entries 1 and 3, so the chooser's answer of 1 comes
    // back as 3.
    EXPECT_EQ(missiondl_ChooseLocation(missiondl_ClientTable()), 3);
    EXPECT_EQ(Listed, (std::vector<std::string>{"http://a/arena.zip", "ftp://b/arena.zip"}));
    MissionLocationTable emptyFirst{};
    std::snprintf(emptyFirst.locations[1], MISSIONDL_LOCATION_SIZE, "http://only/one.zip");
    // A single location still goes through the chooser: its position 0 stands for entry 1, and the
    // list it was shown is now one line long.
    EXPECT_EQ(missiondl_ChooseLocation(&emptyFirst), 1);
    EXPECT_EQ(Listed.size(), 1u);
    MissionLocationTable none{};
    Questions.clear();
    // With nothing to choose from, the result is -1 and the player gets one message.
    EXPECT_EQ(missiondl_ChooseLocation(&none), -1);
    EXPECT_EQ(Questions.size(), 1u);

    // Lying lengths, a cut body, a long location and more than five: read only within the message.
    std::vector<uint8_t> longOne = {MSG_MISSION_LOCATIONS, 0, 0, 2, 'm', 0, 7};
    for (int i = 0; i < 7; i++) {
        // The first location is announced as 400 bytes, 399 letters and a zero, which is longer
        // than a table entry. The others are two letters and a zero.
        int n = i == 0 ? 400 : 3;
        longOne.push_back(static_cast<uint8_t>(n));
        longOne.push_back(static_cast<uint8_t>(n >> 8));
        for (int k = 0; k < n - 1; k++)
            longOne.push_back(static_cast<uint8_t>('a' + i));
        longOne.push_back(0);
    }
    missiondl_BeginRequest(&server);
    missiondl_DoLocations(longOne.data(), static_cast<int>(longOne.size()), 0, nullptr);
    // The long text is cut to 299 characters, yet entry 4 still reads "ee": the reader moves on by
    // the length that was sent, not by the length it kept.
    EXPECT_EQ(std::strlen(missiondl_ClientTable()->locations[0]), 299u);
    EXPECT_STREQ(missiondl_ClientTable()->locations[4], "ee");
    // Cuts the message after every length from the bare header up to 39 bytes, so that it ends
    // inside the name, before the count and within the first location. Each cut needs a new
    // request, and every entry must still end within its size.
    for (int cut = MULTI_HEADER_SIZE; cut < 40; cut++) {
        std::vector<uint8_t> lying(longOne.begin(), longOne.begin() + cut);
        missiondl_BeginRequest(&server);
        missiondl_DoLocations(lying.data(), cut, 0, nullptr);
        for (const auto &l : missiondl_ClientTable()->locations)
            EXPECT_LT(std::strlen(l), static_cast<size_t>(MISSIONDL_LOCATION_SIZE));
    }
    // The name claims 250 bytes and one is there. The name is then left empty; it is not filled
    // with what lies behind the message.
    std::vector<uint8_t> hugeName = {MSG_MISSION_LOCATIONS, 0, 0, 250, 'm'};
    missiondl_BeginRequest(&server);
    missiondl_DoLocations(hugeName.data(), static_cast<int>(hugeName.size()), 0, nullptr);
    EXPECT_EQ(missiondl_ClientTable()->name[0], 0);
}

TEST_F(MissionDownload, TheProgramsOwnMissionsAreNeverDownloaded) {
    missiondl_SetChooser(ChooseSecond);
    ChooserCalls = 0;
    // The disc is asked for and nobody puts it in.
    AnswerYes = false;
    NetworkAddress nowhere = IpAddress(127, 0, 0, 1, 9);
    // The second name is in capitals, so the program's own missions are recognised whatever their
    // case.
    for (const char *own : {"h3.mn3", "H3_2.MN3"})
        EXPECT_EQ(missiondl_CheckMission(&nowhere, own), 0) << own;
    // The chooser was not called and no answer was taken, so the refusal came before any location
    // could be offered.
    EXPECT_EQ(ChooserCalls, 0);
    EXPECT_EQ(missiondl_AnswerFlag(), 0);
}

} // namespace

namespace {

// The client asks a server on the switch that answers only its n-th request (0 never); a stranger answers
// every request first.
class LocationRequest : public nettest::NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        missiondl_Reset();
        // Add makes a machine on the test's network and Select makes it the current one. The
        // client flag and player slot are set only after that.
        client = &Add();
        client->Select();
        NetIsClient = true;
        LocalPlayer = 1;
    }
    void TearDown() override {
        nettest::FakeClock::DuringSleep = nullptr;
        multi_SetAskedAddress(nullptr);
        missiondl_Reset();
        client->Select();
        NetIsClient = false;
        LocalPlayer = 0;
        nw_SelectContext(nullptr);
        NetTest::TearDown();
    }
    // Runs the request; the requests the server saw.
    int Request(int answerOn, const MissionLocationTable *&got, bool stranger = false) {
        // Answers requests with a server and a stranger at different addresses. Their answers
        // differ only in the location, so the table that comes back shows whose was taken. The
        // result goes into got, null when no answer was accepted.
        nettest::RawPeer server(IpAddress(127, 0, 0, 5, 2092)), other(IpAddress(127, 0, 0, 6, 2092));
        MissionLocationTable table{};
        std::snprintf(table.name, sizeof table.name, "arena.mn3");
        std::snprintf(table.locations[0], MISSIONDL_LOCATION_SIZE, "http://a/arena.zip");
        uint8_t answer[NW_QUEUE_DATA];
        int length = missiondl_BuildLocations(answer, sizeof answer, table);
        // The buffer is used again for the stranger's answer, so the server's bytes are copied out
        // first.
        std::vector<uint8_t> bytes(answer, answer + length);
        MissionLocationTable fake = table;
        std::snprintf(fake.locations[0], MISSIONDL_LOCATION_SIZE, "http://evil/arena.zip");
        length = missiondl_BuildLocations(answer, sizeof answer, fake);
        std::vector<uint8_t> strangerBytes(answer, answer + length);
        int requests = 0;
        // Runs whenever the client's wait sleeps on the test's clock, so the server needs no
        // thread: it looks at what has arrived and replies within the same wait.
        nettest::FakeClock::DuringSleep = [&] {
            for (const auto &d : server.TakeAll()) {
                // Byte 0 of a datagram is its class and byte 1 the message type. Anything too
                // short to have both is passed over before they are read, and other traffic is not
                // counted.
                if (d.size() < 2 || d[0] != PACKET_CLASS_GAME || d[1] != MSG_MISSION_LOCATIONS_REQUEST)
                    continue;
                requests++;
                // Sent before the server's reply, so when both go out in one wait the false answer
                // is the first to arrive.
                if (stranger) other.Send(PACKET_CLASS_GAME, strangerBytes, client->address);
                // The count is at least 1 here, so an answerOn of 0 never matches and the server
                // stays silent.
                if (requests == answerOn) server.Send(PACKET_CLASS_GAME, bytes, client->address);
            }
        };
        client->Select();
        got = missiondl_RequestLocations(&server.address);
        // The hook holds references to this call's locals and must be gone before they are.
        nettest::FakeClock::DuringSleep = nullptr;
        return requests;
    }
    nettest::Machine *client = nullptr;
};

TEST_F(LocationRequest, TheServerAnswersWithItsMissionsUrlLinesOrNoneForTheProgramsOwn) {
    fs::path dir = TestDirectory("missiondlserver");
    fs::create_directories(dir);
    std::string plain = (dir / "plain.mn3").string(), own = (dir / "own.mn3").string();
    ASSERT_TRUE(h3writers::hog2_Write(plain, {{"level1.h3l", Bytes("level")}}));
    // The two archives differ in clang.wav alone. With it in the archive, the server treats the
    // mission as the program's own and sends no locations.
    ASSERT_TRUE(h3writers::hog2_Write(own, {{"level1.h3l", Bytes("level")}, {"clang.wav", Bytes("RIFF")}}));
    // Both are put back when the test's scope ends, so changes made to them in the loop do not
    // reach other tests.
    Restore keepMission(Current_mission);
    Restore keepFile(Netgame->missionFile);
    const struct {
        const char *what;
        std::string archive;
        int count;
    } cases[] = {{"a mission of its own", plain, MISSIONDL_LOCATIONS}, {"the program's own", own, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        nettest::RawPeer asker(IpAddress(127, 0, 0, 7, 3000));
        client->Select();
        // The fixture's one machine plays both sides: the server here, and the client further down
        // to read the answer back.
        NetIsClient = false;
        std::snprintf(Netgame->missionFile, sizeof Netgame->missionFile, "vault.mn3");
        std::memset(Current_mission.urls, 0, sizeof Current_mission.urls);
        std::snprintf(Current_mission.urls[0], sizeof Current_mission.urls[0], "http://a/vault.zip");
        std::snprintf(Current_mission.urls[2], sizeof Current_mission.urls[2], "ftp://b/vault.zip");
        Current_mission.archive = cfile_MountArchive(c.archive.c_str());
        ASSERT_GT(Current_mission.archive, 0);
        uint8_t request[MULTI_HEADER_SIZE] = {MSG_MISSION_LOCATIONS_REQUEST, MULTI_HEADER_SIZE, 0};
        // No player slot is given, since the asker has not joined. The answer goes to the address
        // the request came from.
        missiondl_DoLocationsRequest(request, sizeof request, -1, &asker.address);
        cfile_UnmountArchive(Current_mission.archive);
        Current_mission.archive = 0;
        std::vector<std::vector<uint8_t>> got = asker.TakeAll();
        ASSERT_EQ(got.size(), 1u);
        // The answer, read back as the client reads it.
        NetIsClient = true;
        missiondl_BeginRequest(&asker.address);
        // The first byte of the datagram is its class, and the message starts behind it, so the
        // pointer moves on by one and the length is one less.
        missiondl_DoLocations(got[0].data() + 1, static_cast<int>(got[0].size()) - 1, 0, &asker.address);
        EXPECT_EQ(got[0][1], MSG_MISSION_LOCATIONS);
        EXPECT_STREQ(missiondl_ClientTable()->name, "vault.mn3");
        // For the program's own mission the name is still sent, but every location is empty.
        EXPECT_STREQ(missiondl_ClientTable()->locations[0], c.count ? "http://a/vault.zip" : "");
        EXPECT_STREQ(missiondl_ClientTable()->locations[2], c.count ? "ftp://b/vault.zip" : "");
        // A client never answers.
        missiondl_DoLocationsRequest(request, sizeof request, -1, &asker.address);
        EXPECT_TRUE(asker.TakeAll().empty());
    }
    fs::remove_all(dir);
}

TEST_F(LocationRequest, FiveTriesOfTwoSecondsAndOnlyTheServersAnswer) {
    const struct {
        const char *what;
        int answerOn;
        bool stranger;
        int requests; // that the server saw
        bool answered;
    } cases[] = {
        {"the first request", 1, false, 1, true},
        {"only the fifth request", 5, false, 5, true},
        {"never", 0, false, 5, false},
        {"a stranger first, the server on the third", 3, true, 3, true},
        {"only a stranger", 0, true, 5, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const MissionLocationTable *got = nullptr;
        // The test's clock counts microseconds, so dividing by a million gives seconds.
        double start = static_cast<double>(nettest::FakeClock::Now) / 1e6;
        EXPECT_EQ(Request(c.answerOn, got, c.stranger), c.requests);
        double waited = static_cast<double>(nettest::FakeClock::Now) / 1e6 - start;
        EXPECT_EQ(got != nullptr, c.answered);
        if (got) {
            EXPECT_STREQ(got->name, "arena.mn3");
            // Where the stranger answered first, this is the server's url and not the false one,
            // so an answer from another address was passed over and the wait went on.
            EXPECT_STREQ(got->locations[0], "http://a/arena.zip");
            EXPECT_EQ(missiondl_AnswerFlag(), 1);
            // Each try waits up to two seconds, so an answer to the third request has to be in by
            // 3 x 2.0 + 0.5 = 6.5 seconds.
            EXPECT_LT(waited, 2.0 * c.requests + 0.5);
        } else {
            // Five tries of two seconds each, and the table is not taken late.
            EXPECT_GE(waited, 10.0);
            EXPECT_LT(waited, 10.5);
            EXPECT_EQ(missiondl_AnswerFlag(), 0);
        }
    }
}

} // namespace

namespace {

TEST_F(MissionDownload, DamagedLocationAnswersAreReadOnlyWithinThemselves) {
    MissionLocationTable table{};
    std::snprintf(table.name, sizeof table.name, "a mission with a long name.mn3");
    for (int i = 0; i < MISSIONDL_LOCATIONS; i++)
        if (i != 1)
            std::snprintf(table.locations[i], MISSIONDL_LOCATION_SIZE, "http://host%d/missions/%s.zip", i,
                          std::string(20 * i, 'x').c_str());
    uint8_t message[NW_QUEUE_DATA];
    int length = missiondl_BuildLocations(message, sizeof message, table);
    ASSERT_GT(length, 0);
    // The fields are the offsets of the numbers in the message, which the damage is aimed at: the
    // length in the header at 1 and the name's length at 3.
    MutationSample sample{std::vector<uint8_t>(message, message + length), {1, 3}};
    // Steps over the name to the count of locations, then along the locations. Each has a length
    // of two bytes, low byte first, followed by its text, so a length of 27 moves on by 29.
    size_t at = 3 + 1 + message[3];
    sample.fields.push_back(at++);
    for (int i = 0; i < MISSIONDL_LOCATIONS && at + 1 < sample.bytes.size(); i++) {
        sample.fields.push_back(at);
        at += 2 + (sample.bytes[at] | sample.bytes[at + 1] << 8);
    }
    NetworkAddress server = IpAddress(127, 0, 0, 1, 2092);
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 rng(9711);
    int answered = 0, chose = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> bad = mutation_Damage(sample, rng);
        // Exactly as long as what arrived, so that a read past it is seen.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[bad.size() + 1]);
        std::memcpy(bytes.get(), bad.data(), bad.size());
        // Each round opens a new request, because an answer nobody asked for is dropped before it
        // is read.
        missiondl_BeginRequest(&server);
        missiondl_DoLocations(bytes.get(), static_cast<int>(bad.size()), 0, &server);
        const MissionLocationTable *got = missiondl_ClientTable();
        // strnlen returns the full size when it meets no zero, so a smaller result proves that the
        // text ends within its field.
        ASSERT_LT(strnlen(got->name, MISSIONDL_NAME_SIZE), static_cast<size_t>(MISSIONDL_NAME_SIZE));
        for (const auto &l : got->locations)
            ASSERT_LT(strnlen(l, MISSIONDL_LOCATION_SIZE), static_cast<size_t>(MISSIONDL_LOCATION_SIZE));
        if (missiondl_AnswerFlag() == 1) answered++;
        // The chosen entry is always one the list showed.
        missiondl_SetChooser([](int count, const char *const *) { return count - 1; });
        // The chooser takes the last line shown. A table left without locations gives -1, and that
        // round is not counted.
        int chosen = missiondl_ChooseLocation(got);
        if (chosen >= 0) {
            chose++;
            ASSERT_LT(chosen, MISSIONDL_LOCATIONS);
            EXPECT_NE(got->locations[chosen][0], 0);
        }
        // The framing on the way in is as careful.
        std::vector<uint8_t> datagram(bad);
        // The same damaged bytes go in as a whole datagram. There is no class byte in front of
        // them, so their first byte is now read as the class.
        missiondl_BeginRequest(&server);
        multi_ProcessDatagram(datagram.data(), static_cast<int>(datagram.size()), &server);
    }
    // Without these two counts the loop would also pass if every damaged answer were simply
    // refused.
    EXPECT_GT(answered, 0);
    EXPECT_GT(chose, 0) << "no round left a location to choose";
    // Each round that left no location put up a message, and RecordQuestion kept them all.
    Questions.clear();
}

} // namespace

namespace {

// The same with the dialog toolkit running headless on its art: the list, progress and console windows are
// real, the message boxes still answered by the fixture.
class MissionDialogs : public MissionDownload {
  protected:
    void SetUp() override {
        MissionDownload::SetUp();
        fs::create_directories(dir_ / "ui");
        // The dialogs' own directory replaces the fixture's in the search path. The string table
        // was loaded by the base SetUp, so the texts remain available.
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir((dir_ / "ui").c_str(), nullptr));
        ASSERT_TRUE(stage_.Start((dir_ / "ui").string(), true, true));
    }
    void TearDown() override {
        // Puts the usual HTTP and FTP ports back here, so that a test that stopped early does not
        // leave later ones pointed at its own server.
        FileDownload::SetServicePorts(80, 21);
        // The stage is stopped while its directory still exists; the base TearDown removes it.
        stage_.Stop();
        cfile_ClearSearchDirs();
        MissionDownload::TearDown();
    }
    // Returns the first gadget of the type in the window's list. A null window gives null, so
    // callers can pass whatever is on top without checking it.
    template <class Gadget> static Gadget *Find(UIPanel *window) {
        for (UIControl *g = window ? window->FirstGadget : nullptr; g; g = g->Next)
            if (auto *found = dynamic_cast<Gadget *>(g)) return found;
        return nullptr;
    }
    DialogStage stage_;
};

TEST_F(MissionDialogs, TheListWindowShowsTheFilledLocationsAndAnswersWithTheirTableEntries) {
    MissionLocationTable table{};
    std::snprintf(table.locations[1], MISSIONDL_LOCATION_SIZE, "http://one/arena.zip");
    std::snprintf(table.locations[3], MISSIONDL_LOCATION_SIZE, "ftp://two/arena.zip");
    const struct {
        const char *what;
        int pick; // the list position chosen before the button
        int button;
        int entry;
    } cases[] = {
        {"OK on the first shown", 0, UIID_OK, 1},
        {"OK on the second shown", 1, UIID_OK, 3},
        {"Cancel", 1, UIID_CANCEL, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> shown;
        // The steps are queued before the call that opens the window, because
        // missiondl_ChooseLocation runs the dialog itself and comes back only after a button. The
        // picks are list positions: position 1 is entry 3.
        DialogStage::WhenTop<newuiDialog>([&](newuiDialog *window) {
            newuiArtList *list = Find<newuiArtList>(window);
            // A dialog without a list leaves shown empty, and the comparison below then fails.
            if (!list) return;
            for (int i = 0; i < list->Count(); i++)
                shown.push_back(list->TextAt(i));
            list->ChooseIndex(c.pick);
        });
        DialogStage::ClickGadget(c.button);
        // Cancel gives -1 even though a line of the list had been picked.
        EXPECT_EQ(missiondl_ChooseLocation(&table), c.entry);
        EXPECT_EQ(shown, (std::vector<std::string>{"http://one/arena.zip", "ftp://two/arena.zip"}));
        EXPECT_EQ(ui_OpenPanelCount(), 0);
    }
}

TEST_F(MissionDialogs, ADownloadShowsItsProgressThenUnpacksOnAConsoleOfGreenLines) {
    ZipSpec spec;
    std::vector<uint8_t> mission(150000);
    // The bytes change with their position, so a block lost or put in the wrong place would show
    // when the unpacked mission is compared.
    for (size_t i = 0; i < mission.size(); i++)
        mission[i] = static_cast<uint8_t>(i * 7 + i / 300);
    spec.entries.emplace_back("Arena.mn3", mission, 8);
    spec.entries.emplace_back("notes/readme.txt", Bytes("read me"), 0);
    std::vector<uint8_t> zip = zip_Build(spec);
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(zip.size()) + "\r\n\r\n" +
                        std::string(zip.begin(), zip.end());
    nettest::ScriptServer server("127.0.0.1");
    ASSERT_TRUE(server.Ok());
    std::string request;
    // The reply waits until the test has seen the progress window.
    std::atomic<bool> go{false};
    // Runs on the server's own thread. It stops waiting for go when the connection ends, so a test
    // that never sees the window does not hang here.
    server.Serve([&](nettest::Conn &c) {
        c.ReadUntil("\r\n\r\n", &request);
        while (!go && c.Live())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        c.Send(reply);
    });
    // The url below names no port, so the usual HTTP port is redirected to the one the local
    // server got.
    FileDownload::SetServicePorts(server.Port(), 21);

    std::string title, location;
    // Runs once the progress window is on top. The label's text is copied at that moment, and go
    // is set last, so the reply cannot end the window before everything has been looked at.
    DialogStage::WhenTop<newuiFramedWindow>([&](newuiFramedWindow *window) {
        title = window->Title();
        newuiSheet *sheet = window->PageSheet();
        for (int i = 0; i < sheet->Count(); i++)
            if (sheet->Desc(i).kind == NEWUI_GK_LIVE_LABEL && location.empty())
                location = static_cast<const char *>(sheet->Desc(i).extra);
        EXPECT_NE(Find<UIProgressBar>(window), nullptr);
        go = true;
    });
    // The whole archive is on disk before the window is looked at again.
    fs::path saved = dir_ / "missions" / "arena.zip";
    DialogStage::Do([&] {
        auto end = nettest::Clock::now() + nettest::Limit;
        std::error_code e;
        // While the file does not exist, file_size reports an error and returns a value that no
        // archive has as its size, so the wait goes on until all of it has arrived or the time
        // limit passes.
        while (nettest::Clock::now() < end && fs::file_size(saved, e) != zip.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The last question (whether to delete the archive) comes while the console is still up.
    static std::vector<std::string> rows;
    static std::vector<uint32_t> colours;
    rows.clear();
    colours.clear();
    // Takes the place of the fixture's recorder. It copies the console's lines at each question
    // and starts afresh each time, so the copy from the last one remains. It answers No, which
    // keeps the archive.
    newui_SetMessageAnswer([](const char *, const char *, int) {
        UIConsole *console = Find<UIConsole>(DialogStage::Top());
        if (!console) return false;
        rows.clear();
        colours.clear();
        for (int r = 0; r < console->CurrentRow(); r++) {
            rows.push_back(console->Row(r));
            colours.push_back(console->RowColor(r));
        }
        return false;
    });
    AnswerYes = false; // keep the archive
    EXPECT_EQ(missiondl_DownloadMission("http://127.0.0.1/pub/Arena.ZIP", "arena.mn3"), 1);
    server.Join();
    // The path is asked for in the capitals the url had, unlike a module's url, which is put in
    // lower case.
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /pub/Arena.ZIP HTTP/1.0");
    EXPECT_EQ(title, loc_StringById(575));
    // rfind with a start of 0 finds the text only at the very beginning, so this checks that the
    // label opens with its caption and then the url.
    EXPECT_EQ(location.rfind(std::string(loc_StringById(417)) + " http", 0), 0u) << location;
    EXPECT_TRUE(ReadFile(dir_ / "missions" / "Arena.mn3") == std::string(mission.begin(), mission.end()));
    EXPECT_EQ(ReadFile(dir_ / "missions" / "readme.txt"), "read me");
    // Each piece of a line starts with its colour code.
    for (std::string &row : rows)
        for (size_t at; (at = row.find('\x01')) != std::string::npos;)
            row.erase(at, 4);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_NE(rows[0].find("Inflating Arena.mn3...CRC OK"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("Extracting readme.txt...CRC OK"), std::string::npos) << rows[1];
    for (uint32_t colour : colours)
        EXPECT_EQ(colour, 0x00FF00u);
    EXPECT_EQ(ui_OpenPanelCount(), 0);
    // Both the download and what came out of it are known as downloads from now on.
    for (const char *file : {"arena.zip", "Arena.mn3", "readme.txt"})
        EXPECT_TRUE(trust_IsDownloaded((dir_ / "missions" / file).c_str())) << file;
}

TEST_F(MissionDialogs, CancelInTheProgressWindowAbortsAndLeavesNoFile) {
    nettest::ScriptServer server("127.0.0.1");
    ASSERT_TRUE(server.Ok());
    server.Serve([](nettest::Conn &c) {
        std::string request;
        c.ReadUntil("\r\n\r\n", &request);
        // Sends 5,000 of the 100,000 bytes announced and then nothing more, so the download cannot
        // finish by itself and a part of the file has been received when Cancel comes.
        c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'm'));
        c.Stall();
    });
    FileDownload::SetServicePorts(server.Port(), 21);
    // Cancel is clicked each frame the window is up, until it goes. The window comes up only once the
    // worker has connected, which on a busy machine takes a while: until then each frame waits a
    // millisecond of real time, up to the network tests' limit.
    static bool seen;
    static nettest::Clock::time_point end;
    static std::function<void()> cancel;
    seen = false;
    end = nettest::Clock::now() + nettest::Limit;
    cancel = [] {
        newuiFramedWindow *window = dynamic_cast<newuiFramedWindow *>(DialogStage::Top());
        // Once the window has been seen and is gone, the step is not queued again and the script
        // ends.
        if (!window && seen) return;
        if (window) {
            seen = true;
            // The button is looked up and clicked only while UI.result is still -1; after that the
            // step just waits for the window to go.
            if (UIControl *button = UI.result == -1 ? DialogStage::Gadget(UIID_CANCEL) : nullptr)
                DialogStage::ClickAt(window->X + button->X + button->W / 2,
                                     window->Y + button->Y + button->H / 2);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Goes to the front of the script so that it runs as the next step. The time limit stops
        // it from repeating for ever if no window appears.
        if (nettest::Clock::now() < end) DialogStage::Script.push_front(cancel);
    };
    DialogStage::Do(cancel);
    EXPECT_EQ(missiondl_DownloadMission("http://127.0.0.1/pub/arena.mn3", "arena.mn3"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "missions" / "arena.mn3"));
    EXPECT_EQ(ui_OpenPanelCount(), 0);
    EXPECT_TRUE(Questions.empty()) << "a cancel is no failure to report";
    EXPECT_FALSE(UiCloseRequest) << "ended by the button, not by the stage's time-out";
    server.Stop();
}

} // namespace

namespace {

// Downloads that hang end at their time limits, the player told which, and the half-received file is gone:
// a silent server, a stalled body, a header sent a byte every half second. The download's waits run on
// the test's clock, which stands still until the server has done its part.
TEST_F(MissionDownload, HangingDownloadsEndAtTheirLimitsAndLeaveNoFile) {
    enum Kind { Silent, StalledBody, TrickledHeader };
    const struct {
        const char *what;
        Kind kind;
        float limit;
        const char *reason; // null: whichever limit a loaded machine meets first
    } cases[] = {
        {"a silent server", Silent, DL_IDLE_SECONDS, "sent nothing"},
        {"a stalled body", StalledBody, DL_IDLE_SECONDS, "sent nothing"},
        {"a header a byte every half second", TrickledHeader, DL_IDLE_SECONDS, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Questions.clear();
        nettest::ScriptServer server("127.0.0.1");
        ASSERT_TRUE(server.Ok());
        std::atomic<bool> ready{false};
        // The two counters let the clock and the server's thread keep in step: the hook raises
        // wanted, and the server sends one byte and raises sent until they match.
        std::atomic<int> wanted{0}, sent{0};
        server.Serve([&](nettest::Conn &conn) {
            std::string got;
            conn.ReadUntil("\r\n\r\n", &got);
            if (c.kind == StalledBody)
                conn.Send("HTTP/1.0 200 OK\r\nContent-Length: 90000\r\n\r\n" + std::string(4000, 'm'));
            // Leaves a header line open. Each "a" that follows only makes it longer, so the header
            // never ends.
            if (c.kind == TrickledHeader) conn.Send("HTTP/1.0 200 OK\r\nX-Slow: ");
            ready = true;
            if (c.kind != TrickledHeader) return conn.Stall();
            while (conn.Live()) {
                if (sent < wanted) {
                    conn.Send("a");
                    // The connection lives as long as the bytes are asked for, each within its own bound.
                    conn.deadline = nettest::Clock::now() + nettest::Limit;
                    sent++;
                } else {
                    std::this_thread::yield();
                }
            }
        });
        FileDownload::SetServicePorts(server.Port(), 21);
        auto end = nettest::Clock::now() + nettest::Limit;
        int64_t lastByte = 0;
        // Replaces the fixture's hook for this case. The clock cannot pass its limits before the
        // server has read the request, because each sleep first waits for ready, itself bounded in
        // real time.
        nettest::FakeClock::DuringSleep = [&] {
            while (!ready && nettest::Clock::now() < end)
                std::this_thread::yield();
            // 500,000 microseconds are half a second on the test's clock. Only the trickled header
            // goes on from here, and only when that much has passed since its last byte.
            if (c.kind != TrickledHeader || nettest::FakeClock::Now - lastByte < 500000) return;
            lastByte = nettest::FakeClock::Now;
            wanted++;
            // Each byte has a bound of its own: thousands of them pass on a loaded machine too.
            const auto byteEnd = nettest::Clock::now() + nettest::Limit;
            // Holds the clock until the byte has really been sent, so a slow server thread is not
            // mistaken for a silent connection.
            while (sent < wanted && nettest::Clock::now() < byteEnd)
                std::this_thread::yield();
        };
        int64_t begun = nettest::FakeClock::Now;
        EXPECT_EQ(missiondl_DownloadMission("http://127.0.0.1/pub/arena.mn3", "arena.mn3"), 0);
        // The hook refers to this round's locals and must be removed before they go.
        nettest::FakeClock::DuringSleep = nullptr;
        EXPECT_GE(static_cast<double>(nettest::FakeClock::Now - begun) / 1e6, c.limit);
        EXPECT_FALSE(fs::exists(dir_ / "missions" / "arena.mn3"));
        ASSERT_EQ(Questions.size(), 1u);
        std::string told = Questions[0].text;
        // The message opens with the general text from the string table, and the reason follows on
        // a line of its own. The trickled header accepts any reason, as long as one is given.
        EXPECT_EQ(told.rfind(std::string(loc_StringById(423)) + "\n", 0), 0u) << told;
        EXPECT_NE(told.find(c.reason ? c.reason : "The "), std::string::npos) << told;
        server.Stop();
    }
}

TEST_F(MissionDownload, AMissingGameTypeIsFetchedIntoNetgamesAndKnownAsADownload) {
    nettest::ScriptServer server("127.0.0.1");
    ASSERT_TRUE(server.Ok());
    std::string request;
    server.Serve([&](nettest::Conn &c) {
        c.ReadUntil("\r\n\r\n", &request);
        c.Send("HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\nmodule code");
    });
    FileDownload::SetServicePorts(server.Port(), 21);
    Restore keepBase(BaseDirectory);
    // Game types go into Netgames under the base directory, so the base is moved into the test's
    // directory. The test does not create Netgames; the fetch has to.
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir_.c_str());
    args_Reset();
    args_Gather("-h3mbaseurl http://127.0.0.1/Mods/");
    EXPECT_EQ(missiondl_CheckGameModule("Team Anarchy.h3m"), 1);
    server.Join();
    // The request uses the lower-case name with an underscore, while the file is saved under the
    // name that was asked for, capitals and space included.
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /mods/team_anarchy.h3m HTTP/1.0");
    fs::path fetched = dir_ / "Netgames" / "Team Anarchy.h3m";
    EXPECT_EQ(ReadFile(fetched), "module code");
    EXPECT_TRUE(trust_IsDownloaded(fetched.c_str()));
    // Once there, it is not fetched again.
    EXPECT_EQ(missiondl_CheckGameModule("Team Anarchy.h3m"), 1);
    args_Reset();
    FileDownload::SetServicePorts(80, 21);
}

} // namespace
