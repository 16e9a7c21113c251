// The Linux library's GPIO and SPI families, and its I2C transfers, against
// the stand-ins of devnode_standin.cpp, which answer /dev/gpiochipN,
// /dev/spidevB.C and /dev/i2c-0 at the system call boundary (the program runs
// in the stand-in's own view of /dev).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tolvice.h"

extern "C" {
int devnode_standin_spi_settings(const char *node, uint8_t *mode, uint32_t *speedHz);
const char *devnode_standin_gpio_consumer(unsigned chip, unsigned offset);
void devnode_standin_gpio_drive(unsigned chip, unsigned offset, int level);
}

namespace {

constexpr uint32_t kNoDevice = 65538, kBadValue = 65539, kNoBuffer = 65540, kKernelError = 65547;
// A direction has just these two values; the tests expect 2 to be refused with kBadValue.
constexpr uint8_t kOutput = 0, kInput = 1;

// Each test starts with the library initialised without a board description; one that needs a
// description calls initialize again with it. The level and direction helpers fold status and
// value into one int, so a single comparison checks both.
class StandIn : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(initialize(""), 0u); }
    void TearDown() override { TolviLibUnInitialize(0); }

    // Initialises again with `board` as the board description ("" for none).
    static uint32_t initialize(const std::string &board) {
        // A second initialise within a test has to start from a library that is shut down. The
        // status is ignored because SetUp comes here with nothing initialised yet.
        TolviLibUnInitialize(0);
        std::string path = testing::TempDir() + "standin-board.json";
        if (!board.empty()) {
            // The unnamed stream is destroyed at the end of the statement, which writes out and
            // closes the file before the library is pointed at it.
            std::ofstream(path) << board;
            setenv("TOLVI_LINUX_BOARD", path.c_str(), 1);
        }
        uint32_t handle;
        uint32_t status = TolviLibInitialize(0, 0, &handle, 0, 0);
        // Cleared whatever the status, so that a later initialize("") in the same process does not
        // pick up this board.
        unsetenv("TOLVI_LINUX_BOARD");
        return status;
    }

    // Gives the level, or the status negated: a pin that does not exist gives -65538. The starting
    // 9 is no valid level, so a call that reports success without storing anything shows up as 9.
    static int level(int32_t pin) {
        uint8_t value = 9;
        uint32_t status = TolviGpioGetLevel(0, pin, &value);
        return status ? -static_cast<int>(status) : value;
    }

    static int direction(int32_t pin) {
        uint8_t value = 9;
        uint32_t status = TolviGpioGetDirection(0, pin, &value);
        return status ? -static_cast<int>(status) : value;
    }

    // Runs one transfer, checks its status against `expected` and gives back the read buffer,
    // zero-filled beforehand. An empty `write` is passed as a null pointer. The check is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    static std::vector<uint8_t> spi(uint8_t bus, uint16_t device, uint32_t command,
                                    uint8_t commandSize, std::vector<uint8_t> write,
                                    uint32_t length, uint32_t expected = 0) {
        std::vector<uint8_t> read(length, 0);
        EXPECT_EQ(TolviSpiXfer(0, bus, device, command, commandSize, length,
                               write.empty() ? nullptr : write.data(), read.data()),
                  expected);
        return read;
    }
};

