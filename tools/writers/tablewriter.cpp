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
