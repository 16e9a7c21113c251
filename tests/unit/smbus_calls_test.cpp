// The SMBus calls, through the dispatcher and the simulated library: the
// 8-bit block length, the in/out block length, and the simulated SPD EEPROM
// and smart battery.
#include <string>
#include <vector>

#include "base64.h"
#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using Value = const std::string &;

// Builds one parameter. The value is raw JSON, so text has to come with its own quotes.
std::string entry(const char *name, Value value) {
    return std::string(R"({"i": ")") + name + R"(", "v": )" + value + "}";
}

// "smbusNr", "smbusAddress", then the call's own entries.
std::string on(Value nr, Value address, const std::string &rest = "") {
    // The order of the entries matters: the calls expect bus number, address and then their own
    // parameters, as the swapped case further down shows.
    return "[" + entry("smbusNr", nr) + "," + entry("smbusAddress", address) + rest + "]";
}
// Starts with a comma, so results can be chained onto each other and passed as the rest of on().
std::string with(const char *name, Value value) {
    return "," + entry(name, value);
}

std::string readBlock(Value address, Value command, Value length) {
    return on("0", address, with("command", command) + with("dataLength", length));
}
// The data's name can be changed to test how strictly it is matched; the tests with null and with
// "Data" use this.
std::string writeBlock(Value address, Value command, Value data, Value length,
                       const char *dataName = "data") {
    return on("0", address,
              with("command", command) + with(dataName, data) + with("dataLength", length));
}

std::string one(const char *key, Value value, const char *status = "0") {
    return std::string(R"({"ret":)") + status + R"(,"outs":[{"i":")" + key + R"(","v":)" + value +
           "}]}";
}
// The data is raw JSON like the length, so a base64 text comes with its quotes and missing data is
// written as null.
std::string block(Value data, Value length, const char *status = "0") {
    return std::string(R"({"ret":)") + status + R"(,"outs":[{"i":"data","v":)" + data +
           R"(},{"i":"dataLength","v":)" + length + "}]}";
}

const std::string kOk = R"({"ret":0,"outs":[]})";

// Addresses are in 8-bit form, with the direction in the lowest bit: 161 reaches the same EEPROM,
// as 23 reaches the battery at 22.
constexpr const char *kSpd = "160";
constexpr const char *kBattery = "22";

using SmbusCalls = SimBoard;

// ---- the block length -----------------------------------------------------

TEST_F(SmbusCalls, BlockLengthIsCutToEightBitsAndNeverRefused) {
    // Empty injections return 0 and touch nothing, so the replies show the dispatcher's own buffer
    // and length.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviSmbusReadBlock": {}, "TolviSmbusWriteBlock": {}}})"),
              0u);
    // 300 is 256 + 44, so 44 bytes are asked for, and the untouched buffer comes back as 44 zeros.
    EXPECT_EQ(call("TolviSmbusReadBlock", readBlock(kSpd, "0", "300")),
              block('"' + base64Encode(std::vector<uint8_t>(44)) + '"', "44"));
    EXPECT_EQ(lastArgs("TolviSmbusReadBlock"), R"([0,0,160,0,"out",44])");
    // 256 is cut to 0. The call still goes to the library, and the empty block is reported as null
    // instead of an empty text.
    EXPECT_EQ(call("TolviSmbusReadBlock", readBlock(kSpd, "0", "256")), block("null", "0"));
    EXPECT_EQ(lastArgs("TolviSmbusReadBlock"), R"([0,0,160,0,"out",0])");
    call("TolviSmbusReadBlock", readBlock(kSpd, "0", "-1"));
    EXPECT_EQ(lastArgs("TolviSmbusReadBlock"), R"([0,0,160,0,"out",255])");

    // 258 is cut to 2, just what the two bytes of "AQI=" need; 257 is cut to 1, so the same data
    // no longer fits and is refused.
    EXPECT_EQ(call("TolviSmbusWriteBlock", writeBlock(kSpd, "7", R"("AQI=")", "258")), kOk);
    EXPECT_EQ(lastArgs("TolviSmbusWriteBlock"), R"([0,0,160,7,"AQI=",2])");
    EXPECT_EQ(call("TolviSmbusWriteBlock", writeBlock(kSpd, "7", R"("AQI=")", "257")),
              R"({"ret":65543,"outs":[]})");
    // Base64 without its padding is accepted. -1 is cut to 255, and the two bytes are followed by
    // zeros up to that length, which the trace shows as a run of A.
    EXPECT_EQ(call("TolviSmbusWriteBlock", writeBlock(kSpd, "7", R"("AQI")", "-1")), kOk);
    EXPECT_TRUE(lastArgs("TolviSmbusWriteBlock").ends_with(R"(AAAAAAAA",255])"));
    // A bad length reads as 0: the flag decides, not a length test.
    EXPECT_EQ(call("TolviSmbusWriteBlock", writeBlock(kSpd, "7", R"("")", "4294967296.0")),
              R"({"ret":65543,"outs":[]})");
}

