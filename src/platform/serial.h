// Serial ports over termios, in place of the system's COM devices: port n (1..4) is the n-th serial
// device of the system ("/dev/ttyS0" for port 1) unless another device was named for it.
#pragma once

#include <termios.h>

// The device file of a port into out; false for a number outside 1..4 or a name that does not fit.
bool plat_SerialDeviceName(int port, char *out, int size);
// Names another device for a port (a pseudo-terminal in tests); null goes back to the system's.
void plat_SerialSetDevice(int port, const char *path);

// Opens the device for reading and writing, exclusively, and sets it up: raw 8N1 at the baud rate,
// no flow control, DTR and RTS raised, both directions purged. The settings as applied go to
// *settings. -1 when it cannot be opened or set up.
int plat_SerialOpen(const char *path, int baud, termios *settings);
// Drops DTR, purges both directions and closes.
void plat_SerialClose(int handle);
// Writes one byte, waiting at most timeoutMs for the line to take it.
bool plat_SerialWriteByte(int handle, unsigned char byte, int timeoutMs);
