// The storage calls, through the dispatcher and the simulated library: the
// length bounds and their precedence, the data buffer, and areas that survive
// a restart.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base64.h"
#include "sim_fixture.h"

namespace tolvi::test {
namespace {

// Each argument is pasted in as raw JSON text, so the caller chooses its type as well as its
// value: "0" sends a number, while R"("0")" sends a string that the call must refuse.
std::string readData(const std::string &nr, const std::string &offset, const std::string &length) {
    return R"([{"i": "storageNr", "v": )" + nr + R"(}, {"i": "offset", "v": )" + offset +
           R"(}, {"i": "dataLength", "v": )" + length + "}]";
}

// Entries go out in the order the call expects: number, offset, data, length. A different dataName
// tests whether the data entry's name matters.
std::string writeData(const std::string &nr, const std::string &offset, const std::string &data,
                      const std::string &length, const std::string &dataName = "data") {
    return R"([{"i": "storageNr", "v": )" + nr + R"(}, {"i": "offset", "v": )" + offset +
           R"(}, {"i": ")" + dataName + R"(", "v": )" + data + R"(}, {"i": "dataLength", "v": )" +
           length + "}]";
}

// The argument brings its own JSON quotes, as in R"("AQIA")".
std::string dataReply(const std::string &base64) {
    return R"({"ret":0,"outs":[{"i":"data","v":)" + base64 + "}]}";
}

class StorageCalls : public SimBoard {
  protected:
    // The demo board's areas, kept in the test's own folder.
    uint32_t useStorage(const std::string &storage = "") {
        // The extra text lands straight after the folder's closing quote, so a non-empty one must
        // begin with a comma to keep the JSON valid.
        return useBoard(R"({"storage": {"folder": ")" + folder().string() + "\"" + storage + "}}");
    }
    // The path stays the same throughout a test, so a second useStorage() finds the files that the
    // first one left.
    std::filesystem::path folder() const { return dir_ / "storage"; }
};

TEST_F(StorageCalls, DemoAreasCountSizeAndContent) {
    ASSERT_EQ(useStorage(), 0u);
    EXPECT_EQ(call("TolviGetStorageCount"), R"({"ret":0,"outs":[{"i":"storageCount","v":2}]})");
    EXPECT_EQ(call("TolviGetStorageSize", R"([{"i": "storageNr", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"storageSize","v":4096}]})");
    EXPECT_EQ(call("TolviGetStorageSize", R"([{"i": "storageNr", "v": 1}])"),
              R"({"ret":0,"outs":[{"i":"storageSize","v":1024}]})");
    // Areas are numbered from 0, so with two of them number 2 is the first to be refused. The
    // refusal carries no outputs.
    EXPECT_EQ(call("TolviGetStorageSize", R"([{"i": "storageNr", "v": 2}])"),
              R"({"ret":65538,"outs":[]})");
    EXPECT_EQ(call("TolviStorageRead", readData("0", "0", "5")), dataReply(R"("VE9MVkk=")"));
    // After the leading 0 come the area, the offset, "out" in the place of the buffer to be
    // filled, and the length.
    EXPECT_EQ(lastArgs("TolviStorageRead"), R"([0,0,0,"out",5])");
    // The area's bounds are the library's to judge.
    EXPECT_EQ(call("TolviStorageRead", readData("1", "1020", "5")), R"({"ret":65539,"outs":[]})");
    EXPECT_EQ(call("TolviStorageRead", readData("1", "-1", "5")), R"({"ret":65539,"outs":[]})");
    EXPECT_EQ(call("TolviStorageRead", readData("7", "0", "5")), R"({"ret":65538,"outs":[]})");
    // The last read that fits: 1019 + 5 = 1024, the size of area 1. From 1020 the same read would
    // end at 1025 and is refused above.
    EXPECT_EQ(call("TolviStorageRead", readData("1", "1019", "5")), dataReply(R"("AAAAAAA=")"));
}

TEST_F(StorageCalls, WrittenBytesReadBackAndSurviveARestart) {
    ASSERT_EQ(useStorage(), 0u);
    EXPECT_EQ(call("TolviStorageWrite", writeData("1", "10", R"("AAEC")", "3")),
              R"({"ret":0,"outs":[]})");
    // The write covered bytes 10 to 12. Reading 9 to 13 also shows one neighbour on each side, so
    // a write that was shifted or too long would be noticed.
    EXPECT_EQ(call("TolviStorageRead", readData("1", "9", "5")), dataReply(R"("AAABAgA=")"));

    // A write that a crash cut short left its temporary file; the next start
    // removes it and keeps the area's own file and a user's files beside it.
    std::ofstream(folder() / ".area1.bin.tmp-Qx81Za") << "half";
    // This name starts like the area's own file but lacks the leading dot and the ".tmp-" part, so
    // a clean-up that went by the "area1.bin" prefix alone would delete it and fail the test. The
    // stream is a temporary object, closed at the end of the statement and so before the restart.
    std::ofstream(folder() / "area1.bin.orig01") << "mine";
    // Loading the board again from the same folder plays the part of the restart: what is read
    // next has to come from the file.
    ASSERT_EQ(useStorage(), 0u);
    EXPECT_EQ(call("TolviStorageRead", readData("1", "9", "5")), dataReply(R"("AAABAgA=")"));
    // The whole area in its own file, and no temporary file left beside it.
    std::vector<std::string> files;
    for (const auto &file : std::filesystem::directory_iterator(folder()))
        files.push_back(file.path().filename().string());
    // A directory iterator gives its entries in no specified order, so they are sorted before the
    // comparison. The expected list has no file for area 0, which was not written to.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"area1.bin", "area1.bin.orig01"}));
    // Only three bytes were written, yet the file holds all 1024 of the area.
    EXPECT_EQ(std::filesystem::file_size(folder() / "area1.bin"), 1024u);
}

TEST_F(StorageCalls, AnAreaThatCannotBeSavedKeepsItsBytes) {
    // An ordinary file stands where the folder should be, so nothing can be stored beneath it. The
    // board still loads with 0; the trouble shows only at the first write.
    std::ofstream(dir_ / "not-a-folder") << "x";
    ASSERT_EQ(useBoard(R"({"storage": {"folder": ")" + (dir_ / "not-a-folder").string() + "\"}}"),
              0u);
    EXPECT_EQ(call("TolviStorageWrite", writeData("0", "0", R"("QUJD")", "3")),
              R"({"ret":65541,"outs":[]})");
    // These are the first three bytes of the demo content, not the "QUJD" just sent: a write that
    // fails to save must not leave its bytes in memory either.
    EXPECT_EQ(call("TolviStorageRead", readData("0", "0", "3")), dataReply(R"("VE9M")"));
}

TEST_F(StorageCalls, AreasInMemoryOnlyAndBadDescriptions) {
    // The content is two bytes for an area of three. The read below returns three, the last one
    // filled in as zero.
    ASSERT_EQ(
        useBoard(R"({"storage": {"folder": null, "areas": [{"size": 3, "content": "AQI="}]}})"),
        0u);
    EXPECT_EQ(call("TolviStorageRead", readData("0", "0", "3")), dataReply(R"("AQIA")"));
    // Offset 2 with length 1 is the last byte of the area, so the write succeeds right up to the
    // end.
    EXPECT_EQ(call("TolviStorageWrite", writeData("0", "2", R"("/w==")", "1")),
              R"({"ret":0,"outs":[]})");
    EXPECT_EQ(call("TolviStorageRead", readData("0", "0", "3")), dataReply(R"("AQL/")"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "storage"));

    // Each board breaks one rule of the description, such as a negative size or three bytes of
    // content for an area of two. A refused board makes useBoard return 1, and the failure message
    // prints which one it was.
    for (const char *bad :
         {R"({"storage": []})", R"({"storage": {"areas": [{"size": -1}]}})",
          R"({"storage": {"areas": [{"size": 2, "content": "AQID"}]}})",
          R"({"storage": {"areas": [{"content": "A-=="}]}})", R"({"storage": {"folder": 5}})"})
        EXPECT_EQ(useBoard(bad), 1u) << bad;
}

// ---- the length test ----------------------------------------------------

struct LengthCase {
    const char *length;
    // Either the full reply, starting with "{", or just the number of base64 characters expected
    // in its data, which spares the table a reply of several hundred thousand characters.
    const char *reply;       // of the read
    const char *libraryGot;  // the read's length argument, or "" for no call
};

class StorageLength : public StorageCalls, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(StorageLength, ReadAndWriteTestTheirLengthAlike) {
    const LengthCase &c = GetParam();
    // The empty injected entries make both calls succeed whatever the area's size. Without them a
    // read of 262144 bytes could not succeed on a demo area of 4096, and the test would measure
    // the library's bounds rather than the length test.
    ASSERT_EQ(useBoard(R"({"storage": {"folder": null}, "inject": {"TolviStorageRead": {},
                           "TolviStorageWrite": {}}})"),
              0u);
    std::string read = call("TolviStorageRead", readData("0", "0", c.length));
    if (std::string(c.reply).starts_with("{"))
        EXPECT_EQ(read, c.reply);
    else
        EXPECT_EQ(read.size(), std::string(R"({"ret":0,"outs":[{"i":"data","v":""}]})").size() +
                                   std::stoul(c.reply));
    std::string args = lastArgs("TolviStorageRead");
    // The comma in front makes the whole last argument match: ",2]" does not accept a length of
    // 12.
    if (*c.libraryGot)
        EXPECT_TRUE(args.ends_with(std::string(",") + c.libraryGot + "]")) << args;
    else
        EXPECT_EQ(args, "");

    // The write tests its length the same way, before looking at its data.
    std::string write = call("TolviStorageWrite", writeData("0", "0", "null", c.length));
    // The data is null here, so a write that passes the length test needs no text to decode. A
    // refused one must give exactly the read's reply.
    if (*c.libraryGot)
        EXPECT_EQ(write, R"({"ret":0,"outs":[]})");
    else
        EXPECT_EQ(write, read);
    EXPECT_EQ(lastArgs("TolviStorageWrite").empty(), !*c.libraryGot);
}

