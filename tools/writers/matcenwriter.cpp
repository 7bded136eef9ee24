/*
 * Serialises matter-centre records and the life record into byte vectors, the bodies of chunks
 * whose tag and length are added elsewhere. A small appender turns numbers, vectors and counted
 * strings into little-endian bytes, and the public functions call it in layout order. Nothing is
 * padded or labelled, so a field's place depends on every write before it, and reordering one
 * shifts the rest.
 */
#include "writers/matcenwriter.h"

#include <cstring>

namespace h3writers {

namespace {
struct Out {
    std::vector<uint8_t> b;
    void u8(int v) { b.push_back(uint8_t(v)); }
    void i16(int v) {
        u8(v);
        u8(v >> 8);
    }
    void i32(uint32_t v) {
        for (int i = 0; i < 4; i++)
            u8(int(v >> (8 * i)));
    }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        i32(bits);
    }
    void vec(const Vector3 &v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    // A counted string: the length counts the zero.
    void str(const std::string &s, int32_t length = MatcenDesc::NO_LENGTH) {
        // "abc" gives a count of 4, then four bytes. A given length replaces the count alone; the
        // text and its zero are written unchanged.
        i16(length != MatcenDesc::NO_LENGTH ? length : int(s.size()) + 1);
        b.insert(b.end(), s.begin(), s.end());
        u8(0);
    }
};
} // namespace

std::vector<uint8_t> matcen_Record(const MatcenDesc &m, int version) {
    Out o;
    o.i32(uint32_t(version));
    // These three counts serve the lists further down, which carry none of their own.
    o.i16(int(m.spawns.size()));
    o.i16(int(m.products.size()));
    o.i16(int(m.sounds.size()));
    o.str(m.name, m.name_length);
    o.u8(m.slots);
    o.u8(m.mode);
    o.u8(m.placement);
    o.u8(m.effect);
    if (version >= 2) o.i16(m.effect_texture);
    o.i32(uint32_t(m.spawn_count));
    o.i32(uint32_t(m.anchor));
    o.vec(m.creation_point);
    o.i32(uint32_t(m.creation_room));
    for (const MatcenSpawnDesc &s : m.spawns) {
        o.i32(uint32_t(s.point));
        o.vec(s.pos);
        o.vec(s.normal);
    }
    o.i32(uint32_t(m.production_limit));
    for (const MatcenProductDesc &p : m.products) {
        o.str(p.name);
        o.f32(p.time);
        o.i32(uint32_t(p.weight));
        o.i32(uint32_t(p.limit));
    }
    o.i16(m.alive_limit);
    // With a limit of zero or less not even the count is written, whatever the list holds.
    if (m.alive_limit > 0) {
        o.i16(int(m.alive.size()));
        for (int32_t h : m.alive)
            o.i32(uint32_t(h));
    }
    o.f32(m.warm_up);
    o.f32(m.cool_down);
    for (const std::string &s : m.sounds)
        o.str(s);
    o.f32(m.volume);
    o.u8(m.state);
    o.f32(m.time_in_state);
    o.i32(m.flags);
    o.i32(uint32_t(m.made));
    o.i32(uint32_t(m.last_slot));
    o.f32(m.spare);
    o.i32(uint32_t(m.chosen));
    o.f32(m.next_production);
    o.f32(m.next_check);
    o.u8(m.was_active);
    o.i32(uint32_t(m.last_product));
    // A second pass in the same product order, since these tallies sit apart from the product
    // entries.
    for (const MatcenProductDesc &p : m.products)
        o.i32(uint32_t(p.made));
    if (version >= 3) o.i32(uint32_t(m.running_sound));
    return o.b;
}

std::vector<uint8_t> matcen_Chunk(const std::vector<MatcenDesc> &matcens, int version) {
    Out o;
    o.i32(uint32_t(matcens.size()));
    for (const MatcenDesc &m : matcens) {
        std::vector<uint8_t> r = matcen_Record(m, version);
        o.b.insert(o.b.end(), r.begin(), r.end());
    }
    return o.b;
}

std::vector<uint8_t> life_Chunk(const std::vector<LifeSlotDesc> &slots, int32_t version) {
    Out o;
    o.i32(uint32_t(version));
    LifeSlotDesc empty;
    // The layout has six slots: absent ones are filled from defaults, extra ones dropped.
    for (size_t i = 0; i < 6; i++) {
        const LifeSlotDesc &s = i < slots.size() ? slots[i] : empty;
        // Unlike the matter-centre strings, no zero is counted or written: "abc" gives 3.
        o.i16(int(s.name.size()));
        o.b.insert(o.b.end(), s.name.begin(), s.name.end());
        o.u8(s.first);
        o.u8(s.second);
        o.u8(s.minimum);
        o.u8(s.maximum);
        o.u8(s.drawn);
        o.f32(s.time);
    }
    // Values follow only after all six slot headers, each list under a one-byte count.
    for (size_t i = 0; i < 6; i++) {
        const LifeSlotDesc &s = i < slots.size() ? slots[i] : empty;
        o.u8(int(s.values.size()));
        for (int32_t v : s.values)
            o.i32(uint32_t(v));
    }
    return o.b;
}

} // namespace h3writers
