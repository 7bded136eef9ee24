// Custom files between machines: names with their CRC, chunks and acknowledgements, and what a stranger's
// messages may and may not make a machine write.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/cfile/cfile.h"
#include "gamedata/manage/manage.h"
#include "net/customfiles.h"
#include "netroles.h"
#include "mutation.h"
#include "testdir.h"

namespace {

using namespace nettest;
namespace fs = std::filesystem;

// One message caught on its way out, with the slot it was meant for; -1 is what a client's message
// to the server carries. Type gives -1 for an empty message, a value no first byte can have.
struct Packet {
    int slot;
    std::vector<uint8_t> bytes;
    int Type() const { return bytes.empty() ? -1 : bytes[0]; }
};
// Filled by the sink that SetUp installs. The tests clear it before a step, so its size afterwards
// is the number of messages that step sent.
std::vector<Packet> Sent;

// One machine plays either the server or a client, and the other players exist only as records.
// Their messages are built by hand and passed straight to the handlers, the replies are read from
// Sent, and the files are looked up in a scratch directory. Server or Client has to run before
// player records are filled in, since each sets the machine up for its role.
class CustomFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        NetStart();
        Sent.clear();
        // The sink has no captures, which is why Sent stands outside the fixture. The bytes are
        // copied, as the sender's buffer need not outlive the call.
        MultiReliableSink = [](int slot, const uint8_t *b, int n) { Sent.push_back({slot, {b, b + n}}); };
        machine = StartMachine();
        dir = TestDirectory("h3customfiles");
        fs::create_directories(dir / "graphics");
        fs::create_directories(dir / "sounds");
        std::snprintf(savedGraphics, sizeof savedGraphics, "%s", CustomGraphicsDir);
        std::snprintf(savedSounds, sizeof savedSounds, "%s", CustomSoundsDir);
        std::snprintf(CustomGraphicsDir, sizeof CustomGraphicsDir, "%s", (dir / "graphics").c_str());
        std::snprintf(CustomSoundsDir, sizeof CustomSoundsDir, "%s", (dir / "sounds").c_str());
        args_Reset();
    }
    void TearDown() override {
        // The records belong to the selected machine, so it is selected before its transfers are
        // ended. That happens while the directory names still point at the scratch directory and
        // before it is removed.
        machine.Select();
        for (int i = 0; i < MAX_NET_PLAYERS; i++)
            multi_EndFileTransfer(i);
        nw_SelectContext(nullptr);
        machine = Machine{};
        MultiReliableSink = nullptr;
        std::snprintf(CustomGraphicsDir, sizeof CustomGraphicsDir, "%s", savedGraphics);
        std::snprintf(CustomSoundsDir, sizeof CustomSoundsDir, "%s", savedSounds);
        NetIsClient = false;
        NetStop();
        fs::remove_all(dir);
    }
    void Server() {
        BecomePlayingServer(machine, 0);
        machine.Select();
    }
    // Fills in the client's own slot and the server's. The join state is left as the role set it,
    // and tests that need a client already playing set LocalJoinState themselves.
    void Client(int me) {
        BecomeJoiningClient(machine);
        machine.Select();
        LocalPlayer = me;
        NetPlayers[me] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    }
    static void Connected(int slot) {
        NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        // -1 stands for no peer, since 0 is a real slot, the server's.
        NetPlayers[slot].transferPeer = -1;
    }
    // On the server or on client 2: player 3's file `kind` (1 the logo, 2 the first taunt), named `name`,
    // asked for and the first 450 of its 1,000 bytes taken. Gives the slot the data comes from.
    int HalfwayFromPlayer3(bool client, int kind, const char *name) {
        if (client) {
            Client(2);
            LocalJoinState = JOIN_STATE_PLAYING;
        } else {
            Server();
        }
        Connected(3);
        // Kind counts from 1, the array from 0. The progress field holds the number of the file
        // being fetched, so it is set to the same kind.
        std::snprintf(NetPlayers[3].customFiles[kind - 1], 260, "%s", name);
        NetPlayers[3].customFileProgress = kind;
        // A client gets another player's file by way of the server; the server gets it from the
        // owner.
        int from = client ? SERVER_PLAYER_SLOT : 3;
        // The request puts player 3's slot in the requested state and the first chunk moves it on
        // to receiving, with 550 of the 1,000 bytes still to come.
        multi_SendFileRequest(kind, 3, from);
        std::vector<uint8_t> first = Data(1000, kind, 3, std::string(450, 'a'));
        multi_DoFileData(first.data(), int(first.size()), from, nullptr);
        return from;
    }
    // An existing file of that name is replaced, and the stream is closed before the path is
    // returned.
    fs::path Graphic(const std::string &name, size_t size, char fill = 'x') {
        fs::path p = dir / "graphics" / name;
        std::ofstream(p, std::ios::binary) << std::string(size, fill);
        return p;
    }
    // The stored name of a file with these contents, as its sender tags it.
    std::string Tagged(const std::string &base, const std::string &contents, const std::string &ext) {
        // The probe lies beside the two custom directories, not in them, so it can't disturb the
        // checks that they are empty.
        fs::path p = dir / "probe";
        std::ofstream(p, std::ios::binary) << contents;
        char tag[16];
        std::snprintf(tag, sizeof tag, "_%.8x", static_cast<uint32_t>(cfile_Crc32OfFile(p.c_str())));
        fs::remove(p);
        return base + tag + ext;
    }
    // The numbers come first, then the tail as raw bytes. Going through int16_t keeps the bits of
    // a negative number: -1 is written as 0xffff.
    static std::vector<uint8_t> Message(uint8_t type, const std::vector<int> &shorts,
                                        const std::vector<uint8_t> &tail = {}) {
        uint8_t buffer[MULTI_SEND_BUFFER];
        int count = 0;
        int at = multi_StartMessage(type, buffer, count);
        MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, count);
        for (int s : shorts)
            w.Short(static_cast<uint16_t>(static_cast<int16_t>(s)));
        w.Bytes(tail.data(), static_cast<int>(tail.size()));
        multi_EndMessage(w.count, buffer, at);
        return {buffer, buffer + w.count};
    }
    // PlayerFileNames for player 3 with its five names.
    static std::vector<uint8_t> FileNamesOf3(std::initializer_list<const char *> files) {
        uint8_t buffer[MULTI_SEND_BUFFER];
        int count = 0;
        int at = multi_StartMessage(75, buffer, count);
        MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, count);
        w.Short(3);
        // Each name is a length that counts its closing zero, then the bytes with that zero. The
        // 15 characters of ok_0000abcd.osf give a length of 16, and an empty name a length of 1.
        for (const char *n : files) {
            w.Short(static_cast<uint16_t>(std::strlen(n) + 1));
            w.Bytes(n, static_cast<int>(std::strlen(n) + 1));
        }
        multi_EndMessage(w.count, buffer, at);
        return {buffer, buffer + w.count};
    }
    // After the header come the file's total size at 0, an int of 0 at 4, the file number at 8,
    // the owner at 10, the chunk length at 12 and the chunk at 14. A declared length of 0 or more
    // replaces the true one, so a message can claim more or less than it carries.
    static std::vector<uint8_t> Data(int total, int n, int owner, const std::string &chunk,
                                     int declared = -1) {
        uint8_t buffer[MULTI_SEND_BUFFER];
        int count = 0;
        int at = multi_StartMessage(69, buffer, count);
        MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, count);
        w.Int(static_cast<uint32_t>(total));
        w.Int(0);
        w.Short(static_cast<uint16_t>(n));
        w.Short(static_cast<uint16_t>(owner));
        w.Short(static_cast<uint16_t>(declared < 0 ? chunk.size() : size_t(declared)));
        w.Bytes(chunk.data(), static_cast<int>(chunk.size()));
        multi_EndMessage(w.count, buffer, at);
        return {buffer, buffer + w.count};
    }
    // The chunk length of a FileData packet.
    static int ChunkOf(const Packet &p) {
        // The length follows two ints and two shorts, 12 bytes, with the low byte first: 194 and 1
        // give 194 + 256 = 450.
        return p.bytes[MULTI_HEADER_SIZE + 12] | p.bytes[MULTI_HEADER_SIZE + 13] << 8;
    }

    Machine machine;
    fs::path dir;
    char savedGraphics[260], savedSounds[260];
};

