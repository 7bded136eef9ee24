// The game view's tests: a recording back end in the running driver's place, the debug graphs and dialog
// windows reset, a single-player game, and a main string table whose string n reads "s<n>".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "game/gameshell.h"
#include "core/localization.h"
#include "frontend/newui/newuiwindow.h"
#include "graphics/renderfixture.h"
#include "testdir.h"
#include "view/debuggraph.h"
#include "writers/strwriter.h"

// Start puts the recorder in the OpenGL driver's slot, so view code that draws through the
// renderer leaves its calls in Rec().Calls, where a test reads them back. The base SetUp runs
// first and the base TearDown last.
class ViewTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        GameModeFlags = GM_NORMAL;
        debuggraph_Init();
        Start(DRIVER_OPENGL);
    }
    void TearDown() override {
        GameModeFlags = 0;
        // StringDir is empty unless LoadNumberedStrings ran, so tests without strings leave the
        // main table and the search directories alone.
        if (!StringDir.empty()) {
            loc_FreeMainTable();
            cfile_ClearSearchDirs();
            std::filesystem::remove_all(StringDir);
        }
        RendererFixture::TearDown();
    }

    // Writes the table to a scratch directory and loads it through the search path. With a count
    // of 3 the strings are "s0", "s1" and "s2". A table loaded earlier is freed first.
    void LoadNumberedStrings(int count) {
        StringDir = MakeScratchDir("h3view");
        ASSERT_FALSE(StringDir.empty());
        std::vector<std::string> texts;
        for (int i = 0; i < count; i++)
            texts.push_back("s" + std::to_string(i));
        ASSERT_TRUE(h3writers::str_Write(StringDir + "/h3.str", h3writers::str_English(texts)));
        ASSERT_TRUE(cfile_AddSearchDir(StringDir.c_str(), nullptr));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_EQ(loc_LoadMainTable(), count);
    }

    RecordingBackend &Rec() { return Of(DRIVER_OPENGL); }

    // The arguments of each recorded DrawLine2D call, in drawing order.
    std::vector<std::vector<double>> Lines() {
        std::vector<std::vector<double>> out;
        for (const RecordedCall &c : Rec().Calls)
            if (c.op == "DrawLine2D") out.push_back(c.args);
        return out;
    }

    std::string StringDir;
};
