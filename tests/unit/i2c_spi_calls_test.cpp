// The I2C and SPI calls, through the dispatcher and the simulated library:
// unsigned length tests, the in/out lengths, the SPI read request, and the
// simulated devices.
#include <string>
#include <vector>

#include "base64.h"
#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using Value = const std::string &;

// The value is pasted in as raw JSON. Callers pass 160 for a number, null for null, and a string
// with its own quotes, which lets them write values of the wrong type too.
std::string entry(const char *name, Value value) {
    return std::string(R"({"i": ")") + name + R"(", "v": )" + value + "}";
}

// The entries must stand in the order the call expects, since parameters are matched by position.
// Both lengths and numbers are passed as text, so values beyond 32 bits can be written.
std::string i2cWrite(Value nr, Value address, Value memory, Value data, Value length) {
    return "[" + entry("i2cNr", nr) + "," + entry("i2cAddress", address) + "," +
           entry("memoryAddress", memory) + "," + entry("data", data) + "," +
           entry("dataLength", length) + "]";
}

// Here memoryAddressUsed tells whether the memory address counts. With 0 the read goes on from the
// device's current position.
std::string i2cRead(Value nr, Value address, Value memory, Value used, Value length) {
    return "[" + entry("i2cNr", nr) + "," + entry("i2cAddress", address) + "," +
           entry("memoryAddress", memory) + "," + entry("memoryAddressUsed", used) + "," +
           entry("dataLength", length) + "]";
}

// The transfer has two lengths, one for the bytes sent and one for the bytes wanted back, and they
// are bounded separately.
std::string i2cXfer(Value nr, Value address, Value writeData, Value writeLength, Value readLength) {
    return "[" + entry("i2cNr", nr) + "," + entry("i2cAddress", address) + "," +
           entry("writeData", writeData) + "," + entry("writeLength", writeLength) + "," +
           entry("readLength", readLength) + "]";
}

// `readRequest` is the whole entry at position 6.
std::string spiXfer(Value nr, Value deviceId, Value command, Value commandSize, Value count,
                    Value writeData, Value readRequest = R"({"i": "readData", "v": 0})") {
    // The last element is added as it stands and not through entry(), so that a test can put
    // something there that is no entry at all.
    return "[" + entry("spiNr", nr) + "," + entry("deviceId", deviceId) + "," +
           entry("command", command) + "," + entry("commandSize", commandSize) + "," +
           entry("numTransfers", count) + "," + entry("writeData", writeData) + "," + readRequest +
           "]";
}

// The data must bring its own quotes, or be the bare word null when no bytes are reported. The
// status defaults to 0, and 16 is the other one used with it.
std::string readReply(const char *dataKey, Value data, const char *lengthKey, Value length,
                      const char *status = "0") {
    return std::string(R"({"ret":)") + status + R"(,"outs":[{"i":")" + dataKey + R"(","v":)" +
           data + R"(},{"i":")" + lengthKey + R"(","v":)" + length + "}]}";
}

const std::string kOk = R"({"ret":0,"outs":[]})";

using I2cSpiCalls = SimBoard;

// ---- lengths -------------------------------------------------------------

TEST_F(I2cSpiCalls, LengthsAreTestedAsUnsigned) {
    // An empty injection makes a call return 0 and leave its outputs alone, in place of the
    // simulated device. The replies below then show exactly what buffer the library was handed.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviI2cWrite": {}, "TolviI2cRead": {}, "TolviI2cXfer": {},
                                      "TolviSpiXfer": {}}})"),
              0u);
    // The largest length allowed is 262144, so 262145 is the first one refused. As unsigned 32
    // bits, -1 is 4294967295; a signed comparison would let it pass as a small number.
    for (const char *tooLarge : {"-1", "262145", "4294967295"}) {
        std::string n = tooLarge;
        EXPECT_EQ(call("TolviI2cWrite", i2cWrite("0", "160", "0", "null", n)),
                  R"({"ret":12,"outs":[]})");
        EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "160", "0", "1", n)),
                  R"({"ret":12,"outs":[]})");
        // The write length is at fault here and the read length in the next call, so that neither
        // test can hide behind the other.
        EXPECT_EQ(call("TolviI2cXfer", i2cXfer("0", "160", "null", n, "1")),
                  R"({"ret":12,"outs":[]})");
        EXPECT_EQ(call("TolviI2cXfer", i2cXfer("0", "160", "null", "1", n)),
                  R"({"ret":12,"outs":[]})");
        EXPECT_EQ(call("TolviSpiXfer", spiXfer("0", "0", "0", "0", n, "null")),
                  R"({"ret":12,"outs":[]})");
    }
    EXPECT_TRUE(trace().empty());

    // The bound itself reaches the library, with a buffer of that many zero bytes.
    EXPECT_EQ(call("TolviI2cWrite", i2cWrite("0", "160", "0", R"("AQ==")", "262144")), kOk);
    // One byte of value 1 was sent with a length of 262144, so the expected buffer is that byte
    // followed by 262143 zeros.
    std::string written = base64Encode([] {
        std::vector<uint8_t> v(262144);
        v[0] = 1;
        return v;
    }());
    EXPECT_EQ(lastArgs("TolviI2cWrite"), R"([0,0,160,0,")" + written + R"(",262144])");
    std::string read = call("TolviI2cRead", i2cRead("0", "160", "0", "1", "262144"));
    // 262144 bytes are 87381 groups of three and one byte over. The groups of zeros give 87381 * 4
    // = 349524 letters A, and the last byte gives AA and two padding signs.
    EXPECT_EQ(read,
              readReply("data", '"' + std::string(349524, 'A') + "AA==\"", "dataLength", "262144"));
    EXPECT_EQ(lastArgs("TolviI2cRead"), R"([0,0,160,0,1,"out",262144])");
    // Length 4294967296 is 0 in its low 32 bits.
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "160", "0", "1", "4294967296")),
              readReply("data", "null", "dataLength", "0"));
}

