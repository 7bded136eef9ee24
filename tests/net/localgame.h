// The weapon world as a network game on one machine: the server's player in slot 0 and ships for slots 1
// to 3, the main string table loaded, reliable sends kept in an outbox, stages counted, and a clock that
// only moves when the test or a wait moves it. A test turns the machine into a client by setting
// NetIsClient; the other slots are then the players the server told it of.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "content/strings.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/localization.h"
#include "core/trace.h"
#include "game/gameshell.h"
#include "game/modeloop.h"
#include "net/multi.h"
#include "net/multiframe.h"
#include "net/netrecords.h"
#include "netfixture.h"
#include "objects/player.h"
#include "robots/weaponworld.h"
#include "testdir.h"
#include "writers/kgfwriter.h"

namespace nettest {

struct Sent {
    int to; // -1 the server
    std::vector<uint8_t> bytes;
};

class PlayerWorld : public WeaponWorld {
  protected:
    static std::vector<Sent> &Outbox() {
        static std::vector<Sent> sent;
        return sent;
    }
    static std::map<std::string, int> &Stages() {
        static std::map<std::string, int> stages;
        return stages;
    }
    int ships[4] = {-1, -1, -1, -1};
    std::filesystem::path dir;

    void SetUp() override {
        WeaponWorld::SetUp();
        FakeClock::Now = 0;
        FakeClock::DuringSleep = nullptr;
        timer_SetSource(&FakeClock::Source);
        timer_Reset();
        timer_Start(false);
        FakeClock::Advance(1.0);
        dir = TestDirectory("h3play");
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(h3writers::SaveBytes((dir / "h3.str").string(), h3content::content_MainStringTable()));
        ASSERT_TRUE(cfile_AddSearchDir(dir.string().c_str(), nullptr));
        loc_FreeMainTable();
        loc_LoadMainTable();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        Outbox().clear();
        Stages().clear();
        MultiReliableSink = [](int slot, const uint8_t *bytes, int length) {
            Outbox().push_back({slot, std::vector<uint8_t>(bytes, bytes + length)});
        };
        trace_Sink = [](const char *stage) { Stages()[stage]++; };
        GameModeFlags = GM_NETWORK | GM_MULTI;
        NetIsClient = false;
        LocalPlayer = 0;
        LocalJoinState = JOIN_STATE_PLAYING;
        ships[0] = player;
        for (int slot = 1; slot < 4; slot++) {
            Vector3 at = RoomCentre(1);
            at.x += 5.0f * slot;
            ships[slot] = object_New(OBJ_PLAYER, slot, 1, &at, nullptr, OBJECT_HANDLE_NONE);
            ASSERT_GE(ships[slot], 0);
            Players[slot].object_index = static_cast<int16_t>(ships[slot]);
            std::snprintf(Players[slot].callsign, sizeof Players[slot].callsign, "Pilot%d", slot);
        }
        std::strcpy(Players[0].callsign, "Host");
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        app_SetMode(APPMODE_NEW_GAME);
    }
    void TearDown() override {
        trace_Sink = nullptr;
        MultiReliableSink = nullptr;
        MultiLeaveStandIn = nullptr;
        Outbox().clear();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        multi_ResetFrame();
        GameModeFlags = 0;
        NetIsClient = false;
        LocalPlayer = 0;
        LocalJoinState = JOIN_STATE_PLAYING;
        PlayerTypingMask = 0;
        app_SetMode(0);
        loc_FreeMainTable();
        cfile_ClearSearchDirs();
        std::filesystem::remove_all(dir);
        timer_SetSource(nullptr);
        timer_Reset();
        WeaponWorld::TearDown();
    }

    // A slot in use at that join state, its reliable sends to the outbox.
    static void Occupy(int slot, int state, int team = 0) {
        NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED, state);
        Players[slot].team = static_cast<uint8_t>(team);
    }
    static void BecomeClient(int slot) {
        NetIsClient = true;
        LocalPlayer = slot;
        LocalJoinState = JOIN_STATE_PLAYING;
        NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    }
    // A message: its type, the body's bytes, and the header's length.
    static std::vector<uint8_t> Message(uint8_t type, std::vector<uint8_t> body) {
        std::vector<uint8_t> m(body.size() + MULTI_HEADER_SIZE);
        m[0] = type;
        std::copy(body.begin(), body.end(), m.begin() + MULTI_HEADER_SIZE);
        m[1] = static_cast<uint8_t>(m.size());
        m[2] = static_cast<uint8_t>(m.size() >> 8);
        return m;
    }
    static void Deliver(const std::vector<uint8_t> &m, int sender) {
        multi_ProcessMessage(m.data(), static_cast<int>(m.size()), sender);
    }
    // The messages of a type in the outbox, with the slots they went to.
    static std::vector<Sent> SentOf(uint8_t type) {
        std::vector<Sent> out;
        for (const Sent &s : Outbox())
            if (!s.bytes.empty() && s.bytes[0] == type) out.push_back(s);
        return out;
    }
    static std::vector<int> Recipients(uint8_t type) {
        std::vector<int> out;
        for (const Sent &s : SentOf(type))
            out.push_back(s.to);
        return out;
    }
    static int Stage(const char *name) {
        auto it = Stages().find(name);
        return it == Stages().end() ? 0 : it->second;
    }
};

} // namespace nettest