// Pins are numbered chip after chip: gpiochip0's four lines, then gpiochip1's
// three, whose line 1 the kernel holds as "reset".
TEST_F(StandIn, GpioLinesOfEveryChipAndTheKernelsOwn) {
    uint32_t count = 0;
    ASSERT_EQ(TolviGpioGetCount(0, &count), 0u);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(direction(0), kOutput);
    EXPECT_EQ(direction(2), kInput);
    EXPECT_EQ(direction(4), kInput);
    EXPECT_EQ(direction(5), kOutput) << "read from the line info, not taken";
    EXPECT_EQ(direction(7), -static_cast<int>(kNoDevice));
    EXPECT_EQ(direction(-1), -static_cast<int>(kNoDevice));

    uint8_t isInput = 9, isOutput = 9;
    ASSERT_EQ(TolviGpioGetDirectionCaps(0, 0, &isInput, &isOutput), 0u);
    // A sum of 2 stands for both flags being 1, and 0 for neither; flags left untouched would add
    // up to 18.
    EXPECT_EQ(isInput + isOutput, 2);
    ASSERT_EQ(TolviGpioGetDirectionCaps(0, 5, &isInput, &isOutput), 0u);
    EXPECT_EQ(isInput + isOutput, 0) << "a line the kernel holds is neither for us";

    testing::internal::CaptureStderr();
    EXPECT_EQ(level(5), -static_cast<int>(kKernelError));
    EXPECT_EQ(TolviGpioSetLevel(0, 5, 0), kKernelError);
    EXPECT_EQ(TolviGpioSetDirection(0, 5, kInput), kKernelError);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/dev/gpiochip1 line 1 is used by \"reset\"; it is not taken"),
              std::string::npos)
        << said;
    // The refused calls have not displaced the kernel's own holder.
    EXPECT_STREQ(devnode_standin_gpio_consumer(1, 1), "reset");
}

TEST_F(StandIn, GpioDirectionAndLevelRoundTrip) {
    // LED0, an output driving 0.
    EXPECT_EQ(level(0), 0);
    // Reading the level is enough to make the library the line's consumer, unlike reading the
    // direction of pin 5 above.
    EXPECT_STREQ(devnode_standin_gpio_consumer(0, 0), "tolvice") << "requested once, kept";
    ASSERT_EQ(TolviGpioSetLevel(0, 0, 1), 0u);
    EXPECT_EQ(level(0), 1);
    ASSERT_EQ(TolviGpioSetLevel(0, 0, 0), 0u);
    EXPECT_EQ(level(0), 0);

    // As an input it reads what the outside world drives, live.
    ASSERT_EQ(TolviGpioSetDirection(0, 0, kInput), 0u);
    EXPECT_EQ(direction(0), kInput);
    devnode_standin_gpio_drive(0, 0, 1);
    EXPECT_EQ(level(0), 1);
    devnode_standin_gpio_drive(0, 0, 0);
    EXPECT_EQ(level(0), 0);

    // A level set meanwhile waits in the latch and is driven once it is an output.
    devnode_standin_gpio_drive(0, 0, 1);
    // The outside drives 1 and the latch is set to 0, so the level read tells which of the two
    // counts: 1 while the line is an input, 0 once it is an output.
    ASSERT_EQ(TolviGpioSetLevel(0, 0, 0), 0u);
    EXPECT_EQ(level(0), 1);
    ASSERT_EQ(TolviGpioSetDirection(0, 0, kOutput), 0u);
    EXPECT_EQ(direction(0), kOutput);
    EXPECT_EQ(level(0), 0);

    // BTN0 reads 1; made an output it goes on at 1 rather than jump to 0.
    EXPECT_EQ(level(2), 1);
    ASSERT_EQ(TolviGpioSetDirection(0, 2, kOutput), 0u);
    // Driving 0 from outside shows that the 1 read next comes from the line's own output and not
    // from the button.
    devnode_standin_gpio_drive(0, 2, 0);
    EXPECT_EQ(level(2), 1);

    // Pin 0 exists, so only the value 2 can be the reason for these two refusals.
    EXPECT_EQ(TolviGpioSetDirection(0, 0, 2), kBadValue);
    EXPECT_EQ(TolviGpioSetLevel(0, 0, 2), kBadValue);
    EXPECT_EQ(TolviGpioSetLevel(0, 7, 0), kNoDevice);
}

TEST_F(StandIn, GpioLinesAreReleasedAtUnInitialize) {
    ASSERT_EQ(TolviGpioSetLevel(0, 1, 0), 0u);
    ASSERT_GE(level(6), 0);
    EXPECT_STREQ(devnode_standin_gpio_consumer(0, 1), "tolvice");
    EXPECT_STREQ(devnode_standin_gpio_consumer(1, 2), "tolvice");
    EXPECT_STREQ(devnode_standin_gpio_consumer(0, 3), "") << "only lines a call needed";
    ASSERT_EQ(TolviLibUnInitialize(0), 0u);
    EXPECT_STREQ(devnode_standin_gpio_consumer(0, 1), "");
    EXPECT_STREQ(devnode_standin_gpio_consumer(1, 2), "");
    EXPECT_STREQ(devnode_standin_gpio_consumer(1, 1), "reset");
}

