// The serial port and the motion device, with a pseudo-terminal standing in for the port: the test
// reads from the master side what the game wrote to the port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/controls/controls.h"
#include "core/ddio/serial.h"
#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "core/math/vecmat.h"
#include "platform/serial.h"

namespace {

// Ties port 1 to the far end of a fresh pseudo-terminal for each test. Port mapping, output state
// and game clock are global, so setup gives them known values before anything is opened.
class MotionDevice : public ::testing::Test {
  protected:
    // Holds -1 when there is nothing to close; a test that closes the descriptor itself must set
    // this again.
    int master = -1;

    void SetUp() override {
        mem_StartHeap();
        angle_InitTables();
        exit_Reset();
        serialout_Reset();
        // O_NONBLOCK lets Sent stop once the bytes run out; a blocking read would hang there.
        // O_NOCTTY keeps the terminal from becoming the test's controlling one. The other end can
        // be opened only after the unlock below.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        plat_SerialSetDevice(1, ptsname(master));
        GameClock = 10.0f;
    }
    void TearDown() override {
        serialout_Reset();
        exit_Reset();
        plat_SerialSetDevice(1, nullptr);
        if (master >= 0) close(master);
    }

    // Everything written to the port since the last call.
    std::vector<int> Sent() {
        std::vector<int> bytes;
        unsigned char buffer[256];
        ssize_t n;
        // An empty line makes read return -1, which ends the loop, so silence shows up as an empty
        // list.
        while ((n = read(master, buffer, sizeof buffer)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        return bytes;
    }

    static PlayerControls Steering(float heading, float pitch) {
        PlayerControls c{};
        c.heading = heading;
        c.pitch = pitch;
        return c;
    }
};

TEST_F(MotionDevice, PortNumbersOutsideOneToFourAndMissingDevicesFail) {
    for (int port : {0, 5, -1})
        EXPECT_EQ(serial_Open(port, 9600), nullptr) << port;
    plat_SerialSetDevice(2, "/nonexistent/tty");
    EXPECT_EQ(serial_Open(2, 9600), nullptr);
    plat_SerialSetDevice(2, nullptr);
    // A file that is no terminal cannot be a serial line.
    plat_SerialSetDevice(3, "/dev/null");
    EXPECT_EQ(serial_Open(3, 9600), nullptr);
    plat_SerialSetDevice(3, nullptr);
    EXPECT_FALSE(serialout_Open(5));
    EXPECT_FALSE(serialout_Open(0));
    EXPECT_FALSE(serialout_IsOpen());
    serial_Close(nullptr);
    EXPECT_FALSE(serial_WriteByte(nullptr, 1));
}

TEST_F(MotionDevice, PortIsRaw8N1AtTheBaudRateAndPassesEveryByteUnchanged) {
    SerialPort *port = serial_Open(1, 9600);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->port, 1);
    EXPECT_EQ(port->open, 1);
    // This refers into the port object, so it is read before serial_Close.
    const PlatSerialLine &line = port->line;
    EXPECT_EQ(line.baud, 9600);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_FALSE(line.parity);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_FALSE(line.hardwareFlow);
    EXPECT_FALSE(line.softwareFlow);
    EXPECT_FALSE(line.outputProcessed);
    EXPECT_FALSE(line.inputChanged);
    // Newline, carriage return, XON, XOFF and a high byte: a text-mode line would change some.
    for (int b : {0x0A, 0x0D, 0x11, 0x13, 0xFF, 0x00})
        EXPECT_TRUE(serial_WriteByte(port, uint8_t(b)));
    EXPECT_EQ(Sent(), (std::vector<int>{0x0A, 0x0D, 0x11, 0x13, 0xFF, 0x00}));
    serial_Close(port);
}

TEST_F(MotionDevice, SteeringBytesFromHeadingAndPitch) {
    ASSERT_TRUE(serialout_Open(1));
    // The expected bytes fit 128 + 127 * value with the fraction dropped: 0.75 gives 223.25, sent
    // as 223, and -0.75 gives 32.75, sent as 32. Full deflection therefore reaches 255 one way and
    // 1 the other.
    struct Case {
        float heading, pitch;
        int h, p;
    } cases[] = {{0, 0, 128, 128}, {1.0f, 0, 255, 128}, {-1.0f, 0.75f, 1, 223}, {0.5f, -0.75f, 191, 32}};
    for (const Case &c : cases) {
        // Without this step the rate limit would swallow the packets after the first.
        GameClock += 0.05f;
        PlayerControls controls = Steering(c.heading, c.pitch);
        serialout_SendControls(&controls);
        EXPECT_EQ(Sent(), (std::vector<int>{'P', c.h, c.p})) << c.heading << " " << c.pitch;
    }
    serialout_SendControls(nullptr);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MotionDevice, HitBytesFromTheDirectionsHeadingAndStrength) {
    ASSERT_TRUE(serialout_Open(1));
    // The first byte follows the forward part of the direction and the second the sideways part,
    // each scaled by 255 times the strength. Half strength from the side gives 127.5, sent as 127.
    // Only the low byte travels, so -255 (0xFF01) arrives as 0x01.
    struct Case {
        Vector3 direction;
        float strength;
        int x, y;
    } cases[] = {
        {{0, 0, 1}, 1.0f, 0xFF, 0},     // straight ahead
        {{0, 0, -1}, 1.0f, 0x01, 0x00}, // from behind: -255 in two's complement
        {{1, 0, 0}, 0.5f, 0x00, 127},   // a quarter turn
    };
    for (const Case &c : cases) {
        GameClock += 0.02f;
        serialout_SendHit(c.strength, &c.direction);
        EXPECT_EQ(Sent(), (std::vector<int>{'H', c.x, c.y}))
            << c.direction.x << "," << c.direction.z << " " << c.strength;
    }
}

TEST_F(MotionDevice, SteeringAndHitsAreRateLimitedOnTheGameClock) {
    ASSERT_TRUE(serialout_Open(1));
    PlayerControls controls = Steering(0, 0);
    Vector3 ahead{0, 0, 1};
    // Tries one packet at the given time and tells whether its three bytes came out. Sent also
    // empties the line, so every try starts from silence.
    auto steerAt = [&](float t) {
        GameClock = t;
        serialout_SendControls(&controls);
        return Sent().size() == 3;
    };
    auto hitAt = [&](float t) {
        GameClock = t;
        serialout_SendHit(1.0f, &ahead);
        return Sent().size() == 3;
    };
    EXPECT_TRUE(steerAt(1.0f));
    EXPECT_FALSE(steerAt(1.04f));
    // The wait runs from the last packet sent, at 1.0, and not from the refused try at 1.04;
    // counted from there, only 0.02 s would have passed.
    EXPECT_TRUE(steerAt(1.06f));
    // A new level sets the clock back: the next packet goes once 0.05 s of the new clock have passed.
    EXPECT_FALSE(steerAt(0.02f));
    // Only 0.04 s lie between this and the refused try at 0.02, so after a clock reset the wait
    // counts from zero.
    EXPECT_TRUE(steerAt(0.06f));

    EXPECT_TRUE(hitAt(2.0f));
    EXPECT_FALSE(hitAt(2.01f));
    EXPECT_TRUE(hitAt(2.02f));
    EXPECT_FALSE(hitAt(0.01f));
    EXPECT_TRUE(hitAt(0.02f));
}

TEST_F(MotionDevice, GameEventsAndUnknownPacketKinds) {
    ASSERT_TRUE(serialout_Open(1));
    serialout_SendGameState(1);
    EXPECT_EQ(Sent(), (std::vector<int>{'G', 'P'}));
    serialout_SendGameState(0);
    EXPECT_EQ(Sent(), (std::vector<int>{'G', 'D'}));
    // Game states other than 0 and 1, and packet kinds 3 and -1, write nothing, not even the
    // leading letter.
    serialout_SendGameState(2);
    serialout_SendPacket(3, 1, 2);
    serialout_SendPacket(-1, 1, 2);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MotionDevice, OpensOnceAndClosesAtExit) {
    ASSERT_TRUE(serialout_Open(1));
    EXPECT_TRUE(serialout_Open(1));
    EXPECT_TRUE(serialout_Open(5)); // already open: the number is not looked at
    exit_RunHandlers();
    EXPECT_FALSE(serialout_IsOpen());
    serialout_SendGameState(1);
    PlayerControls controls = Steering(0, 0);
    // A full second rules out the rate limit as the reason for the silence checked below.
    GameClock += 1;
    serialout_SendControls(&controls);
    EXPECT_TRUE(Sent().empty());
    // It can be opened again; the exit handler is not registered twice.
    ASSERT_TRUE(serialout_Open(1));
    serialout_SendGameState(0);
    EXPECT_EQ(Sent(), (std::vector<int>{'G', 'D'}));
}

TEST_F(MotionDevice, WithoutTheOutputOpenNothingIsSent) {
    PlayerControls controls = Steering(0, 0);
    Vector3 ahead{0, 0, 1};
    serialout_SendControls(&controls);
    serialout_SendHit(1, &ahead);
    serialout_SendGameState(1);
    serialout_SendPacket(0, 1, 2);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MotionDevice, AWriteToAVanishedLineFailsAtOnce) {
    SerialPort *port = serial_Open(1, 9600);
    ASSERT_NE(port, nullptr);
    // Closing the master side hangs up the line, so a write from the other side gets an error
    // instead of waiting. The descriptor is then marked as gone, or TearDown would close the same
    // number twice.
    close(master);
    master = -1;
    EXPECT_FALSE(serial_WriteByte(port, 'G'));
    serial_Close(port);
}

} // namespace
