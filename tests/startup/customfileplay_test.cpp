// Custom files between real programs on 127.0.0.1: a dedicated server and two players whose pilots carry a
// logo and a taunt, each on a data directory of its own. The files go through the server to the other
// player under the names that carry their CRC-32; a taunt over 32 KB never leaves its owner.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include <zlib.h>

#include "runprogram.h"
#include "serverterminal.h"
#include "testdir.h"
#include "writers/kgfwriter.h"
#include "writers/ksfwriter.h"
#include "writers/pilotwriter.h"
#include "writers/servercfgwriter.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Save(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in a directory.
std::set<std::string> Listing(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The name a copy of these bytes is kept under: the CRC-32 of its contents before the extension.
std::string CrcName(const std::string &base, const std::vector<uint8_t> &bytes,
                    const std::string &extension) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "_%.8lx", crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    return base + tag + extension;
}

// A 64 x 64 logo; `noise` makes it long (few runs), so it travels in many chunks.
std::vector<uint8_t> Logo(unsigned seed, bool noise) {
    h3writers::KgfImage image;
    image.width = image.height = 64;
    std::vector<uint16_t> pixels(64 * 64);
    uint32_t state = seed;
    for (size_t i = 0; i < pixels.size(); i++) {
        state = state * 1103515245u + 12345u;
        pixels[i] = static_cast<uint16_t>(0x8000 | (noise ? state >> 17 : (i / 64 * 31 / 63) << 10 | seed));
    }
    image.levels = {pixels};
    return h3writers::WriteKgf(image);
}

// A taunt of a quarter second's tone; with padding bytes past 32 KB.
std::vector<uint8_t> Taunt(int pitch, size_t padding = 0) {
    std::vector<int16_t> samples(5512);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int16_t>(((i * static_cast<size_t>(pitch)) % 200) * 100 - 10000);
    std::vector<uint8_t> data = h3writers::ksf_Encode(samples);
    data.resize(data.size() + padding, 0x5A);
    h3writers::KsfTrailer trailer;
    trailer.sample_count = static_cast<uint32_t>(samples.size());
    trailer.name = "taunt";
    return h3writers::ksf_Build(data, trailer);
}

// A player's program, ended when the test ends however it ends.
struct Player {
    pid_t pid = -1;
    fs::path log;
    ~Player() { EndOfProcess(pid, 0); }
};

// One side of the game: its data directory, settings and temporary directory.
struct Machine {
    fs::path data, config, temp;
    fs::path Graphics() const { return data / "custom" / "graphics"; }
    fs::path Sounds() const { return data / "custom" / "sounds"; }
};