TEST_F(SmbusCalls, BlockDataNullAnyNameAndTextThatDoesNotFit) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // With null data the name is not looked at, and the library receives a null pointer with the
    // length as given. It is the library that answers 65540.
    EXPECT_EQ(call("TolviSmbusWriteBlock", writeBlock(kSpd, "0", "null", "4", "whatever")),
              R"({"ret":65540,"outs":[]})");
    EXPECT_EQ(lastArgs("TolviSmbusWriteBlock"), "[0,0,160,0,null,4]");
    // In order: five bytes for a length of 4, a blank inside the text, the URL variant of the
    // alphabet, and a number instead of a text.
    for (const char *bad : {R"("AQIDBAU=")", R"("AQ ID")", R"("AQ-_")", "1"})
        EXPECT_EQ(call("TolviSmbusWriteBlock", writeBlock(kSpd, "0", bad, "4")),
                  R"({"ret":65543,"outs":[]})")
            << bad;
    // With real data the name counts, its case included; compare the null above, which passed
    // under any name.
    EXPECT_EQ(call("TolviSmbusWriteBlock", writeBlock(kSpd, "0", R"("AQI=")", "4", "Data")),
              R"({"ret":65543,"outs":[]})");
    EXPECT_EQ(lastArgs("TolviSmbusWriteBlock"), "[0,0,160,0,null,4]");  // no further call
}

// ---- what the library returned ---------------------------------------------

struct ReturnedCase {
    const char *inject;  // of TolviSmbusReadBlock
    const char *length;  // asked for
    const char *reply;
};

// Built on the board fixture, so each case starts with its own folder and board.
class SmbusReturned : public SimBoard, public ::testing::WithParamInterface<ReturnedCase> {};

TEST_P(SmbusReturned, ReadBlockReportsTheReturnedLengthWithinTheBuffer) {
    const ReturnedCase &c = GetParam();
    // The case supplies the object for one function; the two braces close "inject" and the board.
    ASSERT_EQ(useBoard(std::string(R"({"inject": {"TolviSmbusReadBlock": )") + c.inject + "}}"),
              0u);
    EXPECT_EQ(call("TolviSmbusReadBlock", readBlock(kSpd, "0", c.length)), c.reply);
}