TEST_F(CustomFiles, AServedFileTravelsInChunksOfFourHundredFifty) {
    // 900 is two full chunks and must not be followed by an empty third; 901 leaves a last chunk
    // of one byte.
    for (size_t size : {size_t(900), size_t(901)}) {
        SCOPED_TRACE(size);
        Server();
        Connected(3);
        Connected(4);
        std::snprintf(NetPlayers[3].customFiles[0], 260, "logo.kgf");
        Graphic("logo.kgf", size);
        Sent.clear();
        // Player 4 asks for player 3's logo.
        std::vector<uint8_t> request = Message(67, {1, 3, 4});
        // The request names file 1, owner 3 and asker 4, and the sender passed here is 4 as well.
        // This call already sends the first chunk.
        multi_DoFileRequest(request.data(), int(request.size()), 4, nullptr);
        std::vector<int> chunks;
        // Each pass takes one chunk and acknowledges it, which brings the next. The guard stops
        // the loop after ten passes if the transfer never ends.
        for (int guard = 0; guard < 10 && !Sent.empty(); guard++) {
            Packet p = Sent.back();
            Sent.clear();
            ASSERT_EQ(p.Type(), 69);
            EXPECT_EQ(p.slot, 4);
            chunks.push_back(ChunkOf(p));
            // The slot is free as soon as the last chunk is sent, so that chunk gets no
            // acknowledgement.
            if (NetPlayers[4].transferKind == CUSTOM_TRANSFER_NONE) break;
            int total = 0;
            for (int c : chunks)
                total += c;
            // The acknowledgement holds the asker's slot and the sum of the bytes taken so far,
            // not the size of the last chunk: for 901 bytes, 450 and then 900.
            uint8_t ack[16];
            int count = 0;
            int at = multi_StartMessage(70, ack, count);
            MultiWriter w = multi_Writer(ack, sizeof ack, count);
            w.Short(4);
            w.Int(static_cast<uint32_t>(total));
            multi_EndMessage(w.count, ack, at);
            multi_DoFileDataAck(ack, w.count, 4, nullptr);
        }
        EXPECT_EQ(chunks, size == 900 ? std::vector<int>({450, 450}) : std::vector<int>({450, 450, 1}));
        EXPECT_EQ(NetPlayers[4].transferKind, CUSTOM_TRANSFER_NONE) << "freed with the last chunk";
        EXPECT_EQ(NetPlayers[4].transferFile, nullptr);
        fs::remove(dir / "graphics" / "logo.kgf");
    }
    // A second request while one runs with that player is refused.
    Graphic("logo.kgf", 2000);
    // 2,000 bytes need five chunks, so after the first one the transfer waits for an
    // acknowledgement and player 4 is still busy when the request comes again.
    Sent.clear();
    std::vector<uint8_t> request = Message(67, {1, 3, 4});
    multi_DoFileRequest(request.data(), int(request.size()), 4, nullptr);
    multi_DoFileRequest(request.data(), int(request.size()), 4, nullptr);
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[1].Type(), 68);
    // A request in another player's name is not acted on.
    Sent.clear();
    std::vector<uint8_t> forged = Message(67, {1, 3, 5});
    // The message names player 5 as the asker but arrives from player 4.
    multi_DoFileRequest(forged.data(), int(forged.size()), 4, nullptr);
    EXPECT_TRUE(Sent.empty());
}

