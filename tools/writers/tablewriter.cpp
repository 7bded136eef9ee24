/*
 * Builds the pages of a binary table file. The body functions lay out a description through
 * chained PageBody calls, which append little-endian bytes; table_Page puts the kind and length in
 * front, table_Join strings pages together and table_Write stores them. Nothing inside a body
 * names its fields, so the order of the calls is the format, and in several bodies the
 * description's version decides which fields exist.
 */
#include "writers/tablewriter.h"

#include <cstdio>
#include <cstring>

namespace h3writers {

// Keeps the low byte only: 300 is stored as 44 and -1 as 255.
PageBody &PageBody::u8(int value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
}
// Takes an int so that signed and unsigned values both fit: -1 and 65535 give the same FF FF.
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
// Text is ended by a zero and has no length in front, so an empty string still takes one byte.
PageBody &PageBody::str(const std::string &text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
}
PageBody &PageBody::raw(const std::vector<uint8_t> &more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
}

// Writes the length as given, even where it disagrees with the body.
std::vector<uint8_t> table_PageWithLength(int kind, int32_t length, const PageBody &body) {
    PageBody page;
    page.u8(kind).i32(length).raw(body.bytes());
    return page.bytes();
}

std::vector<uint8_t> table_Page(int kind, const PageBody &body) {
    // The length counts its own four bytes but not the kind: a body of 10 bytes stores 14 in a
    // page of 15.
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
    // Sits before the sounds, not at the end. Version 2 has the script without the hit points, and
    // version 1 has neither.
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
    // The page stores no count of names, so exactly 64 go out: missing ones as empty strings, any
    // beyond 64 dropped.
    for (size_t i = 0; i < 64; i++)
        b.str(i < d.textures.size() ? d.textures[i] : std::string());
    b.u8(d.width).u8(d.height);
    return b;
}

// Has no version or name of its own. The weapon, generic and ship bodies splice it in with raw, so
// a change here shifts the later fields of all three.
PageBody table_PhysicsBlock(const PhysicsBlockDesc &d) {
    PageBody b;
    b.f32(d.mass)
        .f32(d.drag)
        .f32(d.rotational_drag)
        .i32(d.flags)
        .f32(d.full_thrust)
        .f32(d.full_rotational_thrust);
    b.i32(d.bounces).f32(d.forward_velocity);
    for (float v : d.rotational_velocity)
        b.f32(v);
    b.f32(d.wiggle_amplitude).f32(d.wiggles_per_second).f32(d.bounce_factor).f32(d.hit_die);
    b.f32(d.max_turn_roll_rate).f32(d.turn_roll_ratio);
    return b;
}

PageBody table_LightBlock(const LightBlockDesc &d) {
    PageBody b;
    b.f32(d.distance).f32(d.red).f32(d.green).f32(d.blue).f32(d.time_interval).f32(d.flicker_distance);
    b.f32(d.directional_dot).f32(d.red2).f32(d.green2).f32(d.blue2).i32(d.flags).i32(d.time_bits);
    return b.u8(d.angle).u8(d.lighting_kind);
}

PageBody table_TextureBody(const TexturePageDesc &d) {
    PageBody b;
    b.i16(d.version).str(d.name).str(d.image).str(d.destroyed);
    b.f32(d.red).f32(d.green).f32(d.blue).f32(d.alpha).f32(d.anim_time).f32(d.slide_u).f32(d.slide_v);
    b.f32(d.light_factor).u8(d.glow_image).i32(d.page_value).i32(d.flags);
    // Tests the same flags value that was just written: the palette, settings and elements exist
    // in the page only when this bit is set.
    if (d.flags & 0x1000000) {
        for (uint16_t entry : d.palette)
            b.i16(entry);
        b.u8(d.heat).u8(d.light).u8(d.thickness).f32(d.eval_time);
        if (d.version >= 6) b.f32(d.osc_time).u8(d.osc_value);
        // A count other than TABLE_COUNT_OF_LIST is stored as it stands, while the elements that
        // follow are still the whole list.
        b.i16(d.element_count != TABLE_COUNT_OF_LIST ? d.element_count : static_cast<int>(d.elements.size()));
        for (const ProcElementDesc &e : d.elements)
            b.u8(e.type).u8(e.frequency).u8(e.speed).u8(e.size).u8(e.x1).u8(e.y1).u8(e.x2).u8(e.y2);
    }
    // From version 7 a sound name precedes the volume; versions 5 and 6 have a 32-bit zero in its
    // place, and earlier ones end without either.
    if (d.version >= 7)
        b.str(d.sound).f32(d.sound_volume);
    else if (d.version >= 5)
        b.i32(0).f32(d.sound_volume);
    return b;
}

PageBody table_WeaponBody(const WeaponPageDesc &d) {
    PageBody b;
    b.i16(d.version).str(d.name).str(d.image).str(d.flight_image).str(d.particle_texture);
    b.u8(d.particle_rate).f32(d.particle_life).f32(d.particle_size).i32(d.flags);
    b.str(d.child).u8(d.child_count).str(d.impact_object).str(d.alternate_child).u8(d.alternate_chance);
    b.f32(d.effect_time).f32(d.effect_value).f32(d.homing_cone).f32(d.explicit_size).f32(d.size);
    b.f32(d.thrust_time).raw(table_PhysicsBlock(d.physics).bytes());
    b.f32(d.terrain_damage_size).u8(d.terrain_damage_depth).f32(d.image_size).str(d.explosion_texture);
    b.f32(d.explosion_time).f32(d.explosion_size).f32(d.player_damage);
    // Newer fields stand beside their relatives rather than at the end, so a wrong version
    // misplaces everything after this point.
    if (d.version >= 7) b.f32(d.generic_damage);
    b.f32(d.impact_size).f32(d.impact_time).f32(d.impact_player_damage);
    if (d.version >= 7) b.f32(d.impact_generic_damage);
    b.f32(d.impact_force).f32(d.lifetime).raw(table_LightBlock(d.light).bytes());
    if (d.version >= 8) b.f32(d.recoil);
    for (const std::string &sound : d.sounds)
        b.str(sound);
    b.str(d.smoke_texture).str(d.scorch_texture).f32(d.scorch_size).str(d.icon_texture);
    return b;
}

PageBody table_GenericBody(const GenericPageDesc &d) {
    const int v = d.version;
    PageBody b;
    b.i16(v).u8(d.type).str(d.name);
    for (const std::string &model : d.models)
        b.str(model);
    b.f32(d.impact_size).f32(d.impact_time).f32(d.impact_damage);
    // The score grew from one byte to two at version 24; below that only its low byte is kept, so
    // 300 would be stored as 44.
    v >= 24 ? b.i16(d.score) : b.u8(d.score);
    // Needs both the type and the version: other types have no ammo field even at 25 and later.
    if (d.type == 7 && v >= 25) b.i16(d.ammo);
    // This empty name, a single zero byte, is present in every version.
    b.str("");
    if (v >= 18) b.str(d.module);
    if (v >= 19) b.str(d.script);
    b.u8(d.has_description ? 1 : 0);
    if (d.has_description) b.str(d.description);
    b.str(d.icon).f32(d.med_distance).f32(d.lo_distance).raw(table_PhysicsBlock(d.physics).bytes());
    b.f32(d.size).raw(table_LightBlock(d.light).bytes()).i32(d.hit_points).i32(d.flags);
    b.i32(d.ai_flags).u8(d.ai_class).u8(d.ai_type).u8(d.movement_kind).u8(d.animation_kind);
    b.f32(d.aiming[0]).f32(d.movement[0]).f32(d.movement[1]).f32(d.movement[2]).i32(d.event_mask);
    // The list holds one-based positions in stored order: 4 means movement[3]. With the three
    // written above, each of the positions 1 to 9 goes out once.
    for (int m : {4, 8, 5, 9, 7, 6})
        b.f32(d.movement[m - 1]);
    for (float melee : d.melee)
        b.f32(melee);
    // One-based again, covering positions 3 to 15. Position 1 was written before the movement
    // values, and position 2 follows only from version 16.
    for (int a : {4, 8, 9, 10, 11, 7, 12, 13, 6, 14, 3, 15, 5})
        b.f32(d.aiming[a - 1]);
    if (v >= 16) b.f32(d.aiming[1]);
    if (v >= 17)
        for (float range : d.ranges)
            b.f32(range);
    for (const ContentsDesc &c : d.contents)
        b.u8(c.flags).f32(c.percent).i16(c.count).str(c.object);
    for (const auto &set : d.anim) {
        for (const AnimStateDesc &a : set) {
            // Both ends of the range change width together at version 20, from one byte to two;
            // the time stays a float.
            v < 20 ? b.u8(a.from).u8(a.to) : b.i16(a.from).i16(a.to);
            b.f32(a.time);
        }
    }
    // The width of the battery's flags follows the page's own version: two bytes from 15 here, but
    // from 6 in ship pages.
    for (const BatteryBlockDesc &battery : d.batteries)
        b.raw(table_BatteryBlock(battery, v >= 15 ? 2 : 1).bytes());
    for (const auto &battery : d.guns)
        for (const std::string &gun : battery)
            b.str(gun);
    for (const std::string &sound : d.sounds)
        b.str(sound);
    // Before version 26 an extra empty name stands between the two groups of sounds.
    if (v < 26) b.str("");
    for (const std::string &sound : d.ai_sounds)
        b.str(sound);
    for (const auto &battery : d.fire_sounds)
        for (const std::string &sound : battery)
            b.str(sound);
    for (const auto &set : d.anim_sounds)
        for (const std::string &sound : set)
            b.str(sound);
    if (v >= 21) b.f32(d.respawn_factor);
    if (v >= 22) {
        // As with texture elements, a given count changes only the stored number and not the list.
        b.i16(d.death_count != TABLE_COUNT_OF_LIST ? d.death_count : static_cast<int>(d.deaths.size()));
        for (const DeathTypeDesc &death : d.deaths)
            b.i32(death.flags).f32(death.delay_min).f32(death.delay_max).u8(death.probability);
    }
    return b;
}

// width is the size of the flags field: 1 for one byte, anything else for two. The block has no
// other variable part, so it takes 210 or 211 bytes.
PageBody table_BatteryBlock(const BatteryBlockDesc &d, int width) {
    PageBody b;
    b.f32(d.energy_usage).f32(d.ammo_usage);
    for (int g = 0; g < 8; g++)
        b.i16(0);
    // The values are kept in one array per field but stored group by group: a mask byte and five
    // floats, 21 bytes for each k.
    for (int k = 0; k < 8; k++)
        b.u8(d.masks[k])
            .f32(d.fire_waits[k])
            .f32(d.anim_time[k])
            .f32(d.anim_start[k])
            .f32(d.anim_fire[k])
            .f32(d.anim_end[k]);
    b.u8(d.firing_steps).i16(0).u8(0).f32(0.9f).f32(1000.0f).f32(0.9f);
    width == 1 ? b.u8(d.flags) : b.i16(d.flags);
    return b.u8(0);
}

PageBody table_ShipBody(const ShipPageDesc &d) {
    PageBody b;
    b.i16(d.version).str(d.name).str(d.cockpit).str(d.second_name);
    b.str(d.model).str(d.dying_model).str(d.med_model).str(d.lo_model).f32(d.med_distance).f32(d.lo_distance);
    b.raw(table_PhysicsBlock(d.physics).bytes()).f32(d.size).f32(d.armor).i32(d.flags);
    // No slot count is written, and every slot carries its full set of fields, whether used or
    // not.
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

// Adds no header, count or separator. With lengths from table_Page, the next page starts 1 +
// length bytes after the start of the current one.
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
    // An empty table skips the write, and creating the file is then enough for success.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

} // namespace h3writers
