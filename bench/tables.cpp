// Reading the table file at start-up: tables of 500 and 2,000 pages of every kind, each page naming only
// items of pages before it, so that the time per page stays the same as the file grows. The kinds with small
// tables (ships, doors, weapons, megacells) stop before their tables are full: a page whose name finds no
// slot is looked for through the rest of the file by every page that names it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/soundtable.h"
#include "game/init.h"
#include "core/cfile/cfile.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/gamefile.h"
#include "gamedata/manage/manage.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/bitmain.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/megacell.h"
#include "robots/weapon.h"
#include "world/door.h"
#include "writers/kgfwriter.h"

#include "gamedatatables.h"
#include "writers/tablewriter.h"

namespace fs = std::filesystem;
using namespace h3writers;

namespace {

constexpr int Weapons_ = 150, Doors_ = 50, Ships_ = 8, Megacells_ = 90;

std::vector<uint8_t> Table(int pages) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; out.size() < static_cast<size_t>(pages); i++) {
        std::string n = std::to_string(i);
        std::string gun = "weapon" + std::to_string(i < Weapons_ ? i : Weapons_ - 1);
        SoundPageDesc sound;
        sound.name = "sound" + n;
        sound.sample = "s.wav";
        out.push_back(table_Page(TABLE_SOUND, table_SoundBody(sound)));
        TexturePageDesc tex;
        tex.name = "texture" + n;
        tex.image = "t.kgf";
        tex.sound = sound.name;
        out.push_back(table_Page(TABLE_TEXTURE, table_TextureBody(tex)));
        WeaponPageDesc weapon;
        weapon.name = "weapon" + n;
        weapon.image = weapon.flight_image = "t.kgf";
        weapon.flags = 0x02;
        weapon.explosion_texture = tex.name;
        weapon.sounds[2] = sound.name;
        if (i < Weapons_) out.push_back(table_Page(TABLE_WEAPON, table_WeaponBody(weapon)));
        GenericPageDesc object;
        object.type = i % 2 ? 2 : 7;
        object.flags = i % 2;
        // A main table holds the three definitions the game keeps in fixed places.
        static const char *const fixed[] = {"GuideBot", "ChaffChunk", "GuideBotRed"};
        object.name = i < 3 ? fixed[i] : "object" + n;
        object.models[0] = "m.kof";
        object.guns[0][0] = gun;
        object.sounds[0] = sound.name;
        out.push_back(table_Page(TABLE_GENERIC, table_GenericBody(object)));
        DoorPageDesc door;
        door.name = "door" + n;
        door.model = "d.kof";
        door.open_sound = sound.name;
        if (i < Doors_) out.push_back(table_Page(TABLE_DOOR, table_DoorBody(door)));
        ShipPageDesc ship;
        ship.name = "ship" + n;
        ship.model = "p.kof";
        ship.slots[0].guns[0] = gun;
        if (i < Ships_) out.push_back(table_Page(TABLE_SHIP, table_ShipBody(ship)));
        if (i < Megacells_)
            out.push_back(table_Page(TABLE_MEGACELL, table_MegacellBody({"cell" + n, {tex.name}, 1, 1})));
        out.push_back(table_Page(TABLE_GAMEFILE, table_GameFileBody({"file" + n, "f.bin"})));
    }
    out.resize(static_cast<size_t>(pages));
    return table_Join(out);
}

void ClearTables() {
    exit_RunHandlers();
    exit_Reset();
    bitmap_InitLibrary();
    StartGameDataTables();
    manage_ClearLocalPageList();
}

void BM_ReadTable(benchmark::State &state) {
    // The heap's own release at exit is not this program's to run between tables.
    exit_Reset();
    mem_StartHeap();
    std::string t = fs::temp_directory_path().string() + "/h3benchXXXXXX";
    std::string dir = mkdtemp(t.data());
    KgfImage img;
    img.name = "t.kgf";
    img.width = img.height = 8;
    img.levels = {std::vector<uint16_t>(64, 0x8000)};
    SaveBytes(dir + "/t.kgf", WriteKgf(img));
    std::ofstream(dir + "/s.wav") << "RIFF";
    table_Write(dir + "/Table.gam", Table(static_cast<int>(state.range(0))));
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
    cfile_ClearSearchDirs();
    manage_Init();
    for (auto _ : state) {
        state.PauseTiming();
        ClearTables();
        state.ResumeTiming();
        benchmark::DoNotOptimize(manage_LoadTables(false));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    exit_RunHandlers();
    exit_Reset();
    cfile_ClearSearchDirs();
    fs::remove_all(dir);
}
BENCHMARK(BM_ReadTable)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