TEST_F(CustomFiles, AReceivedFileIsKeptUnderItsCrcNameAndNeverFetchedTwice) {
    Client(2);
    Connected(5);
    // 700 bytes arrive as a chunk of 450 and one of 250, so there is a moment with the file half
    // received. The name carries the CRC of the full contents.
    const std::string contents(700, 'q');
    const std::string name = Tagged("face", contents, ".kgf");
    std::snprintf(NetPlayers[5].customFiles[0], 260, "%s", name.c_str());
    NetPlayers[5].customFileProgress = 1;
    multi_SendFileRequest(1, 5, SERVER_PLAYER_SLOT);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].Type(), 67);
    EXPECT_EQ(Sent[0].slot, -1) << "a client asks the server";
    Sent.clear();
    std::vector<uint8_t> first = Data(700, 1, 5, contents.substr(0, 450));
    multi_DoFileData(first.data(), int(first.size()), SERVER_PLAYER_SLOT, nullptr);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].Type(), 70);
    EXPECT_FALSE(fs::exists(dir / "graphics" / name)) << "a file in the making has no final name";
    std::vector<uint8_t> second = Data(700, 1, 5, contents.substr(450));
    multi_DoFileData(second.data(), int(second.size()), SERVER_PLAYER_SLOT, nullptr);
    EXPECT_TRUE(fs::exists(dir / "graphics" / name));
    EXPECT_EQ(fs::file_size(dir / "graphics" / name), 700u);
    EXPECT_EQ(NetPlayers[5].customFileProgress, 2) << "on to the first taunt";

    // Next time the whole copy is known by its name and not asked for again.
    NetPlayers[5].customFileProgress = 1;
    Sent.clear();
    // The copy on disk matches the CRC in its name, so the call sends nothing and moves the
    // progress from 1 to 2 by itself.
    multi_SendFileRequest(1, 5, SERVER_PLAYER_SLOT);
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(NetPlayers[5].customFileProgress, 2);
    // One whose contents no longer match its name is deleted and fetched anew.
    std::ofstream(dir / "graphics" / name, std::ios::binary) << "changed";
    NetPlayers[5].customFileProgress = 1;
    // The bad copy goes at the time of the request, before any new data has come.
    multi_SendFileRequest(1, 5, SERVER_PLAYER_SLOT);
    EXPECT_FALSE(fs::exists(dir / "graphics" / name));
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].Type(), 67);
}