// The reply uses the smaller of the returned length and the buffer's size. With five bytes
// injected, a length of 200 and 4 asked for, bytes 1 to 4 are reported as "AQIDBA==" with length
// 4. Status 16 still carries outputs, status 3 drops them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmbusReturned,
    ::testing::Values(
        ReturnedCase{R"({"out": ["AQIDBAU=", 5]})", "32",
                     R"({"ret":0,"outs":[{"i":"data","v":"AQIDBAU="},{"i":"dataLength","v":5}]})"},
        ReturnedCase{R"({"status": 16, "out": ["AQIDBAU=", 5]})", "32",
                     R"({"ret":16,"outs":[{"i":"data","v":"AQIDBAU="},{"i":"dataLength","v":5}]})"},
        ReturnedCase{R"({"out": ["AQIDBAU=", 0]})", "32",
                     R"({"ret":0,"outs":[{"i":"data","v":null},{"i":"dataLength","v":0}]})"},
        // More than the buffer: never past it.
        ReturnedCase{R"({"out": ["AQIDBAU=", 200]})", "4",
                     R"({"ret":0,"outs":[{"i":"data","v":"AQIDBA=="},{"i":"dataLength","v":4}]})"},
        ReturnedCase{R"({"status": 3, "out": ["AQIDBAU=", 5]})", "32", R"({"ret":3,"outs":[]})"}));

TEST_F(SmbusCalls, SingleValuesNarrowingAndStatuses) {
    ASSERT_EQ(useBoard(R"({"inject": {"TolviSmbusWriteWord": {}, "TolviSmbusWriteByte": {},
                                      "TolviSmbusQuickCommand": {"status": 16},
                                      "TolviSmbusReadWord": {"status": 16, "out": [-1]},
                                      "TolviSmbusReadByte": {"out": [300]},
                                      "TolviGetSmbusCount": {"status": 9, "out": [4]}}})"),
              0u);
    // Words keep their low 16 bits, so 65536 arrives as 0 and -1 as 65535.
    EXPECT_EQ(
        call("TolviSmbusWriteWord", on("0", "0", with("command", "1") + with("word", "65536"))),
        kOk);
    EXPECT_EQ(lastArgs("TolviSmbusWriteWord"), "[0,0,0,1,0]");
    call("TolviSmbusWriteWord", on("0", "0", with("command", "1") + with("word", "-1")));
    EXPECT_EQ(lastArgs("TolviSmbusWriteWord"), "[0,0,0,1,65535]");
    // Bus number, address, command and byte are each cut to 8 bits: 256 to 0, -2 to 254, 300 to 44
    // and 256 to 0.
    call("TolviSmbusWriteByte", on("256", "-2", with("command", "300") + with("byte", "256")));
    EXPECT_EQ(lastArgs("TolviSmbusWriteByte"), "[0,0,254,44,0]");
    EXPECT_EQ(call("TolviSmbusQuickCommand", on("0", "0", with("operation", "257"))),
              R"({"ret":16,"outs":[]})");
    EXPECT_EQ(lastArgs("TolviSmbusQuickCommand"), "[0,0,0,1]");
    // The injected -1 is read back from an unsigned 16-bit value, and status 16 still reports it.
    EXPECT_EQ(call("TolviSmbusReadWord", on("0", "0", with("command", "1"))),
              one("word", "65535", "16"));
    EXPECT_EQ(call("TolviSmbusReadByte", on("0", "0", with("command", "1"))), one("byte", "44"));
    // A count of 4 is injected too, but status 9 keeps it out of the reply.
    EXPECT_EQ(call("TolviGetSmbusCount"), R"({"ret":9,"outs":[]})");

    EXPECT_EQ(call("TolviSmbusReceiveByte", on("0", "0", with("byte", "1"))),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":2}})");
    EXPECT_EQ(call("TolviSmbusWriteWord", on("0", "0", with("command", "1") + with("word", "1.0"))),
              R"({"ret":65543,"outs":[]})");
    // Both names and values are right and just their order is swapped, so parameters are matched
    // by position as well as by name.
    EXPECT_EQ(call("TolviSmbusWriteWord", on("0", "0", with("word", "1") + with("command", "1"))),
              R"({"ret":65543,"outs":[]})");
}

// ---- the simulated devices -------------------------------------------------

