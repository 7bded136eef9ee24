/*
 * Turns a level description into the bytes of a level file of a chosen version, and makes such
 * descriptions from the loaded level or from a random seed. level_Write emits a signature, the
 * version and a row of tagged chunks; each body is gathered in a buffer of its own first, because
 * its length goes in front of it. The version and the packing switches travel with every buffer,
 * and the record writers test them to decide which fields exist and how wide they are.
 * level_DescribeLoaded reads the engine's global tables, and level_TakeRouteTables then adds route
 * tables and boxes and patches the rooms already described, so it has to run second.
 */
#include "writers/levelwriter.h"

#include <cstring>
#include <random>

#include "gamedata/gametexture.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "world/bnode.h"
#include "world/boa.h"
#include "world/doorway.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "world/trigger.h"

namespace h3writers {

namespace {

// A growing byte buffer with the settings that shape its contents: the file version in v and the
// two packing switches. Numbers are stored low byte first whatever the host's byte order.
struct Out {
    std::vector<uint8_t> b;
    int v = 132;
    bool plain = false, noops = false;

    void u8(int x) { b.push_back(static_cast<uint8_t>(x)); }
    // Keeps the low 16 bits without a range check: -1 and 0xFFFF both become the bytes FF FF, and
    // a count above 65535 would wrap.
    void i16(int x) {
        u8(x & 0xFF);
        u8((x >> 8) & 0xFF);
    }
    // The 64-bit parameter lets list sizes, signed numbers and the raw bits of a float come in
    // unchanged; the cast then keeps the low 32 bits.
    void i32(int64_t x) {
        uint32_t u = static_cast<uint32_t>(x);
        for (int k = 0; k < 4; k++)
            u8(static_cast<int>((u >> (8 * k)) & 0xFF));
    }
    void f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        i32(u);
    }
    void vec(const Vector3 &p) {
        f32(p.x);
        f32(p.y);
        f32(p.z);
    }
    // No length is stored, the zero byte is the end mark, so an empty string still takes one byte.
    void str(const std::string &s) {
        b.insert(b.end(), s.begin(), s.end());
        u8(0);
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    void raw(const std::vector<uint8_t> &more) { b.insert(b.end(), more.begin(), more.end()); }
    void packed(const std::vector<uint8_t> &values) { raw(level_PackBytes(values, plain, noops)); }
    void packed16(const std::vector<uint16_t> &values) { raw(level_PackShorts(values, plain, noops)); }
};

// Run-length coder for bytes and shorts. The first byte tells the form: 0 for bare values, 1 for
// runs, where a count of 2 to 250 precedes a repeated value and a count of 0 precedes a single
// one. {5, 5, 5, 9} as bytes becomes 1, 3, 5, 0, 9. The number of values is not stored, so the
// reader has to know it from elsewhere; an empty list gives the form byte alone.
template <typename T> std::vector<uint8_t> Pack(const std::vector<T> &values, bool plain, bool noops) {
    std::vector<uint8_t> out;
    auto put = [&](T value) {
        out.push_back(static_cast<uint8_t>(value & 0xFF));
        if (sizeof(T) == 2) out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    };
    if (plain) {
        out.push_back(0);
        for (T v : values)
            put(v);
        return out;
    }
    out.push_back(1);
    size_t i = 0, runs = 0;
    while (i < values.size()) {
        // Scatters filler codes between the runs, taken from 1 and 251 to 255, which the run coder
        // itself does not use as counts. They come before the 4th, 11th and 18th run and so on,
        // there with the codes 255, 1 and 254, and carry no value after them.
        if (noops && runs++ % 7 == 3) out.push_back(runs % 2 ? 1 : static_cast<uint8_t>(251 + runs % 5));
        size_t n = 1;
        // Stopping at 250 keeps a count clear of the filler codes. 251 equal values become a run
        // of 250 and one single value.
        while (i + n < values.size() && values[i + n] == values[i] && n < 250)
            n++;
        if (n >= 2) {
            out.push_back(static_cast<uint8_t>(n));
            put(values[i]);
        } else {
            out.push_back(0);
            put(values[i]);
        }
        i += n;
    }
    return out;
}

void Chunk(Out &out, const char *tag, const Out &body) {
    level_AppendChunk(out.b, tag, body.b);
}

// Takes over the settings but none of the bytes, so that a nested chunk is written for the same
// version as the one around it.
Out Body(const Out &like) {
    Out o;
    o.v = like.v;
    o.plain = like.plain;
    o.noops = like.noops;
    return o;
}

// Skips of older versions are written as zeros.
void WriteFace(Out &o, const LevelFace &f) {
    // The corner list may be shorter than the vertex list; missing corners are written with
    // default values, so each vertex has its record. The vertex count is a single byte, which
    // limits a face to 255 vertices.
    int v = o.v;
    o.u8(static_cast<int>(f.verts.size()));
    for (int16_t i : f.verts)
        o.i16(i);
    for (size_t i = 0; i < f.verts.size(); i++) {
        LevelCorner c = i < f.corners.size() ? f.corners[i] : LevelCorner{};
        o.f32(c.u);
        o.f32(c.v);
        if (v < 56) o.zeros(16);
        // Versions 21 to 60 hold alpha as a float: alpha_float when it was set above -999,
        // otherwise the byte scaled, 255 giving 1.0. From 61 on it is the byte itself, and before
        // 21 there is none.
        if (v >= 21 && v <= 60)
            o.f32(c.alpha_float > -999 ? c.alpha_float : c.alpha / 255.0f);
        else if (v >= 61)
            o.u8(c.alpha);
    }
    // Before version 27 the flags above bit 7 do not fit and are dropped.
    if (v < 27)
        o.u8(f.flags & 0xFF);
    else
        o.i16(f.flags);
    // The portal number narrows to one byte from version 23 on, where -1 is stored as 255.
    if (v < 23)
        o.i16(f.portal);
    else
        o.u8(f.portal & 0xFF);
    o.i16(f.texture);
    // Bit 0 of the flags announces the lightmap part, so it must be set for the corner coordinates
    // to be written at all. Versions 19 to 29 have two ones and a zero short in place of the
    // record number, 30 to 88 the number and four zero bytes, later ones the number alone. The
    // lightmap coordinates of the corners follow in each case.
    if ((f.flags & 0x1) && v >= 19) {
        if (v <= 29) {
            o.u8(1);
            o.u8(1);
            o.i16(0);
        } else {
            o.i16(f.lightmap);
            if (v <= 88) o.zeros(4);
        }
        for (size_t i = 0; i < f.verts.size(); i++) {
            LevelCorner c = i < f.corners.size() ? f.corners[i] : LevelCorner{};
            o.f32(c.lm_u);
            o.f32(c.lm_v);
        }
    }
    if (v >= 22 && v <= 29) o.zeros(12);
    if (v >= 40 && v <= 60) o.zeros(4);
    // Versions 50 to 52 store a quarter of the multiplier, 100 as 25, except that 186 goes out as
    // it stands. From 53 on the value is written unscaled.
    if (v >= 50) o.u8(v <= 52 && f.light_multiplier != 186 ? f.light_multiplier / 4 : f.light_multiplier);
    if (v >= 71) {
        o.u8(f.special ? 1 : 0);
        if (f.special) {
            // Versions 71 to 76 get a blank record of fixed size, so the type and points of the
            // special face are not carried there.
            if (v < 77) {
                o.zeros(15);
            } else {
                const LevelSpecial &s = f.special_face;
                o.u8(s.type);
                o.u8(static_cast<int>(s.points.size()));
                // The normals have a count of their own and follow as a block after all points,
                // not point by point. Before version 117 neither the switch nor the normals are
                // written, even if the description has them.
                if (v >= 117) {
                    o.u8(s.with_normals ? 1 : 0);
                    if (s.with_normals) o.u8(static_cast<int>(s.normals.size()));
                }
                for (size_t i = 0; i < s.points.size(); i++) {
                    o.vec(s.points[i]);
                    o.i16(i < s.colours.size() ? s.colours[i] : 0);
                }
                if (v >= 117 && s.with_normals)
                    for (const Vector3 &n : s.normals)
                        o.vec(n);
            }
        }
    }
}

// connected_portal is an index into the portal list of connected_room, so the order of a room's
// portals must be kept when a description is edited.
void WritePortal(Out &o, const LevelPortal &p) {
    o.i32(p.flags);
    if (o.v < 80) {
        o.i16(0);
        o.i16(0);
    }
    o.i16(p.face);
    o.i32(p.connected_room);
    o.i32(p.connected_portal);
    if (o.v >= 123) o.i16(p.bnode_index);
    if (o.v >= 63) o.vec(p.centre);
    if (o.v >= 100) o.i32(p.combine_key);
}

// The three counts stand together at the front and the lists follow in the same order, vertices,
// faces, portals. Whatever comes after them can only be found by walking these records, so a field
// of the wrong width shifts the rest of the room.
void WriteRoom(Out &o, const LevelRoom &r) {
    int v = o.v;
    o.i32(static_cast<int64_t>(r.verts.size()));
    o.i32(static_cast<int64_t>(r.faces.size()));
    o.i32(static_cast<int64_t>(r.portals.size()));
    if (v >= 96) o.str(r.name);
    if (v >= 63) o.vec(r.centre);
    for (const Vector3 &p : r.verts) {
        o.vec(p);
        // Padding after each vertex exists in two version ranges only: 2 bytes from 52 to 67 and
        // 14 bytes from 68 to 70.
        if (v >= 52 && v <= 67) o.zeros(2);
        if (v >= 68 && v <= 70) o.zeros(14);
    }
    for (const LevelFace &f : r.faces)
        WriteFace(o, f);
    for (const LevelPortal &p : r.portals)
        WritePortal(o, p);
    o.i32(r.flags);
    if (v < 29) o.zeros(4);
    if (v >= 68) {
        o.u8(r.pulse_time);
        o.u8(r.pulse_offset);
    }
    if (v >= 79) o.i16(r.mirror_face);
    // Bit 1 of the room flags decides whether a door record follows; a door filled in without that
    // bit is not written. Versions 28 to 32 hold the door number and 12 zero bytes. From 33 on the
    // flags come first, then the keys from 36, then the number, and version 106 drops the padding
    // and stores the position.
    if (r.flags & 0x2) {
        if (v >= 28 && v <= 32) {
            o.i32(r.door.door);
            o.zeros(12);
        } else if (v >= 33) {
            if (v < 106) o.zeros(4);
            o.u8(r.door.flags);
            if (v >= 36) o.u8(r.door.keys);
            o.i32(r.door.door);
            if (v < 106)
                o.zeros(12);
            else
                o.f32(r.door.position);
        }
    }
    // The packed light values carry no count, so the list must hold exactly width times height
    // times depth values. Unlike the texel lists and terrain layers it is not padded here.
    if (v >= 67) {
        o.u8(r.volume ? 1 : 0);
        if (r.volume) {
            o.i32(r.volume_w);
            o.i32(r.volume_h);
            o.i32(r.volume_d);
            o.packed(r.volume_light);
        }
    }
    if (v >= 73) {
        o.f32(r.fog_depth);
        o.f32(r.fog_r);
        o.f32(r.fog_g);
        o.f32(r.fog_b);
    }
    if (v >= 78) o.str(r.ambient);
    if (v >= 98) o.u8(r.environment);
    if (v >= 108) {
        o.f32(r.damage);
        o.u8(r.damage_type);
    }
}

// The type comes ahead of most fields because later ones depend on it: shields exist for type 17
// alone, and the sound with its volume for type 24 alone. Before version 34 the id is cut to one
// byte, and before 101 the flags are cut to their low 16 bits.
void WriteObject(Out &o, const LevelObject &obj) {
    int v = o.v;
    if (v >= 45) o.i32(obj.handle);
    o.u8(obj.type);
    if (v >= 34)
        o.i16(obj.id);
    else
        o.u8(obj.id);
    if (v >= 95) o.str(obj.name);
    if (v >= 101)
        o.i32(obj.flags);
    else
        o.i16(static_cast<int>(obj.flags & 0xFFFF));
    if (obj.type == 17 && v >= 109) o.i16(obj.shields);
    o.i32(obj.room);
    o.vec(obj.pos);
    o.vec(obj.orient.r);
    o.vec(obj.orient.u);
    o.vec(obj.orient.f);
    for (uint8_t c : obj.carried)
        o.u8(c);
    o.f32(obj.life_left);
    if (v >= 65 && v <= 110) o.zeros(4);
    if (obj.type == 24) {
        if (v < 119)
            o.i32(obj.sound_index);
        else
            o.str(obj.sound);
        o.f32(obj.volume);
    }
    // These two strings go with a length byte in front and no zero at the end, unlike those
    // written by str, and so must stay within 255 characters.
    if (v >= 105) {
        for (const std::string *s : {&obj.custom_script, &obj.custom_module}) {
            o.u8(static_cast<int>(s->size()));
            for (char c : *s)
                o.u8(c);
        }
    }
    // Zeros in the place of an older block, whose size depends on the version: 4 bytes below 31, 1
    // byte from 31 to 45, 3 bytes from 46 to 69 and 4 bytes from 70 to 96. The triggers have a
    // like block whose middle step comes at 48 instead of 46.
    if (v < 97) {
        if (v < 31) {
            o.zeros(4);
        } else {
            o.u8(0);
            if (v >= 46) o.i16(0);
            if (v >= 70) o.u8(0);
        }
    }
    // Counts nest with different widths: a byte for the outer lists, a short for the faces of
    // each, a byte for the corners of a face. The corner count is taken from u, and a shorter v is
    // filled with 0.
    if (v > 34) {
        o.u8(obj.lightmaps.empty() ? 0 : 1);
        if (!obj.lightmaps.empty()) {
            o.u8(static_cast<int>(obj.lightmaps.size()));
            for (const auto &faces : obj.lightmaps) {
                o.i16(static_cast<int>(faces.size()));
                for (const LevelObject::LightmapFace &f : faces) {
                    o.i16(f.lightmap);
                    if (v <= 88) o.zeros(4);
                    // Versions 58 and 59 have 12 zero bytes ahead of the two axes, later ones the
                    // axes alone, and older ones neither.
                    if (v >= 58) {
                        if (v <= 59) o.zeros(12);
                        for (const Vector3 *axis : {&f.right, &f.up}) {
                            o.f32(axis->x);
                            o.f32(axis->y);
                            o.f32(axis->z);
                        }
                    }
                    o.u8(static_cast<int>(f.u.size()));
                    for (size_t k = 0; k < f.u.size(); k++) {
                        o.f32(f.u[k]);
                        o.f32(k < f.v.size() ? f.v[k] : 0.0f);
                    }
                }
            }
        }
    }
}

// Builds one TERR chunk whose body is itself a row of chunks: heights, cells, sky and an empty end
// chunk. Layers that are too short or too long are brought to their fixed size on a copy, since no
// count is stored with them.
void WriteTerrain(Out &out, const LevelTerrain &t) {
    int v = out.v;
    Out body = Body(out);
    std::vector<uint8_t> heights = t.heights;
    heights.resize(65536, 0);
    Out h = Body(out);
    if (v >= 32)
        h.packed(heights);
    else
        h.raw(heights);
    Chunk(body, "TERH", h);

    Out tm = Body(out);
    std::vector<uint8_t> cells = t.cell_flags;
    cells.resize(65536, 0);
    // The old form is unpacked and of fixed size: 458752 bytes from version 16 to 31 and 786432
    // bytes below 16. The cell flags are carried from 16 on; before that their space is part of
    // the zeros.
    if (v <= 31) {
        tm.zeros(2 * 65536 * 2);
        if (v >= 16) {
            tm.raw(cells);
            tm.zeros(2 * 65536);
        } else {
            tm.zeros(8 * 65536);
        }
    } else {
        // Versions 32 to 101 describe texturing cell by cell, which is written blank here: two
        // layers of shorts before the cell flags and two of bytes after them. From 102 on 1024
        // tiles take their place, with 0x10 as the flag value of tiles not given.
        if (v < 102) {
            tm.packed16(std::vector<uint16_t>(65536, 0));
            tm.packed16(std::vector<uint16_t>(65536, 0));
        } else {
            std::vector<uint16_t> textures = t.tile_textures;
            textures.resize(1024, 0);
            std::vector<uint8_t> flags = t.tile_flags;
            flags.resize(1024, 0x10);
            tm.packed16(textures);
            tm.packed(flags);
        }
        tm.packed(cells);
        if (v < 102) {
            tm.packed(std::vector<uint8_t>(65536, 0));
            tm.packed(std::vector<uint8_t>(65536, 0));
        }
    }
    Chunk(body, "TETM", tm);

    Out s = Body(out);
    if (v >= 41) {
        if (v >= 88) s.f32(t.fog_scale);
        if (v >= 87) s.f32(t.light_damage);
        s.u8(t.sky_textured);
        if (v < 43) s.zeros(32);
        if (v >= 43 && v <= 73) s.zeros(64);
        // The block after the textured byte changes size several times: 32 bytes in versions 41
        // and 42, 64 from 43 to 73, 8 + 32 = 40 from 74 to 103, 2 + 32 = 34 from 104 to 113, and
        // just the texture number from 114 on.
        if (v >= 74) {
            if (v < 104)
                s.zeros(8);
            else
                s.i16(t.sky_texture);
            if (v < 114) s.zeros(32);
        }
    }
    s.i32(t.sky_colour);
    s.i32(t.horizon_colour);
    s.i32(t.fog_colour);
    s.i32(t.sky_flags);
    if (v >= 69) s.f32(t.radius);
    if (v >= 104) s.f32(t.rotate_rate);
    s.i32(static_cast<int64_t>(t.satellites.size()));
    // A record grows from 14 bytes, the texture number and position, to 31 with flags, size and
    // colour. The size, which came with version 116, stands before the colour of version 75, so
    // the order of these tests is the file's order and not the order of versions.
    for (const LevelSatellite &sat : t.satellites) {
        s.i16(sat.texture);
        s.vec(sat.pos);
        if (v >= 44) s.u8(sat.flags);
        if (v >= 116) s.f32(sat.size);
        if (v >= 75) {
            s.f32(sat.r);
            s.f32(sat.g);
            s.f32(sat.b);
        }
    }
    if (v <= 56) s.zeros(8);
    auto layer = [](const std::vector<uint8_t> &x, uint8_t fill) {
        std::vector<uint8_t> y = x;
        y.resize(65536, fill);
        return y;
    };
    // Missing cells are filled with 0 in the first four layers but with 255 in the last one.
    std::vector<uint8_t> l = layer(t.l, 0), r = layer(t.r, 0), g = layer(t.g, 0), b = layer(t.b, 0),
                         layers = layer(t.layers, 255);
    // Up to version 31 the light is interleaved by cell: one byte each below 24, four bytes l, r,
    // g, b from 24 on. The last layer follows unpacked as a whole from version 25. Version 32 and
    // later store five separate packed layers instead.
    if (v <= 31) {
        for (int i = 0; i < 65536; i++) {
            if (v < 24) {
                s.u8(l[static_cast<size_t>(i)]);
            } else {
                s.u8(l[static_cast<size_t>(i)]);
                s.u8(r[static_cast<size_t>(i)]);
                s.u8(g[static_cast<size_t>(i)]);
                s.u8(b[static_cast<size_t>(i)]);
            }
        }
        if (v >= 25) s.raw(layers);
    } else {
        s.packed(l);
        s.packed(r);
        s.packed(g);
        s.packed(b);
        s.packed(layers);
        // The checksum goes directly before the table it belongs to, which is brought to 8192
        // bytes before packing.
        if (v >= 72) {
            s.i32(t.occlusion_checksum);
            std::vector<uint8_t> occ = t.occlusion;
            occ.resize(8192, 0);
            s.packed(occ);
        }
    }
    Chunk(body, "TSKY", s);
    Chunk(body, "TEND", Body(out));
    Chunk(out, "TERR", body);
}

} // namespace

// The stored length counts its own four bytes but not the tag, so a body of 10 bytes is announced
// as 14 and an empty one as 4. Four characters are read from the tag without looking for its end,
// so a shorter tag must not be passed.
void level_AppendChunk(std::vector<uint8_t> &out, const char *tag, const std::vector<uint8_t> &body) {
    out.insert(out.end(), tag, tag + 4);
    uint32_t length = static_cast<uint32_t>(body.size() + 4);
    for (int k = 0; k < 4; k++)
        out.push_back(static_cast<uint8_t>(length >> (8 * k)));
    out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> level_PackBytes(const std::vector<uint8_t> &values, bool plain, bool noops) {
    return Pack(values, plain, noops);
}
std::vector<uint8_t> level_PackShorts(const std::vector<uint16_t> &values, bool plain, bool noops) {
    return Pack(values, plain, noops);
}

// Writes the chunks in a fixed order, and leaves out those whose list is empty or whose has_
// switch is off. Nothing in the description is changed or cross-checked: indices, counts and
// checksums go out as given, which lets a test describe an inconsistent level.
std::vector<uint8_t> level_Write(const LevelDesc &d) {
    Out out;
    out.v = d.version;
    out.plain = d.packed_plain;
    out.noops = d.packed_noops;
    int v = d.version;
    for (char c : {'H', '3', 'L', 'V'})
        out.u8(c);
    out.i32(v);

    // The position of a name is the number by which the other chunks refer to it. An empty name
    // inside the list is therefore still written, as a lone zero byte, so that those after it keep
    // their places.
    auto names = [&](const char *tag, const std::vector<std::string> &list) {
        if (list.empty()) return;
        Out o = Body(out);
        o.i32(static_cast<int64_t>(list.size()));
        for (const std::string &n : list)
            o.str(n);
        Chunk(out, tag, o);
    };
    names("TXNM", d.texture_names);
    names("GNNM", d.generic_names);
    names("DRNM", d.door_names);

    // Lightmaps come before the rooms and objects that name them.
    if (!d.lightmap_records.empty()) {
        Out o = Body(out);
        // The form is chosen by the switch and not by the version. The old chunk gives every
        // record its own texels; the new one writes the pages first and then records that name a
        // page by its index.
        if (d.old_lightmaps) {
            o.i32(static_cast<int64_t>(d.lightmap_records.size()));
            for (const LevelLightmapRecord &rec : d.lightmap_records) {
                o.i32(rec.w);
                o.i32(rec.h);
                o.u8(rec.type);
                // The texel sizes are bytes, except in versions 39 to 65, where they are floats.
                if (v <= 38) {
                    o.u8(rec.texel_size_x);
                    o.u8(rec.texel_size_y);
                } else if (v <= 65) {
                    o.f32(rec.texel_size_x);
                    o.f32(rec.texel_size_y);
                } else {
                    o.u8(rec.texel_size_x);
                    o.u8(rec.texel_size_y);
                }
                o.vec(rec.upper_left);
                // Below 58 there are 24 zero bytes here and from 59 on the normal; version 58 has
                // neither.
                if (v < 58) o.zeros(24);
                if (v >= 59) o.vec(rec.normal);
                std::vector<uint16_t> texels = rec.texels;
                // Padding with 0x8000 or cutting makes the list match the width and height written
                // above, which is the only hint of its length.
                texels.resize(static_cast<size_t>(rec.w * rec.h), 0x8000);
                if (v <= 37)
                    for (uint16_t t : texels)
                        o.i16(t);
                else
                    o.packed16(texels);
            }
            Chunk(out, "LMAP", o);
        } else {
            o.i32(static_cast<int64_t>(d.lightmap_pages.size()));
            for (const LevelLightmapPage &p : d.lightmap_pages) {
                o.i16(p.w);
                o.i16(p.h);
                std::vector<uint16_t> texels = p.texels;
                texels.resize(static_cast<size_t>(p.w * p.h), 0x8000);
                o.packed16(texels);
            }
            o.i32(static_cast<int64_t>(d.lightmap_records.size()));
            for (const LevelLightmapRecord &rec : d.lightmap_records) {
                o.i16(rec.page);
                o.i16(rec.w);
                o.i16(rec.h);
                o.u8(rec.type);
                // Up to version 90 a record does not say where on its page it lies, so x and y are
                // lost.
                if (v > 90) {
                    o.i16(rec.x);
                    o.i16(rec.y);
                }
                o.u8(rec.texel_size_x);
                o.u8(rec.texel_size_y);
                o.vec(rec.upper_left);
                o.vec(rec.normal);
            }
            Chunk(out, "NLMP", o);
        }
    }

    if (!d.rooms.empty()) {
        Out o = Body(out);
        o.i32(static_cast<int64_t>(d.rooms.size()));
        // These totals over all rooms stand ahead of the room records and are summed from the same
        // lists, so they agree with them. Corners are counted per face, not per vertex: a box room
        // has 8 vertices, 6 faces and 24 corners.
        if (v >= 85) {
            int64_t verts = 0, faces = 0, corners = 0, portals = 0;
            for (const LevelRoom &r : d.rooms) {
                verts += static_cast<int64_t>(r.verts.size());
                faces += static_cast<int64_t>(r.faces.size());
                portals += static_cast<int64_t>(r.portals.size());
                for (const LevelFace &f : r.faces)
                    corners += static_cast<int64_t>(f.verts.size());
            }
            o.i32(verts);
            o.i32(faces);
            o.i32(corners);
            o.i32(portals);
        }
        for (const LevelRoom &r : d.rooms) {
            // Before version 96 the room's number is not stored and its place in the list has to
            // stand for it, so gaps between room numbers cannot be expressed there.
            if (v >= 96) o.i16(r.number);
            WriteRoom(o, r);
        }
        Chunk(out, "ROOM", o);
    }
    if (!d.winds.empty()) {
        Out o = Body(out);
        o.i32(static_cast<int64_t>(d.winds.size()));
        for (const auto &[room, wind] : d.winds) {
            o.i16(room);
            o.vec(wind);
        }
        Chunk(out, "RWND", o);
    }
    if (d.has_starts) {
        Out o = Body(out);
        // From version 120 on the list has its own count. Earlier files hold exactly 32 entries: a
        // shorter list is filled with 0 and a longer one is cut.
        if (v >= 120) o.i16(static_cast<int>(d.player_starts.size()));
        for (size_t i = 0; i < (v >= 120 ? d.player_starts.size() : 32); i++)
            o.i32(i < d.player_starts.size() ? d.player_starts[i] : 0);
        Chunk(out, "PSTR", o);
    }
    if (!d.handles.empty()) {
        Out o = Body(out);
        o.i32(static_cast<int64_t>(d.handles.size()));
        for (int32_t h : d.handles)
            o.i32(h);
        Chunk(out, "OHND", o);
    }
    if (!d.objects.empty()) {
        Out o = Body(out);
        o.i32(static_cast<int64_t>(d.objects.size()));
        for (const LevelObject &obj : d.objects)
            WriteObject(o, obj);
        Chunk(out, "OBJS", o);
    }
    if (!d.triggers.empty()) {
        Out o = Body(out);
        o.i32(static_cast<int64_t>(d.triggers.size()));
        for (const LevelTrigger &t : d.triggers) {
            if (v >= 99) o.str(t.name);
            o.i16(t.room);
            o.i16(t.face);
            o.i16(t.flags);
            o.i16(t.activators);
            if (v < 97) {
                if (v < 31) {
                    o.zeros(4);
                } else {
                    o.u8(0);
                    if (v >= 48) o.i16(0);
                    if (v >= 70) o.u8(0);
                }
            }
        }
        Chunk(out, "TRIG", o);
    }
    if (!d.paths.empty()) {
        Out o = Body(out);
        o.i16(static_cast<int>(d.paths.size()));
        for (const LevelPath &p : d.paths) {
            o.str(p.name);
            o.i32(static_cast<int64_t>(p.nodes.size()));
            o.u8(p.flags);
            for (const LevelPathNode &n : p.nodes) {
                o.vec(n.pos);
                o.i32(n.room);
                o.i32(n.flags);
                if (v > 50) {
                    o.vec(n.forward);
                    o.vec(n.up);
                }
            }
        }
        Chunk(out, "PATH", o);
    }
    if (d.has_routes) {
        const LevelRoutes &rt = d.routes;
        Out o = Body(out);
        o.i32(rt.checksum);
        if (v >= 76) o.i32(rt.vis_checksum);
        int h = rt.highest;
        o.i32(h);
        // The three branches measure their tables differently. Below 62 there are 2 * h * h bytes;
        // from 62 to 109 there are 2 * h * (h + 8), and 4 * h more from 107 on. All of these are
        // written as zeros, so the routes and costs of the description are kept only from version
        // 110 on.
        if (v < 62) {
            o.zeros(static_cast<size_t>(2 * h * h));
        } else if (v >= 110) {
            // Here h is the highest index, so each side of the table has h + 1 entries. With h = 3
            // that is 16 shorts for the routes and 4 * 40 = 160 floats for the costs, 40 being the
            // row length announced just before. Entries missing in the description are written as
            // 0.
            o.i32(40);
            for (int i = 0; i < (h + 1) * (h + 1); i++)
                o.i16(static_cast<size_t>(i) < rt.routes.size() ? rt.routes[static_cast<size_t>(i)] : 0);
            for (int i = 0; i < (h + 1) * 40; i++)
                o.f32(static_cast<size_t>(i) < rt.costs.size() ? rt.costs[static_cast<size_t>(i)] : 0.0f);
            o.i32(rt.components);
            o.i32(static_cast<int64_t>(rt.region_links.size()));
            // The number of regions is written from version 110 on, but their link lists follow it
            // only from 112.
            if (v >= 112)
                for (const auto &links : rt.region_links) {
                    o.i32(static_cast<int64_t>(links.size()));
                    for (const auto &[room, portal] : links) {
                        o.i32(room);
                        o.i32(portal);
                    }
                }
        } else {
            o.i32(4);
            o.zeros(static_cast<size_t>(2 * h * (h + 8)));
            if (v >= 107) o.zeros(static_cast<size_t>(4 * h));
        }
        Chunk(out, "CBOA", o);
    }
    if (d.has_graphs) {
        Out o = Body(out);
        int highest = -1;
        for (const LevelGraph &g : d.graphs)
            highest = g.place > highest ? g.place : highest;
        // Graphs are listed by place, with a presence byte for every place up to the highest:
        // graphs at 0 and 3 give 3, then 1, 0, 0, 1, with each graph behind its own byte. If two
        // graphs name the same place the later one is taken. Without graphs -1 is written and no
        // presence byte follows.
        o.i16(highest);
        for (int place = 0; place <= highest; place++) {
            const LevelGraph *graph = nullptr;
            for (const LevelGraph &g : d.graphs)
                if (g.place == place) graph = &g;
            o.u8(graph ? 1 : 0);
            if (!graph) continue;
            o.i16(static_cast<int>(graph->nodes.size()));
            for (const LevelNode &n : graph->nodes) {
                o.vec(n.pos);
                o.i16(static_cast<int>(n.edges.size()));
                for (const LevelEdge &e : n.edges) {
                    o.i16(e.room);
                    o.u8(e.node);
                    if (v < 125) o.u8(0);
                    o.i16(e.spare);
                    o.i16(e.cost);
                    o.f32(e.max_size);
                }
            }
        }
        if (v > 123) o.u8(d.graphs_usable ? 1 : 0);
        Chunk(out, "NODE", o);
    }
    if (d.has_sounds) {
        Out o = Body(out);
        o.str(d.wall_hit_sound);
        o.str(d.glass_break_sound);
        Chunk(out, "OSND", o);
    }
    if (d.has_bounce) {
        Out o = Body(out);
        // A slot without a name is a single zero byte and has no number after it. Version 132
        // brings the third slot; before that a third entry of the description is ignored.
        for (size_t i = 0; i < (v >= 132 ? 3u : 2u); i++) {
            if (i < d.bounce.size() && !d.bounce[i].first.empty()) {
                o.str(d.bounce[i].first);
                o.f32(d.bounce[i].second);
            } else {
                o.u8(0);
            }
        }
        Chunk(out, "FFTM", o);
    }
    if (d.has_boxes) {
        Out o = Body(out);
        // The count is stored as the highest room index, one less than the list size. No separate
        // count goes with the box records, so both lists need the same length.
        o.i32(static_cast<int64_t>(d.box_checksums.size()) - 1);
        for (int32_t c : d.box_checksums)
            o.i32(c);
        for (const LevelRoomBoxes &b : d.boxes) {
            o.i32(b.present ? 1 : 0);
            if (!b.present) continue;
            o.i32(0);
            // The number of faces is not stored either; it must equal the face count of the room.
            // face_max is read by the index of face_min and has to be at least as long.
            for (size_t f = 0; f < b.face_min.size(); f++) {
                o.vec(b.face_min[f]);
                o.vec(b.face_max[f]);
            }
            o.i32(b.checksum);
            o.vec(b.core_min);
            o.vec(b.core_max);
            o.i16(static_cast<int>(b.groups.size()));
            // The sizes of all groups come first, and only then the face lists with their bounds,
            // so the sizes are needed to split what follows.
            for (const LevelGroup &g : b.groups)
                o.i16(static_cast<int>(g.faces.size()));
            for (const LevelGroup &g : b.groups) {
                for (int16_t f : g.faces)
                    o.i16(f);
                o.vec(g.min);
                o.vec(g.max);
                o.u8(g.sides);
            }
        }
        Chunk(out, "AABB", o);
    }
    if (!d.sound_bands.empty()) {
        Out o = Body(out);
        o.i32(static_cast<int64_t>(d.sound_bands.size()));
        for (const LevelSoundBand &s : d.sound_bands) {
            if (v < 119)
                o.i32(s.sound_index);
            else
                o.str(s.sound);
            o.u8(s.low);
            o.u8(s.high);
            o.f32(s.low_volume);
            o.f32(s.high_volume);
        }
        Chunk(out, "TSND", o);
    }
    if (d.has_terrain) WriteTerrain(out, d.terrain);
    if (d.has_info) {
        Out o = Body(out);
        o.str(d.info.name);
        o.str(d.info.designer);
        o.str(d.info.info);
        o.str(d.info.notes);
        if (v >= 83) o.f32(d.info.gravity);
        // This field is newer than the ceiling switch but stands before it in the file, so the
        // tests must not be sorted by version.
        if (v >= 131) o.i32(d.info.powerups_ignore_wind ? 1 : 0);
        if (v >= 122) o.i32(d.info.ceiling ? 1 : 0);
        if (v >= 127) o.f32(d.info.ceiling_height);
        Chunk(out, "INFO", o);
    }
    // These two bodies are built elsewhere with version numbers of their own, and are therefore
    // appended directly instead of through a body that carries the level's version.
    if (d.has_matcens) level_AppendChunk(out.b, "MTCN", matcen_Chunk(d.matcens, d.matcen_version));
    if (d.has_life) level_AppendChunk(out.b, "LIFE", life_Chunk(d.life, d.life_version));
    // Raw chunks come last and are not interpreted; their tags need four characters like any
    // other.
    for (const RawChunk &c : d.raw)
        level_AppendChunk(out.b, c.tag.c_str(), c.body);
    return out.b;
}

// Gathers the loaded level from the engine's global tables. The version is only noted in the
// result; the same data is collected for each version and level_Write later drops what does not
// fit. Texture and door numbers of the engine are turned back into positions in the file's name
// lists, so the maps must still be those of the loaded level.
LevelDesc level_DescribeLoaded(int version) {
    LevelDesc d;
    d.version = version;
    // Rebuilds a name list from a map of file number to engine number. It ends at the last mapped
    // entry, and gaps before it become empty names: a map of 4, -1, 7 gives three names with the
    // middle one empty, so 7 keeps position 2.
    auto list = [](const int16_t *map, int size, auto nameOf) {
        std::vector<std::string> names;
        int last = -1;
        for (int i = 0; i < size; i++)
            if (map[i] >= 0) last = i;
        for (int i = 0; i <= last; i++)
            names.push_back(map[i] >= 0 ? nameOf(map[i]) : std::string());
        return names;
    };
    d.texture_names =
        list(LevelTextureMap, MAX_TEXTURES, [](int t) { return std::string(GameTextures[t].name); });
    d.door_names = list(LevelDoorMap, MAX_DOORS, [](int t) { return std::string(Doors[t].name); });
    // Searches the map backwards from engine number to file number and takes the first match, as
    // several file numbers may lead to one texture. Without a match engine texture 0 becomes -1
    // and others become 0.
    auto fileTexture = [&](int t) {
        for (size_t i = 0; i < d.texture_names.size(); i++)
            if (LevelTextureMap[i] == t) return static_cast<int>(i);
        return t == 0 ? -1 : 0;
    };
    auto fileDoor = [&](int t) {
        for (size_t i = 0; i < d.door_names.size(); i++)
            if (LevelDoorMap[i] == t) return static_cast<int>(i);
        return -1;
    };

    // Lightmap records in the order the faces name them, their pages in the order the records do.
    std::vector<uint16_t> records;
    std::vector<uint16_t> pages;
    // Gives out file numbers by first use: infos 12, 7, 12 become 0, 1, 0. Records that no face
    // names are thereby left out, and the list is complete only after all rooms have been visited.
    auto recordNumber = [&](uint16_t info) {
        for (size_t i = 0; i < records.size(); i++)
            if (records[i] == info) return static_cast<int>(i);
        records.push_back(info);
        return static_cast<int>(records.size() - 1);
    };

    for (int r = 0; r <= highest_room; r++) {
        const Room &room = Rooms[r];
        if (!room.used) continue;
        LevelRoom lr;
        // Unused slots are skipped, so the place in the list and the room's number can differ.
        // Portals, objects and triggers refer to the engine number, which is why it is kept here.
        lr.number = r;
        lr.name = room.name ? room.name : "";
        lr.centre = room.centre;
        lr.verts.assign(room.verts, room.verts + room.vertex_count);
        for (int f = 0; f < room.face_count; f++) {
            const RoomFace &face = room.faces[f];
            LevelFace lf;
            lf.flags = face.flags;
            lf.portal = face.portal;
            lf.texture = fileTexture(face.texture);
            lf.verts.assign(face.vertex_indices, face.vertex_indices + face.vertex_count);
            for (int k = 0; k < face.vertex_count; k++) {
                const FaceUV &uv = face.uvs[k];
                LevelCorner c;
                c.u = uv.u;
                c.v = uv.v;
                c.lm_u = uv.lm_u;
                c.lm_v = uv.lm_v;
                c.alpha = uv.alpha;
                lf.corners.push_back(c);
            }
            // Both tests are needed: a face may carry the flag and still have no record, and
            // asking for a number would then add a bogus entry to the list.
            if ((face.flags & FACEF_LIGHTMAP) && face.lightmap_info != LIGHTMAP_INFO_NONE)
                lf.lightmap = recordNumber(face.lightmap_info);
            lf.light_multiplier = face.light_multiplier;
            if (face.special_face >= 0) {
                const SpecialFace &sf = SpecialFaces[face.special_face];
                lf.special = true;
                lf.special_face.type = sf.type;
                for (int k = 0; k < sf.point_count; k++) {
                    lf.special_face.points.push_back(sf.points[k].pos);
                    lf.special_face.colours.push_back(sf.points[k].color);
                }
            }
            lr.faces.push_back(lf);
        }
        for (int p = 0; p < room.portal_count; p++) {
            const Portal &portal = room.portals[p];
            lr.portals.push_back(LevelPortal{portal.flags, portal.face, portal.connected_room,
                                             portal.connected_portal, portal.bnode_index, portal.centre,
                                             portal.combine_key});
        }
        lr.flags = room.flags;
        lr.pulse_time = room.pulse_time;
        lr.pulse_offset = room.pulse_offset;
        lr.mirror_face = room.mirror_face;
        if (room.doorway) {
            lr.door.door = fileDoor(room.doorway->door);
            lr.door.flags = room.doorway->flags;
            lr.door.keys = room.doorway->keys;
            lr.door.position = room.doorway->position;
        }
        if (room.volume_light) {
            lr.volume = true;
            lr.volume_w = room.volume_width;
            lr.volume_h = room.volume_height;
            lr.volume_d = room.volume_depth;
            lr.volume_light.assign(room.volume_light, room.volume_light + room.volume_width *
                                                                              room.volume_height *
                                                                              room.volume_depth);
        }
        lr.fog_depth = room.fog_depth;
        lr.fog_r = room.fog_r;
        lr.fog_g = room.fog_g;
        lr.fog_b = room.fog_b;
        lr.environment = room.environment;
        lr.damage = room.damage;
        lr.damage_type = room.damage_type;
        d.rooms.push_back(lr);
        // Still rooms are left out, so the wind list holds pairs of room number and vector and not
        // one entry per room.
        if (room.wind.x != 0 || room.wind.y != 0 || room.wind.z != 0) d.winds.emplace_back(r, room.wind);
    }
    // Runs after the rooms because they fill the record list. Its order must stay as it is, since
    // the faces already hold positions in it.
    for (uint16_t info : records) {
        const LightmapInfo &rec = LightmapInfos[info];
        int page = -1;
        for (size_t i = 0; i < pages.size(); i++)
            if (pages[i] == rec.lightmap) page = static_cast<int>(i);
        // The first record on a page copies the page's texels and fixes its number; later records
        // on the same page just refer to it.
        if (page < 0) {
            pages.push_back(rec.lightmap);
            page = static_cast<int>(pages.size() - 1);
            LevelLightmapPage lp;
            lp.w = lightmap_Width(rec.lightmap);
            lp.h = lightmap_Height(rec.lightmap);
            const uint16_t *texels = lightmap_Pixels(rec.lightmap);
            lp.texels.assign(texels, texels + lp.w * lp.h);
            d.lightmap_pages.push_back(lp);
        }
        LevelLightmapRecord lr;
        lr.page = page;
        lr.w = rec.width;
        lr.h = rec.height;
        lr.type = rec.type;
        lr.x = rec.x;
        lr.y = rec.y;
        lr.texel_size_x = rec.texel_size_x;
        lr.texel_size_y = rec.texel_size_y;
        lr.upper_left = rec.upper_left;
        lr.normal = rec.normal;
        d.lightmap_records.push_back(lr);
    }
    d.has_starts = true;
    d.player_starts.assign(PlayerStartTeams, PlayerStartTeams + 32);
    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &obj = Objects[i];
        // Room objects are passed over together with the empty slots, so they do not appear in the
        // object list.
        if (obj.type == OBJ_NONE || obj.type == OBJ_ROOM) continue;
        LevelObject lo;
        lo.handle = obj.handle;
        lo.type = obj.type;
        lo.id = obj.id;
        // Doors alone need their id translated to the file's door list; the ids of other types are
        // taken as they are.
        if (obj.type == OBJ_DOOR) lo.id = fileDoor(obj.id);
        lo.name = obj.name ? obj.name : "";
        // Only the flags within this mask go into the description; the object's other flags are
        // dropped.
        lo.flags = obj.flags & OF_LEVEL_FLAG;
        lo.shields = static_cast<int>(obj.shields);
        lo.room = obj.room;
        lo.pos = obj.pos;
        lo.orient = obj.orient;
        std::memcpy(lo.carried, obj.carried_bytes, 3);
        lo.life_left = obj.life_left;
        if (obj.type == OBJ_SOUNDSOURCE) {
            lo.sound_index = obj.ctl.sound.sound_index;
            lo.volume = obj.ctl.sound.volume;
        }
        lo.custom_script = obj.custom_script ? obj.custom_script : "";
        lo.custom_module = obj.custom_module ? obj.custom_module : "";
        d.objects.push_back(lo);
    }
    for (int i = 0; i < trigger_count; i++)
        d.triggers.push_back(LevelTrigger{Triggers[i].name, Triggers[i].room, Triggers[i].face,
                                          Triggers[i].flags, Triggers[i].activators});
    for (int i = 0; i < MAX_NAMED_PATHS; i++) {
        const NamedPath &p = NamedPaths[i];
        // The first unused slot ends the list, so paths are expected to fill the table from the
        // front.
        if (!p.used) break;
        LevelPath lp;
        lp.name = p.name;
        lp.flags = p.flags;
        for (int n = 0; n < p.node_count; n++)
            lp.nodes.push_back(LevelPathNode{p.nodes[n].position, p.nodes[n].room, p.nodes[n].flags,
                                             p.nodes[n].forward, p.nodes[n].up});
        d.paths.push_back(lp);
    }
    if (GraphsLoaded) {
        d.has_graphs = true;
        d.graphs_usable = GraphsUsable;
        // Places number the rooms first and the terrain regions after them: with a highest room of
        // 9, place 9 is that room and place 10 is region 0. Unused rooms and graphs without nodes
        // are skipped, and level_Write marks those places as absent.
        for (int place = 0; place <= highest_room + MAX_TERRAIN_REGIONS; place++) {
            const NodeGraph *g = place <= highest_room ? (Rooms[place].used ? &Rooms[place].graph : nullptr)
                                                       : &RegionGraphs[place - highest_room - 1];
            if (!g || g->node_count == 0) continue;
            LevelGraph lg;
            lg.place = place;
            for (int n = 0; n < g->node_count; n++) {
                LevelNode ln;
                ln.pos = g->nodes[n].pos;
                for (int e = 0; e < g->nodes[n].edge_count; e++) {
                    const NavEdge &edge = g->nodes[n].edges[e];
                    ln.edges.push_back(LevelEdge{edge.room, static_cast<uint8_t>(edge.node), edge.spare,
                                                 edge.cost, edge.max_size});
                }
                lg.nodes.push_back(ln);
            }
            d.graphs.push_back(lg);
        }
    }
    d.info.name = level_name;
    d.info.designer = level_designer;
    d.info.info = level_info_line;
    d.info.notes = level_notes;
    d.info.gravity = LevelGravity;
    d.info.powerups_ignore_wind = PowerupsIgnoreWind;
    d.info.ceiling = CeilingEnabled;
    d.info.ceiling_height = CeilingHeight;
    return d;
}

// Adds the computed route tables and boxes to a description of the same level. The rooms, and the
// terrain if there is one, should already be in it, because the second half corrects their entries
// in place; the earlier route and box data are replaced.
void level_TakeRouteTables(LevelDesc &d) {
    const RouteTableRecord &t = RouteTable;
    // The tables run past the rooms by eight indices. With a highest room of 9 this makes h 17,
    // and the route table 18 by 18.
    const int h = highest_room + 8;
    d.has_routes = true;
    d.routes.checksum = t.tables_checksum;
    d.routes.vis_checksum = t.vis_checksum;
    d.routes.highest = h;
    d.routes.routes.clear();
    d.routes.costs.clear();
    for (int a = 0; a <= h; a++)
        for (int b = 0; b <= h; b++)
            d.routes.routes.push_back(t.routes[a][b]);
    // Rows are joined without any mark between them. level_Write splits them at 40 costs each, so
    // MAX_PATH_PORTALS has to equal that number.
    for (int a = 0; a <= h; a++)
        for (int k = 0; k < MAX_PATH_PORTALS; k++)
            d.routes.costs.push_back(t.portal_costs[a][k]);
    d.routes.components = t.component_count;
    d.routes.region_links.assign(static_cast<size_t>(t.region_count), {});
    for (int g = 0; g < t.region_count; g++)
        for (int k = 0; k < t.region_link_count[g]; k++)
            d.routes.region_links[static_cast<size_t>(g)].emplace_back(t.region_links[g][k].room,
                                                                       t.region_links[g][k].portal);
    d.has_boxes = true;
    // There is one entry for each slot up to the highest room, unused ones included, so that the
    // index is the room number. Unused rooms keep the checksum 0 set here and a default box
    // record.
    d.box_checksums.assign(static_cast<size_t>(highest_room + 1), 0);
    d.boxes.assign(static_cast<size_t>(highest_room + 1), LevelRoomBoxes{});
    for (int i = 0; i <= highest_room; i++) {
        const Room &r = Rooms[i];
        if (!r.used) continue;
        LevelRoomBoxes &b = d.boxes[static_cast<size_t>(i)];
        b.present = true;
        // The same checksum goes to the list at the front of the chunk and into the room's own
        // record, and the two must stay equal.
        b.checksum = d.box_checksums[static_cast<size_t>(i)] = boa_RoomChecksum(i);
        for (int f = 0; f < r.face_count; f++) {
            b.face_min.push_back(r.faces[f].box_min);
            b.face_max.push_back(r.faces[f].box_max);
        }
        b.core_min = r.core_box_min;
        b.core_max = r.core_box_max;
        for (int g = 0; g < r.face_group_count; g++) {
            LevelGroup group;
            group.faces.assign(r.face_group_faces[g], r.face_group_faces[g] + r.face_group_sizes[g]);
            group.min = r.face_group_min[g];
            group.max = r.face_group_max[g];
            group.sides = r.face_group_sides[g];
            b.groups.push_back(group);
        }
    }
    for (LevelRoom &lr : d.rooms) {
        if (lr.number < 0 || lr.number > highest_room || !Rooms[lr.number].used) continue;
        const Room &r = Rooms[lr.number];
        lr.centre = r.centre;
        // Swaps in just the group bits from the engine and leaves the others as described, so a
        // change made to the description's own flags survives. The small-portal bit and the
        // terrain region bits below are merged in the same way.
        lr.flags = (lr.flags & ~ROOMF_GROUP_MASK) | (r.flags & ROOMF_GROUP_MASK);
        // Bounded by both counts, because the description may have been given more or fewer
        // portals than the loaded room.
        for (size_t p = 0; p < lr.portals.size() && static_cast<int>(p) < r.portal_count; p++) {
            lr.portals[p].flags =
                (lr.portals[p].flags & ~PORTALF_SMALL) | (r.portals[p].flags & PORTALF_SMALL);
            lr.portals[p].centre = r.portals[p].centre;
        }
    }
    if (d.has_terrain) {
        d.terrain.cell_flags.resize(TERRAIN_CELLS, 0);
        for (int c = 0; c < TERRAIN_CELLS; c++)
            d.terrain.cell_flags[static_cast<size_t>(c)] =
                static_cast<uint8_t>((d.terrain.cell_flags[static_cast<size_t>(c)] & ~TCF_REGION_MASK) |
                                     (TerrainCells[c].flags & TCF_REGION_MASK));
    }
}

namespace {

// A box room with one quad per side, each side opened by a portal where the box has a neighbour.
LevelRoom BoxRoom(int number, Vector3 lo, Vector3 hi, int texture, int lightmap_base) {
    LevelRoom r;
    r.number = number;
    // The bits of i choose the corner: bit 0 takes the high x, bit 1 the high y, bit 2 the high z.
    // Vertex 5 is thus hi.x, lo.y, hi.z. The index table below relies on this numbering.
    for (int i = 0; i < 8; i++)
        r.verts.push_back(Vector3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    // -x, +x, -y, +y, -z, +z, each wound to face into the room.
    static const int16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                        {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (int f = 0; f < 6; f++) {
        LevelFace face;
        face.verts.assign(quads[f], quads[f] + 4);
        static const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; k++) {
            LevelCorner c;
            // The texture repeats twice across each wall while the lightmap covers it once.
            c.u = us[k] * 2;
            c.v = vs[k] * 2;
            c.lm_u = us[k];
            c.lm_v = vs[k];
            face.corners.push_back(c);
        }
        face.texture = texture;
        // A negative base leaves the room without lightmaps. Otherwise its six faces take six
        // records in a row from the base, in face order, and the caller has to supply them in that
        // order.
        if (lightmap_base >= 0) {
            face.flags = 0x1;
            face.lightmap = lightmap_base + f;
        }
        r.faces.push_back(face);
    }
    r.centre = Vector3{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    return r;
}

} // namespace

// Builds a level of connected box rooms from nothing but its arguments, with no engine state; the
// same arguments give the same level. texture_count must be at least 1, as it is used as a
// divisor. The first cell is placed in advance, so even a room count of 0 yields one room.
LevelDesc level_Maze(uint32_t seed, int rooms, int texture_count) {
    std::mt19937 rng(seed);
    LevelDesc d;
    for (int t = 0; t < texture_count; t++)
        d.texture_names.push_back("Maze wall " + std::to_string(t));
    // A walk on a grid: each new room opens onto one already placed.
    struct Cell {
        int x, z;
    };
    std::vector<Cell> cells{{0, 0}};
    std::vector<int> parent{-1};
    std::vector<int> side_of_parent{-1};
    auto taken = [&](int x, int z) {
        for (const Cell &c : cells)
            if (c.x == x && c.z == z) return true;
        return false;
    };
    // Draws a placed room and a direction until a free cell turns up. This ends because the
    // outermost cells have a free neighbour. As a room's parent is placed before it, all rooms are
    // connected, and n rooms have n - 1 joins.
    while (static_cast<int>(cells.size()) < rooms) {
        int from = static_cast<int>(rng() % cells.size());
        int side = static_cast<int>(rng() % 4);
        static const int dx[4] = {-1, 1, 0, 0}, dz[4] = {0, 0, -1, 1};
        int x = cells[static_cast<size_t>(from)].x + dx[side],
            z = cells[static_cast<size_t>(from)].z + dz[side];
        if (taken(x, z)) continue;
        cells.push_back({x, z});
        parent.push_back(from);
        side_of_parent.push_back(side);
    }
    // Room sides: 0 -x, 1 +x, 4 -z, 5 +z; grid side 0..3 maps to these.
    static const int face_of[4] = {0, 1, 4, 5};
    static const int opposite[4] = {1, 0, 3, 2};
    LevelLightmapPage page;
    page.w = page.h = 128;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            // Brightness climbs from 8 at the left edge to 31 at the right, the largest value of a
            // 5-bit field; x = 64 gives 8 + 11 = 19. The same level goes into all three fields,
            // which makes grey, with the top bit set.
            int lum = 8 + (x * 23 / 127);
            page.texels.push_back(static_cast<uint16_t>(0x8000 | lum << 10 | lum << 5 | lum));
        }
    d.lightmap_pages.push_back(page);
    for (size_t i = 0; i < cells.size(); i++) {
        // Rooms are 40 wide and placed 40 apart, so neighbours share a wall plane. Cell 0, 0
        // reaches from 2048 to 2088.
        Vector3 lo{cells[i].x * 40.0f + 2048, 0, cells[i].z * 40.0f + 2048};
        Vector3 hi{lo.x + 40, 30, lo.z + 40};
        int texture = static_cast<int>(rng() % static_cast<uint32_t>(texture_count));
        d.rooms.push_back(BoxRoom(static_cast<int>(i), lo, hi, texture, static_cast<int>(i * 6)));
        for (int f = 0; f < 6; f++) {
            LevelLightmapRecord rec;
            rec.page = 0;
            rec.w = rec.h = 8;
            // Places an 8 by 8 patch on a grid of 16 texels: face 3 of room 1 gets x = 48 and y =
            // 9 % 8 * 16 = 16. The largest offsets are 48 and 112, inside the page of 128. Patches
            // repeat every four rooms, so several records share texels.
            rec.x = (f % 4) * 16;
            rec.y = static_cast<int>((i * 6 + static_cast<size_t>(f)) % 8) * 16;
            rec.texel_size_x = rec.texel_size_y = 5;
            rec.upper_left = lo;
            d.lightmap_records.push_back(rec);
        }
    }
    auto addPortal = [&](int room, int face, int to, int to_portal) {
        LevelRoom &r = d.rooms[static_cast<size_t>(room)];
        // The size before the push is the index the new portal will have, so the face has to be
        // linked first.
        r.faces[static_cast<size_t>(face)].portal = static_cast<int>(r.portals.size());
        LevelPortal p;
        p.face = face;
        p.connected_room = to;
        p.connected_portal = to_portal;
        r.portals.push_back(p);
    };
    for (size_t i = 1; i < cells.size(); i++) {
        int a = parent[i], b = static_cast<int>(i);
        int side = side_of_parent[i];
        // Both indices are read before either portal is added, since each side stores the place
        // the other is about to take. Joining a third neighbour to room a gives pa = 2, while the
        // new room b has no portals yet and pb is 0.
        int pa = static_cast<int>(d.rooms[static_cast<size_t>(a)].portals.size());
        int pb = static_cast<int>(d.rooms[static_cast<size_t>(b)].portals.size());
        addPortal(a, face_of[side], b, pb);
        addPortal(b, face_of[opposite[side]], a, pa);
    }
    // Every fifth room is a door room of door 0.
    for (size_t i = 4; i < d.rooms.size(); i += 5) {
        // This is the flag WriteRoom checks; without it the door set on the next line would not
        // reach the file.
        d.rooms[i].flags |= 0x2;
        d.rooms[i].door = LevelDoor{0, 0x2, 0, 0};
    }
    LevelObject start;
    start.type = 4;
    // The first object made in slot 0: handle 0 would name no object.
    start.handle = 2048;
    start.room = 0;
    // The middle of room 0, which spans 2048 to 2088 in x and z and 0 to 30 in y.
    start.pos = Vector3{2068, 15, 2068};
    d.objects.push_back(start);
    d.has_starts = true;
    d.player_starts.assign(1, 0);
    return d;
}

} // namespace h3writers