TEST_F(CustomFiles, WhatAStrangerSendsCannotReachOtherFiles) {
    Server();
    Connected(3);
    // Names with a directory part are stored empty: never asked for, written or deleted.
    std::vector<uint8_t> names =
        FileNamesOf3({"../../evil.kgf", "ok_0000abcd.osf", "c:x.osf", "..", "a\\b.osf"});
    // The list is for player 3 but comes from player 4; the same bytes are taken below when player
    // 3 sends them.
    multi_DoPlayerFileNames(names.data(), int(names.size()), 4, nullptr);
    EXPECT_EQ(NetPlayers[3].customFileProgress, 0) << "names for another player's slot are ignored";
    multi_DoPlayerFileNames(names.data(), int(names.size()), 3, nullptr);
    EXPECT_EQ(NetPlayers[3].customFileProgress, 1);
    EXPECT_STREQ(NetPlayers[3].customFiles[0], "");
    EXPECT_STREQ(NetPlayers[3].customFiles[1], "ok_0000abcd.osf");
    // These three fail for a colon, for being the parent directory itself and for a backslash. A
    // check for forward slashes alone would let them through.
    for (int n : {3, 4, 5})
        EXPECT_STREQ(NetPlayers[3].customFiles[n - 1], "") << n;
    EXPECT_STREQ(multi_CustomFilePath(3, 1), "");
    Sent.clear();
    multi_SendFileRequest(1, 3, 3);
    EXPECT_TRUE(Sent.empty()) << "an empty name is skipped";
    EXPECT_EQ(NetPlayers[3].customFileProgress, 2);

    // Declared lengths and chunks past their limits end the transfer, and nothing stays on disk.
    struct Case {
        // A declared length of -1 means the chunk's true size. In order, the cases are a total one
        // byte over the limit, a chunk of 451 where 450 is the most, a claim of 300 bytes with 100
        // present, and 200 bytes for a file of 100.
        int total, declared;
        std::string chunk;
        int sender;
    } cases[] = {
        {CUSTOM_FILE_MAX_BYTES + 1, -1, std::string(10, 'a'), 3},
        {1000, 451, std::string(451, 'a'), 3},
        {1000, 300, std::string(100, 'a'), 3},
        {100, -1, std::string(200, 'a'), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        // Each case starts a fetch of its own, because the case before ended with its transfer
        // cancelled. The progress is put back to 2 to match the file asked for.
        NetPlayers[3].customFileProgress = 2;
        Sent.clear();
        multi_SendFileRequest(2, 3, 3);
        ASSERT_EQ(NetPlayers[3].transferKind, CUSTOM_TRANSFER_REQUESTED);
        Sent.clear();
        std::vector<uint8_t> data = Data(c.total, 2, 3, c.chunk, c.declared);
        multi_DoFileData(data.data(), int(data.size()), c.sender, nullptr);
        ASSERT_EQ(Sent.size(), 1u);
        EXPECT_EQ(Sent[0].Type(), 73) << "cancelled";
        EXPECT_EQ(NetPlayers[3].transferKind, CUSTOM_TRANSFER_NONE);
        EXPECT_TRUE(fs::is_empty(dir / "sounds"));
    }
    // The owner's data comes only from the owner.
    NetPlayers[3].customFileProgress = 2;
    multi_SendFileRequest(2, 3, 3);
    Sent.clear();
    std::vector<uint8_t> data = Data(10, 2, 3, std::string(10, 'b'));
    // The transfer was asked of player 3, so well-formed data from player 4 is passed over without
    // even a cancel.
    multi_DoFileData(data.data(), int(data.size()), 4, nullptr);
    EXPECT_TRUE(Sent.empty());
    EXPECT_TRUE(fs::is_empty(dir / "sounds"));
    // A file above 32 KB is never offered.
    std::snprintf(NetPlayers[3].customFiles[0], 260, "big.kgf");
    Graphic("big.kgf", CUSTOM_FILE_MAX_BYTES + 1);
    EXPECT_STREQ(multi_CustomFilePath(3, 1), "");
}

TEST_F(CustomFiles, TheLocalPilotsNamesTravelWithTheirCrc) {
    Client(2);
    Graphic("logo.kgf", 100, 'z');
    std::snprintf(NetPlayers[2].customFiles[0], 260, "logo.kgf");
    const std::string tagged = Tagged("logo", std::string(100, 'z'), ".kgf");
    char out[260];
    multi_CustomFileSentName(2, 1, out, sizeof out);
    EXPECT_EQ(std::string(out), tagged);
    // The file now exists under its tagged name with the same contents, so the tag already there
    // agrees with its CRC.
    Graphic(tagged, 100, 'z');
    std::snprintf(NetPlayers[2].customFiles[0], 260, "%s", tagged.c_str());
    multi_CustomFileSentName(2, 1, out, sizeof out);
    EXPECT_EQ(std::string(out), tagged) << "a tagged name is not tagged again";
    // The frame sends them once, to the server.
    NetPlayers[2].customFileProgress = 0;
    Sent.clear();
    // The first step sends the names and marks them as sent in the progress field. The second
    // finds the mark and sends nothing.
    multi_ClientCustomFileStep();
    multi_ClientCustomFileStep();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].Type(), 75);
    EXPECT_EQ(NetPlayers[2].customFileProgress, CUSTOM_FILES_LOCAL);
}

