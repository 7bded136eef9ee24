// A scratch directory of kof files written with the model writer, and a clean model table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "writers/kofwriter.h"

struct ModelFatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ModelFiles : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        mem_StartHeap();
        err_SetFatalHook([](const char *message) { throw ModelFatal(message); });
        char pattern[] = "/tmp/h3modelsXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        angle_InitTables();
        bitmap_InitLibrary();
        gametexture_Init();
        polymodel_ClearAll();
        GameClock = 0;
    }

    void TearDown() override {
        polymodel_ClearAll();
        gametexture_FreeAllAtExit();
        bitmap_CloseLibrary();
        cfile_ClearSearchDirs();
        err_SetFatalHook(nullptr);
        err_Reset();
        exit_Reset();
        std::filesystem::remove_all(dir);
    }

    void Save(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A used texture of that name, on the bitmap given.
    static int AddTexture(const char *name, BitmapHandle image = 0) {
        int t = gametexture_AllocSlot();
        std::snprintf(GameTextures[t].name, sizeof GameTextures[t].name, "%s", name);
        GameTextures[t].image = image;
        return t;
    }
    // Writes the model and loads it; -1 when the load refuses it.
    int Load(const h3writers::KofModel &m, const std::string &name = "test.kof") {
        Save(name, h3writers::WriteKof(m));
        return polymodel_LoadByName((dir / name).c_str(), 0);
    }

    // The fatal message a call ends with, or "" when it returns.
    template <class F> std::string FatalOf(F &&call) {
        try {
            call();
        } catch (const ModelFatal &e) {
            std::string m = e.what();
            return m.rfind("Error: ", 0) == 0 ? m.substr(7) : m;
        }
        return "";
    }
};

// One sub-object with a quad, and a model of it.
inline h3writers::KofSubobject QuadPart(const char *name = "part", int parent = -1, const char *props = "") {
    h3writers::KofSubobject s;
    s.name = name;
    s.parent = parent;
    s.props = props;
    h3writers::KofAddQuad(s, {0, 0, 0}, 1, 1, -1);
    return s;
}

inline h3writers::KofModel QuadModel(int version = 1900, int parts = 1) {
    h3writers::KofModel m;
    m.version = version;
    for (int i = 0; i < parts; i++)
        m.subobjects.push_back(QuadPart("part", i == 0 ? -1 : 0));
    return m;
}
