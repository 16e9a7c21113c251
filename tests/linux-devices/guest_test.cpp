// The Linux library against real kernel drivers, run inside the QEMU guest
// that guest.py boots: i2c-stub chips at TOLVI_STUB_ADDRESSES on /dev/i2c-0
// and softdog as /dev/watchdog. The guest has no GPIO chip and no spidev.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tolvice.h"

namespace {

constexpr uint32_t kNoDevice = 65538, kBadValue = 65539, kNoBuffer = 65540, kAccessDenied = 65546,
                   kKernelError = 65547;

// The stub chips' addresses in the 8-bit form of the call catalogue.
std::set<int> stubAddresses() {
    std::set<int> addresses;
    const char *text = std::getenv("TOLVI_STUB_ADDRESSES");
    std::stringstream list(text ? text : "");
    std::string item;
    while (std::getline(list, item, ',')) addresses.insert(std::stoi(item, nullptr, 16) << 1);
    return addresses;
}

int driverAddress() {
    const char *text = std::getenv("TOLVI_DRIVER_ADDRESS");
    return text ? std::stoi(text, nullptr, 16) << 1 : -1;
}

// The stub chips that no kernel driver holds.
std::set<int> freeStubs() {
    std::set<int> addresses = stubAddresses();
    addresses.erase(driverAddress());
    return addresses;
}

std::string attribute(const std::string &name) {
    std::ifstream file("/sys/class/watchdog/watchdog0/" + name);
    std::string value;
    file >> value;
    return value;
}

class Guest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(stubAddresses().empty()) << "run by guest.py";
        uint32_t handle = 0;
        ASSERT_EQ(TolviLibInitialize(0, 0, &handle, 0, 0), 0u);
    }
    void TearDown() override { TolviLibUnInitialize(0); }

    int firstStub() { return *freeStubs().begin(); }
};

TEST_F(Guest, I2cProbeFindsExactlyTheStubChips) {
    uint8_t count = 0;
    ASSERT_EQ(TolviGetI2cBusCount(0, &count), 0u);
    ASSERT_EQ(count, 1);
    std::set<int> found;
    for (int address = 0; address < 256; address += 2)
        if (TolviI2cProbe(0, 0, static_cast<uint8_t>(address), 0, 0) == 0) found.insert(address);
    EXPECT_EQ(found, stubAddresses()) << "a chip a kernel driver holds is there too";

    int stub = firstStub();
    EXPECT_EQ(TolviI2cProbe(0, 0, static_cast<uint8_t>(stub | 1), 0, 0), 0u) << "read/write bit";
    EXPECT_EQ(TolviI2cProbe(0, 0, static_cast<uint8_t>(stub), 0x10, 1), 0u);
    EXPECT_EQ(TolviI2cProbe(0, 0, 0x22, 0x10, 1), kNoDevice);
    EXPECT_EQ(TolviI2cProbe(0, 1, static_cast<uint8_t>(stub), 0, 0), kNoDevice) << "no bus 1";
}

// i2c-stub answers SMBus transactions only: I2C transfers are refused with
// the node named, and refused alike whatever their shape.
TEST_F(Guest, I2cTransfersTheAdapterCannotDoAreRefused) {
    uint8_t stub = static_cast<uint8_t>(firstStub());
    uint8_t data[4] = {1, 2, 3, 4};
    uint32_t length = sizeof data;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TolviI2cWrite(0, 0, stub, 0x00, data, sizeof data), kBadValue);
    EXPECT_EQ(TolviI2cRead(0, 0, stub, 0x00, 1, data, &length), kBadValue);
    EXPECT_EQ(TolviI2cXfer(0, 0, stub, data, 1, data, &length), kBadValue);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/dev/i2c-0: the adapter does SMBus transactions only"), std::string::npos)
        << said;
    EXPECT_EQ(TolviI2cWrite(0, 0, stub, 0x00, nullptr, 4), kNoBuffer);
}

