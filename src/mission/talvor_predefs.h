// The function table's slots, kept in several files by family: the shared checks and value moves every
// family uses, and the routine the script-safe gate calls for a player's flight control.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "scriptapi.h"

struct Object;

// Player slot 0..31: with stop 0 the ship goes back to flight; otherwise the local player's ship stops.
// Anything else changes nothing.
void predef_PlayerFlightControl(int slot, int stop);

// Each family's slots into the table.
void predef_FillRobotSlots(void **table);
void predef_FillWorldSlots(void **table);
void predef_FillMatcenSlots(void **table);

// Slot 61 codes 21 to 23: a state of the robot's current animation class.
void predef_AccessAnimState(Object *obj, uint8_t op, int code, void *value, int state);

namespace predef {
enum : uint8_t { OP_WRITE = 0, OP_READ = 1, OP_SET_BITS = 2, OP_CLEAR_BITS = 3 };

inline bool Finite(const float *v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}
inline uint32_t Combine(uint32_t current, uint8_t op, uint32_t value) {
    switch (op) {
    case OP_SET_BITS:
        return current | value;
    case OP_CLEAR_BITS:
        return current & ~value;
    default:
        return value;
    }
}
template <typename T> void Put(void *value, T v) {
    std::memcpy(value, &v, sizeof v);
}
template <typename T> T Get(const void *value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}
inline void PutText(void *value, const char *text, size_t bound) {
    std::snprintf(static_cast<char *>(value), bound, "%s", text ? text : "");
}
// A float field: read gives it, write takes a finite value.
inline void FloatField(float &field, uint8_t op, void *value) {
    if (op == OP_READ)
        Put<float>(value, field);
    else if (op == OP_WRITE && std::isfinite(Get<float>(value)))
        field = Get<float>(value);
}
inline void VectorField(float *field, uint8_t op, void *value) {
    if (op == OP_READ)
        std::memcpy(value, field, 3 * sizeof(float));
    else if (op == OP_WRITE && Finite(static_cast<const float *>(value), 3))
        std::memcpy(field, value, 3 * sizeof(float));
}
// Room 0..highest and in use.
bool RoomInUse(int room);
// 1 a terrain cell below 65,536, 2 a room in use, 0 otherwise.
uint8_t ClassifyRoom(int room);
template <typename Fn> void *Slot(Fn fn) {
    return reinterpret_cast<void *>(fn);
}
} // namespace predef
