/*
 * Builds a demo as one growing byte buffer. The header goes first, then each event function
 * appends a code byte, its fields in a fixed order and a closing End, which records where the
 * event stops. Events carry no overall length, so field order and width are the format itself, and
 * optional fields are announced by an earlier byte or value in most events that have them. The
 * header's level sections come from the engine's save writers by way of a scratch file.
 */
#include "writers/demowriter.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/cfile/cfile.h"
#include "mission/savegame.h"
#include "mission/talvor.h"

namespace h3writers {

// Keeps the low eight bits, so -1 becomes 0xFF.
void DemoStream::U8(int v) {
    bytes.push_back(static_cast<uint8_t>(v));
}
// Low byte first, with higher bits dropped: 0x1234 gives 34 12, and -1 gives FF FF.
void DemoStream::U16(int v) {
    U8(v);
    U8(v >> 8);
}
void DemoStream::I32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        U8(static_cast<int>(u >> (8 * i)));
}
void DemoStream::F32(float v) {
    uint32_t u;
    // Copies the bit pattern, since a pointer cast between float and integer would break the
    // aliasing rules.
    std::memcpy(&u, &v, 4);
    I32(static_cast<int32_t>(u));
}
void DemoStream::Vec(const Vector3 &v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
}
void DemoStream::Mat(const Matrix3 &m) {
    Vec(m.r);
    Vec(m.u);
    Vec(m.f);
}
void DemoStream::Text(const char *text) {
    Block(text, std::strlen(text));
    U8(0);
}
// Writes no length of its own; a caller whose data varies in size must write the length or a
// terminator itself.
void DemoStream::Block(const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), p, p + n);
}
void DemoStream::End() {
    ends.push_back(bytes.size());
}