TEST_F(Guest, SmbusTransactionsReadBackWhatWasWritten) {
    uint8_t count = 0;
    ASSERT_EQ(TolviGetSmbusCount(0, &count), 0u);
    ASSERT_EQ(count, 1);
    for (int stub : freeStubs()) {
        uint8_t address = static_cast<uint8_t>(stub), byte = 0;
        uint16_t word = 0;
        ASSERT_EQ(TolviSmbusWriteWord(0, 0, address, 0x10, 0xBEEF), 0u);
        ASSERT_EQ(TolviSmbusReadWord(0, 0, address, 0x10, &word), 0u);
        EXPECT_EQ(word, 0xBEEF);
        ASSERT_EQ(TolviSmbusReadByte(0, 0, address, 0x10, &byte), 0u);
        EXPECT_EQ(byte, 0xEF) << "a word's low byte is its register's byte";

        ASSERT_EQ(TolviSmbusWriteByte(0, 0, address, 0x20, static_cast<uint8_t>(stub)), 0u);
        ASSERT_EQ(TolviSmbusReadByte(0, 0, address, 0x20, &byte), 0u);
        EXPECT_EQ(byte, stub) << "each chip has registers of its own";

        ASSERT_EQ(TolviSmbusSendByte(0, 0, address, 0x20), 0u);
        ASSERT_EQ(TolviSmbusReceiveByte(0, 0, address, &byte), 0u);
        EXPECT_EQ(byte, stub);
        EXPECT_EQ(TolviSmbusQuickCommand(0, 0, address, 0), 0u);
        EXPECT_EQ(TolviSmbusQuickCommand(0, 0, address, 2), kBadValue);
    }
    uint8_t byte = 0;
    EXPECT_EQ(TolviSmbusReadByte(0, 0, 0x22, 0x10, &byte), kNoDevice) << "no chip at 0x11";
    EXPECT_EQ(TolviSmbusQuickCommand(0, 0, 0x22, 0), kNoDevice);
    EXPECT_EQ(TolviSmbusReadByte(0, 1, static_cast<uint8_t>(firstStub()), 0, &byte), kNoDevice);
}

TEST_F(Guest, SmbusBlocksHoldUpTo32Bytes) {
    uint8_t stub = static_cast<uint8_t>(firstStub());
    std::vector<uint8_t> block(33);
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<uint8_t>(0xC0 + i);
    ASSERT_EQ(TolviSmbusWriteBlock(0, 0, stub, 0x40, block.data(), 32), 0u);

    std::vector<uint8_t> read(64, 0);
    uint8_t length = 33;  // more than a block: the chip sends what it has
    ASSERT_EQ(TolviSmbusReadBlock(0, 0, stub, 0x40, read.data(), &length), 0u);
    ASSERT_EQ(length, 32);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 32, read.begin()));
    EXPECT_EQ(read[32], 0) << "nothing past the block is written";

    EXPECT_EQ(TolviSmbusWriteBlock(0, 0, stub, 0x40, block.data(), 33), kBadValue);
    length = 5;  // fewer than the chip has
    std::fill(read.begin(), read.end(), 0);
    ASSERT_EQ(TolviSmbusReadBlock(0, 0, stub, 0x40, read.data(), &length), 0u);
    EXPECT_EQ(length, 5);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 5, read.begin()));
    EXPECT_EQ(read[5], 0);

    length = 4;
    EXPECT_EQ(TolviSmbusReadBlock(0, 0, stub, 0x40, nullptr, &length), kNoBuffer);
    EXPECT_EQ(TolviSmbusWriteBlock(0, 0, stub, 0x40, nullptr, 4), kNoBuffer);
}

// The chip that at24 holds is found, and left alone.
TEST_F(Guest, I2cAddressHeldByAKernelDriverIsNotTaken) {
    uint8_t held = static_cast<uint8_t>(driverAddress()), byte;
    ASSERT_NE(driverAddress(), -1);
    EXPECT_EQ(TolviI2cProbe(0, 0, held, 0, 0), 0u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TolviSmbusReadByte(0, 0, held, 0, &byte), kKernelError);
    EXPECT_EQ(TolviSmbusWriteByte(0, 0, held, 0, 0x12), kKernelError);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/dev/i2c-0: address 0xae (7-bit 0x57) is in use by a kernel driver"),
              std::string::npos)
        << said;
}

// A board description orders and names the adapters; one it lists that is
// not there answers "no such device".
TEST_F(Guest, BoardDescriptionListsTheControllers) {
    TolviLibUnInitialize(0);
    const char *path = "/tmp/board.json";
    std::ofstream(path) << R"({"smbusControllers": ["i2c-7", {"id": "i2c-0", "name": "stub"}],
                              "i2cBuses": []})";
    setenv("TOLVI_LINUX_BOARD", path, 1);
    uint32_t handle;
    uint32_t status = TolviLibInitialize(0, 0, &handle, 0, 0);
    unsetenv("TOLVI_LINUX_BOARD");
    ASSERT_EQ(status, 0u);
    uint8_t count = 0, byte;
    ASSERT_EQ(TolviGetSmbusCount(0, &count), 0u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(TolviSmbusReadByte(0, 0, static_cast<uint8_t>(firstStub()), 0x10, &byte), kNoDevice);
    EXPECT_EQ(TolviSmbusReadByte(0, 1, static_cast<uint8_t>(firstStub()), 0x10, &byte), 0u);
    ASSERT_EQ(TolviGetI2cBusCount(0, &count), 0u);
    EXPECT_EQ(count, 0);
}