TEST_F(I2cSpiCalls, LengthTestsComeBeforeBadParameters) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // The bus number is a string and the data is not base64, yet the reply is 12 for the length
    // and not 65543 for a bad parameter.
    EXPECT_EQ(call("TolviI2cWrite", i2cWrite(R"("0")", "160", "0", R"("!")", "262145")),
              R"({"ret":12,"outs":[]})");
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "160", "0.5", "1", "-1")),
              R"({"ret":12,"outs":[]})");
    // Both of the transfer's tests, even when the write data was bad.
    EXPECT_EQ(call("TolviI2cXfer", i2cXfer("0", "160", R"("AAAA")", "1", "262145")),
              R"({"ret":12,"outs":[]})");
    // One byte fits a write length of 1, so here the read length is the sole fault. In the call
    // before, three bytes were too many for that length as well.
    EXPECT_EQ(call("TolviI2cXfer", i2cXfer("0", "160", R"("AQ==")", "1", "262145")),
              R"({"ret":12,"outs":[]})");
    EXPECT_EQ(call("TolviSpiXfer", spiXfer("0", "0", R"("x")", "1", "262145", R"("AAAA")")),
              R"({"ret":12,"outs":[]})");
    EXPECT_TRUE(trace().empty());
    // With the lengths in bounds the bad parameter decides.
    EXPECT_EQ(call("TolviI2cXfer", i2cXfer("0", "160", R"("AAAA")", "1", "2")),
              R"({"ret":65543,"outs":[]})");
    EXPECT_EQ(call("TolviSpiXfer", spiXfer("0", "0", "159", "1", "2", R"("AAAA")")),
              R"({"ret":65543,"outs":[]})");
    // The characters - and _ belong to the URL form of base64, which is not accepted here.
    EXPECT_EQ(call("TolviI2cWrite", i2cWrite("0", "160", "0", R"("AA-_")", "3")),
              R"({"ret":65543,"outs":[]})");
    EXPECT_TRUE(trace().empty());
}

// ---- what the library received ---------------------------------------------