// The length is cut to its low 32 bits before it is tested: 4294967295 becomes -1 and gives 1,
// 4294967296 becomes 0, and 4294967298 becomes 2 and reads two bytes. Negative lengths give 1,
// even -262145, and lengths above 262144 give 12. The largest read needs 87382 groups of four
// characters, which makes 349528.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageLength,
    ::testing::Values(LengthCase{"0", R"({"ret":0,"outs":[{"i":"data","v":null}]})", "0"},
                      LengthCase{"262144", "349528", "262144"},  // base64 characters
                      LengthCase{"262145", R"({"ret":12,"outs":[]})", ""},
                      LengthCase{"-1", R"({"ret":1,"outs":[]})", ""},
                      LengthCase{"-262145", R"({"ret":1,"outs":[]})", ""},
                      LengthCase{"4294967295", R"({"ret":1,"outs":[]})", ""},
                      LengthCase{"4294967296", R"({"ret":0,"outs":[{"i":"data","v":null}]})", "0"},
                      LengthCase{"4294967298", R"({"ret":0,"outs":[{"i":"data","v":"AAA="}]})",
                                 "2"}));

TEST_F(StorageCalls, LengthTestComesBeforeBadParameters) {
    ASSERT_EQ(useStorage(), 0u);
    // The storage number is a string, which alone would give 65543, as the last call of this test
    // shows. The reply is 1 because the length is judged first.
    EXPECT_EQ(call("TolviStorageRead", readData(R"("0")", "0", "-1")), R"({"ret":1,"outs":[]})");
    EXPECT_EQ(call("TolviStorageRead", readData("0", "0.0", "262145")), R"({"ret":12,"outs":[]})");
    EXPECT_EQ(call("TolviStorageWrite", writeData(R"("0")", "0", R"("!!")", "-1")),
              R"({"ret":1,"outs":[]})");
    EXPECT_EQ(call("TolviStorageWrite", writeData("0", "0", "5", "262145")),
              R"({"ret":12,"outs":[]})");
    // A bad length reads as 0 and passes the test; the flag then decides.
    EXPECT_EQ(call("TolviStorageRead", readData("0", "0", R"("-1")")),
              R"({"ret":65543,"outs":[]})");
    EXPECT_EQ(call("TolviStorageRead", readData(R"("0")", "0", "3")), R"({"ret":65543,"outs":[]})");
    // None of the calls above got as far as the library, whichever code they were refused with.
    EXPECT_TRUE(trace().empty());
}