// A user outside the group that owns /dev/i2c-0 gets a status and a reason.
TEST_F(Guest, NodeThatCannotBeOpenedIsNamed) {
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) std::exit(2);
            uint8_t byte;
            uint32_t status = TolviSmbusReadByte(0, 0, static_cast<uint8_t>(firstStub()), 0, &byte);
            std::exit(status == kAccessDenied ? 0 : 1);
        },
        testing::ExitedWithCode(0), "/dev/i2c-0: cannot open: Permission denied");
}

TEST_F(Guest, NoGpioChipNoSpidev) {
    uint32_t pins = 1;
    uint8_t level, buses = 1, read[3];
    ASSERT_EQ(TolviGpioGetCount(0, &pins), 0u);
    EXPECT_EQ(pins, 0u);
    EXPECT_EQ(TolviGpioGetLevel(0, 0, &level), kNoDevice);
    ASSERT_EQ(TolviGetSpiBusCount(0, &buses), 0u);
    EXPECT_EQ(buses, 0);
    EXPECT_EQ(TolviSpiXfer(0, 0, 0, 0x9F, 1, 3, nullptr, read), kNoDevice);
}

// Triggered more often than its time-out, softdog keeps the guest alive for
// longer than the time-out; disabled, the kernel shows it stopped.
TEST_F(Guest, WatchdogEnableTriggerDisable) {
    int32_t longest = 0;
    ASSERT_EQ(TolviWatchdogGetCap(0, &longest), 0u);
    EXPECT_EQ(longest, 65535) << "softdog's limit";
    EXPECT_EQ(TolviWatchdogTrigger(0), 0u) << "not running: nothing to do";
    EXPECT_EQ(TolviWatchdogDisable(0), 0u);
    EXPECT_EQ(attribute("state"), "inactive");
    EXPECT_EQ(TolviWatchdogEnable(0, 0), kBadValue);
    EXPECT_EQ(TolviWatchdogEnable(0, 65536), kBadValue);
    EXPECT_EQ(attribute("state"), "inactive") << "a refused time-out starts nothing";

    ASSERT_EQ(TolviWatchdogEnable(0, 2), 0u);
    EXPECT_EQ(attribute("state"), "active");
    EXPECT_EQ(attribute("timeout"), "2");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(TolviWatchdogTrigger(0), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_EQ(TolviWatchdogEnable(0, 30), 0u) << "a running watchdog takes a new time-out";
    EXPECT_EQ(attribute("timeout"), "30");
    ASSERT_EQ(TolviWatchdogDisable(0), 0u);
    EXPECT_EQ(attribute("state"), "inactive");
}

// A watchdog left running, by an earlier run of the library here (the kernel
// keeps it running when its holder lets go), is taken over by a trigger and
// stopped by a disable.
TEST_F(Guest, WatchdogLeftRunningIsTakenOver) {
    ASSERT_EQ(TolviWatchdogEnable(0, 60), 0u);
    testing::internal::CaptureStderr();
    ASSERT_EQ(TolviLibUnInitialize(0), 0u);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/dev/watchdog: released while running"), std::string::npos) << said;
    EXPECT_EQ(attribute("state"), "active");
    uint32_t handle;
    ASSERT_EQ(TolviLibInitialize(0, 0, &handle, 0, 0), 0u);
    EXPECT_EQ(TolviWatchdogTrigger(0), 0u);
    EXPECT_EQ(attribute("state"), "active");
    EXPECT_EQ(TolviWatchdogDisable(0), 0u);
    EXPECT_EQ(attribute("state"), "inactive");
}

// Run last and alone, with softdog loaded with nowayout=1: the disable is
// refused and said, the watchdog stays armed and, not triggered, resets the
// guest. guest.py sees the reset; returning from here is the failure.
TEST_F(Guest, WatchdogFiresWhenNotTriggered) {
    ASSERT_EQ(attribute("nowayout"), "1");
    ASSERT_EQ(TolviWatchdogEnable(0, 2), 0u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TolviWatchdogDisable(0), kKernelError);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/dev/watchdog: the kernel does not let this watchdog be stopped"),
              std::string::npos)
        << said;
    EXPECT_EQ(attribute("state"), "active");
    std::printf("TOLVI-GUEST-ARMED\n");
    std::fflush(stdout);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ADD_FAILURE() << "the watchdog did not reset the guest within 120 s";
}

}  // namespace
