// The disk drive, partition and SMART calls, through the dispatcher and the
// simulated library.
#include <string>

#include "sim_fixture.h"

namespace tolvi::test {
namespace {

using DiskCalls = SimBoard;

// Sizes with the top bit set, and raw values at both ends of 48 bits.
const char *const kBoard = R"({
  "diskDrives": [
    {"name": "D0", "model": "M0", "diskSerialNumber": "S0", "size": 4294967295,
     "attrs": [
       {"attrID": 5, "statusFlags": 65535, "attrValue": 200, "worstValue": 1,
        "rawValue": "AQIDBAUG"},
       {"attrID": 255, "rawValue": 281474976710655}
     ]},
    {"name": "D1", "model": "M1", "diskSerialNumber": "S1", "size": 2147483648}
  ],
  "diskPartitions": [
    {"name": "P0", "fsType": "exFAT", "partitionSize": 3000000000, "freeSpace": 2147483648}
  ]
})";

// The expected drive texts are std::string objects so that the tests can join them with +. The
// fields stand in the order the reply must have. The size 4294967295 is the largest unsigned
// 32-bit value and must not turn into -1.
const std::string kDrive0 =
    R"([{"i":"name","v":"D0"},{"i":"model","v":"M0"},{"i":"diskSerialNumber","v":"S0"},{"i":"size","v":4294967295}])";
const std::string kDrive1 =
    R"([{"i":"name","v":"D1"},{"i":"model","v":"M1"},{"i":"diskSerialNumber","v":"S1"},{"i":"size","v":2147483648}])";
// What a record reads as when the library left it untouched: empty strings and a size of 0.
const std::string kEmptyDrive =
    R"([{"i":"name","v":""},{"i":"model","v":""},{"i":"diskSerialNumber","v":""},{"i":"size","v":0}])";