// ---- the data of a write -------------------------------------------------

struct WriteCase {
    const char *data;
    const char *length;
    const char *libraryGot;  // the data argument as traced, or "" for no call
};

class StorageWriteData : public StorageCalls, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(StorageWriteData, PassesTheWholeLengthOrRefusesTheText) {
    const WriteCase &c = GetParam();
    ASSERT_EQ(useBoard(R"({"storage": {"folder": null}})"), 0u);
    std::string reply = call("TolviStorageWrite", writeData("0", "4", c.data, c.length));
    if (*c.libraryGot) {
        EXPECT_EQ(reply, R"({"ret":0,"outs":[]})");
        // The trace shows the buffer as the library got it, dataLength bytes long, and not the
        // text that was sent.
        EXPECT_EQ(lastArgs("TolviStorageWrite"),
                  std::string("[0,0,4,") + c.libraryGot + "," + c.length + "]");
    } else {
        EXPECT_EQ(reply, R"({"ret":65543,"outs":[]})");
        EXPECT_EQ(lastArgs("TolviStorageWrite"), "");
    }
}

// The buffer has the stated length and starts as zeros: three decoded bytes with length 5 are
// passed on as five, the last two zero. In the raw string "\n" is a JSON escape, so a real line
// break reaches the decoder.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageWriteData,
    ::testing::Values(WriteCase{R"("AAEC")", "3", R"("AAEC")"},
                      WriteCase{R"("AAEC")", "2", ""},               // 3 bytes do not fit in 2
                      WriteCase{R"("AAEC")", "5", R"("AAECAAA=")"},  // the rest is zero
                      WriteCase{R"("")", "0", R"("")"},
                      WriteCase{R"("AA==")", "0", ""},  // a buffer of 0 bytes holds nothing
                      // Padding is optional, and nothing after the first "=" counts.
                      WriteCase{R"("AAE")", "2", R"("AAE=")"},
                      WriteCase{R"("AAE=!!!")", "2", R"("AAE=")"},
                      WriteCase{R"("AA==AAEC")", "1", R"("AA==")"},
                      // Strict about the alphabet.
                      WriteCase{R"("AA EC")", "3", ""}, WriteCase{R"("AAEC\n")", "3", ""},
                      WriteCase{R"("AA-_")", "3", ""}, WriteCase{"0", "3", ""},
                      WriteCase{"true", "3", ""}));

