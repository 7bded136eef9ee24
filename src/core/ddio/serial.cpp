/*
 * Opens serial ports as heap blocks and drives a motion device through one shared port, OutPort.
 * Until serialout_Open succeeds, the sending functions return without effect. Steering, hits and
 * game states are each reduced to one or two bytes and go through serialout_SendPacket, which puts
 * a letter for the kind in front and writes byte by byte. Steering and hits are limited
 * separately, each by its own last-sent time on GameClock.
 */
#include "core/ddio/serial.h"

#include <cmath>

#include "core/controls/controls.h"
#include "core/clock.h"
#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "core/math/vecmat.h"
#include "core/trace.h"
#include "platform/serial.h"

namespace {

constexpr int WRITE_TIMEOUT_MS = 10000;

bool OutOpen = false;
SerialPort *OutPort = nullptr;
bool ExitHandlerSet = false;
float LastSteeringTime = 0;
float LastHitTime = 0;

} // namespace

SerialPort *serial_Open(int port, int baud) {
    if (port < 1 || port > 4) return nullptr;
    char path[256];
    if (!plat_SerialDeviceName(port, path, sizeof path)) return nullptr;
    PlatSerialLine line{};
    int handle = plat_SerialOpen(path, baud, &line);
    if (handle < 0) return nullptr;
    auto *p = static_cast<SerialPort *>(mem_malloc(sizeof(SerialPort)));
    if (!p) {
        // The device is already open here, and with no block to hold its handle nobody could close
        // it later.
        plat_SerialClose(handle);
        return nullptr;
    }
    p->port = uint8_t(port);
    p->open = 1;
    p->handle = handle;
    p->line = line;
    return p;
}

void serial_Close(SerialPort *port) {
    if (!port) return;
    if (port->open) {
        plat_SerialClose(port->handle);
        port->open = 0;
    }
    port->handle = -1;
    mem_free(port);
}

bool serial_WriteByte(SerialPort *port, uint8_t byte) {
    if (!port || !port->open) return false;
    return plat_SerialWriteByte(port->handle, byte, WRITE_TIMEOUT_MS);
}

bool serialout_Open(int port) {
    // An open output is kept even when a different port number is asked for; call serialout_Close
    // first to change ports.
    if (OutOpen) return true;
    OutPort = serial_Open(port, 9600);
    if (!OutPort) return false;
    OutOpen = true;
    // The flag outlives serialout_Close, so closing and opening again does not register the
    // handler twice.
    if (!ExitHandlerSet) {
        exit_Register(serialout_Close);
        ExitHandlerSet = true;
    }
    return true;
}

void serialout_Close() {
    if (!OutOpen) return;
    serial_Close(OutPort);
    OutPort = nullptr;
    OutOpen = false;
}

bool serialout_IsOpen() {
    return OutOpen;
}

void serialout_SendPacket(int kind, uint8_t a, uint8_t b) {
    if (!OutOpen) return;
    uint8_t bytes[3];
    int count;
    switch (kind) {
    case SERIALOUT_STEERING:
        bytes[0] = 'P', bytes[1] = a, bytes[2] = b, count = 3;
        break;
    case SERIALOUT_HIT:
        bytes[0] = 'H', bytes[1] = a, bytes[2] = b, count = 3;
        break;
    case SERIALOUT_GAME_EVENT:
        bytes[0] = 'G', bytes[1] = a, count = 2;
        break;
    default:
        return;
    }
    for (int i = 0; i < count; i++)
        if (!serial_WriteByte(OutPort, bytes[i])) return;
}

void serialout_SendControls(const PlayerControls *controls) {
    trace_Record("serialout_SendControls");
    if (!OutOpen || !controls) return;
    // A new level starts the clock again.
    if (LastSteeringTime > GameClock) LastSteeringTime = 0;
    if (LastSteeringTime + 0.05f > GameClock) return;
    LastSteeringTime = GameClock;
    // Maps -1..1 to 1..255 with 128 as the centre: -1 gives 1, 0 gives 128 and 0.5 gives 191. The
    // input must stay in that range to fit a byte.
    auto heading = uint8_t(int(controls->heading * 127.0f + 128.0f));
    auto pitch = uint8_t(int(controls->pitch * 127.0f + 128.0f));
    serialout_SendPacket(SERIALOUT_STEERING, heading, pitch);
}

void serialout_SendHit(float strength, const Vector3 *direction) {
    if (!OutOpen || !direction) return;
    // A last time ahead of the clock means the clock was set back; keeping it would block hits
    // until the clock caught up.
    if (LastHitTime > GameClock) LastHitTime = 0;
    if (LastHitTime + 0.016666668f > GameClock) return;
    LastHitTime = GameClock;
    // The direction is turned into angles and only the heading is used, so its vertical part does
    // not reach the device. With strength 0.5 and heading 0 the cosine is 1 and the bytes are 127
    // and 0. A negative product is sent as its low byte, so -127 goes out as 129.
    Matrix3 m;
    mat_FromVectors(&m, direction, nullptr, nullptr);
    AngleSet angles;
    mat_ToAngles(&angles, &m);
    float sine, cosine;
    angle_SinCos(angles.h, &sine, &cosine);
    auto x = uint8_t(int(cosine * strength * 255.0f) & 0xFF);
    auto y = uint8_t(int(sine * strength * 255.0f) & 0xFF);
    serialout_SendPacket(SERIALOUT_HIT, x, y);
}

void serialout_SendGameState(int state) {
    trace_Record("serialout_SendGameState");
    if (state == 1)
        serialout_SendPacket(SERIALOUT_GAME_EVENT, 'P', 0);
    else if (state == 0)
        serialout_SendPacket(SERIALOUT_GAME_EVENT, 'D', 0);
}

void serialout_Reset() {
    // Closing comes first because it depends on OutOpen and OutPort. With the flag cleared, the
    // next opening registers the exit handler again.
    serialout_Close();
    ExitHandlerSet = false;
    LastSteeringTime = 0;
    LastHitTime = 0;
}
