#include "writers/tablewriter.h"

#include <cstdio>
#include <cstring>

namespace h3writers {

PageBody &PageBody::u8(int value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
}
PageBody &PageBody::i16(int value) {
    uint16_t v = static_cast<uint16_t>(value);
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}
PageBody &PageBody::i32(int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++)
        bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}
PageBody &PageBody::f32(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return i32(bits);
}
PageBody &PageBody::str(const std::string &text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
}
PageBody &PageBody::raw(const std::vector<uint8_t> &more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
}

std::vector<uint8_t> table_PageWithLength(int kind, int32_t length, const PageBody &body) {
    PageBody page;
    page.u8(kind).i32(length).raw(body.bytes());
    return page.bytes();
}

std::vector<uint8_t> table_Page(int kind, const PageBody &body) {
    return table_PageWithLength(kind, static_cast<int32_t>(body.bytes().size()) + 4, body);
}

std::vector<uint8_t> table_EmptyPage() {
    return table_Page(TABLE_EMPTY, PageBody());
}

PageBody table_SoundBody(const SoundPageDesc &d) {
    PageBody b;
    b.i16(d.version).str(d.name).str(d.sample).i32(d.flags).i32(d.loop_start).i32(d.loop_end);
    b.f32(d.outer_cone_volume).i32(d.inner_cone_angle).i32(d.outer_cone_angle);
    b.f32(d.max_distance).f32(d.min_distance).f32(d.import_volume);
    return b;
}

PageBody table_DoorBody(const DoorPageDesc &d) {
    PageBody b;
    b.i16(d.version).str(d.name).str(d.model).f32(d.open_time).f32(d.close_time).f32(d.wait_time).u8(d.flags);
    if (d.version >= 3) b.i16(d.hit_points);
    b.str(d.open_sound).str(d.close_sound);
    if (d.version >= 2) b.str(d.script);
    return b;
}

PageBody table_GameFileBody(const GameFilePageDesc &d) {
    PageBody b;
    b.i16(d.version).str(d.name).str(d.file);
    return b;
}

PageBody table_MegacellBody(const MegacellPageDesc &d) {
    PageBody b;
    b.i16(d.version).str(d.name);
    for (size_t i = 0; i < 64; i++)
        b.str(i < d.textures.size() ? d.textures[i] : std::string());
    b.u8(d.width).u8(d.height);
    return b;
}

PageBody table_PhysicsBlock(const PhysicsBlockDesc &d) {
    PageBody b;
    b.f32(d.mass)
        .f32(d.drag)
        .f32(d.rotational_drag)
        .i32(d.flags)
        .f32(d.full_thrust)
        .f32(d.full_rotational_thrust);
    b.i32(0); // bounces
    for (int i = 0; i < 10; i++)
        b.f32(0.0f);
    return b;
}

PageBody table_BatteryBlock(const BatteryBlockDesc &d, int width) {
    PageBody b;
    b.f32(0.0f).f32(0.0f);
    for (int g = 0; g < 8; g++)
        b.i16(0);
    for (int k = 0; k < 8; k++)
        b.u8(d.masks[k]).f32(d.fire_waits[k]).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f);
    b.u8(d.firing_steps).i16(0).u8(0).f32(0.9f).f32(1000.0f).f32(0.9f);
    width == 1 ? b.u8(d.flags) : b.i16(d.flags);
    return b.u8(0);
}

PageBody table_ShipBody(const ShipPageDesc &d) {
    PageBody b;
    b.i16(d.version).str(d.name).str(d.cockpit).str(d.second_name);
    b.str(d.model).str(d.dying_model).str(d.med_model).str(d.lo_model).f32(d.med_distance).f32(d.lo_distance);
    b.raw(table_PhysicsBlock(d.physics).bytes()).f32(d.size).f32(d.armor).i32(d.flags);
    for (const ShipSlotDesc &s : d.slots) {
        b.u8(s.flags).str(s.sound_a).str(s.fire_sound).str(s.powerup).i32(s.max_ammo);
        b.raw(table_BatteryBlock(s.battery, d.version >= 6 ? 2 : 1).bytes());
        for (const std::string &name : s.step_sounds)
            b.str(name);
        for (const std::string &name : s.guns)
            b.str(name);
    }
    return b;
}

std::vector<uint8_t> table_Join(const std::vector<std::vector<uint8_t>> &pages) {
    std::vector<uint8_t> out;
    for (const auto &p : pages)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool table_Write(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

} // namespace h3writers