TEST_F(StorageCalls, NullDataPassesNoBufferWhateverItsName) {
    ASSERT_EQ(useStorage(), 0u);
    for (const char *name : {"data", "anything", ""}) {
        EXPECT_EQ(call("TolviStorageWrite", writeData("0", "0", "null", "16", name)),
                  R"({"ret":65540,"outs":[]})")
            << name;
        // The null and the length of 16 both arrive, so the refusal with 65540 is the library's
        // own and not the dispatcher's.
        EXPECT_EQ(lastArgs("TolviStorageWrite"), "[0,0,0,null,16]");
    }
    // Any other value is data, under its own name only.
    EXPECT_EQ(call("TolviStorageWrite", writeData("0", "0", R"("AA==")", "1", "Data")),
              R"({"ret":65543,"outs":[]})");
}

TEST_F(StorageCalls, EntriesCountAndOrder) {
    ASSERT_EQ(useStorage(), 0u);
    // The read's three entries are one short of the four a write takes. Error replies are compared
    // character by character, the spelling of the message included.
    EXPECT_EQ(call("TolviStorageWrite", readData("0", "0", "1")),
              R"({"error":"wrong parameters nubmer","errorMsg":{"expected":4}})");
    EXPECT_EQ(call("TolviStorageRead", "[]"),
              R"({"error":"parameters list is bad or empty","errorMsg":{"params type":1}})");
    // Length before data: each entry is refused at the other's position.
    EXPECT_EQ(call("TolviStorageWrite", R"([{"i": "storageNr", "v": 0}, {"i": "offset", "v": 0},
                                           {"i": "dataLength", "v": 1}, {"i": "data", "v": "AA=="}])"),
              R"({"ret":65543,"outs":[]})");
    EXPECT_TRUE(trace().empty());
}

// ---- what the library returns ---------------------------------------------

TEST_F(StorageCalls, ReportsWhatTheLibraryReturned) {
    // Status 16 still delivers its output, while status 7 drops the 3 it was given. The four
    // injected bytes are filled up with zeros to the six requested, and a negative size is passed
    // on as it is.
    ASSERT_EQ(useBoard(R"({"inject": {"TolviStorageRead": {"status": 16, "out": ["3q2+7w=="]},
                                      "TolviGetStorageSize": {"out": [-5]},
                                      "TolviGetStorageCount": {"status": 7, "out": [3]}}})"),
              0u);
    EXPECT_EQ(call("TolviStorageRead", readData("0", "0", "6")),
              R"({"ret":16,"outs":[{"i":"data","v":"3q2+7wAA"}]})");
    EXPECT_EQ(call("TolviGetStorageSize", R"([{"i": "storageNr", "v": 0}])"),
              R"({"ret":0,"outs":[{"i":"storageSize","v":-5}]})");
    EXPECT_EQ(call("TolviGetStorageCount"), R"({"ret":7,"outs":[]})");
}

}  // namespace
}  // namespace tolvi::test