TEST_F(SmbusCalls, DemoSpdEeprom) {
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGetSmbusCount"), one("smbusCount", "1"));
    auto readByte = [&](Value command) {
        return call("TolviSmbusReadByte", on("0", kSpd, with("command", command)));
    };
    EXPECT_EQ(readByte("0"), one("byte", "146"));  // DDR3 SPD: 176 of 256 bytes used
    EXPECT_EQ(readByte("2"), one("byte", "11"));   // DDR3 SDRAM
    // The low byte comes from the lower address: 146 at 0 and 19 at 1 make 146 + 19 * 256 = 5010.
    EXPECT_EQ(call("TolviSmbusReadWord", on("0", kSpd, with("command", "0"))), one("word", "5010"));
    EXPECT_EQ(call("TolviSmbusReadBlock", readBlock(kSpd, "128", "18")),
              block(R"("VkxNOEczTDE2MDBTICAgICAg")", "18"));
    // A block stops at the end of the EEPROM: fewer bytes than asked.
    std::string tail = call("TolviSmbusReadBlock", readBlock(kSpd, "250", "32"));
    // From 250 to the last address, 255, there are six bytes, so the reply gives length 6 although
    // 32 were asked for.
    EXPECT_TRUE(tail.ends_with(R"({"i":"dataLength","v":6}]})")) << tail;
    // Send Byte sets the address that Receive Byte reads on from.
    EXPECT_EQ(call("TolviSmbusSendByte", on("0", kSpd, with("byte", "128"))), kOk);
    // Receive Byte moves the address on: this reads 128, and the next one reads 129 through
    // address 161. The two lines depend on the Send Byte before them and on their order.
    EXPECT_EQ(call("TolviSmbusReceiveByte", on("0", kSpd)), one("byte", "86"));
    EXPECT_EQ(call("TolviSmbusReceiveByte", on("0", "161")), one("byte", "76"));

    EXPECT_EQ(
        call("TolviSmbusWriteByte", on("0", kSpd, with("command", "200") + with("byte", "7"))),
        kOk);
    EXPECT_EQ(readByte("200"), one("byte", "7"));
    // 48879 is 0xBEEF, so 210 receives 0xEF, which is 239, and 211 receives 0xBE.
    EXPECT_EQ(
        call("TolviSmbusWriteWord", on("0", kSpd, with("command", "210") + with("word", "48879"))),
        kOk);
    EXPECT_EQ(readByte("210"), one("byte", "239"));  // low byte first
    EXPECT_EQ(call("TolviSmbusWriteBlock", writeBlock(kSpd, "220", R"("AQID")", "3")), kOk);
    EXPECT_EQ(call("TolviSmbusReadBlock", readBlock(kSpd, "220", "3")), block(R"("AQID")", "3"));

    EXPECT_EQ(call("TolviSmbusQuickCommand", on("0", kSpd, with("operation", "1"))), kOk);
    // The device is there but does not take operation 2, hence 65539. The two calls below find no
    // device at 162 and no controller 1, and give 65538.
    EXPECT_EQ(call("TolviSmbusQuickCommand", on("0", kSpd, with("operation", "2"))),
              R"({"ret":65539,"outs":[]})");
    EXPECT_EQ(call("TolviSmbusQuickCommand", on("0", "162", with("operation", "0"))),
              R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviSmbusReceiveByte", on("1", kSpd)), R"({"ret":65538,"outs":[]})");
}

TEST_F(SmbusCalls, DemoSmartBattery) {
    ASSERT_EQ(useBoard("{}"), 0u);
    auto word = [&](Value command) {
        return call("TolviSmbusReadWord", on("0", kBattery, with("command", command)));
    };
    EXPECT_EQ(word("24"), one("word", "3200"));   // design capacity, mAh
    EXPECT_EQ(word("25"), one("word", "7400"));   // design voltage, mV
    EXPECT_EQ(word("23"), one("word", "37"));     // cycle count
    EXPECT_EQ(word("28"), one("word", "1117"));   // serial number
    // The date is packed as (year - 1980) * 512 + month * 32 + day: 45 * 512 + 11 * 32 + 4 =
    // 23396.
    EXPECT_EQ(word("27"), one("word", "23396"));  // 2025-11-04
    // The charge can drop by one while the test runs, so two values are accepted.
    std::string charge = word("13");
    EXPECT_TRUE(charge == one("word", "80") || charge == one("word", "79")) << charge;
    std::string current = word("10");  // discharging: negative in 16 bits
    // Takes the number after the last colon; stoi stops at the brace behind it. Above 32768 the
    // top bit is set, which means negative when read as signed 16 bits. A reply without a value
    // makes stoi throw, which also fails the test.
    EXPECT_GT(std::stoi(current.substr(current.rfind(':') + 1)), 32768) << current;
    EXPECT_EQ(word("85"), R"({"ret":65539,"outs":[]})");

    // Texts are blocks as long as they are, no longer than asked for.
    EXPECT_EQ(call("TolviSmbusReadBlock", readBlock("23", "32", "32")),
              block(R"("VmVsbW9yYQ==")", "7"));
    EXPECT_EQ(call("TolviSmbusReadBlock", readBlock(kBattery, "32", "3")), block(R"("VmVs")", "3"));
    // The alarm settings are writable; the design values are not.
    EXPECT_EQ(
        call("TolviSmbusWriteWord", on("0", kBattery, with("command", "1") + with("word", "500"))),
        kOk);
    EXPECT_EQ(word("1"), one("word", "500"));
    EXPECT_EQ(
        call("TolviSmbusWriteWord", on("0", kBattery, with("command", "24") + with("word", "1"))),
        R"({"ret":65539,"outs":[]})");
    EXPECT_EQ(call("TolviSmbusSendByte", on("0", kBattery, with("byte", "1"))),
              R"({"ret":65539,"outs":[]})");
}

TEST_F(SmbusCalls, BoardDescribesControllersAndDevices) {
    // The first controller is empty but still counts, which gives the described devices bus number
    // 1.
    ASSERT_EQ(useBoard(R"({"smbus": {"controllers": [{}, {"devices": [
                             {"address": 80, "type": "spd", "content": "AQID"},
                             {"address": 16, "type": "battery", "manufacturerName": "Acme",
                              "designCapacity": 2000}]}]}})"),
              0u);
    EXPECT_EQ(call("TolviGetSmbusCount"), one("smbusCount", "2"));
    // The content has three bytes, so address 2 holds 3 and address 3 lies beyond it and reads
    // 0xFF: 3 + 255 * 256 = 65283.
    EXPECT_EQ(call("TolviSmbusReadWord", on("1", "80", with("command", "2"))),
              one("word", "65283"));
    EXPECT_EQ(
        call("TolviSmbusReadBlock", on("1", "16", with("command", "32") + with("dataLength", "9"))),
        block(R"("QWNtZQ==")", "4"));
    // The demo EEPROM at 160 is not added to a controller that the board describes itself.
    EXPECT_EQ(call("TolviSmbusReadByte", on("0", "160", with("command", "0"))),
              R"({"ret":65538,"outs":[]})");

    // Each board breaks one rule: controllers must be an array, an address must fit 8 bits and be
    // used once per controller, the type must be known, the charge may not exceed 100, and the
    // date must be readable.
    for (
        const char *bad :
        {R"({"smbus": {"controllers": {}}})",
         R"({"smbus": {"controllers": [{"devices": [{"address": 300}]}]}})",
         R"({"smbus": {"controllers": [{"devices": [{"address": 16}, {"address": 16}]}]}})",
         R"({"smbus": {"controllers": [{"devices": [{"type": "fan"}]}]}})",
         R"({"smbus": {"controllers": [{"devices": [{"type": "battery", "charge": 101}]}]}})",
         R"({"smbus": {"controllers": [{"devices": [{"type": "battery", "manufactureDate": "soon"}]}]}})"})
        EXPECT_EQ(useBoard(bad), 1u) << bad;
}

}  // namespace
}  // namespace tolvi::test