TEST_F(I2cSpiCalls, BuffersAndNarrowingAsTheLibraryReceivesThem) {
    // The calls are injected so that odd bus numbers and addresses are recorded and not refused by
    // the simulated devices.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviI2cWrite": {}, "TolviI2cXfer": {}, "TolviSpiXfer": {},
                                      "TolviI2cProbe": {}}})"),
              0u);
    // Write data shorter than the length: the rest is zero.
    EXPECT_EQ(call("TolviI2cWrite", i2cWrite("256", "416", "-1", R"("AAE")", "4")), kOk);
    // Bus 256 keeps its low 8 bits and becomes 0, address 416 is 256 + 160 and becomes 160, and
    // memory address -1 becomes 255. The data came without padding signs and is still read as two
    // bytes, to which two zeros are added.
    EXPECT_EQ(lastArgs("TolviI2cWrite"), R"([0,0,160,255,"AAEAAA==",4])");
    // JSON null: no buffer, whatever the entry's name.
    EXPECT_EQ(call("TolviI2cXfer", R"([{"i": "i2cNr", "v": 1}, {"i": "i2cAddress", "v": 160},
                                       {"i": "anything", "v": null}, {"i": "writeLength", "v": 0},
                                       {"i": "readLength", "v": 2}])"),
              readReply("readData", R"("AAA=")", "readLength", "2"));
    EXPECT_EQ(lastArgs("TolviI2cXfer"), R"([0,1,160,null,0,"out",2])");
    EXPECT_EQ(call("TolviSpiXfer", spiXfer("257", "65537", "-1", "256", "3", R"("AQID")")),
              R"({"ret":0,"outs":[{"i":"readData","v":"AAAA"}]})");
    // The command keeps 32 bits, so -1 arrives as 4294967295. The bus 257 and the device 65537
    // both arrive as 1, and the command size 256 as 0.
    EXPECT_EQ(lastArgs("TolviSpiXfer"), R"([0,1,1,4294967295,0,3,"AQID","out"])");
    EXPECT_EQ(call("TolviI2cProbe", R"([{"i": "i2cNr", "v": 511}, {"i": "i2cAddress", "v": 161},
                                       {"i": "memoryAddress", "v": 300},
                                       {"i": "memoryAddressUsed", "v": 257}])"),
              kOk);
    // 511 becomes 255, 300 becomes 44 and 257 becomes 1. Address 161 passes unchanged: its lowest
    // bit is not cleared on the way.
    EXPECT_EQ(lastArgs("TolviI2cProbe"), "[0,255,161,44,1]");
}

TEST_F(I2cSpiCalls, SpiReadRequestIsOnlyTestedForNull) {
    ASSERT_EQ(useBoard(R"({"inject": {"TolviSpiXfer": {"out": ["3q2+"]}}})"), 0u);
    EXPECT_EQ(call("TolviSpiXfer",
                   spiXfer("0", "0", "3", "1", "4", "null", R"({"i": "readData", "v": null})")),
              R"({"ret":0,"outs":[{"i":"readData","v":null}]})");
    // The first null is the write data and the second the read buffer. Without a read request the
    // library gets no buffer, so the injected bytes have nowhere to go.
    EXPECT_EQ(lastArgs("TolviSpiXfer"), "[0,0,0,3,1,4,null,null]");
    // Any other entry asks for all numTransfers bytes, untouched ones zero.
    for (const char *request : {R"({"i": "other", "v": 0})", R"({"i": 5})", R"("text")", "7"}) {
        // The injection fills three of the four bytes, and the fourth is reported as the zero it
        // started as. The requests include an object without a value, a plain string and a number,
        // none of which count as bad parameters.
        EXPECT_EQ(call("TolviSpiXfer", spiXfer("0", "0", "3", "1", "4", "null", request)),
                  R"({"ret":0,"outs":[{"i":"readData","v":"3q2+AA=="}]})")
            << request;
    }
    // A read was asked for, but with no bytes to transfer the data is reported as null and not as
    // an empty string.
    EXPECT_EQ(call("TolviSpiXfer", spiXfer("0", "0", "3", "1", "0", "null")),
              R"({"ret":0,"outs":[{"i":"readData","v":null}]})");
    // Write data longer than numTransfers does not fit.
    EXPECT_EQ(call("TolviSpiXfer", spiXfer("0", "0", "3", "1", "2", R"("AQID")")),
              R"({"ret":65543,"outs":[]})");
}

// ---- what the library returned ---------------------------------------------

struct ReturnedCase {
    // Raw JSON, pasted in for both calls, so one case checks the read and the transfer alike.
    const char *inject;  // of TolviI2cRead and TolviI2cXfer
    // Expected data as raw JSON: a string with its quotes, or null.
    const char *data;
    // The length expected in the reply, which differs from the injected one when that exceeds the
    // buffer.
    const char *length;
    const char *status = "0";
};

// GoogleTest needs the parameter interface next to the fixture for TEST_P to hand a case to a
// SimBoard test.
class I2cReturned : public SimBoard, public ::testing::WithParamInterface<ReturnedCase> {};

