#include "net/positions.h"

#include "core/trace.h"
#include "net/multi.h"

namespace {
constexpr uint8_t MP_PLAYER_POSITION = 5, MP_PLAYER_FIRE = 11, MP_GUIDED_WEAPON_POSITION = 37;

void Empty(uint8_t type, uint8_t *buffer, int &count) {
    if (count + MULTI_HEADER_SIZE > MULTI_SEND_BUFFER) return;
    int lengthAt = multi_StartMessage(type, buffer, count);
    multi_EndMessage(MULTI_HEADER_SIZE, buffer, lengthAt);
}
} // namespace

void multi_BuildPlayerPosition(int, uint8_t *buffer, int &count) {
    trace_Record("multi_BuildPlayerPosition");
    Empty(MP_PLAYER_POSITION, buffer, count);
}
void multi_BuildPlayerFire(int, uint8_t *buffer, int &count) {
    trace_Record("multi_BuildPlayerFire");
    Empty(MP_PLAYER_FIRE, buffer, count);
}
void multi_BuildGuidedWeaponPosition(int, uint8_t *buffer, int &count) {
    trace_Record("multi_BuildGuidedWeaponPosition");
    Empty(MP_GUIDED_WEAPON_POSITION, buffer, count);
}