// The counts are read first and then passed to the list calls, as a client would do, so that each
// list is exactly as long as what the board holds.
TEST_F(DiskCalls, ListsReportEveryRecordUnderItsKey) {
    ASSERT_EQ(useBoard(kBoard), 0u);
    EXPECT_EQ(call("TolviGetDiskDriveCount"), R"({"ret":0,"outs":[{"i":"diskDriveCount","v":2}]})");
    EXPECT_EQ(call("TolviGetDiskDriveList", R"([{"i": "diskDriveCount", "v": 2}])"),
              R"({"ret":0,"outs":[{"i":"diskDrives","v":[)" + kDrive0 + "," + kDrive1 + "]}]}");
    // The library takes the output list before the count, although the count is the sole parameter
    // in the request.
    EXPECT_EQ(lastArgs("TolviGetDiskDriveList"), R"([0,"out",2])");

    EXPECT_EQ(call("TolviGetDiskDrivePartitionCount"),
              R"({"ret":0,"outs":[{"i":"diskPartitionCount","v":1}]})");
    EXPECT_EQ(
        call("TolviGetDiskDrivePartitionList", R"([{"i": "diskPartitionCount", "v": 1}])"),
        R"({"ret":0,"outs":[{"i":"pDiskPartitionData","v":[[{"i":"name","v":"P0"},{"i":"fsType","v":"exFAT"},{"i":"partitionSize","v":3000000000},{"i":"freeSpace","v":2147483648}]]}]})");

    EXPECT_EQ(call("TolviGetDiskDriveSMARTAttrCount", R"([{"i": "diskNr", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"attrCount","v":2}]})");
    // The second drive has no "attrs" in the board text, which gives a count of 0 and not a
    // failure.
    EXPECT_EQ(call("TolviGetDiskDriveSMARTAttrCount", R"([{"i": "diskNr", "v": 1}])"),
              R"({"ret":0,"outs":[{"i":"attrCount","v":0}]})");
    // A raw value is six bytes, which base64 turns into eight characters without padding. The
    // second one is given as the number 281474976710655, that is 2^48 - 1, so its six bytes are
    // 255 and encode as eight slashes. Members the board leaves out, such as its statusFlags, read
    // as 0.
    EXPECT_EQ(
        call("TolviGetDiskDriveSMARTAttrs",
             R"([{"i": "diskNr", "v": 0}, {"i": "attrCount", "v": 2}])"),
        R"({"ret":0,"outs":[{"i":"attrs","v":[)"
        R"([{"i":"attrID","v":5},{"i":"statusFlags","v":65535},{"i":"attrValue","v":200},{"i":"worstValue","v":1},{"i":"rawValue","v":"AQIDBAUG"}],)"
        R"([{"i":"attrID","v":255},{"i":"statusFlags","v":0},{"i":"attrValue","v":0},{"i":"worstValue","v":0},{"i":"rawValue","v":"////////"}]]}]})");
    // The drive number comes first, then the output list and last the count.
    EXPECT_EQ(lastArgs("TolviGetDiskDriveSMARTAttrs"), R"([0,0,"out",2])");
}

// The reply has as many records as were asked for, not as many as the library filled, so the
// record buffer must be zeroed before the call.
TEST_F(DiskCalls, ListLongerThanTheLibraryFillsEndsInZeroedRecords) {
    ASSERT_EQ(useBoard(kBoard), 0u);
    // Three records are asked for and the board has two, so the third must come out empty and the
    // status is still 0.
    EXPECT_EQ(call("TolviGetDiskDriveList", R"([{"i": "diskDriveCount", "v": 3}])"),
              R"({"ret":0,"outs":[{"i":"diskDrives","v":[)" + kDrive0 + "," + kDrive1 + "," +
                  kEmptyDrive + "]}]}");
    // A shorter list than the board holds gets only what was asked for.
    EXPECT_EQ(call("TolviGetDiskDriveList", R"([{"i": "diskDriveCount", "v": 1}])"),
              R"({"ret":0,"outs":[{"i":"diskDrives","v":[)" + kDrive0 + "]}]}");
    // A count of 0 is allowed and gives an empty list under the usual key.
    EXPECT_EQ(call("TolviGetDiskDriveList", R"([{"i": "diskDriveCount", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"diskDrives","v":[]}]})");

    // A library that fills one record of two; zeroed SMART records keep
    // their 8-character raw value.
    ASSERT_EQ(useBoard(R"({"inject": {
        "TolviGetDiskDriveList": {"out": [[{"name": "D0", "model": "M0",
                                            "diskSerialNumber": "S0", "size": 4294967295}]]},
        "TolviGetDiskDriveSMARTAttrs": {"out": [[{"attrID": 1, "rawValue": "AAAAAAAB"}]]}}})"),
              0u);
    // The injected answer holds one record, so the second of the two asked for stays zeroed.
    EXPECT_EQ(call("TolviGetDiskDriveList", R"([{"i": "diskDriveCount", "v": 2}])"),
              R"({"ret":0,"outs":[{"i":"diskDrives","v":[)" + kDrive0 + "," + kEmptyDrive + "]}]}");
    // Drive 7 is not in the demo board either, but the injected answer does not look at the drive
    // number.
    EXPECT_EQ(
        call("TolviGetDiskDriveSMARTAttrs",
             R"([{"i": "diskNr", "v": 7}, {"i": "attrCount", "v": 2}])"),
        R"({"ret":0,"outs":[{"i":"attrs","v":[)"
        R"([{"i":"attrID","v":1},{"i":"statusFlags","v":0},{"i":"attrValue","v":0},{"i":"worstValue","v":0},{"i":"rawValue","v":"AAAAAAAB"}],)"
        R"([{"i":"attrID","v":0},{"i":"statusFlags","v":0},{"i":"attrValue","v":0},{"i":"worstValue","v":0},{"i":"rawValue","v":"AAAAAAAA"}]]}]})");
}

// Parameter problems and limits: what the reply is, and whether the library
// was reached.
struct ParamCase {
    const char *call;
    // The parameter list as JSON text, passed on to the dispatcher as it stands.
    const char *data;
    // The whole reply, compared character by character.
    const char *reply;
    const char *args;  // the library's arguments, or "" when it was not called
};

// TEST_P needs a fixture that also carries the parameter, so the board fixture is joined with
// WithParamInterface here.
class DiskParams : public SimBoard, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(DiskParams, CheckedBeforeTheLibrary) {
    const ParamCase &c = GetParam();
    // Each case loads the board anew.
    ASSERT_EQ(useBoard(kBoard), 0u);
    EXPECT_EQ(call(c.call, c.data), c.reply);
    // This tells a refusal by the service from one by the library, which the reply alone cannot
    // always do: an empty text means the library was not called.
    EXPECT_EQ(lastArgs(c.call), c.args);
}

// Counts from 0 to 512 are allowed: 512 reaches the library, while 513, 600 and -1 give status 12.
// A bad type, a wrong key or swapped entries give 65543, as entries are matched by place and name
// together. A count of 4294967295 is refused with 12, but a "diskNr" of that size is cut to its
// low 32 bits and passed on as -1. 4294967296 is 2^32 and is cut to 0, so it reads the two
// attributes of drive 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskParams,
    ::testing::Values(
        // The bound is tested before a bad "diskNr" is looked at.
        ParamCase{"TolviGetDiskDriveSMARTAttrs",
                  R"([{"i": "diskNr", "v": "0"}, {"i": "attrCount", "v": 600}])",
                  R"({"ret":12,"outs":[]})", ""},
        ParamCase{"TolviGetDiskDriveSMARTAttrs",
                  R"([{"i": "diskNr", "v": 0}, {"i": "attrCount", "v": -1}])",
                  R"({"ret":12,"outs":[]})", ""},
        ParamCase{"TolviGetDiskDriveSMARTAttrs",
                  R"([{"i": "diskNr", "v": "0"}, {"i": "attrCount", "v": 2}])",
                  R"({"ret":65543,"outs":[]})", ""},
        ParamCase{"TolviGetDiskDriveSMARTAttrs",
                  R"([{"i": "diskNr", "v": 0}, {"i": "count", "v": 2}])",
                  R"({"ret":65543,"outs":[]})", ""},
        ParamCase{"TolviGetDiskDriveSMARTAttrs",
                  R"([{"i": "attrCount", "v": 2}, {"i": "diskNr", "v": 0}])",
                  R"({"ret":65543,"outs":[]})", ""},
        ParamCase{"TolviGetDiskDriveList", R"([{"i": "diskDriveCount", "v": 513}])",
                  R"({"ret":12,"outs":[]})", ""},
        ParamCase{"TolviGetDiskDriveList", R"([{"i": "diskDriveCount", "v": 4294967295}])",
                  R"({"ret":12,"outs":[]})", ""},
        ParamCase{"TolviGetDiskDriveList", R"([{"i": "diskDriveCount", "v": 2.0}])",
                  R"({"ret":65543,"outs":[]})", ""},
        ParamCase{"TolviGetDiskDrivePartitionList", R"([{"i": "diskDriveCount", "v": 1}])",
                  R"({"ret":65543,"outs":[]})", ""},
        ParamCase{"TolviGetDiskDriveSMARTAttrCount", R"([{"i": "diskNr", "v": null}])",
                  R"({"ret":65543,"outs":[]})", ""},
        // The low 32 bits of "diskNr" reach the library; no drive -1 or 2.
        ParamCase{"TolviGetDiskDriveSMARTAttrCount", R"([{"i": "diskNr", "v": 4294967296}])",
                  R"({"ret":0,"outs":[{"i":"attrCount","v":2}]})", R"([0,0,"out"])"},
        ParamCase{"TolviGetDiskDriveSMARTAttrCount", R"([{"i": "diskNr", "v": 4294967295}])",
                  R"({"ret":65538,"outs":[]})", R"([0,-1,"out"])"},
        ParamCase{"TolviGetDiskDriveSMARTAttrs",
                  R"([{"i": "diskNr", "v": 2}, {"i": "attrCount", "v": 512}])",
                  R"({"ret":65538,"outs":[]})", R"([0,2,"out",512])"},
        // Parameter counts.
        ParamCase{"TolviGetDiskDriveCount", R"([{"i": "diskDriveCount", "v": 1}])",
                  R"({"error":"wrong parameters nubmer","errorMsg":{"expected":0}})", ""},
        ParamCase{"TolviGetDiskDriveSMARTAttrs", R"([{"i": "diskNr", "v": 0}])",
                  R"({"error":"wrong parameters nubmer","errorMsg":{"expected":2}})", ""},
        ParamCase{"TolviGetDiskDrivePartitionList", "[]",
                  R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})",
                  ""}));

