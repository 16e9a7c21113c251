// The service library's entry points, called in this process as the services
// host calls them: states, control codes, the last error, and what TLX_Deinit
// ends.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "service_context.h"
#include "service_test_support.h"
#include "tolvice.h"

extern "C" {
// Takes a service through the calls its host makes: TLX_Init returns a context, TLX_IOControl
// reads or changes its state, and TLX_Deinit ends it. The entry points are declared here by hand;
// C names carry no parameter types, so a signature that differs from the library's would still
// link and go wrong only at run time. The fixture gives each test its own registry file, simulated
// board and call trace, and its registry holds the start-up thread in a very long delay. Only the
// last test lets the web server come up.
std::int32_t DllMain(void *module, std::uint32_t reason, void *reserved);
std::uintptr_t TLX_Init(std::uint32_t context);
std::int32_t TLX_Deinit(std::uintptr_t context);
std::uintptr_t TLX_Open(std::uintptr_t context, std::uint32_t access, std::uint32_t shareMode);
std::int32_t TLX_Close(std::uintptr_t openContext);
std::int32_t TLX_IOControl(std::uintptr_t openContext, std::uint32_t code, const void *in,
                           std::uint32_t inLength, void *out, std::uint32_t outLength,
                           std::uint32_t *outLengthWritten);
std::uint32_t GetLastError(void);
void SetLastError(std::uint32_t error);
}

namespace tolvi::test {
namespace {

constexpr std::uint32_t kMarker = 4242;  // a last error that no control sets

std::int32_t control(std::uintptr_t context, std::uint32_t code) {
    return TLX_IOControl(context, code, nullptr, 0, nullptr, 0, nullptr);
}

// Reads the state through the status control. 77 and 0 are set beforehand so that a call which
// claims success without writing anything is caught.
std::int32_t stateOf(std::uintptr_t context) {
    std::int32_t state = 77;
    std::uint32_t written = 0;
    EXPECT_EQ(TLX_IOControl(context, IOCTL_SERVICE_STATUS, nullptr, 0, &state, 4, &written), 1);
    EXPECT_EQ(written, 4u);
    return state;
}

// A board root whose registry keeps the start-up thread waiting: no web server
// starts unless a test asks for one.
class ServiceEntry : public ::testing::Test {
  protected:
    // The environment has to be complete before the library is initialised, because the simulated
    // library picks up its trace file then.
    void SetUp() override {
        // The delay is in milliseconds: 0xffffffff is about 4.29 million seconds, or 49.7 days,
        // far longer than any test.
        useRegistry({dwordLine("SvcDelay", 0xffffffff)});
        writeFile(root_.path / "board.json", "{}");
        setenv("TOLVI_SIM_BOARD", (root_.path / "board.json").c_str(), 1);
        setenv("TOLVI_SIM_TRACE", (root_.path / "trace.jsonl").c_str(), 1);
        // The simulated library opens its trace when it is first initialised.
        std::uint32_t handle = 0;
        TolviLibInitialize(0, 0, &handle, 0, 0);
        // Emptied after the call above, so that the fixture's own initialisation is not counted by
        // traceCount.
        writeFile(root_.path / "trace.jsonl", "");
    }
    void TearDown() override {
        unsetenv("TOLVI_REGISTRY");
        unsetenv("TOLVI_SIM_BOARD");
        unsetenv("TOLVI_SIM_TRACE");
    }
    // Replaces the whole file, so a test that calls this again loses the long delay unless it
    // repeats the SvcDelay line. It has to be called before TLX_Init.
    void useRegistry(const std::vector<std::string> &lines) {
        writeFile(root_.path / "tolvi.reg", registryText(lines));
        setenv("TOLVI_REGISTRY", (root_.path / "tolvi.reg").c_str(), 1);
    }
    // Counts the calls traced so far, reading the file afresh each time. The quotes make sure that
    // only whole function names match.
    int traceCount(const std::string &function) {
        return countOf(readFile(root_.path / "trace.jsonl"), "\"" + function + "\"");
    }