TEST_F(StandIn, BoardDescriptionOrdersThePins) {
    // An entry is a bare id or an object with an id and a name. The list replaces the chip after
    // chip numbering: seven lines become three pins, and the absent gpiochip9/0 still counts and
    // keeps its number.
    ASSERT_EQ(initialize(R"({"gpioPins": ["gpiochip1/2", {"id": "gpiochip0/3", "name": "BTN1"},
                                          "gpiochip9/0"]})"),
              0u);
    uint32_t count = 0;
    ASSERT_EQ(TolviGpioGetCount(0, &count), 0u);
    EXPECT_EQ(count, 3u);
    devnode_standin_gpio_drive(1, 2, 1);
    EXPECT_EQ(level(0), 1) << "pin 0 is gpiochip1's line 2";
    devnode_standin_gpio_drive(1, 2, 0);
    EXPECT_EQ(level(0), 0);
    EXPECT_EQ(level(2), -static_cast<int>(kNoDevice)) << "listed, not on the board";
}

TEST_F(StandIn, SpiFlashIdentificationAndRead) {
    uint8_t buses = 0;
    ASSERT_EQ(TolviGetSpiBusCount(0, &buses), 0u);
    EXPECT_EQ(buses, 2);
    // The two buses answer with different identifications, so a mix-up of buses would show.
    EXPECT_EQ(spi(0, 0, 0x9F, 1, {}, 3), (std::vector<uint8_t>{0xEF, 0x40, 0x18}));
    EXPECT_EQ(spi(1, 0, 0x9F, 1, {}, 3), (std::vector<uint8_t>{0xC2, 0x20, 0x16}));
    // The same command as write data: the first byte read is shifted during it.
    EXPECT_EQ(spi(0, 0, 0, 0, {0x9F, 0, 0, 0}, 4), (std::vector<uint8_t>{0xFF, 0xEF, 0x40, 0x18}));
    // Read data from 0x000100: a 4-byte command, most significant byte first.
    std::vector<uint8_t> expected;
    for (uint32_t a = 0x100; a < 0x106; a++) expected.push_back(static_cast<uint8_t>(a * 7 + 1));
    EXPECT_EQ(spi(0, 0, 0x03000100, 4, {}, 6), expected);
    EXPECT_EQ(TolviSpiXfer(0, 0, 0, 0x9F, 1, 3, nullptr, nullptr), 0u) << "no read buffer";

    spi(0, 1, 0x9F, 1, {}, 3, kNoDevice);  // no spidev0.1
    spi(2, 0, 0x9F, 1, {}, 3, kNoDevice);
    // The command travels in a 32-bit value, so it has no fifth byte to send.
    spi(0, 0, 0x9F, 5, {}, 3, kBadValue);
    // With its one command byte this length would wrap round to 0 in 32 bits; it has to be
    // refused, not taken for a short transfer.
    EXPECT_EQ(TolviSpiXfer(0, 0, 0, 0x9F, 1, 0xFFFFFFFF, nullptr, nullptr), kBadValue);
    testing::internal::CaptureStderr();
    // The limit applies to command and data together: 4 + 5000 gives the 5004 in the message.
    spi(0, 0, 0x03000000, 4, {}, 5000, kKernelError);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/dev/spidev0.0: 5004 bytes are more than spidev takes at once"),
              std::string::npos)
        << said;
}