TEST_P(I2cReturned, ReadsReportTheReturnedLengthWithinTheBuffer) {
    const ReturnedCase &c = GetParam();
    ASSERT_EQ(useBoard(std::string(R"({"inject": {"TolviI2cRead": )") + c.inject +
                       R"(, "TolviI2cXfer": )" + c.inject + "}}"),
              0u);
    // Both calls ask for 10 bytes, which is the buffer size that the cases below are measured
    // against.
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "160", "0", "1", "10")),
              readReply("data", c.data, "dataLength", c.length, c.status));
    EXPECT_EQ(call("TolviI2cXfer", i2cXfer("0", "160", "null", "0", "10")),
              readReply("readData", c.data, "readLength", c.length, c.status));
}

// The injection writes four bytes and then sets the length. Length 4 reports those four, and 0
// reports null although bytes were written. Length 300 is cut to 10, giving the four bytes and six
// zeros. 4294967295 is cut the same way, so the returned length has to be compared as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Cases, I2cReturned,
    ::testing::Values(
        ReturnedCase{R"({"out": ["3q2+7w==", 4]})", R"("3q2+7w==")", "4"},
        ReturnedCase{R"({"status": 16, "out": ["3q2+7w==", 4]})", R"("3q2+7w==")", "4", "16"},
        ReturnedCase{R"({"out": ["3q2+7w==", 0]})", "null", "0"},
        // More than the buffer: never past it.
        ReturnedCase{R"({"out": ["3q2+7w==", 300]})", R"("3q2+7wAAAAAAAA==")", "10"},
        ReturnedCase{R"({"out": ["3q2+7w==", 4294967295]})", R"("3q2+7wAAAAAAAA==")", "10"}));

TEST_F(I2cSpiCalls, OtherStatusesAndCountsReportAsTheLibraryGaveThem) {
    ASSERT_EQ(useBoard(R"({"inject": {"TolviI2cRead": {"status": 5, "out": ["3q2+7w==", 4]},
                                      "TolviI2cWrite": {"status": 16},
                                      "TolviGetI2cBusCount": {"out": [255]},
                                      "TolviGetSpiBusCount": {"status": 16, "out": [-1]}}})"),
              0u);
    // Status 5 drops the outputs even though the library filled in data and a length.
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "160", "0", "1", "10")), R"({"ret":5,"outs":[]})");
    EXPECT_EQ(call("TolviI2cWrite", i2cWrite("0", "160", "0", "null", "1")),
              R"({"ret":16,"outs":[]})");
    EXPECT_EQ(call("TolviGetI2cBusCount"), R"({"ret":0,"outs":[{"i":"i2cBusCount","v":255}]})");
    // The bus count is an unsigned byte, so an injected -1 is reported as 255. Status 16 still
    // reports it.
    EXPECT_EQ(call("TolviGetSpiBusCount"), R"({"ret":16,"outs":[{"i":"spiBusCount","v":255}]})");
    EXPECT_EQ(call("TolviGetSpiBusCount", R"([{"i": "x", "v": 1}])"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})");
    // The number of entries is tested before their form: six bare numbers are refused for being
    // six, not for being no entries.
    EXPECT_EQ(call("TolviSpiXfer", "[1,2,3,4,5,6]"),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":7}})");
}

// ---- the simulated devices -------------------------------------------------

TEST_F(I2cSpiCalls, DemoEepromReadsAndWritesInSequence) {
    // The calls below depend on one another, because the EEPROM keeps both its contents and its
    // current position.
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGetI2cBusCount"), R"({"ret":0,"outs":[{"i":"i2cBusCount","v":2}]})");
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "160", "0", "1", "5")),
              readReply("data", R"("VE9MVkk=")", "dataLength", "5"));
    // Without the memory address the read goes on where the last one ended.
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "161", "0", "0", "5")),
              readReply("data", R"("IGRlbW8=")", "dataLength", "5"));
    // The four bytes go to address 16, where the transfer below reads them back by sending that
    // address as its single write byte.
    EXPECT_EQ(call("TolviI2cWrite", i2cWrite("0", "160", "16", R"("3q2+7w==")", "4")), kOk);
    // A transfer's first write byte is the memory address.
    EXPECT_EQ(call("TolviI2cXfer", i2cXfer("0", "160", R"("EA==")", "1", "4")),
              readReply("readData", R"("3q2+7w==")", "readLength", "4"));
    // The second bus's smaller EEPROM wraps around.
    EXPECT_EQ(call("TolviI2cWrite", i2cWrite("1", "174", "127", R"("AQI=")", "2")), kOk);
    // Two bytes were written from address 127. Finding the second at address 0 shows that the
    // memory holds 128 bytes.
    EXPECT_EQ(call("TolviI2cRead", i2cRead("1", "174", "0", "1", "1")),
              readReply("data", R"("Ag==")", "dataLength", "1"));
}

