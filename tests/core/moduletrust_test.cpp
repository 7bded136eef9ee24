// SHA-256 against the published vectors, and the download and trusted lists that decide whether native
// code that came from a download may run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/modules/moduletrust.h"
#include "core/sha256.h"
#include "testdir.h"

namespace fs = std::filesystem;

namespace {

// Hashes the text in one call and gives the digest as 64 lowercase hex digits. The trust tests
// build their lists and expected notices with it, so they rest on the vector test below.
std::string Hex(const std::string &data) {
    uint8_t digest[SHA256_BYTES];
    sha256_Of(data.data(), data.size(), digest);
    char hex[SHA256_HEX_SIZE];
    sha256_ToHex(digest, hex);
    return hex;
}

// Each vector is hashed whole, then in pieces, and its digest goes to text and back. With 55
// bytes, the padding's marker byte and eight-byte length just fill one 64-byte block; with 56 they
// spill into a second.
TEST(Sha256, KnownVectorsWholeAndInPieces) {
    const struct {
        std::string data, digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Lengths around the padding's block boundary.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const auto &v : vectors) {
        SCOPED_TRACE(v.data.size());
        EXPECT_EQ(Hex(v.data), v.digest);
        // The same bytes fed in uneven pieces.
        Sha256State state;
        sha256_Init(&state);
        // The piece sizes run 1, 4, 13, 40, 24, 73 and so on, so pieces end at uneven places
        // inside a block and some span two blocks. The position moves on by the old step before
        // the next is worked out, and the minimum keeps the last piece within the data. Empty data
        // gets no update at all.
        for (size_t at = 0, step = 1; at < v.data.size(); at += step, step = step * 3 % 97 + 1)
            sha256_Update(&state, v.data.data() + at, std::min(step, v.data.size() - at));
        uint8_t digest[SHA256_BYTES];
        sha256_Final(&state, digest);
        char hex[SHA256_HEX_SIZE];
        sha256_ToHex(digest, hex);
        EXPECT_EQ(hex, v.digest);
        uint8_t back[SHA256_BYTES];
        ASSERT_TRUE(sha256_FromHex(v.digest.c_str(), back));
        EXPECT_EQ(std::memcmp(back, digest, SHA256_BYTES), 0);
    }
    uint8_t digest[SHA256_BYTES];
    // Refused are an empty text, one that is too short, and one of full length whose first two
    // characters are not hex digits.
    for (const char *bad : {"", "abc", "zz7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})
        EXPECT_FALSE(sha256_FromHex(bad, digest)) << bad;
    EXPECT_TRUE(sha256_FromHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", digest));
    EXPECT_FALSE(sha256_OfFile("/nonexistent/file", digest));
}

// Gives each test an empty directory for modules, with a "settings" folder inside it for the two
// lists. The trust code holds global state, so it is reset both before and after a test.
class ModuleTrust : public ::testing::Test {
  protected:
    void SetUp() override {
        trust_Reset();
        fs::create_directories(dir_ = TestDirectory("trust"));
        fs::create_directories(dir_ / "settings");
        trust_SetDirectory((dir_ / "settings").c_str());
        // The callback captures nothing, which is why the collected notices live in a static
        // member and have to be emptied for every test.
        trust_SetNotice([](const char *text) { Notices.push_back(text); });
        Notices.clear();
    }
    void TearDown() override {
        trust_Reset();
        Notices.clear();
        fs::remove_all(dir_);
    }
    std::string Write(const std::string &name, const std::string &bytes) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Opening the stream discards the old list, so each call replaces it whole. The temporary
    // closes at the end of the statement, so the text is on disk before the next check.
    void Trust(const std::string &lines) { std::ofstream(dir_ / "settings" / TRUST_TRUSTED_LIST) << lines; }
    static inline std::vector<std::string> Notices;
    fs::path dir_;
};

TEST_F(ModuleTrust, DownloadsAreKnownByPathAndByContentAcrossRuns) {
    std::string module = Write("anarchy.h3m", "module code");
    std::string other = Write("other.h3m", "other code");
    EXPECT_FALSE(trust_IsDownloaded(module.c_str()));
    ASSERT_TRUE(trust_RecordDownload(module.c_str()));
    EXPECT_TRUE(trust_IsDownloaded(module.c_str()));
    EXPECT_TRUE(trust_IsDownloaded((dir_ / "." / "anarchy.h3m").c_str())) << "the same file by another path";
    EXPECT_FALSE(trust_IsDownloaded(other.c_str()));
    std::string copy = Write("copy.h3m", "module code");
    EXPECT_TRUE(trust_IsDownloaded(copy.c_str())) << "the same bytes elsewhere";
    EXPECT_FALSE(trust_RecordDownload((dir_ / "missing").c_str()));

    // The list outlives the run; a file changed after its download still counts by its path.
    std::ifstream list(dir_ / "settings" / TRUST_DOWNLOAD_LIST);
    std::string line;
    std::getline(list, line);
    // A list line holds 64 hex digits, one separating character and the canonical path, which
    // therefore starts at 65.
    EXPECT_EQ(line.substr(0, 64), Hex("module code"));
    EXPECT_EQ(line.substr(65), fs::canonical(module).string());
    // Reset followed by the same directory stands for a new run, where only the list on disk is
    // left. The first module then has new bytes and can match by path alone; the copy was never
    // recorded and can match by digest alone.
    trust_Reset();
    trust_SetDirectory((dir_ / "settings").c_str());
    Write("anarchy.h3m", "changed code");
    EXPECT_TRUE(trust_IsDownloaded(module.c_str()));
    EXPECT_TRUE(trust_IsDownloaded(copy.c_str())) << "the digest read back from the list";

    // Without a directory, downloads count for the run only and nothing is trusted.
    trust_Reset();
    // With no directory the earlier list is out of reach, so the first module is unknown again.
    trust_SetDirectory("");
    EXPECT_FALSE(trust_IsDownloaded(module.c_str()));
    ASSERT_TRUE(trust_RecordDownload(other.c_str()));
    EXPECT_TRUE(trust_IsDownloaded(other.c_str()));
    uint8_t digest[SHA256_BYTES];
    sha256_Of("other code", 10, digest);
    EXPECT_FALSE(trust_IsTrusted(digest));
}

TEST_F(ModuleTrust, ADownloadedLibraryLoadsOnlyWhenItsDigestIsTrusted) {
    std::string library = Write("lib.so", "library bytes");
    std::string download = Write("pack.h3m", "archive holding the library");
    // A listed digest must stand at the start of its line and end at white space; notes may follow
    // it. The library's own digest is enough. The download's digest counts only when the caller
    // passes the download's path, so the last two cases share a list and differ in result.
    const struct {
        const char *what;
        std::string trusted;
        const char *download;
        bool loads;
    } cases[] = {
        {"nothing trusted", "", nullptr, false},
        {"another digest", Hex("something else") + "\n", nullptr, false},
        {"the library", "; my modules\n" + Hex("library bytes") + " from the club's page\n", nullptr, true},
        {"in capitals, CR-LF",
         [] {
             std::string h = Hex("library bytes");
             for (char &c : h)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return h + "\r\n";
         }(),
         nullptr, true},
        {"a digest run into other text", Hex("library bytes") + "x\n", nullptr, false},
        {"a commented digest", ";" + Hex("library bytes") + "\n", nullptr, false},
        {"cut short", Hex("library bytes").substr(0, 63) + "\n", nullptr, false},
        {"the download, for a game-type module", Hex("archive holding the library") + "\n", download.c_str(),
         true},
        {"the download, for a script module", Hex("archive holding the library") + "\n", nullptr, false},
    };
    // The list is rewritten in each round without a reset, so a check has to see the new text. The
    // last round leaves the download's digest listed, and the check after the loop is still
    // refused because its library cannot be read.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Trust(c.trusted);
        Notices.clear();
        EXPECT_EQ(trust_MayLoadDownloaded("Lib", library.c_str(), c.download), c.loads);
        EXPECT_EQ(Notices.size(), c.loads ? 0u : 1u);
        // EXPECT does not stop the test, so the emptiness check keeps Notices[0] from being read
        // when no notice came.
        if (!c.loads && !Notices.empty()) {
            EXPECT_NE(Notices[0].find("Lib was downloaded"), std::string::npos) << Notices[0];
            EXPECT_NE(Notices[0].find(Hex("library bytes")), std::string::npos) << Notices[0];
            EXPECT_NE(Notices[0].find(TRUST_TRUSTED_LIST), std::string::npos) << Notices[0];
            EXPECT_EQ(Notices[0], trust_LastRefusal());
        }
    }
    // A library that cannot be read is refused whatever is trusted.
    EXPECT_FALSE(trust_MayLoadDownloaded("Gone", (dir_ / "gone.so").c_str(), download.c_str()));
}

} // namespace