// A client in the middle of a file when the game ends, or when the file's owner leaves, keeps no part of it.
TEST_F(CustomFiles, ALeaveInTheMiddleOfAFileLeavesNoPartOfIt) {
    // The body is written as raw bytes after the header: type 14 has none, and type 15 has one
    // byte, the slot of the player who leaves.
    const struct {
        const char *why;
        uint8_t type;
        std::vector<uint8_t> body;
    } cases[] = {
        {"the server quits", 14, {}},
        {"the owner quits", 15, {5}},
    };
    // The leave is counted, not carried out: what matters is what it leaves on disk.
    MultiLeaveStandIn = [] {};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Client(2);
        LocalJoinState = JOIN_STATE_PLAYING;
        Connected(5);
        const std::string contents(700, 'q');
        const std::string name = Tagged("face", contents, ".kgf");
        std::snprintf(NetPlayers[5].customFiles[0], 260, "%s", name.c_str());
        NetPlayers[5].customFileProgress = 1;
        multi_SendFileRequest(1, 5, SERVER_PLAYER_SLOT);
        std::vector<uint8_t> first = Data(700, 1, 5, contents.substr(0, 450));
        multi_DoFileData(first.data(), int(first.size()), SERVER_PLAYER_SLOT, nullptr);
        ASSERT_EQ(NetPlayers[5].transferKind, CUSTOM_TRANSFER_RECEIVING);
        ASSERT_FALSE(fs::is_empty(dir / "graphics")) << "the part received so far";
        std::vector<uint8_t> quit = Message(c.type, {}, c.body);
        // The quit goes through the general message entry, not a handler of its own, so the
        // clean-up is tested along the path an arriving message takes.
        multi_ProcessMessage(quit.data(), int(quit.size()), SERVER_PLAYER_SLOT);
        EXPECT_TRUE(fs::is_empty(dir / "graphics"));
        EXPECT_EQ(NetPlayers[5].transferKind, CUSTOM_TRANSFER_NONE);
    }
    MultiLeaveStandIn = nullptr;
}