// Takes the largest count allowed while the board has two attributes, so the other 510 records are
// zeroed ones.
TEST_F(DiskCalls, FullListOf512Records) {
    ASSERT_EQ(useBoard(kBoard), 0u);
    // The text returned by the call lives until the end of this statement, which is long enough
    // for json_loads to parse it. JsonPtr holds the parsed reply; the json_t pointers taken from
    // it below are borrowed and are valid while it lives.
    JsonPtr reply(json_loads(call("TolviGetDiskDriveSMARTAttrs",
                                  R"([{"i": "diskNr", "v": 0}, {"i": "attrCount", "v": 512}])")
                                 .c_str(),
                             0, nullptr));
    // Follows outs[0].v to the list. The jansson getters return null when a step is missing, and
    // the size of a null array is 0, so a malformed reply fails at the ASSERT below.
    json_t *attrs = json_object_get(json_array_get(json_object_get(reply.get(), "outs"), 0), "v");
    ASSERT_EQ(json_array_size(attrs), 512u);
    json_t *last = json_array_get(attrs, 511);
    // Field 4 is the fifth and last of an attribute record. Even a zeroed record gives the full
    // eight characters of six zero bytes, not an empty string.
    EXPECT_EQ(compact(json_array_get(last, 4)), R"({"i":"rawValue","v":"AAAAAAAA"})");
}

