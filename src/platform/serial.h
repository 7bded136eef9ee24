// Serial ports over termios, in place of the system's COM devices: port n (1..4) is the n-th serial
// device of the system ("/dev/ttyS0" for port 1) unless another device was named for it.
#pragma once

// A line as the device reports it after set-up.
struct PlatSerialLine {
    int baud;             // bits per second; 0 for a rate not among the ports' rates
    int dataBits;         // 5..8
    bool parity;          // a parity bit is sent
    int stopBits;         // 1 or 2
    bool hardwareFlow;    // RTS/CTS
    bool softwareFlow;    // XON/XOFF either way
    bool outputProcessed; // the system may change bytes on the way out (newlines)
    bool inputChanged;    // the system may strip or check bytes on the way in
};

// The device file of a port into out; false for a number outside 1..4 or a name that does not fit.
bool plat_SerialDeviceName(int port, char *out, int size);
// Names another device for a port (a pseudo-terminal in tests); null goes back to the system's.
void plat_SerialSetDevice(int port, const char *path);

// Opens the device for reading and writing, exclusively, and sets it up: raw 8N1 at the baud rate,
// no flow control, DTR and RTS raised, both directions purged. The line as applied goes to *line.
// -1 when it cannot be opened or set up.
int plat_SerialOpen(const char *path, int baud, PlatSerialLine *line);
// Drops DTR, purges both directions and closes.
void plat_SerialClose(int handle);
// Writes one byte, waiting at most timeoutMs for the line to take it.
bool plat_SerialWriteByte(int handle, unsigned char byte, int timeoutMs);
