// The simulated library version, board identification, boot counter, up-time
// and chassis intruder status.
#include "sim.h"

namespace sim {
namespace {

// Answers the identification and counter calls from one shared state that is filled from the board
// description. Load resets and fills that state, and the functions behind the exported calls copy
// values out of it through `enter`. Two things change it afterwards: countBoot raises the boot
// counter and resetIntruderStatus clears the intruder status.
struct BoardInfoState {
    LibVersionRecord version{};
    BoardInfoRecord info{};
    int64_t bootCount = 0;
    int64_t upTimeAtStart = 0;  // seconds; the up-time counts on from here
    int64_t intruderStatus = 0;
} state;

const char *const kDemo = R"({
  "libVersion": {"TolviVersionText": "TOLVIce simulator 1.0.0", "TolviVersion": 65536},
  "boardInfo": {
    "boardManufacturer": "Velmora",
    "boardName": "TOLVI demo board",
    "boardVersion": "1.2",
    "boardSerialNumber": "VLM-DEMO-000117",
    "biosVersion": "2.4.1",
    "biosDate": "2026-03-18"
  },
  "bootCount": 17,
  "systemUpTime": 86400,
  "intruderStatus": 1
})";

// Resetting first keeps values of an earlier board from staying where the new description leaves a
// member out. The three integers fall back to 0.
void load(json_t *board, BoardErrors &errors) {
    state = {};
    writeRecord(state.version, json_object_get(board, "libVersion"), "libVersion", errors);
    writeRecord(state.info, json_object_get(board, "boardInfo"), "boardInfo", errors);
    state.bootCount = readInteger(board, "bootCount", 0, "", errors);
    state.upTimeAtStart = readInteger(board, "systemUpTime", 0, "", errors);
    state.intruderStatus = readInteger(board, "intruderStatus", 0, "", errors);
}

uint32_t libVersion(LibVersionRecord *version) {
    *version = state.version;
    return 0;
}

uint32_t boardInfo(BoardInfoRecord *info) {
    *info = state.info;
    return 0;
}

uint32_t bootCounter(int32_t *count) {
    *count = static_cast<int32_t>(state.bootCount);
    return 0;
}

// The elapsed time is cut to whole seconds before it is added: a start of 86400 and 90.7 seconds
// since initialisation give 86490.
uint32_t upTime(int32_t *seconds) {
    *seconds = static_cast<int32_t>(state.upTimeAtStart + static_cast<int64_t>(secondsSinceInit()));
    return 0;
}

uint32_t intruderStatus(int32_t *status) {
    *status = static_cast<int32_t>(state.intruderStatus);
    return 0;
}

// Clears the status in memory only; the next load takes the description's value again.
uint32_t resetIntruderStatus() {
    state.intruderStatus = 0;
    return 0;
}

}  // namespace

extern const SimFamily boardInfoFamily;
const SimFamily boardInfoFamily{kDemo, load};

// Outside the unnamed namespace, so that other sources can call it. Load overwrites the counter,
// so a boot counted before a load is lost.
void countBoot() {
    state.bootCount++;
}

}  // namespace sim

using namespace sim;

extern "C" {

uint32_t TolviGetLibVersion(uint32_t zero, LibVersionRecord *version) {
    return enter<libVersion>(__func__, {In, Rec}, zero, version);
}

uint32_t TolviGetBoardInfo(uint32_t zero, BoardInfoRecord *info) {
    return enter<boardInfo>(__func__, {In, Rec}, zero, info);
}

uint32_t TolviGetBootCounter(uint32_t zero, int32_t *bootCount) {
    return enter<bootCounter>(__func__, {In, Out}, zero, bootCount);
}

uint32_t TolviSystemUpTime(uint32_t zero, int32_t *upTime) {
    // Qualified because the parameter `upTime` hides the function of the same name.
    return enter<sim::upTime>(__func__, {In, Out}, zero, upTime);
}

uint32_t TolviGetIntruderStatus(uint32_t zero, int32_t *status) {
    return enter<intruderStatus>(__func__, {In, Out}, zero, status);
}

uint32_t TolviResetIntruderStatus(uint32_t zero) {
    return enter<resetIntruderStatus>(__func__, {In}, zero);
}

}  // extern "C"