TEST(CustomFilePlay, EachPlayerEndsWithTheOthersFilesAndATauntOver32KbStaysWithItsOwner) {
    fs::path root = TestDirectory("h3customplay");
    struct Cleanup {
        fs::path root;
        ~Cleanup() { fs::remove_all(root); }
    } cleanup{root};
    fs::create_directories(root);
    Machine server{root / "server", root / "serverconfig", root / "servertmp"};
    Machine alpha{root / "alpha", root / "alphaconfig", root / "alphatmp"};
    Machine bravo{root / "bravo", root / "bravoconfig", root / "bravotmp"};
    ASSERT_EQ(RunCommand(root, std::string(H3_MKCONTENT) + " '" + server.data.string() + "'").status, 0);
    for (const Machine *m : {&server, &alpha, &bravo}) {
        if (m != &server) fs::copy(server.data, m->data, fs::copy_options::recursive);
        fs::create_directories(m->temp);
        ASSERT_EQ(RunCommand(root, "XDG_CONFIG_HOME='" + m->config.string() + "' " + H3_SEED + " >/dev/null")
                      .status,
                  0);
    }
    const std::set<std::string> shippedGraphics = Listing(server.Graphics()),
                                shippedSounds = Listing(server.Sounds());

    // The pilots and what they carry: bravo's second taunt is 33 KB.
    const std::vector<uint8_t> alphaLogo = Logo(7, false), alphaTaunt = Taunt(3), bravoLogo = Logo(11, true),
                               bravoTaunt = Taunt(5), bellow = Taunt(2, 33 * 1024);
    ASSERT_LT(alphaLogo.size(), 4000u);
    ASSERT_GT(bravoLogo.size(), 5000u) << "many chunks";
    ASSERT_GT(bellow.size(), 33u * 1024);
    Save(alpha.Graphics() / "alpha.kgf", alphaLogo);
    Save(alpha.Sounds() / "alpha.h3o", alphaTaunt);
    Save(bravo.Graphics() / "bravo.kgf", bravoLogo);
    Save(bravo.Sounds() / "bravo.h3o", bravoTaunt);
    Save(bravo.Sounds() / "bellow.h3o", bellow);
    for (const char *name : {"alpha", "bravo"}) {
        h3writers::PilotFileDesc pilot;
        pilot.name = name;
        pilot.logo = std::string(name) + ".kgf";
        pilot.taunts[0] = std::string(name) + ".h3o";
        if (pilot.name == "bravo") pilot.taunts[1] = "bellow.h3o";
        std::string error;
        ASSERT_TRUE(h3writers::pilot_Write(
            ((name[0] == 'a' ? alpha : bravo).data / (pilot.name + ".plt")).string(), pilot, &error))
            << error;
    }

    int gamePort = FreePort(SOCK_DGRAM), alphaPort = FreePort(SOCK_DGRAM), bravoPort = FreePort(SOCK_DGRAM);
    ASSERT_GT(gamePort, 0);
    ASSERT_GT(alphaPort, 0);
    ASSERT_GT(bravoPort, 0);
    ASSERT_EQ(std::set<int>({gamePort, alphaPort, bravoPort}).size(), 3u);
    fs::path config = root / "files.cfg";
    Save(config, h3writers::servercfg_Build({
                     {"GameName", "File exchange"},
                     {"MissionName", "netarena.mn3"},
                     {"Scriptname", "Anarchy"},
                     {"ConnectionName", "Direct TCP~IP"},
                     {"MaxPlayers", "4"},
                 }));
    ServerTerminal host;
    ASSERT_TRUE(host.Start(server.config.string(),
                           {"-dedicated", config.string(), "-setdir", server.data.string(), "-useport",
                            std::to_string(gamePort), "-gamespyport", "0"},
                           {"TMPDIR=" + server.temp.string()}));
    ASSERT_TRUE(host.WaitFor("You are now an observer.", 90)) << host.output;

    Player players[2];
    const Machine *sides[2] = {&alpha, &bravo};
    const char *pilots[2] = {"alpha", "bravo"};
    const int ports[2] = {alphaPort, bravoPort};
    for (int i = 0; i < 2; i++) {
        players[i].log = root / (std::string(pilots[i]) + ".log");
        players[i].pid =
            StartPlayerProgram(sides[i]->config.string(),
                               {"-launched", "-setdir", sides[i]->data.string(), "-pilot", pilots[i],
                                "-directip", "127.0.0.1:" + std::to_string(gamePort), "-useport",
                                std::to_string(ports[i]), "-tempdir", sides[i]->temp.string()},
                               {"TMPDIR=" + sides[i]->temp.string()}, players[i].log.string());
        ASSERT_GT(players[i].pid, 0);
    }
    // For a failure's message: the ends of what the three printed (the server's console redraws a lot).
    auto logs = [&] {
        auto tail = [](const std::string &text) {
            return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
        };
        return tail(host.output) + "\n--- alpha:\n" + tail(Contents(players[0].log)) + "\n--- bravo:\n" +
               tail(Contents(players[1].log));
    };
    ASSERT_TRUE(host.WaitFor("alpha has entered", 90)) << logs();
    ASSERT_TRUE(host.WaitFor("bravo has entered", 90)) << logs();

    // Each player's copy of the other's files, under the names the server gave them.
    const std::string alphaLogoName = CrcName("alpha", alphaLogo, ".kgf"),
                      alphaTauntName = CrcName("alpha", alphaTaunt, ".h3o"),
                      bravoLogoName = CrcName("bravo", bravoLogo, ".kgf"),
                      bravoTauntName = CrcName("bravo", bravoTaunt, ".h3o");
    const struct {
        fs::path copy;
        const std::vector<uint8_t> *original;
    } expected[] = {
        {bravo.Graphics() / alphaLogoName, &alphaLogo},  {bravo.Sounds() / alphaTauntName, &alphaTaunt},
        {alpha.Graphics() / bravoLogoName, &bravoLogo},  {alpha.Sounds() / bravoTauntName, &bravoTaunt},
        {server.Graphics() / alphaLogoName, &alphaLogo}, {server.Sounds() / alphaTauntName, &alphaTaunt},
        {server.Graphics() / bravoLogoName, &bravoLogo}, {server.Sounds() / bravoTauntName, &bravoTaunt},
    };
    // A copy takes its name only when whole, so one that shows is complete.
    auto arrived = [&] {
        for (const auto &e : expected)
            if (!fs::exists(e.copy)) return false;
        return true;
    };
    for (double until = MonotonicSeconds() + 60; !arrived() && MonotonicSeconds() < until;)
        host.Pump(50);
    for (const auto &e : expected) {
        SCOPED_TRACE(e.copy.string());
        std::string copy = Contents(e.copy);
        EXPECT_TRUE(copy == std::string(e.original->begin(), e.original->end())) << copy.size() << " bytes";
    }

    // Nothing else came to any machine: no part of the 33 KB taunt, no half-written file.
    auto with = [](std::set<std::string> names, std::initializer_list<std::string> more) {
        names.insert(more);
        return names;
    };
    EXPECT_EQ(Listing(server.Graphics()), with(shippedGraphics, {alphaLogoName, bravoLogoName}));
    EXPECT_EQ(Listing(server.Sounds()), with(shippedSounds, {alphaTauntName, bravoTauntName}));
    EXPECT_EQ(Listing(alpha.Graphics()), with(shippedGraphics, {"alpha.kgf", bravoLogoName}));
    EXPECT_EQ(Listing(alpha.Sounds()), with(shippedSounds, {"alpha.h3o", bravoTauntName}));
    EXPECT_EQ(Listing(bravo.Graphics()), with(shippedGraphics, {"bravo.kgf", alphaLogoName}));
    EXPECT_EQ(Listing(bravo.Sounds()), with(shippedSounds, {"bravo.h3o", "bellow.h3o", alphaTauntName}));
    if (HasFailure()) ADD_FAILURE() << logs();

    // The players are asked to end as a closed window asks, then the server is told to quit.
    for (Player &p : players)
        kill(p.pid, SIGTERM);
    for (Player &p : players) {
        EXPECT_NE(EndOfProcess(p.pid, 30), -1) << "a player did not end\n" << logs();
        p.pid = -1;
    }
    host.Type("quit");
    host.WaitFor("", 60);
    EXPECT_TRUE(host.ended) << host.output;
    EXPECT_TRUE(WIFEXITED(host.status) && WEXITSTATUS(host.status) == 0) << host.status << host.output;
    host.Stop();
}

} // namespace
