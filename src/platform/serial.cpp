/*
 * Turns a port number into a device path, opens that path as a raw terminal line, and uses the
 * file descriptor as the handle for writing and closing. The table of named devices is the only
 * state kept here between calls; the line settings live in the device. After set-up they are read
 * back and translated from termios, so the caller sees what was applied and not what was
 * requested.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

char DeviceOverride[4][256];

speed_t SpeedOf(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        // B0 marks an unsupported rate, which plat_SerialOpen refuses before it touches the
        // device.
        return B0;
    }
}

PlatSerialLine LineOf(const termios &t) {
    PlatSerialLine line{};
    const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (int rate : rates)
        if (SpeedOf(rate) == cfgetospeed(&t)) line.baud = rate;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    line.parity = (t.c_cflag & PARENB) != 0;
    line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    line.hardwareFlow = (t.c_cflag & CRTSCTS) != 0;
    line.softwareFlow = (t.c_iflag & (IXON | IXOFF)) != 0;
    line.outputProcessed = (t.c_oflag & OPOST) != 0;
    line.inputChanged = (t.c_iflag & (ISTRIP | INPCK | INLCR | IGNCR | ICRNL)) != 0;
    return line;
}

void SetModemLine(int fd, int line, bool on) {
    // A pseudo-terminal has no modem lines; the ioctl fails there and that is harmless.
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

bool plat_SerialDeviceName(int port, char *out, int size) {
    if (port < 1 || port > 4 || !out || size <= 0) return false;
    // Port 3 gives "/dev/ttyS2". snprintf returns the full length wanted, so a result of size or
    // more means the name was cut.
    int n = DeviceOverride[port - 1][0] ? std::snprintf(out, size, "%s", DeviceOverride[port - 1])
                                        : std::snprintf(out, size, "/dev/ttyS%d", port - 1);
    return n >= 0 && n < size;
}

void plat_SerialSetDevice(int port, const char *path) {
    if (port < 1 || port > 4) return;
    std::snprintf(DeviceOverride[port - 1], sizeof DeviceOverride[0], "%s", path ? path : "");
}

int plat_SerialOpen(const char *path, int baud, PlatSerialLine *line) {
    speed_t speed = SpeedOf(baud);
    if (!path || speed == B0) return -1;
    // Non-blocking so that a missing carrier cannot hold the open; writes wait through poll instead.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t;
    // Only a terminal accepts termios settings; TIOCEXCL then makes further opens by unprivileged
    // processes fail.
    if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &t) != 0) {
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    // Binary: no translation of any byte in either direction, no parity check, no null stripping.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CSIZE is a field of several bits, so it must be cleared before CS8 is set. CLOCAL ignores
    // the modem's carrier line and CREAD turns the receiver on.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    // Reads return at once with what is there.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        close(fd);
        return -1;
    }
    SetModemLine(fd, TIOCM_RTS, true);
    SetModemLine(fd, TIOCM_DTR, true);
    termios applied;
    // tcsetattr reports success if any one of the changes took effect, hence the second read. If
    // that read fails, *line is left as it was and the handle is still returned.
    if (line && tcgetattr(fd, &applied) == 0) *line = LineOf(applied);
    return fd;
}

void plat_SerialClose(int handle) {
    if (handle < 0) return;
    SetModemLine(handle, TIOCM_DTR, false);
    tcflush(handle, TCIOFLUSH);
    close(handle);
}

bool plat_SerialWriteByte(int handle, unsigned char byte, int timeoutMs) {
    if (handle < 0) return false;
    // Writes first and polls only when the line takes nothing, so a ready line costs no wait.
    // After POLLOUT the write is tried again; a timeout, where poll returns 0, or a hung-up line
    // ends in false.
    for (;;) {
        ssize_t n = write(handle, &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{handle, POLLOUT, 0};
        int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
}