TEST_F(I2cSpiCalls, DemoTemperatureSensorAndProbe) {
    ASSERT_EQ(useBoard("{}"), 0u);
    std::string reply = call("TolviI2cRead", i2cRead("0", "144", "0", "1", "2"));
    // The temperature drifts, so the reply cannot be compared whole and is parsed instead.
    // Jansson's getters return borrowed references, so the parsed value has to live until the data
    // string has been decoded.
    JsonPtr parsed(json_loads(reply.c_str(), 0, nullptr));
    json_t *data = json_object_get(json_array_get(json_object_get(parsed.get(), "outs"), 0), "v");
    std::vector<uint8_t> bytes(2);
    // The decode is asserted because the checks below read the bytes, which would still be zero
    // after a failure.
    ASSERT_EQ(base64Decode(bytes, json_string_value(data)), 0) << reply;
    EXPECT_GE(bytes[0], 34);  // 36.5 °C, drifting by at most 1.5
    EXPECT_LE(bytes[0], 38);
    // The second byte is the fraction of a degree. 0x80 is half of 256, so readings move in steps
    // of 0.5.
    EXPECT_TRUE(bytes[1] == 0x00 || bytes[1] == 0x80) << reply;
    // The overtemperature limit is writable, the reading is not.
    EXPECT_EQ(call("TolviI2cWrite", i2cWrite("0", "144", "3", R"("VQA=")", "2")), kOk);
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "144", "3", "1", "2")),
              readReply("data", R"("VQA=")", "dataLength", "2"));
    // The sensor answers at 144 but has no register 4, which gives 65539. A missing device gives
    // 65538, as the probes below show.
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "144", "4", "1", "2")),
              R"({"ret":65539,"outs":[]})");

    // The bus number, address, memory address and its used flag are taken in the order the probe
    // call expects.
    auto probe = [&](Value nr, Value address, Value memory, Value used) {
        return call("TolviI2cProbe", "[" + entry("i2cNr", nr) + "," + entry("i2cAddress", address) +
                                         "," + entry("memoryAddress", memory) + "," +
                                         entry("memoryAddressUsed", used) + "]");
    };
    EXPECT_EQ(probe("0", "160", "0", "0"), kOk);
    EXPECT_EQ(probe("0", "145", "0", "0"), kOk);  // the read address of the sensor
    // The used flag is 1, so the memory address counts and register 9 is refused although the
    // sensor is there.
    EXPECT_EQ(probe("0", "144", "9", "1"), R"({"ret":65539,"outs":[]})");
    EXPECT_EQ(probe("0", "162", "0", "0"), R"({"ret":65538,"outs":[]})");
    // The demo board has buses 0 and 1, so 2 is the first missing one. A missing bus and a missing
    // device give the same status.
    EXPECT_EQ(probe("2", "160", "0", "0"), R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "162", "0", "1", "2")),
              R"({"ret":65538,"outs":[]})");
}