// Seeded damage to every transfer message, on a server and on a client, with transfers under way: each is
// read or refused, nothing lands outside the two custom directories, and once the transfers end no slot is
// busy and no file is left open or half-written.
TEST_F(CustomFiles, DamagedTransferMessagesAreReadOrRefused) {
    const std::string contents(900, 'k');
    const std::string logo = Tagged("logo", contents, ".kgf");
    // Builds the same message as FileNamesOf3 for any slot, and notes where its number fields lie
    // so that the damage can be aimed at them.
    auto names = [](int slot, const std::vector<std::string> &files) {
        uint8_t buffer[MULTI_SEND_BUFFER];
        int count = 0;
        int at = multi_StartMessage(75, buffer, count);
        MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, count);
        w.Short(static_cast<uint16_t>(slot));
        std::vector<size_t> fields = {size_t(MULTI_HEADER_SIZE)};
        for (const std::string &n : files) {
            // The offset is noted before the length is written. With the 17-character logo name
            // first, the lengths start 2 and then 22 bytes after the header: 2 for the slot, 2 for
            // the length and 18 for the name.
            fields.push_back(static_cast<size_t>(w.count));
            w.Short(static_cast<uint16_t>(n.size() + 1));
            w.Bytes(n.c_str(), static_cast<int>(n.size() + 1));
        }
        multi_EndMessage(w.count, buffer, at);
        return MutationSample{{buffer, buffer + w.count}, fields};
    };
    const size_t h = MULTI_HEADER_SIZE;
    // The offsets of the three numbers in a request, refusal, acknowledgement or cancel sample,
    // counted from the start of the message.
    const std::vector<size_t> shorts = {h, h + 2, h + 4};
    const MutationSample samples[] = {
        names(3, {logo, "taunt_00000001.osf", "", "", ""}),
        names(3, {"../escape_00000001.kgf", "../../escape_00000002.osf", "/tmp/escape_00000003.osf", "", ""}),
        {Message(67, {1, 3, 3}), shorts},
        {Message(68, {1, 3, 3}), shorts},
        {Data(900, 1, 3, contents.substr(0, 450)), {h, h + 8, h + 10, h + 12}},
        {Data(900, 1, 3, contents.substr(450)), {h, h + 8, h + 10, h + 12}},
        {Message(70, {1, 3, 3}), shorts},
        {Message(73, {1, 3, 3}), shorts},
    };
    // The fixed seed gives the same messages in each run, so a failure can be repeated.
    std::mt19937 rng(9131);
    // A client whose server sends nonsense leaves: counted here, not carried out.
    MultiLeaveStandIn = [] {};
    for (bool client : {false, true}) {
        SCOPED_TRACE(client ? "client" : "server");
        // Counts the rounds that end with player 3's file being received. If it stayed 0, every
        // message had been refused and the checks below would prove little.
        int receiving = 0;
        if (client)
            Client(2);
        else
            Server();
        Connected(3);
        Connected(4);
        Graphic(logo, contents.size(), 'k');
        for (int round = 0; round < 600; round++) {
            // Every few rounds a transfer starts, so that data and acknowledgements meet a live one.
            if (round % 6 == 0) {
                std::snprintf(NetPlayers[3].customFiles[0], 260, "%s", logo.c_str());
                NetPlayers[3].customFileProgress = 1;
                // A whole copy on disk would be recognised by its name and the request skipped, so
                // it is removed first.
                fs::remove(dir / "graphics" / logo);
                multi_SendFileRequest(1, 3, client ? SERVER_PLAYER_SLOT : 3);
            }
            // And in between a whole copy to serve.
            if (round % 6 == 3 && NetPlayers[3].transferKind == CUSTOM_TRANSFER_NONE)
                Graphic(logo, contents.size(), 'k');
            const MutationSample &s = samples[rng() % std::size(samples)];
            // Every fifth round sends its sample undamaged, which lets some transfers get under
            // way.
            std::vector<uint8_t> m = round % 5 == 0 ? s.bytes : mutation_Damage(s, rng);
            // About one message in three comes from player 4, who is not the expected source; the
            // rest come from the slot the file was asked of.
            int sender = rng() % 3 == 0 ? 4 : client ? SERVER_PLAYER_SLOT : 3;
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), sender);
            receiving += NetPlayers[3].transferKind == CUSTOM_TRANSFER_RECEIVING;
        }
        EXPECT_GT(receiving, 0) << "some of the data was taken";
        // Ends whatever the last rounds left running, so the checks see the state after the
        // clean-up and not a transfer in progress.
        for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
            multi_EndFileTransfer(slot);
        for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
            EXPECT_EQ(NetPlayers[slot].transferKind, CUSTOM_TRANSFER_NONE) << slot;
            EXPECT_EQ(NetPlayers[slot].transferFile, nullptr) << slot;
        }
        for (const auto &entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            fs::path parent = entry.path().parent_path();
            EXPECT_TRUE(parent == dir / "graphics" || parent == dir / "sounds") << entry.path();
            EXPECT_NE(entry.path().extension(), ".part") << "half-written: " << entry.path();
        }
        // From a custom directory, ../../ leads to the parent of the scratch directory, which the
        // walk above doesn't cover. A single ../ ends in the scratch directory itself, where the
        // walk would find the file.
        for (const char *escape : {"escape_00000001.kgf", "escape_00000002.osf"}) {
            EXPECT_FALSE(fs::exists(dir.parent_path() / escape));
            EXPECT_FALSE(fs::exists(dir.parent_path().parent_path() / escape));
        }
        EXPECT_FALSE(fs::exists("/tmp/escape_00000003.osf"));
        // Emptied so that the client's pass doesn't start with files the server's pass left.
        for (const auto &entry : fs::directory_iterator(dir / "graphics"))
            fs::remove(entry.path());
        for (const auto &entry : fs::directory_iterator(dir / "sounds"))
            fs::remove(entry.path());
    }
    MultiLeaveStandIn = nullptr;
}

