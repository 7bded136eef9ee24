// Pilot tests: a scratch base directory with a numbered string table ("s<n>:%s"), the game's weapon orders,
// options and key ramp at their defaults, and the pilots reset afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/controls/controls.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "frontend/pilot.h"
#include "game/appstart.h"
#include "game/gameshell.h"
#include "robots/weapon.h"
#include "testdir.h"
#include "writers/pilotwriter.h"
#include "writers/strwriter.h"

// GoogleTest builds a new object for each test and runs SetUp and TearDown around it. The base
// directory and the two hooks are globals, so SetUp stores the old values in the members and
// TearDown puts them back. A derived fixture that overrides either method has to call this one:
// first in SetUp, last in TearDown.
class PilotFixture : public ::testing::Test {
  public:
    void SetUp() override {
        mem_StartHeap();
        Dir = MakeScratchDir("h3pilot");
        ASSERT_FALSE(Dir.empty());
        std::memcpy(SavedBase, BaseDirectory, sizeof SavedBase);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", Dir.c_str());
        std::vector<std::string> texts;
        // Text i carries its own number, so a result such as "s71:%s" shows that entry 71 was used
        // and that nothing was formatted into it.
        for (int i = 0; i < 900; i++)
            texts.push_back("s" + std::to_string(i) + ":%s");
        ASSERT_TRUE(h3writers::str_Write(Dir + "/h3.str", h3writers::str_English(texts)));
        ASSERT_TRUE(cfile_AddSearchDir(Dir.c_str(), nullptr));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_EQ(loc_LoadMainTable(), 900);
        SavedMessage = PilotMessage;
        PilotMessage = nullptr;
        SavedLog = PilotLog;
        PilotLog = nullptr;
        ResetGame();
    }

    void TearDown() override {
        ResetGame();
        PilotMessage = SavedMessage;
        PilotLog = SavedLog;
        CurrentPilot = PilotProfile{};
        loc_FreeMainTable();
        cfile_ClearSearchDirs();
        std::memcpy(BaseDirectory, SavedBase, sizeof SavedBase);
        std::filesystem::remove_all(Dir);
    }

    // Also called in mid-test, between a write and a read, so that values seen in the game
    // afterwards must have come from the file.
    static void ResetGame() {
        weapon_ResetOrderLists();
        GameOptions[0] = true;
        GameOptions[1] = false;
        GameOptions[2] = true;
        KeyRampTime = 0.35f;
        DedicatedServer = false;
        GameModeFlags = 0;
        pilot_ClearLastMessage();
    }

    std::string Path(const std::string &name) const { return Dir + "/" + name; }

    // A failed ASSERT here ends this helper, not the test that called it.
    void Write(const std::string &name, const h3writers::PilotFileDesc &desc) const {
        ASSERT_TRUE(h3writers::pilot_Write(Path(name), desc));
    }

    // A file that can't be opened gives an empty vector.
    std::vector<uint8_t> Bytes(const std::string &name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // A pilot pointed at the file, read with pilot_ReadProfile.
    static int Read(PilotProfile &pilot, const char *name, bool applyControls = false) {
        // The pilot's other fields are left alone before the read, so a test can set them first
        // and see which ones survive.
        pilot.ChangeFileName(name);
        return pilot_ReadProfile(&pilot, applyControls);
    }

    static std::string Name(const PilotProfile &p) {
        char out[40];
        p.PilotName(out, sizeof out);
        return out;
    }
    static std::string FileOf(const PilotProfile &p) {
        char out[260];
        p.FileName(out, sizeof out);
        return out;
    }

    std::string Dir;
    char SavedBase[260];
    PilotMessageFunc SavedMessage = nullptr, SavedLog = nullptr;
};