TEST_F(StandIn, SpiModeAndSpeedFromTheBoardDescription) {
    ASSERT_EQ(initialize(R"({"spiBuses": [{"id": "spi1", "mode": 3, "speedHz": 1000000},
                                          {"id": "spi0", "name": "boot flash", "mode": 1}]})"),
              0u);
    // The order of the list decides the bus number: spi1 is listed first, so bus 0 now answers as
    // bus 1 did without a description.
    EXPECT_EQ(spi(0, 0, 0x9F, 1, {}, 3), (std::vector<uint8_t>{0xC2, 0x20, 0x16}));
    uint8_t mode = 9;
    uint32_t speed = 0;
    ASSERT_EQ(devnode_standin_spi_settings("/dev/spidev1.0", &mode, &speed), 0);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(speed, 1000000u);
    // A flash clocked in mode 1 answers noise: the mode reached the device.
    EXPECT_EQ(spi(1, 0, 0x9F, 1, {}, 3), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A}));

    testing::internal::CaptureStderr();
    // A bad entry fails the whole initialise with status 1, and the message locates it by key and
    // index.
    EXPECT_EQ(initialize(R"({"spiBuses": [{"id": "spi0", "mode": 4}]})"), 1u);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("spiBuses[0].mode: expected an integer from 0 to 3"), std::string::npos)
        << said;
}

// I2C_RDWR against the EEPROM at 0xA0 (7-bit 0x50): the memory address goes
// ahead of the data, and a read without one goes on where the last ended.
TEST_F(StandIn, I2cMemoryAddressedWriteAndRead) {
    uint8_t buses = 0;
    ASSERT_EQ(TolviGetI2cBusCount(0, &buses), 0u);
    ASSERT_EQ(buses, 1);
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(TolviI2cWrite(0, 0, 0xA0, 0x10, hello, sizeof hello), 0u);

    uint8_t read[8] = {};
    uint32_t length = 5;
    ASSERT_EQ(TolviI2cRead(0, 0, 0xA1, 0x10, 1, read, &length), 0u) << "read/write bit ignored";
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(read, read + 5), "hello");
    length = 2;
    // With an address size of 0 the 0x00 is not sent. The last read began at 0x10 and took five
    // bytes, so this one starts at 0x15.
    ASSERT_EQ(TolviI2cRead(0, 0, 0xA0, 0x00, 0, read, &length), 0u);
    EXPECT_EQ(read[0], 0xFF) << "0x15 onwards is erased";

    const uint8_t at[] = {0x11};
    length = 3;
    // Here the caller sends the memory address as plain write data: 0x11 is the second letter of
    // "hello".
    ASSERT_EQ(TolviI2cXfer(0, 0, 0xA0, at, 1, read, &length), 0u);
    EXPECT_EQ(std::string(read, read + 3), "ell");

    EXPECT_EQ(TolviI2cWrite(0, 0, 0xA2, 0x10, hello, sizeof hello), kNoDevice) << "no acknowledge";
    EXPECT_EQ(TolviI2cWrite(0, 1, 0xA0, 0x10, hello, sizeof hello), kNoDevice) << "no bus 1";
    EXPECT_EQ(TolviI2cWrite(0, 0, 0xA0, 0x10, nullptr, 4), kNoBuffer);
    std::vector<uint8_t> big(8192);
    EXPECT_EQ(TolviI2cWrite(0, 0, 0xA0, 0x00, big.data(), 8192), kBadValue)
        << "8193 bytes with the memory address: more than i2c-dev takes in one message";
    length = 8192;
    // A read of 8192 bytes passes where the write did not, because the memory address goes out in
    // a message of its own.
    EXPECT_EQ(TolviI2cRead(0, 0, 0xA0, 0x00, 1, big.data(), &length), 0u);
    // 65539 bytes and the memory address make 65540, which cut to 16 bits would be a
    // harmless-looking 4.
    std::vector<uint8_t> huge(65539);
    EXPECT_EQ(TolviI2cWrite(0, 0, 0xA0, 0x00, huge.data(), 65539), kBadValue)
        << "65540 bytes: refused, not cut to the kernel's 16 bits";

    length = 0;  // nothing to read: the device is still asked to answer
    EXPECT_EQ(TolviI2cRead(0, 0, 0xA0, 0x00, 0, read, &length), 0u);
    EXPECT_EQ(TolviI2cRead(0, 0, 0xA2, 0x00, 0, read, &length), kNoDevice);
}

}  // namespace
