// What the world benchmarks start before they read a level: the tables a level is read into, and a level
// read from bytes made by the level writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"

// The lightmaps, rooms, lightmap records, special faces, objects and terrain, empty.
inline void bench_StartWorldTables() {
    lightmap_Init();
    room_Init();
    lightmapinfo_Init();
    specialface_Init();
    object_InitSystem();
    terrain_Init();
}

// Reads a level file's bytes through a private temporary file; true when the reader took it.
inline bool bench_ReadLevel(const std::vector<uint8_t> &bytes, const char *tag) {
    std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + tag + ".h3l")).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bool read = loadlevel_ReadLevelFile(path.c_str()) == 1;
    std::filesystem::remove(path);
    return read;
}
