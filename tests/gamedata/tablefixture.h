// A data directory of table files for the table-manager tests, and clean game-data tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "audio/soundtable.h"
#include "core/cfile/cfile.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/gamefile.h"
#include "gamedata/manage/manage.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/bitmain.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/weapon.h"
#include "robots/megacell.h"
#include "world/door.h"
#include "writers/tablewriter.h"
#include "gamedatatables.h"
#include "testdir.h"

// The three definitions every table file must hold, in their fixed places, as a loaded main table
// leaves them; the tables under test need not carry them.
inline void PlaceFixedDefinitions() {
    const char *names[NUM_STATIC_OBJECT_IDS] = {"GuideBot", "ChaffChunk", "GuideBotRed"};
    for (int i = 0; i < NUM_STATIC_OBJECT_IDS; i++) {
        ObjectTypeInfo &info = Object_info[i];
        std::snprintf(info.name, sizeof info.name, "%s", names[i]);
        info.type = OBJ_CLUTTER;
        Num_object_ids[OBJ_CLUTTER]++;
    }
}

// Empties the tables a table-file load fills (the bitmap table is started by the fixture).
inline void ClearGameDataTables() {
    gametexture_FreeAllAtExit();
    vclip_FreeAllAtExit();
    objinfo_FreeAllAtExit();
    StartGameDataTables();
    PlaceFixedDefinitions();
}

// What the game-data tables hold, slot by slot: the names in use of every kind an addon table can
// replace or add, the counts, and the uses of every model. Compared before a mission and after it.
inline std::string TablesSnapshot() {
    std::string out;
    auto add = [&out](const char *kind, int slot, const char *name) {
        out += std::string(kind) + " " + std::to_string(slot) + " " + name + "\n";
    };
    for (int i = 0; i < MAX_SOUNDS; i++)
        if (Sounds[i].used) add("sound", i, Sounds[i].name);
    for (int i = 0; i < MAX_DOORS; i++)
        if (Doors[i].used) add("door", i, Doors[i].name);
    for (int i = 0; i < MAX_SHIPS; i++)
        if (Ships[i].used) add("ship", i, Ships[i].name);
    for (int i = 0; i < MAX_TEXTURES; i++)
        if (GameTextures[i].used) add("texture", i, GameTextures[i].name);
    for (int i = 0; i < MAX_WEAPONS; i++)
        if (Weapons[i].used) add("weapon", i, Weapons[i].name);
    for (int i = 0; i < MAX_OBJECT_IDS; i++)
        if (Object_info[i].type != OBJ_TYPE_FREE) add("object", i, Object_info[i].name);
    // Models by their uses: a model released and loaded again may come back in another slot.
    int models = 0, uses = 0;
    for (int i = 0; i < MAX_POLY_MODELS; i++) {
        models += polymodel_UseCount(i) ? 1 : 0;
        uses += polymodel_UseCount(i);
    }
    out += "models " + std::to_string(models) + " uses " + std::to_string(uses) + "\n";
    out += "counts " + std::to_string(Num_sounds) + " " + std::to_string(door_count) + " " +
           std::to_string(Num_ships) + " " + std::to_string(Num_textures) + " " +
           std::to_string(Num_weapons) + "\n";
    return out;
}

struct FatalThrown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TableFiles : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        mem_StartHeap();
        err_SetFatalHook([](const char *message) { throw FatalThrown(message); });
        dir = MakeScratchDir("h3tables");
        ASSERT_FALSE(dir.empty());
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
        cfile_ClearSearchDirs();
        exit_Reset();
        bitmap_InitLibrary();
        ClearGameDataTables();
        ReadingLocalTable = false;
        CurrentAddonTable = -1;
        ASSERT_TRUE(manage_Init());
    }

    void TearDown() override {
        manage_UnloadAddonTables();
        cfile_ClearSearchDirs();
        exit_RunHandlers();
        err_SetFatalHook(nullptr);
        err_Reset();
        exit_Reset();
        std::filesystem::remove_all(dir);
    }

    void Write(const std::string &name, const std::vector<std::vector<uint8_t>> &pages) {
        ASSERT_TRUE(h3writers::table_Write((dir / name).string(), h3writers::table_Join(pages)));
    }
    void Touch(const std::string &name) { std::ofstream(dir / name) << "RIFF"; }

    // The fatal message a call ends with, or "" when it returns.
    template <class F> std::string FatalOf(F &&call) {
        try {
            call();
        } catch (const FatalThrown &e) {
            std::string m = e.what();
            return m.rfind("Error: ", 0) == 0 ? m.substr(7) : m;
        }
        return "";
    }
};

inline std::vector<uint8_t> SoundBytes(const std::string &name, const std::string &sample,
                                       float maxDistance = 256) {
    h3writers::SoundPageDesc d;
    d.name = name;
    d.sample = sample;
    d.max_distance = maxDistance;
    return h3writers::table_Page(h3writers::TABLE_SOUND, h3writers::table_SoundBody(d));
}

inline std::vector<uint8_t> GameFileBytes(const std::string &name, const std::string &file) {
    return h3writers::table_Page(h3writers::TABLE_GAMEFILE, h3writers::table_GameFileBody({name, file}));
}