// The engine's section writers take a CFILE, not a buffer, so their output is written to scratch
// and read back whole. They work on the level currently loaded, which must therefore be in place
// before the call. When this returns false, the fields before the sections are already in the
// stream and no end has been recorded, so the stream should be dropped.
bool demo_Header(DemoStream &s, const char *magic, const char *mission, int level, float gameTime, int frames,
                 int localPlayer, const std::string &scratch) {
    s.Text(magic);
    s.U16(2);
    s.Text(mission);
    s.I32(level);
    s.F32(gameTime);
    s.I32(frames);
    CFILE *f = cfile_OpenFile(scratch.c_str(), "wb");
    if (!f) return false;
    try {
        // The sections have no directory here, so the order of these calls is the order in the
        // demo.
        savegame_PutNameTables(f);
        savegame_PutRooms(f);
        savegame_PutTriggers(f);
        savegame_PutObjects(f);
        savegame_PutPlayer(f);
        savegame_PutEffects(f);
        savegame_PutSpewers(f);
        talvor_WriteSaveBlock(f);
    } catch (cfile_error *) {
        // Write errors arrive as a thrown pointer; the file is closed on this path too, so the
        // handle does not leak.
        cfile_CloseFile(f);
        return false;
    }
    // Closing comes before the read below, so that buffered bytes have reached the file.
    cfile_CloseFile(f);
    std::ifstream in(scratch, std::ios::binary);
    std::vector<uint8_t> sections{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    s.Block(sections.data(), sections.size());
    s.U16(localPlayer);
    s.End();
    return true;
}

void demo_ObjMove(DemoStream &s, int slot, int room, const Vector3 &pos, const Matrix3 &orient,
                  int64_t flags) {
    s.U8(1);
    s.U16(slot);
    s.I32(room);
    s.Vec(pos);
    s.Mat(orient);
    // The parameter is 64 bits wide so that a flag word with its top bit set, such as 0x80000000,
    // stays distinct from a negative "none". The event takes 55 bytes without flags and 59 with
    // them.
    if (flags >= 0) s.I32(static_cast<int32_t>(flags));
    s.End();
}

void demo_FrameMark(DemoStream &s, float gameTime, float frameTime) {
    s.U8(2);
    s.F32(gameTime);
    s.F32(frameTime);
    s.End();
}

void demo_GunFire(DemoStream &s, float time, int shooter, int32_t matchId, const Vector3 &pos,
                  const Vector3 &dir, int newSlot, int gun) {
    s.U8(3);
    s.F32(time);
    s.U16(shooter);
    s.I32(matchId);
    s.Vec(pos);
    s.Vec(dir);
    s.U16(newSlot);
    s.U16(gun);
    s.End();
}

void demo_HudText(DemoStream &s, uint32_t color, bool gameMessage, const char *text) {
    s.U8(4);
    s.I32(static_cast<int32_t>(color));
    s.U8(gameMessage ? 1 : 0);
    s.Text(text);
    s.End();
}

void demo_Sound3d(DemoStream &s, int slot, int sound, float volume) {
    s.U8(5);
    s.U16(slot);
    s.U16(sound);
    s.F32(volume);
    s.End();
}

void demo_NewObject(DemoStream &s, int type, int id, int room, const Vector3 &pos, int32_t parent,
                    const Matrix3 *orient, int slot) {
    s.U8(6);
    s.U8(type);
    // Tells whether the 36 matrix bytes follow between parent and slot.
    s.U8(orient ? 1 : 0);
    s.U16(id);
    s.I32(room);
    s.Vec(pos);
    s.I32(parent);
    if (orient) s.Mat(*orient);
    s.U16(slot);
    s.End();
}

void demo_ObjAnimation(DemoStream &s, float time, int slot, float animTime, int frame256, int start, int end,
                       float duration, float value, int flags, int sound) {
    s.U8(7);
    s.F32(time);
    s.U16(slot);
    s.F32(animTime);
    s.U16(frame256);
    s.U8(start);
    s.U8(end);
    s.F32(duration);
    s.F32(value);
    s.U8(flags);
    s.U16(sound);
    s.End();
}

void demo_Turrets(DemoStream &s, float time, int slot, float valuesTime, const std::vector<float> &values) {
    s.U8(8);
    s.F32(time);
    s.U16(slot);
    s.F32(valuesTime);
    s.U16(static_cast<int>(values.size()));
    for (float v : values)
        s.F32(v);
    s.End();
}

void demo_ObjDeath(DemoStream &s, int slot, int killer, float value, int32_t kind, float delay, int seed) {
    s.U8(9);
    s.U16(slot);
    s.U16(killer);
    s.F32(value);
    s.I32(kind);
    s.F32(delay);
    s.U16(seed);
    s.End();
}

void demo_PlayerKilled(DemoStream &s, int slot, bool byRobot) {
    s.U8(10);
    s.U16(slot);
    s.U8(byRobot ? 1 : 0);
    s.I32(-1);
    s.End();
}

// Both hit events share one layout, so the caller passes the code.
void demo_WeaponHit(DemoStream &s, int code, int hitSlot, int weaponSlot, const Vector3 &point,
                    const Vector3 &normal, bool flip) {
    s.U8(code);
    s.U16(hitSlot);
    s.U16(weaponSlot);
    s.Vec(point);
    s.Vec(normal);
    s.U8(flip ? 1 : 0);
    s.End();
}

void demo_AttachPoints(DemoStream &s, int parent, int parentPoint, int child, int childPoint, bool aligned) {
    s.U8(13);
    s.U16(parent);
    s.U8(parentPoint);
    s.U16(child);
    s.U8(childPoint);
    s.U8(aligned ? 1 : 0);
    s.End();
}

void demo_AttachRadius(DemoStream &s, int parent, int parentPoint, int child, float ratio) {
    s.U8(14);
    s.U16(parent);
    s.U8(parentPoint);
    s.U16(child);
    s.F32(ratio);
    s.End();
}

void demo_Detach(DemoStream &s, int child) {
    s.U8(15);
    s.U16(child);
    s.End();
}

void demo_FireFlags(DemoStream &s, int slot, int flags) {
    s.U8(16);
    s.U16(slot);
    s.U8(flags);
    s.End();
}

void demo_PlayerValues(DemoStream &s, const DemoPlayerValues &v) {
    s.U8(17);
    s.U16(v.energy);
    s.U16(v.shields);
    // All 21 entries are written, with no count before them, so changing the array's size changes
    // the event's layout.
    for (int16_t a : v.ammo)
        s.U16(a);
    s.I32(v.primary);
    s.I32(v.secondary);
    s.I32(v.owned);
    s.F32(v.charge);
    s.F32(v.zoom);
    s.End();
}

void demo_Payload(DemoStream &s, int code, const std::vector<uint8_t> &bytes) {
    s.U8(code);
    s.U16(static_cast<int>(bytes.size()));
    s.Block(bytes.data(), bytes.size());
    s.End();
}

void demo_TimedHudText(DemoStream &s, uint32_t color, int x, int y, float duration, int flags, int sound,
                       const char *text, int length) {
    s.U8(21);
    s.I32(static_cast<int32_t>(color));
    s.I32(x);
    s.I32(y);
    s.F32(duration);
    s.I32(flags);
    s.I32(sound);
    // Counts the terminating zero, so "Hi" has an own length of 3.
    int own = static_cast<int>(std::strlen(text)) + 1;
    s.U16(length < 0 ? own : length);
    if (length < 0) {
        s.Block(text, static_cast<size_t>(own));
    } else {
        // Past the text's own bytes the filler is 'x'. "Hi" with length 5 gives H, i, zero, x, x;
        // with length 2 it gives H, i and no terminator.
        for (int i = 0; i < length; i++)
            s.U8(i < own ? text[i] : 'x');
    }
    s.End();
}

void demo_ObjRemoved(DemoStream &s, int slot) {
    s.U8(22);
    s.U16(slot);
    s.End();
}

void demo_OrbitPattern(DemoStream &s, int player, float period, const std::vector<Vector3> &steps) {
    s.U8(23);
    s.U16(player);
    s.U8(static_cast<int>(steps.size()));
    // With no steps the period is left out as well, and the event ends at its zero count.
    if (!steps.empty()) {
        s.F32(period);
        for (const Vector3 &v : steps)
            s.Vec(v);
    }
    s.End();
}

void demo_Observer(DemoStream &s, int player, int type, int mode, int observed) {
    s.U8(24);
    s.U8(player);
    s.U8(type);
    // The same argument has two widths: mode takes four bytes for type 22 and one byte for type 4.
    if (type == 22) {
        s.I32(mode);
        if (mode == 1) s.I32(observed);
    } else if (type == 4) {
        s.U8(mode);
    }
    s.End();
}

void demo_ObjTimer(DemoStream &s, int slot, bool timed, float left) {
    s.U8(25);
    s.U16(slot);
    s.U8(timed ? 1 : 0);
    // The event is 4 bytes long without the time and 8 with it.
    if (timed) s.F32(left);
    s.End();
}

void demo_Sound2d(DemoStream &s, int sound, float volume) {
    s.U8(26);
    s.U16(sound);
    s.F32(volume);
    s.End();
}

} // namespace h3writers