TEST_F(I2cSpiCalls, DemoFlashIdentifiesReadsAndPrograms) {
    ASSERT_EQ(useBoard("{}"), 0u);
    // Bus 0 and device 0 are fixed here, so the steps below talk to one flash chip and share its
    // state.
    auto spi = [&](Value command, Value size, Value count, Value data) {
        return call("TolviSpiXfer", spiXfer("0", "0", command, size, count, data));
    };
    auto readReplyOf = [](Value base64) {
        return R"({"ret":0,"outs":[{"i":"readData","v":)" + base64 + "}]}";
    };
    EXPECT_EQ(call("TolviGetSpiBusCount"), R"({"ret":0,"outs":[{"i":"spiBusCount","v":1}]})");
    // 159 is 0x9F, the command that reads the three-byte JEDEC identification.
    EXPECT_EQ(spi("159", "1", "3", "null"), readReplyOf(R"("70AU")"));
    // The command may travel in the write data as well.
    EXPECT_EQ(spi("0", "0", "4", R"("nwAAAA==")"), readReplyOf(R"("/+9AFA==")"));
    // 0x03 with a 24-bit address in the command's low bytes: erased flash.
    EXPECT_EQ(spi(std::to_string(0x03000100), "4", "4", "null"), readReplyOf(R"("/////w==")"));
    // Programming needs write enable first.
    EXPECT_EQ(spi(std::to_string(0x02000100), "4", "3", R"("AQID")"), readReplyOf(R"("////")"));
    // The unprepared program command was answered like a good one, so reading the address again is
    // what shows that nothing was stored.
    EXPECT_EQ(spi(std::to_string(0x03000100), "4", "4", "null"), readReplyOf(R"("/////w==")"));
    // Command 6 is write enable. It transfers no data bytes, so the read data is null.
    EXPECT_EQ(spi("6", "1", "0", "null"), readReplyOf("null"));
    // Command 5 reads the status register. Two bytes are asked for and both carry the same status,
    // now with the write enable bit set.
    EXPECT_EQ(spi("5", "1", "2", "null"), readReplyOf(R"("AgI=")"));
    EXPECT_EQ(spi(std::to_string(0x02000100), "4", "3", R"("AQID")"), readReplyOf(R"("////")"));
    // 0x03000100 is command 0x03 with address 0x000100. The three programmed bytes are there, and
    // the fourth is still in its erased state.
    EXPECT_EQ(spi(std::to_string(0x03000100), "4", "4", "null"), readReplyOf(R"("AQID/w==")"));
    // The status is back to zero, so programming has used up the write enable.
    EXPECT_EQ(spi("5", "1", "1", "null"), readReplyOf(R"("AA==")"));

    EXPECT_EQ(call("TolviSpiXfer", spiXfer("0", "1", "159", "1", "3", "null")),
              R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviSpiXfer", spiXfer("1", "0", "159", "1", "3", "null")),
              R"({"ret":65538,"outs":[]})");
    // The command is a 32-bit number and holds four bytes at most, so a command size of 5 is
    // refused.
    EXPECT_EQ(spi("159", "5", "3", "null"), R"({"ret":65539,"outs":[]})");
}

TEST_F(I2cSpiCalls, BoardDescribesBusesAndDevices) {
    // The EEPROM has 16 bytes, of which the content fills the first three. The first SPI bus is
    // left empty so that the flash sits on bus 1.
    ASSERT_EQ(useBoard(R"({"i2c": {"buses": [{"devices": [
                             {"address": 80, "type": "eeprom", "size": 16, "content": "AQID"}]}]},
                           "spi": {"buses": [{}, {"devices": [
                             {"deviceId": 3, "jedecId": "C22017", "size": 8192}]}]}})"),
              0u);
    EXPECT_EQ(call("TolviGetI2cBusCount"), R"({"ret":0,"outs":[{"i":"i2cBusCount","v":1}]})");
    // The read starts at the last address, 15, which was not given any content, then wraps to 0
    // and returns the three content bytes.
    EXPECT_EQ(call("TolviI2cRead", i2cRead("0", "80", "15", "1", "4")),
              readReply("data", R"("/wECAw==")", "dataLength", "4"));
    EXPECT_EQ(call("TolviGetSpiBusCount"), R"({"ret":0,"outs":[{"i":"spiBusCount","v":2}]})");
    // The reply carries the identification given in the board, at device 3 of bus 1.
    EXPECT_EQ(call("TolviSpiXfer", spiXfer("1", "3", "159", "1", "3", "null")),
              R"({"ret":0,"outs":[{"i":"readData","v":"wiAX"}]})");

    // In order: an odd address, the same address twice on a bus, an EEPROM size of 257, an unknown
    // device type, a temperature that is no number, an identification with a digit that is not
    // hexadecimal, a flash size of 100, and an array where an object belongs.
    for (const char *bad :
         {R"({"i2c": {"buses": [{"devices": [{"address": 161}]}]}})",
          R"({"i2c": {"buses": [{"devices": [{"address": 160}, {"address": 160}]}]}})",
          R"({"i2c": {"buses": [{"devices": [{"type": "eeprom", "size": 257}]}]}})",
          R"({"i2c": {"buses": [{"devices": [{"type": "sensor"}]}]}})",
          R"({"i2c": {"buses": [{"devices": [{"type": "temperature", "temperature": "hot"}]}]}})",
          R"({"spi": {"buses": [{"devices": [{"jedecId": "EF40G4"}]}]}})",
          R"({"spi": {"buses": [{"devices": [{"size": 100}]}]}})", R"({"spi": []})"})
        EXPECT_EQ(useBoard(bad), 1u) << bad;
}

}  // namespace
}  // namespace tolvi::test
