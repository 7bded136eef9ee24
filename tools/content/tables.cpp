#include "content/tables.h"

#include <string>

#include "writers/tablewriter.h"

namespace h3content {

using namespace h3writers;

std::vector<uint8_t> content_MainTable() {
    auto sound = [](const char *name, const char *sample, float maxDistance) {
        SoundPageDesc d;
        d.name = name;
        d.sample = sample;
        d.max_distance = maxDistance;
        return table_Page(TABLE_SOUND, table_SoundBody(d));
    };
    DoorPageDesc door;
    door.name = "Sliding door";
    door.model = "door01.kof";
    door.open_time = 1.0f;
    door.close_time = 1.0f;
    door.wait_time = 3.0f;
    door.open_sound = "Door open";
    door.close_sound = "Door close";
    return table_Join({
        sound("Default", "blip.wav", 256.0f),
        sound("HitWall", "blip.wav", 150.0f),
        sound("Powerup pickup", "blip.wav", 100.0f),
        sound("Door open", "door.wav", 120.0f),
        sound("Door close", "door.wav", 120.0f),
        table_Page(TABLE_DOOR, table_DoorBody(door)),
        table_Page(TABLE_GAMEFILE, table_GameFileBody({"Blip", "blip.wav"})),
        table_Page(TABLE_GAMEFILE, table_GameFileBody({"Door", "door.wav"})),
    });
}

std::vector<uint8_t> content_SilentSample() {
    const int rate = 22050, samples = rate / 20;
    PageBody w;
    w.raw({'R', 'I', 'F', 'F'}).i32(36 + samples).raw({'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    w.i32(16).i16(1).i16(1).i32(rate).i32(rate).i16(1).i16(8);
    w.raw({'d', 'a', 't', 'a'}).i32(samples).raw(std::vector<uint8_t>(samples, 0x80));
    return w.bytes();
}

} // namespace h3content