    TempFolder root_;
};

TEST_F(ServiceEntry, StartedServiceReportsOnAndRefusesASecondStart) {
    EXPECT_EQ(DllMain(reinterpret_cast<void *>(0x1234), 1, nullptr), 1);
    const std::uintptr_t context = TLX_Init(SERVICE_INIT_STARTED);
    ASSERT_NE(context, 0u);
    EXPECT_EQ(traceCount("TolviLibInitialize"), 1);
    // Opening hands back the same context, so there is no separate record for each open.
    EXPECT_EQ(TLX_Open(context, 0, 0), context);
    EXPECT_EQ(stateOf(context), SERVICE_STATE_ON);

    // The marker makes it visible whether a control sets the last error at all.
    SetLastError(kMarker);
    EXPECT_EQ(control(context, IOCTL_SERVICE_START), 0);
    EXPECT_EQ(GetLastError(), 1056u);
    EXPECT_EQ(stateOf(context), SERVICE_STATE_ON);

    EXPECT_EQ(control(context, IOCTL_SERVICE_STOP), 1);
    // A control that succeeds resets the last error to 0 instead of leaving the old one.
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(stateOf(context), SERVICE_STATE_SHUTTING_DOWN);
    // A stop is accepted only once. Refused stops give 1062 and refused starts 1056, and neither
    // changes the state.
    EXPECT_EQ(control(context, IOCTL_SERVICE_STOP), 0);
    EXPECT_EQ(GetLastError(), 1062u);
    // Shutting down is final.
    EXPECT_EQ(control(context, IOCTL_SERVICE_START), 0);
    EXPECT_EQ(GetLastError(), 1056u);
    EXPECT_EQ(stateOf(context), SERVICE_STATE_SHUTTING_DOWN);

    EXPECT_EQ(TLX_Close(context), 0);
    EXPECT_EQ(TLX_Deinit(context), 1);
    // The library is released by TLX_Deinit, not by the stop control or TLX_Close before it.
    EXPECT_EQ(traceCount("TolviLibUnInitialize"), 1);
}

TEST_F(ServiceEntry, InitArgumentsOtherThanZeroStartNothing) {
    // Set up before TLX_Init, because the banner is written during that call.
    StderrCapture capture;
    const std::uintptr_t off = TLX_Init(SERVICE_INIT_STOPPED);
    EXPECT_EQ(stateOf(off), SERVICE_STATE_OFF);
    EXPECT_EQ(traceCount("TolviLibInitialize"), 0);
    // The stopped start releases the library although it never initialised it, so this count is 1
    // before any TLX_Deinit.
    EXPECT_EQ(traceCount("TolviLibUnInitialize"), 1);
    EXPECT_NE(capture.text().find("****************************************\r\n"
                                  "\t\tTOLVI Service stopped!!!\r\n"
                                  "****************************************\r\n"),
              std::string::npos);
    // A start only changes the state.
    EXPECT_EQ(control(off, IOCTL_SERVICE_START), 1);
    EXPECT_EQ(stateOf(off), SERVICE_STATE_ON);
    EXPECT_EQ(traceCount("TolviLibInitialize"), 0);

    // An argument that is neither of the two known ones gives a usable context in an unknown
    // state: a stop is refused, a start is accepted.
    const std::uintptr_t other = TLX_Init(7);
    EXPECT_EQ(stateOf(other), SERVICE_STATE_UNKNOWN);
    EXPECT_EQ(control(other, IOCTL_SERVICE_STOP), 0);
    EXPECT_EQ(GetLastError(), 1062u);
    EXPECT_EQ(control(other, IOCTL_SERVICE_START), 1);
    EXPECT_EQ(stateOf(other), SERVICE_STATE_ON);
    // Neither start control printed the started banner, which fits with their changing only the
    // state.
    EXPECT_EQ(capture.text().find("started!!!"), std::string::npos);
    TLX_Deinit(off);
    TLX_Deinit(other);
}

TEST_F(ServiceEntry, FailedLibraryLeavesTheStateUnknown) {
    // The board file tells the simulated library to answer the call with status 5. It is rewritten
    // before TLX_Init, which makes that call.
    writeFile(root_.path / "board.json", R"({"inject": {"TolviLibInitialize": {"status": 5}}})");
    StderrCapture capture;
    const std::uintptr_t context = TLX_Init(SERVICE_INIT_STARTED);
    // Even with a failed library the host gets a context, which it has to hand back to TLX_Deinit.
    ASSERT_NE(context, 0u);
    EXPECT_EQ(stateOf(context), SERVICE_STATE_UNKNOWN);
    EXPECT_EQ(control(context, IOCTL_SERVICE_START), 1);
    EXPECT_EQ(stateOf(context), SERVICE_STATE_ON);
    TLX_Deinit(context);
    // Read after TLX_Deinit, so output that came late would be noticed as well.
    EXPECT_EQ(capture.text(), "");  // no thread, no banner, no message
}

TEST_F(ServiceEntry, StatusNeedsFourWritableBytes) {
    const std::uintptr_t context = TLX_Init(SERVICE_INIT_STOPPED);
    std::int32_t state = 55;
    std::uint32_t written = 99;

    SetLastError(kMarker);
    // Three bytes are one too few. A refused call leaves both outputs as they were, which the 55
    // and the 99 show.
    EXPECT_EQ(TLX_IOControl(context, IOCTL_SERVICE_STATUS, nullptr, 0, &state, 3, &written), 0);
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_EQ(state, 55);
    EXPECT_EQ(written, 99u);
    EXPECT_EQ(TLX_IOControl(context, IOCTL_SERVICE_STATUS, nullptr, 0, nullptr, 4, &written), 0);
    EXPECT_EQ(GetLastError(), 87u);

    // The length's address is optional; the input buffer is never read.
    SetLastError(kMarker);
    // The input address 1 would crash if it were read. An output buffer larger than four bytes is
    // fine.
    EXPECT_EQ(TLX_IOControl(context, IOCTL_SERVICE_STATUS, reinterpret_cast<const void *>(1), 9,
                            &state, 8, nullptr),
              1);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(state, SERVICE_STATE_OFF);

    // Addresses that cannot be written are a failure, not a crash.
    void *page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    EXPECT_EQ(TLX_IOControl(context, IOCTL_SERVICE_STATUS, nullptr, 0, page, 4, &written), 0);
    EXPECT_EQ(GetLastError(), 87u);
    // Here the state's buffer is fine and only the address for the length is not writable; the
    // whole call fails all the same.
    EXPECT_EQ(TLX_IOControl(context, IOCTL_SERVICE_STATUS, nullptr, 0, &state, 4,
                            static_cast<std::uint32_t *>(page)),
              0);
    EXPECT_EQ(GetLastError(), 87u);
    // Address 16 lies in the lowest page, which is not mapped, so this covers an address that
    // cannot even be read.
    EXPECT_EQ(TLX_IOControl(context, IOCTL_SERVICE_STATUS, nullptr, 0, reinterpret_cast<void *>(16),
                            4, nullptr),
              0);
    EXPECT_EQ(GetLastError(), 87u);
    munmap(page, 4096);
    TLX_Deinit(context);
}

TEST_F(ServiceEntry, ControlCodesOutsideStartStopAndStatus) {
    const std::uintptr_t context = TLX_Init(SERVICE_INIT_STOPPED);
    struct Case {
        std::uint32_t code;
        std::int32_t result;
        std::uint32_t lastError;
    };
    // Codes follow the usual Windows layout: the device type is in the upper 16 bits and the
    // function number starts at bit 2, so 0x01040018 is function 0x18 / 4 = 6. Known codes that
    // are refused set error 87. Unknown ones also return 0 but leave the last error alone, so the
    // caller still sees the marker.
    const Case cases[] = {
        {0x0104000C, 0, 87},      {0x01040010, 0, 87}, {0x01040014, 0, 87},
        {0x0104001C, 1, 0},       {0x0104002C, 0, 87}, {0x01040030, 0, 87},
        {0x01040034, 0, 87},      {0x01040038, 0, 87}, {0x01040040, 0, 87},
        {0x01040018, 0, kMarker},  // function 6: not a control of this service
        {0x01040024, 0, kMarker},  // function 9
        {0x0104003C, 0, kMarker},  // function 15
        {0x00220004, 0, kMarker},  // another device type
    };
    for (const Case &c : cases) {
        SetLastError(kMarker);
        // 31 shows that no code in the table writes to the output buffer, not even the one that
        // succeeds.
        std::int32_t out = 31;
        EXPECT_EQ(TLX_IOControl(context, c.code, nullptr, 0, &out, 4, nullptr), c.result)
            << std::hex << c.code;
        EXPECT_EQ(GetLastError(), c.lastError) << std::hex << c.code;
        EXPECT_EQ(out, 31) << std::hex << c.code;
    }
    EXPECT_EQ(stateOf(context), SERVICE_STATE_OFF);
    TLX_Deinit(context);
}

TEST_F(ServiceEntry, DeinitFreesOnlyARecordThatStillHoldsItsSize) {
    const std::uintptr_t context = TLX_Init(SERVICE_INIT_STOPPED);
    // The context handed to the host is the address of the record itself.
    auto *record = reinterpret_cast<ServiceContext *>(context);
    const std::uint32_t size = record->size;
    EXPECT_EQ(size, sizeof(ServiceContext));
    // A wrong size makes the record look foreign. TLX_Deinit still releases the library and
    // returns 1, but does not free the memory, which is why the record may be read afterwards.
    record->size = size + 1;
    EXPECT_EQ(TLX_Deinit(context), 1);
    EXPECT_EQ(traceCount("TolviLibUnInitialize"), 2);  // at TLX_Init (1) and at TLX_Deinit
    EXPECT_EQ(record->size, size + 1);                 // still there: not freed
    // With its size restored, the next TLX_Deinit frees the record; it must not be touched after
    // that.
    record->size = size;
    EXPECT_EQ(TLX_Deinit(context), 1);
    EXPECT_EQ(TLX_Deinit(0), 1);
}

TEST_F(ServiceEntry, LastErrorIsPerThread) {
    SetLastError(5);
    std::uint32_t seen = 1;
    // The new thread starts with 0 and not with this thread's 5, and the 6 it sets stays its own.
    // The join comes before seen is read, so the two threads never use it at the same time.
    std::thread([&seen] {
        seen = GetLastError();
        SetLastError(6);
    }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}

TEST_F(ServiceEntry, DeinitCutsTheStartUpDelayShort) {
    const int port = freePort();
    // Repeats the long delay next to a usable port, so that a service which ignored the delay
    // would open that port.
    useRegistry({dwordLine("SvcDelay", 0xffffffff), dwordLine("UseNotSecured", 1),
                 dwordLine("ServerPort", static_cast<std::uint32_t>(port))});
    StderrCapture capture;
    const std::uintptr_t context = TLX_Init(SERVICE_INIT_STARTED);
    EXPECT_EQ(stateOf(context), SERVICE_STATE_ON);
    // Gives such a service time to open the port; checking at once would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(portAccepts(port));
    const auto before = std::chrono::steady_clock::now();
    TLX_Deinit(context);
    // The delay is 49 days: anything well short of that was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
    EXPECT_FALSE(portAccepts(port));
    EXPECT_EQ(capture.text(), "");  // it never started: no banner
}

TEST_F(ServiceEntry, StopLeavesTheWebServerServingAndDeinitEndsIt) {
    const int port = freePort();
    writeCertificate(root_.path / "cert.pem");
    writeFile(root_.path / "web" / "index.html", "<p>board</p>");
    // There is no SvcDelay line, and the fixture's file is replaced whole, so the server starts
    // without the long delay.
    useRegistry({dwordLine("UseNotSecured", 1),
                 dwordLine("ServerPort", static_cast<std::uint32_t>(port)),
                 textLine("WebUIPath", (root_.path / "web").string()),
                 textLine("CertPath", (root_.path / "cert.pem").string()),
                 textLine("PasswordPath", (root_.path / "psw.hash").string())});
    StderrCapture capture;
    const std::uintptr_t context = TLX_Init(SERVICE_INIT_STARTED);
    // The server comes up on another thread after TLX_Init has returned, so the test has to wait
    // for the port. The captured messages explain a failure.
    ASSERT_TRUE(waitForPort(port)) << capture.text();

    // The stop control changes the reported state only; the request below is still answered.
    EXPECT_EQ(control(context, IOCTL_SERVICE_STOP), 1);
    EXPECT_EQ(stateOf(context), SERVICE_STATE_SHUTTING_DOWN);
    std::optional<Reply> reply = request(port, false, "/index.html");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "<p>board</p>");

    EXPECT_EQ(TLX_Deinit(context), 1);
    // Checked without waiting: the port must be closed by the time TLX_Deinit returns.
    EXPECT_FALSE(portAccepts(port));
    EXPECT_EQ(countOf(capture.text(), "TOLVI Service started!!!"), 1);
}

}  // namespace
}  // namespace tolvi::test