// A chunk whose total differs from the transfer's: a client leaves a game whose server sends it, while a
// server cancels the client's transfer and plays on.
TEST_F(CustomFiles, AChunkThatChangesItsTotalEndsTheTransferOrTheClientsGame) {
    static int leaves = 0;
    MultiLeaveStandIn = [] { leaves++; };
    for (bool client : {false, true}) {
        SCOPED_TRACE(client ? "client" : "server");
        leaves = 0;
        int from = HalfwayFromPlayer3(client, 2, "taunt_0000abcd.osf");
        ASSERT_EQ(NetPlayers[3].transferKind, CUSTOM_TRANSFER_RECEIVING);
        Sent.clear();
        // 450 bytes have come, so this chunk would fill a file of 900 exactly. Its length is in
        // order, and the total, 900 where the transfer began with 1,000, is all that is wrong.
        std::vector<uint8_t> changed = Data(900, 2, 3, std::string(450, 'a'));
        multi_DoFileData(changed.data(), int(changed.size()), from, nullptr);
        EXPECT_EQ(leaves, client ? 1 : 0);
        if (!client) {
            ASSERT_EQ(Sent.size(), 1u);
            EXPECT_EQ(Sent[0].Type(), 73) << "cancelled";
            EXPECT_EQ(NetPlayers[3].transferKind, CUSTOM_TRANSFER_NONE);
            EXPECT_TRUE(fs::is_empty(dir / "sounds"));
        }
        multi_EndFileTransfer(3);
    }
    MultiLeaveStandIn = nullptr;
}

// New names for a player while one of that player's files arrives: the part under the old name goes and
// the sender hears that the transfer is off, on the server and on a client alike.
TEST_F(CustomFiles, NewNamesInTheMiddleOfAFileDropThePartUnderTheOldName) {
    std::vector<uint8_t> names = FileNamesOf3({"other_00001234.kgf", "", "", "", ""});
    for (bool client : {false, true}) {
        SCOPED_TRACE(client ? "client" : "server");
        int from = HalfwayFromPlayer3(client, 1, "face_0000abcd.kgf");
        ASSERT_EQ(NetPlayers[3].transferKind, CUSTOM_TRANSFER_RECEIVING);
        ASSERT_FALSE(fs::is_empty(dir / "graphics"));
        // Drops the request and the acknowledgement of the first half, so that the cancel is the
        // one message left to count.
        Sent.clear();
        // On a client the new names of player 3 come from the server's slot, on the server from
        // player 3, just as the data did.
        multi_DoPlayerFileNames(names.data(), int(names.size()), from, nullptr);
        EXPECT_TRUE(fs::is_empty(dir / "graphics")) << "no part left under the old name";
        EXPECT_EQ(NetPlayers[3].transferKind, CUSTOM_TRANSFER_NONE);
        ASSERT_EQ(Sent.size(), 1u);
        EXPECT_EQ(Sent[0].Type(), 73) << "the sender stops";
        EXPECT_STREQ(NetPlayers[3].customFiles[0], "other_00001234.kgf");
        EXPECT_EQ(NetPlayers[3].customFileProgress, 1) << "the new names are fetched from the first";
    }
}

} // namespace
