// Serial ports and the motion device on one of them: a seat or platform that is sent the player's
// steering, the direction and strength of hits and two game events as short packets of bytes.
#pragma once

#include <cstdint>

#include "platform/serial.h"

struct PlayerControls;
struct Vector3;

// One open port, one heap block each.
struct SerialPort {
    uint8_t port; // 1..4
    uint8_t open;
    int handle;
    PlatSerialLine line; // as applied at opening
};

// "COM1" to "COM4" are the system's serial devices (platform/serial.h). None for a number outside
// 1..4 or a port that cannot be opened and set up.
SerialPort *serial_Open(int port, int baud);
// Closes the port when open and frees the block; none does nothing.
void serial_Close(SerialPort *port);
// False when the port is not open or the write failed.
bool serial_WriteByte(SerialPort *port, uint8_t byte);

enum : int { SERIALOUT_STEERING = 0, SERIALOUT_HIT = 1, SERIALOUT_GAME_EVENT = 2 };

// The motion-device output. True at once when already open; the first opening registers
// serialout_Close as an exit handler.
bool serialout_Open(int port);
void serialout_Close();
bool serialout_IsOpen();
// kind 0 steering, 1 hit, 2 game event (a only); other kinds send nothing. Stops at the first byte
// that cannot be written.
void serialout_SendPacket(int kind, uint8_t a, uint8_t b);
// The steering packet from the frame's heading and pitch, at most 20 times per second of game time.
void serialout_SendControls(const PlayerControls *controls);
// The hit packet, at most 60 times per second of game time.
void serialout_SendHit(float strength, const Vector3 *direction);
// 1 the level ended, 0 the local player dies; other states send nothing.
void serialout_SendGameState(int state);
// Closes the port and forgets the exit handler and the times (tests).
void serialout_Reset();