// Status 16 lets the values through and status 5 drops them, even though the injected answer holds
// a count of 3. The value 4294967295 stays as it is for freeSpace, which is unsigned.
TEST_F(DiskCalls, LibraryStatusesPassThrough) {
    ASSERT_EQ(useBoard(R"({"inject": {
        "TolviGetDiskDrivePartitionList": {"status": 16,
            "out": [[{"name": "P", "fsType": "F", "partitionSize": 1, "freeSpace": 4294967295}]]},
        "TolviGetDiskDriveCount": {"status": 5, "out": [3]},
        "TolviGetDiskDriveSMARTAttrCount": {"status": 16, "out": [4294967295]}}})"),
              0u);
    EXPECT_EQ(
        call("TolviGetDiskDrivePartitionList", R"([{"i": "diskPartitionCount", "v": 1}])"),
        R"({"ret":16,"outs":[{"i":"pDiskPartitionData","v":[[{"i":"name","v":"P"},{"i":"fsType","v":"F"},{"i":"partitionSize","v":1},{"i":"freeSpace","v":4294967295}]]}]})");
    EXPECT_EQ(call("TolviGetDiskDriveCount"), R"({"ret":5,"outs":[]})");
    // The counts are signed 32-bit.
    EXPECT_EQ(call("TolviGetDiskDriveSMARTAttrCount", R"([{"i": "diskNr", "v": 0}])"),
              R"({"ret":16,"outs":[{"i":"attrCount","v":-1}]})");
}

TEST_F(DiskCalls, DemoBoardHasDrivesPartitionsAndMovingAttributes) {
    ASSERT_EQ(useBoard("{}"), 0u);
    EXPECT_EQ(call("TolviGetDiskDriveCount"), R"({"ret":0,"outs":[{"i":"diskDriveCount","v":2}]})");
    EXPECT_EQ(call("TolviGetDiskDrivePartitionCount"),
              R"({"ret":0,"outs":[{"i":"diskPartitionCount","v":3}]})");
    std::string drives = call("TolviGetDiskDriveList", R"([{"i": "diskDriveCount", "v": 2}])");
    // This size is above 2147483647, so it would read as negative if the field were signed.
    EXPECT_NE(drives.find(R"({"i":"size","v":2929687500})"), std::string::npos) << drives;

    // Power-on hours count on from the board value (4211 = 0x1073); the
    // temperature (38 = 0x26) stays within two degrees of it.
    JsonPtr reply(json_loads(call("TolviGetDiskDriveSMARTAttrs",
                                  R"([{"i": "diskNr", "v": 0}, {"i": "attrCount", "v": 3}])")
                                 .c_str(),
                             0, nullptr));
    json_t *attrs = json_object_get(json_array_get(json_object_get(reply.get(), "outs"), 0), "v");
    ASSERT_EQ(json_array_size(attrs), 3u);
    // Takes the raw value of attribute k from the parsed reply. It holds attrs by reference, so it
    // must not be used after the reply is gone, and k must be below the 3 checked above.
    auto raw = [&](size_t k) {
        return std::string(
            json_string_value(json_object_get(json_array_get(json_array_get(attrs, k), 4), "v")));
    };
    // The bytes go out with the lowest first: 0x1073 becomes 73 10 00 00 00 00, which encodes to
    // this text. The hours have not yet moved on this early read.
    EXPECT_EQ(raw(0), "cxAAAAAA");
    // The texts stand for 36, 37, 38, 39 and 40 in the first byte with five zero bytes after it,
    // in that order. The reading may be any of the five, so no single value can be expected.
    EXPECT_TRUE(raw(2) == "JAAAAAAA" || raw(2) == "JQAAAAAA" || raw(2) == "JgAAAAAA" ||
                raw(2) == "JwAAAAAA" || raw(2) == "KAAAAAAA")
        << raw(2);
}

// A nonzero result means the board was refused. The three mistakes are a raw value below 0, a
// string where a number is needed, and an object where a list is needed.
TEST_F(DiskCalls, BoardFileMistakesAreRefused) {
    EXPECT_NE(useBoard(R"({"diskDrives": [{"attrs": [{"rawValue": -1}]}]})"), 0u);
    EXPECT_NE(useBoard(R"({"diskDrives": [{"size": "big"}]})"), 0u);
    EXPECT_NE(useBoard(R"({"diskPartitions": {"name": "P0"}})"), 0u);
}

}  // namespace
}  // namespace tolvi::test
