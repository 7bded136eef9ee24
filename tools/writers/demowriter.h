// Demo files for fixtures and damaged files: the header, its sections written by the engine's own
// section writers from the loaded level, and every event of the stream, each with its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/vecmat.h"

namespace h3writers {

struct DemoStream {
    std::vector<uint8_t> bytes;
    // The file position after the header and after every event, in order.
    std::vector<size_t> ends;

    void U8(int v);
    void U16(int v);
    void I32(int32_t v);
    void F32(float v);
    void Vec(const Vector3 &v);
    void Mat(const Matrix3 &m);
    // The text and its terminating zero.
    void Text(const char *text);
    void Block(const void *data, size_t n);
    // Closes an event (or the header): its end joins the list.
    void End();
};

// The header of the running level: magic, version 2, the mission name, level, game time and frame count,
// the sections of the loaded level through the engine's writers, and the local player. scratch is a file
// path the sections pass through. False when the scratch file cannot be written.
bool demo_Header(DemoStream &s, const char *magic, const char *mission, int level, float gameTime, int frames,
                 int localPlayer, const std::string &scratch);

// Events, one per code; flags < 0 writes no player flags.
void demo_ObjMove(DemoStream &s, int slot, int room, const Vector3 &pos, const Matrix3 &orient,
                  int64_t flags = -1);
void demo_FrameMark(DemoStream &s, float gameTime, float frameTime);
void demo_GunFire(DemoStream &s, float time, int shooter, int32_t matchId, const Vector3 &pos,
                  const Vector3 &dir, int newSlot, int gun);
void demo_HudText(DemoStream &s, uint32_t color, bool gameMessage, const char *text);
void demo_Sound3d(DemoStream &s, int slot, int sound, float volume);
// orient null for none.
void demo_NewObject(DemoStream &s, int type, int id, int room, const Vector3 &pos, int32_t parent,
                    const Matrix3 *orient, int slot);
void demo_ObjAnimation(DemoStream &s, float time, int slot, float animTime, int frame256, int start, int end,
                       float duration, float value, int flags, int sound);
void demo_Turrets(DemoStream &s, float time, int slot, float valuesTime, const std::vector<float> &values);
void demo_ObjDeath(DemoStream &s, int slot, int killer, float value, int32_t kind, float delay, int seed);
void demo_PlayerKilled(DemoStream &s, int slot, bool byRobot);
// code 11 (a player hit) or 12 (an object hit).
void demo_WeaponHit(DemoStream &s, int code, int hitSlot, int weaponSlot, const Vector3 &point,
                    const Vector3 &normal, bool flip);
void demo_AttachPoints(DemoStream &s, int parent, int parentPoint, int child, int childPoint, bool aligned);
void demo_AttachRadius(DemoStream &s, int parent, int parentPoint, int child, float ratio);
void demo_Detach(DemoStream &s, int child);
void demo_FireFlags(DemoStream &s, int slot, int flags);
struct DemoPlayerValues {
    int energy = 100, shields = 100;
    int16_t ammo[21] = {};
    int32_t primary = 0, secondary = 0, owned = 1;
    float charge = 1.0f, zoom = 1.0f;
};
void demo_PlayerValues(DemoStream &s, const DemoPlayerValues &v);
// codes 18, 19 and 20: a length and the bytes.
void demo_Payload(DemoStream &s, int code, const std::vector<uint8_t> &bytes);
// length < 0 writes the text's own length with its zero; otherwise that length and as many bytes.
void demo_TimedHudText(DemoStream &s, uint32_t color, int x, int y, float duration, int flags, int sound,
                       const char *text, int length = -1);
void demo_ObjRemoved(DemoStream &s, int slot);
// steps of three values each.
void demo_OrbitPattern(DemoStream &s, int player, float period, const std::vector<Vector3> &steps);
// type 22: mode and observed (mode 1); type 4: the leaving flag in mode; other types nothing more.
void demo_Observer(DemoStream &s, int player, int type, int mode, int observed);
void demo_ObjTimer(DemoStream &s, int slot, bool timed, float left);
void demo_Sound2d(DemoStream &s, int sound, float volume);

} // namespace h3writers
